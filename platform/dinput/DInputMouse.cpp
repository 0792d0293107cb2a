// The DirectInput object, the system mouse device and the mouse source they share.
#include "platform/dinput/DInputTestHooks.h"
#include "platform/dinput/dinput.h"

#include "platform/win32/WinComObject.h"
#include "platform/win32/WinTime.h"
#include "platform/win32/WinWindow.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// Presents SDL's mouse events as a DirectInput 8 system mouse. DirectInput8Create makes the
// DirectInput object, whose CreateDevice makes Mouse devices that enlist themselves in the shared
// Source. Acquire hooks Watch into SDL; Watch translates an event and broadcasts it to the
// enlisted devices, and those that are acquired add it to their state and buffer for
// GetDeviceState and GetDeviceData to hand out. A device needs SetDataFormat before Acquire and
// Acquire before reading, and buffered reading also needs a non-zero buffer size. Locks nest one
// way: the Source lock first, then a device's own.
const DIOBJECTDATAFORMAT kMouseObjects[] = {
    {&GUID_XAxis, DIMOFS_X, 0x00FFFF03u, 0},       {&GUID_YAxis, DIMOFS_Y, 0x00FFFF03u, 0},
    {&GUID_ZAxis, DIMOFS_Z, 0x80FFFF03u, 0},       {nullptr, DIMOFS_BUTTON0, 0x00FFFF0Cu, 0},
    {nullptr, DIMOFS_BUTTON1, 0x00FFFF0Cu, 0},     {nullptr, DIMOFS_BUTTON2, 0x80FFFF0Cu, 0},
    {nullptr, DIMOFS_BUTTON3, 0x80FFFF0Cu, 0},     {nullptr, DIMOFS_BUTTON3 + 1, 0x80FFFF0Cu, 0},
    {nullptr, DIMOFS_BUTTON3 + 2, 0x80FFFF0Cu, 0}, {nullptr, DIMOFS_BUTTON3 + 3, 0x80FFFF0Cu, 0},
    {nullptr, DIMOFS_BUTTON3 + 4, 0x80FFFF0Cu, 0},
};

class Mouse;

// Every live mouse device and the SDL watch that feeds them.
struct Source {
    std::mutex lock;
    std::vector<Mouse*> devices;
    std::atomic<DWORD> sequence{0};
    std::atomic<bool> useSDL{true};
    int relativeUsers = 0;
};

Source& source()
{
    static Source* s = new Source();  // the watch may outlive static destruction
    return *s;
}

// One buffered change: which object by its offset in the mouse state, its new value, and the tick
// count and sequence number of the event behind it.
struct Record {
    DWORD ofs, data, time, sequence;
};

int SDLCALL Watch(void*, SDL_Event* e);

// SDL keeps its watch list only while its event loop runs, and offers no query: take the watch
// out and put it back, so there is exactly one whenever a device is acquired.
void InstallWatch()
{
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return;
    // Without the removal, a second device's Acquire would register Watch twice and each event
    // would be broadcast twice.
    SDL_DelEventWatch(Watch, nullptr);
    SDL_AddEventWatch(Watch, nullptr);
}

// One system mouse device. lock_ protects what the event side and the reading side share, chiefly
// state_, buffer_ and overflow_. Motion and Button fill these from whichever thread delivers the
// event.
class Mouse final : public WinComObject<Mouse, IDirectInputDevice8A> {
public:
    explicit Mouse(IDirectInput8A* parent) : parent_(parent)
    {
        // The device holds a reference on its DirectInput, so the program may release that object
        // first; the destructor gives it back.
        parent_->AddRef();
        Source& s = source();
        std::lock_guard<std::mutex> g(s.lock);
        s.devices.push_back(this);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDirectInputDevice8A) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE GetCapabilities(DIDEVCAPS* caps) override
    {
        if (!caps || caps->dwSize != sizeof(DIDEVCAPS))
            return DIERR_INVALIDPARAM;
        // The caller's size field is checked, then saved across the memset, because the structure
        // is returned with it intact.
        const DWORD size = caps->dwSize;
        std::memset(caps, 0, sizeof(*caps));
        caps->dwSize = size;
        caps->dwFlags = DIDC_ATTACHED;
        caps->dwDevType = DI8DEVTYPE_MOUSE;
        caps->dwAxes = 3;
        caps->dwButtons = 5;
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE GetProperty(REFGUID property, LPDIPROPHEADER header) override
    {
        // After this check the header is known to start a DIPROPDWORD, which is what makes the
        // cast below valid.
        HRESULT hr = CheckDwordHeader(header);
        if (FAILED(hr))
            return hr;
        auto* p = reinterpret_cast<DIPROPDWORD*>(header);
        if (property == DIPROP_BUFFERSIZE)
            p->dwData = bufferSize_;
        else if (property == DIPROP_AXISMODE)
            p->dwData = absolute_ ? DIPROPAXISMODE_ABS : DIPROPAXISMODE_REL;
        else
            return DIERR_UNSUPPORTED;
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE SetProperty(REFGUID property, LPCDIPROPHEADER header) override
    {
        HRESULT hr = CheckDwordHeader(header);
        if (FAILED(hr))
            return hr;
        const DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        if (property == DIPROP_BUFFERSIZE) {
            // Both properties are fixed while the device is acquired; the program must call
            // Unacquire before changing them.
            if (acquired_)
                return DIERR_ACQUIRED;
            std::lock_guard<std::mutex> g(lock_);
            bufferSize_ = value;
            // Shrinking drops the newest records and keeps the oldest, matching Add, which also
            // refuses newcomers when the buffer is full.
            while (buffer_.size() > Capacity())
                buffer_.pop_back();
            return DI_OK;
        }
        if (property == DIPROP_AXISMODE) {
            if (acquired_)
                return DIERR_ACQUIRED;
            if (value != DIPROPAXISMODE_ABS && value != DIPROPAXISMODE_REL)
                return DIERR_INVALIDPARAM;
            absolute_ = value == DIPROPAXISMODE_ABS;
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }

    HRESULT STDMETHODCALLTYPE Acquire() override
    {
        // A data format is required first, because reading checks the caller's size against it.
        if (!format_)
            return DIERR_INVALIDPARAM;
        if (acquired_)
            return DI_NOEFFECT;
        // Focus is tested only for a foreground level with a window; with a null window the device
        // can be acquired whatever has the focus.
        if ((level_ & DISCL_FOREGROUND) && window_ && GetFocus() != window_)
            return DIERR_OTHERAPPHASPRIO;
        {
            // Each acquisition starts with an empty buffer, zero relative motion and the buttons
            // up. The absolute totals are not reset and carry on from the previous acquisition.
            // Setting acquired_ under the same lock means no event can slip in before the
            // clearing.
            std::lock_guard<std::mutex> g(lock_);
            buffer_.clear();
            overflow_ = false;
            std::memset(&state_, 0, sizeof(state_));
            acquired_ = true;
        }
        InstallWatch();
        Source& s = source();
        // The count rises only when SDL video is running; the first user switches relative mode
        // on.
        if (SDL_WasInit(SDL_INIT_VIDEO) && s.relativeUsers++ == 0)
            SDL_SetRelativeMouseMode(SDL_TRUE);  // refused by drivers without it; motion still comes
        // Remembers whether this device was counted, so that Unacquire takes back exactly what
        // Acquire added even if SDL video has started or stopped in between.
        relative_ = SDL_WasInit(SDL_INIT_VIDEO) != 0;
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE Unacquire() override
    {
        if (!acquired_)
            return DI_NOEFFECT;
        {
            // Waits for a Motion or Button call in progress; later ones see acquired_ false and do
            // nothing.
            std::lock_guard<std::mutex> g(lock_);
            acquired_ = false;
        }
        Source& s = source();
        // The decrement comes before the SDL test, so the count stays right even when video has
        // already been shut down.
        if (relative_ && --s.relativeUsers == 0 && SDL_WasInit(SDL_INIT_VIDEO))
            SDL_SetRelativeMouseMode(SDL_FALSE);
        relative_ = false;
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) override
    {
        if (!format_)
            return DIERR_NOTINITIALIZED;
        if (!data || size != format_->dwDataSize)
            return DIERR_INVALIDPARAM;
        if (!acquired_)
            return DIERR_NOTACQUIRED;
        // Must run before lock_ is taken: pumping can call Watch on this same thread, which ends
        // in Motion or Button locking lock_, and a std::mutex cannot be locked twice by one
        // thread.
        Pump();
        std::lock_guard<std::mutex> g(lock_);
        DIMOUSESTATE2 out = state_;
        // In absolute mode the running totals replace the motion gathered since the last call.
        if (absolute_) {
            out.lX = absX_;
            out.lY = absY_;
            out.lZ = absZ_;
        }
        // Copies the leading part of the larger structure. SetDataFormat admits only the two mouse
        // state sizes, and size was matched against the format above, so the copy stays inside
        // out.
        std::memcpy(data, &out, size);
        // Motions of 5 and 3 read as 8 once, then as 0. Buttons are levels rather than motion, so
        // they are left alone.
        state_.lX = state_.lY = state_.lZ = 0;  // relative axes report motion since the last call
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD recordSize, LPDIDEVICEOBJECTDATA records, LPDWORD inOut,
                                            DWORD flags) override
    {
        // Both record sizes are accepted because the caller's choice sets the stride of the output
        // array below. DIGDD_PEEK is the only flag allowed.
        if (!inOut || (recordSize != sizeof(DIDEVICEOBJECTDATA) && recordSize != kDIDeviceObjectDataDX3Size) ||
            (flags & ~DIGDD_PEEK))
            return DIERR_INVALIDPARAM;
        if (!format_)
            return DIERR_NOTINITIALIZED;
        if (bufferSize_ == 0)
            return DIERR_NOTBUFFERED;
        if (!acquired_)
            return DIERR_NOTACQUIRED;
        Pump();
        std::lock_guard<std::mutex> g(lock_);
        // The smaller of what was asked and what is held: asking for 10 with 4 buffered gives 4,
        // and that number goes back through inOut.
        const DWORD n = static_cast<DWORD>(std::min<size_t>(*inOut, buffer_.size()));
        // Null records skip only the copying. The count is still returned and, without DIGDD_PEEK,
        // the records are still removed, which is how a program flushes the buffer.
        if (records) {
            auto* out = reinterpret_cast<BYTE*>(records);
            for (DWORD i = 0; i < n; ++i) {
                const Record& r = buffer_[i];
                const DWORD fields[5] = {r.ofs, r.data, r.time, r.sequence, 0};
                std::memcpy(out + static_cast<size_t>(i) * recordSize, fields, recordSize);
            }
        }
        *inOut = n;
        const bool lost = overflow_;
        // A peek leaves both the records and the overflow mark, so the next real read reports the
        // loss again; that read then clears it.
        if (!(flags & DIGDD_PEEK)) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + n);
            overflow_ = false;
        }
        return lost ? DI_BUFFEROVERFLOW : DI_OK;
    }

    HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT format) override
    {
        if (!format || (format->dwDataSize != sizeof(DIMOUSESTATE) && format->dwDataSize != sizeof(DIMOUSESTATE2)))
            return DIERR_INVALIDPARAM;
        if (acquired_)
            return DIERR_ACQUIRED;
        // Keeps the pointer, not a copy, so the format must outlive its use by this device. Only
        // dwDataSize is examined; the object table is not read, and the layout is taken to be the
        // standard mouse state.
        format_ = format;
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE) override { return DIERR_UNSUPPORTED; }

    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override
    {
        // Exactly one flag of each pair must be set; neither or both is refused.
        const DWORD exclusive = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD ground = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        if ((exclusive != DISCL_EXCLUSIVE && exclusive != DISCL_NONEXCLUSIVE) ||
            (ground != DISCL_FOREGROUND && ground != DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        if (exclusive == DISCL_EXCLUSIVE && ground == DISCL_BACKGROUND)
            return DIERR_UNSUPPORTED;  // the system mouse cannot be owned from the background
        if (window && !IsWindow(window))
            return E_HANDLE;
        window_ = window;
        level_ = flags;
        return DI_OK;
    }

    // Events arrive through the watch, so there is nothing to fetch here; the result only tells
    // whether the device is acquired.
    HRESULT STDMETHODCALLTYPE Poll() override { return acquired_ ? DI_NOEFFECT : DIERR_NOTACQUIRED; }

    // From the source (any thread that pushes SDL events, or a test).
    void Motion(LONG dx, LONG dy, LONG dz, DWORD time, DWORD sequence)
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!acquired_)
            return;
        // Relative and absolute sums are both kept whatever the mode, since GetDeviceState picks
        // between them later.
        state_.lX += dx;
        state_.lY += dy;
        state_.lZ += dz;
        absX_ += dx;
        absY_ += dy;
        absZ_ += dz;
        const LONG values[3] = {absolute_ ? absX_ : dx, absolute_ ? absY_ : dy, absolute_ ? absZ_ : dz};
        const LONG deltas[3] = {dx, dy, dz};
        // One record per axis that moved, all with the same time and sequence, so a reader can
        // tell they belong together. The offset is axis * 4 because the axes are consecutive
        // LONGs. A motion of (5, -2, 0) gives offset 0 with 5 and offset 4 with 0xFFFFFFFE; in
        // absolute mode the data is the new total instead.
        for (int axis = 0; axis < 3; ++axis)
            if (deltas[axis] != 0)
                Add({static_cast<DWORD>(axis * 4), static_cast<DWORD>(values[axis]), time, sequence});
    }

    void Button(int button, bool down, DWORD time, DWORD sequence)
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!acquired_ || button < 0 || button >= 8)
            return;
        // The state is updated before the format is considered, so a fifth button is tracked even
        // when it produces no buffered record.
        state_.rgbButtons[button] = down ? 0x80 : 0;
        if (format_ && format_->dwDataSize == sizeof(DIMOUSESTATE) && button >= 4)
            return;  // c_dfDIMouse has four buttons
        Add({DIMOFS_BUTTON0 + static_cast<DWORD>(button), down ? 0x80u : 0u, time, sequence});
    }

private:
    friend class WinComObject<Mouse, IDirectInputDevice8A>;
    // The last Release: the mouse leaves the event source, then lets go of its DirectInput.
    ~Mouse()
    {
        // Order matters: Unacquire gives back the relative mode count. Erasing under the Source
        // lock then waits for a broadcast in progress, after which no event can reach this object.
        // The parent goes last.
        Unacquire();
        {
            Source& s = source();
            std::lock_guard<std::mutex> g(s.lock);
            s.devices.erase(std::remove(s.devices.begin(), s.devices.end(), this), s.devices.end());
        }
        parent_->Release();
    }

    static HRESULT CheckDwordHeader(LPCDIPROPHEADER h)
    {
        if (!h || h->dwSize != sizeof(DIPROPDWORD) || h->dwHeaderSize != sizeof(DIPROPHEADER))
            return DIERR_INVALIDPARAM;
        if (h->dwHow != DIPH_DEVICE || h->dwObj != 0)
            return DIERR_UNSUPPORTED;  // per-object properties of the mouse are not kept
        return DI_OK;
    }

    // The buffer keeps one record fewer than its size, as DirectInput documents.
    size_t Capacity() const { return bufferSize_ == 0 ? 0 : bufferSize_ - 1; }

    // The caller must hold lock_. With a buffer size of 16, fifteen records fit and the next is
    // dropped with overflow_ set. With size 0 buffering is off, so dropping a record does not
    // count as a loss.
    void Add(const Record& r)
    {
        if (buffer_.size() >= Capacity()) {
            overflow_ = bufferSize_ != 0;  // newer records are the ones lost
            return;
        }
        buffer_.push_back(r);
    }

    static void Pump()
    {
        // Reading the device brings pending desktop events in, as polling does on Windows.
        if (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_PumpEvents();
    }

    IDirectInput8A* parent_;
    std::mutex lock_;
    std::deque<Record> buffer_;
    DWORD bufferSize_ = 0;
    bool overflow_ = false;
    bool acquired_ = false;
    bool relative_ = false;
    bool absolute_ = false;
    LONG absX_ = 0, absY_ = 0, absZ_ = 0;
    DIMOUSESTATE2 state_{};
    const DIDATAFORMAT* format_ = nullptr;
    HWND window_ = nullptr;
    DWORD level_ = 0;
};

// One event gets one sequence number, shared by the devices and by the axes it moved. The lock is
// held while the devices are called, which keeps each of them alive until its call returns.
void Broadcast(LONG dx, LONG dy, LONG dz)
{
    Source& s = source();
    const DWORD seq = ++s.sequence;
    const DWORD now = GetTickCount();
    std::lock_guard<std::mutex> g(s.lock);
    for (Mouse* m : s.devices)
        m->Motion(dx, dy, dz, now, seq);
}

void BroadcastButton(int button, bool down)
{
    Source& s = source();
    // Draws from the same counter as motion, so a click and a movement can be put in order by
    // sequence.
    const DWORD seq = ++s.sequence;
    const DWORD now = GetTickCount();
    std::lock_guard<std::mutex> g(s.lock);
    for (Mouse* m : s.devices)
        m->Button(button, down, now, seq);
}

int SDLCALL Watch(void*, SDL_Event* e)
{
    // With SDL input off, real events are ignored while the test injections still get through, as
    // they call the broadcasts directly.
    if (!source().useSDL)
        return 1;
    switch (e->type) {
    case SDL_MOUSEMOTION:
        // Skips the mouse events SDL synthesizes from touches, and moves that change nothing.
        if (e->motion.which != SDL_TOUCH_MOUSEID && (e->motion.xrel != 0 || e->motion.yrel != 0))
            Broadcast(e->motion.xrel, e->motion.yrel, 0);
        break;
    case SDL_MOUSEWHEEL: {
        // With flipped scrolling SDL reports the opposite sign; negating restores the usual sense,
        // so two notches away from the user give 240.
        const int y = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
        if (y != 0)
            Broadcast(0, 0, y * 120);  // one notch is WHEEL_DELTA, as the system mouse reports it
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // SDL numbers left, middle, right; DirectInput left, right, middle.
        static const int kMap[] = {-1, 0, 2, 1, 3, 4};
        // SDL counts buttons from 1, so slot 0 is unused: the right button, 3, becomes 1 and the
        // middle, 2, becomes 2. Numbers from 6 up fall outside the table and are ignored.
        const int b = e->button.button < 6 ? kMap[e->button.button] : -1;
        if (b >= 0 && e->button.which != SDL_TOUCH_MOUSEID)
            BroadcastButton(b, e->type == SDL_MOUSEBUTTONDOWN);
        break;
    }
    default:
        break;
    }
    // SDL ignores what an event watch returns, so this does not filter the event.
    return 1;
}

// The factory for mouse devices. It keeps no state of its own beyond the reference count, and each
// device it makes holds a reference to it.
class DirectInput final : public WinComObject<DirectInput, IDirectInput8A> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDirectInput8A) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID device, LPDIRECTINPUTDEVICE8A* out, LPUNKNOWN outer) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return DIERR_NOAGGREGATION;
        // The system mouse is the only device offered; any other GUID is reported as not
        // registered, with the output already null.
        if (device != GUID_SysMouse)
            return DIERR_DEVICENOTREG;
        *out = new Mouse(this);
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID device) override
    {
        return device == GUID_SysMouse ? DI_OK : DIERR_DEVICENOTREG;
    }

    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD version) override
    {
        // Only compares versions and changes nothing, so an object from DirectInput8Create works
        // without this call.
        return version == DIRECTINPUT_VERSION  ? DI_OK
               : version < DIRECTINPUT_VERSION ? DIERR_OLDDIRECTINPUTVERSION
                                               : DIERR_BETADIRECTINPUTVERSION;
    }

private:
    friend class WinComObject<DirectInput, IDirectInput8A>;
    ~DirectInput() = default;
};

}  // namespace

// Both formats share one table. This one takes the first 7 entries, three axes and four buttons;
// the next takes all 11, with eight buttons. The table's order therefore matters.
const DIDATAFORMAT c_dfDIMouse = {24, 16, DIDF_RELAXIS, sizeof(DIMOUSESTATE), 7, kMouseObjects};
const DIDATAFORMAT c_dfDIMouse2 = {24, 16, DIDF_RELAXIS, sizeof(DIMOUSESTATE2), 11, kMouseObjects};

HRESULT WINAPI DirectInput8Create(HINSTANCE, DWORD version, REFIID riid, LPVOID* out, LPUNKNOWN outer)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return DIERR_NOAGGREGATION;
    if (version < DIRECTINPUT_VERSION)
        return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION)
        return DIERR_BETADIRECTINPUTVERSION;
    if (riid != IID_IDirectInput8A)
        return DIERR_NOINTERFACE;  // the program uses the ANSI interface only
    *out = static_cast<IDirectInput8A*>(new DirectInput());
    return DI_OK;
}

// The injections skip Watch and need no SDL, but only an acquired device records them.
void DInputTestInjectMotion(LONG dx, LONG dy, LONG dz) { Broadcast(dx, dy, dz); }
void DInputTestInjectButton(int button, bool down) { BroadcastButton(button, down); }
void DInputTestUseSDL(bool use) { source().useSDL = use; }
// Counts devices that exist, acquired or not; a device leaves the count when its last reference is
// released.
int DInputTestLiveDevices()
{
    Source& s = source();
    std::lock_guard<std::mutex> g(s.lock);
    return static_cast<int>(s.devices.size());
}

// The message queue and the translation of SDL events into window messages.
#include "platform/win32/WinMessage.h"

#include "platform/win32/WinCursor.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinKeys.h"
#include "platform/win32/WinShellApi.h"
#include "platform/win32/WinTime.h"
#include "platform/win32/WinWindow.h"
#include "platform/win32/WinWindowCore.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// A message together with the key state at the moment it was made. TakeQueued passes that state
// on, so GetKeyState fits the message even when later events have already been read.
struct Queued {
    MSG msg;
    WinKeySnapshot keys;
    int vk = 0;  // key of a key message, for the message-time table
    bool vkDown = false;
};

// lock guards items, quit, quitCode and lastTime. Window procedures and SDL calls run without it,
// because they may post again and the mutex is not recursive.
struct Queue {
    std::mutex lock;
    std::condition_variable posted;
    std::deque<Queued> items;
    // WM_QUIT is kept as a flag and not as an entry, so that it can wait behind the queued
    // messages.
    bool quit = false;
    int quitCode = 0;
    std::thread::id owner;  // the thread that reads the queue
    bool ownerSet = false;
    DWORD lastTime = 0;
};

Queue& queue()
{
    static Queue* q = new Queue();  // threads may post during static destruction
    return *q;
}

// Registered with SDL once and then reused. TranslateEvent ignores this type; the event exists to
// end SDL_WaitEventTimeout early.
Uint32 WakeEventType()
{
    static Uint32 type = SDL_RegisterEvents(1);
    return type;
}

// The first thread to peek, get or wait becomes the owner and remains so, even after
// WinResetMessageQueue.
void NoteOwner()
{
    Queue& q = queue();
    if (!q.ownerSet) {
        q.owner = std::this_thread::get_id();
        q.ownerSet = true;
    }
}

POINT CursorNow()
{
    POINT p{0, 0};
    GetCursorPos(&p);
    return p;
}

// All queued messages go in here and get their time, cursor position and key snapshot. It does not
// wake a sleeping reader: events are translated on the reading thread, which looks at the queue
// afterwards, and PostMessageA does its own waking.
void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int vk = 0, bool vkDown = false, bool front = false)
{
    Queued e;
    e.msg = MSG{hwnd, message, wParam, lParam, GetTickCount(), CursorNow()};
    e.keys = WinCurrentKeySnapshot();
    e.vk = vk;
    e.vkDown = vkDown;
    Queue& q = queue();
    std::lock_guard<std::mutex> g(q.lock);
    // Looks at the last entry alone, so order around clicks is kept: move, move leaves one entry,
    // while move, click, move leaves three.
    if (message == WM_MOUSEMOVE && !q.items.empty() && q.items.back().msg.message == WM_MOUSEMOVE &&
        q.items.back().msg.hwnd == hwnd) {
        q.items.back() = e;  // motion is coalesced, as Windows does
        return;
    }
    if (front)
        q.items.push_front(e);
    else
        q.items.push_back(e);
}

// Events without a known window go to the focus window; the result can still be null, so callers
// check it.
HWND EventWindow(Uint32 windowId)
{
    HWND h = WinWindowFromSDLId(windowId);
    return h ? h : GetFocus();
}

// Read from the event table, so a button change must be noted first: WM_LBUTTONDOWN then carries
// MK_LBUTTON and WM_LBUTTONUP does not.
WPARAM MouseKeyFlags()
{
    const WinKeySnapshot s = WinCurrentKeySnapshot();
    WPARAM f = 0;
    if (s.lbutton)
        f |= MK_LBUTTON;
    if (s.rbutton)
        f |= MK_RBUTTON;
    if (s.mbutton)
        f |= MK_MBUTTON;
    if (s.shift)
        f |= MK_SHIFT;
    if (s.control)
        f |= MK_CONTROL;
    return f;
}

// Messages carry the generic code in wParam, as on Windows; the sided code travels beside it in
// Queued::vk.
int GenericKey(int vk)
{
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return vk;
    }
}

// Tells apart keys that share a virtual key, such as keypad Enter and the main Return, through bit
// 24 of lParam.
bool ExtendedKey(SDL_Scancode s)
{
    switch (s) {
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_KP_DIVIDE:
        return true;
    default:
        return false;
    }
}

// Updates the event table first and then builds the message from it, so the snapshot already
// contains this key. The table is updated even when no window is there to get the message.
void TranslateKey(const SDL_KeyboardEvent& k)
{
    int vk = 0;
    if (k.keysym.sym >= 'a' && k.keysym.sym <= 'z')
        vk = 'A' + (k.keysym.sym - 'a');  // letters follow the keyboard layout, as Windows' do
    else
        vk = WinVirtualKeyFromScancode(k.keysym.scancode);
    if (vk == 0)
        return;
    const bool down = k.type == SDL_KEYDOWN;
    // Has to be read before WinNoteKey overwrites the old state. SDL's repeat flag also covers a
    // held key whose entry was cleared on focus loss.
    const bool wasDown = WinKeyNotedDown(vk) || k.repeat != 0;
    WinNoteKey(vk, down);
    const int wvk = GenericKey(vk);
    const WinKeySnapshot s = WinCurrentKeySnapshot();
    // When Alt itself is released the table already shows it up, yet its message still has to
    // count as an Alt one.
    const bool alt = s.alt || (!down && (vk == VK_LMENU || vk == VK_RMENU));
    // Control with Alt, which is how AltGr arrives on Windows, makes plain key messages; F10 is a
    // system key even without Alt.
    const bool sys = (alt && !s.control) || wvk == VK_F10;
    const DWORD scan = static_cast<DWORD>(k.keysym.scancode) & 0xFF;
    // Bits of lParam: repeat count 1 in the low word, scan code from bit 16, then 24 extended, 29
    // Alt, 30 was down, 31 going up. The scan code is SDL's, not the PC keyboard's: A is 4, so its
    // first press gives 0x00040001 and its release 0xC0040001.
    DWORD lp = 1u | (scan << 16);
    if (ExtendedKey(k.keysym.scancode))
        lp |= 1u << 24;
    if (alt)
        lp |= 1u << 29;
    if (!down || wasDown)
        lp |= 1u << 30;
    if (!down)
        lp |= 1u << 31;
    const UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    HWND hwnd = EventWindow(k.windowID);
    // The step through int32_t carries bit 31 into the sign of a wider LPARAM, so a release has a
    // negative lParam.
    if (hwnd)
        Post(hwnd, message, static_cast<WPARAM>(wvk), static_cast<LPARAM>(static_cast<int32_t>(lp)), vk, down);
}

// Each change is noted in the window's record before its message is posted. Unlike input events,
// these have no fallback to the focus window: an unknown id is dropped.
void TranslateWindowEvent(const SDL_WindowEvent& w)
{
    HWND hwnd = WinWindowFromSDLId(w.windowID);
    if (!hwnd)
        return;
    switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE:
        // Sent as a system command so that the window can refuse it; DefWindowProcA turns it into
        // WM_CLOSE.
        Post(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case SDL_WINDOWEVENT_MOVED:
        WinNoteWindowMoved(hwnd, w.data1, w.data2);
        Post(hwnd, WM_MOVE, 0, MAKELPARAM(w.data1, w.data2));
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        WinNoteWindowResized(hwnd, w.data1, w.data2);
        Post(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w.data1, w.data2));
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        WinNoteWindowResized(hwnd, 0, 0);
        Post(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        WinNoteWindowFocus(hwnd, true);
        Post(hwnd, WM_ACTIVATEAPP, TRUE, 0);
        Post(hwnd, WM_SETFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        WinNoteWindowFocus(hwnd, false);
        // Keys released while the focus was elsewhere never send their up events.
        for (int vk = 1; vk < 256; ++vk)
            WinNoteKey(vk, false);
        // Posted after the keys are cleared, so the snapshots in both messages show nothing held.
        Post(hwnd, WM_KILLFOCUS, 0, 0);
        Post(hwnd, WM_ACTIVATEAPP, FALSE, 0);
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        WinNoteWindowResized(hwnd, 0, 0);
        break;
    default:
        break;
    }
}

// Turns window pixels into desktop ones: a window at 100,50 and an event at 20,30 give 120,80. For
// an unknown window the origin counts as 0,0.
void NoteMousePosition(Uint32 windowId, int x, int y)
{
    SDL_Window* sdl = SDL_GetWindowFromID(windowId);
    int wx = 0, wy = 0;
    if (sdl)
        SDL_GetWindowPosition(sdl, &wx, &wy);
    WinNoteCursorPos(wx + x, wy + y);
}

// A mouse event's window pixels as the message's client coordinates.
LPARAM ClientPoint(HWND hwnd, int x, int y)
{
    LONG cx = x, cy = y;
    WinWindowToClient(WinWindowCoreCast(hwnd), &cx, &cy);
    return MAKELPARAM(cx, cy);
}

// Runs on the thread that reads the queue. Most cases just post, but WM_SETCURSOR is sent
// directly, so a window procedure can run from inside PeekMessageA or GetMessageA.
void TranslateEvent(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT: {
        // A signal or the desktop asking the program to end: every window is asked to close.
        HWND windows[16];
        // At most 16 windows are asked. No quit is posted here, so a window procedure can still
        // decline WM_CLOSE.
        const int n = WinShellWindows(windows, 16);
        for (int i = 0; i < n; ++i)
            Post(windows[i], WM_CLOSE, 0, 0);
        break;
    }
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(e.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKey(e.key);
        break;
    case SDL_MOUSEMOTION: {
        HWND hwnd = EventWindow(e.motion.windowID);
        NoteMousePosition(e.motion.windowID, e.motion.x, e.motion.y);
        if (!hwnd)
            break;
        // Sent at once and for each motion event, even when Post then merges the move into the
        // previous one. DefWindowProcA looks for HTCLIENT in the low word.
        SendMessageA(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        Post(hwnd, WM_MOUSEMOVE, MouseKeyFlags(), ClientPoint(hwnd, e.motion.x, e.motion.y));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        int vk = 0;
        UINT message = 0;
        switch (e.button.button) {
        case SDL_BUTTON_LEFT:
            vk = VK_LBUTTON;
            message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            break;
        case SDL_BUTTON_RIGHT:
            vk = VK_RBUTTON;
            message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            break;
        case SDL_BUTTON_MIDDLE:
            vk = VK_MBUTTON;
            message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            break;
        default:
            // Other buttons have no code or message here and leave before the key table or the
            // cursor position is touched.
            return;
        }
        // Comes before MouseKeyFlags and Post, which both read the table this changes.
        WinNoteKey(vk, down);
        NoteMousePosition(e.button.windowID, e.button.x, e.button.y);
        if (HWND hwnd = EventWindow(e.button.windowID))
            Post(hwnd, message, MouseKeyFlags(), ClientPoint(hwnd, e.button.x, e.button.y), vk, down);
        break;
    }
    case SDL_MOUSEWHEEL: {
        HWND hwnd = EventWindow(e.wheel.windowID);
        if (!hwnd)
            break;
        const POINT p = CursorNow();
        // One notch is WHEEL_DELTA, 120, so y = 2 gives 240. A flipped wheel has its sign turned
        // back, making up and down mean the same under either setting.
        const int delta = (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * WHEEL_DELTA;
        // The position is in desktop coordinates, unlike the client coordinates of the other mouse
        // messages.
        Post(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(MouseKeyFlags()), delta), MAKELPARAM(p.x, p.y));
        break;
    }
    case SDL_DROPFILE: {
        HWND hwnd = EventWindow(e.drop.windowID);
        if (hwnd && WinAcceptsFiles(hwnd)) {
            const char* files[1] = {e.drop.file};
            // SDL reports each dropped file in its own event, so three files make three
            // WM_DROPFILES messages with one path each.
            Post(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(WinMakeDrop(files, 1)), 0);
        }
        // SDL hands the path over to the receiver, so it is freed whether or not a window took the
        // drop, and after WinMakeDrop has read it.
        SDL_free(e.drop.file);
        break;
    }
    default:
        break;
    }
}

// Empties SDL's queue in one go. Without video it does nothing, and the queue then holds posted
// messages alone.
void ReadSDLEvents()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        TranslateEvent(e);
}

// Sleeps until an SDL event arrives or, without video, a message is posted; at most 100 ms,
// so that the callers look at the queue again in any case.
void WaitForInput()
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_Event e;
        // The wait removes the event from SDL's queue, so it has to be translated here or it would
        // be lost.
        if (SDL_WaitEventTimeout(&e, 100))
            TranslateEvent(e);
    } else {
        Queue& q = queue();
        std::unique_lock<std::mutex> g(q.lock);
        // Needs no condition of its own, since the callers loop and check the queue after any
        // wake-up.
        q.posted.wait_for(g, std::chrono::milliseconds(100));
    }
}

// A handle of -1 selects messages without a window, null selects all, and another handle must
// match exactly. A range of 0 to 0 means no limit on the message number.
bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi)
{
    if (hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        if (m.hwnd != nullptr)
            return false;
    } else if (hwnd != nullptr && m.hwnd != hwnd) {
        return false;
    }
    if (lo == 0 && hi == 0)
        return true;
    return m.message >= lo && m.message <= hi;
}

// Hands out the oldest matching message, and WM_QUIT once none matches. A peek that does not
// remove still sets the message time and key state.
bool TakeQueued(LPMSG out, HWND hwnd, UINT lo, UINT hi, bool remove)
{
    Queue& q = queue();
    Queued found;
    {
        std::lock_guard<std::mutex> g(q.lock);
        auto it = q.items.begin();
        for (; it != q.items.end(); ++it)
            if (Matches(it->msg, hwnd, lo, hi))
                break;
        if (it == q.items.end()) {
            // The window filter does not hold WM_QUIT back, but a message range that leaves it out
            // does.
            const bool quitWanted = (lo == 0 && hi == 0) || (WM_QUIT >= lo && WM_QUIT <= hi);
            if (!q.quit || !quitWanted)
                return false;
            *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), CursorNow()};
            // Taking WM_QUIT uses it up, so a nested loop that ends on it must call
            // PostQuitMessage again for the loop outside.
            if (remove)
                q.quit = false;
            q.lastTime = out->time;
            return true;
        }
        found = *it;
        if (remove)
            q.items.erase(it);
        q.lastTime = found.msg.time;
    }
    *out = found.msg;
    // Done after the lock is released; the key tables belong to the reading thread and not to the
    // queue's lock.
    WinSetMessageKeyState(found.keys, found.vk, found.vkDown);
    return true;
}

// Character of a key for WM_CHAR, US layout; 0 when the key makes none.
int CharOf(int vk, bool shift, bool control, bool caps)
{
    if (vk >= 'A' && vk <= 'Z') {
        // Control with a letter gives the codes 1 to 26: Ctrl+C is 3.
        if (control)
            return vk - 'A' + 1;
        // Shift and Caps Lock cancel out: either alone gives 'A', both together 'a'.
        return (shift != caps) ? vk : vk - 'A' + 'a';
    }
    if (control)
        return 0;
    // The string is indexed by digit: Shift+2 picks entry 2, '@'.
    if (vk >= '0' && vk <= '9')
        return shift ? ")!@#$%^&*("[vk - '0'] : vk;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return '0' + (vk - VK_NUMPAD0);
    struct Pair {
        int vk;
        char plain, shifted;
    };
    static const Pair kChars[] = {
        {VK_SPACE, ' ', ' '},      {VK_RETURN, '\r', '\r'},  {VK_BACK, 8, 8},         {VK_TAB, 9, 9},
        {VK_ESCAPE, 27, 27},       {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'},
        {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},     {VK_OEM_1, ';', ':'},    {VK_OEM_7, '\'', '"'},
        {VK_OEM_4, '[', '{'},      {VK_OEM_6, ']', '}'},     {VK_OEM_5, '\\', '|'},   {VK_OEM_3, '`', '~'},
        {VK_MULTIPLY, '*', '*'},   {VK_ADD, '+', '+'},       {VK_SUBTRACT, '-', '-'}, {VK_DECIMAL, '.', '.'},
        {VK_DIVIDE, '/', '/'},
    };
    for (const Pair& p : kChars)
        if (p.vk == vk)
            return shift ? p.shifted : p.plain;
    return 0;
}

}  // namespace

// Does not wait, but reads the pending SDL events first, so a loop that only peeks still keeps
// input flowing.
BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT flags)
{
    if (!msg)
        return FALSE;
    NoteOwner();
    ReadSDLEvents();
    return TakeQueued(msg, hwnd, lo, hi, (flags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// Gives -1 for a null pointer, which is not FALSE, so a loop that tests for nonzero would go on.
// WM_QUIT is what returns FALSE.
BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    NoteOwner();
    for (;;) {
        ReadSDLEvents();
        if (TakeQueued(msg, hwnd, lo, hi, true))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        WaitForInput();
    }
}

// Returns as soon as anything is queued, including messages the caller has already peeked at and
// left there, and removes nothing.
BOOL WINAPI WaitMessage()
{
    NoteOwner();
    for (;;) {
        ReadSDLEvents();
        {
            Queue& q = queue();
            std::lock_guard<std::mutex> g(q.lock);
            if (!q.items.empty() || q.quit)
                return TRUE;
        }
        WaitForInput();
    }
}

// Reads Shift and Control through GetKeyState, so it has to be called for the message just taken,
// before the next one is taken. Key releases return TRUE without making a character.
BOOL WINAPI TranslateMessage(const MSG* msg)
{
    if (!msg)
        return FALSE;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)
        return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
    const int c = CharOf(static_cast<int>(msg->wParam), shift, control, caps);
    if (c != 0) {
        const UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        // The character comes next, ahead of what was queued after its key.
        Post(msg->hwnd, charMessage, static_cast<WPARAM>(c), msg->lParam, 0, false, true);
    }
    return TRUE;
}

// Messages without a window are dropped here; a loop that expects them must handle them before
// dispatching.
LRESULT WINAPI DispatchMessageA(const MSG* msg)
{
    if (!msg || !msg->hwnd)
        return 0;
    bool known = false;
    return WinCallWindowProc(msg->hwnd, msg->message, msg->wParam, msg->lParam, &known);
}

// Calls the window procedure directly on the calling thread, past the queue, so the message time
// and message-time keys stay as they were.
LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool known = false;
    const LRESULT r = WinCallWindowProc(hwnd, message, wParam, lParam, &known);
    if (!known)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return r;
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Queue& q = queue();
    // The window registry belongs to the queue's thread; other threads' posts are not checked.
    if (hwnd && q.ownerSet && q.owner == std::this_thread::get_id() && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Post(hwnd, message, wParam, lParam);
    // Two sleepers are possible: the condition variable wakes a reader without video, and the
    // pushed event wakes one inside SDL_WaitEventTimeout.
    q.posted.notify_all();
    if (SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_Event wake{};
        wake.type = WakeEventType();
        SDL_PushEvent(&wake);
    }
    return TRUE;
}

// The thread id is ignored because there is one queue; the message goes in without a window.
BOOL WINAPI PostThreadMessageA(DWORD, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessageA(nullptr, message, wParam, lParam);
}

// Messages already queued are still handed out before the quit. A second call before it is taken
// replaces the exit code.
VOID WINAPI PostQuitMessage(int exitCode)
{
    Queue& q = queue();
    {
        std::lock_guard<std::mutex> g(q.lock);
        q.quit = true;
        q.quitCode = exitCode;
    }
    q.posted.notify_all();
}

// Closing runs in steps: Alt+F4 sends SC_CLOSE, that sends WM_CLOSE, and that destroys the window.
// Each step passes through the window's own procedure first, so it can stop there.
LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of a system command itself, so they are masked off before
        // comparing.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_MAXIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            return 0;
        default:
            return 0;
        }
    case WM_SYSKEYDOWN:
        // Bit 29 is the Alt flag that TranslateKey sets.
        if (wParam == static_cast<WPARAM>(VK_F4) && (lParam & (1 << 29)))
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(static_cast<DWORD_PTR>(lParam)) == HTCLIENT) {
            SetCursor(WinClassCursor(hwnd));
            return TRUE;
        }
        return FALSE;
    default:
        return 0;
    }
}

// Time stamp of the message last taken or peeked at, 0 before the first.
DWORD WINAPI GetMessageTime()
{
    Queue& q = queue();
    std::lock_guard<std::mutex> g(q.lock);
    return q.lastTime;
}

// The count is in the low bits and a pending quit is bit 16: three messages and a quit give
// 0x10003. The filter argument is ignored.
DWORD WINAPI GetQueueStatus(UINT)
{
    ReadSDLEvents();
    Queue& q = queue();
    std::lock_guard<std::mutex> g(q.lock);
    return static_cast<DWORD>(q.items.size()) | (q.quit ? 0x10000u : 0u);
}

namespace {
// Mouse state saved by the outermost WinBeginModalLoop for its matching WinEndModalLoop.
int g_modalDepth = 0;
bool g_modalRelative = false;
SDL_Window* g_modalGrab = nullptr;
}  // namespace

void WinBeginModalLoop()
{
    // The depth is counted even without video, so begin and end calls stay paired; inner loops
    // leave the saved state alone.
    if (g_modalDepth++ > 0 || !SDL_WasInit(SDL_INIT_VIDEO))
        return;
    g_modalRelative = SDL_GetRelativeMouseMode() == SDL_TRUE;
    if (g_modalRelative)
        SDL_SetRelativeMouseMode(SDL_FALSE);
    g_modalGrab = SDL_GetGrabbedWindow();
    if (g_modalGrab)
        SDL_SetWindowGrab(g_modalGrab, SDL_FALSE);
}

void WinEndModalLoop()
{
    // An end without a begin does nothing, and the mouse is given back when the outermost loop
    // ends.
    if (g_modalDepth == 0 || --g_modalDepth > 0 || !SDL_WasInit(SDL_INIT_VIDEO))
        return;
    if (g_modalGrab)
        SDL_SetWindowGrab(g_modalGrab, SDL_TRUE);
    if (g_modalRelative)
        SDL_SetRelativeMouseMode(SDL_TRUE);
    g_modalGrab = nullptr;
    g_modalRelative = false;
    // Whatever the desktop did meanwhile is not the program's input.
    SDL_FlushEvents(SDL_MOUSEMOTION, SDL_MOUSEWHEEL);
}

// Drops the messages and a pending quit; the owner thread and the last message time are kept.
void WinResetMessageQueue()
{
    Queue& q = queue();
    std::lock_guard<std::mutex> g(q.lock);
    q.items.clear();
    q.quit = false;
    q.quitCode = 0;
}

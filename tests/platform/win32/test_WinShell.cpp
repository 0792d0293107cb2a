// The shell over SDL: messages made from injected SDL events, accelerator table 128, key polling,
// window styles and sizes, cursors, and the small stand-ins (registry, stock objects, icons).
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "platform/win32/WinAccel.h"
#include "platform/win32/WinCursor.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinKeys.h"
#include "platform/win32/WinMessage.h"
#include "platform/win32/WinModule.h"
#include "platform/win32/WinRegistry.h"
#include "platform/win32/WinResource.h"
#include "platform/win32/WinShellApi.h"
#include "platform/win32/WinWindow.h"
#include "platform/win32/WinWindowCore.h"

namespace {

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// The window procedure is a plain function that cannot reach the fixture, so it leaves its record
// in this global, which SetUp empties for each test.
std::vector<Seen> g_seen;
bool g_closeQuits = true;

// Each message is recorded before it is handled. Messages sent while another is being handled
// therefore appear after it, as WM_DESTROY does after WM_CLOSE.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_seen.push_back({message, wParam, lParam});
    switch (message) {
    case WM_CLOSE:
        if (!g_closeQuits)
            break;
        // DestroyWindow sends WM_DESTROY before it returns, and only then is the quit posted. The
        // close test looks for this code 7.
        DestroyWindow(hwnd);
        PostQuitMessage(7);
        return 0;
    case WM_SYSCOMMAND:
        // Answered here, so the default procedure does not get to act on it.
        if (wParam == SC_SCREENSAVE)
            return 1;
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

constexpr DWORD kFullScreenStyle = WS_POPUP | WS_SYSMENU;
constexpr DWORD kWindowedStyle = WS_POPUPWINDOW | WS_DLGFRAME | WS_THICKFRAME | WS_MINIMIZEBOX;

// The window class is registered once for the process, while each test gets its own window, an
// empty message queue and a cleared key table.
class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registering the same name a second time fails with ERROR_CLASS_ALREADY_EXISTS, so the
        // flag has to outlive the single fixture object.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXA wc{};
            // The size field is checked: RefusalsSayWhy passes 12 and gets
            // ERROR_INVALID_PARAMETER.
            wc.cbSize = kWndClassExSize32;
            wc.lpfnWndProc = RecordingProc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
            wc.hIcon = wc.hIconSm = LoadIconA(wc.hInstance, MAKEINTRESOURCEA(128));
            wc.lpszClassName = "ZYN|Velquist";
            ASSERT_NE(RegisterClassExA(&wc), 0);
            registered = true;
        }
        // The style lacks WS_VISIBLE, so the window stays hidden until a test shows it.
        hwnd = CreateWindowExA(0, "ZYN|Velquist", "PELIX - Demo Version", kFullScreenStyle, 0, 0, 1024, 768, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(hwnd, nullptr);
        // The messages from creating the window are handled first and the record is emptied last,
        // because draining adds to it.
        Drain();
        WinResetMessageQueue();
        WinResetKeys();
        g_seen.clear();
        g_closeQuits = true;
    }
    void TearDown() override
    {
        // The test that closes the window has already destroyed it by now.
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        Drain();
        WinResetMessageQueue();
        WinResetKeys();
    }

    // Injected events carry this id so that they are matched to the window of the current test.
    Uint32 Id() const { return SDL_GetWindowID(WinSDLWindow(hwnd)); }

    // The modifier field of the event stays zero, so a held Shift, Ctrl or Alt exists only through
    // its own press and release events.
    void Key(SDL_Scancode sc, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = Id();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a
        // negative number on an error.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Motion(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = Id();
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // Every click is at (5, 6), which the mouse test later expects as the cursor position.
    void Button(Uint8 button, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = Id();
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = 5;
        e.button.y = 6;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    // The program's loop: accelerators first, then translate and dispatch.
    void Drain(HACCEL accel = nullptr)
    {
        MSG msg;
        // Ends when the queue is empty or at WM_QUIT, which is taken out of the queue but not
        // dispatched.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT) {
            // A key that became a command is finished here. Going on would also translate it and
            // deliver the key to the window procedure.
            if (accel && TranslateAcceleratorA(hwnd, accel, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    // Keeps the order in which messages arrived. A kind listed twice would yield its messages
    // twice.
    std::vector<Seen> Only(std::initializer_list<UINT> kinds) const
    {
        std::vector<Seen> out;
        for (const Seen& s : g_seen)
            for (UINT k : kinds)
                if (s.message == k)
                    out.push_back(s);
        return out;
    }

    HWND hwnd = nullptr;
};

TEST_F(Shell, AcceleratorTable128MapsTheProgramKeys)
{
    HACCEL accel = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(128));
    ASSERT_NE(accel, nullptr);
    // With no buffer the call only returns the number of entries.
    ASSERT_EQ(CopyAcceleratorTableA(accel, nullptr, 0), 6);
    // Loading the same table again gives the same handle, not a second copy.
    EXPECT_EQ(LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(128)), accel);

    // The modifiers must match exactly: F3 alone gives 139 but Shift+F3 gives nothing, and F5
    // works only without Ctrl. Left and right Alt count as the same modifier.
    struct Case {
        SDL_Scancode modifier;  // SDL_SCANCODE_UNKNOWN: none
        SDL_Scancode key;
        int command;  // 0: no command, the key reaches the procedure
    } cases[] = {
        {SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN, 40003}, {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_RETURN, 0},
        {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_F10, 40011}, {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_F2, 40002},
        {SDL_SCANCODE_RALT, SDL_SCANCODE_F4, 40001},     {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_F4, 0},
        {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_F3, 139},    {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_F3, 0},
        {SDL_SCANCODE_LCTRL, SDL_SCANCODE_F5, 0},        {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_F5, 40012},
    };
    for (const Case& c : cases) {
        // The record is emptied for each row, so a command from an earlier row cannot satisfy a
        // later one.
        g_seen.clear();
        // The modifier goes down before the key and up after it, so it is held for the whole
        // keystroke.
        if (c.modifier != SDL_SCANCODE_UNKNOWN)
            Key(c.modifier, true);
        Key(c.key, true);
        Key(c.key, false);
        if (c.modifier != SDL_SCANCODE_UNKNOWN)
            Key(c.modifier, false);
        Drain(accel);
        auto commands = Only({WM_COMMAND});
        SCOPED_TRACE(testing::Message() << "key " << SDL_GetScancodeName(c.key) << " command " << c.command);
        if (c.command == 0) {
            EXPECT_TRUE(commands.empty());
        } else {
            ASSERT_EQ(commands.size(), 1u);
            // The high word 1 marks a command that came from an accelerator and not from a menu,
            // and lParam is 0 because no control sent it.
            EXPECT_EQ(commands[0].wParam, MAKEWPARAM(c.command, 1));
            EXPECT_EQ(commands[0].lParam, 0);
        }
    }
}

TEST_F(Shell, AcceleratorResourcesAreReadOnlyAsFarAsTheyGo)
{
    // One whole record without the last-entry flag, then half a record; and a resource too
    // short for any record.
    static const BYTE unterminated[12] = {0x03, 0, 0x71, 0, 0x2A, 0, 0, 0, 0x83, 0, 0x72, 0};
    static const BYTE tiny[6] = {0x83, 0, 0x71, 0, 0x2A, 0};
    static const WinResourceEntry entries[] = {
        {nullptr, 9, nullptr, 1, unterminated, sizeof(unterminated)},
        {nullptr, 9, nullptr, 2, tiny, sizeof(tiny)},
    };
    // A made-up handle that belongs to no loaded library; it only has to match between registering
    // and looking up.
    HMODULE module = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x5A5A0000));
    WinRegisterResources(module, entries, 2);
    HACCEL one = LoadAcceleratorsA(module, MAKEINTRESOURCEA(1));
    ASSERT_NE(one, nullptr);
    ACCEL a[4] = {};
    ASSERT_EQ(CopyAcceleratorTableA(one, a, 4), 1);
    EXPECT_EQ(a[0].key, VK_F2);
    EXPECT_EQ(a[0].cmd, 42);
    EXPECT_EQ(LoadAcceleratorsA(module, MAKEINTRESOURCEA(2)), nullptr);
    // The resource exists but yields no entry, which is reported as missing data. Id 3 below was
    // never registered, so that load already fails at the lookup.
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    EXPECT_EQ(LoadAcceleratorsA(module, MAKEINTRESOURCEA(3)), nullptr);
}

TEST_F(Shell, KeyMessagesCarryTheWindowsCodesAndCharacters)
{
    Key(SDL_SCANCODE_W, true);
    Key(SDL_SCANCODE_W, false);
    Key(SDL_SCANCODE_LSHIFT, true);
    Key(SDL_SCANCODE_A, true);
    Key(SDL_SCANCODE_A, false);
    Key(SDL_SCANCODE_LSHIFT, false);
    Key(SDL_SCANCODE_LALT, true);
    Key(SDL_SCANCODE_X, true);
    Key(SDL_SCANCODE_X, false);
    Key(SDL_SCANCODE_LALT, false);
    Drain();
    const auto keys = Only({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_CHAR, WM_SYSCHAR});
    // Key codes for letters are capitals whatever Shift does; only the character message shows the
    // difference between 'w' and 'A'. Each character follows its key press and comes before the
    // release. While Alt is held, the SYS variants replace the plain ones, and the left modifier
    // keys arrive under the general codes VK_SHIFT and VK_MENU.
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_KEYDOWN, 'W'}, {WM_CHAR, 'w'},     {WM_KEYUP, 'W'},        {WM_KEYDOWN, VK_SHIFT},   {WM_KEYDOWN, 'A'},
        {WM_CHAR, 'A'},    {WM_KEYUP, 'A'},    {WM_KEYUP, VK_SHIFT},   {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'X'},
        {WM_SYSCHAR, 'x'}, {WM_SYSKEYUP, 'X'}, {WM_SYSKEYUP, VK_MENU},
    };
    ASSERT_EQ(keys.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(keys[i].message, expected[i].first) << i;
        EXPECT_EQ(keys[i].wParam, expected[i].second) << i;
    }
    // lParam: repeat count 1, previous-state and transition bits on the release, context bit with Alt.
    const DWORD down = static_cast<DWORD>(keys[0].lParam), up = static_cast<DWORD>(keys[2].lParam);
    EXPECT_EQ(down & 0xFFFF, 1u);
    EXPECT_EQ(down & 0xC0000000u, 0u);
    EXPECT_EQ(up & 0xC0000000u, 0xC0000000u);
    EXPECT_NE(static_cast<DWORD>(keys[9].lParam) & (1u << 29), 0u);
}

TEST_F(Shell, GetAsyncKeyStateFollowsInjectedKeysAndButtons)
{
    ASSERT_FALSE(WinKeysUseXServer());  // the offscreen driver: the event table answers
    EXPECT_EQ(GetAsyncKeyState('W') & 0x8000, 0);
    Key(SDL_SCANCODE_W, true);
    // The right Shift must show under both VK_SHIFT and VK_RSHIFT but not under VK_LSHIFT.
    Key(SDL_SCANCODE_RSHIFT, true);
    Button(SDL_BUTTON_LEFT, true);
    // Pushed events have to be pumped before polling can see them.
    Drain();
    EXPECT_NE(GetAsyncKeyState('W') & 0x8000, 0);
    EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    EXPECT_NE(GetAsyncKeyState(VK_RSHIFT) & 0x8000, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_LSHIFT) & 0x8000, 0);
    EXPECT_NE(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
    // This poll matters for the next step: it makes F7 a key that is being polled, whereas nothing
    // has asked for Q yet.
    EXPECT_EQ(GetAsyncKeyState(VK_F7), 0);
    // Pressed and released between two polls: down and pressed-since, reported once, so a
    // click shorter than a frame is seen. A key nobody was polling keeps only bit 0.
    Key(SDL_SCANCODE_F7, true);
    Key(SDL_SCANCODE_F7, false);
    Key(SDL_SCANCODE_Q, true);
    Key(SDL_SCANCODE_Q, false);
    Drain();
    // Bit 15 says down and bit 0 says pressed since the last poll. The cast is needed because the
    // result is a signed SHORT, in which 0x8001 is negative.
    EXPECT_EQ(GetAsyncKeyState(VK_F7), static_cast<SHORT>(0x8001));
    EXPECT_EQ(GetAsyncKeyState(VK_F7), 0);
    EXPECT_EQ(GetAsyncKeyState('Q'), 1);
    EXPECT_EQ(GetAsyncKeyState('Q'), 0);
    Button(SDL_BUTTON_RIGHT, true);
    Button(SDL_BUTTON_RIGHT, false);
    Drain();
    // The right button was polled further up, so its short click is reported as down once and then
    // as up.
    EXPECT_NE(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
    // A second click that starts and ends between two polls while the first was seen held.
    Button(SDL_BUTTON_RIGHT, true);
    Drain();
    EXPECT_NE(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
    // The button ends up released, as it would without the second click, so the press in the
    // middle has to be remembered separately from the current state.
    Button(SDL_BUTTON_RIGHT, false);
    Button(SDL_BUTTON_RIGHT, true);
    Button(SDL_BUTTON_RIGHT, false);
    Drain();
    EXPECT_NE(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
    Key(SDL_SCANCODE_W, false);
    Key(SDL_SCANCODE_RSHIFT, false);
    Button(SDL_BUTTON_LEFT, false);
    Drain();
    EXPECT_EQ(GetAsyncKeyState('W') & 0x8000, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
    // Virtual key codes fit in 0 to 255; values on either side give 0.
    EXPECT_EQ(GetAsyncKeyState(-1), 0);
    EXPECT_EQ(GetAsyncKeyState(256), 0);
}

TEST_F(Shell, ClosingTheWindowEndsTheLoopWithTheQuitCode)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = Id();
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    // Posted after the close event was pushed but handled before it: a posted message is in the
    // queue at once, while the SDL event first has to be read and turned into a message.
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    MSG msg{};
    int loops = 0;
    // GetMessageA returns 0 for WM_QUIT and so ends the loop. The limit of 100 stops the test from
    // running on if the quit never comes.
    while (GetMessageA(&msg, nullptr, 0, 0) && ++loops < 100)
        DispatchMessageA(&msg);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(IsWindow(hwnd));
    // Close arrives as the system command (after the message posted before the event was read),
    // DefWindowProcA turns it into WM_CLOSE, and WM_QUIT comes last.
    std::vector<UINT> order;
    for (const Seen& s : g_seen)
        if (s.message == WM_SYSCOMMAND || s.message == WM_CLOSE || s.message == WM_USER + 1 || s.message == WM_DESTROY)
            order.push_back(s.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    MSG none;
    EXPECT_FALSE(PeekMessageA(&none, nullptr, 0, 0, PM_REMOVE));  // the quit was taken once
}

TEST_F(Shell, MouseMotionSetsTheCursorFirstAndIsCoalesced)
{
    Motion(10, 20);
    Motion(30, 40);
    Button(SDL_BUTTON_RIGHT, true);
    Drain();
    const auto mouse = Only({WM_SETCURSOR, WM_MOUSEMOVE, WM_RBUTTONDOWN});
    // Two motions give two WM_SETCURSOR but a single WM_MOUSEMOVE with the last position, (30,
    // 40); with the button press that makes four messages.
    ASSERT_EQ(mouse.size(), 4u);
    EXPECT_EQ(mouse[0].message, WM_SETCURSOR);
    EXPECT_EQ(LOWORD(static_cast<DWORD_PTR>(mouse[0].lParam)), HTCLIENT);
    EXPECT_EQ(mouse[1].message, WM_SETCURSOR);
    EXPECT_EQ(mouse[2].message, WM_MOUSEMOVE);
    EXPECT_EQ(GET_X_LPARAM(mouse[2].lParam), 30);
    EXPECT_EQ(GET_Y_LPARAM(mouse[2].lParam), 40);
    EXPECT_EQ(mouse[3].message, WM_RBUTTONDOWN);
    EXPECT_EQ(mouse[3].wParam & MK_RBUTTON, MK_RBUTTON);
    // The default handling of WM_SETCURSOR put the class cursor up.
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
    // The position is now that of the click, (5, 6), not of the last motion. GetCursorPos gives
    // screen coordinates, so the window's origin has to be taken off before comparing.
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    ASSERT_TRUE(ScreenToClient(hwnd, &p));
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);
}

TEST_F(Shell, FullScreenAndWindowedStylesGiveTheRequestedClientSize)
{
    RECT r;
    ASSERT_TRUE(GetClientRect(hwnd, &r));
    EXPECT_EQ(r.right, 1024);
    EXPECT_EQ(r.bottom, 768);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), kFullScreenStyle);
    EXPECT_TRUE(SDL_GetWindowFlags(WinSDLWindow(hwnd)) & SDL_WINDOW_BORDERLESS);

    // The program's switch to windowed: outer size from AdjustWindowRect, then SetWindowPos.
    RECT outer{0, 0, 400, 300};
    // The rectangle starts as the wanted client area and grows outwards by the frame, so left and
    // top turn negative and the outer size is the difference of opposite edges.
    ASSERT_TRUE(AdjustWindowRect(&outer, kWindowedStyle | WS_VISIBLE, FALSE));
    EXPECT_LT(outer.left, 0);
    EXPECT_LT(outer.top, 0);
    // The style is changed before the resize because SetWindowPos takes an outer size, and how
    // much of it the frame uses depends on the style. In the right order the client area is again
    // 400 by 300.
    SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(kWindowedStyle | WS_VISIBLE));
    ASSERT_TRUE(
        SetWindowPos(hwnd, HWND_NOTOPMOST, 50, 60, outer.right - outer.left, outer.bottom - outer.top, SWP_SHOWWINDOW));
    ASSERT_TRUE(GetClientRect(hwnd, &r));
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(r.bottom, 300);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    const WinWindowCore* core = WinWindowCoreCast(hwnd);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->width, 400);
    EXPECT_TRUE(core->visible);
    // ShowWindow returns whether the window was visible before the call, not whether it succeeded.
    EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(hwnd));
}

TEST_F(Shell, RefusalsSayWhy)
{
    WNDCLASSEXA wc{};
    wc.cbSize = kWndClassExSize32;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "zyn|velquist";  // class names ignore case
    EXPECT_EQ(RegisterClassExA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    // The class name below is a new one, so the wrong size is the only reason left for the
    // refusal.
    wc.cbSize = 12;
    wc.lpszClassName = "Other";
    EXPECT_EQ(RegisterClassExA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    // The address of an ordinary structure stands for a bad window handle; it must be recognised
    // without being used as a window. The result 0 could also be a real answer, so the last error
    // is what shows the failure.
    EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(&wc), WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(&wc), WM_CLOSE, 0, 0));
}

TEST_F(Shell, CursorsRegistryAndStockObjects)
{
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW), hand = LoadCursorA(nullptr, IDC_HAND);
    ASSERT_NE(arrow, nullptr);
    ASSERT_NE(hand, nullptr);
    EXPECT_NE(arrow, hand);
    EXPECT_EQ(WinCursorId(hand), 32649);
    SetCursor(arrow);
    // SetCursor returns the cursor it replaces, which each of these calls checks against the one
    // set before.
    EXPECT_EQ(SetCursor(hand), arrow);
    EXPECT_EQ(SetCursor(nullptr), hand);  // no cursor at all
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_EQ(LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(5)), nullptr);
    // ShowCursor moves a counter and returns the new value: hiding takes it from 0 to -1, and
    // showing brings it back to 0 for later tests.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);

    // The predefined root keys are accepted, while the arbitrary handle value after the loop must
    // be refused.
    for (HKEY k : {HKEY_CURRENT_USER, HKEY_CURRENT_CONFIG, HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE})
        EXPECT_EQ(RegFlushKey(k), static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_NE(RegFlushKey(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234))), static_cast<LONG>(ERROR_SUCCESS));

    EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
    EXPECT_NE(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(128)), nullptr);
    EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(4242)), nullptr);
}

TEST_F(Shell, DroppedFilesReachAcceptingWindows)
{
    // The window has to ask for dropped files before the event is injected.
    DragAcceptFiles(hwnd, TRUE);
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.windowID = Id();
    // The name is allocated by SDL because the receiver of a drop event frees it with SDL_free; a
    // literal must not be passed.
    e.drop.file = SDL_strdup("/tmp/Some File.zyn");
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    Drain();
    auto drops = Only({WM_DROPFILES});
    ASSERT_EQ(drops.size(), 1u);
    HDROP drop = reinterpret_cast<HDROP>(drops[0].wParam);
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 1u);
    // Eight bytes hold seven characters and the terminator, so the copy stops at "/tmp/So".
    // Without a buffer the call returns the full length, 18, not counting the terminator.
    char name[8];
    EXPECT_EQ(DragQueryFileA(drop, 0, name, sizeof(name)), 7u);  // truncated, terminated
    EXPECT_STREQ(name, "/tmp/So");
    EXPECT_EQ(DragQueryFileA(drop, 0, nullptr, 0), 18u);
    DragFinish(drop);
    // The handle has been released, and a query on it must report no files instead of the old
    // list.
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
}

}  // namespace

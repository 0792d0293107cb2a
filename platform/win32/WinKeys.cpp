// Key polling: the event-fed key tables, the X server's key map, and the key-code maps.
#include "platform/win32/WinKeys.h"

#include <SDL.h>

#include <chrono>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// A press that was already released by the next poll still reads as down at that poll, but only
// while the key is being polled: a key last polled longer ago than this (a screen that does not
// look at it) does not act on a press from long before.
constexpr auto kTapWindow = std::chrono::seconds(1);

// Both key tables in one place, indexed by virtual-key code. down follows the events as they are
// read, while messageDown and messageMods move when a message is taken from the queue. An index
// must pass InRange first.
struct KeyTables {
    bool down[256] = {};
    bool pressedSince[256] = {};
    std::chrono::steady_clock::time_point lastPoll[256] = {};
    bool reportedDown[256] = {};  // the last poll said down and no release came since
    bool messageDown[256] = {};
    WinKeySnapshot messageMods;
};

// Built on first use and shared by all functions here. There is no lock, which is why they belong
// to one thread.
KeyTables& keys()
{
    static KeyTables t;
    return t;
}

// One row of a table searched from the top in both directions, so the first match wins. VK_RETURN
// stands in two rows and maps back to the main Return key because that row comes before the
// keypad's. Letters, digits 1 to 9, F1 to F12 and keypad 1 to 9 are worked out by offset instead.
struct ScanPair {
    SDL_Scancode scancode;
    int vk;
};

// Two-sided keys map to their sided codes here; the generic code follows both sides.
const ScanPair kScanMap[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, VK_BACK},
    {SDL_SCANCODE_TAB, VK_TAB},
    {SDL_SCANCODE_SPACE, VK_SPACE},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
    {SDL_SCANCODE_GRAVE, VK_OEM_3},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, VK_OEM_2},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},
    {SDL_SCANCODE_PAUSE, VK_PAUSE},
    {SDL_SCANCODE_INSERT, VK_INSERT},
    {SDL_SCANCODE_HOME, VK_HOME},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR},
    {SDL_SCANCODE_DELETE, VK_DELETE},
    {SDL_SCANCODE_END, VK_END},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT},
    {SDL_SCANCODE_RIGHT, VK_RIGHT},
    {SDL_SCANCODE_LEFT, VK_LEFT},
    {SDL_SCANCODE_DOWN, VK_DOWN},
    {SDL_SCANCODE_UP, VK_UP},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},
    {SDL_SCANCODE_KP_PLUS, VK_ADD},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0},
    {SDL_SCANCODE_APPLICATION, VK_APPS},
    {SDL_SCANCODE_LCTRL, VK_LCONTROL},
    {SDL_SCANCODE_LSHIFT, VK_LSHIFT},
    {SDL_SCANCODE_LALT, VK_LMENU},
    {SDL_SCANCODE_LGUI, VK_LWIN},
    {SDL_SCANCODE_RCTRL, VK_RCONTROL},
    {SDL_SCANCODE_RSHIFT, VK_RSHIFT},
    {SDL_SCANCODE_RALT, VK_RMENU},
    {SDL_SCANCODE_RGUI, VK_RWIN},
};

// Zero is shut out along with codes past the tables, because the key maps return 0 for a key they
// do not know.
bool InRange(int vk) { return vk > 0 && vk < 256; }

// Opens a connection of its own to the X server, apart from SDL's, and keeps it for later calls.
// Null means that the caller has to use the event table.
Display* XDisplayForKeys()
{
    static bool tried = false;
    static Display* display = nullptr;
    if (!tried) {
        const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
        if (!driver)
            return nullptr;  // ask again once SDL's video is up
        // Set before the attempt, so a display that cannot be opened, or a driver other than x11,
        // is not tried again at each poll.
        tried = true;
        if (std::strcmp(driver, "x11") == 0)
            display = XOpenDisplay(nullptr);
    }
    return display;
}

// Gives up to two key symbols, either of which counts as the key. Both stay NoSymbol for a code
// without an entry, such as the punctuation keys; XKeyDown then answers -1 and the event table
// decides.
void KeySymsOf(int vk, KeySym out[2])
{
    out[0] = out[1] = NoSymbol;
    if (vk >= 'A' && vk <= 'Z') {
        // The symbols run in the same order as the codes, so an offset is enough: 'C' is 'A' + 2
        // and gives XK_a + 2, which is XK_c.
        out[0] = XK_a + (vk - 'A');
        return;
    }
    if (vk >= '0' && vk <= '9') {
        out[0] = XK_0 + (vk - '0');
        return;
    }
    if (vk >= VK_F1 && vk <= VK_F12) {
        out[0] = XK_F1 + (vk - VK_F1);
        return;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        out[0] = XK_KP_0 + (vk - VK_NUMPAD0);
        return;
    }
    switch (vk) {
    case VK_SHIFT:
        out[0] = XK_Shift_L;
        out[1] = XK_Shift_R;
        break;
    case VK_CONTROL:
        out[0] = XK_Control_L;
        out[1] = XK_Control_R;
        break;
    case VK_MENU:
        out[0] = XK_Alt_L;
        out[1] = XK_Alt_R;
        break;
    case VK_LSHIFT:
        out[0] = XK_Shift_L;
        break;
    case VK_RSHIFT:
        out[0] = XK_Shift_R;
        break;
    case VK_LCONTROL:
        out[0] = XK_Control_L;
        break;
    case VK_RCONTROL:
        out[0] = XK_Control_R;
        break;
    case VK_LMENU:
        out[0] = XK_Alt_L;
        break;
    case VK_RMENU:
        // Layouts with an AltGr key report the right Alt key as ISO_Level3_Shift instead of Alt_R,
        // so both are looked up.
        out[0] = XK_Alt_R;
        out[1] = XK_ISO_Level3_Shift;
        break;
    case VK_RETURN:
        out[0] = XK_Return;
        out[1] = XK_KP_Enter;
        break;
    case VK_ESCAPE:
        out[0] = XK_Escape;
        break;
    case VK_SPACE:
        out[0] = XK_space;
        break;
    case VK_TAB:
        out[0] = XK_Tab;
        break;
    case VK_BACK:
        out[0] = XK_BackSpace;
        break;
    case VK_LEFT:
        out[0] = XK_Left;
        break;
    case VK_RIGHT:
        out[0] = XK_Right;
        break;
    case VK_UP:
        out[0] = XK_Up;
        break;
    case VK_DOWN:
        out[0] = XK_Down;
        break;
    case VK_PRIOR:
        out[0] = XK_Prior;
        break;
    case VK_NEXT:
        out[0] = XK_Next;
        break;
    case VK_HOME:
        out[0] = XK_Home;
        break;
    case VK_END:
        out[0] = XK_End;
        break;
    case VK_INSERT:
        out[0] = XK_Insert;
        break;
    case VK_DELETE:
        out[0] = XK_Delete;
        break;
    case VK_PAUSE:
        out[0] = XK_Pause;
        break;
    case VK_CAPITAL:
        out[0] = XK_Caps_Lock;
        break;
    default:
        break;
    }
}

// -1: the server could not answer for this key; 0 or 1 otherwise.
int XKeyDown(Display* d, int vk)
{
    // Mouse buttons are not part of the server's key map; their state comes with the pointer
    // query. That query fails when the pointer is on another screen, hence the -1.
    if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON) {
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask = 0;
        if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask))
            return -1;
        // X counts the middle button as 2 and the right one as 3.
        const unsigned bit = vk == VK_LBUTTON ? Button1Mask : vk == VK_RBUTTON ? Button3Mask : Button2Mask;
        return (mask & bit) ? 1 : 0;
    }
    KeySym syms[2];
    KeySymsOf(vk, syms);
    if (syms[0] == NoSymbol)
        return -1;
    // One server round trip serves the dozen keys a frame polls: the map is reused for 2 ms.
    static char map[32];
    static auto taken = std::chrono::steady_clock::time_point{};
    const auto now = std::chrono::steady_clock::now();
    if (now - taken > std::chrono::milliseconds(2)) {
        XQueryKeymap(d, map);
        taken = now;
    }
    for (KeySym s : syms) {
        if (s == NoSymbol)
            continue;
        const KeyCode code = XKeysymToKeycode(d, s);
        // The map holds one bit for each key code, lowest bit first: code 38 is byte 4 (38 >> 3),
        // bit 6 (38 & 7). Code 0 means that no key on this keyboard makes the symbol.
        if (code != 0 && (map[code >> 3] & (1 << (code & 7))))
            return 1;
    }
    return 0;
}

}  // namespace

// SDL puts 0 after 9, on the main row and on the keypad alike, so the ranges start at 1 and zero
// is handled apart. SDL_SCANCODE_KP_3 gives VK_NUMPAD0 + 1 + 2.
int WinVirtualKeyFromScancode(int scancode)
{
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return 'A' + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0)
        return '0';
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return VK_F1 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return VK_NUMPAD0 + 1 + (scancode - SDL_SCANCODE_KP_1);
    for (const ScanPair& p : kScanMap)
        if (p.scancode == scancode)
            return p.vk;
    return 0;
}

// Undoes WinVirtualKeyFromScancode by the same ranges and table. The generic Shift, Control and
// Alt codes have no row in the table and need their own answers.
int WinScancodeFromVirtualKey(int vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return SDL_SCANCODE_A + (vk - 'A');
    if (vk >= '1' && vk <= '9')
        return SDL_SCANCODE_1 + (vk - '1');
    if (vk == '0')
        return SDL_SCANCODE_0;
    if (vk >= VK_F1 && vk <= VK_F12)
        return SDL_SCANCODE_F1 + (vk - VK_F1);
    if (vk >= VK_NUMPAD0 + 1 && vk <= VK_NUMPAD0 + 9)
        return SDL_SCANCODE_KP_1 + (vk - VK_NUMPAD0 - 1);
    if (vk == VK_SHIFT)
        return SDL_SCANCODE_LSHIFT;
    if (vk == VK_CONTROL)
        return SDL_SCANCODE_LCTRL;
    if (vk == VK_MENU)
        return SDL_SCANCODE_LALT;
    for (const ScanPair& p : kScanMap)
        if (p.vk == vk)
            return p.scancode;
    return 0;
}

// A press counts once: the X server's key map runs ahead of the events, so a poll may already
// have reported the key down before its press event arrives; that press is not a new one.
static void NoteEdge(KeyTables& t, int vk, bool was, bool now)
{
    // An auto-repeated press has was set already and so does not count as a new one.
    if (now && !was && !t.reportedDown[vk])
        t.pressedSince[vk] = true;
    // A release arms the key again, so the next press counts even if no poll came in between.
    if (!now)
        t.reportedDown[vk] = false;
}

void WinNoteKey(int vk, bool down)
{
    if (!InRange(vk))
        return;
    KeyTables& t = keys();
    // Has to run before the table is overwritten, since the old value tells a new press from a
    // held key.
    NoteEdge(t, vk, t.down[vk], down);
    t.down[vk] = down;
    // The generic key is down while either side is. With left Shift held, pressing right Shift is
    // no new press of VK_SHIFT, and letting go of one side leaves it down.
    auto generic = [&](int g, int l, int r) {
        const bool was = t.down[g];
        t.down[g] = t.down[l] || t.down[r];
        NoteEdge(t, g, was, t.down[g]);
    };
    if (vk == VK_LSHIFT || vk == VK_RSHIFT)
        generic(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    else if (vk == VK_LCONTROL || vk == VK_RCONTROL)
        generic(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    else if (vk == VK_LMENU || vk == VK_RMENU)
        generic(VK_MENU, VK_LMENU, VK_RMENU);
}

bool WinKeyNotedDown(int vk) { return InRange(vk) && keys().down[vk]; }

// Taken from the event table and not from the X server, so a message carries the state that
// matches the events read up to then.
WinKeySnapshot WinCurrentKeySnapshot()
{
    const KeyTables& t = keys();
    WinKeySnapshot s;
    s.shift = t.down[VK_SHIFT];
    s.control = t.down[VK_CONTROL];
    s.alt = t.down[VK_MENU];
    s.lbutton = t.down[VK_LBUTTON];
    s.rbutton = t.down[VK_RBUTTON];
    s.mbutton = t.down[VK_MBUTTON];
    return s;
}

// Replaces all modifiers but just one entry of messageDown. Messages that are not about a key pass
// 0, which InRange rejects, so the other entries keep their last value.
void WinSetMessageKeyState(const WinKeySnapshot& snapshot, int vk, bool down)
{
    KeyTables& t = keys();
    t.messageMods = snapshot;
    if (InRange(vk))
        t.messageDown[vk] = down;
}

// Clears both tables and the poll history; the X connection and its short-lived key map stay.
void WinResetKeys() { keys() = KeyTables{}; }

bool WinKeysUseXServer() { return XDisplayForKeys() != nullptr; }

// Leaves x and y untouched when it returns false.
bool WinXPointerPosition(LONG* x, LONG* y)
{
    if (Display* d = XDisplayForKeys()) {
        Window root, child;
        int rx = 0, ry = 0, wx, wy;
        unsigned mask = 0;
        if (XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) {
            *x = rx;
            *y = ry;
            return true;
        }
    }
    (void)x;
    (void)y;
    return false;
}

// A call changes state: it uses up the pressed-since flag and stamps the poll time, so two callers
// polling the same key take presses from each other. WinKeyNotedDown looks without doing so.
SHORT WINAPI GetAsyncKeyState(int vk)
{
    if (!InRange(vk))
        return 0;
    KeyTables& t = keys();
    bool down = t.down[vk];
    if (Display* d = XDisplayForKeys()) {
        // An answer from the server overrides the event table in both directions; -1 leaves the
        // table's value standing.
        const int x = XKeyDown(d, vk);
        if (x >= 0)
            down = x == 1;
    }
    const bool since = t.pressedSince[vk];
    t.pressedSince[vk] = false;
    // A click shorter than a frame went down and up between two polls: it is seen once.
    const auto now = std::chrono::steady_clock::now();
    // Compares with the previous poll, so it must come before lastPoll is renewed. With polls 16
    // ms apart, a click between them gives 0x8001; if the previous poll was 3 seconds ago and the
    // key is up again, the result is 1, without the high bit.
    if (since && now - t.lastPoll[vk] <= kTapWindow)
        down = true;
    t.lastPoll[vk] = now;
    t.reportedDown[vk] = down;
    // With 0x8000 set the SHORT is negative, so callers may test the sign or the bit.
    return static_cast<SHORT>((down ? 0x8000 : 0) | (since ? 1 : 0));
}

// Changes nothing, so it can be called repeatedly for one message. Generic modifiers and mouse
// buttons come from the snapshot; other keys, the sided modifiers among them, come from
// messageDown.
SHORT WINAPI GetKeyState(int vk)
{
    if (!InRange(vk))
        return 0;
    const KeyTables& t = keys();
    bool down = t.messageDown[vk];
    switch (vk) {
    case VK_SHIFT:
        down = t.messageMods.shift;
        break;
    case VK_CONTROL:
        down = t.messageMods.control;
        break;
    case VK_MENU:
        down = t.messageMods.alt;
        break;
    case VK_LBUTTON:
        down = t.messageMods.lbutton;
        break;
    case VK_RBUTTON:
        down = t.messageMods.rbutton;
        break;
    case VK_MBUTTON:
        down = t.messageMods.mbutton;
        break;
    default:
        break;
    }
    bool toggled = false;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        const SDL_Keymod mod = SDL_GetModState();
        // The lock state is SDL's at the time of the call and not part of the snapshot. Keys other
        // than Caps Lock and Num Lock give 0 here.
        toggled = (vk == VK_CAPITAL && (mod & KMOD_CAPS)) || (vk == VK_NUMLOCK && (mod & KMOD_NUM));
    }
    return static_cast<SHORT>((down ? 0x8000 : 0) | (toggled ? 1 : 0));
}

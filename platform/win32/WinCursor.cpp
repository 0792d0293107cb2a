// Standard cursors over SDL system cursors, the display counter and the cursor position.
#include "platform/win32/WinCursor.h"

#include "platform/win32/WinError.h"
#include "platform/win32/WinKeys.h"

#include <SDL.h>

#include <cstring>

namespace {

struct CursorObject {
    DWORD magic = 0x52434957;  // 'WICR'
    int id = 0;
    SDL_SystemCursor system = SDL_SYSTEM_CURSOR_ARROW;
    SDL_Cursor* sdl = nullptr;  // made on first SetCursor
};

CursorObject g_cursors[] = {
    {0x52434957, 32512, SDL_SYSTEM_CURSOR_ARROW, nullptr},   {0x52434957, 32513, SDL_SYSTEM_CURSOR_IBEAM, nullptr},
    {0x52434957, 32514, SDL_SYSTEM_CURSOR_WAIT, nullptr},    {0x52434957, 32515, SDL_SYSTEM_CURSOR_CROSSHAIR, nullptr},
    {0x52434957, 32646, SDL_SYSTEM_CURSOR_SIZEALL, nullptr}, {0x52434957, 32648, SDL_SYSTEM_CURSOR_NO, nullptr},
    {0x52434957, 32649, SDL_SYSTEM_CURSOR_HAND, nullptr},
};

// Null until the first SetCursor; g_currentSet tells that state from a null cursor the program
// asked for.
HCURSOR g_current = nullptr;
bool g_currentSet = false;
// Starts at 0, so a cursor shows without any ShowCursor call.
int g_displayCount = 0;
POINT g_lastPos = {0, 0};

// Compares addresses and never reads through h, so an unknown handle just gives null.
CursorObject* CursorOf(HCURSOR h)
{
    for (CursorObject& c : g_cursors)
        if (reinterpret_cast<HCURSOR>(&c) == h)
            return &c;
    return nullptr;
}

// Pushes the stored cursor and counter to SDL. Before SDL video is up it returns early, leaving
// that state for a later call.
void Apply()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    CursorObject* c = CursorOf(g_current);
    const bool show = c != nullptr && g_displayCount >= 0;
    if (c) {
        // A failed creation leaves the field null, so the next Apply tries again and SDL keeps its
        // present shape.
        if (!c->sdl)
            c->sdl = SDL_CreateSystemCursor(c->system);
        if (c->sdl)
            SDL_SetCursor(c->sdl);
    }
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    if (instance == nullptr && IS_INTRESOURCE(name)) {
        const int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
        for (CursorObject& c : g_cursors)
            if (c.id == id)
                return reinterpret_cast<HCURSOR>(&c);
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor)
{
    HCURSOR previous = g_current;
    if (cursor != nullptr && !CursorOf(cursor))
        return previous;  // not a cursor: nothing changes
    // The first call counts as a change even for null, because g_current is already null then and
    // the pointer would otherwise stay visible.
    const bool changed = !g_currentSet || cursor != g_current;
    g_current = cursor;
    g_currentSet = true;
    if (changed)
        Apply();
    return previous;
}

HCURSOR WINAPI GetCursor() { return g_current; }

int WINAPI ShowCursor(BOOL show)
{
    // Calls nest: two hides from 0 give -2, and the pointer returns only after two shows bring it
    // back to 0.
    g_displayCount += show ? 1 : -1;
    Apply();
    return g_displayCount;
}

BOOL WINAPI GetCursorPos(LPPOINT point)
{
    if (!point)
        return FALSE;
    if (WinXPointerPosition(&point->x, &point->y))  // the server knows, in the background too
        return TRUE;
    *point = g_lastPos;
    return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y)
{
    // Stored before the warp, so the fallback in GetCursorPos answers the new place before any
    // mouse event arrives.
    g_lastPos = {x, y};
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_WarpMouseGlobal(x, y);
    return TRUE;
}

void WinNoteCursorPos(int x, int y) { g_lastPos = {x, y}; }

int WinCursorId(HCURSOR cursor)
{
    CursorObject* c = CursorOf(cursor);
    return c ? c->id : 0;
}

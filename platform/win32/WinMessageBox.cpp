/*
 * Maps each Windows box type to one table of button ids, which both the SDL box and the default
 * answer read, so an answer given without a dialog is one the dialog could have returned.
 * MessageBoxA replaces null strings, copies the current backend pointer under the lock and calls
 * Show outside it. The built-in backend logs first, then either shows the box or falls back to the
 * type's default button.
 */
#include "platform/win32/WinMessageBox.h"

#include "platform/win32/WinWindowCore.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct ButtonSet {
    int count;
    int ids[3];
    const char* labels[3];
};

// The order of ids matters: the MB_DEFBUTTONn index counts along it. MB_OK and unlisted types
// share the single OK button.
ButtonSet ButtonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {2, {IDOK, IDCANCEL}, {"OK", "Cancel"}};
    case MB_ABORTRETRYIGNORE:
        return {3, {IDABORT, IDRETRY, IDIGNORE}, {"Abort", "Retry", "Ignore"}};
    case MB_YESNOCANCEL:
        return {3, {IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}};
    case MB_YESNO:
        return {2, {IDYES, IDNO}, {"Yes", "No"}};
    case MB_RETRYCANCEL:
        return {2, {IDRETRY, IDCANCEL}, {"Retry", "Cancel"}};
    case MB_CANCELTRYCONTINUE:
        return {3, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, {"Cancel", "Try Again", "Continue"}};
    default:
        return {1, {IDOK}, {"OK"}};
    }
}

class DefaultBackend : public WinMessageBoxBackend {
public:
    int Show(HWND window, const char* text, const char* caption, UINT type) override
    {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        // Flushed now because the modal box below can block for a long time.
        std::fflush(stderr);
        if (!WinDisplayAvailable())
            return WinMessageBoxDefaultAnswer(type);

        ButtonSet set = ButtonsOf(type);
        SDL_MessageBoxButtonData buttons[3];
        // MB_DEFBUTTON2 is 0x100, so the shift gives index 1; with MB_YESNO that is No. An index
        // past the last button falls back to button 0.
        const int defIndex = static_cast<int>((type & MB_DEFMASK) >> 8);
        for (int i = 0; i < set.count; ++i) {
            buttons[i].flags = 0;
            if (i == (defIndex < set.count ? defIndex : 0))
                buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            // Escape picks Cancel, or the only button of a one-button box. A Yes/No box gets no
            // Escape button.
            if (set.ids[i] == IDCANCEL || (set.count == 1))
                buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            buttons[i].buttonid = set.ids[i];
            buttons[i].text = set.labels[i];
        }
        Uint32 flags = SDL_MESSAGEBOX_ERROR;
        switch (type & MB_ICONMASK) {
        case MB_ICONEXCLAMATION:
            flags = SDL_MESSAGEBOX_WARNING;
            break;
        case MB_ICONASTERISK:
        case MB_ICONQUESTION:
            flags = SDL_MESSAGEBOX_INFORMATION;
            break;
        default:
            break;
        }
        SDL_MessageBoxData data{};
        data.flags = flags;
        data.window = WinSDLWindow(window);  // modal to the program's window when there is one
        data.title = caption;
        data.message = text;
        data.numbuttons = set.count;
        data.buttons = buttons;
        int chosen = 0;
        // Every button id is at least 1, so zero or a negative value means that no button was
        // chosen.
        if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen <= 0)
            return WinMessageBoxDefaultAnswer(type);
        return chosen;
    }
};

DefaultBackend g_default;
std::mutex g_backendLock;
WinMessageBoxBackend* g_backend = &g_default;

}  // namespace

bool WinDisplayAvailable()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // Tested before the display variables, so a headless driver wins even when DISPLAY is set. An
    // empty display variable counts as unset.
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return false;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

int WinMessageBoxDefaultAnswer(UINT type)
{
    ButtonSet set = ButtonsOf(type);
    int index = static_cast<int>((type & MB_DEFMASK) >> 8);
    return set.ids[index < set.count ? index : 0];
}

WinMessageBoxBackend* WinSetMessageBoxBackend(WinMessageBoxBackend* backend)
{
    std::lock_guard<std::mutex> lock(g_backendLock);
    WinMessageBoxBackend* previous = g_backend;
    // The backend must stay alive until it is replaced and any Show call already running on it has
    // returned.
    g_backend = backend ? backend : &g_default;
    return previous;
}

int WinRecordingMessageBox::Show(HWND, const char* text, const char* caption, UINT type)
{
    boxes.push_back(Box{text, caption, type});
    return answer != 0 ? answer : WinMessageBoxDefaultAnswer(type);
}

int WINAPI MessageBoxA(HWND window, LPCSTR text, LPCSTR caption, UINT type)
{
    WinMessageBoxBackend* backend;
    {
        // Held only for the copy: the mutex is not recursive, and a Show that raises another box
        // or swaps the backend would deadlock under it.
        std::lock_guard<std::mutex> lock(g_backendLock);
        backend = g_backend;
    }
    return backend->Show(window, text ? text : "", caption ? caption : "Error", type);
}

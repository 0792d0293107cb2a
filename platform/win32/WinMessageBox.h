// MessageBoxA over a replaceable backend.
//
// Owns the process-wide message-box backend. The default backend writes caption and text to
// stderr in every case and, when a display is available (an X11 or Wayland display is set and
// SDL's video driver is not "offscreen" or "dummy"), also shows a modal SDL message box with the
// icon and buttons the type asks for, over the given window when it has one. Tests install WinRecordingMessageBox,
// which records every box and answers with a settable value. Every engine layer reports user-facing errors through
// MessageBoxA. Call from the application thread; the backend pointer itself is guarded.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/WinTypes.h"

// Buttons.
constexpr UINT MB_OK = 0x00000000u;
constexpr UINT MB_OKCANCEL = 0x00000001u;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002u;
constexpr UINT MB_YESNOCANCEL = 0x00000003u;
constexpr UINT MB_YESNO = 0x00000004u;
constexpr UINT MB_RETRYCANCEL = 0x00000005u;
constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006u;
constexpr UINT MB_TYPEMASK = 0x0000000Fu;
// Icons.
constexpr UINT MB_ICONHAND = 0x00000010u;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020u;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030u;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040u;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x000000F0u;
// Default button.
constexpr UINT MB_DEFBUTTON1 = 0x00000000u;
constexpr UINT MB_DEFBUTTON2 = 0x00000100u;
constexpr UINT MB_DEFBUTTON3 = 0x00000200u;
constexpr UINT MB_DEFBUTTON4 = 0x00000300u;
constexpr UINT MB_DEFMASK = 0x00000F00u;
// Modality and placement (accepted; every box here is modal to the application).
constexpr UINT MB_APPLMODAL = 0x00000000u;
constexpr UINT MB_SYSTEMMODAL = 0x00001000u;
constexpr UINT MB_TASKMODAL = 0x00002000u;
constexpr UINT MB_SETFOREGROUND = 0x00010000u;
constexpr UINT MB_TOPMOST = 0x00040000u;

// Whether anything can be shown: an X11 or Wayland display is set and SDL's video driver is not
// "offscreen" or "dummy". Message boxes and dialogs fall back to their headless forms otherwise.
bool WinDisplayAvailable();

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// Null text or caption are shown as empty text and the caption "Error". Returns the button
// chosen; 0 when the box could not be shown at all (the stderr copy is still written).
int WINAPI MessageBoxA(HWND window, LPCSTR text, LPCSTR caption, UINT type);

class WinMessageBoxBackend {
public:
    virtual ~WinMessageBoxBackend() = default;
    virtual int Show(HWND window, const char* text, const char* caption, UINT type) = 0;
};

// Installs a backend (not owned) and returns the previous one; null restores the default.
WinMessageBoxBackend* WinSetMessageBoxBackend(WinMessageBoxBackend* backend);

// The answer a box of this type gives when nobody chooses: its default button (MB_DEFBUTTONn of
// the type's buttons; IDOK for MB_OK).
int WinMessageBoxDefaultAnswer(UINT type);

// Records boxes instead of showing them. answer 0 means "the box's default button".
class WinRecordingMessageBox : public WinMessageBoxBackend {
public:
    struct Box {
        std::string text;
        std::string caption;
        UINT type;
    };
    std::vector<Box> boxes;
    int answer = 0;

    int Show(HWND window, const char* text, const char* caption, UINT type) override;
};

// Installs a backend for the lifetime of the object (tests): restores the previous one after.
class WinScopedMessageBoxBackend {
public:
    explicit WinScopedMessageBoxBackend(WinMessageBoxBackend* backend) : m_previous(WinSetMessageBoxBackend(backend)) {}
    ~WinScopedMessageBoxBackend() { WinSetMessageBoxBackend(m_previous); }
    WinScopedMessageBoxBackend(const WinScopedMessageBoxBackend&) = delete;
    WinScopedMessageBoxBackend& operator=(const WinScopedMessageBoxBackend&) = delete;

private:
    WinMessageBoxBackend* m_previous;
};

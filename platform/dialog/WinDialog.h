// Modal dialogs from dialog template resources: DialogBoxParamA, the dialog and control functions
// a dialog procedure uses, and the backends that show them.
//
// Owns the dialog while it is shown: the parsed template, one control object per template item
// (each a window handle through the shell's window registry, so SendMessageA, EnableWindow and
// GetDlgItem work on them) and the backend that lets a person (or a test) act on it. The control
// objects keep the state (combo box items and their data, selection, check states, texts); the
// backend only shows that state and reports what the user did through WinDialogSession.
//
// Backends: GTK3 (a real modal window laid out from the dialog units) when a display is there;
// a headless backend through which tests choose items and press buttons; without either,
// DialogBoxParamA says so on stderr and returns -1. Application thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/WinDialogTemplate.h"
#include "platform/win32/WinMessageBox.h"  // IDOK, IDCANCEL
#include "platform/win32/WinTypes.h"

using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

// Combo boxes.
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
constexpr LRESULT CB_ERR = -1;
constexpr LRESULT CB_ERRSPACE = -2;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_DROPDOWN = 7;
constexpr WORD CBN_CLOSEUP = 8;
constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_SORT = 0x0100;

// Buttons.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr WORD BN_CLICKED = 0;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr WPARAM BST_INDETERMINATE = 2;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_3STATE = 0x5;
constexpr DWORD BS_AUTO3STATE = 0x6;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD BS_TYPEMASK = 0xF;

// Dialog styles.
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_FIXEDSYS = 0x08;
constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;
constexpr DWORD DS_CENTER = 0x0800;

// Shows the template (RT_DIALOG resource `name` of `instance`) modally. The procedure gets
// WM_INITDIALOG (lParam = param) and WM_COMMAND; returns what it passes to EndDialog, or -1 when
// the template is missing or damaged (ERROR_RESOURCE_NAME_NOT_FOUND / ERROR_INVALID_DATA) or
// nothing can show it.
INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param);
// The same from a template in memory.
INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, const void* dialogTemplate, DWORD templateSize, HWND parent,
                                       DLGPROC proc, LPARAM param);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
HWND WINAPI GetDlgItem(HWND dialog, int id);
int WINAPI GetDlgCtrlID(HWND control);
LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
BOOL WINAPI CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);

// ---- backends -------------------------------------------------------------------------------
enum class WinControlKind { Static, GroupBox, PushButton, CheckBox, RadioButton, ComboBox, Other };

// A control as the user sees it.
struct WinControlState {
    HWND hwnd = nullptr;
    int id = 0;
    WinControlKind kind = WinControlKind::Other;
    DWORD style = 0;
    const WinDialogItemTemplate* item = nullptr;
    std::string text;
    bool enabled = true;
    UINT check = 0;                  // buttons
    std::vector<std::string> items;  // combo boxes
    std::vector<LPARAM> data;
    int selection = -1;
};

// What a backend (or a test) sees of the dialog on screen and does with it.
class WinDialogSession {
public:
    virtual ~WinDialogSession() = default;
    virtual const WinDialogTemplate& Template() const = 0;
    virtual HWND Window() const = 0;
    virtual std::vector<WinControlState> Controls() const = 0;
    virtual bool Control(int id, WinControlState* out) const = 0;
    // Counts every change of a control, so a backend knows when to show them again.
    virtual unsigned Revision() const = 0;
    // User actions; false (nothing happens) for a missing or disabled control or a bad index.
    // Choose selects a combo box item and notifies CBN_SELCHANGE; Click presses a button
    // (auto check boxes toggle, auto radio buttons take the check from the rest of their group)
    // and notifies BN_CLICKED.
    virtual bool Choose(int id, int index) = 0;
    virtual bool Click(int id) = 0;
    // The window's close box or Escape: WM_COMMAND IDCANCEL.
    virtual void Close() = 0;
    virtual bool Ended() const = 0;
    virtual INT_PTR Result() const = 0;
};

class WinDialogBackend {
public:
    virtual ~WinDialogBackend() = default;
    // Shows the dialog until it ends (session.Ended()); returns -1 when it cannot be shown.
    virtual bool Run(WinDialogSession& session) = 0;
};

// Installs a backend (not owned) and returns the previous one (null: the default was in force);
// null restores the default.
WinDialogBackend* WinSetDialogBackend(WinDialogBackend* backend);

// Tests: the script acts on the dialog (Choose, Click, Close); when it returns with the dialog
// still open, the dialog is cancelled as by its close box, and ended with IDCANCEL if its
// procedure ignores that. Records how many dialogs it ran and their captions.
class WinHeadlessDialogBackend : public WinDialogBackend {
public:
    std::function<void(WinDialogSession&)> script;
    std::vector<std::string> shown;
    bool Run(WinDialogSession& session) override;
};

class WinScopedDialogBackend {
public:
    explicit WinScopedDialogBackend(WinDialogBackend* backend) : m_previous(WinSetDialogBackend(backend)) {}
    ~WinScopedDialogBackend() { WinSetDialogBackend(m_previous); }
    WinScopedDialogBackend(const WinScopedDialogBackend&) = delete;
    WinScopedDialogBackend& operator=(const WinScopedDialogBackend&) = delete;

private:
    WinDialogBackend* m_previous;
};

// Dialog units to pixels for the template's font (the font's average character size at 96 DPI).
struct WinDialogUnits {
    int baseX = 6, baseY = 13;
    int X(int du) const { return du * baseX / 4; }
    int Y(int du) const { return du * baseY / 8; }
};
WinDialogUnits WinDialogUnitsFor(const WinDialogTemplate& t);

// The GTK backend, or null when GTK cannot open a display (used by the default choice).
WinDialogBackend* WinGtkDialogBackend();

// Dialog templates (resource 101 field by field, damaged copies) and modal dialogs driven through
// the headless backend: notifications, auto buttons, disabled controls, the ways a dialog ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialog/WinDialog.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinMessage.h"
#include "platform/win32/WinModule.h"
#include "platform/win32/WinResource.h"
#include "platform/win32/WinWindow.h"

namespace {

// Copies the dialog resource out of the test's own module into a vector, so that tests can shorten
// and alter it without touching the module's memory. If the resource is not found, the failure is
// recorded and the vector is empty.
std::vector<BYTE> Resource101()
{
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC r = FindResourceA(self, MAKEINTRESOURCEA(101), RT_DIALOG);
    EXPECT_NE(r, nullptr);
    if (!r)
        return {};
    const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(self, r)));
    return std::vector<BYTE>(p, p + SizeofResource(self, r));
}

// Compares the parsed header and a selection of controls with the values the resource is known to
// hold.
TEST(DialogTemplate, Resource101HoldsTheDeviceDialog)
{
    const std::vector<BYTE> bytes = Resource101();
    WinDialogTemplate t;
    std::string why;
    ASSERT_TRUE(WinParseDialogTemplate(bytes.data(), bytes.size(), &t, &why)) << why;
    EXPECT_FALSE(t.extended);
    EXPECT_EQ(t.title, "Select 3D Device");
    EXPECT_EQ(t.font, "MS Shell Dlg");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.cx, 302);
    EXPECT_EQ(t.cy, 175);
    const DWORD wanted = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
    // Only the wanted bits are compared; further style bits do not matter.
    EXPECT_EQ(t.style & wanted, wanted);
    // Must stop the test on a mismatch, as the rows below index items up to 26.
    ASSERT_EQ(t.items.size(), 27u);

    // Each row names its control by position in the template, since ids are not unique: the group
    // boxes share 0xFFFF, which is -1 in 16 bits.
    struct Expect {
        int index;
        DWORD id;
        WORD atom;
        DWORD type;  // BS_* for buttons, CBS_* for combo boxes
        const char* text;
        SHORT x, y, cx, cy;
    } rows[] = {
        {0, 0xFFFF, kDialogClassButton, BS_GROUPBOX, "Rendering device", 7, 7, 221, 45},
        {2, 1001, kDialogClassComboBox, CBS_DROPDOWNLIST, "", 56, 17, 166, 100},
        {4, 1000, kDialogClassComboBox, CBS_DROPDOWNLIST, "", 56, 32, 166, 100},
        {7, 1006, kDialogClassComboBox, CBS_DROPDOWNLIST, "", 76, 65, 146, 59},
        {9, 1004, kDialogClassButton, BS_AUTORADIOBUTTON, "Use desktop &window", 10, 98, 85, 15},
        {10, 1008, kDialogClassButton, BS_AUTOCHECKBOX, "Enable Alpha in &Back-Buffer", 114, 101, 108, 10},
        {11, 1005, kDialogClassButton, BS_AUTORADIOBUTTON, "&Fullscreen mode:", 10, 115, 70, 10},
        {12, 1002, kDialogClassComboBox, CBS_DROPDOWNLIST, "", 85, 114, 137, 204},
        {15, 1003, kDialogClassComboBox, CBS_DROPDOWNLIST, "", 85, 148, 137, 100},
        {16, IDOK, kDialogClassButton, BS_DEFPUSHBUTTON, "OK", 245, 10, 50, 14},
        {17, IDCANCEL, kDialogClassButton, BS_PUSHBUTTON, "Cancel", 245, 26, 50, 14},
        {26, 0xFFFF, kDialogClassButton, BS_GROUPBOX, "", 245, 146, 50, 12},
    };
    for (const Expect& e : rows) {
        const WinDialogItemTemplate& it = t.items[e.index];
        SCOPED_TRACE(e.index);
        EXPECT_EQ(it.id, e.id);
        EXPECT_EQ(it.classAtom, e.atom);
        // The type sits in the low bits of the style, next to unrelated flags that have to be
        // masked off. Buttons use BS_TYPEMASK; combo boxes use the lowest two bits, where
        // CBS_DROPDOWNLIST is 3.
        EXPECT_EQ(it.style & (e.atom == kDialogClassButton ? BS_TYPEMASK : 0x3u), e.type);
        EXPECT_EQ(it.text, e.text);
        EXPECT_EQ(it.x, e.x);
        EXPECT_EQ(it.y, e.y);
        EXPECT_EQ(it.cx, e.cx);
        EXPECT_EQ(it.cy, e.cy);
    }
    EXPECT_NE(t.items[10].style & WS_DISABLED, 0u);  // the alpha box starts disabled
    EXPECT_EQ(t.items[11].style & WS_DISABLED, 0u);
    EXPECT_EQ(t.items[1].text, "&Adapter:");
    EXPECT_EQ(t.items[1].classAtom, kDialogClassStatic);
}

// Damages the template in three ways: cut short, with an impossible item count, and with random
// bytes. The first two must be refused; the random ones only have to be survived.
TEST(DialogTemplate, DamagedCopiesAreRefused)
{
    const std::vector<BYTE> bytes = Resource101();
    WinDialogTemplate t;
    std::string why;
    // Every cut short of the whole template ends inside a field, a string or an item.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // A vector of exactly n bytes lets AddressSanitizer catch a read beyond the cut.
        std::vector<BYTE> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        EXPECT_FALSE(WinParseDialogTemplate(cut.data(), cut.size(), &t, &why)) << n;
    }
    std::vector<BYTE> many = bytes;
    // The count follows the 4-byte style and the 4-byte extended style, so it occupies bytes 8 and
    // 9.
    many[8] = 0xFF;  // cdit = 0xFFFF
    many[9] = 0xFF;
    EXPECT_FALSE(WinParseDialogTemplate(many.data(), many.size(), &t, &why));
    // The reason must mention the items, which shows that the count caused the refusal.
    EXPECT_NE(why.find("items"), std::string::npos) << why;
    // Random damage anywhere: read or refused, never past the bytes (the asan run checks).
    uint32_t seed = 1;
    // The fixed seed repeats the same 2000 variants on each run, so a failure can be reproduced.
    for (int round = 0; round < 2000; ++round) {
        std::vector<BYTE> damaged = bytes;
        for (int flips = 0; flips < 4; ++flips) {
            // A linear congruential step that relies on unsigned wrap-around. The position is
            // taken from bits 8 upward and the new byte from the top eight, as the lowest bits of
            // such a generator vary least.
            seed = seed * 1664525u + 1013904223u;
            damaged[(seed >> 8) % damaged.size()] = static_cast<BYTE>(seed >> 24);
        }
        // The result is ignored because four changed bytes may still leave a readable template.
        WinParseDialogTemplate(damaged.data(), damaged.size(), &t, &why);
    }
    // A title without its terminator runs to the end of the bytes and no further.
    std::vector<BYTE> header = {0xC0, 0x08, 0xC8, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0, 0, 'A', 0, 'B'};
    // The data ends with a lone 'B', half of a 16-bit character, so the string reader meets the
    // end in the middle of a unit.
    EXPECT_FALSE(WinParseDialogTemplate(header.data(), header.size(), &t, &why));
}

// Assembles a DLGTEMPLATEEX by hand, field by field, to cover what resource 101 lacks: a class
// given by name, text given as an ordinal, and creation data.
TEST(DialogTemplate, ExtendedFormWithNamedClassAndCreationData)
{
    std::vector<BYTE> b;
    // The helpers write little-endian: w emits 16 bits, d the low word before the high one, and s
    // widens each character to 16 bits and adds a terminator.
    auto w = [&](unsigned v) {
        b.push_back(static_cast<BYTE>(v));
        b.push_back(static_cast<BYTE>(v >> 8));
    };
    auto d = [&](uint32_t v) {
        w(v & 0xFFFF);
        w(v >> 16);
    };
    auto s = [&](const char* t) {
        for (; *t; ++t)
            w(static_cast<unsigned char>(*t));
        w(0);
    };
    // Version 1 followed by 0xFFFF is what distinguishes the extended form from the plain one,
    // which begins with its style.
    w(1);
    w(0xFFFF);
    d(0);
    d(0);
    d(WS_POPUP | DS_SETFONT);
    w(1);
    w(1), w(2), w(30), w(40);
    w(0), w(0);
    s("T");
    // Weight, italic and charset exist only in the extended form, between the point size and the
    // font name.
    w(9), w(400), b.push_back(0), b.push_back(1);
    s("F");
    // Items start on a four-byte boundary. The header comes to 44 bytes here, so nothing is added,
    // but a longer title or font name could need the padding.
    while (b.size() % 4)
        b.push_back(0);
    // The id is 32 bits wide in this form; 70000 does not fit in 16 bits, so a reader taking only
    // a word would return 4464.
    d(7), d(0), d(0x50000000), w(1), w(2), w(3), w(4), d(70000);
    s("Button");
    // 0xFFFF in place of a string announces that the next word is an ordinal.
    w(0xFFFF), w(33);
    // The length word counts only the bytes after it.
    w(2), b.push_back(0xAB), b.push_back(0xCD);
    WinDialogTemplate t;
    std::string why;
    ASSERT_TRUE(WinParseDialogTemplate(b.data(), b.size(), &t, &why)) << why;
    EXPECT_TRUE(t.extended);
    EXPECT_EQ(t.weight, 400);
    EXPECT_EQ(t.charset, 1);
    ASSERT_EQ(t.items.size(), 1u);
    EXPECT_EQ(t.items[0].helpId, 7u);
    EXPECT_EQ(t.items[0].id, 70000u);
    EXPECT_EQ(t.items[0].className, "Button");
    EXPECT_TRUE(t.items[0].textIsOrdinal);
    EXPECT_EQ(t.items[0].textOrdinal, 33);
    EXPECT_EQ(t.items[0].creationData, (std::vector<BYTE>{0xAB, 0xCD}));
}

// ---- modal dialogs through the headless backend ------------------------------------------
struct Log {
    // What the procedure saw, in order, as text that the tests compare.
    std::vector<std::string> events;
    // Makes the procedure call EndDialog with 77 before WM_INITDIALOG returns.
    bool endInInit = false;
    // Makes the procedure record a cancel but leave the dialog open.
    bool ignoreCancel = false;
};

// The dialog procedure under test. It fills the controls on WM_INITDIALOG, then records
// notifications in the caller's Log and ends the dialog on OK or Cancel.
INT_PTR CALLBACK Proc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The Log arrives in lParam with WM_INITDIALOG only; in later control notifications lParam is
    // the control's handle, so the pointer is kept here.
    static Log* current = nullptr;  // one dialog at a time
    if (message == WM_INITDIALOG) {
        current = reinterpret_cast<Log*>(lParam);
        HWND adapters = GetDlgItem(dlg, 1001);
        SendMessageA(adapters, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("First"));
        // CB_ADDSTRING returns the index of the new item, which ties the 42 to "Second" wherever
        // the box puts it.
        const LRESULT second = SendMessageA(adapters, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Second"));
        SendMessageA(adapters, CB_SETITEMDATA, static_cast<WPARAM>(second), 42);
        SendMessageA(adapters, CB_SETCURSEL, 0, 0);
        CheckRadioButton(dlg, 1004, 1005, 1005);
        current->events.push_back("init");
        if (current->endInInit)
            EndDialog(dlg, 77);
        return TRUE;
    }
    Log* log = current;
    // FALSE leaves the message to default handling.
    if (message != WM_COMMAND)
        return FALSE;
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    if (id == 1001 && code == CBN_SELCHANGE) {
        const LRESULT sel = SendMessageA(control, CB_GETCURSEL, 0, 0);
        log->events.push_back("adapter " + std::to_string(sel) + " data " +
                              std::to_string(SendMessageA(control, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0)));
        // The checkbox starts disabled, so a click on it can succeed only after an adapter has
        // been chosen.
        EnableWindow(GetDlgItem(dlg, 1008), TRUE);
    } else if (id == 1004 || id == 1005 || id == 1008) {
        // The three digits are the checks of 1004, 1005 and 1008: "011" means fullscreen and alpha
        // are on and windowed is off.
        log->events.push_back("click " + std::to_string(id) + " " + std::to_string(IsDlgButtonChecked(dlg, 1004)) +
                              std::to_string(IsDlgButtonChecked(dlg, 1005)) +
                              std::to_string(IsDlgButtonChecked(dlg, 1008)));
    } else if (id == IDOK) {
        EndDialog(dlg, IDOK);
    } else if (id == IDCANCEL) {
        log->events.push_back("cancel");
        if (!log->ignoreCancel)
            EndDialog(dlg, IDCANCEL);
    }
    return TRUE;
}

// Runs dialog 101 modally with the given backend installed for just this call. The log is passed
// by address and must outlive the dialog, which holds because the call returns only once it has
// ended.
INT_PTR Show(Log& log, WinHeadlessDialogBackend& backend)
{
    WinScopedDialogBackend scoped(&backend);
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101), nullptr, Proc,
                           reinterpret_cast<LPARAM>(&log));
}

TEST(HeadlessDialog, ChoicesNotifyTheProcedureAndOkEndsIt)
{
    Log log;
    WinHeadlessDialogBackend backend;
    // The script plays the user while the dialog is open, and its order matters: each action
    // depends on the state left by the ones before.
    backend.script = [](WinDialogSession& s) {
        WinControlState adapters;
        ASSERT_TRUE(s.Control(1001, &adapters));
        EXPECT_EQ(adapters.items, (std::vector<std::string>{"First", "Second"}));
        EXPECT_EQ(adapters.selection, 0);
        EXPECT_EQ(adapters.data[1], 42);
        EXPECT_FALSE(s.Click(1008));      // disabled: a user cannot press it
        EXPECT_FALSE(s.Choose(1001, 2));  // no such item
        EXPECT_TRUE(s.Choose(1001, 1));
        EXPECT_TRUE(s.Click(1008));  // enabled by the procedure's answer to the choice
        EXPECT_TRUE(s.Click(1004));  // takes the check from 1005
        EXPECT_TRUE(s.Click(IDOK));
        EXPECT_TRUE(s.Ended());
        EXPECT_FALSE(s.Click(IDCANCEL));  // nothing acts on an ended dialog
    };
    EXPECT_EQ(Show(log, backend), IDOK);
    EXPECT_EQ(backend.shown, (std::vector<std::string>{"Select 3D Device"}));
    // The refused actions leave no trace here, so they never reached the procedure. After the
    // click on 1008 the checks read 011; clicking 1004 clears 1005 and gives 101.
    EXPECT_EQ(log.events, (std::vector<std::string>{"init", "adapter 1 data 42", "click 1008 011", "click 1004 101"}));
}

// Each block has its own log and backend, so the endings do not influence one another.
TEST(HeadlessDialog, TheWaysADialogEnds)
{
    {
        Log log;  // nobody acts: the close box cancels
        WinHeadlessDialogBackend backend;
        EXPECT_EQ(Show(log, backend), IDCANCEL);
        EXPECT_EQ(log.events.back(), "cancel");
    }
    {
        Log log;  // a procedure that ignores the close box still lets a test end
        log.ignoreCancel = true;
        WinHeadlessDialogBackend backend;
        EXPECT_EQ(Show(log, backend), IDCANCEL);
    }
    {
        Log log;  // ended while opening: nothing is shown
        log.endInInit = true;
        WinHeadlessDialogBackend backend;
        EXPECT_EQ(Show(log, backend), 77);
        EXPECT_TRUE(backend.shown.empty());
    }
    {
        WinHeadlessDialogBackend backend;
        WinScopedDialogBackend scoped(&backend);
        // The procedure would dereference a null Log on WM_INITDIALOG, so passing 0 relies on the
        // failure coming before that message.
        EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(4040), nullptr, Proc, 0), -1);
        EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
        // Six bytes are fewer than the 18 of a plain template's fixed header.
        const BYTE junk[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(DialogBoxIndirectParamA(nullptr, junk, sizeof(junk), nullptr, Proc, 0), -1);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }
}

// Sends combo box messages straight to the control from the script, without going through the
// simulated user.
TEST(HeadlessDialog, ComboBoxMessagesKeepItemsDataAndSelectionTogether)
{
    Log log;
    WinHeadlessDialogBackend backend;
    backend.script = [](WinDialogSession& s) {
        HWND c = GetDlgItem(s.Window(), 1003);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(GetDlgCtrlID(c), 1003);
        // Nothing has filled this box, so it has no selection.
        EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), CB_ERR);
        // Two items have the same text on purpose: only their index and data tell them apart.
        for (const char* t : {"None", "2 Maskable Samples", "2 Maskable Samples"})
            SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        // Puts the index in the high word, so item 2 holds 2 | (2 << 16) = 131074 and a mix-up
        // between the equal texts would show.
        for (int i = 0; i < 3; ++i)
            SendMessageA(c, CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(2 | (i << 16)));
        EXPECT_EQ(SendMessageA(c, CB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(SendMessageA(c, CB_SETCURSEL, 2, 0), 2);
        EXPECT_EQ(SendMessageA(c, CB_GETITEMDATA, 2, 0), 2 | (2 << 16));
        EXPECT_EQ(SendMessageA(c, CB_GETITEMDATA, 3, 0), CB_ERR);
        // An index out of range is an error and also clears the selection, which was 2 until now.
        EXPECT_EQ(SendMessageA(c, CB_SETCURSEL, 9, 0), CB_ERR);
        EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), CB_ERR);
        // Lengths exclude the terminator: 18 characters need the 19-byte buffer below.
        EXPECT_EQ(SendMessageA(c, CB_GETLBTEXTLEN, 1, 0), 18);
        char text[19];
        EXPECT_EQ(SendMessageA(c, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 18);
        EXPECT_STREQ(text, "2 Maskable Samples");
        // Starting at -1 searches from the first item, and the match ignores case but needs the
        // whole string.
        EXPECT_EQ(SendMessageA(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("none")), 0);
        SendMessageA(c, CB_RESETCONTENT, 0, 0);
        EXPECT_EQ(SendMessageA(c, CB_GETCOUNT, 0, 0), 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(s.Window(), 1008)));
        // EnableWindow returns the earlier state, nonzero if the window was disabled.
        EXPECT_TRUE(EnableWindow(GetDlgItem(s.Window(), 1008), TRUE));  // it was disabled
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(s.Window(), 1008)));
        EXPECT_EQ(GetDlgItem(s.Window(), 5555), nullptr);
    };
    // The script ends without closing the dialog, so it finishes as a cancel.
    EXPECT_EQ(Show(log, backend), IDCANCEL);
}

}  // namespace

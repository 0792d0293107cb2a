// The dialog and control objects behind DialogBoxParamA, and the dialog functions.
#include "platform/dialog/WinDialog.h"

#include "platform/win32/WinError.h"
#include "platform/win32/WinMessage.h"
#include "platform/win32/WinMessageBox.h"
#include "platform/win32/WinResource.h"
#include "platform/win32/WinWindow.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Runs a modal dialog from a parsed template and answers the Win32 calls made on it. RunDialog
// builds one Dialog with a control object per template item, sends WM_INITDIALOG, then hands the
// dialog to a backend as a WinDialogSession. User actions come in through Choose, Click and Close,
// change the control state and reach the dialog procedure as WM_COMMAND. The procedure reads and
// changes the same state through SendMessageA and the GetDlgItem family, which end in
// DlgControl::OnMessage. EndDialog only sets a flag and a result; the objects live until RunDialog
// returns.
constexpr DWORD kGroup = 0x00020000;  // WS_GROUP
constexpr DWORD kDisabled = 0x08000000;

class Dialog;

// Sorts a template item into the kinds the session and backends know. A non-zero class atom
// decides alone; otherwise the class name is matched without regard to case, so "ComboBox" and
// "COMBOBOX" give the same kind. Unknown classes and button types become Other, which Click and
// Choose refuse.
WinControlKind KindOf(const WinDialogItemTemplate& it)
{
    WORD atom = it.classAtom;
    if (atom == 0) {
        std::string n = it.className;
        for (char& c : n)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        atom = n == "button"     ? kDialogClassButton
               : n == "static"   ? kDialogClassStatic
               : n == "combobox" ? kDialogClassComboBox
                                 : 0;
    }
    if (atom == kDialogClassStatic)
        return WinControlKind::Static;
    if (atom == kDialogClassComboBox)
        return WinControlKind::ComboBox;
    if (atom != kDialogClassButton)
        return WinControlKind::Other;
    switch (it.style & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
        return WinControlKind::PushButton;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
        return WinControlKind::CheckBox;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return WinControlKind::RadioButton;
    case BS_GROUPBOX:
        return WinControlKind::GroupBox;
    default:
        return WinControlKind::Other;
    }
}

// Copies at most size - 1 bytes and always terminates what it writes, returning the length without
// the terminator. With "Hello" and size 4 the buffer gets "Hel" and the result is 3. A null buffer
// or a size of 0 writes nothing; the size test also keeps size - 1 from wrapping.
LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer)
{
    char* out = reinterpret_cast<char*>(buffer);
    if (!out || size == 0)
        return 0;
    const size_t n = std::min<size_t>(size - 1, text.size());
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
}

// One template item as a window target. It holds the state that messages read and write, while the
// Dialog handles what needs the other controls or the procedure. Whether it is enabled is not kept
// here but asked of the window registry.
class DlgControl : public WinWindowTarget {
public:
    DlgControl(Dialog* owner, const WinDialogItemTemplate& item, int index)
        : owner_(owner), item_(&item), index_(index), kind_(KindOf(item)), text_(item.text)
    {
    }
    LRESULT OnMessage(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override;

    Dialog* owner_;
    // Points into the owning Dialog's template_, so that item list must not change once the
    // controls exist.
    const WinDialogItemTemplate* item_;
    // Position in the template, equal to the position in Dialog::controls_; CheckInGroup walks
    // outwards from it.
    int index_;
    WinControlKind kind_;
    HWND hwnd_ = nullptr;
    std::string text_;
    UINT check_ = 0;
    // items_ and data_ run in parallel: each insert, delete and reset must change both, or item
    // data would belong to the wrong string.
    std::vector<std::string> items_;
    std::vector<LPARAM> data_;
    // Index into items_, or -1 for no selection; inserts and deletes shift it so that it stays on
    // the same string.
    int selection_ = -1;

private:
    void Changed();
};

// Both the window target that passes messages to the dialog procedure and the session a backend
// drives. The controls keep raw pointers to it and into its template, so it has to stay in place
// from Create on.
class Dialog : public WinWindowTarget, public WinDialogSession {
public:
    Dialog(WinDialogTemplate t, DLGPROC proc, HWND parent) : template_(std::move(t)), proc_(proc), parent_(parent) {}

    // Takes the handles out of the registry before the members go, since the registry refers to
    // these objects by plain pointer. Controls go first, then the window that is their parent.
    ~Dialog() override
    {
        for (auto& c : controls_)
            if (c->hwnd_)
                WinUnregisterWindowTarget(c->hwnd_);
        if (hwnd_)
            WinUnregisterWindowTarget(hwnd_);
    }

    // Registers the dialog first because its handle is the parent of each control's. Runs once,
    // before WM_INITDIALOG, so that the procedure can already reach its controls there.
    void Create()
    {
        hwnd_ = WinRegisterWindowTarget(this, parent_, true);
        for (size_t i = 0; i < template_.items.size(); ++i) {
            auto c = std::make_unique<DlgControl>(this, template_.items[i], static_cast<int>(i));
            c->hwnd_ = WinRegisterWindowTarget(c.get(), hwnd_, (template_.items[i].style & kDisabled) == 0);
            controls_.push_back(std::move(c));
        }
    }

    LRESULT OnMessage(HWND self, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return proc_ ? proc_(self, message, wParam, lParam) : 0;
    }

    // Finds the first control in template order with this id, so duplicates after it are not
    // reached by id. For a non-extended template the low 16 bits are enough: asking for -1
    // (0xFFFFFFFF) also matches an item stored as 0xFFFF.
    DlgControl* ById(int id) const
    {
        for (auto& c : controls_)
            if (c->item_->id == static_cast<DWORD>(id) ||
                (!template_.extended && c->item_->id == (static_cast<DWORD>(id) & 0xFFFF)))
                return c.get();
        return nullptr;
    }
    DlgControl* ByHandle(HWND h) const
    {
        for (auto& c : controls_)
            if (c->hwnd_ == h)
                return c.get();
        return nullptr;
    }

    // Only records the outcome. The procedure usually gets here from inside a Click or Choose,
    // whose control must still exist when the call returns; the backend leaves its loop once it
    // sees Ended().
    void End(INT_PTR result)
    {
        ended_ = true;
        result_ = result;
    }
    void Changed() { ++revision_; }

    // Sends WM_COMMAND with the id in the low word and the code in the high word: id 1001 with
    // CBN_SELCHANGE gives 0x000103E9. The procedure runs before this returns, so callers update
    // the control's state first.
    void Notify(DlgControl* c, WORD code)
    {
        SendMessageA(hwnd_, WM_COMMAND, MAKEWPARAM(static_cast<int>(c->item_->id & 0xFFFF), code),
                     reinterpret_cast<LPARAM>(c->hwnd_));
    }

    // Auto radio buttons: the group runs from the nearest WS_GROUP item at or before the button
    // to the next WS_GROUP item.
    void CheckInGroup(DlgControl* c)
    {
        // Example: a group box at 0, radio buttons at 1 to 3 with WS_GROUP on 1, and an OK button
        // with WS_GROUP at 4. A click on 3 gives first = 1 and last = 4, so 1 and 2 are cleared
        // and 3 is checked. Without any WS_GROUP the range is the whole dialog.
        int first = c->index_;
        while (first > 0 && !(controls_[first]->item_->style & kGroup))
            --first;
        int last = c->index_ + 1;
        while (last < static_cast<int>(controls_.size()) && !(controls_[last]->item_->style & kGroup))
            ++last;
        for (int i = first; i < last; ++i) {
            DlgControl* o = controls_[i].get();
            // Other controls within the range, and radio buttons that are not automatic, keep
            // their state.
            if (o->kind_ == WinControlKind::RadioButton && (o->item_->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                o->check_ = o == c ? BST_CHECKED : BST_UNCHECKED;
        }
        Changed();
    }

    // WinDialogSession.
    const WinDialogTemplate& Template() const override { return template_; }
    HWND Window() const override { return hwnd_; }
    // A snapshot by value in template order; a backend has to ask again after Revision() moves.
    std::vector<WinControlState> Controls() const override
    {
        std::vector<WinControlState> out;
        for (auto& c : controls_)
            out.push_back(StateOf(c.get()));
        return out;
    }
    bool Control(int id, WinControlState* out) const override
    {
        DlgControl* c = ById(id);
        if (!c || !out)
            return false;
        *out = StateOf(c);
        return true;
    }
    unsigned Revision() const override { return revision_; }

    // State first, then the notification, so CB_GETCURSEL inside the CBN_SELCHANGE handler already
    // gives the new item. Choosing the item that is selected already notifies again.
    bool Choose(int id, int index) override
    {
        DlgControl* c = ById(id);
        if (!c || ended_ || c->kind_ != WinControlKind::ComboBox || !IsWindowEnabled(c->hwnd_) || index < 0 ||
            index >= static_cast<int>(c->items_.size()))
            return false;
        c->selection_ = index;
        Changed();
        Notify(c, CBN_SELCHANGE);
        return true;
    }

    // Performs what the button type does by itself, then reports BN_CLICKED. Types that are not
    // automatic keep their check and leave it to the procedure to set one.
    bool Click(int id) override
    {
        DlgControl* c = ById(id);
        if (!c || ended_ || !IsWindowEnabled(c->hwnd_))
            return false;
        const DWORD type = c->item_->style & BS_TYPEMASK;
        switch (c->kind_) {
        case WinControlKind::CheckBox:
            if (type == BS_AUTOCHECKBOX)
                c->check_ = c->check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            else if (type == BS_AUTO3STATE)
                c->check_ = (c->check_ + 1) % 3;
            // Also advances the revision for check boxes that did not change, so a backend whose
            // widget toggled by itself sets it back.
            Changed();
            break;
        case WinControlKind::RadioButton:
            if (type == BS_AUTORADIOBUTTON)
                CheckInGroup(c);
            break;
        case WinControlKind::PushButton:
            break;
        // Group boxes, labels, combo boxes and unknown controls cannot be clicked, so the
        // procedure hears nothing.
        default:
            return false;
        }
        Notify(c, BN_CLICKED);
        return true;
    }

    // Only a request: the dialog stays open unless the procedure answers with EndDialog.
    void Close() override
    {
        if (ended_)
            return;
        // As the close box does: IDCANCEL, with the Cancel button's handle when there is one.
        DlgControl* cancel = ById(IDCANCEL);
        SendMessageA(hwnd_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(cancel ? cancel->hwnd_ : nullptr));
    }
    bool Ended() const override { return ended_; }
    INT_PTR Result() const override { return result_; }

    // The first enabled control with the tab stop style, else the first control even if disabled,
    // else null for a dialog without items.
    HWND FirstTabStop() const
    {
        for (auto& c : controls_)
            if ((c->item_->style & 0x00010000) && IsWindowEnabled(c->hwnd_))
                return c->hwnd_;
        return controls_.empty() ? nullptr : controls_.front()->hwnd_;
    }

    DLGPROC proc() const { return proc_; }

private:
    WinControlState StateOf(DlgControl* c) const
    {
        WinControlState s;
        s.hwnd = c->hwnd_;
        s.id = static_cast<int>(c->item_->id);
        s.kind = c->kind_;
        s.style = c->item_->style;
        // Not a copy: the pointer is good only while the Dialog lives.
        s.item = c->item_;
        s.text = c->text_;
        s.enabled = IsWindowEnabled(c->hwnd_) != FALSE;
        s.check = c->check_;
        s.items = c->items_;
        s.data = c->data_;
        s.selection = c->selection_;
        return s;
    }

    WinDialogTemplate template_;
    DLGPROC proc_;
    HWND parent_;
    HWND hwnd_ = nullptr;
    std::vector<std::unique_ptr<DlgControl>> controls_;
    // result_ counts only once this is set; until then it is the initial 0.
    bool ended_ = false;
    INT_PTR result_ = 0;
    // Meant to be compared for equality with the last value a backend saw, not as a measure of how
    // much changed.
    unsigned revision_ = 0;
};

void DlgControl::Changed() { owner_->Changed(); }

// Text and enable messages are answered alike for all kinds, then combo box and button messages by
// kind; anything else returns 0. Changes made here advance the revision but send no WM_COMMAND, so
// a procedure that sets a control gets no notification back. BM_CLICK is the exception, as it acts
// like the user.
LRESULT DlgControl::OnMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int count = static_cast<int>(items_.size());
    // Signed, because -1 has a meaning in several combo box messages and must survive the trip
    // through the unsigned wParam.
    const int index = static_cast<int>(static_cast<intptr_t>(wParam));
    switch (message) {
    case WM_SETTEXT:
        text_ = lParam ? reinterpret_cast<const char*>(lParam) : "";
        Changed();
        return TRUE;
    case WM_GETTEXT:
        return CopyText(text_, wParam, lParam);
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(text_.size());
    // The registry holds the enabled flag; this only tells the backend to show the control again.
    case WM_ENABLE:
        Changed();
        return 0;
    default:
        break;
    }
    if (kind_ == WinControlKind::ComboBox) {
        switch (message) {
        case CB_ADDSTRING:
        case CB_INSERTSTRING: {
            const std::string s = lParam ? reinterpret_cast<const char*>(lParam) : "";
            int at = count;
            // An explicit position is used as given, even in a sorted box: a negative one appends
            // and one past the end is refused. CBS_SORT only guides CB_ADDSTRING.
            if (message == CB_INSERTSTRING) {
                if (index > count)
                    return CB_ERR;
                if (index >= 0)
                    at = index;
            } else if (item_->style & CBS_SORT) {
                // Goes after any equal strings: adding "B" to "A", "B", "C" gives index 2.
                at = static_cast<int>(std::upper_bound(items_.begin(), items_.end(), s) - items_.begin());
            }
            items_.insert(items_.begin() + at, s);
            data_.insert(data_.begin() + at, 0);
            // With item 1 selected, an insert at 0 or 1 moves the selection to 2. No selection
            // (-1) is below any position and stays.
            if (selection_ >= at)
                ++selection_;
            Changed();
            return at;
        }
        case CB_DELETESTRING:
            if (index < 0 || index >= count)
                return CB_ERR;
            items_.erase(items_.begin() + index);
            data_.erase(data_.begin() + index);
            if (selection_ == index)
                selection_ = -1;
            else if (selection_ > index)
                --selection_;
            Changed();
            // count was read before the erase, so this is the number of items left.
            return count - 1;
        case CB_RESETCONTENT:
            items_.clear();
            data_.clear();
            selection_ = -1;
            Changed();
            return 0;
        case CB_GETCOUNT:
            return count;
        case CB_SETCURSEL:
            selection_ = (index >= 0 && index < count) ? index : -1;
            Changed();
            // Clearing the selection with -1 and failing on a bad index both return -1, and both
            // leave nothing selected.
            return selection_ == -1 && index != -1 ? CB_ERR : selection_;
        case CB_GETCURSEL:
            return selection_ < 0 ? CB_ERR : selection_;
        case CB_SETITEMDATA:
            if (index < 0 || index >= count)
                return CB_ERR;
            // No revision step, since item data is not shown on screen.
            data_[index] = lParam;
            return TRUE;
        case CB_GETITEMDATA:
            if (index < 0 || index >= count)
                return CB_ERR;
            return data_[index];
        case CB_GETLBTEXTLEN:
            if (index < 0 || index >= count)
                return CB_ERR;
            // Leaves out the terminator that CB_GETLBTEXT also writes: for "Low" this is 3 and the
            // copy takes 4 bytes.
            return static_cast<LRESULT>(items_[index].size());
        case CB_GETLBTEXT: {
            // The caller sizes the buffer with CB_GETLBTEXTLEN, as on Windows.
            if (index < 0 || index >= count || !lParam)
                return CB_ERR;
            std::memcpy(reinterpret_cast<char*>(lParam), items_[index].c_str(), items_[index].size() + 1);
            return static_cast<LRESULT>(items_[index].size());
        }
        case CB_FINDSTRINGEXACT: {
            const char* s = reinterpret_cast<const char*>(lParam);
            if (!s)
                return CB_ERR;
            for (int i = 0; i < count; ++i) {
                // With 3 items and wParam 1 the order is 2, 0, 1; wParam -1 starts at 0. An empty
                // list never enters the loop, so there is no division by zero.
                const int at = (index + 1 + i) % count;  // searches after wParam, wrapping
                if (strcasecmp(items_[at].c_str(), s) == 0)
                    return at;
            }
            return CB_ERR;
        }
        default:
            return 0;
        }
    }
    if (kind_ == WinControlKind::CheckBox || kind_ == WinControlKind::RadioButton ||
        kind_ == WinControlKind::PushButton) {
        switch (message) {
        case BM_SETCHECK:
            // Values above 2 count as unchecked.
            check_ = static_cast<UINT>(wParam) > BST_INDETERMINATE ? BST_UNCHECKED : static_cast<UINT>(wParam);
            Changed();
            return 0;
        case BM_GETCHECK:
            return check_;
        case BM_CLICK:
            // Takes the same path as a user's click, so it toggles, notifies, and does nothing on
            // a disabled control or an ended dialog.
            owner_->Click(static_cast<int>(item_->id));
            return 0;
        default:
            return 0;
        }
    }
    return 0;
}

// Null when the target is something other than a dialog, such as a control; the dialog functions
// rely on this to reject wrong handles.
Dialog* DialogOf(HWND h) { return dynamic_cast<Dialog*>(WinWindowTargetOf(h)); }

// ---- backends ------------------------------------------------------------------------------
class NoDisplayBackend : public WinDialogBackend {
public:
    bool Run(WinDialogSession& session) override
    {
        std::fprintf(stderr, "dialog: no display to show \"%s\" on\n", session.Template().title.c_str());
        return false;
    }
};

WinDialogBackend* g_backend = nullptr;  // null: the default

// Chosen when a dialog is about to run without an installed backend, so GTK is not started before
// then. The fallback's Run fails, which RunDialog turns into -1.
WinDialogBackend* DefaultBackend()
{
    static NoDisplayBackend none;
    if (WinDisplayAvailable())
        if (WinDialogBackend* gtk = WinGtkDialogBackend())
            return gtk;
    return &none;
}

// Carries a dialog from creation to its result. The Dialog is a local, so its handles end with
// this call, after the procedure has had WM_DESTROY on either way out.
INT_PTR RunDialog(WinDialogTemplate t, HWND parent, DLGPROC proc, LPARAM param)
{
    Dialog dialog(std::move(t), proc, parent);
    dialog.Create();
    HWND focus = dialog.FirstTabStop();
    if (proc)
        proc(dialog.Window(), WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
    // A procedure may call EndDialog during WM_INITDIALOG; then no backend runs and nothing is
    // shown.
    if (!dialog.Ended()) {
        WinDialogBackend* backend = g_backend ? g_backend : DefaultBackend();
        WinBeginModalLoop();
        const bool shown = backend->Run(dialog);
        WinEndModalLoop();
        if (parent && IsWindow(parent))
            SetFocus(parent);  // the owner is active again, as when a Windows dialog closes
        // If the dialog ended although the backend reports failure, its result still stands.
        if (!shown && !dialog.Ended()) {
            if (proc)
                proc(dialog.Window(), WM_DESTROY, 0, 0);
            return -1;
        }
    }
    if (proc)
        proc(dialog.Window(), WM_DESTROY, 0, 0);
    return dialog.Result();
}

}  // namespace

bool WinHeadlessDialogBackend::Run(WinDialogSession& session)
{
    // Recorded before the script runs. Dialogs that ended during WM_INITDIALOG never get here and
    // are not listed.
    shown.push_back(session.Template().title);
    if (script)
        script(session);
    if (!session.Ended())
        session.Close();
    if (!session.Ended()) {
        // A procedure that ignores IDCANCEL would keep a real dialog open; a test cannot wait.
        if (auto* d = dynamic_cast<Dialog*>(&session))
            d->End(IDCANCEL);
    }
    return true;
}

// Takes effect with the next dialog; one already running keeps the backend it started with.
WinDialogBackend* WinSetDialogBackend(WinDialogBackend* backend)
{
    // The previous one is null while the default is in force: asking for it here would start
    // GTK in programs that only ever use another backend.
    WinDialogBackend* previous = g_backend;
    g_backend = backend;
    return previous;
}

WinDialogUnits WinDialogUnitsFor(const WinDialogTemplate& t)
{
    // The average character of the 8-point dialog font at 96 DPI is 6 x 13 pixels; other sizes
    // scale with the point size.
    WinDialogUnits u;
    // A 10-point font gives 6 * 10 / 8 = 7 and 13 * 10 / 8 = 16 in whole pixels. The lower bound
    // of 1 keeps tiny fonts from collapsing the layout to nothing; a missing size keeps the
    // 8-point values.
    if (t.pointSize > 0 && t.pointSize != 8) {
        u.baseX = std::max(1, 6 * t.pointSize / 8);
        u.baseY = std::max(1, 13 * t.pointSize / 8);
    }
    return u;
}

INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE, const void* data, DWORD size, HWND parent, DLGPROC proc, LPARAM param)
{
    WinDialogTemplate t;
    std::string why;
    // Parsing comes before any handle is registered, so for a damaged template the procedure gets
    // no message at all.
    if (!WinParseDialogTemplate(static_cast<const BYTE*>(data), size, &t, &why)) {
        std::fprintf(stderr, "dialog: the dialog template is damaged (%s)\n", why.c_str());
        SetLastError(ERROR_INVALID_DATA);
        return -1;
    }
    return RunDialog(std::move(t), parent, proc, param);
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param)
{
    HRSRC res = FindResourceA(instance, name, RT_DIALOG);
    if (!res) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    const void* data = LockResource(LoadResource(instance, res));
    return DialogBoxIndirectParamA(instance, data, SizeofResource(instance, res), parent, proc, param);
}

// The call returns at once with the dialog still registered, so the procedure can go on reading
// its controls. A second call replaces the result.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result)
{
    Dialog* d = DialogOf(dialog);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    d->End(result);
    return TRUE;
}

// The helpers below go through this lookup, so a missing control sets the last error for them too.
HWND WINAPI GetDlgItem(HWND dialog, int id)
{
    Dialog* d = DialogOf(dialog);
    DlgControl* c = d ? d->ById(id) : nullptr;
    if (!c) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return c->hwnd_;
}

int WINAPI GetDlgCtrlID(HWND control)
{
    auto* c = dynamic_cast<DlgControl*>(WinWindowTargetOf(control));
    return c ? static_cast<int>(c->item_->id) : 0;
}

// A missing control gives 0, which can also be a valid answer, such as index 0 from CB_GETCURSEL.
LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageA(c, message, wParam, lParam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND c = GetDlgItem(dialog, id);
    if (!c)
        return FALSE;
    SendMessageA(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

// Goes by the id range, both ends included, not by WS_GROUP. With 10 to 12 and checkId 11, 10 and
// 12 are cleared and 11 is checked; a checkId outside the range clears them all. Ids without a
// control are skipped.
BOOL WINAPI CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId)
{
    if (!DialogOf(dialog))
        return FALSE;
    for (int id = firstId; id <= lastId; ++id)
        if (HWND c = GetDlgItem(dialog, id))
            SendMessageA(c, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<BOOL>(SendMessageA(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text))) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size)
{
    HWND c = GetDlgItem(dialog, id);
    // A negative size would turn into a huge WPARAM and defeat the limit in CopyText.
    if (!c || size <= 0)
        return 0;
    return static_cast<UINT>(SendMessageA(c, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

// The GTK3 dialog backend: one modal window per dialog, its controls placed in a GtkFixed at the
// template's positions converted from dialog units, kept in step with the control objects.
#include "platform/dialog/WinDialog.h"

#include "platform/win32/WinMessageBox.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Windows marks mnemonics with '&' ("&&" is a literal '&'); GTK with '_'.
std::string Mnemonic(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out.push_back('&');
                ++i;
            } else {
                out.push_back('_');
            }
        } else if (c == '_') {
            out += "__";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Frame labels take no mnemonic: drop the markers.
std::string Plain(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '&') {
            out.push_back('&');
            ++i;
        }
    }
    return out;
}

struct Shown {
    WinDialogSession* session = nullptr;
    GtkWidget* window = nullptr;
    std::map<int, GtkWidget*> widgets;  // by control id (the controls that act or change)
    std::map<int, std::vector<std::string>> comboItems;
    unsigned revision = ~0u;
    bool syncing = false;
    int defaultButton = IDOK;
};

void Sync(Shown& s)
{
    if (s.session->Revision() == s.revision)
        return;
    s.syncing = true;
    for (const WinControlState& c : s.session->Controls()) {
        auto it = s.widgets.find(c.id);
        if (it == s.widgets.end())
            continue;
        GtkWidget* w = it->second;
        gtk_widget_set_sensitive(w, c.enabled);
        switch (c.kind) {
        case WinControlKind::ComboBox: {
            auto& shown = s.comboItems[c.id];
            if (shown != c.items) {
                gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(w));
                for (const std::string& t : c.items)
                    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), t.c_str());
                shown = c.items;
            }
            gtk_combo_box_set_active(GTK_COMBO_BOX(w), c.selection);
            break;
        }
        case WinControlKind::CheckBox:
        case WinControlKind::RadioButton:
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), c.check == BST_CHECKED);
            break;
        default:
            break;
        }
    }
    s.revision = s.session->Revision();
    s.syncing = false;
}

struct Hook {
    Shown* shown;
    int id;
};

void AfterAction(Shown& s)
{
    if (!s.session->Ended())
        Sync(s);
}

void OnComboChanged(GtkComboBox* combo, gpointer p)
{
    auto* h = static_cast<Hook*>(p);
    if (!h->shown->session || h->shown->syncing)
        return;
    const int index = gtk_combo_box_get_active(combo);
    if (index >= 0)
        h->shown->session->Choose(h->id, index);
    h->shown->revision = ~0u;  // a refused choice must be shown undone
    AfterAction(*h->shown);
}

void OnToggled(GtkToggleButton* button, gpointer p)
{
    auto* h = static_cast<Hook*>(p);
    if (!h->shown->session || h->shown->syncing)
        return;
    // A radio button reports both the one leaving and the one taking the check; only the
    // second is the user's click.
    if (GTK_IS_RADIO_BUTTON(button) && !gtk_toggle_button_get_active(button))
        return;
    h->shown->session->Click(h->id);
    h->shown->revision = ~0u;
    AfterAction(*h->shown);
}

void OnClicked(GtkButton*, gpointer p)
{
    auto* h = static_cast<Hook*>(p);
    if (!h->shown->session)
        return;
    h->shown->session->Click(h->id);
    AfterAction(*h->shown);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer p)
{
    auto* s = static_cast<Shown*>(p);
    if (s->session) {
        s->session->Close();
        AfterAction(*s);
    }
    return TRUE;  // the window goes when the dialog ends
}

// The program's window may hold the keyboard focus (SDL takes it for full screen); a modal
// dialog takes it as soon as it is on screen.
gboolean OnMapped(GtkWidget* w, GdkEvent*, gpointer)
{
    gtk_window_present(GTK_WINDOW(w));
    if (GdkWindow* g = gtk_widget_get_window(w))
        gdk_window_focus(g, GDK_CURRENT_TIME);
    return FALSE;
}

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer p)
{
    auto* s = static_cast<Shown*>(p);
    if (!s->session)
        return TRUE;
    if (e->keyval == GDK_KEY_Escape) {
        s->session->Close();
        AfterAction(*s);
        return TRUE;
    }
    if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter) {
        s->session->Click(s->defaultButton);
        AfterAction(*s);
        return TRUE;
    }
    return FALSE;
}

// Dialog units assume the 8-point dialog font and the small Windows controls; GTK's theme
// defaults are larger and would overlap at the template's positions.
void InstallCompactStyle()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "* { font-size: 8pt; }\n"
                                    "button, combobox button { min-height: 0; padding: 1px 6px; }\n"
                                    "checkbutton, radiobutton { min-height: 0; padding: 0; }\n",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

class GtkBackend : public WinDialogBackend {
public:
    bool Run(WinDialogSession& session) override
    {
        InstallCompactStyle();
        if (retired_) {
            gtk_widget_destroy(retired_);
            retired_ = nullptr;
            retiredHooks_.clear();
            retiredShown_.reset();
        }
        const WinDialogTemplate& t = session.Template();
        const WinDialogUnits du = WinDialogUnitsFor(t);
        auto shown = std::make_unique<Shown>();
        Shown& s = *shown;
        s.session = &session;
        s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(s.window), t.title.c_str());
        gtk_window_set_modal(GTK_WINDOW(s.window), TRUE);
        gtk_window_set_resizable(GTK_WINDOW(s.window), FALSE);
        gtk_window_set_keep_above(GTK_WINDOW(s.window), TRUE);
        gtk_window_set_position(GTK_WINDOW(s.window), (t.style & DS_CENTER) ? GTK_WIN_POS_CENTER : GTK_WIN_POS_MOUSE);
        GtkWidget* fixed = gtk_fixed_new();
        gtk_widget_set_size_request(fixed, du.X(t.cx), du.Y(t.cy));
        gtk_container_add(GTK_CONTAINER(s.window), fixed);

        std::vector<std::unique_ptr<Hook>> hooks;
        std::map<int, GSList*> radioGroups;  // by the index of the group's first item
        int group = 0;
        GtkWidget* pendingLabel = nullptr;  // a mnemonic label waits for the control after it
        const std::vector<WinControlState> controls = session.Controls();
        for (size_t i = 0; i < controls.size(); ++i) {
            const WinControlState& c = controls[i];
            const WinDialogItemTemplate& it = *c.item;
            if (it.style & 0x00020000)
                group = static_cast<int>(i);
            GtkWidget* w = nullptr;
            auto hook = std::make_unique<Hook>(Hook{&s, c.id});
            int height = du.Y(it.cy);
            switch (c.kind) {
            case WinControlKind::GroupBox:
                w = gtk_frame_new(c.text.empty() ? nullptr : Plain(c.text).c_str());
                break;
            case WinControlKind::Static:
                w = gtk_label_new_with_mnemonic(Mnemonic(c.text).c_str());
                gtk_label_set_xalign(GTK_LABEL(w), 0.0f);
                pendingLabel = w;
                break;
            case WinControlKind::ComboBox:
                w = gtk_combo_box_text_new();
                height = -1;  // the template's height is the open list's
                g_signal_connect(w, "changed", G_CALLBACK(OnComboChanged), hook.get());
                break;
            case WinControlKind::CheckBox:
                w = gtk_check_button_new_with_mnemonic(Mnemonic(c.text).c_str());
                g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), hook.get());
                break;
            case WinControlKind::RadioButton: {
                GSList*& members = radioGroups[group];
                w = gtk_radio_button_new_with_mnemonic(members, Mnemonic(c.text).c_str());
                members = gtk_radio_button_get_group(GTK_RADIO_BUTTON(w));
                g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), hook.get());
                break;
            }
            case WinControlKind::PushButton:
                w = gtk_button_new_with_mnemonic(Mnemonic(c.text).c_str());
                if ((it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                    s.defaultButton = c.id;
                g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), hook.get());
                break;
            default:
                break;
            }
            if (!w)
                continue;
            gtk_widget_set_size_request(w, du.X(it.cx), height);
            gtk_fixed_put(GTK_FIXED(fixed), w, du.X(it.x), du.Y(it.y));
            if (c.kind != WinControlKind::GroupBox && c.kind != WinControlKind::Static) {
                if (pendingLabel)
                    gtk_label_set_mnemonic_widget(GTK_LABEL(pendingLabel), w);
                pendingLabel = nullptr;
            }
            // Labels and frames never change and share the id -1; the rest are kept by id.
            if (c.kind != WinControlKind::GroupBox && c.kind != WinControlKind::Static)
                s.widgets[c.id] = w;
            hooks.push_back(std::move(hook));
        }
        g_signal_connect(s.window, "delete-event", G_CALLBACK(OnDelete), &s);
        g_signal_connect(s.window, "key-press-event", G_CALLBACK(OnKey), &s);
        g_signal_connect(s.window, "map-event", G_CALLBACK(OnMapped), nullptr);
        Sync(s);
        gtk_widget_show_all(s.window);
        while (!session.Ended())
            gtk_main_iteration_do(TRUE);
        // The key or click that ended the dialog is still on its way (its release, say): the
        // window is hidden now and destroyed when the next dialog opens, so it still exists.
        gtk_widget_hide(s.window);
        gtk_window_set_title(GTK_WINDOW(s.window), "");  // gone for anyone looking for the dialog
        s.session = nullptr;                             // late signals find no dialog and do nothing
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        retired_ = s.window;
        retiredHooks_ = std::move(hooks);
        retiredShown_ = std::move(shown);
        return true;
    }

private:
    GtkWidget* retired_ = nullptr;
    std::vector<std::unique_ptr<Hook>> retiredHooks_;  // signal data of the retired window
    std::unique_ptr<Shown> retiredShown_;
};

}  // namespace

WinDialogBackend* WinGtkDialogBackend()
{
    static bool tried = false;
    static bool ok = false;
    if (!tried) {
        tried = true;
        ok = gtk_init_check(nullptr, nullptr) != FALSE;
        if (!ok)
            std::fprintf(stderr, "dialog: GTK cannot open the display\n");
    }
    static GtkBackend backend;
    return ok ? &backend : nullptr;
}

// Dialog 101 in the GTK backend on the test X server: xdotool clicks the windowed radio button
// and Cancel where the dialog units put them, and the procedure hears both.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog/WinDialog.h"
#include "platform/win32/WinMessage.h"
#include "platform/win32/WinModule.h"

namespace {

std::vector<int> g_commands;
HWND g_dialog = nullptr;

INT_PTR CALLBACK Proc(HWND dlg, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        g_dialog = dlg;
        CheckRadioButton(dlg, 1004, 1005, 1005);
        SendDlgItemMessageA(dlg, 1001, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Only adapter"));
        SendDlgItemMessageA(dlg, 1001, CB_SETCURSEL, 0, 0);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        g_commands.push_back(LOWORD(wParam));
        if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK)
            EndDialog(dlg, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

TEST(GtkDialog, ClicksReachTheProcedureAtTheirDialogUnitPositions)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || Shell("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "needs an X display and xdotool";
    WinDialogBackend* gtk = WinGtkDialogBackend();
    if (!gtk)
        GTEST_SKIP() << "GTK cannot open the display";
    WinScopedDialogBackend scoped(gtk);

    // Centres of the controls in pixels: x = du * 6 / 4, y = du * 13 / 8.
    const WinDialogUnits du;
    const int radioX = du.X(10) + du.X(85) / 2, radioY = du.Y(98) + du.Y(15) / 2;
    const int cancelX = du.X(245) + du.X(50) / 2, cancelY = du.Y(26) + du.Y(14) / 2;
    std::thread person([=] {
        const std::string find = "xdotool search --sync --onlyvisible --name '^Select 3D Device$' | head -1";
        char line[64] = {};
        FILE* p = popen(find.c_str(), "r");
        if (!p || !fgets(line, sizeof line, p)) {
            if (p)
                pclose(p);
            return;
        }
        pclose(p);
        const std::string id = std::to_string(std::atol(line));
        Shell("sleep 0.5");
        Shell("xdotool mousemove --window " + id + " " + std::to_string(radioX) + " " + std::to_string(radioY) +
              " click 1");
        Shell("sleep 0.3");
        Shell("xdotool mousemove --window " + id + " " + std::to_string(cancelX) + " " + std::to_string(cancelY) +
              " click 1");
    });
    // If the clicks miss, the dialog must still end so that the test reports instead of hanging.
    g_timeout_add_seconds(
        20,
        [](gpointer) -> gboolean {
            if (g_dialog)
                EndDialog(g_dialog, 99);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101), nullptr, Proc, 0);
    person.join();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(g_commands, (std::vector<int>{1004, IDCANCEL}));
}

// The shell: start-up and shutdown orders, the window, the main loop and the window procedure.
#include "app/AppStart.h"

#include <cstdio>
#include <cstdlib>

#include "app/AppLogic.h"
#include "app/AppSound.h"
#include "app/Statez.h"
#include "core/ZYNGlobals.h"
#include "core/ZYNTimer.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/win32/WinAccel.h"
#include "platform/win32/WinCursor.h"
#include "platform/win32/WinKeys.h"
#include "platform/win32/WinMessage.h"
#include "platform/win32/WinMessageBox.h"
#include "platform/win32/WinRegistry.h"
#include "platform/win32/WinResource.h"
#include "platform/win32/WinShellApi.h"
#include "platform/win32/WinThread.h"
#include "platform/win32/WinWindow.h"
#include "texture/ZYN3DTexture.h"

#include "device/ZYN3DDeviceDialog.h"
#define APP_HAVE_DEVICE_DIALOG 1

HINSTANCE g_Instance = nullptr;
HWND g_Window = nullptr;
ZYN3DDevice g_Device;
ZYN3DBlitter* Blitter = nullptr;
ZYN3DTexture* DigitsTexture = nullptr;
DWORD FrameCount = 0;
DWORD ShownFps = 0;
AppState* CurrentState = nullptr;
float DisplayAspect = 1.0f;
float SpriteYScale = 1.0f;
BYTE SoundOn = 1;
int TurnSpeedChoice = 1;
int AntialiasChoice = 0;
ZYNSound* ClickSound = nullptr;
ZYNSound* HoverSound = nullptr;
ZYNSound* MusicSound = nullptr;
BYTE ScreenshotRequested = 0;
int ScreenshotCounter = 0;

namespace {
ZYNTimer* g_FpsTimer = nullptr;  // "FPSCounter"; lives from the engine start to shutdown
HACCEL g_Accelerators = nullptr;
int g_SavedLeft = 0, g_SavedTop = 0;
// Set when "Leave" ends the loop, so the program's exit code tells a chosen end from a failure.
bool g_LeaveChosen = false;

constexpr const char* kWindowClass = "ZYN|Velquist";
constexpr DWORD kFullScreenStyle = WS_POPUP | WS_SYSMENU;
constexpr DWORD kWindowedStyle = WS_POPUPWINDOW | WS_DLGFRAME | WS_THICKFRAME | WS_MINIMIZEBOX;

int ErrorBox(const char* text, const char* caption)
{
    return MessageBoxA(g_Window, text, caption, MB_OK | MB_ICONERROR);
}

// Test hook: with PELIX_MESSAGEBOX_LOG naming a file, boxes are recorded instead of shown and
// written to that file at exit (one "caption\ttext" line each, newlines in the text as "\n").
struct MessageBoxLog {
    WinRecordingMessageBox recorder;
    const char* path = nullptr;

    MessageBoxLog()
    {
        path = std::getenv("PELIX_MESSAGEBOX_LOG");
        if (path && *path)
            WinSetMessageBoxBackend(&recorder);
        else
            path = nullptr;
    }
    ~MessageBoxLog() { Flush(); }
    void Flush()
    {
        if (!path)
            return;
        WinSetMessageBoxBackend(nullptr);
        if (FILE* f = std::fopen(path, "w")) {
            for (const auto& box : recorder.boxes) {
                std::fprintf(f, "%s\t", box.caption.c_str());
                for (char c : box.text)
                    c == '\n' ? std::fputs("\\n", f) : std::fputc(c, f);
                std::fputc('\n', f);
            }
            std::fclose(f);
        }
        path = nullptr;
    }
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void ToggleFullScreen()
{
    if (FAILED(g_Device.IsFullScreen(true))) {
        g_Device.SetFullScreen(true);
        g_Device.SetDepthStencil(true, D3DFMT_UNKNOWN);
        if (FAILED(g_Device.ApplySettings(g_Window, false, false, false)))
            ErrorBox("Failed to go Full Screen..\nMake sure you have selected a valid Full Screen mode..",
                     "FullScreen Update Error...");
        else
            AppSetWindowStyle(true);
    } else {
        g_Device.SetFullScreen(false);
        g_Device.SetDepthStencil(true, D3DFMT_UNKNOWN);
        if (FAILED(g_Device.ApplySettings(g_Window, false, false, false)))
            ErrorBox("Failed to go Windowed..\nMake sure you have seleceted an adapter capable of windowed 3D "
                     "rendering..",
                     "Window Update Error...");
        AppSetWindowStyle(false);
    }
}

LRESULT OnCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case kCmdToggleWireframe:
        if (IDirect3DDevice9* d3d = g_Device.GetD3DDevice()) {
            DWORD fill = 0;
            d3d->GetRenderState(D3DRS_FILLMODE, &fill);
            d3d->SetRenderState(D3DRS_FILLMODE, fill == D3DFILL_WIREFRAME ? D3DFILL_SOLID : D3DFILL_WIREFRAME);
        }
        return 0;
    case kCmdClose:
        SendMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    case kCmdDeviceDialog:
        if (FAILED(AppDeviceDialog())) {
            ErrorBox("Failed to change 3D device settings, and failed to revert to the old ones.\nThe application "
                     "will exit...",
                     "Device Change Error...");
            SendMessageA(window, WM_CLOSE, 0, 0);
        }
        return 0;
    case kCmdToggleFullScreen:
        ToggleFullScreen();
        return 0;
    case kCmdScreenshot:
        ScreenshotRequested = 1;
        return 0;
    case kCmdSpriteAspect:
        AppUpdateSpriteAspect();
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;
    case WM_SETCURSOR:
        if (CurrentState)
            return CurrentState->OnSetCursor();
        break;
    case WM_COMMAND:
        return OnCommand(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
        if (wParam == SC_SCREENSAVE)
            return 1;
        break;
    case WM_POWERBROADCAST:
        return 1;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HRESULT BuildOpeningChain()
{
    AppState* main = AppNewMenu(AppMenuId::Main);
    // Test hook: whole-program tests of the menus and pavilions start at "Main" instead of
    // sitting through the 25 s opening each time.
    const char* skip = std::getenv("PELIX_TEST_SKIP_OPENING");
    if (skip && *skip == '1') {
        CurrentState = main;
        return main->Enter();
    }
    AppState* splash2 = new SplashImageState("Resource.004", false, AppExpectedMediaLength("Resource.004"), main);
    AppState* splash1 = new SplashImageState("Resource.003", false, AppExpectedMediaLength("Resource.003"), splash2);
    CurrentState = new VideoState("Resource.002", false, AppExpectedMediaLength("Resource.002"), splash1);
    return CurrentState->Enter();
}

void RunIdleFrame()
{
    Sleep(5);
    if (g_FpsTimer->IsPeriodElapsed()) {
        ShownFps = FrameCount;
        // Bench hook: the frame count of each second on stderr, for measuring a whole process.
        static const bool logFps = [] {
            const char* v = std::getenv("PELIX_LOG_FPS");
            return v && *v == '1';
        }();
        if (logFps)
            std::fprintf(stderr, "PELIX: %lu frames per second\n", static_cast<unsigned long>(ShownFps));
        FrameCount = 0;
        g_FpsTimer->StartPeriod(1000);
    }
    AppUpdateSounds();
}
} // namespace

void AppReleaseMusic()
{
    AppReleaseSound(&MusicSound);
}

HRESULT AppHandOver(AppState* next)
{
    if (!next)
        return E_OUTOFMEMORY;
    CurrentState = next;
    return next->Enter();
}

HRESULT AppCreateWindow(const char* title, bool fullScreen, HINSTANCE instance, int width, int height)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = kWndClassExSize32;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(128));
    wc.hIconSm = wc.hIcon;
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassExA(&wc)) {
        MessageBoxA(nullptr, "Failed to register Window Class..\nTry closing all other applications then retry...",
                    "Window Class Initialization Error...", MB_OK | MB_ICONERROR);
        return E_FAIL;
    }
    DWORD style;
    int x, y, w, h;
    if (fullScreen) {
        style = kFullScreenStyle;
        x = y = 0;
        w = width;
        h = height;
    } else {
        style = kWindowedStyle;
        x = y = CW_USEDEFAULT;
        RECT r = {0, 0, width, height};
        AdjustWindowRect(&r, style, FALSE);
        w = r.right - r.left;
        h = r.bottom - r.top;
    }
    g_Window = CreateWindowExA(0, kWindowClass, title, style, x, y, w, h, nullptr, nullptr, instance, nullptr);
    if (!g_Window) {
        MessageBoxA(nullptr,
                    "Failed to create Application Window..\nIf you have too many open applications, try closing as "
                    "much as possible then retry...",
                    "Window Creation Error...", MB_OK | MB_ICONERROR);
        return E_FAIL;
    }
    DragAcceptFiles(g_Window, TRUE);
    return S_OK;
}

void AppSetWindowStyle(bool fullScreen)
{
    if (fullScreen) {
        RECT r = {};
        GetWindowRect(g_Window, &r);
        g_SavedLeft = r.left;
        g_SavedTop = r.top;
        D3DDISPLAYMODE mode = {};
        g_Device.GetDisplayMode(&mode, true);
        SetWindowLongA(g_Window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_SYSMENU));
        SetWindowPos(g_Window, HWND_NOTOPMOST, 0, 0, static_cast<int>(mode.Width), static_cast<int>(mode.Height),
                     SWP_SHOWWINDOW);
        return;
    }
    UINT width = 0, height = 0;
    g_Device.GetWindowedSize(&width, &height, true);
    if (!width)
        width = 400;
    if (!height)
        height = 300;
    DWORD style = WS_POPUPWINDOW | WS_VISIBLE | WS_DLGFRAME | WS_THICKFRAME | WS_MINIMIZEBOX;
    RECT r = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    AdjustWindowRect(&r, style, FALSE);
    SetWindowLongA(g_Window, GWL_STYLE, static_cast<LONG>(style));
    SetWindowPos(g_Window, HWND_NOTOPMOST, g_SavedLeft, g_SavedTop, r.right - r.left, r.bottom - r.top,
                 SWP_SHOWWINDOW);
}

HRESULT AppUpdateSpriteAspect()
{
    HRESULT full = g_Device.IsFullScreen(true);
    SpriteYScale = AppNextSpriteYScale(SUCCEEDED(full), SpriteYScale, DisplayAspect);
    return full;
}

HRESULT AppStartup()
{
    HRESULT hr = AppInitSound(g_Window);
    if (FAILED(hr)) {
        ErrorBox("Failed to initialize sound engine. Exiting...", "ZYN|Sound Error...");
        return hr;
    }
    if (FAILED(hr = AppLoadWavFile(&ClickSound, "ClickSound", "Resource.000"))) {
        ErrorBox("Failed to load click sound. Exiting...", "ZYN|Sound Error...");
        return hr;
    }
    if (FAILED(hr = AppLoadWavFile(&HoverSound, "HoverSound", "Resource.001"))) {
        ErrorBox("Failed to load hover sound. Exiting...", "ZYN|Sound Error...");
        return hr;
    }
    ShowWindow(g_Window, SW_SHOW);
    if (FAILED(hr = g_Device.Run(false, false))) {
        ErrorBox("Failed to run ZYN|3D. Exiting...", "ZYN|3D Error...");
        return hr;
    }
    RECT client = {};
    GetClientRect(g_Window, &client);
    hr = ZYNSelectStartupSettings(&g_Device, static_cast<UINT>(client.right - client.left),
                                  static_cast<UINT>(client.bottom - client.top));
    if (FAILED(hr)) {
        ErrorBox("Failed to find a suitable 3D adapter. Exiting...", "ZYN|3D Error...");
        return hr;
    }
    D3DDISPLAYMODE desktop = {};
    g_Device.GetDesktopMode(&desktop, false);
    DisplayAspect = AppDisplayAspect(desktop.Width, desktop.Height);
    ShowWindow(g_Window, SW_SHOW);
    if (FAILED(hr = g_Device.ApplySettings(g_Window, false, false, true))) {
        ErrorBox("Failed to initialize 3D device. Exiting...", "ZYN|3D Error...");
        return hr;
    }
    AppUpdateSpriteAspect();
    Blitter = g_Device.GetBlitter();

    if (!(DigitsTexture = ZYN_NEW ZYN3DTexture()))
        return E_OUTOFMEMORY;
    DigitsTexture->SetName("Digits");
    DigitsTexture->AttachDevice(&g_Device);
    if (SUCCEEDED(DigitsTexture->LoadImage(ZYN3DTextureDesc{}, ZYNSource::Resource(145, RT_BITMAP, g_Instance),
                                           nullptr, nullptr, false, 0)))
        DigitsTexture->CreateDeviceTexture();

    RegFlushKey(HKEY_CURRENT_USER);
    RegFlushKey(HKEY_CURRENT_CONFIG);
    RegFlushKey(HKEY_CLASSES_ROOT);
    RegFlushKey(HKEY_LOCAL_MACHINE);

    if (FAILED(hr = BuildOpeningChain())) {
        ErrorBox("Failed to enter application state. Exiting...", "PELIX Error...");
        return hr;
    }
    return S_OK;
}

int AppShutdown()
{
    if (DigitsTexture) {
        DigitsTexture->Release();
        DigitsTexture = nullptr;
    }
    AppReleaseMusic();
    AppReleaseSound(&ClickSound);
    AppReleaseSound(&HoverSound);
    if (CurrentState) {
        delete CurrentState;
        CurrentState = nullptr;
    }
    AppShutdownSound();
    Blitter = nullptr;
    g_Device.Shutdown();
    delete g_FpsTimer;
    g_FpsTimer = nullptr;
    ZYNEngineShutdown();
    if (g_Window) {
        DestroyWindow(g_Window);
        g_Window = nullptr;
    }
    return -1;
}

HRESULT AppDeviceDialog()
{
    if (SUCCEEDED(g_Device.IsFullScreen(true))) {
        if (FAILED(g_Device.CheckReady(true))) {
            g_Device.ReleaseDevice(false);
        } else {
            g_Device.SetFullScreen(false);
            AppSetWindowStyle(false);
            g_Device.ApplySettings(g_Window, false, false, false);
        }
        AppSetWindowStyle(false);
    }
    INT_PTR answer = ZYNShowDeviceDialog(g_Instance, g_Window, &g_Device);
    if (answer != IDOK)
        return S_OK;
    if (SUCCEEDED(g_Device.IsFullScreen(true)))
        AppSetWindowStyle(true);
    g_Device.SetDepthStencil(true, D3DFMT_UNKNOWN);
    HRESULT hr = g_Device.ApplySettings(g_Window, false, false, false);
    if (FAILED(hr)) {
        g_Device.RevertSettings();
        hr = g_Device.ApplySettings(g_Window, false, false, false);
        AppSetWindowStyle(SUCCEEDED(g_Device.IsFullScreen(true)));
        ErrorBox("Failed to change 3D device settings, reverting to the old ones...", "Device Change Error...");
    }
    return hr;
}

HRESULT AppTakeScreenshot()
{
    // Counters above 99 take three digits; the name always fits.
    char file[48];
    std::snprintf(file, sizeof file, "Screenshots/Image%02d.bmp", ScreenshotCounter);
    ++ScreenshotCounter;
    IDirect3DDevice9* d3d = g_Device.GetD3DDevice();
    if (!d3d)
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
    if (FAILED(hr))
        return hr;
    hr = D3DXSaveSurfaceToFileA(file, D3DXIFF_BMP, surface, nullptr, nullptr);
    surface->Release();
    if (FAILED(hr))
        std::fprintf(stderr, "PELIX: could not save %s (0x%08X); the folder Screenshots must exist.\n", file,
                     static_cast<unsigned>(hr));
    return hr;
}

HRESULT AppDrawFps(DWORD fps)
{
    if (!(GetAsyncKeyState(VK_F7) & 0x8000) || !Blitter || !DigitsTexture)
        return S_OK;
    AppFpsDigit digits[10];
    int n = AppFpsLayout(fps, digits);
    HRESULT hr = Blitter->Begin(nullptr, true);
    if (FAILED(hr))
        return hr;
    Blitter->SetPlacement(0, ZYN3DBlitter::kOriginTopLeft, false);
    if (IDirect3DDevice9* d3d = g_Device.GetD3DDevice()) {
        d3d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
        d3d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    }
    for (int i = 0; i < n; ++i) {
        float left = 14.0f * static_cast<float>(digits[i].digit);
        const float source[4] = {left, 0.0f, left + 14.0f, 32.0f};
        const float position[3] = {digits[i].x, 0.0f, 0.0f};
        Blitter->AddSprite(DigitsTexture, source, position, 0.0f, nullptr, 0xFFFFFFFFu);
    }
    return Blitter->End();
}

void AppNoteLeave()
{
    g_LeaveChosen = true;
}

int AppMain(HINSTANCE instance)
{
    MessageBoxLog boxLog;
    if (FAILED(ZYNEngineInit(true)))
        return -1;
    g_Instance = instance;
    g_Device.SetName("Primary");
    if (!(g_FpsTimer = ZYN_NEW ZYNTimer()))
        return AppShutdown();
    g_FpsTimer->SetName("FPSCounter");

    if (FAILED(AppCreateWindow("PELIX - Demo Version", true, instance, 1024, 768)))
        return AppShutdown();
    g_Accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(128));
    if (FAILED(AppStartup()))
        return AppShutdown();
    g_Device.SetClearColor(0);
    g_FpsTimer->StartPeriod(1000);

    MSG msg = {};
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    HRESULT stateResult = S_OK;
    while (msg.message != WM_QUIT && CurrentState) {
        bool got = false;
        bool skipFrame = false;
        if (FAILED(g_Device.TestCooperativeLevel())) {
            bool reset = false;
            if (IsWindowVisible(g_Window)) {
                SetFocus(g_Window);
                reset = SUCCEEDED(g_Device.ApplySettings(g_Window, false, false, true));
            }
            if (!reset) {
                skipFrame = true;
                got = GetMessageA(&msg, nullptr, 0, 0) > 0;
            }
        }
        if (!got && !skipFrame)
            got = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != 0;
        if (got) {
            if (!g_Accelerators || !TranslateAcceleratorA(g_Window, g_Accelerators, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            continue;
        }
        if (skipFrame)
            continue;

        RunIdleFrame();
        stateResult = CurrentState->Update();
        if (FAILED(stateResult))
            break;
        if (!Blitter)
            Blitter = g_Device.GetBlitter();  // one that failed comes up after a later restore
        g_Device.BeginFrame();
        if (CurrentState)
            CurrentState->Draw();
        AppDrawFps(ShownFps);
        g_Device.EndFrame();
        if (ScreenshotRequested) {
            AppTakeScreenshot();
            ScreenshotRequested = 0;
        }
        g_Device.Present(nullptr);
        ++FrameCount;
    }

    // The last message's wParam is only meaningful for WM_QUIT; a loop ended by "Leave" exits
    // with 0 and one ended by a failing state with -1, so scripts can tell them apart.
    int code;
    if (msg.message == WM_QUIT)
        code = static_cast<int>(msg.wParam);
    else if (g_LeaveChosen)
        code = 0;
    else {
        std::fprintf(stderr, "PELIX: stopped because a screen could not be shown (0x%08X).\n",
                     static_cast<unsigned>(stateResult));
        code = -1;
    }
    AppShutdown();
    return code;
}

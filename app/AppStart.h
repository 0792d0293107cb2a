// The program's shell: entry point, start-up and shutdown, the window and its procedure, the
// accelerators, the main loop, the screenshot and the frame-rate overlay, and the globals the
// application states share.
//
// Owns the window, the 3D device "Primary", the three interface sounds, the digits texture and
// CurrentState. The states read and change the globals below; nothing else does. Everything runs
// on the thread that entered the program.
#pragma once

#include "device/ZYN3DBlitter.h"
#include "device/ZYN3DDevice.h"
#include "platform/win32/WinTypes.h"

class AppState;
class ZYNSound;
class ZYN3DTexture;

// ---- shared with the states ---------------------------------------------------------------
extern HINSTANCE g_Instance;
extern HWND g_Window;
extern ZYN3DDevice g_Device;
extern ZYN3DBlitter* Blitter;
extern ZYN3DTexture* DigitsTexture;
extern DWORD FrameCount;
extern DWORD ShownFps;
extern AppState* CurrentState;
extern float DisplayAspect;
extern float SpriteYScale;
extern BYTE SoundOn;
extern int TurnSpeedChoice;
extern int AntialiasChoice;
extern ZYNSound* ClickSound;
extern ZYNSound* HoverSound;
extern ZYNSound* MusicSound;
extern BYTE ScreenshotRequested;
extern int ScreenshotCounter;
// Build-time switch (CMake option ZYN_IMPORT_FROM_XSI, off): on, the walkthrough imports the
// pavilion's dotXSI folder and writes its scene file; off, it loads the scene file.
#ifndef ZYN_IMPORT_FROM_XSI
#define ZYN_IMPORT_FROM_XSI 0
#endif
constexpr bool ImportFromXsi = ZYN_IMPORT_FROM_XSI != 0;

// Command ids of accelerator table 128.
constexpr WORD kCmdToggleWireframe = 139;
constexpr WORD kCmdClose = 40001;
constexpr WORD kCmdDeviceDialog = 40002;
constexpr WORD kCmdToggleFullScreen = 40003;
constexpr WORD kCmdScreenshot = 40011;
constexpr WORD kCmdSpriteAspect = 40012;

// Runs the whole program; the exit code: -1 after a start-up failure, else the last message's
// wParam.
int AppMain(HINSTANCE instance);

HRESULT AppCreateWindow(const char* title, bool fullScreen, HINSTANCE instance, int width, int height);
void AppSetWindowStyle(bool fullScreen);
HRESULT AppStartup();
// Releases everything in the fixed order; returns -1.
int AppShutdown();
HRESULT AppDeviceDialog();
HRESULT AppUpdateSpriteAspect();
HRESULT AppTakeScreenshot();
HRESULT AppDrawFps(DWORD fps);
// Whether presenting waits for the display's retrace. Start-up, the reset after a lost device and
// a new multisampling choice wait; the window/full-screen switch and the device dialog do not.
enum class AppRetrace { Wait, DontWait };
// ApplySettings for the window with the program's fixed switches.
HRESULT AppApplySettings(AppRetrace retrace);
// Releases MusicSound (null afterwards); safe when there is none.
void AppReleaseMusic();
// "Leave" chose to end the program (the exit code is then 0).
void AppNoteLeave();

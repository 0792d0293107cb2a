// A scene drawn headless the way the walkthrough draws it, for the tools that draw (zyn-render,
// zyn-bench): a hidden SDL window wrapped as a window handle, the engine and a windowed device at
// the picture's size with a depth buffer, the scene file loaded and prepared, and the
// walkthrough's frame (ZYNDrawWalkthroughScene) between BeginFrame and EndFrame.
//
// Owns the window, the engine start, the device and the scene; touches nothing else. Faults are
// told on stderr under the tool's name. Application thread only.
#pragma once

#include <SDL.h>

#include <memory>

#include "device/ZYN3DDevice.h"
#include "platform/win32/WinWindowCore.h"
#include "scene/ZYN3DScene.h"

// The walkthrough's field-of-view value at 4:3 (the camera takes its tangent).
constexpr float kZynWalkthroughFieldOfView = 44.7945f;

class ZynHeadlessScene {
public:
    explicit ZynHeadlessScene(const char* tool) : m_tool(tool) {}
    ~ZynHeadlessScene();
    ZynHeadlessScene(const ZynHeadlessScene&) = delete;
    ZynHeadlessScene& operator=(const ZynHeadlessScene&) = delete;

    // Starts everything and loads the scene file; 0 when drawable, 1 after telling why not.
    int Open(const char* file, int width, int height);

    ZYN3DDevice& Device() { return *m_device; }
    ZYN3DScene& Scene() { return *m_scene; }

    // One walkthrough frame from the current "Visitor" camera (ZYNSetVisitorCamera), presented.
    HRESULT DrawFrame(D3DCOLOR fog);

    // "tool: what failed: 0x...", exit code 1.
    int Fail(const char* what, HRESULT hr) const;

private:
    const char* m_tool;
    SDL_Window* m_window = nullptr;
    HWND m_hwnd = nullptr;
    bool m_engine = false;
    float m_aspect = 1.0f;
    // Made after the engine starts and gone before it stops; the scene before the device.
    std::unique_ptr<ZYN3DDevice> m_device;
    std::unique_ptr<ZYN3DScene> m_scene;
};

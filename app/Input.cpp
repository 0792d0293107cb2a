#include "app/Input.h"

#include "platform/win32/WinKeys.h"

#include "platform/dinput/dinput.h"

namespace {
IDirectInput8A* g_DirectInput = nullptr;
IDirectInputDevice8A* g_Mouse = nullptr;
constexpr DWORD kMouseBufferRecords = 16;
}  // namespace

HRESULT StartMouse(HINSTANCE instance, HWND window)
{
    StopMouse();
    HRESULT hr = DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                    reinterpret_cast<void**>(&g_DirectInput), nullptr);
    if (FAILED(hr)) {
        g_DirectInput = nullptr;
        return hr;
    }
    hr = g_DirectInput->CreateDevice(GUID_SysMouse, &g_Mouse, nullptr);
    if (FAILED(hr)) {
        g_Mouse = nullptr;
        StopMouse();
        return hr;
    }
    g_Mouse->SetDataFormat(&c_dfDIMouse);
    g_Mouse->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    DIPROPDWORD size = {};
    size.diph.dwSize = sizeof(DIPROPDWORD);
    size.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    size.diph.dwObj = 0;
    size.diph.dwHow = DIPH_DEVICE;
    size.dwData = kMouseBufferRecords;
    g_Mouse->SetProperty(DIPROP_BUFFERSIZE, &size.diph);
    return g_Mouse->Acquire();
}

void StopMouse()
{
    if (g_Mouse) {
        g_Mouse->Unacquire();
        g_Mouse->Release();
        g_Mouse = nullptr;
    }
    if (g_DirectInput) {
        g_DirectInput->Release();
        g_DirectInput = nullptr;
    }
}

bool IsMouseStarted() { return g_Mouse != nullptr; }

void AppNavigatorInput::ReadMouse(DWORD maxEvents, LONG* dx, LONG* dy)
{
    *dx = 0;
    *dy = 0;
    if (!g_Mouse)
        return;
    DIDEVICEOBJECTDATA records[kMouseBufferRecords] = {};
    DWORD n = maxEvents < kMouseBufferRecords ? maxEvents : kMouseBufferRecords;
    HRESULT hr = g_Mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &n, 0);
    if (FAILED(hr)) {
        g_Mouse->Acquire();
        return;
    }
    for (DWORD i = 0; i < n && i < kMouseBufferRecords; ++i) {
        LONG v = static_cast<LONG>(records[i].dwData);
        if (records[i].dwOfs == DIMOFS_X)
            *dx += v;
        else if (records[i].dwOfs == DIMOFS_Y)
            *dy += v;
    }
}

SHORT AppNavigatorInput::GetAsyncKeyState(int virtualKey) { return ::GetAsyncKeyState(virtualKey); }

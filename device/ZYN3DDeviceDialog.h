// ZYN3DDeviceDialog: the "Select 3D Device" dialog (template 101). It reads the live device's
// active settings when it opens, writes every combo-box change into the selected settings at
// once and fills the lists again from them, and on OK writes the final choice into the selected
// settings. Applying them (ApplySettings, RevertSettings on failure) is the caller's job.
//
// Talks only to ZYN3DDevice and the dialog functions of platform/dialog; owns the lists' shown
// display modes for one showing. One dialog at a time, application thread only.
#pragma once

#include "device/ZYN3DDevice.h"
#include "platform/dialog/WinDialog.h"

#include <vector>

// Control ids of template 101.
enum : int {
    IDC_DEVICE_TYPE = 1000,
    IDC_ADAPTER = 1001,
    IDC_FULLSCREEN_MODES = 1002,
    IDC_MULTISAMPLE = 1003,
    IDC_WINDOWED = 1004,
    IDC_FULLSCREEN = 1005,
    IDC_VERTEX_PROCESSING = 1006,
    IDC_BACKBUFFER_ALPHA = 1008,
};
constexpr WORD kDeviceDialogTemplate = 101;

class ZYN3DDeviceDialog {
public:
    explicit ZYN3DDeviceDialog(ZYN3DDevice* device) : m_device(device) {}

    // Runs dialog 101 modally over `parent`. IDOK only when something changed and OK was
    // pressed; IDCANCEL otherwise; -1 when the dialog cannot be shown (no device, no template).
    INT_PTR Show(HINSTANCE instance, HWND parent);

private:
    // What the dialog compares and writes back.
    struct Values {
        UINT adapter = 0;
        bool hardware = false;
        D3DDISPLAYMODE mode = {};
        bool windowed = false;
        D3DMULTISAMPLE_TYPE multiSampleType = D3DMULTISAMPLE_NONE;
        DWORD multiSampleQuality = 0;
        DWORD vertexProcessing = 0;
        bool alpha = false;  // opening: the back buffer had alpha; working: the check box
    };

    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void Open(HWND dialog);
    void Command(HWND dialog, int id, int code, HWND control);
    void Fill(HWND dialog, bool active);
    void FillAdapters(HWND dialog);
    void FillDeviceTypes(HWND dialog, bool active);
    void FillModes(HWND dialog, bool active);
    void FillAlpha(HWND dialog, bool active);
    void FillMultiSample(HWND dialog, bool active);
    void FillVertexProcessing(HWND dialog, bool active);
    void Ok(HWND dialog);
    // The device's back-buffer format (windowed alpha decisions).
    D3DFORMAT BackBufferFormat();

    ZYN3DDevice* m_device;
    Values m_opening;
    Values m_working;
    std::vector<D3DDISPLAYMODE> m_shownModes;  // item data of the mode list indexes this
};

// The dialog in one call: ZYN3DDeviceDialog(device).Show(instance, parent).
INT_PTR ZYNShowDeviceDialog(HINSTANCE instance, HWND parent, ZYN3DDevice* device);

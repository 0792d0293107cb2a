// The device selection dialog's logic over the selected and active device settings.
#include "device/ZYN3DDeviceDialog.h"

#include "platform/win32/WinMessage.h"
#include "platform/win32/WinWindow.h"

#include <cinttypes>
#include <cstdio>

namespace {

// Runs a modal settings dialog that passes choices from one step to the next through the device's
// selected settings. Show publishes the object in g_current, DialogProc hands it the messages,
// Open snapshots the active settings into m_opening and m_working, and Fill builds the lists. A
// combo-box change goes through Command into the selected settings, and Fill then rebuilds the
// lists from those. Ok compares m_working with m_opening and writes m_working back when they
// differ. The pointer has to be set before the dialog is created, because its first messages
// arrive during creation.
ZYN3DDeviceDialog* g_current = nullptr;  // the dialog being shown (modal: one at a time)

constexpr DWORD kHardwareVP = D3DCREATE_HARDWARE_VERTEXPROCESSING;
constexpr DWORD kMixedVP = D3DCREATE_MIXED_VERTEXPROCESSING;
constexpr DWORD kSoftwareVP = D3DCREATE_SOFTWARE_VERTEXPROCESSING;

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

// Appends a row and ties `data` to it, so a handler can identify the choice without parsing its
// text. A negative result is a combo-box error; no item data is set then and the caller gets the
// error back as the index.
LRESULT Add(HWND combo, const char* text, LPARAM data)
{
    const LRESULT index = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (index >= 0)
        SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
    return index;
}

LRESULT Count(HWND combo) { return SendMessageA(combo, CB_GETCOUNT, 0, 0); }

// CB_SETCURSEL does not send CBN_SELCHANGE, so filling the lists does not loop back into Command.
void Select(HWND combo, LRESULT index) { SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

// Returns false with both outputs untouched when no row is selected, as CB_GETCURSEL then gives a
// negative index.
bool Selected(HWND combo, LRESULT* index, LPARAM* data)
{
    const LRESULT i = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (i < 0)
        return false;
    *index = i;
    *data = SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
    return true;
}

}  // namespace

// Refuses with -1 when there is no device, when the active settings are not ready, or when another
// dialog is already up. Otherwise it blocks until EndDialog, whose value becomes the result.
INT_PTR ZYN3DDeviceDialog::Show(HINSTANCE instance, HWND parent)
{
    if (!m_device || FAILED(m_device->CheckReady(true)) || g_current)
        return -1;
    g_current = this;
    const INT_PTR result = DialogBoxParamA(instance, MAKEINTRESOURCEA(kDeviceDialogTemplate), parent, DialogProc,
                                           reinterpret_cast<LPARAM>(this));
    g_current = nullptr;
    m_shownModes.clear();
    return result;
}

INT_PTR ZYNShowDeviceDialog(HINSTANCE instance, HWND parent, ZYN3DDevice* device)
{
    // The object can live on the stack because Show is modal: g_current is cleared before Show
    // returns, so it does not outlive the dialog object.
    ZYN3DDeviceDialog dialog(device);
    return dialog.Show(instance, parent);
}

INT_PTR CALLBACK ZYN3DDeviceDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The object comes from g_current rather than from the lParam of WM_INITDIALOG, so messages
    // that arrive before WM_INITDIALOG find it too.
    ZYN3DDeviceDialog* self = g_current;
    if (!self)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        self->Open(dialog);
        // TRUE lets the system give the keyboard focus to the first control.
        return TRUE;
    case WM_COMMAND:
        self->Command(dialog, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return TRUE;
    default:
        return FALSE;
    }
}

// Tries three sources in order of directness: the live back buffer, the active settings, then the
// desktop mode of the active adapter. D3DFMT_UNKNOWN comes back only when all three fail.
D3DFORMAT ZYN3DDeviceDialog::BackBufferFormat()
{
    if (IDirect3DDevice9* d = m_device->GetD3DDevice()) {
        IDirect3DSurface9* surface = nullptr;
        if (SUCCEEDED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface)) && surface) {
            D3DSURFACE_DESC desc = {};
            const HRESULT hr = surface->GetDesc(&desc);
            // GetBackBuffer added a reference that must be dropped on success and failure of
            // GetDesc alike; `desc` is a plain copy and stays valid afterwards.
            surface->Release();
            if (SUCCEEDED(hr))
                return desc.Format;
        }
    }
    // Without a readable back buffer, the settings the device was made with say the same.
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (SUCCEEDED(m_device->GetBackBufferFormat(&format, true)) && format != D3DFMT_UNKNOWN)
        return format;
    D3DDISPLAYMODE desktop = {};
    return SUCCEEDED(m_device->GetDesktopMode(&desktop, true)) ? desktop.Format : D3DFMT_UNKNOWN;
}

// Takes the baseline that Ok later compares against. The calls write into a freshly reset record,
// so a getter that leaves its output alone leaves the default there.
void ZYN3DDeviceDialog::Open(HWND dialog)
{
    Values& o = m_opening;
    o = Values{};
    o.adapter = m_device->GetAdapter(true);
    o.hardware = SUCCEEDED(m_device->IsHardwareAccelerated(true));
    m_device->GetDisplayMode(&o.mode, true);
    o.windowed = FAILED(m_device->IsFullScreen(true));
    m_device->GetMultiSampleType(&o.multiSampleType, true);
    m_device->GetMultiSampleQuality(&o.multiSampleQuality, true);
    m_device->GetVertexProcessing(&o.vertexProcessing, true);
    // Alpha is kept apart from the mode format. A windowed device with an A8R8G8B8 back buffer
    // gives alpha = true and mode.Format = X8R8G8B8, and Ok joins the two again through
    // FormatAddAlpha.
    const D3DFORMAT base = o.windowed ? BackBufferFormat() : o.mode.Format;
    o.alpha = FormatHasAlpha(base);
    if (o.alpha)
        o.mode.Format = FormatRemoveAlpha(base);
    // The copy is taken before Fill, which adjusts m_working to what the lists can show while
    // m_opening keeps the values as read.
    m_working = o;
    Fill(dialog, true);
}

// Rebuilds every list from the active settings (on opening) or the selected ones (after a change).
// Adapter, device type and windowed state are read first because the steps below depend on them.
// The mode and the alpha choice are not read again here, so they carry over in m_working.
void ZYN3DDeviceDialog::Fill(HWND dialog, bool active)
{
    for (int id : {IDC_ADAPTER, IDC_DEVICE_TYPE, IDC_FULLSCREEN_MODES, IDC_MULTISAMPLE, IDC_VERTEX_PROCESSING})
        SendMessageA(Item(dialog, id), CB_RESETCONTENT, 0, 0);
    // The item data of the mode rows indexes this vector, so it is emptied together with the combo
    // box.
    m_shownModes.clear();
    m_working.adapter = m_device->GetAdapter(active);
    m_working.hardware = SUCCEEDED(m_device->IsHardwareAccelerated(active));
    m_working.windowed = FAILED(m_device->IsFullScreen(active));

    FillAdapters(dialog);
    FillDeviceTypes(dialog, active);
    FillModes(dialog, active);
    FillAlpha(dialog, active);
    FillMultiSample(dialog, active);
    EnableWindow(Item(dialog, IDC_WINDOWED), SUCCEEDED(m_device->CheckReady(active)));
    FillVertexProcessing(dialog, active);
    CheckRadioButton(dialog, IDC_WINDOWED, IDC_FULLSCREEN, m_working.windowed ? IDC_WINDOWED : IDC_FULLSCREEN);
    EnableWindow(Item(dialog, IDC_FULLSCREEN_MODES), !m_working.windowed);
}

void ZYN3DDeviceDialog::FillAdapters(HWND dialog)
{
    HWND combo = Item(dialog, IDC_ADAPTER);
    IDirect3D9* d3d = m_device->GetDirect3D();
    for (UINT i = 0; i < m_device->GetAdapterCount(); ++i) {
        D3DADAPTER_IDENTIFIER9 id = {};
        // A missing Direct3D object or a failed query still yields a row, labelled by number such
        // as "Adapter 1", so each adapter can be chosen.
        if (!d3d || FAILED(d3d->GetAdapterIdentifier(i, 0, &id)))
            std::snprintf(id.Description, sizeof id.Description, "Adapter %u", static_cast<unsigned>(i));
        id.Description[sizeof id.Description - 1] = '\0';  // the driver's text is not trusted
        const LRESULT index = Add(combo, id.Description, static_cast<LPARAM>(i));
        if (i == m_working.adapter)
            Select(combo, index);
    }
}

// The reference rasterizer is offered in every case, the hardware row only if the check succeeds.
// The item data, 1 or 0, is what Command turns back into the hardware flag.
void ZYN3DDeviceDialog::FillDeviceTypes(HWND dialog, bool active)
{
    HWND combo = Item(dialog, IDC_DEVICE_TYPE);
    if (SUCCEEDED(m_device->CheckHardwareRasterization(active))) {
        const LRESULT hal = Add(combo, "Hardware Acceleration", 1);
        if (m_working.hardware)
            Select(combo, hal);
    }
    const LRESULT ref = Add(combo, "Reference Rasterizer", 0);
    if (!m_working.hardware)
        Select(combo, ref);
}

void ZYN3DDeviceDialog::FillModes(HWND dialog, bool active)
{
    HWND combo = Item(dialog, IDC_FULLSCREEN_MODES);
    ZYN3DModeFilter filter;
    // Only the refresh-rate flag is set; the row text and the match below leave the rate out as
    // well.
    filter.flags = ZYN3DModeFilter::kIgnoreRefreshRate;
    m_device->FilterModes(&filter, active);
    ZYNListOf<D3DDISPLAYMODE>* modes = m_device->GetModes(active);
    if (!modes)
        return;
    // The list belongs to the device, so the modes are copied and the rows do not depend on its
    // later contents.
    for (const D3DDISPLAYMODE* m = modes->First(); m; m = modes->Next(m))
        m_shownModes.push_back(*m);
    LRESULT chosen = -1;
    for (size_t i = 0; i < m_shownModes.size(); ++i) {
        const D3DDISPLAYMODE& m = m_shownModes[i];
        // Three 32-bit numbers of at most 11 characters, two separators of 3 and the terminator
        // need 40 bytes. A 1024 by 768 X8R8G8B8 mode reads "1024 x 768 x 32".
        char text[64];
        // The sizes are 32-bit values whatever the width of long.
        std::snprintf(text, sizeof text, "%" PRId32 " x %" PRId32 " x %" PRId32, static_cast<int32_t>(m.Width),
                      static_cast<int32_t>(m.Height), static_cast<int32_t>(FormatBitsPerPixel(m.Format)));
        const LRESULT index = Add(combo, text, static_cast<LPARAM>(i));
        if (chosen < 0 && m.Format == m_working.mode.Format && m.Width == m_working.mode.Width &&
            m.Height == m_working.mode.Height)
            chosen = index;
    }
    // Leaves the combo box without a selection; front() below needs at least one element.
    if (m_shownModes.empty())
        return;
    if (chosen < 0) {
        m_device->SetDisplayMode(m_shownModes.front(), m_shownModes.front().Format);
        chosen = 0;
    }
    Select(combo, chosen);
}

// Offers alpha only if the adapter can render to a format that has it. For X8R8G8B8 the candidate
// becomes A8R8G8B8; a format with no alpha counterpart gives D3DFMT_UNKNOWN and disables the box.
void ZYN3DDeviceDialog::FillAlpha(HWND dialog, bool active)
{
    HWND box = Item(dialog, IDC_BACKBUFFER_ALPHA);
    D3DFORMAT candidate = m_working.windowed ? BackBufferFormat() : m_working.mode.Format;
    if (!FormatHasAlpha(candidate))
        candidate = FormatAddAlpha(candidate);
    bool usable = false;
    if (candidate != D3DFMT_UNKNOWN && m_device->GetDirect3D())
        usable = SUCCEEDED(m_device->GetDirect3D()->CheckDeviceFormat(
            m_working.adapter, m_working.hardware ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF, m_working.mode.Format,
            D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, candidate));
    EnableWindow(box, usable);
    // Clearing the choice also unchecks the disabled box, and Ok reads the box itself.
    if (!usable)
        m_working.alpha = false;
    SendMessageA(box, BM_SETCHECK, m_working.alpha ? BST_CHECKED : BST_UNCHECKED, 0);
    (void)active;
}

void ZYN3DDeviceDialog::FillMultiSample(HWND dialog, bool active)
{
    HWND combo = Item(dialog, IDC_MULTISAMPLE);
    UINT count = 0;
    // The first call only learns the count, the second fills arrays of that size. If either yields
    // nothing, the list stays empty and the combo box is disabled.
    m_device->GetMultiSampleTypes(nullptr, nullptr, &count, active);
    std::vector<D3DMULTISAMPLE_TYPE> types(count);
    std::vector<DWORD> levels(count);
    if (count == 0 || FAILED(m_device->GetMultiSampleTypes(types.data(), levels.data(), &count, active)))
        count = 0;
    LRESULT chosen = -1;
    for (UINT t = 0; t < count; ++t) {
        const uint32_t type = static_cast<uint32_t>(types[t]);
        for (DWORD q = 0; q < levels[t]; ++q) {
            char text[64];
            if (type == 0)
                std::snprintf(text, sizeof text, "None");
            else if (type == 1)
                std::snprintf(text, sizeof text, "Non-Maskable Multisampling - Quality %" PRIu32,
                              static_cast<uint32_t>(q));
            else
                std::snprintf(text, sizeof text, "%" PRIu32 " Maskable Samples", type);
            // The type goes into the low 16 bits and the quality into the high 16. Type 1 with
            // quality 2 is stored as 0x20001; masking with 0xFFFF gives back 1 and shifting right
            // by 16 gives 2.
            const LRESULT index = Add(combo, text, static_cast<LPARAM>(type | (static_cast<uint32_t>(q) << 16)));
            if (chosen < 0 && types[t] == m_working.multiSampleType && q == m_working.multiSampleQuality)
                chosen = index;
        }
    }
    const LRESULT items = Count(combo);
    if (items > 0) {
        if (count == 1 || chosen < 0)
            chosen = 0;
        Select(combo, chosen);
        // Reads the shown row back, so that m_working matches the list even when the previous
        // choice was no longer on offer.
        const LPARAM data = SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(chosen), 0);
        m_working.multiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(data & 0xFFFF);
        m_working.multiSampleQuality = static_cast<DWORD>((data >> 16) & 0xFFFF);
    }
    EnableWindow(combo, items > 1);
}

void ZYN3DDeviceDialog::FillVertexProcessing(HWND dialog, bool active)
{
    HWND combo = Item(dialog, IDC_VERTEX_PROCESSING);
    m_device->GetVertexProcessing(&m_working.vertexProcessing, active);
    const bool reference = !m_working.hardware;
    struct Offer {
        DWORD flag;
        const char* text;
        const char* simulated;
    } offers[] = {
        {kHardwareVP, "Hardware Vertex Processing", "Simulated Hardware Vertex Processing"},
        {kMixedVP, "Mixed Vertex Processing", "Simulated Mixed Vertex Processing"},
        {kSoftwareVP, "Software Vertex Processing", "Simulated Software Vertex Processing"},
    };
    LRESULT chosen = -1;
    for (const Offer& o : offers) {
        // The device itself decides what is on offer: a value it refuses gets no row.
        if (FAILED(m_device->SetVertexProcessing(o.flag)))
            continue;
        const LRESULT index = Add(combo, reference ? o.simulated : o.text, static_cast<LPARAM>(o.flag));
        if (chosen < 0 && o.flag == m_working.vertexProcessing)
            chosen = index;
    }
    const LRESULT items = Count(combo);
    if (items > 0) {
        if (chosen < 0)
            chosen = 0;
        Select(combo, chosen);
        // Taken before the restore below, which therefore sets the shown choice. If 0x40 is chosen
        // and all three were accepted, the probing ends on software, 0x20, and the restore brings
        // back 0x40.
        m_working.vertexProcessing =
            static_cast<DWORD>(SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(chosen), 0));
    }
    EnableWindow(combo, items > 1);
    // The offers above changed the selected value while probing.
    m_device->SetVertexProcessing(m_working.vertexProcessing);
}

void ZYN3DDeviceDialog::Command(HWND dialog, int id, int code, HWND control)
{
    // Read on every command, so m_working also follows a switch to full screen, which does not run
    // Fill.
    m_working.windowed = IsDlgButtonChecked(dialog, IDC_WINDOWED) == BST_CHECKED;
    LRESULT index = -1;
    LPARAM data = 0;
    switch (id) {
    case IDC_ADAPTER:
        // Other notifications, such as the list dropping down, must not rebuild the lists while
        // the user is in them.
        if (code != CBN_SELCHANGE || !Selected(control, &index, &data))
            return;
        m_working.adapter = static_cast<UINT>(index);
        m_device->SelectAdapter(m_working.adapter);
        // False makes Fill read the selected settings, where the change was just written; the
        // active ones still describe the running device.
        Fill(dialog, false);
        return;
    case IDC_DEVICE_TYPE:
        if (code != CBN_SELCHANGE || !Selected(control, &index, &data))
            return;
        m_working.hardware = data == 1;
        m_device->SetHardwareAcceleration(m_working.hardware);
        Fill(dialog, false);
        return;
    case IDC_VERTEX_PROCESSING:
        if (code != CBN_SELCHANGE || !Selected(control, &index, &data))
            return;
        m_working.vertexProcessing = static_cast<DWORD>(data);
        m_device->SetVertexProcessing(m_working.vertexProcessing);
        Fill(dialog, false);
        return;
    case IDC_FULLSCREEN_MODES: {
        if (code != CBN_SELCHANGE || !Selected(control, &index, &data))
            return;
        // The item data is checked before use because CB_GETITEMDATA reports an error as a
        // negative value.
        if (data < 0 || static_cast<size_t>(data) >= m_shownModes.size())
            return;
        const D3DDISPLAYMODE mode = m_shownModes[static_cast<size_t>(data)];
        m_device->SetDisplayMode(mode, mode.Format);
        // Must precede Fill, which does not read the mode again and picks the row to highlight
        // from this value.
        m_working.mode = mode;
        Fill(dialog, false);
        return;
    }
    case IDC_MULTISAMPLE:
        if (code != CBN_SELCHANGE || !Selected(control, &index, &data))
            return;
        m_working.multiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(data & 0xFFFF);
        m_working.multiSampleQuality = static_cast<DWORD>((data >> 16) & 0xFFFF);
        m_device->SetMultiSample(m_working.multiSampleType, m_working.multiSampleQuality);
        Fill(dialog, false);
        return;
    case IDC_WINDOWED:
        EnableWindow(Item(dialog, IDC_FULLSCREEN_MODES), FALSE);
        m_device->SetFullScreen(false);
        Fill(dialog, false);
        return;
    case IDC_FULLSCREEN:
        EnableWindow(Item(dialog, IDC_FULLSCREEN_MODES), TRUE);
        m_device->SetFullScreen(true);
        return;
    case IDC_BACKBUFFER_ALPHA:
        // Kept in m_working alone, from which FillAlpha sets the box again after a rebuild; the
        // device learns of it in Ok.
        if (code == BN_CLICKED)
            m_working.alpha = IsDlgButtonChecked(dialog, IDC_BACKBUFFER_ALPHA) == BST_CHECKED;
        return;
    case IDOK:
        Ok(dialog);
        return;
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        return;
    default:
        return;
    }
}

void ZYN3DDeviceDialog::Ok(HWND dialog)
{
    const Values& o = m_opening;
    const Values& w = m_working;
    const bool alphaChecked = IsDlgButtonChecked(dialog, IDC_BACKBUFFER_ALPHA) == BST_CHECKED;
    const bool same = w.adapter == o.adapter && w.hardware == o.hardware && w.mode.Width == o.mode.Width &&
                      w.mode.Height == o.mode.Height && w.mode.RefreshRate == o.mode.RefreshRate &&
                      w.mode.Format == o.mode.Format && w.windowed == o.windowed &&
                      w.multiSampleType == o.multiSampleType && w.multiSampleQuality == o.multiSampleQuality &&
                      w.vertexProcessing == o.vertexProcessing && alphaChecked == o.alpha;
    // Reporting an unchanged OK as IDCANCEL spares the caller from applying identical settings.
    if (same) {
        EndDialog(dialog, IDCANCEL);
        return;
    }
    // Settings are kept per adapter, so the adapter has to be selected before the values that
    // belong to it.
    m_device->SelectAdapter(w.adapter);
    m_device->SetHardwareAcceleration(w.hardware);
    // The display mode keeps its format without alpha and only the back buffer gains it: with the
    // box checked, X8R8G8B8 is paired with an A8R8G8B8 back buffer.
    m_device->SetDisplayMode(w.mode, alphaChecked ? FormatAddAlpha(w.mode.Format) : w.mode.Format);
    m_device->SetFullScreen(!w.windowed);
    m_device->SetMultiSample(w.multiSampleType, w.multiSampleQuality);
    m_device->SetVertexProcessing(w.vertexProcessing);
    EndDialog(dialog, IDOK);
}

// Accelerator tables from resources and ACCEL arrays, and their translation.
#include "platform/win32/WinAccel.h"

#include "platform/win32/WinError.h"
#include "platform/win32/WinKeys.h"
#include "platform/win32/WinMessage.h"
#include "platform/win32/WinResource.h"

#include <memory>
#include <vector>

namespace {

// The address of this object is the HACCEL handed out, so it must not move while the handle is in
// use. The list therefore holds unique_ptrs: growth moves the pointers, not the tables.
struct AccelTable {
    DWORD magic = 0x4C434157;  // 'WACL'
    HINSTANCE instance = nullptr;
    WORD resourceId = 0;  // 0 for tables made from arrays
    std::vector<ACCEL> entries;
};

std::vector<std::unique_ptr<AccelTable>>& tables()
{
    // Allocated once and not deleted, so tables still exist while static objects are being
    // destroyed at exit.
    static auto* t = new std::vector<std::unique_ptr<AccelTable>>();
    return *t;
}

AccelTable* TableOf(HACCEL h)
{
    // Compares addresses without dereferencing the handle, so null or an unknown value just finds
    // nothing.
    for (auto& t : tables())
        if (reinterpret_cast<HACCEL>(t.get()) == h)
            return t.get();
    return nullptr;
}

bool Down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

HACCEL WINAPI LoadAcceleratorsA(HINSTANCE instance, LPCSTR name)
{
    // A string name yields id 0, which skips the search below; each such call builds a table of
    // its own.
    const WORD id = IS_INTRESOURCE(name) ? static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)) : 0;
    // Repeated loads share one handle with no count, so a single DestroyAcceleratorTable ends it
    // for all holders.
    if (id != 0)
        for (auto& t : tables())
            if (t->resourceId == id && t->instance == instance)
                return reinterpret_cast<HACCEL>(t.get());
    HRSRC res = FindResourceA(instance, name, RT_ACCELERATOR);
    if (!res)
        return nullptr;
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, res)));
    const DWORD size = SizeofResource(instance, res);
    auto table = std::make_unique<AccelTable>();
    table->instance = instance;
    table->resourceId = id;
    // Needs a whole record: 20 bytes give records at 0 and 8, and the last 4 bytes are ignored.
    // Null data skips the loop and ends in the empty-table error.
    for (DWORD off = 0; data && off + 8 <= size; off += 8) {
        const WORD flags = static_cast<WORD>(data[off] | (data[off + 1] << 8));
        const WORD key = static_cast<WORD>(data[off + 2] | (data[off + 3] << 8));
        const WORD cmd = static_cast<WORD>(data[off + 4] | (data[off + 5] << 8));
        // Drops the end marker: 0x91 is stored as 0x11, FVIRTKEY | FALT. The test below uses the
        // unmasked flags, after the last record has been stored.
        table->entries.push_back(ACCEL{static_cast<BYTE>(flags & 0x7F), key, cmd});
        if (flags & kAccelLastEntry)
            break;
    }
    if (table->entries.empty()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    tables().push_back(std::move(table));
    return reinterpret_cast<HACCEL>(tables().back().get());
}

HACCEL WINAPI CreateAcceleratorTableA(const ACCEL* entries, int count)
{
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto table = std::make_unique<AccelTable>();
    // Copies the entries, so the caller may free its array. The resource id stays 0, which keeps
    // LoadAcceleratorsA from returning this table.
    table->entries.assign(entries, entries + count);
    tables().push_back(std::move(table));
    return reinterpret_cast<HACCEL>(tables().back().get());
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL h)
{
    auto& t = tables();
    for (auto it = t.begin(); it != t.end(); ++it)
        if (reinterpret_cast<HACCEL>(it->get()) == h) {
            // Frees the table and invalidates the iterator, hence the immediate return.
            t.erase(it);
            return TRUE;
        }
    return FALSE;
}

int WINAPI CopyAcceleratorTableA(HACCEL h, ACCEL* entries, int count)
{
    AccelTable* t = TableOf(h);
    if (!t)
        return 0;
    const int n = static_cast<int>(t->entries.size());
    if (!entries)
        return n;
    const int copied = count < n ? count : n;
    for (int i = 0; i < copied; ++i)
        entries[i] = t->entries[i];
    return copied;
}

int WINAPI TranslateAcceleratorA(HWND window, HACCEL h, MSG* msg)
{
    AccelTable* t = TableOf(h);
    if (!t || !msg || !window)
        return 0;
    const UINT m = msg->message;
    const bool keyMessage = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    const bool charMessage = m == WM_CHAR || m == WM_SYSCHAR;
    if (!keyMessage && !charMessage)
        return 0;
    const bool shift = Down(VK_SHIFT), control = Down(VK_CONTROL);
    // Bit 29 of a key message's lParam is set when Alt was held as the message was made.
    const bool alt = Down(VK_MENU) || (msg->lParam & (1 << 29)) != 0;
    for (const ACCEL& a : t->entries) {
        if (a.fVirt & FVIRTKEY) {
            if (!keyMessage || a.key != msg->wParam)
                continue;
            // Modifiers must match both ways: a Ctrl+S entry ignores Ctrl+Shift+S.
            if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != control ||
                ((a.fVirt & FALT) != 0) != alt)
                continue;
        } else {
            // The character already reflects Shift, so 'a' and 'A' are different entries.
            if (!charMessage || a.key != msg->wParam)
                continue;
            if ((a.fVirt & FALT) && m != WM_SYSCHAR)
                continue;
        }
        // The high word 1 marks an accelerator; a menu sends 0. The handler runs before this
        // returns and may destroy the table, so nothing here touches it afterwards.
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

/*
 * Looks up resources in constant tables and hands out their bytes in place. A search returns the
 * address of the matching entry as the resource handle, and the size, load and lock calls read
 * that same entry, so nothing is copied or released. The list of registered tables is shared and
 * guarded by a mutex.
 */
#include "platform/win32/WinResource.h"

#include <strings.h>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/win32/WinError.h"
#include "platform/win32/WinModule.h"

namespace {

struct Table {
    HMODULE module;
    const WinResourceEntry* entries;
    DWORD count;
};

std::mutex g_tableLock;
// Built on first use, so a registration during static initialisation finds it ready. Hold
// g_tableLock while using the result.
std::vector<Table>& Tables()
{
    static std::vector<Table> tables;
    return tables;
}

// A type or name argument: an integer id, or a string ("#123" is the id 123).
struct Key {
    bool isId;
    WORD id;
    const char* name;
};

// The integer test comes first because such a value must not be dereferenced. "#123" becomes id
// 123, whereas "#", "#12a" and "#70000" (above 0xFFFF) stay names. The name is borrowed from the
// caller.
Key KeyOf(LPCSTR value)
{
    if (IS_INTRESOURCE(value))
        return {true, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value)), nullptr};
    if (value[0] == '#') {
        char* end = nullptr;
        unsigned long id = std::strtoul(value + 1, &end, 10);
        if (end != value + 1 && *end == '\0' && id <= 0xFFFF)
            return {true, static_cast<WORD>(id), nullptr};
    }
    return {false, 0, value};
}

// Ids and names never match each other: an entry with a name is invisible to an id key, even if
// its id field is equal.
bool Matches(const Key& key, const char* entryName, WORD entryId)
{
    if (key.isId)
        return entryName == nullptr && entryId == key.id;
    return entryName != nullptr && strcasecmp(entryName, key.name) == 0;
}

}  // namespace

void WinRegisterResources(HMODULE module, const WinResourceEntry* entries, DWORD count)
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    Tables().insert(Tables().begin(), Table{module, entries, count});
}

HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    // Null is also what integer id 0 looks like, so that id can be asked for only as "#0".
    if (name == nullptr || type == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HMODULE program = GetModuleHandleA(nullptr);
    if (module == nullptr)
        module = program;
    const Key nameKey = KeyOf(name);
    const Key typeKey = KeyOf(type);

    std::vector<Table> tables;
    {
        std::lock_guard<std::mutex> lock(g_tableLock);
        // Copies the list so that the search runs without the lock. The entry arrays are not
        // copied, which is why the returned entry address stays good after this vector is gone.
        tables = Tables();
    }
    // Goes last, so tables registered under the program's handle override the built-in entries.
    if (module == program)
        tables.push_back(Table{program, g_zynProgramResources, g_zynProgramResourceCount});

    bool typeSeen = false;
    for (const Table& t : tables) {
        if (t.module != module)
            continue;
        for (DWORD i = 0; i < t.count; ++i) {
            const WinResourceEntry& e = t.entries[i];
            if (!Matches(typeKey, e.typeName, e.typeId))
                continue;
            // Kept across tables: a type found in one of them makes the final error about the
            // name.
            typeSeen = true;
            if (Matches(nameKey, e.name, e.id))
                return reinterpret_cast<HRSRC>(const_cast<WinResourceEntry*>(&e));
        }
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource)
{
    if (resource == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return reinterpret_cast<const WinResourceEntry*>(resource)->size;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource)
{
    if (resource == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The data is already in memory: the resource handle is the entry itself.
    return resource;
}

LPVOID WINAPI LockResource(HGLOBAL resourceData)
{
    if (resourceData == nullptr)
        return nullptr;
    return const_cast<BYTE*>(static_cast<const WinResourceEntry*>(resourceData)->data);
}

// For this call FALSE is the Windows result for success.
BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

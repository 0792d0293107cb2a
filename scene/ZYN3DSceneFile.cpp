// The scene file: object records, context records and the name directory, closed by the
// ListsTOC directory whose position is patched into the header.
#include <cstring>
#include <new>
#include <vector>

#include "core/ZYNRecordIO.h"
#include "scene/ZYN3DCamera.h"
#include "scene/ZYN3DScene.h"

using namespace zynrec;

namespace {
constexpr DWORD kTocEntrySize = 20;
constexpr DWORD kMinRecord = 8;        // tag and name counts
constexpr DWORD kMinDirectoryEntry = 12;

struct TocEntry {
    BYTE list = 0;
    DWORD objects = 0;    // object section header
    DWORD contexts = 0;   // context section header
    DWORD directory = 0;  // first directory entry
    DWORD count = 0;
};

struct SavedEntity {
    ZYNObject* object;
    DWORD record;
    DWORD context;
};

struct DirEntry {
    DWORD record;
    DWORD context;
};

struct LoadedEntity {
    ZYNObject* object;
    DWORD context;  // only used for a partial, filtered load
};

// Seeks to an absolute position; the position at the very end is reached from FILE_END, which
// memory streams need.
HRESULT SeekTo(ZYNStream* s, DWORD pos)
{
    if (pos == s->GetSize())
        return s->Seek(0, FILE_END);
    return s->Seek(static_cast<LONG>(pos), FILE_BEGIN);
}

HRESULT WriteListsToc(ZYNStream* s, const std::vector<TocEntry>& toc)
{
    WriteStr(s, "ZYNList");
    WriteStr(s, "ListsTOC");
    WriteU16(s, kTocEntrySize);
    WriteU32(s, 256);
    HRESULT hr = WriteU32(s, static_cast<DWORD>(toc.size()));
    for (const TocEntry& e : toc) {
        const BYTE head[4] = {e.list, 0, 0, 0};
        WriteBytes(s, head, 4);
        WriteU32(s, e.objects);
        WriteU32(s, e.contexts);
        WriteU32(s, e.directory);
        hr = WriteU32(s, e.count);
    }
    return hr;
}
} // namespace

HRESULT ZYN3DScene::Save(ZYNStream* s)
{
    HRESULT hr = WriteStr(s, "ZYN3DScene");
    if (FAILED(hr) || FAILED(hr = ZYNObject::Save(s)))
        return FAILED(hr) ? hr : E_FAIL;
    const DWORD p3 = s->Tell();
    WriteU32(s, 0);
    if (FAILED(hr = WriteU8(s, m_saveNavigatorState)))
        return hr;

    if (m_saveNavigatorState) {
        WriteU8(s, m_currentCamera ? 1 : 0);
        if (m_currentCamera)
            WriteStr(s, m_currentCamera->GetName());
        if (FAILED(hr = Persist(&m_navigator, s, GENERIC_WRITE)))
            return hr;
        WriteU32(s, m_ambient);
        WriteF32(s, m_sceneTime);
        if (FAILED(hr = WriteF32(s, m_spare)))
            return hr;
    }

    std::vector<TocEntry> toc;
    std::vector<std::vector<SavedEntity>> entities;
    for (BYTE i = 0; i < LIST_COUNT; ++i) {
        const ObjectList& l = m_lists[i];
        if (!(m_listMask & (1u << i)) || !l.GetCount() || !(*l.First())->IsPersistent())
            continue;
        std::vector<SavedEntity> picked;
        for (ZYNObject** n = l.First(); n; n = l.Next(n))
            if (!m_filter || m_filter(this, i, (*n)->GetName()))
                picked.push_back({*n, 0, 0});
        if (picked.empty())
            continue;
        TocEntry e;
        e.list = i;
        e.count = static_cast<DWORD>(picked.size());
        e.objects = s->Tell();
        WriteU8(s, i);
        WriteU32(s, e.count);
        for (SavedEntity& se : picked) {
            se.record = s->Tell();
            if (FAILED(hr = Persist(se.object, s, GENERIC_WRITE)))
                return hr;
        }
        toc.push_back(e);
        entities.push_back(std::move(picked));
    }

    for (size_t k = 0; k < toc.size(); ++k) {
        toc[k].contexts = s->Tell();
        WriteU8(s, toc[k].list);
        WriteU32(s, toc[k].count);
        for (SavedEntity& se : entities[k]) {
            se.context = s->Tell();
            PersistWithContext(se.object, s, this, GENERIC_WRITE);  // no context record: no bytes
        }
    }

    for (size_t k = 0; k < toc.size(); ++k) {
        toc[k].directory = s->Tell();
        for (const SavedEntity& se : entities[k]) {
            WriteStr(s, se.object->GetName());
            WriteU32(s, se.record);
            WriteU32(s, se.context);
        }
    }

    const DWORD pt = s->Tell();
    if (FAILED(hr = WriteListsToc(s, toc)))
        return hr;
    const DWORD pe = s->Tell();
    if (FAILED(hr = s->Seek(static_cast<LONG>(p3), FILE_BEGIN)))
        return hr;
    if (FAILED(hr = WriteU32(s, pt)))
        return hr;
    return SeekTo(s, pe);
}

HRESULT ZYN3DScene::Load(ZYNStream* s)
{
    if (FAILED(ReadTagChecked(s, "ZYN3DScene")))
        return E_FAIL;
    HRESULT hr = ZYNObject::Load(s);
    if (FAILED(hr))
        return hr;
    DWORD pt = 0;
    if (FAILED(hr = ReadU32(s, pt)))
        return hr;
    const DWORD pn = s->Tell();
    const DWORD size = s->GetSize();
    if (pt >= size || pt < pn)
        return E_FAIL;

    // ListsTOC.
    if (FAILED(hr = SeekTo(s, pt)))
        return hr;
    if (FAILED(ReadTagChecked(s, "ZYNList")))
        return E_FAIL;
    char* tocName = nullptr;
    if (FAILED(hr = ReadStr(s, &tocName)))
        return hr;
    delete[] tocName;
    WORD elementSize = 0;
    DWORD poolLimit = 0, tocCount = 0;
    if (FAILED(hr = ReadU16(s, elementSize)))
        return hr;
    if (elementSize != kTocEntrySize)
        return E_FAIL;
    if (FAILED(hr = ReadU32(s, poolLimit)) || FAILED(hr = ReadU32(s, tocCount)))
        return hr;
    if (tocCount > Remaining(s) / kTocEntrySize)
        return E_FAIL;
    std::vector<TocEntry> toc(tocCount);
    for (TocEntry& e : toc) {
        BYTE head[4];
        if (FAILED(hr = ReadBytes(s, head, 4)) || FAILED(hr = ReadU32(s, e.objects)) ||
            FAILED(hr = ReadU32(s, e.contexts)) || FAILED(hr = ReadU32(s, e.directory)) ||
            FAILED(hr = ReadU32(s, e.count)))
            return hr;
        e.list = head[0];
        // An index above 8 names no list; positions must point into the file.
        if (e.list >= LIST_COUNT || e.objects >= size || e.contexts >= size || e.directory >= size)
            return E_FAIL;
    }
    const DWORD pa = s->Tell();

    // Objects.
    struct Selected {
        const TocEntry* entry;
        bool partial;
        std::vector<DirEntry> approved;
        std::vector<LoadedEntity> loaded;
    };
    std::vector<Selected> selected;
    for (const TocEntry& e : toc) {
        if (!(m_listMask & (1u << e.list)))
            continue;
        Selected sel{&e, false, {}, {}};
        if (m_filter) {
            if (FAILED(hr = SeekTo(s, e.directory)))
                return hr;
            if (e.count > Remaining(s) / kMinDirectoryEntry)
                return E_FAIL;
            for (DWORD k = 0; k < e.count; ++k) {
                char* name = nullptr;
                DirEntry d;
                if (FAILED(hr = ReadStr(s, &name)))
                    return hr;
                hr = ReadU32(s, d.record);
                if (SUCCEEDED(hr))
                    hr = ReadU32(s, d.context);
                const bool keep = SUCCEEDED(hr) && m_filter(this, e.list, name);
                delete[] name;
                if (FAILED(hr))
                    return hr;
                if (d.record >= size || d.context > size)
                    return E_FAIL;
                if (keep)
                    sel.approved.push_back(d);
            }
            if (sel.approved.empty())
                continue;
            sel.partial = sel.approved.size() < e.count;
        }
        // One object record at the position, into a new object of the entry's list (the scene
        // owns it from the start).
        auto loadObject = [&](DWORD context) -> HRESULT {
            ZYNObject* obj = CreateObject(nullptr, e.list);
            if (!obj)
                return E_OUTOFMEMORY;
            HRESULT r = Persist(obj, s, GENERIC_READ);
            if (FAILED(r))
                return r;
            sel.loaded.push_back({obj, context});
            return S_OK;
        };
        if (sel.partial) {
            for (const DirEntry& d : sel.approved) {
                if (FAILED(hr = SeekTo(s, d.record)) || FAILED(hr = loadObject(d.context)))
                    return hr;
            }
        } else {
            if (FAILED(hr = SeekTo(s, e.objects)))
                return hr;
            BYTE li = 0;
            DWORD n = 0;
            if (FAILED(hr = ReadU8(s, li)) || FAILED(hr = ReadU32(s, n)))
                return hr;
            if (li != e.list || n != e.count)
                return E_FAIL;
            if (n > Remaining(s) / kMinRecord)
                return E_FAIL;
            for (DWORD k = 0; k < n; ++k) {
                if (FAILED(hr = loadObject(0)))
                    return hr;
            }
        }
        selected.push_back(std::move(sel));
    }

    // Contexts: names become references now that every object exists.
    for (Selected& sel : selected) {
        if (sel.partial) {
            for (const LoadedEntity& le : sel.loaded) {
                if (le.context >= size)
                    continue;  // a class without context record at the very end of the file
                if (FAILED(hr = SeekTo(s, le.context)))
                    return hr;
                PersistWithContext(le.object, s, this, GENERIC_READ);
            }
            continue;
        }
        if (FAILED(hr = SeekTo(s, sel.entry->contexts)))
            return hr;
        BYTE li = 0;
        DWORD n = 0;
        if (FAILED(hr = ReadU8(s, li)) || FAILED(hr = ReadU32(s, n)))
            return hr;
        if (li != sel.entry->list || n != sel.entry->count)
            return E_FAIL;
        for (const LoadedEntity& le : sel.loaded)
            PersistWithContext(le.object, s, this, GENERIC_READ);
    }

    // Navigator block: the loader's own flag decides whether it is read.
    if (m_saveNavigatorState) {
        if (FAILED(hr = SeekTo(s, pn)))
            return hr;
        BYTE present = 0;
        if (FAILED(hr = ReadU8(s, present)))
            return hr;
        if (present) {
            BYTE hasCamera = 0;
            if (FAILED(hr = ReadU8(s, hasCamera)))
                return hr;
            if (hasCamera == 1) {
                char* name = nullptr;
                if (FAILED(hr = ReadStr(s, &name)))
                    return hr;
                SetCurrentCamera(static_cast<ZYN3DCamera*>(FindObject(name, kMaskCameras)));
                delete[] name;
            }
            if (FAILED(hr = Persist(&m_navigator, s, GENERIC_READ)))
                return hr;
            DWORD ambient = 0;
            float t = 0, spare = 0;
            if (FAILED(hr = ReadU32(s, ambient)) || FAILED(hr = ReadF32(s, t)) || FAILED(hr = ReadF32(s, spare)))
                return hr;
            m_ambient = ambient;
            m_sceneTime = t;
            m_spare = spare;
        }
    }
    SeekTo(s, pa);
    return S_OK;
}

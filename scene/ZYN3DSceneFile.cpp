// The scene file (docs/formats/scene.md): the header (fields 1 to 3), the navigator block
// (fields 4 and 5), the object section (6), the context section (7) and the directory (8), closed
// by the ListsTOC record (9) whose position is patched into field 3. Saving writes them in that
// order; loading reads the header, then the ListsTOC, then each pass that the ListsTOC points at.
#include <vector>

#include "animation/ZYNSceneLookup.h"
#include "core/ZYNRecordIO.h"
#include "scene/ZYN3DCamera.h"
#include "scene/ZYN3DScene.h"

using namespace zynrec;

namespace {
constexpr char kSceneTag[] = "ZYN3DScene";
constexpr char kTocName[] = "ListsTOC";
constexpr WORD kTocEntrySize = 20;
constexpr DWORD kTocPoolLimit = 256;
constexpr DWORD kMinRecord = 8;  // tag and name counts
constexpr DWORD kMinDirectoryEntry = 12;

// Seeks to an absolute position; the position at the very end is reached from FILE_END, which
// memory streams need.
HRESULT SeekTo(ZYNStream* s, DWORD pos)
{
    if (pos == s->GetSize())
        return s->Seek(0, FILE_END);
    return s->Seek(static_cast<LONG>(pos), FILE_BEGIN);
}

// A section header (fields 6a/6b and 7a/7b): list index and object count.
HRESULT WriteSectionHeader(ZYNStream* s, BYTE list, DWORD count)
{
    HRESULT hr = WriteU8(s, list);
    return FAILED(hr) ? hr : WriteU32(s, count);
}

// Reads a section header at its position; it must repeat its ListsTOC entry (E_FAIL otherwise).
HRESULT ReadSectionHeader(ZYNStream* s, DWORD pos, BYTE list, DWORD count)
{
    BYTE storedList = 0;
    DWORD storedCount = 0;
    HRESULT hr;
    if (FAILED(hr = SeekTo(s, pos)) || FAILED(hr = ReadU8(s, storedList)) || FAILED(hr = ReadU32(s, storedCount)))
        return hr;
    return storedList == list && storedCount == count ? S_OK : E_FAIL;
}
}  // namespace

// One ListsTOC entry (field 9) with the in-memory lists that saving and loading keep per list.
struct ZYN3DScene::FileList {
    BYTE list = 0;
    DWORD objects = 0;    // object section header (6a)
    DWORD contexts = 0;   // context section header (7a)
    DWORD directory = 0;  // first directory entry (8a)
    DWORD count = 0;

    struct Entity {
        ZYNObject* object;
        DWORD record;   // 8b
        DWORD context;  // 8c
    };
    // Saving: "EntitiesTOC". Loading: "ApprovedEntities" (filtered, positions only) and then
    // "LoadedEntities" (objects in file order; positions only matter for a partial load).
    std::vector<Entity> approved;
    std::vector<Entity> entities;
    bool partial = false;  // a filter kept some of the list's objects, read through the directory
};

// ---- saving ------------------------------------------------------------------------------------

HRESULT ZYN3DScene::Save(ZYNStream* s)
{
    HRESULT hr;
    if (FAILED(hr = WriteStr(s, kSceneTag)) || FAILED(hr = ZYNObject::Save(s)))
        return hr;
    const DWORD tocField = s->Tell();  // field 3, patched last
    if (FAILED(hr = WriteU32(s, 0)) || FAILED(hr = SaveNavigatorBlock(s)))
        return hr;
    std::vector<FileList> lists;
    if (FAILED(hr = SaveObjectSection(s, lists)) || FAILED(hr = SaveContextSection(s, lists)) ||
        FAILED(hr = SaveDirectory(s, lists)))
        return hr;
    const DWORD tocPos = s->Tell();
    if (FAILED(hr = SaveListsToc(s, lists)))
        return hr;
    const DWORD end = s->Tell();
    if (FAILED(hr = s->Seek(static_cast<LONG>(tocField), FILE_BEGIN)) || FAILED(hr = WriteU32(s, tocPos)))
        return hr;
    return SeekTo(s, end);
}

// Fields 4 and 5: the flag, then (when set) the current camera's name, the navigator, ambient
// colour, scene time and the spare value.
HRESULT ZYN3DScene::SaveNavigatorBlock(ZYNStream* s)
{
    HRESULT hr = WriteU8(s, m_saveNavigatorState);
    if (FAILED(hr) || !m_saveNavigatorState)
        return hr;
    if (FAILED(hr = WriteU8(s, m_currentCamera ? 1 : 0)))
        return hr;
    if (m_currentCamera && FAILED(hr = ZYNWriteReference(s, m_currentCamera)))
        return hr;
    if (FAILED(hr = Persist(&m_navigator, s, GENERIC_WRITE)) || FAILED(hr = WriteU32(s, m_ambient)) ||
        FAILED(hr = WriteF32(s, m_sceneTime)))
        return hr;
    return WriteF32(s, m_spare);
}

// Field 6: per stored list (selected by the mask, not empty, persistent, with at least one object
// that the filter keeps) its header and the records.
HRESULT ZYN3DScene::SaveObjectSection(ZYNStream* s, std::vector<FileList>& lists)
{
    for (BYTE i = 0; i < LIST_COUNT; ++i) {
        const ObjectList& l = m_lists[i];
        if (!(m_listMask & (1u << i)) || !l.GetCount() || !(*l.First())->IsPersistent())
            continue;
        FileList fl;
        fl.list = i;
        for (ZYNObject** n = l.First(); n; n = l.Next(n))
            if (!m_filter || m_filter(this, i, (*n)->GetName()))
                fl.entities.push_back({*n, 0, 0});
        if (fl.entities.empty())
            continue;
        fl.count = static_cast<DWORD>(fl.entities.size());
        fl.objects = s->Tell();
        HRESULT hr = WriteSectionHeader(s, i, fl.count);
        if (FAILED(hr))
            return hr;
        for (FileList::Entity& e : fl.entities) {
            e.record = s->Tell();
            if (FAILED(hr = Persist(e.object, s, GENERIC_WRITE)))
                return hr;
        }
        lists.push_back(std::move(fl));
    }
    return S_OK;
}

// Field 7: the same lists' context records. A class without one (E_NOTIMPL) leaves no bytes; a
// record that could not be written fails the save like any other write.
HRESULT ZYN3DScene::SaveContextSection(ZYNStream* s, std::vector<FileList>& lists)
{
    for (FileList& fl : lists) {
        fl.contexts = s->Tell();
        HRESULT hr = WriteSectionHeader(s, fl.list, fl.count);
        if (FAILED(hr))
            return hr;
        for (FileList::Entity& e : fl.entities) {
            e.context = s->Tell();
            hr = PersistWithContext(e.object, s, this, GENERIC_WRITE);
            if (FAILED(hr) && hr != E_NOTIMPL)
                return hr;
        }
    }
    return S_OK;
}

// Field 8: name, record position and context position of every saved object.
HRESULT ZYN3DScene::SaveDirectory(ZYNStream* s, std::vector<FileList>& lists)
{
    for (FileList& fl : lists) {
        fl.directory = s->Tell();
        for (const FileList::Entity& e : fl.entities) {
            HRESULT hr;
            if (FAILED(hr = WriteStr(s, e.object->GetName())) || FAILED(hr = WriteU32(s, e.record)) ||
                FAILED(hr = WriteU32(s, e.context)))
                return hr;
        }
    }
    return S_OK;
}

// Field 9: a "ZYNList" record of 20-byte entries, written field by field so that the padding
// bytes are zero.
HRESULT ZYN3DScene::SaveListsToc(ZYNStream* s, const std::vector<FileList>& lists)
{
    HRESULT hr = WriteListHead(s, kTocName, kTocEntrySize, kTocPoolLimit, static_cast<DWORD>(lists.size()));
    if (FAILED(hr))
        return hr;
    for (const FileList& fl : lists) {
        const BYTE head[4] = {fl.list, 0, 0, 0};
        if (FAILED(hr = WriteBytes(s, head, 4)) || FAILED(hr = WriteU32(s, fl.objects)) ||
            FAILED(hr = WriteU32(s, fl.contexts)) || FAILED(hr = WriteU32(s, fl.directory)) ||
            FAILED(hr = WriteU32(s, fl.count)))
            return hr;
    }
    return S_OK;
}

// ---- loading -----------------------------------------------------------------------------------

HRESULT ZYN3DScene::Load(ZYNStream* s)
{
    // Fields 1 to 3.
    if (FAILED(ReadTagChecked(s, kSceneTag)))
        return E_FAIL;
    HRESULT hr = ZYNObject::Load(s);
    DWORD tocPos = 0;
    if (FAILED(hr) || FAILED(hr = ReadU32(s, tocPos)))
        return hr;
    // Field 4 starts here; the navigator block is read last, once the cameras exist.
    const DWORD navigatorPos = s->Tell();
    std::vector<FileList> lists;
    if (FAILED(hr = LoadListsToc(s, tocPos, navigatorPos, lists)))
        return hr;
    const DWORD afterToc = s->Tell();  // where the stream stands after the scene record
    if (FAILED(hr = LoadObjectSection(s, lists)) || FAILED(hr = LoadContextSection(s, lists)))
        return hr;
    if (m_saveNavigatorState && FAILED(hr = LoadNavigatorBlock(s, navigatorPos)))
        return hr;
    SeekTo(s, afterToc);
    return S_OK;
}

// Field 9, found through field 3: it must lie after the header and inside the file, and every
// entry must name a list (0..8) and positions inside the file.
HRESULT ZYN3DScene::LoadListsToc(ZYNStream* s, DWORD tocPos, DWORD headerEnd, std::vector<FileList>& lists)
{
    const DWORD size = s->GetSize();
    if (tocPos >= size || tocPos < headerEnd)
        return E_FAIL;
    DWORD pool = 0, count = 0;
    HRESULT hr;
    if (FAILED(hr = SeekTo(s, tocPos)) || FAILED(hr = ReadListHead(s, kTocEntrySize, pool, count)))
        return hr;
    lists.resize(count);
    for (FileList& fl : lists) {
        BYTE head[4];
        if (FAILED(hr = ReadBytes(s, head, 4)) || FAILED(hr = ReadU32(s, fl.objects)) ||
            FAILED(hr = ReadU32(s, fl.contexts)) || FAILED(hr = ReadU32(s, fl.directory)) ||
            FAILED(hr = ReadU32(s, fl.count)))
            return hr;
        fl.list = head[0];
        if (fl.list >= LIST_COUNT || fl.objects >= size || fl.contexts >= size || fl.directory >= size)
            return E_FAIL;
    }
    return S_OK;
}

// With a filter, a list's directory (field 8) says which records to read: the approved ones, or
// the whole list (read like an unfiltered one) when the filter keeps them all.
HRESULT ZYN3DScene::LoadApproved(ZYNStream* s, FileList& fl)
{
    const DWORD size = s->GetSize();
    HRESULT hr = SeekTo(s, fl.directory);
    if (FAILED(hr))
        return hr;
    if (fl.count > Remaining(s) / kMinDirectoryEntry)
        return E_FAIL;
    for (DWORD k = 0; k < fl.count; ++k) {
        const char* name = nullptr;  // the stream's text, kept until its next string read
        FileList::Entity e{nullptr, 0, 0};
        if (FAILED(hr = ReadStrView(s, &name)) || FAILED(hr = ReadU32(s, e.record)) ||
            FAILED(hr = ReadU32(s, e.context)))
            return hr;
        const bool keep = m_filter(this, fl.list, name);
        if (e.record >= size || e.context > size)
            return E_FAIL;
        if (keep)
            fl.approved.push_back(e);
    }
    fl.partial = !fl.approved.empty() && fl.approved.size() < fl.count;
    return S_OK;
}

// Field 6: for each selected list, new objects of the list's class (the scene owns them from the
// start) read their own records, sequentially after the section header, or one by one at the
// directory's positions for a partial list. Lists the mask or the filter leave out are dropped.
HRESULT ZYN3DScene::LoadObjectSection(ZYNStream* s, std::vector<FileList>& lists)
{
    std::vector<FileList> selected;
    for (FileList& fl : lists) {
        if (!(m_listMask & (1u << fl.list)))
            continue;
        HRESULT hr;
        if (m_filter) {
            if (FAILED(hr = LoadApproved(s, fl)))
                return hr;
            if (fl.approved.empty())
                continue;
        }
        auto loadObject = [&](DWORD context) -> HRESULT {
            ZYNObject* obj = CreateObject(nullptr, fl.list);
            if (!obj)
                return E_OUTOFMEMORY;
            HRESULT r = Persist(obj, s, GENERIC_READ);
            if (SUCCEEDED(r))
                fl.entities.push_back({obj, 0, context});
            return r;
        };
        if (fl.partial) {
            for (const FileList::Entity& d : fl.approved)
                if (FAILED(hr = SeekTo(s, d.record)) || FAILED(hr = loadObject(d.context)))
                    return hr;
        } else {
            if (FAILED(hr = ReadSectionHeader(s, fl.objects, fl.list, fl.count)))
                return hr;
            if (fl.count > Remaining(s) / kMinRecord)
                return E_FAIL;
            for (DWORD k = 0; k < fl.count; ++k)
                if (FAILED(hr = loadObject(0)))
                    return hr;
        }
        selected.push_back(std::move(fl));
    }
    lists = std::move(selected);
    return S_OK;
}

// Field 7: names become references now that every object exists. A failing context record is
// ignored (the object stays without the references it names) and the next one is read from
// where it was rewound.
HRESULT ZYN3DScene::LoadContextSection(ZYNStream* s, const std::vector<FileList>& lists)
{
    const DWORD size = s->GetSize();
    for (const FileList& fl : lists) {
        HRESULT hr;
        if (fl.partial) {
            for (const FileList::Entity& e : fl.entities) {
                if (e.context >= size)
                    continue;  // a class without context record at the very end of the file
                if (FAILED(hr = SeekTo(s, e.context)))
                    return hr;
                PersistWithContext(e.object, s, this, GENERIC_READ);
            }
            continue;
        }
        if (FAILED(hr = ReadSectionHeader(s, fl.contexts, fl.list, fl.count)))
            return hr;
        for (const FileList::Entity& e : fl.entities)
            PersistWithContext(e.object, s, this, GENERIC_READ);
    }
    return S_OK;
}

// Fields 4 and 5, read when the loading scene's own flag says so; a file flag of 0 means no block.
HRESULT ZYN3DScene::LoadNavigatorBlock(ZYNStream* s, DWORD navigatorPos)
{
    BYTE present = 0;
    HRESULT hr;
    if (FAILED(hr = SeekTo(s, navigatorPos)) || FAILED(hr = ReadU8(s, present)) || !present)
        return hr;
    BYTE hasCamera = 0;
    if (FAILED(hr = ReadU8(s, hasCamera)))
        return hr;
    if (hasCamera == 1 &&
        FAILED(hr = ZYNReadReference<ZYN3DCamera>(s, this, kMaskCameras, [&](ZYN3DCamera* c) { SetCurrentCamera(c); })))
        return hr;
    if (FAILED(hr = Persist(&m_navigator, s, GENERIC_READ)))
        return hr;
    DWORD ambient = 0;
    float t = 0, spare = 0;
    if (FAILED(hr = ReadU32(s, ambient)) || FAILED(hr = ReadF32(s, t)) || FAILED(hr = ReadF32(s, spare)))
        return hr;
    m_ambient = ambient;
    m_sceneTime = t;
    m_spare = spare;
    return S_OK;
}

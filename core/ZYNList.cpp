/*
 * Keeps fixed-size payloads in a doubly linked chain and moves removed nodes to a second chain of
 * spares, which Append draws on before it allocates. Both chains use the same link fields behind
 * the payload, so a node can be in only one of them at a time. A node leaving the list goes
 * through the hook, if one is set, before it is pooled or freed. Save writes the payloads from
 * head to tail, and Load feeds them back through Append.
 */
#include "core/ZYNList.h"

#include <cstdlib>
#include <cstring>

#include "core/ZYNRecordIO.h"
#include "core/ZYNStream.h"

// Rounding up to pointer alignment puts the links of a 12-byte payload at offset 16 when pointers
// take 8 bytes: (12 + 7) / 8 * 8. A size of 0 is raised to 1.
ZYNList::ZYNList(DWORD payloadSize, bool holdsPointers)
    : m_payloadSize(payloadSize ? payloadSize : 1), m_holdsPointers(holdsPointers)
{
    // The links follow the payload, aligned for pointers.
    m_linkOffset = (m_payloadSize + alignof(void*) - 1) / alignof(void*) * alignof(void*);
}

ZYNList::~ZYNList()
{
    // RemoveAll can refill the pool, so the purge has to come second or those spares would leak.
    RemoveAll();
    PurgePool();
}

ZYNList::Links* ZYNList::LinksOf(const void* node) const
{
    return reinterpret_cast<Links*>(static_cast<BYTE*>(const_cast<void*>(node)) + m_linkOffset);
}

void* ZYNList::NewNode() { return ZYN_ALLOC(m_linkOffset + sizeof(Links)); }

void ZYNList::DeleteNode(void* node) { ZYN_FREE(node); }

void* ZYNList::Next(const void* node) const { return node ? LinksOf(node)->next : nullptr; }

void* ZYNList::Prev(const void* node) const { return node ? LinksOf(node)->prev : nullptr; }

// The pool of spare nodes is a list of its own, newest first.
void ZYNList::PoolPut(void* node)
{
    Links* links = LinksOf(node);
    links->prev = nullptr;
    links->next = m_pool;
    if (m_pool)
        LinksOf(m_pool)->prev = node;
    m_pool = node;
    ++m_poolCount;
}

void* ZYNList::PoolTake()
{
    void* node = m_pool;
    m_pool = LinksOf(node)->next;
    if (m_pool)
        LinksOf(m_pool)->prev = nullptr;
    --m_poolCount;
    return node;
}

void* ZYNList::Append(const void* payload)
{
    if (payload == nullptr)
        return nullptr;
    void* node;
    if (m_pool != nullptr) {
        node = PoolTake();
    } else {
        node = NewNode();
        if (node == nullptr)
            return nullptr;
    }
    std::memcpy(node, payload, m_payloadSize);
    Links* links = LinksOf(node);
    links->next = nullptr;
    links->prev = m_tail;
    if (m_tail)
        LinksOf(m_tail)->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_count;
    return node;
}

void* ZYNList::Find(const void* payload) const
{
    if (payload == nullptr)
        return nullptr;
    // Raw bytes decide equality, so padding inside a payload counts and 0.0f does not match -0.0f.
    for (void* node = m_head; node; node = LinksOf(node)->next)
        if (std::memcmp(node, payload, m_payloadSize) == 0)
            return node;
    return nullptr;
}

void ZYNList::RemoveNode(void* node)
{
    if (node == nullptr || m_count == 0)
        return;
    Links* links = LinksOf(node);
    if (links->prev)
        LinksOf(links->prev)->next = links->next;
    else
        m_head = links->next;
    if (links->next)
        LinksOf(links->next)->prev = links->prev;
    else
        m_tail = links->prev;
    // The hook runs before the node can be freed; the node is already unlinked, but m_count still
    // includes it.
    if (ElementHook)
        ElementHook(node);
    if (m_poolCount < m_poolLimit)
        PoolPut(node);
    else
        DeleteNode(node);
    if (--m_count == 0)
        RemoveAll();
}

void ZYNList::RemoveAll()
{
    void* node = m_head;
    // With a limit of 256, 254 spares and nodes A to E, A and B fill the pool, then E, D and C are
    // deleted in that order. The hook sees the nodes in the same sequence.
    while (node && m_poolCount < m_poolLimit) {
        // PoolPut overwrites the next link, so it is read first.
        void* next = LinksOf(node)->next;
        if (ElementHook)
            ElementHook(node);
        PoolPut(node);
        node = next;
    }
    // What the pool cannot take is deleted, walking back from the tail to the first of them.
    if (node) {
        void* cur = m_tail;
        for (;;) {
            void* prev = LinksOf(cur)->prev;
            if (ElementHook)
                ElementHook(cur);
            DeleteNode(cur);
            // The prev link of this node can lead to one that has just become a spare, so the walk
            // must end here.
            if (cur == node)
                break;
            cur = prev;
        }
    }
    m_head = m_tail = nullptr;
    m_count = 0;
}

void ZYNList::SetPoolLimit(DWORD n)
{
    while (m_poolCount > n)
        DeleteNode(PoolTake());
    m_poolLimit = n;
}

void ZYNList::PurgePool()
{
    while (m_pool) {
        void* next = LinksOf(m_pool)->next;
        DeleteNode(m_pool);
        m_pool = next;
    }
    m_poolCount = 0;
}

HRESULT ZYNList::Save(ZYNStream* stream)
{
    if (m_holdsPointers)
        return E_NOTIMPL;
    if (stream == nullptr)
        return E_POINTER;
    HRESULT hr;
    if (FAILED(hr = zynrec::WriteStr(stream, zynrec::kListTag)) || FAILED(hr = ZYNObject::Save(stream)) ||
        FAILED(hr = zynrec::WriteListFields(stream, static_cast<WORD>(m_payloadSize), m_poolLimit, m_count)))
        return hr;
    for (void* node = m_head; node; node = LinksOf(node)->next) {
        hr = zynrec::WriteBytes(stream, node, m_payloadSize);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT ZYNList::Load(ZYNStream* stream)
{
    if (m_holdsPointers)
        return E_NOTIMPL;
    if (stream == nullptr)
        return E_POINTER;
    if (FAILED(zynrec::ReadTagChecked(stream, zynrec::kListTag)))
        return E_FAIL;
    HRESULT hr = ZYNObject::Load(stream);
    if (FAILED(hr))
        return hr;
    DWORD poolLimit = 0;
    DWORD count = 0;
    // Every payload must be in the stream before the first one is appended.
    if (FAILED(hr = zynrec::ReadListFields(stream, static_cast<WORD>(m_payloadSize), poolLimit, count)))
        return hr;
    // The stored limit replaces the current one and can free spares at once.
    SetPoolLimit(poolLimit);
    BYTE* scratch = static_cast<BYTE*>(std::malloc(m_payloadSize));
    if (scratch == nullptr)
        return E_OUTOFMEMORY;
    hr = S_OK;
    for (DWORD i = 0; i < count; ++i) {
        hr = zynrec::ReadBytes(stream, scratch, m_payloadSize);
        if (FAILED(hr))
            break;
        // Append copies the bytes, so one buffer serves every payload. Payloads appended before a
        // failure stay in the list.
        if (Append(scratch) == nullptr) {
            hr = E_OUTOFMEMORY;
            break;
        }
        hr = S_OK;
    }
    std::free(scratch);
    return hr;
}

// ZYNList: a persistent doubly linked list of fixed-size payloads that recycles its nodes
// through a bounded pool of spare nodes, with a hook called for every payload that leaves.
//
// Owns its nodes (live and spare); never what a payload points to (no references taken). A
// node is its payload first, so a node pointer is a payload pointer; next and previous links
// follow the payload. A list of pointers refuses to persist (E_NOTIMPL), as ZYNArray does.
// Application thread only.
#pragma once

#include <type_traits>

#include "core/ZYNArray.h"

class ZYNList : public ZYNObject {
public:
    // payloadSize in bytes (1..0xFFFF). holdsPointers marks a list of pointers (never persisted).
    explicit ZYNList(DWORD payloadSize, bool holdsPointers = false);
    ~ZYNList() override;

    // Copies payloadSize bytes from payload into a spare or new node linked after the tail.
    // Returns the node (= its payload), or null on allocation failure (list unchanged).
    void* Append(const void* payload);
    // First node from the head whose payload equals the given bytes, or null.
    void* Find(const void* payload) const;
    // Unlinks a node of this list, runs the hook on it, and keeps it as a spare while the pool
    // is below PoolLimit, else deletes it.
    void RemoveNode(void* node);
    // Moves nodes from the head into the pool while it is below PoolLimit, deletes the rest
    // (walking back from the tail); the hook runs on every node.
    void RemoveAll();
    // Lowers the pool to n spare nodes if it holds more, then PoolLimit = n.
    void SetPoolLimit(DWORD n);
    void PurgePool();

    void* GetHead() const { return m_head; }
    void* GetTail() const { return m_tail; }
    // Neighbours of a node of this list; null at the ends. Read Next before removing a node.
    void* Next(const void* node) const;
    void* Prev(const void* node) const;
    DWORD GetCount() const { return m_count; }
    DWORD GetPoolCount() const { return m_poolCount; }
    DWORD GetPoolLimit() const { return m_poolLimit; }
    DWORD GetPayloadSize() const { return m_payloadSize; }
    bool HoldsPointers() const { return m_holdsPointers; }

    // Record: "ZYNList", name, payload size (16-bit), PoolLimit, count, each payload head to tail.
    HRESULT Save(ZYNStream* stream) override;
    // Appends the stored payloads after the current ones. E_FAIL for a wrong tag, a different
    // payload size, a count beyond the bytes left or a short read; E_OUTOFMEMORY. E_NOTIMPL for
    // pointer lists.
    HRESULT Load(ZYNStream* stream) override;
    ZYNObjectType GetType() const override { return ZYNOBJ_LIST; }
    bool IsPersistent() const override { return !m_holdsPointers; }

    // Called for every payload that leaves the list; null on construction.
    ZYNElementHook ElementHook = nullptr;

private:
    struct Links {
        void* next;
        void* prev;
    };
    Links* LinksOf(const void* node) const;
    void* NewNode();
    void DeleteNode(void* node);
    void PoolPut(void* node);  // the pool is not full
    void* PoolTake();          // the pool is not empty

    void* m_head = nullptr;
    void* m_tail = nullptr;
    void* m_pool = nullptr;
    DWORD m_count = 0;
    DWORD m_poolCount = 0;
    DWORD m_poolLimit = 256;
    DWORD m_payloadSize;
    size_t m_linkOffset;
    bool m_holdsPointers;
};

// Typed view of a ZYNList; T must be trivially copyable. Pointer payloads never persist.
//   for (T* p = list.First(); p; p = list.Next(p)) ...
template <class T>
class ZYNListOf : public ZYNList {
    static_assert(std::is_trivially_copyable_v<T>, "payloads are moved as raw bytes");

public:
    ZYNListOf() : ZYNList(sizeof(T), std::is_pointer_v<T>) {}

    T* Append(const T& value) { return static_cast<T*>(ZYNList::Append(&value)); }
    T* Find(const T& value) const { return static_cast<T*>(ZYNList::Find(&value)); }
    T* First() const { return static_cast<T*>(GetHead()); }
    T* Last() const { return static_cast<T*>(GetTail()); }
    T* Next(const T* node) const { return static_cast<T*>(ZYNList::Next(node)); }
    T* Prev(const T* node) const { return static_cast<T*>(ZYNList::Prev(node)); }
    void Remove(T* node) { RemoveNode(node); }
};

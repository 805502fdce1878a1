#pragma once
// Container templates shared by the programs, the plug-ins and the engine: a per-stream-type
// triple and a list of pointers that may own its items.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "kxutil/kxassert.h"

// Position text of the reports made by the accessors below.
#define KXUTIL_TRIPLET_POS "kxutil(332)"

// One value per stream type: video (1), audio (2) and subtitle (4), in that order.
// Another type code is a caller's error: it is reported through kxAssertFail and
// reading gives T() (0 or null), a reference gives the video member, setting stores
// nothing.
template <class T>
class KxAVS3plet {
public:
    T video{};
    T audio{};
    T subtitle{};

    KxAVS3plet() = default;
    KxAVS3plet(const T& v, const T& a, const T& s) : video(v), audio(a), subtitle(s) {}
    // All three members set to `all`.
    explicit KxAVS3plet(const T& all) : video(all), audio(all), subtitle(all) {}

    static bool isType(int type) { return type == 1 || type == 2 || type == 4; }

    // Reads the member of a type.
    T get(int type) const
    {
        switch (type) {
        case 1: return video;
        case 2: return audio;
        case 4: return subtitle;
        default:
            kxAssertFail(KXUTIL_TRIPLET_POS, "KxAVS3plet::get: invalid stream type");
            return T();
        }
    }

    // The member of a type (the video member for another type).
    T& at(int type)
    {
        switch (type) {
        case 1: return video;
        case 2: return audio;
        case 4: return subtitle;
        default:
            kxAssertFail(KXUTIL_TRIPLET_POS, "KxAVS3plet::at: invalid stream type");
            return video;
        }
    }
    const T& at(int type) const { return const_cast<KxAVS3plet*>(this)->at(type); }
    T& operator[](int type) { return at(type); }
    const T& operator[](int type) const { return at(type); }

    // Sets the member of a type (nothing for another type).
    void set(int type, const T& value)
    {
        switch (type) {
        case 1: video = value; break;
        case 2: audio = value; break;
        case 4: subtitle = value; break;
        default:
            kxAssertFail(KXUTIL_TRIPLET_POS, "KxAVS3plet::set: invalid stream type");
            break;
        }
    }

    // Sets all three members.
    void fill(const T& value) { video = audio = subtitle = value; }
    void clear() { fill(T()); }
    // video + audio + subtitle (for counts).
    T total() const { return video + audio + subtitle; }

    bool operator==(const KxAVS3plet& o) const
    {
        return video == o.video && audio == o.audio && subtitle == o.subtitle;
    }
    bool operator!=(const KxAVS3plet& o) const { return !(*this == o); }
};

// A list of pointers. When it owns its items, removing an item deletes it, and so do
// clear() and the destructor; take() hands an item out without deleting it.
// A copy never owns: it lists the same objects, which stay the original's.
template <class T>
class TPtrList {
public:
    using iterator = typename std::vector<T*>::iterator;
    using const_iterator = typename std::vector<T*>::const_iterator;

    explicit TPtrList(bool ownsItems = false) : m_owns(ownsItems) {}
    ~TPtrList() { clear(); }

    // A copy is a view: it never owns the items it shares with the original, so that each
    // item is deleted once (by the owner it came from).
    TPtrList(const TPtrList& o) : m_items(o.m_items), m_owns(false) {}
    TPtrList& operator=(const TPtrList& o)
    {
        if (this != &o) {
            clear();
            m_items = o.m_items;
            m_owns = false;
        }
        return *this;
    }
    TPtrList(TPtrList&& o) noexcept : m_items(std::move(o.m_items)), m_owns(o.m_owns)
    {
        o.m_items.clear();
    }
    TPtrList& operator=(TPtrList&& o) noexcept
    {
        if (this != &o) {
            clear();
            m_items = std::move(o.m_items);
            m_owns = o.m_owns;
            o.m_items.clear();
        }
        return *this;
    }

    bool ownsItems() const { return m_owns; }
    void setOwnsItems(bool owns) { m_owns = owns; }

    int size() const { return static_cast<int>(m_items.size()); }
    int count() const { return size(); }
    bool isEmpty() const { return m_items.empty(); }
    bool empty() const { return m_items.empty(); }

    void append(T* item) { m_items.push_back(item); }
    void push_back(T* item) { m_items.push_back(item); }
    // Inserts before index i (appends when i is out of range).
    void insert(int i, T* item)
    {
        if (i < 0 || i >= size())
            m_items.push_back(item);
        else
            m_items.insert(m_items.begin() + i, item);
    }

    // The item at i, or null when i is out of range.
    T* at(int i) const { return (i >= 0 && i < size()) ? m_items[static_cast<size_t>(i)] : nullptr; }
    T* operator[](int i) const { return at(i); }
    T* first() const { return at(0); }
    T* last() const { return at(size() - 1); }

    int indexOf(const T* item, int from = 0) const
    {
        for (int i = std::max(from, 0); i < size(); ++i)
            if (m_items[static_cast<size_t>(i)] == item)
                return i;
        return -1;
    }
    bool contains(const T* item) const { return indexOf(item) >= 0; }

    // Removes (and, when owning, deletes) the item at i; false when out of range.
    bool remove(int i)
    {
        if (i < 0 || i >= size())
            return false;
        T* item = take(i);
        if (m_owns)
            delete item;
        return true;
    }
    // Removes (and, when owning, deletes) the first occurrence of item.
    bool remove(T* item)
    {
        const int i = indexOf(item);
        return i >= 0 && remove(i);
    }
    // Removes the item at i without deleting it (null when out of range).
    T* take(int i)
    {
        if (i < 0 || i >= size())
            return nullptr;
        T* item = m_items[static_cast<size_t>(i)];
        m_items.erase(m_items.begin() + i);
        return item;
    }
    bool take(T* item)
    {
        const int i = indexOf(item);
        return i >= 0 && (take(i), true);
    }
    // Removes every item (deleting them when owning).
    void clear()
    {
        std::vector<T*> items;
        items.swap(m_items);
        if (m_owns)
            for (T* item : items)
                delete item;
    }
    void swap(int i, int j)
    {
        if (i >= 0 && j >= 0 && i < size() && j < size())
            std::swap(m_items[static_cast<size_t>(i)], m_items[static_cast<size_t>(j)]);
    }

    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    const std::vector<T*>& items() const { return m_items; }

private:
    std::vector<T*> m_items;
    bool m_owns = false;
};

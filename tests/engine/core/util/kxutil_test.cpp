// The shared templates: per-type triples and pointer lists.

#include <gtest/gtest.h>

#include <string>

#include "assert_recorder.h"
#include "kxplugcore/kxdefs.h"
#include "kxutil/kxcontainers.h"

// --- KxAVS3plet ----------------------------------------------------------------------

TEST(AVS3pletTest, MembersByType)
{
    AssertRecorder rec;
    KxAVS3plet<int> t;
    EXPECT_EQ(t.total(), 0);
    struct {
        int type;
        int value;
        int KxAVS3plet<int>::*member;
    } cases[] = {
        {KX_STREAM_VIDEO, 11, &KxAVS3plet<int>::video},
        {KX_STREAM_AUDIO, 22, &KxAVS3plet<int>::audio},
        {KX_STREAM_SUBPIC, 44, &KxAVS3plet<int>::subtitle},
    };
    // Each row writes through set(), adds one through at() and checks that operator[] refers to
    // the same member: audio goes from 22 to 23. The members then hold 12, 23 and 45, so total()
    // is 80.
    for (const auto& c : cases) {
        t.set(c.type, c.value);
        EXPECT_EQ(t.*c.member, c.value);
        EXPECT_EQ(t.get(c.type), c.value);
        t.at(c.type) += 1;
        EXPECT_EQ(t.*c.member, c.value + 1);
        EXPECT_EQ(&t[c.type], &(t.*c.member));
    }
    EXPECT_EQ(t.total(), 12 + 23 + 45);
    EXPECT_TRUE(rec.take().empty());
}

namespace {
// Values that select no single member. The expected counts below use std::size, so an entry can be
// added without changing them.
const int kBadTypes[] = {0, 3, 5, 8, KX_STREAM_ALL, -1};
}

TEST(AVS3pletTest, ReadOfAnotherTypeReportsAndGivesZero)
{
    AssertRecorder rec;
    const KxAVS3plet<int> t(7, 8, 9);
    for (int type : kBadTypes)
        EXPECT_EQ(t.get(type), 0) << type;
    const auto reports = rec.take();
    ASSERT_EQ(reports.size(), std::size(kBadTypes));
    for (const auto& r : reports)
        EXPECT_EQ(r.position, "kxutil(332)");
}

TEST(AVS3pletTest, ReferenceOfAnotherTypeReportsAndGivesTheVideoMember)
{
    AssertRecorder rec;
    KxAVS3plet<int> t(7, 8, 9);
    for (int type : kBadTypes) {
        EXPECT_EQ(&t.at(type), &t.video) << type;
        // A second report for this type, and a write that lands in video: six rounds of 10 turn 7
        // into 67.
        t[type] += 10;
    }
    EXPECT_EQ(t.video, 7 + 10 * static_cast<int>(std::size(kBadTypes)));
    EXPECT_EQ(t.audio, 8);
    EXPECT_EQ(t.subtitle, 9);
    const KxAVS3plet<int>& ct = t;
    EXPECT_EQ(&ct.at(3), &t.video);
    const auto reports = rec.take();
    // at() and operator[] report once per type, 12 in all, and the const at() above adds one,
    // which makes 13.
    EXPECT_EQ(reports.size(), 2 * std::size(kBadTypes) + 1);
    for (const auto& r : reports)
        EXPECT_EQ(r.position, "kxutil(332)");
}

// Unlike at(), set() must not fall back to video, or 7 would become 100.
TEST(AVS3pletTest, SetOfAnotherTypeReportsAndStoresNothing)
{
    AssertRecorder rec;
    KxAVS3plet<int> t(7, 8, 9);
    for (int type : kBadTypes)
        t.set(type, 100);
    EXPECT_EQ(t, KxAVS3plet<int>(7, 8, 9));
    const auto reports = rec.take();
    ASSERT_EQ(reports.size(), std::size(kBadTypes));
    EXPECT_EQ(reports[0].position, "kxutil(332)");
}

TEST(AVS3pletTest, PointerTriples)
{
    AssertRecorder rec;
    int a = 1, b = 2;
    KxAVS3plet<int*> t;
    EXPECT_EQ(t.get(KX_STREAM_VIDEO), nullptr);
    t.set(KX_STREAM_AUDIO, &a);
    t.at(KX_STREAM_SUBPIC) = &b;
    EXPECT_EQ(t.audio, &a);
    EXPECT_EQ(t.subtitle, &b);
    EXPECT_EQ(t.get(16), nullptr);
    EXPECT_EQ(rec.take().size(), 1u);
    t.clear();
    EXPECT_EQ(t, KxAVS3plet<int*>());
}

// --- TPtrList ------------------------------------------------------------------------

namespace {

// Counts live objects so the tests can see deletions. A copy would not be counted, but its
// destruction would, so objects are handled by pointer.
struct Counted {
    explicit Counted(int v) : value(v) { ++alive; }
    ~Counted() { --alive; }
    int value;
    static int alive;
};
int Counted::alive = 0;

} // namespace

// Values 0 to 4 shrink to 1, 2, 3, 4 by index, to 1, 3, 4 by pointer, and to 3, 4 when take()
// hands out 1. take() leaves alive at 3, since the caller now owns the item and deletes it.
TEST(PtrListTest, OwningListDeletesWhatItDrops)
{
    Counted::alive = 0;
    {
        TPtrList<Counted> list(true);
        EXPECT_TRUE(list.ownsItems());
        for (int i = 0; i < 5; ++i)
            list.append(new Counted(i));
        EXPECT_EQ(Counted::alive, 5);
        EXPECT_TRUE(list.remove(0)); // by index
        EXPECT_EQ(Counted::alive, 4);
        EXPECT_TRUE(list.remove(list.at(1))); // by pointer: value 2
        EXPECT_EQ(Counted::alive, 3);
        EXPECT_FALSE(list.remove(7));
        EXPECT_FALSE(list.remove(static_cast<Counted*>(nullptr)));
        Counted* kept = list.take(0); // value 1, handed out
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->value, 1);
        EXPECT_EQ(Counted::alive, 3);
        delete kept;
        EXPECT_EQ(list.size(), 2);
        EXPECT_EQ(list.at(0)->value, 3);
        EXPECT_EQ(list.at(1)->value, 4);
    }
    EXPECT_EQ(Counted::alive, 0); // destructor deleted the rest

    TPtrList<Counted> list(true);
    list.append(new Counted(1));
    list.clear();
    EXPECT_EQ(Counted::alive, 0);
}

TEST(PtrListTest, NonOwningListLeavesItemsAlone)
{
    Counted::alive = 0;
    Counted a(1), b(2), c(3);
    {
        TPtrList<Counted> list;
        EXPECT_FALSE(list.ownsItems());
        list.append(&a);
        list.append(&c);
        list.insert(1, &b);
        list.insert(99, &a); // out of range appends
        EXPECT_EQ(list.count(), 4);
        // The list is now a, b, c, a: a search from index 1 skips the first a and finds index 3.
        // Removing a drops the first one, giving b, c, a, and the swap puts c in front.
        EXPECT_EQ(list.indexOf(&b), 1);
        EXPECT_EQ(list.indexOf(&a, 1), 3);
        EXPECT_EQ(list.first(), &a);
        EXPECT_EQ(list.last(), &a);
        EXPECT_EQ(list.at(-1), nullptr);
        EXPECT_EQ(list[4], nullptr);
        EXPECT_TRUE(list.remove(&a));
        EXPECT_TRUE(list.contains(&a)); // the second occurrence stays
        list.swap(0, 1);
        EXPECT_EQ(list.at(0), &c);
        list.clear();
        EXPECT_TRUE(list.isEmpty());
    }
    EXPECT_EQ(Counted::alive, 3);
}

TEST(PtrListTest, CopiesNeverOwnAndMovesTakeOwnership)
{
    Counted::alive = 0;
    TPtrList<Counted> owner(true);
    owner.append(new Counted(1));
    owner.append(new Counted(2));
    {
        // The copy holds the same pointers; if it owned them too, the two items would be deleted
        // twice. The count stays 2 when both copies end.
        TPtrList<Counted> copy(owner);
        EXPECT_FALSE(copy.ownsItems());
        EXPECT_EQ(copy.size(), 2);
        TPtrList<Counted> assigned;
        assigned = owner;
        EXPECT_FALSE(assigned.ownsItems());
    }
    EXPECT_EQ(Counted::alive, 2);
    {
        // The ownership flag moves along with the items, and owner is left empty, so they are
        // deleted once, by moved.
        TPtrList<Counted> moved(std::move(owner));
        EXPECT_TRUE(moved.ownsItems());
        EXPECT_TRUE(owner.isEmpty());
    }
    EXPECT_EQ(Counted::alive, 0);
}

TEST(PtrListTest, SettingTheFlagLater)
{
    Counted::alive = 0;
    TPtrList<Counted> list;
    list.append(new Counted(1));
    // Ownership counts at the moment of clear(), so an item appended before the flag was set is
    // deleted too.
    list.setOwnsItems(true);
    list.clear();
    EXPECT_EQ(Counted::alive, 0);
}

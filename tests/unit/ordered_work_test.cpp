// runOrdered: items worked on by several threads come back in the order they were made.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "core/ordered_work.h"

namespace {
// One unit of work: the making callback sets index, a worker fills value from it, and the emitting
// callback reads both.
struct Item {
    int index = -1;
    uint64_t value = 0;
};

// Uneven work, so that later items often finish before earlier ones.
uint64_t slowSquare(int i) {
    if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return uint64_t(i) * uint64_t(i);
}

// The making and emitting callbacks change this without a lock, so the tests rely on runOrdered
// never running them at the same time as each other.
struct Outcome {
    std::vector<int> emitted;
    std::vector<uint64_t> values;
    int made = 0;
};

// Runs items 0 .. n-1; emit stops after item stopAt (none when negative).
Outcome runItems(unsigned nThreads, int n, int stopAt = -1) {
    Outcome r;
    runOrdered<Item>(
        nThreads,
        [&](Item& it) {
            // Returning false ends the supply. The check comes before the item is numbered, so
            // made finishes at n and not one above it.
            if (r.made == n) return false;
            it.index = r.made++;
            return true;
        },
        [] { return 0; },
        [](int&, Item& it) {
            // Workers write only to the item they were handed and leave r alone, which is why no
            // lock is needed here.
            it.value = slowSquare(it.index);
        },
        [&](Item& it) {
            r.emitted.push_back(it.index);
            r.values.push_back(it.value);
            // Indexes start at 0, so the default stopAt of -1 never matches and every item is
            // taken.
            return it.index != stopAt;
        });
    return r;
}
}  // namespace

TEST(RunOrdered, EveryItemOnceInTheOrderMade) {
    for (unsigned nThreads : {1u, 2u, 3u, 8u}) {
        // The counts include no items at all and fewer items than threads, where some workers find
        // nothing to do.
        for (int n : {0, 1, 5, 200}) {
            Outcome r = runItems(nThreads, n);
            ASSERT_EQ(r.emitted.size(), size_t(n)) << nThreads;
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(r.emitted[size_t(i)], i) << nThreads;
                EXPECT_EQ(r.values[size_t(i)], uint64_t(i) * uint64_t(i)) << nThreads;
            }
        }
    }
}

TEST(RunOrdered, EmitFalseTakesNoLaterItemAndMakesFewAhead) {
    for (unsigned nThreads : {1u, 2u, 8u}) {
        Outcome r = runItems(nThreads, 1000, 10);
        // The item for which emit returns false has itself been taken, so stopping at index 10
        // leaves the 11 items 0 to 10.
        ASSERT_EQ(r.emitted.size(), 11u) << nThreads;
        EXPECT_EQ(r.emitted.back(), 10);
        // items are made at most two per thread ahead of the one taken back
        EXPECT_LE(r.made, 11 + 2 * int(nThreads)) << nThreads;
    }
}

TEST(RunOrdered, WorkerStateIsOwnedByOneThread) {
    std::mutex m;
    std::set<std::thread::id> owners;
    struct Counter {
        std::thread::id owner;
        int count = 0;
    };
    int made = 0;
    std::vector<int> order;
    runOrdered<Item>(
        4, [&](Item& it) { return made < 300 ? (it.index = made++, true) : false; }, [] { return Counter(); },
        [&](Counter& c, Item& it) {
            // The first item a state object sees fixes its owner; any later item that reaches the
            // same object on another thread fails the next check.
            if (c.count++ == 0) c.owner = std::this_thread::get_id();
            EXPECT_EQ(c.owner, std::this_thread::get_id());
            // The set is shared by all workers and needs the lock, while c is used without one
            // because it belongs to a single thread.
            std::lock_guard lock(m);
            owners.insert(std::this_thread::get_id());
            it.value = uint64_t(it.index);
        },
        [&](Item& it) {
            order.push_back(int(it.value));
            return true;
        });
    ASSERT_EQ(order.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(order[size_t(i)], i);
    // Only an upper bound can be asked for, since a quick worker may leave nothing for another.
    EXPECT_LE(owners.size(), 4u);
}

TEST(RunOrdered, FailureOfTheWorkIsThrownInItsTurn) {
    for (unsigned nThreads : {1u, 3u}) {
        int made = 0;
        std::vector<int> emitted;
        EXPECT_THROW(runOrdered<Item>(
                         nThreads, [&](Item& it) { return made < 100 ? (it.index = made++, true) : false; },
                         [] { return 0; },
                         [](int&, Item& it) {
                             // Threads may already have worked on items after 20 by then. The
                             // exception still has to wait until items 0 to 19 have been emitted,
                             // and nothing may be emitted after it.
                             if (it.index == 20) throw std::bad_alloc();
                         },
                         [&](Item& it) {
                             emitted.push_back(it.index);
                             return true;
                         }),
                     std::bad_alloc);
        ASSERT_EQ(emitted.size(), 20u) << nThreads;
        EXPECT_EQ(emitted.back(), 19);
    }
}

TEST(RunOrdered, MayMakeBoundsTheItemsAlive) {
    for (unsigned nThreads : {2u, 8u}) {
        int made = 0, emitted = 0, mostAlive = 0;
        std::vector<int> order;
        runOrdered<Item>(
            nThreads,
            [&](Item& it) {
                if (made == 100) return false;
                it.index = made++;
                // Measured just after an item is made, when the number alive is at its highest.
                mostAlive = std::max(mostAlive, made - emitted);
                return true;
            },
            [] { return 0; }, [](int&, Item& it) { it.value = slowSquare(it.index); },
            [&](Item& it) {
                order.push_back(it.index);
                ++emitted;
                return true;
            },
            [&] { return made - emitted < 3; });
        ASSERT_EQ(order.size(), 100u);
        for (int i = 0; i < 100; ++i) EXPECT_EQ(order[size_t(i)], i);
        // With two items alive another may be made, which gives 3, and then making has to wait for
        // an emit. Asking for exactly 3 also shows that items really are made ahead.
        EXPECT_EQ(mostAlive, 3) << nThreads;
    }
}

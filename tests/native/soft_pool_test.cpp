// soft_pool_test.cpp: the software renderer's worker pool, built into the test itself: every
// job of a run done once, whatever the pool could start, and a pool the system gives fewer
// threads than asked for still running every job instead of ending the process.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "nme/native/soft_pool.hpp"

namespace zel::native_test {
namespace {

using nme::native::detail::soft::Pool;

// Counts, for each job of a run, how often it ran and on which worker.
struct Tally {
    explicit Tally(uint32_t n) : runs(n) {}
    std::vector<std::atomic<int>> runs;
    std::atomic<int> maxWorker{-1};

    static void job(void* ctx, int worker, uint32_t i) {
        auto& t = *static_cast<Tally*>(ctx);
        t.runs[i].fetch_add(1);
        int seen = t.maxWorker.load();
        while (worker > seen && !t.maxWorker.compare_exchange_weak(seen, worker)) {
        }
    }
};

void expectEveryJobOnce(Pool& pool, uint32_t count) {
    Tally t(count);
    pool.run(count, Tally::job, &t);
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(t.runs[i].load(), 1) << "job " << i;
    EXPECT_LT(t.maxWorker.load(), pool.size()) << "a worker index past the pool's size";
}

TEST(SoftPool, ThreadsTheSystemWillNotStartLeaveFewerWorkersThatStillRunEveryJob) {
    struct Case {
        const char* what;
        int asked, startable, expect;
    };
    const Case cases[] = {
        {"no limit", 4, -1, 4},
        {"one thread short", 4, 2, 3},
        {"no thread at all: the caller alone", 4, 0, 1},
        {"the caller alone asks for no thread", 1, 0, 1},
        {"more startable than asked", 3, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pool pool;
        pool.limitStartsForTesting(c.startable);
        pool.resize(c.asked);
        EXPECT_EQ(pool.size(), c.expect);
        for (uint32_t count : {1u, 7u, 1000u}) expectEveryJobOnce(pool, count);
    }
}

TEST(SoftPool, AResizeAfterAShortStartStartsTheFullCountOnceThreadsAreThere) {
    Pool pool;
    pool.limitStartsForTesting(1);
    pool.resize(6);
    ASSERT_EQ(pool.size(), 2);
    pool.limitStartsForTesting(-1);
    pool.resize(6);
    EXPECT_EQ(pool.size(), 6);
    expectEveryJobOnce(pool, 500);
    pool.resize(0);
    EXPECT_EQ(pool.size(), 1);
    expectEveryJobOnce(pool, 3);
}

}  // namespace
}  // namespace zel::native_test

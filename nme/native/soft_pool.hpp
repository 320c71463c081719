// soft_pool.hpp: the software renderer's worker pool: threads made once, woken for each
// batch of jobs, which they take in turn from a shared counter until none is left. What a
// job does is the caller's; which job lands on which worker never changes the picture.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace nme::native::detail::soft {

// How many CPUs this process may run on (its affinity mask), at least 1.
int affinityCpus();

class Pool {
public:
    using Job = void (*)(void* ctx, int worker, uint32_t index);

    Pool() = default;
    ~Pool() { resize(0); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Participants in a run, the calling thread included; 0 stops every thread. Fewer
    // when the system starts fewer threads than asked for: size() says how many.
    void resize(int participants) noexcept;
    int size() const { return participants_; }
    // Lets the next resizes start at most n threads, as if the system would start no more;
    // -1 lifts the limit. For the tests of a pool the system runs short of threads for.
    void limitStartsForTesting(int n) { startLimit_ = n; }
    // Runs job(ctx, worker, i) for every i in [0, count) and returns when all are done;
    // worker is 0 for the caller and 1..size()-1 for the threads.
    void run(uint32_t count, Job job, void* ctx);

private:
    void work(int worker);
    void drain(int worker);

    std::vector<std::thread> threads_;
    int participants_ = 1;
    std::mutex m_;
    std::condition_variable wake_, done_;
    uint64_t generation_ = 0;
    bool stop_ = false;
    int busy_ = 0;
    Job job_ = nullptr;
    void* ctx_ = nullptr;
    uint32_t count_ = 0;
    std::atomic<uint32_t> next_{0};
    int startLimit_ = -1;
};

}  // namespace nme::native::detail::soft

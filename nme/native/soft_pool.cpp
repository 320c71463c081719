// soft_pool.cpp: the software renderer's worker pool (soft_pool.hpp): starting and stopping
// its threads, and handing them a batch of jobs. What the jobs draw is soft_renderer.cpp's.
#include "nme/native/soft_pool.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <exception>
#include <system_error>

namespace nme::native::detail::soft {

int affinityCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

void Pool::resize(int participants) noexcept {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    stop_ = false;
    participants_ = 1;
    if (participants <= 1) return;
    // A thread the system will not start (std::system_error, when the process is out of
    // threads or memory for their stacks) leaves the pool with the workers it has: fewer
    // of them draw the same picture, where the exception would end the process.
    try {
        threads_.reserve(size_t(participants - 1));
        for (int i = 1; i < participants; ++i) {
            if (startLimit_ >= 0 && int(threads_.size()) >= startLimit_)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            threads_.emplace_back([this, i] { work(i); });
            // Named, so that a look at the process from outside (top, a test) shows who draws.
            pthread_setname_np(threads_.back().native_handle(), "soft-raster");
        }
    } catch (const std::exception&) {
    }
    participants_ = 1 + int(threads_.size());
}

void Pool::drain(int worker) {
    for (;;) {
        const uint32_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= count_) return;
        job_(ctx_, worker, i);
    }
}

void Pool::work(int worker) {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
        }
        drain(worker);
        std::lock_guard<std::mutex> lock(m_);
        if (--busy_ == 0) done_.notify_one();
    }
}

void Pool::run(uint32_t count, Job job, void* ctx) {
    if (count == 0) return;
    if (threads_.empty() || count == 1) {
        for (uint32_t i = 0; i < count; ++i) job(ctx, 0, i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        job_ = job;
        ctx_ = ctx;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        busy_ = int(threads_.size());
        ++generation_;
    }
    wake_.notify_all();
    drain(0);
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [&] { return busy_ == 0; });
}

}  // namespace nme::native::detail::soft

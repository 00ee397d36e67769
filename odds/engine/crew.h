// Threads that share a walk's steps: each step's work cut into numbered pieces, taken one at a
// time by whichever thread is free; the calling thread takes its share and waits for the rest.
// What a piece computes must not depend on the thread that takes it (each writes its own
// cells and sums), so a walk's results are the same whatever the thread count. One job may run
// beside the steps on one helper (`aside`), which takes no piece meanwhile.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace odds {

/// The most threads a walk takes (0: the engine's default, min(4, the processor's threads)).
extern std::atomic<unsigned> walk_threads;

/// The pieces of a step a thread of a walk takes at once, where the walk reads it (0: the
/// walk's own default). The results are the same whatever the count.
extern std::atomic<unsigned> walk_run_pieces;

/// The threads a walk is to take now: the setting, or its default.
inline unsigned threads_to_take() {
    const unsigned set = walk_threads.load(std::memory_order_relaxed);
    if (set != 0) return set;
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

/// The helpers of one walk, for its life: `size() - 1` threads beside the caller.
class Crew {
public:
    explicit Crew(unsigned threads) {
        for (unsigned t = 1; t < threads; ++t) helpers_.emplace_back([this] { help(); });
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    /// Stops the helpers, the one running the job aside at the job's next look at stopping().
    ~Crew() {
        stop_.store(true, std::memory_order_release);
        for (std::thread& t : helpers_) t.join();
    }

    unsigned size() const { return static_cast<unsigned>(helpers_.size()) + 1; }

    /// Hands `job` to the first helper free, which runs it beside the rounds (their pieces
    /// taken by the other threads meanwhile) and then takes pieces again; with no helper, runs
    /// it here at once. The job must share nothing mutable with the rounds but its own outputs,
    /// read once aside_done() says so, and should end soon once stopping() says so.
    void aside(std::function<void()> job) {
        if (helpers_.empty()) {
            job();
            aside_.store(kDone, std::memory_order_release);
            return;
        }
        job_ = std::move(job);
        aside_.store(kPosted, std::memory_order_release);
    }

    /// Whether the job aside has ended: its outputs may then be read.
    bool aside_done() const { return aside_.load(std::memory_order_acquire) == kDone; }

    /// Whether the crew is being torn down (an exception left the walk): a job aside ends.
    bool stopping() const { return stop_.load(std::memory_order_relaxed); }

    /// Waits for the job aside (if one was handed over), calling `wait` every 10 ms meanwhile
    /// (it may throw: the destructor then stops the job), and rethrows what the job threw.
    void join_aside(const std::function<void()>& wait) {
        std::unique_lock<std::mutex> lock(aside_lock_);
        while (aside_.load(std::memory_order_acquire) != kNone && !aside_done()) {
            if (aside_ended_.wait_for(lock, std::chrono::milliseconds(10),
                                      [this] { return aside_done(); }))
                break;
            lock.unlock();
            wait();
            lock.lock();
        }
        if (aside_failed_) std::rethrow_exception(std::exchange(aside_failed_, nullptr));
    }

    /// work(i) for every i in [0, n), spread over the threads; returns when all are done, and
    /// rethrows the first exception a piece threw (the other pieces still run).
    void run(std::size_t n, const std::function<void(std::size_t)>& work) {
        if (helpers_.empty() || n <= 1 || n >= kMostPieces) {
            for (std::size_t i = 0; i < n; ++i) work(i);
            return;
        }
        work_ = &work;
        done_.store(0, std::memory_order_relaxed);
        // A new round, its pieces numbered from 0: the helpers that take a ticket of it see
        // the fields above (release, and their acquire on the ticket).
        round_ = (round_ + 1) & 0xffff;
        tickets_.store(round_ << 48 | static_cast<std::uint64_t>(n) << 24,
                       std::memory_order_release);
        take();
        // Waiting on the last pieces, which are short: a spin, yielding now and then.
        for (unsigned spins = 0; done_.load(std::memory_order_acquire) < n; ++spins)
            if (spins % 64 == 63) std::this_thread::yield();
        if (failed_) {
            std::exception_ptr e = std::exchange(failed_, nullptr);
            std::rethrow_exception(e);
        }
    }

private:
    // A ticket: the round (bits 48 on), the round's pieces (24 to 47) and a piece (0 to 23).
    // Each names its round and its count itself, so a thread late from a round before can
    // never take a piece of a new round for one of the old.
    static constexpr std::size_t kMostPieces = std::size_t(1) << 23;

    /// Takes the round's pieces until none is left.
    void take() {
        for (;;) {
            const std::uint64_t t = tickets_.fetch_add(1, std::memory_order_acq_rel);
            const std::uint64_t piece = t & 0xffffff, count = (t >> 24) & 0xffffff;
            if (piece >= count) return;
            try {
                (*work_)(static_cast<std::size_t>(piece));
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failure_);
                if (!failed_) failed_ = std::current_exception();
            }
            done_.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    /// A helper: waits for each round, takes its pieces. Between rounds (the walk's own
    /// sequential steps, some microseconds) it spins, then yields: a sleep would cost each
    /// round a wake-up (tens of microseconds against a round of some hundreds).
    void help() {
        std::uint64_t seen = 0;
        for (unsigned spins = 0;;) {
            const std::uint64_t round = tickets_.load(std::memory_order_acquire) >> 48;
            if (round != seen) {
                seen = round;
                spins = 0;
                take();
                continue;
            }
            if (stop_.load(std::memory_order_acquire)) return;
            if (aside_.load(std::memory_order_acquire) == kPosted) {
                int posted = kPosted;
                if (aside_.compare_exchange_strong(posted, kTaken, std::memory_order_acq_rel))
                    run_aside();
                continue;
            }
            if (++spins % 64 == 0) std::this_thread::yield();
        }
    }

    /// The job aside, on the helper that took it: what it throws kept for join_aside.
    void run_aside() {
        std::exception_ptr failed;
        try {
            job_();
        } catch (...) {
            failed = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(aside_lock_);
        aside_failed_ = failed;
        aside_.store(kDone, std::memory_order_release);
        aside_ended_.notify_all();
    }

    std::vector<std::thread> helpers_;
    const std::function<void(std::size_t)>* work_ = nullptr;
    std::uint64_t round_ = 0;  // the caller's own count of rounds
    std::atomic<std::uint64_t> tickets_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<bool> stop_{false};
    std::mutex failure_;
    std::exception_ptr failed_;
    // The job aside: none, posted, taken by a helper, done (with what it threw, if anything).
    static constexpr int kNone = 0, kPosted = 1, kTaken = 2, kDone = 3;
    std::function<void()> job_;
    std::atomic<int> aside_{kNone};
    std::mutex aside_lock_;
    std::condition_variable aside_ended_;
    std::exception_ptr aside_failed_;
};

}  // namespace odds

// The stop token of a thread's engine calls: a flag that another thread raises and a deadline,
// both looked at where the engine's poll already looks for signals (poll_signals). A worker
// thread cannot be stopped by a signal (only the main thread runs their handlers), so a server
// that computes on worker threads stops an overtaken or overlong computation through this.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

namespace stop {

namespace nb = nanobind;
using clock = std::chrono::steady_clock;

/// A computation stopped because its token was cancelled (amber_ladder_odds._engine.Cancelled).
struct Cancelled : std::exception {
    const char* what() const noexcept override {
        return "the computation was cancelled through its stop token";
    }
};

/// A computation stopped at its deadline (amber_ladder_odds._engine.OverTime).
struct OverTime : std::exception {
    const char* what() const noexcept override { return "the computation ran past its deadline"; }
};

/// What the calling thread's computations stop at: the flag of the token it watches (none:
/// no flag) and its deadline.
struct Watched {
    std::shared_ptr<const std::atomic<bool>> flag;
    clock::time_point deadline = clock::time_point::max();
};

inline thread_local Watched watched;

/// Throws Cancelled or OverTime when the calling thread's token says stop at `now`. Needs no
/// interpreter lock: the exception is translated once the call is back in the binding.
inline void check(clock::time_point now) {
    const Watched& w = watched;
    if (w.flag && w.flag->load(std::memory_order_relaxed)) throw Cancelled();
    if (now >= w.deadline) throw OverTime();
}

/// A flag any thread may raise; the computations of every thread watching it stop at their
/// next poll. The flag is shared, so a Watch keeps it alive after the token's object is gone.
class Token {
public:
    void cancel() { flag_->store(true, std::memory_order_relaxed); }
    bool cancelled() const { return flag_->load(std::memory_order_relaxed); }
    const std::shared_ptr<std::atomic<bool>>& flag() const { return flag_; }

private:
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

/// Raises ValueError for a time a Watch cannot count.
[[noreturn, gnu::cold, gnu::noinline]] inline void refuse_seconds(double seconds) {
    PyErr_Format(PyExc_ValueError, "seconds must be 0 or more, got %R", nb::float_(seconds).ptr());
    throw nb::python_error();
}

/// Raises RuntimeError for a Watch entered while it is in use.
[[noreturn, gnu::cold, gnu::noinline]] inline void refuse_entry() {
    PyErr_SetString(PyExc_RuntimeError, "this Watch is already entered");
    throw nb::python_error();
}

/// The `with` block that makes the entering thread watch a token, a deadline, or both; on
/// exit the thread watches what it watched before. Nested, the inner token replaces the outer
/// one for its block and the earlier deadline holds.
class Watch {
public:
    /// `seconds` counts from the block's entry; past a billion (31 years) there is no deadline,
    /// which also keeps the clock's sum within its 64-bit nanoseconds.
    Watch(const Token* token, std::optional<double> seconds) {
        if (token != nullptr) flag_ = token->flag();
        if (seconds) {
            if (!(*seconds >= 0.0)) refuse_seconds(*seconds);
            if (*seconds < 1e9) seconds_ = seconds;
        }
    }

    void enter() {
        if (entered_) refuse_entry();
        saved_ = watched;
        Watched now = saved_;
        if (flag_) now.flag = flag_;
        if (seconds_) {
            const auto end = clock::now() + std::chrono::duration_cast<clock::duration>(
                                                std::chrono::duration<double>(*seconds_));
            if (end < now.deadline) now.deadline = end;
        }
        watched = now;
        entered_ = true;
    }

    void exit() {
        if (!entered_) return;
        watched = saved_;
        saved_ = Watched{};
        entered_ = false;
    }

private:
    std::shared_ptr<const std::atomic<bool>> flag_;
    std::optional<double> seconds_;
    Watched saved_;
    bool entered_ = false;
};

/// The token, the block and their two exceptions, in the module `m`.
inline void define(nb::module_& m) {
    nb::exception<Cancelled>(m, "Cancelled");
    nb::exception<OverTime>(m, "OverTime");
    nb::class_<Token>(m, "StopToken",
                      "A flag any thread may raise (cancel()); an engine call on a thread that "
                      "watches it (Watch) stops at its next poll with Cancelled.")
        .def(nb::init<>())
        .def("cancel", &Token::cancel, "Stops every engine call watching this token.")
        .def_prop_ro("cancelled", &Token::cancelled, "Whether cancel() was called.");
    nb::class_<Watch>(m, "Watch",
                      "with Watch(token, seconds): the engine calls of this thread in the block "
                      "stop with Cancelled once `token` is cancelled and with OverTime once "
                      "`seconds` (from the entry) have passed, each looked at every 10 ms; "
                      "None leaves the thread's own token or deadline.")
        .def(nb::init<const Token*, std::optional<double>>(), nb::arg("token").none() = nb::none(),
             nb::arg("seconds").none() = nb::none())
        .def("__enter__", [](Watch& w) { w.enter(); })
        .def("__exit__", [](Watch& w, nb::args) { w.exit(); });
}

}  // namespace stop

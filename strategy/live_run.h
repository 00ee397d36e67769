// The live run's shared parts: the host call and the number helpers in Python's own semantics,
// and the run with its parameters and locals. The run's steps are split over the live_*.cpp
// files.
#pragma once

#include "callables.h"

#include <initializer_list>

namespace amber::live {

using frame::Ref;

// ---------------------------------------------------------------------------------------------
// Host calls and numbers

using frame::call;
using frame::call_keyword;
using frame::call_method;
using frame::compare;
using frame::done;
using frame::set;
using frame::truth;

/// `Wheel_Pilot.fn(args...)`, the host module and its function looked up now; new reference
/// or NULL.
template <typename... A>
inline PyObject* host(PyObject* fn_name, A... args) noexcept {
    return state.record.call_global(names.Wheel_Pilot, fn_name, args...);
}

/// `round(a - b, 2)` or `round(a + b, 2)`; new reference or NULL.
inline PyObject* round_sub(PyObject* a, PyObject* b) noexcept {
    Ref d = Ref::steal(PyNumber_Subtract(a, b));
    return d ? py_round2(d.get()) : nullptr;
}
inline PyObject* round_add(PyObject* a, PyObject* b) noexcept {
    Ref s = Ref::steal(PyNumber_Add(a, b));
    return s ? py_round2(s.get()) : nullptr;
}

/// `2 ** rung * base_unit`, the stake of a rung of the ladder; new reference or NULL.
inline PyObject* stake_of(long rung, PyObject* base_unit) noexcept {
    Ref k = Ref::steal(PyLong_FromLong(rung));
    Ref power = Ref::steal(k ? PyNumber_Power(state.two, k.get(), Py_None) : nullptr);
    return power ? PyNumber_Multiply(power.get(), base_unit) : nullptr;
}

/// `a - b <op> c - d`, the left side computed first: 1, 0, or -1 on failure.
inline int differences(PyObject* a, PyObject* b, int op, PyObject* c, PyObject* d) noexcept {
    Ref left = Ref::steal(PyNumber_Subtract(a, b));
    if (!left) return -1;
    Ref right = Ref::steal(PyNumber_Subtract(c, d));
    return right ? compare(left.get(), right.get(), op) : -1;
}

/// `a <op> b + c`: 1, 0, or -1 on failure.
inline int against_sum(PyObject* a, int op, PyObject* b, PyObject* c) noexcept {
    Ref sum = Ref::steal(PyNumber_Add(b, c));
    return sum ? compare(a, sum.get(), op) : -1;
}

/// Appends an integer to one of the run's own lists; -1 on failure.
inline int append_int(PyObject* list, long long value) noexcept {
    Ref item = Ref::steal(PyLong_FromLongLong(value));
    return item ? PyList_Append(list, item.get()) : -1;
}

/// A new list of the given items (borrowed); new reference or NULL.
inline PyObject* list_of(std::initializer_list<PyObject*> items) noexcept {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
    if (list == nullptr) return nullptr;
    Py_ssize_t i = 0;
    for (PyObject* item : items) PyList_SET_ITEM(list, i++, Py_NewRef(item));
    return list;
}

// ---------------------------------------------------------------------------------------------
// One live run: the parameters (borrowed) and the run's locals (owned).

struct Run {
    PyObject *casino, *table, *currency, *base_unit, *to_addr, *version, *liveStats, *option;
    int& line;

    Ref initial_balance, goal, max_loss;  // rebound to two decimals by the set-up
    Ref start, function_map, result_map, max_bets, max_color, func, unit_counts_dict;
    Ref balance, spins, balances, live_graph;
    Ref bet_amount;  // unbound until the first stake is placed
    Ref result;      // the last winning number, then the outcome word
    bool can_i_skip = false;
    bool did_i_play = true;
    long counter = 0;
    long long spin = 1;

    Run(PyObject* const* a, int& l) noexcept
        : casino(a[0]), table(a[1]), currency(a[2]), base_unit(a[3]), to_addr(a[7]), version(a[8]),
          liveStats(a[9]), option(a[10]), line(l), initial_balance(Ref::borrow(a[4])),
          goal(Ref::borrow(a[5])), max_loss(Ref::borrow(a[6])) {}

    /// A statement of the run failed: records its line for the traceback entry; always -1.
    int fail(int at) noexcept { return frame::fail_at(line, at); }

    /// The live statistics window, or NULL with UnboundLocalError when none was made.
    PyObject* graph() noexcept {
        return live_graph ? live_graph.get() : frame::raise_unbound_local("live_graph");
    }

    /// `balance - 2 ** rung * base_unit <op> initial_balance - max_loss`: 1, 0, or -1.
    int after_stake(long rung, int op) noexcept {
        Ref stake = Ref::steal(stake_of(rung, base_unit));
        if (!stake) return -1;
        return differences(balance.get(), stake.get(), op, initial_balance.get(), max_loss.get());
    }

    /// `2 ** rung * base_unit <op> max_color`: 1, 0, or -1.
    int against_maximum(long rung, int op) noexcept {
        Ref stake = Ref::steal(stake_of(rung, base_unit));
        return stake ? compare(stake.get(), max_color.get(), op) : -1;
    }

    // Refusal, stake check and set-up (live_run.cpp).
    int refuse_table() noexcept;
    int check_stake() noexcept;
    int set_up() noexcept;
    int wait_while_light() noexcept;
    int open_window() noexcept;
    // Betting loop (live_loop.cpp).
    int keep_playing() noexcept;
    int play_pass() noexcept;
    int place_stake() noexcept;
    int settle() noexcept;
    // Close and report (live_close.cpp).
    int close() noexcept;
    int report() noexcept;
};

}  // namespace amber::live

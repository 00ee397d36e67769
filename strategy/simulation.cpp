// The simulated run, the success estimate and the base-unit search, in Python arithmetic on
// the caller's numbers, with native paths for exact int and float amounts.
#include "callables.h"
#include "spin.h"

#include <cmath>
#include <cstdint>

namespace amber {

using frame::compare;
using frame::fail_at;
using frame::fail_at_null;
using frame::Ref;

// ---------------------------------------------------------------------------------------------
// Native values: exact ints up to 2**53 in magnitude and floats, combined exactly as Python
// combines them (int op int stays exact; a float anywhere gives the IEEE double result; every
// int of that range is an exact double, so mixed comparisons agree with Python's exact ones).

namespace {

constexpr int64_t kExact = int64_t{1} << 53;

struct NativeNum {
    double d;   // the value (exact for ints)
    int64_t i;  // the value when is_int
    bool is_int;
};

/// Reads an exact int within range or an exact float; false for anything else.
inline bool to_native(PyObject* o, NativeNum& out) noexcept {
    if (PyLong_CheckExact(o)) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow != 0 || v > kExact || v < -kExact) return false;
        out = {static_cast<double>(v), v, true};
        return true;
    }
    if (PyFloat_CheckExact(o)) {
        out = {PyFloat_AS_DOUBLE(o), 0, false};
        return true;
    }
    return false;
}

/// The Python object of a native value; new reference or NULL.
inline PyObject* to_object(const NativeNum& n) noexcept {
    return n.is_int ? PyLong_FromLongLong(n.i) : PyFloat_FromDouble(n.d);
}

/// An int result, or false when it leaves the exact range.
inline bool int_result(int64_t v, NativeNum& r) noexcept {
    if (v > kExact || v < -kExact) return false;
    r = {static_cast<double>(v), v, true};
    return true;
}

inline bool sub(const NativeNum& a, const NativeNum& b, NativeNum& r) noexcept {
    if (a.is_int && b.is_int) return int_result(a.i - b.i, r);
    r = {a.d - b.d, 0, false};
    return true;
}

inline bool add(const NativeNum& a, const NativeNum& b, NativeNum& r) noexcept {
    if (a.is_int && b.is_int) return int_result(a.i + b.i, r);
    r = {a.d + b.d, 0, false};
    return true;
}

inline bool twice(const NativeNum& a, NativeNum& r) noexcept {
    if (a.is_int) return int_result(a.i * 2, r);
    r = {a.d * 2.0, 0, false};
    return true;
}

inline bool ge(const NativeNum& a, const NativeNum& b) noexcept {
    return (a.is_int && b.is_int) ? a.i >= b.i : a.d >= b.d;
}

inline bool lt(const NativeNum& a, const NativeNum& b) noexcept {
    return (a.is_int && b.is_int) ? a.i < b.i : a.d < b.d;
}

/// `1 <= result <= 18`, the second test only when the first holds; -1 on error.
inline int wins(PyObject* result) noexcept {
    if (PyLong_CheckExact(result)) {
        if (AL_LIKELY(PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(result)))) {
            Py_ssize_t v = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(result));
            return v >= 1 && v <= 18;
        }
        return 0;  // beyond a machine word: far outside 1 to 18
    }
    int low = compare(state.one, result, Py_LE);
    if (low <= 0) return low;
    return compare(result, state.eighteen, Py_LE);
}

/// `balance >= initial_balance + goal`: 1 for "yes", 0 for "no", -1 on error.
int reached(PyObject* balance, PyObject* initial_balance, PyObject* goal) noexcept {
    Ref target = Ref::steal(PyNumber_Add(initial_balance, goal));
    if (!target) return -1;
    return compare(balance, target.get(), Py_GE);
}

constexpr int kBail = 2;  // the native loop hands over to the generic one

/// Lets a signal (Ctrl-C) end a long run, as it would end the same loop written in Python:
/// every 1024 spins the pending signal handlers run; -1 when one raised.
inline int poll_signals(unsigned& spins) noexcept {
    if (AL_LIKELY((++spins & 1023u) != 0)) return 0;
    return PyErr_CheckSignals();
}

/// The run on native values. Returns 1 or 0 for the outcome, -1 on error, or kBail with the
/// state in `bal`/`bet` and `pending` the outcome of a spin whose settlement is still to come.
int native_run(const NativeNum& ib, const NativeNum& goal, const NativeNum& ml,
               const NativeNum& stake, NativeNum& bal, NativeNum& bet, int& pending,
               unsigned& spins, int& line) noexcept {
    pending = -1;
    NativeNum floor, target;
    if (!sub(ib, ml, floor) || !add(ib, goal, target)) return kBail;
    for (;;) {
        // Loop test: the next stake may be lost above the floor, and the goal is not reached.
        NativeNum after;
        if (!sub(bal, bet, after)) return kBail;
        if (!ge(after, floor) || !lt(bal, target)) break;
        // Spin.
        if (poll_signals(spins) < 0) return fail_at(line, L_SIM_SPIN);
        Ref result = Ref::steal(spin());
        if (!result) return fail_at(line, L_SIM_SPIN);
        int won = wins(result.get());
        if (won < 0) return fail_at(line, L_SIM_IF);
        // Stake and settle; out of range, the generic run settles this spin instead.
        NativeNum next_bal, next_bet;
        if (won) {
            NativeNum doubled;
            if (!twice(bet, doubled) || !add(after, doubled, next_bal)) {
                pending = won;
                return kBail;
            }
            next_bet = stake;
        } else {
            next_bal = after;
            if (!twice(bet, next_bet)) {
                pending = won;
                return kBail;
            }
        }
        bal = next_bal;
        bet = next_bet;
    }
    return ge(bal, target) ? 1 : 0;
}

// Where the generic run starts: at the loop test, or, when that test has just passed, at the
// spin. A settlement still to come is given by its outcome instead (0 or 1).
constexpr int kAtTest = -1;
constexpr int kAtSpin = -2;

/// The loop test in Python's number protocol, both sides computed afresh and the second
/// condition only when the first holds: 1 when another spin follows, 0 when not, -1 on error.
int loop_test(PyObject* balance, PyObject* bet, PyObject* ib, PyObject* goal,
              PyObject* ml) noexcept {
    Ref after = Ref::steal(PyNumber_Subtract(balance, bet));
    if (!after) return -1;
    Ref floor = Ref::steal(PyNumber_Subtract(ib, ml));
    if (!floor) return -1;
    int ok = compare(after.get(), floor.get(), Py_GE);
    if (ok <= 0) return ok;
    Ref target = Ref::steal(PyNumber_Add(ib, goal));
    if (!target) return -1;
    return compare(balance, target.get(), Py_LT);
}

/// The run in Python's number protocol, from `start`: the loop test (kAtTest), the spin after
/// a passed loop test (kAtSpin), or the settlement of a spin whose outcome (0 or 1) is known.
/// Returns 1, 0, or -1 on error.
int generic_run(PyObject* const* a, Ref& balance, Ref& bet, int start, unsigned& spins,
                int& line) noexcept {
    PyObject *base_unit = a[0], *ib = a[1], *goal = a[2], *ml = a[3];
    for (;;) {
        int won = start;
        start = kAtTest;
        if (won < 0) {
            // Loop test, unless it has just passed.
            if (won == kAtTest) {
                int more = loop_test(balance.get(), bet.get(), ib, goal, ml);
                if (more < 0) return fail_at(line, L_SIM_WHILE);
                if (more == 0) break;
            }
            // Spin, stake, then the outcome test.
            if (poll_signals(spins) < 0) return fail_at(line, L_SIM_SPIN);
            Ref result = Ref::steal(spin());
            if (!result) return fail_at(line, L_SIM_SPIN);
            balance = Ref::steal(PyNumber_Subtract(balance.get(), bet.get()));
            if (!balance) return fail_at(line, L_SIM_STAKE);
            won = wins(result.get());
            if (won < 0) return fail_at(line, L_SIM_IF);
        } else {
            balance = Ref::steal(PyNumber_Subtract(balance.get(), bet.get()));
            if (!balance) return fail_at(line, L_SIM_STAKE);
        }
        // Settle.
        if (won) {
            Ref doubled = Ref::steal(PyNumber_Multiply(bet.get(), state.two));
            if (!doubled) return fail_at(line, L_SIM_WIN);
            balance = Ref::steal(PyNumber_Add(balance.get(), doubled.get()));
            if (!balance) return fail_at(line, L_SIM_WIN);
            bet = Ref::steal(py_round2(base_unit));
            if (!bet) return fail_at(line, L_SIM_RESET);
        } else {
            bet = Ref::steal(PyNumber_Multiply(bet.get(), state.two));
            if (!bet) return fail_at(line, L_SIM_LOSE);
        }
    }
    int yes = reached(balance.get(), ib, goal);
    return yes < 0 ? fail_at(line, L_SIM_RETURN) : yes;
}

/// True when the stake is zero (`stake == 0`); -1 on error.
inline int is_zero(PyObject* stake) noexcept {
    if (PyLong_CheckExact(stake)) return PyObject_Not(stake);
    if (PyFloat_CheckExact(stake)) return PyFloat_AS_DOUBLE(stake) == 0.0;
    return compare(stake, state.zero, Py_EQ);
}

/// True for the one run that provably never ends: a goal and a loss limit of float infinity
/// with a finite balance and a finite stake. The target is then +inf and the floor -inf, so only
/// a thousand losses in a row could ever end it; it ends with "no" instead, before any spin.
inline bool never_ends(PyObject* ib, PyObject* goal, PyObject* ml, PyObject* stake) noexcept {
    auto plus_inf = [](PyObject* o) {
        return PyFloat_CheckExact(o) && std::isinf(PyFloat_AS_DOUBLE(o)) &&
               PyFloat_AS_DOUBLE(o) > 0;
    };
    auto finite = [](PyObject* o) {
        NativeNum n;
        return to_native(o, n) && std::isfinite(n.d);
    };
    return plus_inf(goal) && plus_inf(ml) && finite(ib) && finite(stake);
}

/// One simulated run: 1 for "yes", 0 for "no", -1 with the exception set. `stake`, when not
/// NULL, is `round(base_unit, 2)` already computed by the builtin for an exact int or float.
int simulate(PyObject* const* a, PyObject* stake, int& line) noexcept {
    PyObject *base_unit = a[0], *ib = a[1], *goal = a[2], *ml = a[3];
    // The balance starts at the initial balance, the stake at the rounded base unit.
    Ref balance = Ref::borrow(ib);
    Ref bet = stake != nullptr ? Ref::borrow(stake) : Ref::steal(py_round2(base_unit));
    if (!bet) return fail_at(line, L_SIM_BET);
    // A stake of zero never moves the balance, so the run ends before its first spin; but only
    // once the loop test, in Python's arithmetic on the caller's numbers, has passed, so that
    // amounts it cannot combine fail there as the loop itself would. An exact int or float
    // stake other than zero needs neither: the loop below starts with that same test.
    const bool exact_stake = PyLong_CheckExact(bet.get()) || PyFloat_CheckExact(bet.get());
    int start = kAtTest;
    if (!exact_stake || is_zero(bet.get()) == 1) {
        int more = loop_test(balance.get(), bet.get(), ib, goal, ml);
        if (more < 0) return fail_at(line, L_SIM_WHILE);
        int zero = more ? is_zero(bet.get()) : 1;
        if (zero < 0) return fail_at(line, L_SIM_WHILE);
        if (zero) {
            int yes = reached(balance.get(), ib, goal);
            return yes < 0 ? fail_at(line, L_SIM_RETURN) : yes;
        }
        start = kAtSpin;
    }
    if (never_ends(ib, goal, ml, bet.get())) return 0;
    // The loop: native while every value is an exact int or float in range, generic otherwise.
    unsigned spins = 0;
    NativeNum nib, ngoal, nml, nstake;
    if (start == kAtTest && state.round_is_builtin && to_native(ib, nib) &&
        to_native(goal, ngoal) && to_native(ml, nml) && to_native(bet.get(), nstake)) {
        NativeNum bal = nib, stake = nstake;
        int pending = -1;
        int out = native_run(nib, ngoal, nml, nstake, bal, stake, pending, spins, line);
        if (out != kBail) return out;
        balance = Ref::steal(to_object(bal));
        bet = Ref::steal(to_object(stake));
        if (!balance || !bet) return fail_at(line, pending < 0 ? L_SIM_WHILE : L_SIM_IF);
        start = pending;
    }
    return generic_run(a, balance, bet, start, spins, line);
}

/// `outcome == "yes"` tested for truth; -1 on error.
inline int is_yes(PyObject* outcome) noexcept {
    if (outcome == names.yes) return 1;
    if (PyUnicode_CheckExact(outcome)) return PyUnicode_Compare(outcome, names.yes) == 0;
    return compare(outcome, names.yes, Py_EQ);
}

/// The success estimate: 10000 runs of whatever `Amber_Ladder_Simulator` names at each run.
PyObject* estimate(PyObject* const* a, int& line) noexcept {
    constexpr long repetition = 10000;
    long result = 0;
    // The builtin round gives an exact int or float the same stake in every run: the module's
    // own runs share the first one's.
    const bool same_stake =
        state.round_is_builtin && (PyLong_CheckExact(a[0]) || PyFloat_CheckExact(a[0]));
    Ref stake;
    for (long i = 0; i < repetition; i++) {
        if (PyErr_CheckSignals() < 0) return fail_at_null(line, L_PCT_LOOP);
        Ref sim = Ref::steal(global(names.Amber_Ladder_Simulator));
        if (!sim) return fail_at_null(line, L_PCT_LOOP);
        if (is_own_simulator(sim.get())) {
            // The module's own simulator, run without the call protocol: the same run and
            // the same traceback entry as a call through it.
            int sim_line = L_DEF_SIMULATOR;
            if (same_stake && !stake) {
                stake = Ref::steal(py_round2(a[0]));
                if (!stake) {
                    frame::add_callable_traceback(state.record.module_name,
                                                  "Amber_Ladder_Simulator", L_SIM_BET);
                    return fail_at_null(line, L_PCT_LOOP);
                }
            }
            int yes = simulate(a, stake.get(), sim_line);
            if (yes < 0) {
                frame::add_callable_traceback(state.record.module_name, "Amber_Ladder_Simulator",
                                              sim_line);
                return fail_at_null(line, L_PCT_LOOP);
            }
            result += yes;
            continue;
        }
        Ref outcome = Ref::steal(frame::call(sim.get(), a[0], a[1], a[2], a[3]));
        if (!outcome) return fail_at_null(line, L_PCT_LOOP);
        int yes = is_yes(outcome.get());
        if (yes < 0) return fail_at_null(line, L_PCT_LOOP);
        result += yes;
    }
    PyObject* percentage =
        PyFloat_FromDouble(static_cast<double>(result * 100) / static_cast<double>(repetition));
    return percentage != nullptr ? percentage : fail_at_null(line, L_PCT_RETURN);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Bodies

PyObject* simulator_body(PyObject* const* args, int& line) noexcept {
    int yes = simulate(args, nullptr, line);
    if (yes < 0) return nullptr;  // `line` names the failing statement already
    return Py_NewRef(yes ? names.yes : names.no);
}

PyObject* percentage_body(PyObject* const* args, int& line) noexcept {
    if (frame::console_line(state.record, names.wait_probability) < 0) {
        return fail_at_null(line, L_PCT_PRINT);
    }
    return estimate(args, line);
}

PyObject* optimal_body(PyObject* const* args, int& line) noexcept {
    PyObject *casino = args[0], *table = args[1], *currency = args[2];
    PyObject *ib = args[3], *goal = args[4], *ml = args[5];
    // The console line.
    if (frame::console_line(state.record, names.wait_optimal) < 0) {
        return fail_at_null(line, L_OPT_PRINT);
    }
    // The list of percentages.
    Ref percentages = Ref::steal(PyList_New(0));
    if (!percentages) return fail_at_null(line, L_OPT_LIST);
    // The host's candidates for the table.
    Ref base_units = Ref::steal(
        state.record.call_global(names.Wheel_Pilot, names.get_base_units, casino, table, currency));
    if (!base_units) return fail_at_null(line, L_OPT_BASE_UNITS);
    // Each candidate scored in order: an estimate when it fits, 0.0 otherwise.
    Ref it = Ref::steal(PyObject_GetIter(base_units.get()));
    if (!it) return fail_at_null(line, L_OPT_FOR);
    for (;;) {
        Ref base_unit = Ref::steal(PyIter_Next(it.get()));
        if (!base_unit) {
            if (PyErr_Occurred()) return fail_at_null(line, L_OPT_FOR);
            break;
        }
        int fits = compare(base_unit.get(), goal, Py_LE);
        if (fits > 0) fits = compare(base_unit.get(), ib, Py_LE);
        if (fits > 0) fits = compare(base_unit.get(), ml, Py_LE);
        if (fits < 0) return fail_at_null(line, L_OPT_FITS);
        Ref score;
        if (fits) {
            PyObject* amounts[4] = {base_unit.get(), ib, goal, ml};
            int estimate_line = 0;  // the estimate's own line is not reported here
            score = Ref::steal(estimate(amounts, estimate_line));
        } else {
            score = Ref::steal(PyFloat_FromDouble(0.0));
        }
        if (!score || PyList_Append(percentages.get(), score.get()) < 0) {
            return fail_at_null(line, fits ? L_OPT_ESTIMATE : L_OPT_ZERO);
        }
    }
    // The first best candidate and its percentage.
    Ref max_percentage = Ref::steal(frame::call(state.max, percentages.get()));
    if (!max_percentage) return fail_at_null(line, L_OPT_MAX);
    Ref index =
        Ref::steal(frame::call_method(percentages.get(), names.index, max_percentage.get()));
    if (!index) return fail_at_null(line, L_OPT_INDEX);
    Ref best = Ref::steal(PyObject_GetItem(base_units.get(), index.get()));
    if (!best) return fail_at_null(line, L_OPT_RETURN);
    PyObject* pair = PyTuple_Pack(2, best.get(), max_percentage.get());
    return pair != nullptr ? pair : fail_at_null(line, L_OPT_RETURN);
}

}  // namespace amber

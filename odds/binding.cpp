// The engine's bindings, amber_ladder_odds._engine: every public function's amounts are checked
// here, once, and the package's Python functions pass them on as the caller gave them. The
// engine's failures are standard exceptions that the binding layer turns into the
// interpreter's: a run without end (std::domain_error) into ValueError, an integer the run
// carries beyond the exact range (std::overflow_error) into OverflowError.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/crew.h"
#include "engine/engine.h"
#include "engine/rules.h"
#include "engine/wide.h"
#include "stop.h"

namespace nb = nanobind;

namespace {

/// Raises `type` with the formatted text (PyErr_Format's codes: %s, %R for a repr, %U).
[[noreturn, gnu::cold, gnu::noinline]] void raise(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PyErr_FormatV(type, format, args);
    va_end(args);
    throw nb::python_error();
}

/// Any amount but an exact int within range or a finite float (infinite where `infinite`): a
/// bool or an int subclass as the int `operator.index` gives, a float subclass as `float()`
/// gives, or the TypeError, ValueError or OverflowError naming the parameter.
[[gnu::cold, gnu::noinline]] odds::Num amount_slow(const char* name, PyObject* value,
                                                   bool infinite) {
    if (PyLong_Check(value)) {
        nb::object number = nb::steal(PyNumber_Index(value));
        if (!number.is_valid()) throw nb::python_error();
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
        if (overflow != 0 || v >= odds::kIntLimit || v <= -odds::kIntLimit)
            raise(PyExc_OverflowError, "%s must lie within +-2**62, got %R", name, value);
        return odds::Num::integer(v);
    }
    if (PyFloat_Check(value)) {
        nb::object real = nb::steal(PyNumber_Float(value));
        if (!real.is_valid()) throw nb::python_error();
        const double v = PyFloat_AS_DOUBLE(real.ptr());
        if (std::isnan(v)) raise(PyExc_ValueError, "%s must be a number, got %R", name, value);
        if (std::isinf(v) && !infinite)
            raise(PyExc_ValueError, "%s must be finite, got %R", name, value);
        return odds::Num::real(v);
    }
    nb::object type_name = nb::steal(PyType_GetName(Py_TYPE(value)));
    if (!type_name.is_valid()) throw nb::python_error();
    raise(PyExc_TypeError, "%s must be an int or a float, not %U", name, type_name.ptr());
}

/// An amount as an engine number: the parameter `name` must be an int within +-2**62 or a
/// float that is finite (or infinite, where `infinite`). The kinds callers pass are read
/// without a call out; any other goes through amount_slow.
inline odds::Num amount(const char* name, nb::handle value, bool infinite = false) {
    PyObject* o = value.ptr();
    if (PyFloat_CheckExact(o)) {
        const double v = PyFloat_AS_DOUBLE(o);
        if (std::isfinite(v)) return odds::Num::real(v);
    } else if (PyLong_CheckExact(o)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow == 0 && v < odds::kIntLimit && v > -odds::kIntLimit)
            return odds::Num::integer(v);
    }
    return amount_slow(name, o, infinite);
}

/// The four amounts of a run, in the order of its parameters (the first bad one is named).
odds::Plan plan_of(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                   nb::handle max_loss) {
    // Braced: evaluated left to right.
    return odds::Plan{amount("base_unit", base_unit), amount("initial_balance", initial_balance),
                      amount("goal", goal), amount("max_loss", max_loss)};
}

/// The three amounts a run's bounds are made of, checked in the order the public functions
/// take them (the plan without its base unit, which the bounds do not read).
odds::Plan bounds_of(nb::handle initial_balance, nb::handle goal, nb::handle max_loss) {
    odds::Plan plan{odds::Num::integer(0), amount("initial_balance", initial_balance),
                    odds::Num::integer(0), odds::Num::integer(0)};
    plan.goal = amount("goal", goal);
    plan.max_loss = amount("max_loss", max_loss);
    return plan;
}

/// A run's number as the int or float it is.
nb::object number(const odds::Num& n) {
    nb::object v = nb::steal(n.is_float ? PyFloat_FromDouble(n.f) : PyLong_FromLongLong(n.i));
    if (!v.is_valid()) throw nb::python_error();
    return v;
}

/// Refuses a live base unit whose two-decimal stake is zero, as the session does: such a
/// stake never moves the balance.
void check_live_stake(const odds::Num& base_unit, nb::handle given) {
    const odds::Num stake = odds::round2(base_unit);
    if (stake.as_double() != 0.0) return;
    nb::object shown = number(stake);
    raise(PyExc_ValueError,
          "base_unit %R gives a stake of %R at two decimals: a stake of zero never moves the "
          "balance, so the run could never reach its goal or its loss limit",
          given.ptr(), shown.ptr());
}

/// An amount checked as the public functions check it, as the int or float it stands for.
nb::object checked_amount(const char* name, nb::handle value) {
    return number(amount(name, value));
}

/// The parameter of an amount, None included (the check names it in its TypeError).
auto amount_arg(const char* name) { return nb::arg(name).none(); }

/// Stops the computation when the thread's stop token says so (stop.h), and lets a pending
/// signal (Ctrl-C) run its handler, whose exception stops it too. The engine runs without the
/// interpreter lock, so other threads go on meanwhile.
void poll_signals() {
    // Taking the lock costs more than a short level: look at most every 10 ms.
    using clock = std::chrono::steady_clock;
    thread_local clock::time_point next_look{};
    clock::time_point now = clock::now();
    if (now < next_look) return;
    next_look = now + std::chrono::milliseconds(10);
    stop::check(now);
    nb::gil_scoped_acquire hold;
    if (PyErr_CheckSignals() != 0) throw nb::python_error();
}

/// The `with` block that makes the engine calls of the entering thread that are given no
/// progress of their own tell `progress` how far they are, as their own would be told (a
/// command's line of progress, drawn around calls it does not make itself), and counts them.
/// On exit the thread reports to the block it reported to before.
class Reporting {
public:
    explicit Reporting(nb::object progress) : progress_(std::move(progress)) {}

    void enter() {
        if (entered_) raise(PyExc_RuntimeError, "this Reporting is already entered");
        outer_ = current;
        current = this;
        entered_ = true;
    }

    void exit() {
        if (!entered_) return;
        current = outer_;
        outer_ = nullptr;
        entered_ = false;
    }

    /// The engine calls begun in the block without a progress of their own.
    std::size_t calls() const { return calls_; }

    /// The progress of a call begun on this thread without one: the innermost block's
    /// (nullptr: none), which counts the call.
    static PyObject* take_call() {
        if (current == nullptr) return nullptr;
        ++current->calls_;
        return current->progress_.is_none() ? nullptr : current->progress_.ptr();
    }

private:
    static thread_local Reporting* current;  // the thread's innermost entered block
    nb::object progress_;                    // held by the block, so alive while it is entered
    Reporting* outer_ = nullptr;
    std::size_t calls_ = 0;
    bool entered_ = false;
};

thread_local Reporting* Reporting::current = nullptr;

/// The poll of one call: lets a pending signal in (poll_signals), then tells `progress`, a
/// callable or None (None: the thread's Reporting one, if any), how far the call is (its one
/// argument, the engine's estimate of the share done, from 0 and below 1), at most ten times a
/// second. What `progress` raises stops the call.
class CallPoll {
public:
    explicit CallPoll(nb::handle progress)
        : progress_(progress.is_none() ? Reporting::take_call() : progress.ptr()) {}

    void operator()(double done) {
        poll_signals();
        if (progress_ == nullptr) return;
        const clock::time_point now = clock::now();
        if (now < next_) return;
        next_ = now + std::chrono::milliseconds(100);
        nb::gil_scoped_acquire hold;
        nb::object share = nb::steal(PyFloat_FromDouble(done));
        if (!share.is_valid()) throw nb::python_error();
        nb::object said = nb::steal(PyObject_CallOneArg(progress_, share.ptr()));
        if (!said.is_valid()) throw nb::python_error();
    }

private:
    using clock = std::chrono::steady_clock;
    PyObject* progress_;        // borrowed: the call's argument (or block) outlives the call
    clock::time_point next_{};  // the first report comes at once
};

/// A result's walk as (name, peak, misplaced, classes); each name made once.
nb::object walk_of(const odds::Walked& w) {
    static_assert(static_cast<int>(odds::Walk::states) == 8, "a name for every walk");
    static PyObject* names[9] = {};
    PyObject*& name = names[static_cast<int>(w.walk)];
    if (name == nullptr) name = PyUnicode_InternFromString(odds::walk_name(w.walk));
    if (name == nullptr) throw nb::python_error();
    return nb::make_tuple(nb::handle(name), w.peak, w.misplaced, w.classes);
}

/// The odds of a simulated run, computed without the interpreter lock.
odds::SimulatedRunOdds released_simulated_run(const odds::Plan& plan, bool replay,
                                              nb::handle progress) {
    const odds::Poll poll = CallPoll(progress);
    nb::gil_scoped_release release;
    return odds::simulated_run(plan, poll, replay);
}

/// A live session's first state, (balance, counter, waiting, last_stake) as the package's
/// check_state leaves it; None is the start.
std::optional<odds::LiveState> state_of(nb::handle state) {
    if (state.is_none()) return std::nullopt;
    if (!PyTuple_Check(state.ptr()) || PyTuple_GET_SIZE(state.ptr()) != 4)
        raise(PyExc_TypeError, "state must be a LiveState(balance, counter, waiting, last_stake)");
    nb::handle field[4];
    for (Py_ssize_t i = 0; i < 4; ++i) field[i] = PyTuple_GET_ITEM(state.ptr(), i);
    odds::LiveState st;
    st.balance = amount("state.balance", field[0]);
    if (!PyLong_CheckExact(field[1].ptr()))
        raise(PyExc_TypeError, "state.counter must be an int, not %s",
              Py_TYPE(field[1].ptr())->tp_name);
    int overflow = 0;
    const long long counter = PyLong_AsLongLongAndOverflow(field[1].ptr(), &overflow);
    // A rung this high has no stake the engine's numbers hold.
    if (overflow != 0 || counter > 1024)
        raise(PyExc_OverflowError, "state.counter must be at most 1024, got %R", field[1].ptr());
    if (counter < 0)
        raise(PyExc_ValueError, "state.counter must be 0 or more, got %R", field[1].ptr());
    st.counter = static_cast<int>(counter);
    st.waiting = field[2].ptr() == Py_True;
    st.has_last = !field[3].is_none();
    if (st.has_last) st.last = amount("state.last_stake", field[3]);
    return st;
}

/// A read-only NumPy array over `data`'s own storage, without a copy: a capsule owns the
/// vector from here on and frees it with the array.
template <typename T>
nb::ndarray<nb::numpy, const T, nb::ndim<1>> handed_over(std::vector<T>&& data) {
    auto held = std::make_unique<std::vector<T>>(std::move(data));
    nb::capsule owner(held.get(), [](void* p) noexcept { delete static_cast<std::vector<T>*>(p); });
    const std::vector<T>* storage = held.release();
    return nb::ndarray<nb::numpy, const T, nb::ndim<1>>(storage->data(), {storage->size()}, owner);
}

/// A listing of a run's numbers as arrays, (values, ints): int64 values and None when every
/// one is an int; else float64 values, each as the interpreter's float() gives it, and the ints
/// among them kept exactly as (their positions, their values), int64 arrays (None when there
/// is none): past 2**53 a float64 holds an int only rounded, maybe equal to its neighbour's.
nb::tuple listed_values(std::vector<odds::Num>&& listed) {
    const std::vector<odds::Num> numbers = std::move(listed);
    std::size_t ints = 0;
    for (const odds::Num& n : numbers) ints += n.is_float ? 0 : 1;
    if (ints == numbers.size()) {
        std::vector<std::int64_t> values(numbers.size());
        for (std::size_t k = 0; k < numbers.size(); ++k) values[k] = numbers[k].i;
        return nb::make_tuple(handed_over(std::move(values)), nb::none());
    }
    std::vector<double> values(numbers.size());
    std::vector<std::int64_t> where, exact;
    where.reserve(ints);
    exact.reserve(ints);
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        values[k] = numbers[k].as_double();
        if (numbers[k].is_float) continue;
        where.push_back(static_cast<std::int64_t>(k));
        exact.push_back(numbers[k].i);
    }
    nb::object kept = nb::none();
    if (ints != 0)
        kept = nb::make_tuple(handed_over(std::move(where)), handed_over(std::move(exact)));
    return nb::make_tuple(handed_over(std::move(values)), kept);
}

/// The spread of a simulated run, computed without the interpreter lock.
odds::SimulatedRunSpread released_simulated_distribution(const odds::Plan& plan, bool by_balances,
                                                         std::optional<double> allowance,
                                                         nb::handle progress) {
    const odds::Poll poll = CallPoll(progress);
    nb::gil_scoped_release release;
    return odds::simulated_distribution(plan, poll, 1e-12, by_balances, allowance);
}

/// A live session's arguments, checked in the order the public functions take them.
struct LiveCall {
    odds::Plan plan;
    odds::Num maximum;
    bool la_partage;
    std::optional<odds::LiveState> state;
};

/// The arguments of live_run and live_distribution: the plan, the table maximum (infinite
/// allowed), the two-decimal stake, la partage's truth, the state.
LiveCall live_call_of(nb::handle base_unit, nb::handle initial_balance, nb::handle goal,
                      nb::handle max_loss, nb::handle table_maximum, nb::handle la_partage,
                      nb::handle state) {
    const odds::Plan plan = plan_of(base_unit, initial_balance, goal, max_loss);
    const odds::Num maximum = amount("table_maximum", table_maximum, true);
    check_live_stake(plan.base_unit, base_unit);
    const int partage = PyObject_IsTrue(la_partage.ptr());
    if (partage < 0) throw nb::python_error();
    return {plan, maximum, partage != 0, state_of(state)};
}

/// The odds of a live session, computed without the interpreter lock.
odds::LiveRunOdds released_live_run(const odds::Plan& plan, const odds::Num& maximum,
                                    bool la_partage, bool replay,
                                    const std::optional<odds::LiveState>& state,
                                    nb::handle progress) {
    const odds::Poll poll = CallPoll(progress);
    nb::gil_scoped_release release;
    return odds::live_run(plan, maximum, la_partage, poll, replay, state ? &*state : nullptr);
}

/// The docstring's line on `progress`, shared by the four functions that take it.
#define PROGRESS_DOC                                                                          \
    " `progress`, None or a callable given the engine's estimate of the share done (a float " \
    "from 0, below 1) at most ten times a second; what it raises stops the call."

}  // namespace

NB_MODULE(_engine, m) {
    m.doc() = "The exact-odds engine; use the functions of the amber_ladder_odds package.";
    stop::define(m);
    m.attr("INT_LIMIT") = odds::kIntLimit;
    nb::class_<Reporting>(m, "Reporting",
                          "with Reporting(progress): the engine calls of this thread in the block "
                          "that are given no progress of their own tell `progress` (a callable, "
                          "or None for none) how far they are, as their own would be told.")
        .def(nb::init<nb::object>(), nb::arg("progress").none())
        .def_prop_ro("calls", &Reporting::calls,
                     "The engine calls begun in the block without a progress of their own.")
        .def("__enter__", [](Reporting& r) { r.enter(); })
        .def("__exit__", [](Reporting& r, nb::args) { r.exit(); })
        .def_static(
            "take_call",
            []() -> nb::object {
                PyObject* progress = Reporting::take_call();
                return progress == nullptr ? nb::none() : nb::borrow(progress);
            },
            "The progress a call begun now on this thread without one of its own tells: the "
            "innermost block's (None: no block, or a block of None), which counts the call. A "
            "function of many engine calls that reports how far it is as one call asks it.");

    m.def(
        "simulated_run",
        [](nb::handle base_unit, nb::handle initial_balance, nb::handle goal, nb::handle max_loss,
           bool replay, nb::handle progress) {
            const odds::Plan plan = plan_of(base_unit, initial_balance, goal, max_loss);
            const odds::SimulatedRunOdds r = released_simulated_run(plan, replay, progress);
            return nb::make_tuple(r.success, r.expected_spins, r.expected_final_balance,
                                  r.expected_staked, walk_of(r.walked));
        },
        amount_arg("base_unit"), amount_arg("initial_balance"), amount_arg("goal"),
        amount_arg("max_loss"), nb::arg("replay") = false, nb::arg("progress").none() = nb::none(),
        "(success, expected_spins, expected_final_balance, expected_staked, walk) of a simulated "
        "run, walk as (name, peak, misplaced, classes); the amounts are checked as "
        "amber_ladder_odds.simulated_run documents; `replay` walks it balance by balance, without "
        "the fast paths (to check them against it)." PROGRESS_DOC);

    m.def(
        "simulated_distribution",
        [](nb::handle base_unit, nb::handle initial_balance, nb::handle goal, nb::handle max_loss,
           bool by_balances, std::optional<double> allowance, nb::handle progress) {
            const odds::Plan plan = plan_of(base_unit, initial_balance, goal, max_loss);
            odds::SimulatedRunSpread r =
                released_simulated_distribution(plan, by_balances, allowance, progress);
            return nb::make_tuple(
                r.odds.success, r.odds.expected_spins, r.odds.expected_final_balance,
                listed_values(std::move(r.final_balances)),
                handed_over(std::move(r.balance_chances)), r.balance_tail, r.first_spins,
                handed_over(std::move(r.spin_chances)), r.tail, walk_of(r.walked));
        },
        amount_arg("base_unit"), amount_arg("initial_balance"), amount_arg("goal"),
        amount_arg("max_loss"), nb::arg("by_balances") = false,
        nb::arg("allowance").none() = nb::none(), nb::arg("progress").none() = nb::none(),
        "(success, expected_spins, expected_final_balance, final balances as (values, ints), their "
        "chances, the chance they leave out, the smallest spin count, the chances of it and each "
        "count after it, the chance they leave out, walk) of a simulated run, every listing a "
        "read-only NumPy array over the engine's own storage (values int64, or float64 with "
        "the ints among them as (positions, values), or None), walk as (name, peak, misplaced, "
        "classes); its amounts checked as amber_ladder_odds.simulated_run documents; "
        "`by_balances` walks it balance by balance even where the grid of cells, the walk by "
        "levels or the walk by classes applies (to check one against the other); `allowance`, "
        "the chance the walk by levels may misplace (None: its default)." PROGRESS_DOC);

    m.def(
        "live_run",
        [](nb::handle base_unit, nb::handle initial_balance, nb::handle goal, nb::handle max_loss,
           nb::handle table_maximum, nb::handle la_partage, bool replay, nb::handle state,
           nb::handle progress) {
            const auto [plan, maximum, partage, first] = live_call_of(
                base_unit, initial_balance, goal, max_loss, table_maximum, la_partage, state);
            const odds::LiveRunOdds r =
                released_live_run(plan, maximum, partage, replay, first, progress);
            return nb::make_tuple(r.won, r.lost, r.tied, r.table_limit, r.expected_spins,
                                  r.expected_final_balance, r.expected_staked, walk_of(r.walked));
        },
        amount_arg("base_unit"), amount_arg("initial_balance"), amount_arg("goal"),
        amount_arg("max_loss"), amount_arg("table_maximum"), nb::arg("la_partage").none(),
        nb::arg("replay") = false, nb::arg("state").none() = nb::none(),
        nb::arg("progress").none() = nb::none(),
        "(won, lost, tied, table_limit, expected_spins, expected_final_balance, expected_staked, "
        "walk) of a live session, walk as (name, peak, misplaced, classes), its amounts checked "
        "as amber_ladder_odds.live_run documents; `replay` walks it balance by balance even "
        "where the dense walk by cents applies (to check one against the other); `state`, None "
        "or a checked (balance, counter, waiting, last_stake), the state it starts "
        "from." PROGRESS_DOC);

    m.def(
        "flat_run",
        [](nb::handle base_unit, nb::handle initial_balance, nb::handle goal, nb::handle max_loss,
           bool la_partage, nb::handle progress) {
            const odds::Plan plan = plan_of(base_unit, initial_balance, goal, max_loss);
            check_live_stake(plan.base_unit, base_unit);
            odds::FlatRunOdds r;
            {
                const odds::Poll poll = CallPoll(progress);
                nb::gil_scoped_release release;
                r = odds::flat_run(plan, la_partage, poll);
            }
            return std::make_tuple(r.won, r.expected_spins, r.expected_final_balance,
                                   r.expected_staked);
        },
        amount_arg("base_unit"), amount_arg("initial_balance"), amount_arg("goal"),
        amount_arg("max_loss"), nb::arg("la_partage"), nb::arg("progress").none() = nb::none(),
        "(won, expected_spins, expected_final_balance, expected_staked) of the flat baseline, "
        "its amounts checked as amber_ladder_odds.flat_run documents." PROGRESS_DOC);

    m.def(
        "live_distribution",
        [](nb::handle base_unit, nb::handle initial_balance, nb::handle goal, nb::handle max_loss,
           nb::handle table_maximum, nb::handle la_partage, nb::handle state, bool general,
           nb::handle progress) {
            const auto [plan, maximum, partage, first] = live_call_of(
                base_unit, initial_balance, goal, max_loss, table_maximum, la_partage, state);
            odds::LiveDistribution d;
            {
                const odds::Poll poll = CallPoll(progress);
                nb::gil_scoped_release release;
                d = odds::live_distribution(plan, maximum, partage, poll, first ? &*first : nullptr,
                                            general);
            }
            const odds::LiveRunOdds& r = d.odds;
            return nb::make_tuple(
                nb::make_tuple(r.won, r.lost, r.tied, r.table_limit, r.expected_spins,
                               r.expected_final_balance, r.expected_staked, walk_of(r.walked)),
                nb::make_tuple(d.words[0], d.words[1], d.words[2], d.words[3]),
                listed_values(std::move(d.balances)), handed_over(std::move(d.balance_weights)),
                d.first_spins, handed_over(std::move(d.spin_weights)), d.tail, d.balance_tail,
                handed_over(std::move(d.won_weights)), walk_of(d.walked));
        },
        amount_arg("base_unit"), amount_arg("initial_balance"), amount_arg("goal"),
        amount_arg("max_loss"), amount_arg("table_maximum"), nb::arg("la_partage").none(),
        nb::arg("state").none() = nb::none(), nb::arg("general") = false,
        nb::arg("progress").none() = nb::none(),
        "((live_run's eight), (the listed shares of won, lost, tied, table limit), balances as "
        "(values, ints), their probabilities, first spin count, the spin counts' probabilities, "
        "the spins' tail, the balances' tail, the chances of ending \"Won\" after each of those "
        "spin counts, walk) of a live session, walk as (name, peak, misplaced, classes), checked "
        "as live_run's, its listings arrays as simulated_distribution's; `general` walks it "
        "state by state even where a faster walk applies." PROGRESS_DOC);

    m.def(
        "simulated_bounds",
        [](nb::handle initial_balance, nb::handle goal, nb::handle max_loss) {
            const odds::Plan plan = bounds_of(initial_balance, goal, max_loss);
            return nb::make_tuple(
                number(odds::rules::floor_of(plan.initial_balance, plan.max_loss)),
                number(odds::rules::target_of(plan.initial_balance, plan.goal)));
        },
        amount_arg("initial_balance"), amount_arg("goal"), amount_arg("max_loss"),
        "(floor, target) of a simulated run, the run's own numbers (the amounts as given), "
        "checked as simulated_run's.");

    m.def(
        "live_bounds",
        [](nb::handle initial_balance, nb::handle goal, nb::handle max_loss) {
            const odds::Plan plan = bounds_of(initial_balance, goal, max_loss);
            const odds::rules::LiveBounds b = odds::rules::live_bounds(
                plan.initial_balance, plan.goal, plan.max_loss, odds::Num::real(HUGE_VAL));
            return nb::make_tuple(number(b.floor), number(b.target));
        },
        amount_arg("initial_balance"), amount_arg("goal"), amount_arg("max_loss"),
        "(floor, target) of a live session, the session's own numbers (each amount at two "
        "decimals, the floor and target from the rounded initial balance, not rounded again), "
        "checked as live_run's amounts.");

    m.def(
        "rung_stakes",
        [](nb::handle base_unit, int rungs, bool live) {
            const odds::Num unit = amount("base_unit", base_unit);
            nb::list out;
            odds::Num stake = odds::rules::bottom_stake(unit);
            for (int k = 0; k < rungs; ++k) {
                if (k > 0) stake = odds::rules::stake_above(stake);
                out.append(number(live ? odds::rules::live_rung(k, unit) : stake));
            }
            return out;
        },
        amount_arg("base_unit"), nb::arg("rungs"), nb::arg("live"),
        "The stakes of the ladder's first `rungs` rungs as the rules give them: the simulated "
        "run's (the rounded base unit, then each the stake above the one below), or with `live` "
        "the live session's as its tests see them (rung k's, unrounded); for the checks the "
        "commands make before the engine is built, which state them again.");

    m.def(
        "set_wide_passes",
        [](bool wide) { odds::wide_passes.store(wide, std::memory_order_relaxed); },
        nb::arg("wide"),
        "Whether the engine's passes with an AVX2 variant (the live distribution's walk by "
        "cents, the simulated run's split levels) take it where the processor has it (True, "
        "the default) or their baseline ones (for the tests).");

    m.def(
        "set_walk_threads",
        [](unsigned threads) { odds::walk_threads.store(threads, std::memory_order_relaxed); },
        nb::arg("threads"),
        "The most threads a long walk (the live distribution's walk by cents) shares its work "
        "among; 0, the default, takes min(4, the processor's threads). The results are the "
        "same whatever the count (for the tests and benchmarks).");

    m.def(
        "set_walk_run_pieces",
        [](unsigned pieces) { odds::walk_run_pieces.store(pieces, std::memory_order_relaxed); },
        nb::arg("pieces"),
        "The pieces of a spin a thread of the live distribution's walk by cents takes at once, "
        "each rung walked over all of them in turn; 0, the default, takes eight (fewer where a "
        "spin holds fewer than four runs a thread). The results "
        "are the same whatever the count (for the tests and benchmarks).");

    m.def("amount", &checked_amount, nb::arg("name"), amount_arg("value"),
          "The amount `value` as the int or float it stands for, checked as the engine's entry "
          "points check theirs: the TypeError, ValueError or OverflowError names `name`.");

    m.def("binomial_band", &odds::binomial_band, nb::arg("success"), nb::arg("runs"),
          nb::arg("level"),
          "(low, high): the central counts of successes holding at least `level`.");

    m.def(
        "search_pick_odds",
        [](const std::vector<double>& successes, long runs) {
            const odds::Poll poll = CallPoll(nb::none());
            nb::gil_scoped_release release;
            return odds::search_pick_odds(successes, runs, poll);
        },
        nb::arg("successes"), nb::arg("runs"),
        "The chance that the search picks each candidate, from each candidate's exact success "
        "(0.0 for one that does not fit) and the runs of its estimate.");

    m.def(
        "round2", [](double x) { return odds::round2(x); }, nb::arg("x"),
        "round(x, 2) as the engine computes it.");
}

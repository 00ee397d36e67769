// The engine's bindings: amber_ladder_odds._engine, called by the package's Python functions,
// which check the arguments first. The engine's failures are standard exceptions that the
// binding layer turns into the interpreter's: a run without end (std::domain_error) into
// ValueError, an integer beyond the exact range (std::overflow_error) into OverflowError.
#include <nanobind/nanobind.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <chrono>
#include <stdexcept>
#include <tuple>

#include "engine/engine.h"

namespace nb = nanobind;

namespace {

/// An int or float argument as an engine number; the package has already checked its type.
odds::Num to_num(nb::handle value) {
    if (PyFloat_Check(value.ptr())) return odds::Num::real(PyFloat_AS_DOUBLE(value.ptr()));
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    if (overflow || v >= (1LL << 62) || v <= -(1LL << 62))
        throw std::overflow_error("integer amounts must lie within +-2**62");
    return odds::Num::integer(v);
}

/// Lets a pending signal (Ctrl-C) run its handler; its exception stops the computation. The
/// engine runs without the interpreter lock, so other threads go on meanwhile.
void poll_signals() {
    // Taking the lock costs more than a short level: look at most every 10 ms.
    using clock = std::chrono::steady_clock;
    thread_local clock::time_point next_look{};
    clock::time_point now = clock::now();
    if (now < next_look) return;
    next_look = now + std::chrono::milliseconds(10);
    nb::gil_scoped_acquire hold;
    if (PyErr_CheckSignals() != 0) throw nb::python_error();
}

/// The odds of a simulated run, computed without the interpreter lock.
odds::SimulatedRunOdds released_simulated_run(const odds::Plan& plan) {
    nb::gil_scoped_release release;
    return odds::simulated_run(plan, poll_signals);
}

/// The odds of a live session, computed without the interpreter lock.
odds::LiveRunOdds released_live_run(const odds::Plan& plan, const odds::Num& maximum,
                                    bool la_partage, bool replay) {
    nb::gil_scoped_release release;
    return odds::live_run(plan, maximum, la_partage, poll_signals, replay);
}

}  // namespace

NB_MODULE(_engine, m) {
    m.doc() = "The exact-odds engine; use the functions of the amber_ladder_odds package.";

    m.def(
        "simulated_run",
        [](nb::handle base_unit, nb::handle initial_balance, nb::handle goal, nb::handle max_loss) {
            odds::Plan plan{to_num(base_unit), to_num(initial_balance), to_num(goal),
                            to_num(max_loss)};
            odds::SimulatedRunOdds r = released_simulated_run(plan);
            return std::make_tuple(r.success, r.expected_spins, r.expected_final_balance);
        },
        nb::arg("base_unit"), nb::arg("initial_balance"), nb::arg("goal"), nb::arg("max_loss"),
        "(success, expected_spins, expected_final_balance) of a simulated run.");

    m.def(
        "live_run",
        [](nb::handle base_unit, nb::handle initial_balance, nb::handle goal, nb::handle max_loss,
           nb::handle table_maximum, bool la_partage, bool replay) {
            odds::Plan plan{to_num(base_unit), to_num(initial_balance), to_num(goal),
                            to_num(max_loss)};
            odds::Num maximum = to_num(table_maximum);
            odds::LiveRunOdds r = released_live_run(plan, maximum, la_partage, replay);
            return std::make_tuple(r.won, r.lost, r.tied, r.table_limit, r.expected_spins,
                                   r.expected_final_balance);
        },
        nb::arg("base_unit"), nb::arg("initial_balance"), nb::arg("goal"), nb::arg("max_loss"),
        nb::arg("table_maximum"), nb::arg("la_partage"), nb::arg("replay") = false,
        "(won, lost, tied, table_limit, expected_spins, expected_final_balance) of a live "
        "session; `replay` walks it balance by balance even where the dense walk by cents "
        "applies (to check one against the other).");

    m.def("binomial_band", &odds::binomial_band, nb::arg("success"), nb::arg("runs"),
          nb::arg("level"),
          "(low, high): the central counts of successes holding at least `level`.");

    m.def(
        "search_pick_odds",
        [](const std::vector<double>& successes, long runs) {
            nb::gil_scoped_release release;
            return odds::search_pick_odds(successes, runs, poll_signals);
        },
        nb::arg("successes"), nb::arg("runs"),
        "The chance that the search picks each candidate, from each candidate's exact success "
        "(0.0 for one that does not fit) and the runs of its estimate.");

    m.def(
        "last_peak_balances", [] { return odds::last_peak_balances; },
        "The most balances one level of this thread's last simulated run held.");

    m.def(
        "last_live_dense", [] { return odds::last_live_dense; },
        "Whether this thread's last live session was walked densely by cents.");

    m.def(
        "round2", [](double x) { return odds::round2(x); }, nb::arg("x"),
        "round(x, 2) as the engine computes it.");
}

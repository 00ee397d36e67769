// The live run at a real table, from the call to the return: the table restriction, the stake
// check and the set-up here, then the betting loop and the close of live_loop.cpp and
// live_close.cpp. Every contact with the table goes through the host's functions, looked up in
// the module namespace at each use; every amount is the caller's Python number, combined with
// Python's own arithmetic.
#include "live_run.h"

namespace amber {
namespace live {

namespace {

// Winning numbers of each even-money chance, ascending; zero wins none.
constexpr int kRed[18] = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36};
constexpr int kBlack[18] = {2, 4, 6, 8, 10, 11, 13, 15, 17, 20, 22, 24, 26, 28, 29, 31, 33, 35};
constexpr int kEven[18] = {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36};
constexpr int kOdd[18] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35};
constexpr int kLow[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
constexpr int kHigh[18] = {19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};

/// Raises the refusal of a base unit whose two-decimal stake is zero.
AL_COLD void refuse_stake(PyObject* base_unit, PyObject* stake) noexcept {
    PyErr_Format(PyExc_ValueError,
                 "base_unit %R gives a stake of %R at two decimals: a stake of zero never "
                 "moves the balance, so the run could never reach its goal or its loss limit",
                 base_unit, stake);
}

}  // namespace

/// Refuses the one table that is not live: an error box, a second's pause, then the process
/// ends. 0 when the table is another (or the process did not end), -1 on failure.
int Run::refuse_table() noexcept {
    // Python's equality, so another letter case is played normally.
    int restricted = compare(table, names.instant_roulette, Py_EQ);
    if (restricted < 0) return fail(L_LIVE_IF_RESTRICTED);
    if (restricted == 0) return 0;
    // A hidden root window on top, as the parent of the error box.
    Ref root;
    if (!set(root, state.record.call_global(names.tk, names.Tk))) return fail(L_LIVE_ROOT);
    if (done(call_method(root.get(), names.withdraw)) < 0) return fail(L_LIVE_WITHDRAW);
    if (done(call_method(root.get(), names.attributes, names.topmost, Py_True)) < 0) {
        return fail(L_LIVE_TOPMOST);
    }
    // The box, until the user closes it.
    Ref showerror;
    if (!set(showerror, state.record.global_attr(names.messagebox, names.showerror))) {
        return fail(L_LIVE_SHOWERROR);
    }
    PyObject* args[3] = {names.strategy_name, names.refusal_text, root.get()};
    if (done(call_keyword(showerror.get(), args, 2, names.parent)) < 0) {
        return fail(L_LIVE_SHOWERROR);
    }
    // One second, the root destroyed, and the whole process ends with status 0.
    if (done(state.record.call_global(names.time, names.sleep, state.one)) < 0) {
        return fail(L_LIVE_REFUSAL_PAUSE);
    }
    if (done(call_method(root.get(), names.destroy)) < 0) return fail(L_LIVE_DESTROY);
    if (done(state.record.call_global(names.os, names._exit, state.zero)) < 0) {
        return fail(L_LIVE_EXIT);
    }
    return 0;
}

/// Refuses a base unit whose two-decimal stake is zero, before any host call; -1 when refused.
/// A base unit that cannot be rounded or compared is not judged here: the run goes on, and the
/// same operation fails where the run first needs it, with the error it gives there.
int Run::check_stake() noexcept {
    Ref stake = Ref::steal(py_round2(base_unit));
    int zero = stake ? compare(stake.get(), state.zero, Py_EQ) : -1;
    if (zero < 0) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) return fail(L_LIVE_IF_NO_STAKE);
        PyErr_Clear();
        return 0;
    }
    if (zero == 0) return 0;
    refuse_stake(base_unit, stake.get());
    return fail(L_LIVE_RAISE_NO_STAKE);
}

/// Everything before the first pass: start time, maps, table maximum, amounts, ladder state,
/// chip combination, the wait on `is_light` and the live statistics window; -1 on failure.
int Run::set_up() noexcept {
    // Start time.
    if (!set(start, state.record.call_global(names.time, names.time))) return fail(L_LIVE_START);
    // The chance-to-click map, with the host's functions looked up once each, in order.
    PyObject* const keys[6] = {names.red, names.black, names.even,
                               names.odd, names.low,   names.high};
    PyObject* const clicks[6] = {names.click_on_red,        names.click_on_black,
                                 names.click_on_even,       names.click_on_odd,
                                 names.click_on_first_half, names.click_on_second_half};
    Ref click_fns[6];
    for (int i = 0; i < 6; i++) {
        if (!set(click_fns[i], state.record.global_attr(names.Wheel_Pilot, clicks[i]))) {
            return fail(L_LIVE_FUNCTION_MAP);
        }
    }
    if (!set(function_map, PyDict_New())) return fail(L_LIVE_FUNCTION_MAP);
    for (int i = 0; i < 6; i++) {
        if (PyDict_SetItem(function_map.get(), keys[i], click_fns[i].get()) < 0) {
            return fail(L_LIVE_FUNCTION_MAP);
        }
    }
    // The winning numbers of each chance.
    const int* const numbers[6] = {kRed, kBlack, kEven, kOdd, kLow, kHigh};
    if (!set(result_map, PyDict_New())) return fail(L_LIVE_RESULT_MAP);
    for (int i = 0; i < 6; i++) {
        Ref list;
        if (!set(list, PyList_New(18))) return fail(L_LIVE_RESULT_MAP);
        for (int j = 0; j < 18; j++) {
            PyObject* n = PyLong_FromLong(numbers[i][j]);
            if (n == nullptr) return fail(L_LIVE_RESULT_MAP);
            PyList_SET_ITEM(list.get(), j, n);
        }
        if (PyDict_SetItem(result_map.get(), keys[i], list.get()) < 0) {
            return fail(L_LIVE_RESULT_MAP);
        }
    }
    // The table maximum: element 6 of the host's limits.
    if (!set(max_bets, host(names.max_bets, casino, table))) return fail(L_LIVE_MAX_BETS);
    Ref six = Ref::steal(PyLong_FromLong(6));
    if (!six || !set(max_color, PyObject_GetItem(max_bets.get(), six.get()))) {
        return fail(L_LIVE_MAX_COLOR);
    }
    // The click function of the chosen chance; None for any other option.
    if (!set(func, call_method(function_map.get(), names.get, option))) return fail(L_LIVE_FUNC);
    // The amounts to two decimals; the base unit stays as passed.
    if (!set(initial_balance, py_round2(initial_balance.get()))) return fail(L_LIVE_ROUND_INITIAL);
    if (!set(balance, py_round2(initial_balance.get()))) return fail(L_LIVE_ROUND_BALANCE);
    if (!set(goal, py_round2(goal.get()))) return fail(L_LIVE_ROUND_GOAL);
    if (!set(max_loss, py_round2(max_loss.get()))) return fail(L_LIVE_ROUND_MAX_LOSS);
    // Ladder state: betting, bottom rung, spin 1, empty history.
    can_i_skip = false;
    counter = 0;
    did_i_play = true;
    spin = 1;
    if (!set(spins, PyList_New(0))) return fail(L_LIVE_SPINS);
    if (!set(balances, PyList_New(0))) return fail(L_LIVE_BALANCES);
    // The chip combination of the base unit.
    if (!set(unit_counts_dict,
             host(names.find_best_combination, casino, table, currency, base_unit, version))) {
        return fail(L_LIVE_COMBINATION);
    }
    // The wait on the light test, then the window.
    if (wait_while_light() < 0) return -1;
    return open_window();
}

/// Waits while the host's light test holds: the table muted once and the message spoken
/// twice, 7 s apart, on the first true result only; -1 on failure.
int Run::wait_while_light() noexcept {
    bool mute_called = false;
    bool message_told = false;
    for (;;) {
        int light = truth(host(names.is_light, casino, table, option));
        if (light < 0) return fail(L_LIVE_WHILE_LIGHT);
        if (light == 0) return 0;
        if (!mute_called) {
            if (done(host(names.mute, casino, table)) < 0) return fail(L_LIVE_MUTE);
            mute_called = true;
        }
        if (!message_told) {
            if (done(host(names.speak_message)) < 0) return fail(L_LIVE_SPEAK_FIRST);
            Ref seven = Ref::steal(PyLong_FromLong(7));
            if (!seven ||
                done(state.record.call_global(names.time, names.sleep, seven.get())) < 0) {
                return fail(L_LIVE_SPEAK_PAUSE);
            }
            if (done(host(names.speak_message)) < 0) return fail(L_LIVE_SPEAK_SECOND);
            message_told = true;
        }
    }
}

/// The live statistics window, when asked for, with its first point: spin 0 at the initial
/// balance and no stake; -1 on failure.
int Run::open_window() noexcept {
    int live = PyObject_IsTrue(liveStats);
    if (live < 0) return fail(L_LIVE_IF_WINDOW);
    if (live == 0) return 0;
    if (!set(live_graph, state.record.call_global(names.Live_Graph, names.LiveGraph,
                                                  names.live_stats, names.strategy_name,
                                                  names.icon_path, initial_balance.get()))) {
        return fail(L_LIVE_WINDOW);
    }
    Ref update, first_spin, first_balance;
    if (!set(update, PyObject_GetAttr(live_graph.get(), names.update_graph)) ||
        !set(first_spin, list_of({state.zero})) ||
        !set(first_balance, list_of({initial_balance.get()})) ||
        done(call(update.get(), names.strategy_name, first_spin.get(), first_balance.get(),
                  state.zero)) < 0) {
        return fail(L_LIVE_WINDOW_FIRST_POINT);
    }
    if (done(call_method(live_graph.get(), names.keep_alive)) < 0) {
        return fail(L_LIVE_WINDOW_KEEP_ALIVE);
    }
    return 0;
}

}  // namespace live

PyObject* strategy_body(PyObject* const* args, int& line) noexcept {
    live::Run run(args, line);
    if (run.refuse_table() < 0 || run.check_stake() < 0 || run.set_up() < 0) return nullptr;
    for (;;) {
        int more = run.keep_playing();
        if (more < 0) return nullptr;
        if (more == 0) break;
        int stop = run.play_pass();
        if (stop < 0) return nullptr;
        if (stop > 0) break;
    }
    if (run.close() < 0) return nullptr;
    Py_RETURN_NONE;
}

}  // namespace amber

// The live run's betting loop: the loop test, one pass per spin with its history point and
// stake, and the settlement of each decided spin on the ladder of stakes.
#include "live_run.h"

namespace amber::live {

/// The loop test, its three conditions in order: 1 for another pass, 0 to stop, -1 on failure.
int Run::keep_playing() noexcept {
    // The next stake can be lost without going below the floor (equality passes).
    int ok = after_stake(counter, Py_GE);
    // The balance is still below the target.
    if (ok > 0) ok = against_sum(balance.get(), Py_LT, initial_balance.get(), goal.get());
    // The next stake is within the table maximum (equality passes).
    if (ok > 0) ok = against_maximum(counter, Py_LE);
    return ok < 0 ? fail(L_LIVE_WHILE) : ok;
}

/// One pass: the open window's history point and stake, then the decision and settlement.
/// 0 for the loop test to follow, 1 when the run stops at once, -1 on failure.
int Run::play_pass() noexcept {
    // Window: an open one records the history, updates the window and places the stake.
    int open = truth(host(names.can_I_bet, casino, table, option));
    if (open < 0) return fail(L_LIVE_CAN_I_BET);
    if (open) {
        if (append_int(spins.get(), spin - 1) < 0) return fail(L_LIVE_SPINS_APPEND);
        if (PyList_Append(balances.get(), balance.get()) < 0) return fail(L_LIVE_BALANCES_APPEND);
        int live = PyObject_IsTrue(liveStats);
        if (live < 0) return fail(L_LIVE_IF_STATS);
        if (live) {
            // The method first, then its arguments, the next stake to two decimals last.
            PyObject* window = graph();
            Ref update, next, shown;
            if (window == nullptr || !set(update, PyObject_GetAttr(window, names.update_graph)) ||
                !set(next, stake_of(counter, base_unit)) || !set(shown, py_round2(next.get())) ||
                done(call(update.get(), names.strategy_name, spins.get(), balances.get(),
                          shown.get())) < 0) {
                return fail(L_LIVE_UPDATE);
            }
            if (done(call_method(window, names.keep_alive)) < 0) return fail(L_LIVE_KEEP_ALIVE);
        }
        if (!can_i_skip && place_stake() < 0) return -1;
    }
    // Decision: betting closed, then open again, so the spin is decided.
    int closed = truth(host(names.bet_time_closed, casino, table, option));
    if (closed < 0) return fail(L_LIVE_CLOSED);
    if (closed == 0) return 0;
    int reopened = truth(host(names.can_I_bet, casino, table, option));
    if (reopened < 0) return fail(L_LIVE_REOPENED);
    if (reopened == 0) return 0;
    spin += 1;
    if (!set(result, host(names.result_check, casino, table, state.one))) {
        return fail(L_LIVE_RESULT);
    }
    // A spin decided before the run's first stake is counted but settles nothing.
    return bet_amount ? settle() : 0;
}

/// The stake of the current rung: chip by chip on the bottom rung, by the table's repeat and
/// double buttons above it; the balance is reduced once the clicks returned. -1 on failure.
int Run::place_stake() noexcept {
    int balance_line;
    if (counter == 0) {
        // Bottom rung: each chip value selected once and clicked `count` times, in the
        // combination's own order.
        Ref items, chips;
        if (!set(items, call_method(unit_counts_dict.get(), names.items)) ||
            !set(chips, PyObject_GetIter(items.get()))) {
            return fail(L_LIVE_FOR_CHIPS);
        }
        for (;;) {
            Ref item = Ref::steal(PyIter_Next(chips.get()));
            if (!item) {
                if (PyErr_Occurred()) return fail(L_LIVE_FOR_CHIPS);
                break;
            }
            Ref base_unit_1, count;
            if (!frame::unpack_pair(item.get(), base_unit_1, count)) return fail(L_LIVE_FOR_CHIPS);
            if (done(host(names.click_at_base_unit, casino, table, currency, base_unit_1.get(),
                          balance.get(), initial_balance.get(), version)) < 0) {
                return fail(L_LIVE_SELECT_CHIP);
            }
            Ref clicks, each;
            if (!set(clicks, call(state.range, count.get())) ||
                !set(each, PyObject_GetIter(clicks.get()))) {
                return fail(L_LIVE_FOR_CLICKS);
            }
            for (;;) {
                Ref click = Ref::steal(PyIter_Next(each.get()));
                if (!click) {
                    if (PyErr_Occurred()) return fail(L_LIVE_FOR_CLICKS);
                    break;
                }
                if (done(call(func.get(), casino, table)) < 0) return fail(L_LIVE_CLICK);
            }
        }
        if (!set(bet_amount, py_round2(base_unit))) return fail(L_LIVE_BOTTOM_AMOUNT);
        balance_line = L_LIVE_BOTTOM_BALANCE;
    } else {
        // Higher rung: the previous bet repeated and doubled; the stake is computed afresh.
        if (!set(bet_amount, stake_of(counter, base_unit))) return fail(L_LIVE_RUNG_AMOUNT);
        if (done(host(names.click_at_repeat, casino, table, initial_balance.get(), version)) < 0) {
            return fail(L_LIVE_REPEAT);
        }
        Ref pause = Ref::steal(PyFloat_FromDouble(0.1));
        if (!pause || done(state.record.call_global(names.time, names.sleep, pause.get())) < 0) {
            return fail(L_LIVE_RUNG_PAUSE);
        }
        if (done(host(names.click_at_double, casino, table, initial_balance.get(), version)) < 0) {
            return fail(L_LIVE_DOUBLE);
        }
        balance_line = L_LIVE_RUNG_BALANCE;
    }
    if (!set(balance, round_sub(balance.get(), bet_amount.get()))) return fail(balance_line);
    did_i_play = true;
    return 0;
}

namespace {

/// `result in result_map[option]`: 1, 0, or -1 on failure (KeyError for another option).
int is_hit(PyObject* result_map, PyObject* option, PyObject* result) noexcept {
    Ref numbers = Ref::steal(PyObject_GetItem(result_map, option));
    return numbers ? PySequence_Contains(numbers.get(), result) : -1;
}

}  // namespace

/// Settles a decided spin by the first case that applies: won, hit while skipping, or lost or
/// missed. 0 for the loop test to follow, 1 when the run stops at once, -1 on failure.
int Run::settle() noexcept {
    // Won: even money, back to the bottom rung.
    int hit = is_hit(result_map.get(), option, result.get());
    if (hit < 0) return fail(L_LIVE_IF_WON);
    if (hit && did_i_play) {
        can_i_skip = false;
        counter = 0;
        Ref twice = Ref::steal(PyNumber_Multiply(state.two, bet_amount.get()));
        if (!twice || !set(balance, round_add(balance.get(), twice.get()))) {
            return fail(L_LIVE_WON_BALANCE);
        }
        return 0;
    }
    // Hit while skipping: one rung up, and the next open window bets again. The membership is
    // tested again rather than reused, as the second `if` of the same code in Python would:
    // `in` calls the result's own `__eq__`, which need not answer the same twice.
    hit = is_hit(result_map.get(), option, result.get());
    if (hit < 0) return fail(L_LIVE_IF_HIT);
    if (hit && !did_i_play) {
        counter += 1;
        can_i_skip = false;
        return 0;
    }
    // Lost or missed: half the stake back on a zero at a la partage table, not rounded again;
    // the host's list is fetched at every such settlement.
    Ref tables;
    if (!set(tables, host(names.la_partage_tables))) return fail(L_LIVE_IF_PARTAGE);
    int refund = PySequence_Contains(tables.get(), table);
    if (refund > 0) refund = did_i_play;
    if (refund > 0) refund = compare(result.get(), state.zero, Py_EQ);
    if (refund < 0) return fail(L_LIVE_IF_PARTAGE);
    if (refund) {
        Ref half, product, back;
        if (!set(half, PyFloat_FromDouble(0.5)) ||
            !set(product, PyNumber_Multiply(half.get(), bet_amount.get())) ||
            !set(back, py_round2(product.get())) ||
            !set(balance, PyNumber_Add(balance.get(), back.get()))) {
            return fail(L_LIVE_REFUND);
        }
    }
    can_i_skip = true;
    did_i_play = false;
    // Stop at once when the rung above could not be lost within the floor, or exceeds the
    // table maximum.
    int stop = after_stake(counter + 1, Py_LT);
    if (stop == 0) stop = against_maximum(counter + 1, Py_GT);
    return stop < 0 ? fail(L_LIVE_IF_STOP) : stop;
}

}  // namespace amber::live

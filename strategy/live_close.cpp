// The live run's close: the last history point, the outcome word, the records, the report
// mail and the hand-over to the live statistics window.
#include "live_run.h"

namespace amber::live {

namespace {

// The mailbox the run's report is sent from: the vendor's support address, the same for every
// run. It is chosen at build time by the CMake setting AMBER_SENDER_ADDRESS.
#ifndef AMBER_SENDER_ADDRESS
#error "AMBER_SENDER_ADDRESS (the report's sender address) is set by the CMake build"
#endif
constexpr char kSenderAddress[] = AMBER_SENDER_ADDRESS;

}  // namespace

/// The close: last history point, window update and the outcome word; then the report.
/// -1 on failure.
int Run::close() noexcept {
    // The final point of the history.
    if (append_int(spins.get(), spin - 1) < 0) return fail(L_LIVE_LAST_SPIN);
    if (PyList_Append(balances.get(), balance.get()) < 0) return fail(L_LIVE_LAST_BALANCE);
    // The window shows it, with no next stake.
    int live = PyObject_IsTrue(liveStats);
    if (live < 0) return fail(L_LIVE_IF_LAST_STATS);
    if (live) {
        PyObject* window = graph();
        if (window == nullptr || done(call_method(window, names.update_graph, names.strategy_name,
                                                  spins.get(), balances.get(), state.zero)) < 0) {
            return fail(L_LIVE_LAST_UPDATE);
        }
        if (done(call_method(window, names.keep_alive)) < 0) return fail(L_LIVE_LAST_KEEP_ALIVE);
    }
    // The outcome word, by the first test that holds: the goal; a last stake that could not be
    // lost again within the floor, away from the start; the start; the table.
    int won = against_sum(balance.get(), Py_GE, initial_balance.get(), goal.get());
    if (won < 0) return fail(L_LIVE_IF_OUTCOME_WON);
    PyObject* word = names.won;
    if (!won) {
        int lost = 0;
        if (bet_amount) {
            lost = differences(balance.get(), bet_amount.get(), Py_LT, initial_balance.get(),
                               max_loss.get());
            if (lost > 0) lost = compare(balance.get(), initial_balance.get(), Py_NE);
            if (lost < 0) return fail(L_LIVE_IF_OUTCOME_LOST);
        }
        word = names.lost;
        if (!lost) {
            int tied = compare(balance.get(), initial_balance.get(), Py_EQ);
            if (tied < 0) return fail(L_LIVE_IF_OUTCOME_TIED);
            word = tied ? names.tied : names.table_limit;
        }
    }
    result = Ref::borrow(word);
    return report();
}

/// The report: duration and date, the history and the record to the host's storage, the mail,
/// and the hand-over to the window until it returns. -1 on failure.
int Run::report() noexcept {
    // The duration in whole seconds, in the host's format.
    Ref end, format_time, elapsed, seconds, total_time;
    if (!set(end, state.record.call_global(names.time, names.time))) return fail(L_LIVE_END);
    if (!set(format_time, state.record.global_attr(names.Wheel_Pilot, names.format_time)) ||
        !set(elapsed, PyNumber_Subtract(end.get(), start.get())) ||
        !set(seconds, PyNumber_Long(elapsed.get())) ||
        !set(total_time, call(format_time.get(), seconds.get()))) {
        return fail(L_LIVE_TOTAL_TIME);
    }
    // Today's date as day/month/year.
    Ref now, current_date, formatted_date;
    if (!set(now, state.record.call_global(names.datetime, names.now)) ||
        !set(current_date, call_method(now.get(), names.date))) {
        return fail(L_LIVE_CURRENT_DATE);
    }
    if (!set(formatted_date, call_method(current_date.get(), names.strftime, names.date_format))) {
        return fail(L_LIVE_FORMATTED_DATE);
    }
    // The history, spin numbers first.
    if (done(host(names.save_balance, spins.get())) < 0) return fail(L_LIVE_SAVE_SPINS);
    if (done(host(names.save_balance, balances.get())) < 0) return fail(L_LIVE_SAVE_BALANCES);
    // The nine-element record.
    Ref save_data, record;
    if (!set(save_data, state.record.global_attr(names.Wheel_Pilot, names.save_data)) ||
        !set(record, list_of({formatted_date.get(), casino, names.strategy_name, base_unit,
                              initial_balance.get(), goal.get(), balance.get(), result.get(),
                              total_time.get()})) ||
        done(call(save_data.get(), record.get())) < 0) {
        return fail(L_LIVE_SAVE_DATA);
    }
    // The report mail, from the vendor's support mailbox.
    Ref send_email, sender;
    if (!set(send_email, state.record.global_attr(names.Wheel_Pilot, names.send_email)) ||
        !set(sender, PyUnicode_FromString(kSenderAddress))) {
        return fail(L_LIVE_SEND_EMAIL);
    }
    // clang-format off
    PyObject* mail[12] = {casino, table, to_addr, result.get(), currency, base_unit,
                          initial_balance.get(), balance.get(), goal.get(), total_time.get(),
                          names.strategy_name, sender.get()};
    // clang-format on
    if (done(call_keyword(send_email.get(), mail, 11, names.from_addr)) < 0) {
        return fail(L_LIVE_SEND_EMAIL);
    }
    // The window takes over until it returns.
    int live = PyObject_IsTrue(liveStats);
    if (live < 0) return fail(L_LIVE_IF_HAND_OVER);
    if (live) {
        PyObject* window = graph();
        if (window == nullptr || done(call_method(window, names.run)) < 0) {
            return fail(L_LIVE_HAND_OVER);
        }
    }
    return 0;
}

}  // namespace amber::live

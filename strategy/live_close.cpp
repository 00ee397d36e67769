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
    // 1. The final point of the history.
    line = L_LIVE_LAST_SPIN;
    if (append_int(spins.get(), spin - 1) < 0) return -1;
    line = L_LIVE_LAST_BALANCE;
    if (PyList_Append(balances.get(), balance.get()) < 0) return -1;
    // 2. The window shows it, with no next stake.
    line = L_LIVE_IF_LAST_STATS;
    int live = PyObject_IsTrue(liveStats);
    if (live < 0) return -1;
    if (live) {
        line = L_LIVE_LAST_UPDATE;
        PyObject* window = graph();
        if (window == nullptr || done(call_method(window, names.update_graph, names.strategy_name,
                                                  spins.get(), balances.get(), state.zero)) < 0)
            return -1;
        line = L_LIVE_LAST_KEEP_ALIVE;
        if (done(call_method(window, names.keep_alive)) < 0) return -1;
    }
    // 3. The outcome word, by the first test that holds: the goal; a last stake that could
    //    not be lost again within the floor, away from the start; the start; the table.
    line = L_LIVE_IF_OUTCOME_WON;
    int won = against_sum(balance.get(), Py_GE, initial_balance.get(), goal.get());
    if (won < 0) return -1;
    PyObject* word = names.won;
    if (won) {
        line = L_LIVE_OUTCOME_WON;
    } else {
        line = L_LIVE_IF_OUTCOME_LOST;
        int lost = 0;
        if (bet_amount) {
            lost = differences(balance.get(), bet_amount.get(), Py_LT, initial_balance.get(),
                               max_loss.get());
            if (lost > 0) lost = compare(balance.get(), initial_balance.get(), Py_NE);
            if (lost < 0) return -1;
        }
        word = names.lost;
        line = L_LIVE_OUTCOME_LOST;
        if (!lost) {
            line = L_LIVE_IF_OUTCOME_TIED;
            int tied = compare(balance.get(), initial_balance.get(), Py_EQ);
            if (tied < 0) return -1;
            word = tied ? names.tied : names.table_limit;
            line = tied ? L_LIVE_OUTCOME_TIED : L_LIVE_OUTCOME_LIMIT;
        }
    }
    result = Ref::borrow(word);
    return report();
}

/// The report: duration and date, the history and the record to the host's storage, the mail,
/// and the hand-over to the window until it returns. -1 on failure.
int Run::report() noexcept {
    // 1. The duration in whole seconds, in the host's format.
    line = L_LIVE_END;
    Ref end, format_time, elapsed, seconds, total_time;
    if (!set(end, state.record.call_global(names.time, names.time))) return -1;
    line = L_LIVE_TOTAL_TIME;
    if (!set(format_time, state.record.global_attr(names.Wheel_Pilot, names.format_time)) ||
        !set(elapsed, PyNumber_Subtract(end.get(), start.get())) ||
        !set(seconds, PyNumber_Long(elapsed.get())) ||
        !set(total_time, call(format_time.get(), seconds.get())))
        return -1;
    // 2. Today's date as day/month/year.
    line = L_LIVE_CURRENT_DATE;
    Ref now, current_date, formatted_date;
    if (!set(now, state.record.call_global(names.datetime, names.now)) ||
        !set(current_date, call_method(now.get(), names.date)))
        return -1;
    line = L_LIVE_FORMATTED_DATE;
    if (!set(formatted_date, call_method(current_date.get(), names.strftime, names.date_format)))
        return -1;
    // 3. The history, spin numbers first.
    line = L_LIVE_SAVE_SPINS;
    if (done(host(names.save_balance, spins.get())) < 0) return -1;
    line = L_LIVE_SAVE_BALANCES;
    if (done(host(names.save_balance, balances.get())) < 0) return -1;
    // 4. The nine-element record.
    line = L_LIVE_SAVE_DATA;
    Ref save_data, record;
    if (!set(save_data, state.record.global_attr(names.Wheel_Pilot, names.save_data)) ||
        !set(record, list_of({formatted_date.get(), casino, names.strategy_name, base_unit,
                              initial_balance.get(), goal.get(), balance.get(), result.get(),
                              total_time.get()})) ||
        done(call(save_data.get(), record.get())) < 0)
        return -1;
    // 5. The report mail, from our support mailbox.
    line = L_LIVE_SEND_EMAIL;
    Ref send_email, sender;
    if (!set(send_email, state.record.global_attr(names.Wheel_Pilot, names.send_email)) ||
        !set(sender, PyUnicode_FromString(kSenderAddress)))
        return -1;
    PyObject* mail[12] = {casino,
                          table,
                          to_addr,
                          result.get(),
                          currency,
                          base_unit,
                          initial_balance.get(),
                          balance.get(),
                          goal.get(),
                          total_time.get(),
                          names.strategy_name,
                          sender.get()};
    if (done(call_keyword(send_email.get(), mail, 11, names.from_addr)) < 0) return -1;
    // 6. The window takes over until it returns.
    line = L_LIVE_IF_HAND_OVER;
    int live = PyObject_IsTrue(liveStats);
    if (live < 0) return -1;
    if (live) {
        line = L_LIVE_HAND_OVER;
        PyObject* window = graph();
        if (window == nullptr || done(call_method(window, names.run)) < 0) return -1;
    }
    line = L_LIVE_RETURN;
    return 0;
}

}  // namespace amber::live

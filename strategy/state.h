// The strategy module's process-wide state: its record, interned names, cached builtins,
// constants, and the statement lines its traceback entries report.
#pragma once

#include "../frame/frame.h"

namespace amber {

// Interned names, created once per process: (field, text).
#define AMBER_NAMES(X)                                                                         \
    X(Wheel_Pilot, "Wheel_Pilot") X(time, "time") X(datetime, "datetime") X(os, "os")        \
    X(Percentages, "Percentages") X(tkinter, "tkinter") X(tk, "tk")                            \
    X(messagebox, "messagebox") X(Live_Graph, "Live_Graph")                                    \
    X(Amber_Ladder_Strategy, "Amber_Ladder_Strategy")                                          \
    X(Amber_Ladder_Simulator, "Amber_Ladder_Simulator")                                        \
    X(Amber_Ladder_Percentage, "Amber_Ladder_Percentage")                                      \
    X(Amber_Ladder_Optimal_Base_Unit, "Amber_Ladder_Optimal_Base_Unit")                        \
    X(test_dict, "__test__") X(round, "round") X(range, "range") X(max, "max")                 \
    X(print, "print") X(spin_wheel, "spin_wheel") X(get_base_units, "get_base_units")          \
    X(index, "index") X(yes, "yes") X(no, "no")                                                \
    X(wait_probability, "Please wait while calculating the probability ...")                   \
    X(wait_optimal, "Please wait while calculating the optimal base unit ...")                 \
    AMBER_LIVE_NAMES(X)

// Names used by the live run.
#define AMBER_LIVE_NAMES(X)                                                                    \
    X(max_bets, "max_bets") X(find_best_combination, "find_best_combination")                  \
    X(is_light, "is_light") X(mute, "mute") X(speak_message, "speak_message")                  \
    X(click_on_red, "click_on_red") X(click_on_black, "click_on_black")                        \
    X(click_on_even, "click_on_even") X(click_on_odd, "click_on_odd")                          \
    X(click_on_first_half, "click_on_first_half")                                              \
    X(click_on_second_half, "click_on_second_half")                                            \
    X(click_at_base_unit, "click_at_base_unit") X(click_at_repeat, "click_at_repeat")          \
    X(click_at_double, "click_at_double") X(can_I_bet, "can_I_bet")                            \
    X(bet_time_closed, "bet_time_closed") X(result_check, "result_check")                      \
    X(la_partage_tables, "la_partage_tables") X(format_time, "format_time")                    \
    X(save_balance, "save_balance") X(save_data, "save_data") X(send_email, "send_email")      \
    X(from_addr, "from_addr") X(LiveGraph, "LiveGraph") X(update_graph, "update_graph")        \
    X(keep_alive, "keep_alive") X(run, "run") X(sleep, "sleep") X(time_fn, "time")             \
    X(now, "now") X(date, "date") X(strftime, "strftime") X(_exit, "_exit") X(Tk, "Tk")        \
    X(withdraw, "withdraw") X(attributes, "attributes") X(destroy, "destroy")                  \
    X(showerror, "showerror") X(parent, "parent") X(items, "items") X(get, "get")              \
    X(red, "red") X(black, "black") X(even, "even") X(odd, "odd") X(low, "low")                \
    X(high, "high") X(strategy_name, "Amber Ladder") X(live_stats, "Live Stats")               \
    X(icon_path, "assets/Wheel_Pilot_logo.ico") X(instant_roulette, "Instant Roulette")        \
    X(topmost, "-topmost") X(date_format, "%d/%m/%Y")                                          \
    X(refusal_text, "This strategy works only on live tables. ")                               \
    X(won, "Won") X(lost, "Lost") X(tied, "Tied") X(table_limit, "Table Limit")

/// Interned strings of the module, filled by `init_names`.
struct Names {
#define AMBER_FIELD(field, text) PyObject* field;
    AMBER_NAMES(AMBER_FIELD)
#undef AMBER_FIELD
};

/// The module's process-wide state.
struct State {
    frame::Record record{"Amber_Ladder"};
    PyObject* globals = nullptr;  // the namespace the callables resolve names in (strong)
    PyObject* round = nullptr;    // builtins fetched at import (strong)
    PyObject* range = nullptr;
    PyObject* max = nullptr;
    PyObject* print = nullptr;    // fetched at the first console line (strong)
    bool round_is_builtin = false;  // the cached round is the interpreter's own
    PyObject* zero = nullptr;       // small integers used by the bodies (immortal)
    PyObject* one = nullptr;
    PyObject* two = nullptr;
    PyObject* eighteen = nullptr;
};

extern Names names;
extern State state;

/// Interns every name once per process; false with the exception set on failure.
bool init_names() noexcept;

/// Looks a module-level name up through the namespace, then builtins; new reference or NULL.
inline PyObject* global(PyObject* name) noexcept {
    PyObject* value = PyDict_GetItemWithError(state.globals, name);
    if (AL_LIKELY(value != nullptr)) return Py_NewRef(value);
    return frame::lookup(state.globals, state.record.builtins_dict, name);
}

/// Writes one console line with the builtin print, fetched at its first use; -1 on failure.
int console_line(PyObject* text) noexcept;

/// Lines of the module's statements, as its traceback entries report them.
enum Line : int {
    L_IMPORT_WHEEL_PILOT = 1,
    L_IMPORT_TIME = 2,
    L_IMPORT_DATETIME = 3,
    L_IMPORT_OS = 4,
    L_IMPORT_PERCENTAGES = 5,
    L_IMPORT_TKINTER = 6,
    L_IMPORT_MESSAGEBOX = 7,
    L_IMPORT_LIVE_GRAPH = 8,
    L_DEF_STRATEGY = 10,  // the live run's statements take the lines 11 to 199
    // Live run, set-up: the table restriction, the stake check, maps, limits, amounts, waiting.
    L_LIVE_IF_RESTRICTED = 11,
    L_LIVE_ROOT = 12,
    L_LIVE_WITHDRAW = 13,
    L_LIVE_TOPMOST = 14,
    L_LIVE_SHOWERROR = 15,
    L_LIVE_REFUSAL_PAUSE = 16,
    L_LIVE_DESTROY = 17,
    L_LIVE_EXIT = 18,
    L_LIVE_IF_NO_STAKE = 19,
    L_LIVE_RAISE_NO_STAKE = 20,
    L_LIVE_START = 21,
    L_LIVE_FUNCTION_MAP = 22,
    L_LIVE_RESULT_MAP = 23,
    L_LIVE_MAX_BETS = 24,
    L_LIVE_MAX_COLOR = 25,
    L_LIVE_FUNC = 26,
    L_LIVE_ROUND_INITIAL = 27,
    L_LIVE_ROUND_BALANCE = 28,
    L_LIVE_ROUND_GOAL = 29,
    L_LIVE_ROUND_MAX_LOSS = 30,
    L_LIVE_CAN_I_SKIP = 31,
    L_LIVE_COUNTER = 32,
    L_LIVE_DID_I_PLAY = 33,
    L_LIVE_SPIN_START = 34,
    L_LIVE_SPINS = 35,
    L_LIVE_BALANCES = 36,
    L_LIVE_COMBINATION = 37,
    L_LIVE_MUTE_CALLED = 38,
    L_LIVE_MESSAGE_TOLD = 39,
    L_LIVE_WHILE_LIGHT = 40,
    L_LIVE_IF_MUTE = 41,
    L_LIVE_MUTE = 42,
    L_LIVE_MUTED = 43,
    L_LIVE_IF_MESSAGE = 44,
    L_LIVE_SPEAK_FIRST = 45,
    L_LIVE_SPEAK_PAUSE = 46,
    L_LIVE_SPEAK_SECOND = 47,
    L_LIVE_TOLD = 48,
    L_LIVE_IF_WINDOW = 49,
    L_LIVE_WINDOW = 50,
    L_LIVE_WINDOW_FIRST_POINT = 51,
    L_LIVE_WINDOW_KEEP_ALIVE = 52,
    // Live run, betting loop.
    L_LIVE_WHILE = 60,
    L_LIVE_CAN_I_BET = 61,
    L_LIVE_SPINS_APPEND = 62,
    L_LIVE_BALANCES_APPEND = 63,
    L_LIVE_IF_STATS = 64,
    L_LIVE_UPDATE = 65,
    L_LIVE_KEEP_ALIVE = 66,
    L_LIVE_IF_SKIP = 67,
    L_LIVE_IF_BOTTOM = 68,
    L_LIVE_FOR_CHIPS = 69,
    L_LIVE_SELECT_CHIP = 70,
    L_LIVE_FOR_CLICKS = 71,
    L_LIVE_CLICK = 72,
    L_LIVE_BOTTOM_AMOUNT = 73,
    L_LIVE_BOTTOM_BALANCE = 74,
    L_LIVE_RUNG_AMOUNT = 76,
    L_LIVE_REPEAT = 77,
    L_LIVE_RUNG_PAUSE = 78,
    L_LIVE_DOUBLE = 79,
    L_LIVE_RUNG_BALANCE = 80,
    L_LIVE_PLAYED = 81,
    L_LIVE_CLOSED = 82,
    L_LIVE_REOPENED = 83,
    L_LIVE_SPIN = 84,
    L_LIVE_RESULT = 85,
    L_LIVE_IF_STAKED = 86,
    L_LIVE_IF_WON = 87,
    L_LIVE_WON_SKIP = 88,
    L_LIVE_WON_RESET = 89,
    L_LIVE_WON_BALANCE = 90,
    L_LIVE_IF_HIT = 91,
    L_LIVE_HIT_RUNG = 92,
    L_LIVE_HIT_SKIP = 93,
    L_LIVE_IF_PARTAGE = 95,
    L_LIVE_REFUND = 96,
    L_LIVE_LOST_SKIP = 97,
    L_LIVE_LOST_PLAY = 98,
    L_LIVE_IF_STOP = 99,
    L_LIVE_BREAK = 100,
    // Live run, close and report.
    L_LIVE_LAST_SPIN = 110,
    L_LIVE_LAST_BALANCE = 111,
    L_LIVE_IF_LAST_STATS = 112,
    L_LIVE_LAST_UPDATE = 113,
    L_LIVE_LAST_KEEP_ALIVE = 114,
    L_LIVE_IF_OUTCOME_WON = 115,
    L_LIVE_OUTCOME_WON = 116,
    L_LIVE_IF_OUTCOME_LOST = 117,
    L_LIVE_OUTCOME_LOST = 118,
    L_LIVE_IF_OUTCOME_TIED = 119,
    L_LIVE_OUTCOME_TIED = 120,
    L_LIVE_OUTCOME_LIMIT = 122,
    L_LIVE_END = 123,
    L_LIVE_TOTAL_TIME = 124,
    L_LIVE_CURRENT_DATE = 125,
    L_LIVE_FORMATTED_DATE = 126,
    L_LIVE_SAVE_SPINS = 127,
    L_LIVE_SAVE_BALANCES = 128,
    L_LIVE_SAVE_DATA = 129,
    L_LIVE_SEND_EMAIL = 130,
    L_LIVE_IF_HAND_OVER = 131,
    L_LIVE_HAND_OVER = 132,
    L_LIVE_RETURN = 133,
    L_DEF_SIMULATOR = 200,
    L_SIM_BALANCE = 201,
    L_SIM_BET = 202,
    L_SIM_WHILE = 203,
    L_SIM_SPIN = 204,
    L_SIM_STAKE = 205,
    L_SIM_IF = 206,
    L_SIM_WIN = 207,
    L_SIM_RESET = 208,
    L_SIM_LOSE = 210,
    L_SIM_RETURN = 211,
    L_DEF_PERCENTAGE = 220,
    L_PCT_PRINT = 221,
    L_PCT_LOOP = 225,
    L_PCT_RETURN = 226,
    L_DEF_OPTIMAL = 240,
    L_OPT_PRINT = 241,
    L_OPT_LIST = 242,
    L_OPT_BASE_UNITS = 243,
    L_OPT_FOR = 244,
    L_OPT_FITS = 245,
    L_OPT_ESTIMATE = 246,
    L_OPT_ZERO = 247,
    L_OPT_MAX = 248,
    L_OPT_INDEX = 249,
    L_OPT_RETURN = 250,
    L_TEST_DICT = 260,
};

// Bodies of the four callables: arguments bound, borrowed; `line` names the failing statement.
PyObject* strategy_body(PyObject* const* args, int& line) noexcept;
PyObject* simulator_body(PyObject* const* args, int& line) noexcept;
PyObject* percentage_body(PyObject* const* args, int& line) noexcept;
PyObject* optimal_body(PyObject* const* args, int& line) noexcept;

/// Watches the module namespace, so that the spin function can be kept between spins; -1 on
/// failure.
int watch_namespace() noexcept;

/// The module's own simulator entry, so that the estimate can recognise it in the namespace.
PyObject* simulator_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf,
                          PyObject* kwnames) noexcept;

}  // namespace amber

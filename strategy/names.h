// The strategy module's interned names: Python identifiers apart from the texts it shows or
// passes, one entry per line.
#pragma once

#include "../frame/frame.h"

// Identifiers: module-level names, host functions, attributes, keys and builtins.
#define AMBER_IDENTIFIERS(ID)  \
    ID(Wheel_Pilot)            \
    ID(time)                   \
    ID(datetime)               \
    ID(os)                     \
    ID(Percentages)            \
    ID(tkinter)                \
    ID(tk)                     \
    ID(messagebox)             \
    ID(Live_Graph)             \
    ID(Amber_Ladder_Simulator) \
    ID(round)                  \
    ID(range)                  \
    ID(max)                    \
    ID(spin_wheel)             \
    ID(get_base_units)         \
    ID(index)                  \
    ID(max_bets)               \
    ID(find_best_combination)  \
    ID(is_light)               \
    ID(mute)                   \
    ID(speak_message)          \
    ID(click_on_red)           \
    ID(click_on_black)         \
    ID(click_on_even)          \
    ID(click_on_odd)           \
    ID(click_on_first_half)    \
    ID(click_on_second_half)   \
    ID(click_at_base_unit)     \
    ID(click_at_repeat)        \
    ID(click_at_double)        \
    ID(can_I_bet)              \
    ID(bet_time_closed)        \
    ID(result_check)           \
    ID(la_partage_tables)      \
    ID(format_time)            \
    ID(save_balance)           \
    ID(save_data)              \
    ID(send_email)             \
    ID(from_addr)              \
    ID(LiveGraph)              \
    ID(update_graph)           \
    ID(keep_alive)             \
    ID(run)                    \
    ID(sleep)                  \
    ID(now)                    \
    ID(date)                   \
    ID(strftime)               \
    ID(_exit)                  \
    ID(Tk)                     \
    ID(withdraw)               \
    ID(attributes)             \
    ID(destroy)                \
    ID(showerror)              \
    ID(parent)                 \
    ID(items)                  \
    ID(get)                    \
    ID(red)                    \
    ID(black)                  \
    ID(even)                   \
    ID(odd)                    \
    ID(low)                    \
    ID(high)

// Texts: a dunder name, the outcomes, the console lines and what the live run shows or stores.
#define AMBER_TEXTS(STR)                                                         \
    STR(dunder_test, "__test__")                                                 \
    STR(yes, "yes")                                                              \
    STR(no, "no")                                                                \
    STR(wait_probability, "Please wait while calculating the probability ...")   \
    STR(wait_optimal, "Please wait while calculating the optimal base unit ...") \
    STR(strategy_name, "Amber Ladder")                                           \
    STR(live_stats, "Live Stats")                                                \
    STR(icon_path, "assets/Wheel_Pilot_logo.ico")                                \
    STR(instant_roulette, "Instant Roulette")                                    \
    STR(topmost, "-topmost")                                                     \
    STR(date_format, "%d/%m/%Y")                                                 \
    STR(refusal_text, "This strategy works only on live tables. ")               \
    STR(won, "Won")                                                              \
    STR(lost, "Lost")                                                            \
    STR(tied, "Tied")                                                            \
    STR(table_limit, "Table Limit")

namespace amber {

/// Interned strings of the module, made once per process by the module frame.
struct Names {
    AMBER_IDENTIFIERS(FRAME_ID_FIELD)
    AMBER_TEXTS(FRAME_STR_FIELD)
};

/// The texts of `Names`, in field order.
inline constexpr const char* kNameTexts[] = {AMBER_IDENTIFIERS(FRAME_ID_TEXT)
                                                 AMBER_TEXTS(FRAME_STR_TEXT)};

extern Names names;

}  // namespace amber

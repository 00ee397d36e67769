// The lines of the strategy module's statements, as its traceback entries report them: one
// entry per statement that can fail, numbered in statement order. The numbers stay fixed
// between builds; gaps stand for statements that cannot fail.
#pragma once

namespace amber {

enum Line : int {
    // The module body.
    L_IMPORT_WHEEL_PILOT = 1,  // import Wheel_Pilot
    L_IMPORT_TIME = 2,         // import time
    L_IMPORT_DATETIME = 3,     // from datetime import datetime
    L_IMPORT_OS = 4,           // import os
    L_IMPORT_PERCENTAGES = 5,  // import Percentages
    L_IMPORT_TKINTER = 6,      // import tkinter as tk
    L_IMPORT_MESSAGEBOX = 7,   // from tkinter import messagebox
    L_IMPORT_LIVE_GRAPH = 8,   // import Live_Graph

    // Amber_Ladder_Strategy; its statements take the lines 11 to 199.
    L_DEF_STRATEGY = 10,             // the definition, and the binding of a call
    L_LIVE_IF_RESTRICTED = 11,       // table == "Instant Roulette"
    L_LIVE_ROOT = 12,                // root = tk.Tk()
    L_LIVE_WITHDRAW = 13,            // root.withdraw()
    L_LIVE_TOPMOST = 14,             // root.attributes("-topmost", True)
    L_LIVE_SHOWERROR = 15,           // messagebox.showerror(..., parent=root)
    L_LIVE_REFUSAL_PAUSE = 16,       // time.sleep(1)
    L_LIVE_DESTROY = 17,             // root.destroy()
    L_LIVE_EXIT = 18,                // os._exit(0)
    L_LIVE_IF_NO_STAKE = 19,         // round(base_unit, 2) == 0
    L_LIVE_RAISE_NO_STAKE = 20,      // the refusal of a zero stake
    L_LIVE_START = 21,               // start = time.time()
    L_LIVE_FUNCTION_MAP = 22,        // the chance-to-click map
    L_LIVE_RESULT_MAP = 23,          // the chance-to-numbers map
    L_LIVE_MAX_BETS = 24,            // Wheel_Pilot.max_bets(casino, table)
    L_LIVE_MAX_COLOR = 25,           // max_color = max_bets[6]
    L_LIVE_FUNC = 26,                // func = function_map.get(option)
    L_LIVE_ROUND_INITIAL = 27,       // initial_balance = round(initial_balance, 2)
    L_LIVE_ROUND_BALANCE = 28,       // balance = round(initial_balance, 2)
    L_LIVE_ROUND_GOAL = 29,          // goal = round(goal, 2)
    L_LIVE_ROUND_MAX_LOSS = 30,      // max_loss = round(max_loss, 2)
    L_LIVE_SPINS = 35,               // spins = []
    L_LIVE_BALANCES = 36,            // balances = []
    L_LIVE_COMBINATION = 37,         // Wheel_Pilot.find_best_combination(...)
    L_LIVE_WHILE_LIGHT = 40,         // while Wheel_Pilot.is_light(...)
    L_LIVE_MUTE = 42,                // Wheel_Pilot.mute(casino, table)
    L_LIVE_SPEAK_FIRST = 45,         // Wheel_Pilot.speak_message(), the first time
    L_LIVE_SPEAK_PAUSE = 46,         // time.sleep(7)
    L_LIVE_SPEAK_SECOND = 47,        // Wheel_Pilot.speak_message(), the second time
    L_LIVE_IF_WINDOW = 49,           // if liveStats
    L_LIVE_WINDOW = 50,              // live_graph = Live_Graph.LiveGraph(...)
    L_LIVE_WINDOW_FIRST_POINT = 51,  // live_graph.update_graph(..., [0], [initial_balance], 0)
    L_LIVE_WINDOW_KEEP_ALIVE = 52,   // live_graph.keep_alive()
    // The betting loop.
    L_LIVE_WHILE = 60,            // the loop test: floor, target, table maximum
    L_LIVE_CAN_I_BET = 61,        // if Wheel_Pilot.can_I_bet(...)
    L_LIVE_SPINS_APPEND = 62,     // spins.append(spin - 1)
    L_LIVE_BALANCES_APPEND = 63,  // balances.append(balance)
    L_LIVE_IF_STATS = 64,         // if liveStats
    L_LIVE_UPDATE = 65,           // live_graph.update_graph(..., round(next stake, 2))
    L_LIVE_KEEP_ALIVE = 66,       // live_graph.keep_alive()
    L_LIVE_FOR_CHIPS = 69,        // for base_unit_1, count in unit_counts_dict.items()
    L_LIVE_SELECT_CHIP = 70,      // Wheel_Pilot.click_at_base_unit(...)
    L_LIVE_FOR_CLICKS = 71,       // for _ in range(count)
    L_LIVE_CLICK = 72,            // func(casino, table)
    L_LIVE_BOTTOM_AMOUNT = 73,    // bet_amount = round(base_unit, 2)
    L_LIVE_BOTTOM_BALANCE = 74,   // balance = round(balance - bet_amount, 2), bottom rung
    L_LIVE_RUNG_AMOUNT = 76,      // bet_amount = 2 ** counter * base_unit
    L_LIVE_REPEAT = 77,           // Wheel_Pilot.click_at_repeat(...)
    L_LIVE_RUNG_PAUSE = 78,       // time.sleep(0.1)
    L_LIVE_DOUBLE = 79,           // Wheel_Pilot.click_at_double(...)
    L_LIVE_RUNG_BALANCE = 80,     // balance = round(balance - bet_amount, 2), higher rung
    L_LIVE_CLOSED = 82,           // if Wheel_Pilot.bet_time_closed(...)
    L_LIVE_REOPENED = 83,         // if Wheel_Pilot.can_I_bet(...), once closed
    L_LIVE_RESULT = 85,           // result = Wheel_Pilot.result_check(casino, table, 1)
    L_LIVE_IF_WON = 87,           // if result in result_map[option] and did_i_play
    L_LIVE_WON_BALANCE = 90,      // balance = round(balance + 2 * bet_amount, 2)
    L_LIVE_IF_HIT = 91,           // if result in result_map[option] and not did_i_play
    L_LIVE_IF_PARTAGE = 95,       // table in la_partage_tables() and did_i_play and result == 0
    L_LIVE_REFUND = 96,           // balance += round(0.5 * bet_amount, 2)
    L_LIVE_IF_STOP = 99,          // the next rung below the floor or above the table maximum
    // The close and the report.
    L_LIVE_LAST_SPIN = 110,        // spins.append(spin - 1)
    L_LIVE_LAST_BALANCE = 111,     // balances.append(balance)
    L_LIVE_IF_LAST_STATS = 112,    // if liveStats
    L_LIVE_LAST_UPDATE = 113,      // live_graph.update_graph(..., 0)
    L_LIVE_LAST_KEEP_ALIVE = 114,  // live_graph.keep_alive()
    L_LIVE_IF_OUTCOME_WON = 115,   // if balance >= initial_balance + goal
    L_LIVE_IF_OUTCOME_LOST = 117,  // elif the last stake could not be lost again, away from start
    L_LIVE_IF_OUTCOME_TIED = 119,  // elif balance == initial_balance
    L_LIVE_END = 123,              // end = time.time()
    L_LIVE_TOTAL_TIME = 124,       // total_time = Wheel_Pilot.format_time(int(end - start))
    L_LIVE_CURRENT_DATE = 125,     // current_date = datetime.now().date()
    L_LIVE_FORMATTED_DATE = 126,   // formatted_date = current_date.strftime("%d/%m/%Y")
    L_LIVE_SAVE_SPINS = 127,       // Wheel_Pilot.save_balance(spins)
    L_LIVE_SAVE_BALANCES = 128,    // Wheel_Pilot.save_balance(balances)
    L_LIVE_SAVE_DATA = 129,        // Wheel_Pilot.save_data([...])
    L_LIVE_SEND_EMAIL = 130,       // Wheel_Pilot.send_email(..., from_addr=...)
    L_LIVE_IF_HAND_OVER = 131,     // if liveStats
    L_LIVE_HAND_OVER = 132,        // live_graph.run()

    // Amber_Ladder_Simulator.
    L_DEF_SIMULATOR = 200,  // the definition, and the binding of a call
    L_SIM_BET = 202,        // bet_amount = round(base_unit, 2)
    L_SIM_WHILE = 203,      // the loop test: floor, then target
    L_SIM_SPIN = 204,       // result = Percentages.spin_wheel()
    L_SIM_STAKE = 205,      // balance = balance - bet_amount
    L_SIM_IF = 206,         // if 1 <= result <= 18
    L_SIM_WIN = 207,        // balance = balance + bet_amount * 2
    L_SIM_RESET = 208,      // bet_amount = round(base_unit, 2), after a win
    L_SIM_LOSE = 210,       // bet_amount = bet_amount * 2
    L_SIM_RETURN = 211,     // the final test: balance >= initial_balance + goal

    // Amber_Ladder_Percentage.
    L_DEF_PERCENTAGE = 220,  // the definition, and the binding of a call
    L_PCT_PRINT = 221,       // print("Please wait while calculating the probability ...")
    L_PCT_LOOP = 225,        // the 10000 runs of Amber_Ladder_Simulator
    L_PCT_RETURN = 226,      // return result * 100 / repetition

    // Amber_Ladder_Optimal_Base_Unit.
    L_DEF_OPTIMAL = 240,     // the definition, and the binding of a call
    L_OPT_PRINT = 241,       // print("Please wait while calculating the optimal base unit ...")
    L_OPT_LIST = 242,        // percentages = []
    L_OPT_BASE_UNITS = 243,  // base_units = Wheel_Pilot.get_base_units(casino, table, currency)
    L_OPT_FOR = 244,         // for base_unit in base_units
    L_OPT_FITS = 245,        // base_unit <= goal and <= initial_balance and <= max_loss
    L_OPT_ESTIMATE = 246,    // percentages.append(Amber_Ladder_Percentage(...))
    L_OPT_ZERO = 247,        // percentages.append(0.0)
    L_OPT_MAX = 248,         // max_percentage = max(percentages)
    L_OPT_INDEX = 249,       // percentages.index(max_percentage)
    L_OPT_RETURN = 250,      // return base_units[index], max_percentage

    // The end of the module body.
    L_TEST_DICT = 260,  // __test__ = {}
};

}  // namespace amber

# The simulated run and the success estimate in plain Python, as a host developer would write
# them: the yardstick the benchmark measures the extension module against (and compiles as is).
import Percentages


def Amber_Ladder_Simulator(base_unit, initial_balance, goal, max_loss):
    balance = initial_balance
    bet_amount = round(base_unit, 2)
    while balance - bet_amount >= initial_balance - max_loss and balance < initial_balance + goal:
        result = Percentages.spin_wheel()
        balance = balance - bet_amount
        if 1 <= result <= 18:
            balance = balance + bet_amount * 2
            bet_amount = round(base_unit, 2)
        else:
            bet_amount = bet_amount * 2
    if balance >= initial_balance + goal:
        return "yes"
    return "no"


def Amber_Ladder_Percentage(base_unit, initial_balance, goal, max_loss):
    print("Please wait while calculating the probability ...")
    result = 0
    repetition = 10000
    for i in range(repetition):
        result += Amber_Ladder_Simulator(base_unit, initial_balance, goal, max_loss) == "yes"
    return result * 100 / repetition

# A plain-Python model of the simulated run, the estimate and the search, for differential tests.
import math


def _plain_finite(x):
    """A finite float, or an int that a float holds exactly."""
    if type(x) is float:
        return math.isfinite(x)
    return type(x) is int and abs(x) <= 2 ** 53


def simulate(base_unit, initial_balance, goal, max_loss, spin):
    """One simulated run against `spin`; "yes" when the goal was reached, else "no"."""
    balance = initial_balance
    bet_amount = round(base_unit, 2)
    if (type(goal) is type(max_loss) is float and goal == max_loss == math.inf
            and _plain_finite(initial_balance) and _plain_finite(bet_amount)
            and bet_amount != 0):
        # No floor and no reachable target: the run would never end; it ends with "no".
        return "no"
    first = True
    while balance - bet_amount >= initial_balance - max_loss and balance < initial_balance + goal:
        if first and bet_amount == 0:
            # A zero stake would never move the balance: once the loop test has passed, the
            # run ends before its first spin.
            break
        first = False
        result = spin()
        balance = balance - bet_amount
        if 1 <= result <= 18:
            balance = balance + bet_amount * 2
            bet_amount = round(base_unit, 2)
        else:
            bet_amount = bet_amount * 2
    return "yes" if balance >= initial_balance + goal else "no"


def percentage(base_unit, initial_balance, goal, max_loss, spin, runs=10000):
    """The share of `runs` simulated runs that reach the goal, in percent."""
    result = 0
    for _ in range(runs):
        result += simulate(base_unit, initial_balance, goal, max_loss, spin) == "yes"
    return result * 100 / runs


def optimal_base_unit(base_units, initial_balance, goal, max_loss, spin):
    """The first candidate with the best estimate (0.0 for a candidate that does not fit)."""
    percentages = []
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            percentages.append(percentage(base_unit, initial_balance, goal, max_loss, spin))
        else:
            percentages.append(0.0)
    best = max(percentages)
    return base_units[percentages.index(best)], best

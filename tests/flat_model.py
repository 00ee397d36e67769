# A reference for the flat baseline, spin by spin: the chance of every balance the flat run can
# hold after n spins, carried forward one spin at a time in Python's own arithmetic (ints stay
# ints, floats drift as they drift, round(x, 2) where the run rounds), every run that ends
# counted with its final balance and its spins. The engine solves the same run as one linear
# system; this walks it.
import math
from typing import NamedTuple

WIN, ZERO, OTHER = 18 / 37, 1 / 37, 18 / 37
LOSE = ZERO + OTHER


class FlatSpread(NamedTuple):
    """The runs the walk followed to their end, and the chance of those it did not."""

    won: float
    spins: float
    """The mean spins over the runs that ended."""
    final_balance: float
    """The mean final balance over the runs that ended."""
    staked: float
    """The mean total staked over the runs that ended."""
    tail: float


def flat(base_unit, initial_balance, goal, max_loss, la_partage=False, *, tail=1e-15):
    """The flat run: round(base_unit, 2) staked on every spin while it can be lost within the
    floor and the goal is not reached."""
    initial_balance = round(initial_balance, 2)
    goal = round(goal, 2)
    max_loss = round(max_loss, 2)
    stake = round(base_unit, 2)
    states = {(type(initial_balance), initial_balance): 1.0}
    won, spins, final, staked = [], [], [], []
    spin = 0
    while True:
        going = math.fsum(states.values())
        if going <= tail:
            return FlatSpread(math.fsum(won), math.fsum(spins), math.fsum(final),
                              math.fsum(staked), going)
        after = {}
        for (_, balance), chance in states.items():
            if not (balance - stake >= initial_balance - max_loss
                    and balance < initial_balance + goal):
                won.append(chance if balance >= initial_balance + goal else 0.0)
                spins.append(spin * chance)
                final.append(balance * chance)
                staked.append(spin * stake * chance)
                continue
            balance = round(balance - stake, 2)
            results = [(round(balance + 2 * stake, 2), WIN)]
            if la_partage:
                results += [(balance + round(0.5 * stake, 2), ZERO), (balance, OTHER)]
            else:
                results.append((balance, LOSE))
            for now, share in results:
                key = (type(now), now)
                after[key] = after.get(key, 0.0) + chance * share
        states = after
        spin += 1

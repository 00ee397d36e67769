# A second reference for the exact odds, spin by spin: the chances of every state a run can be
# in after n spins, carried forward one spin at a time, and every run that ends counted with
# its final balance, its number of spins and its outcome at that number; every stake placed
# counted with the chance of placing it. It gives whole distributions, not only means, and
# starts a live session from any state; tests/odds_model.py sums the same runs recursively.
#
# Each step of the model is one line of the run as the module plays it, in Python's own
# arithmetic on the run's numbers (ints stay ints, floats drift as the run's floats drift,
# round(x, 2) exactly where the run rounds). States with the same numbers of the same types
# share their chance. Chances are plain floats, added in the order the states are met; the
# walk stops once the runs still going hold at most `tail` of the chance.
import math
from typing import NamedTuple

WIN, ZERO, OTHER = 18 / 37, 1 / 37, 18 / 37
LOSE = ZERO + OTHER


class Spread(NamedTuple):
    """What the model found: the chance of each outcome, the final balances and the spin
    counts of the runs that ended, the chance of the runs still going when it stopped, the
    chance of each outcome at each spin count, and the mean total staked."""

    outcomes: dict
    """Outcome (the run's own word) to its chance."""
    final_balance: list
    """(balance, chance) of every final balance, ascending; a balance the run holds as an int
    and the same number as a float are listed apart."""
    spins: list
    """(spins, chance) of every count of spins, ascending."""
    tail: float
    """The chance of the runs not followed to their end."""
    joint: dict
    """(outcome, spins) to the chance of ending with that outcome after exactly that many
    spins."""
    staked: float
    """The mean total of the stakes placed (the stakes of the runs still going when it stopped
    included, up to then)."""

    def spins_of(self, word):
        """(spins, chance) of every count of spins a run ends with `word` after, ascending."""
        return sorted((spins, chance) for (w, spins), chance in self.joint.items() if w == word)

    @property
    def mean_final_balance(self):
        """The mean final balance over the runs that ended."""
        return math.fsum(balance * chance for balance, chance in self.final_balance)

    @property
    def mean_spins(self):
        """The mean number of spins over the runs that ended."""
        return math.fsum(spins * chance for spins, chance in self.spins)


def typed(*numbers):
    """A key telling ints from floats of the same value (1 and 1.0 are equal in a dict)."""
    return tuple((type(n), n) for n in numbers)


class Ends:
    """The runs that ended: outcomes, final balances and spin counts with their chances."""

    def __init__(self):
        self.outcomes, self.balances, self.spins, self.joint = {}, {}, {}, {}
        self.staked = 0.0

    def add(self, word, balance, spins, chance):
        self.outcomes[word] = self.outcomes.get(word, 0.0) + chance
        key = typed(balance)
        held = self.balances.get(key, (balance, 0.0))
        self.balances[key] = (balance, held[1] + chance)
        self.spins[spins] = self.spins.get(spins, 0.0) + chance
        self.joint[word, spins] = self.joint.get((word, spins), 0.0) + chance

    def place(self, stake, chance):
        """A stake placed with chance `chance`."""
        self.staked += chance * stake

    def spread(self, tail):
        balances = sorted(self.balances.values(),
                          key=lambda pair: (pair[0], type(pair[0]) is float))
        return Spread(self.outcomes, balances, sorted(self.spins.items()), tail, self.joint,
                      self.staked)


def carry(states, key, state, chance):
    """Adds `chance` to `state` among the states after the next spin."""
    held = states.get(key)
    states[key] = (state, chance if held is None else held[1] + chance)


def simulated(base_unit, initial_balance, goal, max_loss, *, tail=1e-12):
    """The simulated run, every spin a win on 1 to 18 or a loss on the 19 others."""
    ends = Ends()
    balance = initial_balance
    bet_amount = round(base_unit, 2)
    if bet_amount == 0:  # a zero stake never moves the balance: no spin is made
        word = "yes" if balance >= initial_balance + goal else "no"
        ends.add(word, balance, 0, 1.0)
        return ends.spread(0.0)
    states = {typed(balance, bet_amount): ((balance, bet_amount), 1.0)}
    spins = 0
    while True:
        going = math.fsum(chance for _, chance in states.values())
        if going <= tail:
            return ends.spread(going)
        after = {}
        for (balance, bet_amount), chance in states.values():
            # The loop test, then one spin.
            if not (balance - bet_amount >= initial_balance - max_loss
                    and balance < initial_balance + goal):
                word = "yes" if balance >= initial_balance + goal else "no"
                ends.add(word, balance, spins, chance)
                continue
            ends.place(bet_amount, chance)
            balance = balance - bet_amount
            won = (balance + bet_amount * 2, round(base_unit, 2))
            lost = (balance, bet_amount * 2)
            carry(after, typed(*won), won, chance * WIN)
            carry(after, typed(*lost), lost, chance * LOSE)
        states = after
        spins += 1


def live(base_unit, initial_balance, goal, max_loss, table_maximum=math.inf, la_partage=False,
         state=None, *, tail=1e-12):
    """The live session, every betting window open and every spin decided, from its start or
    from `state` (balance, counter, waiting, last_stake) at a loop test."""
    initial_balance = round(initial_balance, 2)
    goal = round(goal, 2)
    max_loss = round(max_loss, 2)
    if state is None:
        start = (round(initial_balance, 2), 0, False, True, None)
    else:
        balance, counter, waiting, last_stake = state
        # Sitting out: no stake is on the spin. Otherwise the next pass stakes and sets
        # did_i_play itself, so its value before does not matter.
        start = (balance, counter, waiting, not waiting, last_stake)
    ends = Ends()

    def close(balance, bet_amount, spins, chance):
        """The outcome word of a session that ended, as the close names it."""
        if balance >= initial_balance + goal:
            word = "Won"
        elif (bet_amount is not None and balance - bet_amount < initial_balance - max_loss
              and balance != initial_balance):
            word = "Lost"
        elif balance == initial_balance:
            word = "Tied"
        else:
            word = "Table Limit"
        ends.add(word, balance, spins, chance)

    # The floor, the target and the rungs' stakes are the same numbers at every test: computed
    # once, as the session computes them each time.
    floor = initial_balance - max_loss
    target = initial_balance + goal
    rungs = {}

    def rung(counter):
        if counter not in rungs:
            rungs[counter] = 2 ** counter * base_unit
        return rungs[counter]

    def key(balance, counter, can_i_skip, did_i_play, bet_amount):
        return (balance, type(balance), counter, can_i_skip, did_i_play, bet_amount,
                type(bet_amount))

    states = {key(*start): (start, 1.0)}
    spins = 0
    while True:
        going = math.fsum(chance for _, chance in states.values())
        if going <= tail:
            return ends.spread(going)
        after = {}
        for (balance, counter, can_i_skip, did_i_play, bet_amount), chance in states.values():
            # The loop test.
            if not (balance - rung(counter) >= floor and balance < target
                    and rung(counter) <= table_maximum):
                close(balance, bet_amount, spins, chance)
                continue
            # The window is open: the stake, unless sitting out.
            if not can_i_skip:
                if counter == 0:
                    bet_amount = round(base_unit, 2)
                else:
                    bet_amount = rung(counter)
                balance = round(balance - bet_amount, 2)
                did_i_play = True
                ends.place(bet_amount, chance)
            # The spin is decided: the chance comes up, a zero, or another number.
            for result, share in (("hit", WIN), (0, ZERO), ("other", OTHER)):
                if result == "hit" and did_i_play:
                    now = (round(balance + 2 * bet_amount, 2), 0, False, did_i_play, bet_amount)
                elif result == "hit":
                    now = (balance, counter + 1, False, did_i_play, bet_amount)
                else:
                    refunded = balance
                    if la_partage and did_i_play and result == 0:
                        refunded = balance + round(0.5 * bet_amount, 2)
                    now = (refunded, counter, True, False, bet_amount)
                    # The stop test on the rung above ends the session at once.
                    if refunded - rung(counter + 1) < floor or rung(counter + 1) > table_maximum:
                        close(refunded, bet_amount, spins + 1, chance * share)
                        continue
                carry(after, key(*now), now, chance * share)
        states = after
        spins += 1

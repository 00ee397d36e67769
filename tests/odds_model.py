# A brute-force reference for the exact odds: the simulated run and the live session written
# out again in plain Python, spin by spin, summing over every outcome of every spin. Runs that
# reach the same state (the same numbers of the same types) share their sums; nothing else is
# merged, and every amount is combined with Python's own arithmetic.
import math
import sys
from functools import lru_cache

WIN, ZERO, OTHER = 18 / 37, 1 / 37, 18 / 37
LOSE = ZERO + OTHER
# Sitting out spins has no end of its own: sequences of more misses than this in a row are
# left out, a share of (19/37) ** 80, below 1e-23.
MAX_MISSES = 80


def _plus(*weighted):
    """The sum of weight * vector over (weight, vector) pairs."""
    size = len(weighted[0][1])
    return tuple(sum(w * v[i] for w, v in weighted) for i in range(size))


def simulated(base_unit, initial_balance, goal, max_loss):
    """(success, expected spins, expected final balance, expected total staked) of the
    simulated run."""
    sys.setrecursionlimit(max(10000, sys.getrecursionlimit()))
    bottom = round(base_unit, 2)

    @lru_cache(maxsize=None, typed=True)
    def play(balance, bet):
        if not (balance - bet >= initial_balance - max_loss and balance < initial_balance + goal):
            return play_out(balance)
        if bet == 0:
            return play_out(balance)
        balance = balance - bet
        won = play(balance + bet * 2, bottom)
        lost = play(balance, bet * 2)
        s, n, f, t = _plus((WIN, won), (LOSE, lost))
        return (s, n + 1.0, f, t + bet)

    def play_out(balance):
        return (1.0 if balance >= initial_balance + goal else 0.0, 0.0, float(balance), 0.0)

    return play(initial_balance, bottom)



def simulated_by_levels(base_unit, initial_balance, goal, max_loss):
    """The same four figures as simulated(), level by level as the engine's replay walks them:
    every balance of a level (ascending) played to its end, its wins into the next level. Each
    term of a figure is the replay's own product, the chance of k losses in a row being 19/37
    multiplied in k times, and every figure is its terms summed exactly (math.fsum). For float
    balances that stay positive."""
    floor, target = initial_balance - max_loss, initial_balance + goal
    bottom = round(base_unit, 2)
    lose = 19 / 37  # as the engine's constant: ZERO + OTHER is one ulp above it
    powers = [1.0]

    def losses(k):
        while len(powers) <= k:
            powers.append(powers[-1] * lose)
        return powers[k]

    level = {initial_balance: 1.0}
    success, spins, final, staked = [], [], [], []
    while level:
        following = {}
        for start in sorted(level):
            weight, balance, bet, k = level[start], start, bottom, 0
            while balance - bet >= floor and balance < target:
                reach = weight * losses(k)
                spins.append(reach)
                staked.append(reach * bet)
                balance = balance - bet
                won = balance + bet * 2
                if reach * WIN:
                    following[won] = following.get(won, 0.0) + reach * WIN
                bet = bet * 2
                k += 1
            end = weight * losses(k)
            final.append(end * balance)
            if balance >= target:
                success.append(end)
        level = following
    return tuple(math.fsum(terms) for terms in (success, spins, final, staked))


def live(base_unit, initial_balance, goal, max_loss, table_maximum=math.inf, la_partage=False):
    """(won, lost, tied, table_limit, expected spins, expected final balance, expected total
    staked) of a session whose betting windows are all open."""
    sys.setrecursionlimit(max(20000, sys.getrecursionlimit()))
    initial_balance = round(initial_balance, 2)
    start = round(initial_balance, 2)
    goal = round(goal, 2)
    max_loss = round(max_loss, 2)

    def close(balance, bet_amount):
        if balance >= initial_balance + goal:
            word = 0
        elif (bet_amount is not None and balance - bet_amount < initial_balance - max_loss
              and balance != initial_balance):
            word = 1
        elif balance == initial_balance:
            word = 2
        else:
            word = 3
        out = [0.0, 0.0, 0.0, 0.0, 0.0, float(balance), 0.0]
        out[word] = 1.0
        return tuple(out)

    @lru_cache(maxsize=None, typed=True)
    def pass_(balance, counter, can_i_skip, did_i_play, bet_amount, misses):
        # The loop test before every pass.
        if not (balance - 2 ** counter * base_unit >= initial_balance - max_loss
                and balance < initial_balance + goal
                and 2 ** counter * base_unit <= table_maximum):
            return close(balance, bet_amount)
        if misses > MAX_MISSES:
            return (0.0,) * 7
        placed = 0
        if not can_i_skip:
            if counter == 0:
                bet_amount = round(base_unit, 2)
            else:
                bet_amount = 2 ** counter * base_unit
            balance = round(balance - bet_amount, 2)
            did_i_play = True
            placed = bet_amount
        # One decided spin: the chance comes up, a zero, or another number.
        if did_i_play:
            hit = pass_(round(balance + 2 * bet_amount, 2), 0, False, True, bet_amount, 0)
        else:
            hit = pass_(balance, counter + 1, False, False, bet_amount, 0)
        misses_after = misses + 1 if can_i_skip else 0
        results = [(WIN, hit)]
        for chance, is_zero in ((ZERO, True), (OTHER, False)):
            after = balance
            if la_partage and did_i_play and is_zero:
                after = balance + round(0.5 * bet_amount, 2)
            above = 2 ** (counter + 1) * base_unit
            if after - above < initial_balance - max_loss or above > table_maximum:
                results.append((chance, close(after, bet_amount)))
            else:
                results.append((chance, pass_(after, counter, True, False, bet_amount,
                                              misses_after)))
        total = _plus(*results)
        return total[:4] + (total[4] + 1.0, total[5], total[6] + placed)

    return pass_(start, 0, False, True, None, 0)

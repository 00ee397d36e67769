# Differential test of the simulated run and the estimate against the plain-Python model: many
# random amounts of every kind of number, on scripted spins, must give the same outcome (or the
# same exception) after the same number of spins, including runs whose values leave the range
# of the native paths part-way through and amounts whose arithmetic is traced operation by
# operation.
import math
import random
from decimal import Decimal
from fractions import Fraction

import pytest

import model
from support import ScriptedWheel

EXACT = 2 ** 53
WINS = (1, 7, 18)
LOSSES = (0, 19, 36, 18.5)
SPINS = WINS + LOSSES + (1.0, 0.5)
CASES_PER_KIND = 250


def outcome(fn, *args):
    """What `fn(*args)` gives: its value, or the type and text of what it raised."""
    try:
        return ("returned", fn(*args))
    except Exception as exc:  # noqa: BLE001 - every failure is compared, whatever its type
        return ("raised", type(exc), str(exc))


def cents(rng, low, high):
    """A two-decimal float."""
    return round(rng.uniform(low, high), 2)


def small_amounts(rng):
    return [rng.choice([1, 2, 5, 10, 25]), rng.randrange(50, 3000), rng.randrange(-5, 300),
            rng.randrange(0, 600)]


def script(rng, length=400, streak=0):
    """Spin results: `streak` lost spins first, then an even mix of every kind of result."""
    return [rng.choice(LOSSES) for _ in range(streak)] + [rng.choice(SPINS) for _ in range(length)]


class Chip(int):
    """An int subclass with nothing of its own."""


class Cents(float):
    """A float subclass with nothing of its own."""


def nonfinite(rng):
    return rng.choice([math.inf, -math.inf, math.nan])


# Each maker gives (amounts, spin results) for one random case.
MAKERS = {
    "int": lambda rng: (small_amounts(rng), script(rng)),
    "two-decimal float": lambda rng: (
        [rng.choice([0.01, 0.05, 0.1, 0.25, 0.35, 0.5, 1.0, 2.5, cents(rng, 0.01, 20)]),
         cents(rng, 10, 3000), cents(rng, -1, 80), cents(rng, 0, 300)], script(rng)),
    # base units that sit on or near a rounding tie at two decimals, and ones that round to 0
    "rounded base unit": lambda rng: (
        [rng.choice([0.125, 2.675, 0.005, 0.015, 1.005, 0.004, -0.004, 0.0, 0.335,
                     rng.randrange(1, 10 ** 5) / 1000]),
         cents(rng, 10, 500), cents(rng, 0, 20), cents(rng, 0, 100)], script(rng)),
    "mixed int and float": lambda rng: (
        [v / rng.choice([4, 10, 100]) if rng.random() < 0.5 else v for v in small_amounts(rng)],
        script(rng)),
    # floats a quarter, a tenth or a hundredth apart, some sitting on a rounding tie
    "floats on rounding ties": lambda rng: (
        [v / rng.choice([1, 4, 10, 100]) + rng.choice([0.0, 0.005, 0.125])
         for v in small_amounts(rng)], script(rng)),
    "Decimal": lambda rng: (
        [Decimal(v) / Decimal(rng.choice([1, 10, 100, 1000])) for v in small_amounts(rng)],
        script(rng)),
    "Fraction": lambda rng: (
        [Fraction(v, rng.choice([1, 3, 7, 100])) for v in small_amounts(rng)], script(rng)),
    "huge int": lambda rng: (
        [v * 2 ** rng.choice([53, 54, 60, 64, 100, 200]) + rng.randrange(-3, 4)
         for v in small_amounts(rng)], script(rng)),
    # every amount an int scaled to 2**50 to 2**70, the balance a few units off the scale
    "ints scaled past 2**50": lambda rng: (
        (lambda scale, v: [v[0] * scale, v[1] * scale + rng.randrange(3), v[2] * scale,
                           v[3] * scale])(2 ** rng.choice([50, 52, 53, 54, 70]), small_amounts(rng)),
        script(rng)),
    # an int stake that a losing streak doubles past 2**53, against a float balance and loss
    # limit large enough to let it (with int amounts alone, the floor stops the stake first)
    "stake doubling past 2**53": lambda rng: (
        [rng.choice([3, 5, 7]) * 2 ** rng.randrange(36, 48), float(rng.randrange(2 ** 50, 2 ** 56)),
         rng.choice([rng.randrange(1, 2 ** 40), 0.5]), float(rng.randrange(2 ** 54, 2 ** 58))],
        script(rng, streak=rng.randrange(0, 20))),
    # a balance that starts just under +-2**53 and is pushed past it by won stakes
    "balance crossing 2**53": lambda rng: (
        [rng.randrange(1, 20), rng.choice([EXACT - rng.randrange(-3, 60),
                                           -EXACT + rng.randrange(-3, 300)]),
         rng.randrange(1, 300), rng.randrange(1, 200)], script(rng)),
    # an int stake doubling past 2**53 against float amounts, and int amounts past 2**53 compared
    # with floats (Python compares those exactly)
    "int and float past 2**53": lambda rng: (
        [rng.choice([rng.randrange(2 ** 40, 2 ** 50), float(rng.randrange(1, 2 ** 20))]),
         rng.choice([float(rng.randrange(2 ** 50, 2 ** 56)) + 0.5, EXACT + rng.randrange(-5, 6),
                     float(EXACT)]),
         rng.choice([rng.randrange(1, 2 ** 30), 0.5 + rng.randrange(1, 100)]),
         rng.choice([rng.randrange(2 ** 52, 2 ** 58), float(2 ** 57)])],
        script(rng, streak=rng.randrange(0, 16))),
    # floats near 2**53 to 2**58 against ints there that no float holds: compared exactly
    "ints past 2**53 against close floats": lambda rng: (
        [rng.choice([0.5, 1.0, 1.5, 2.0, 3.0]), 2 ** rng.randrange(53, 59) + rng.randrange(-40, 41),
         rng.randrange(1, 64), rng.randrange(1, 256)], script(rng)),
    "negative amounts": lambda rng: (
        [rng.choice([-1, 1]) * abs(v) if rng.random() < 0.5 else v
         for v in rng.choice([small_amounts(rng), [cents(rng, 0.01, 5), cents(rng, 0, 200),
                                                    cents(rng, 0, 30), cents(rng, 0, 60)]])],
        script(rng)),
    "bool amounts": lambda rng: (
        [rng.choice([True, False, v]) for v in small_amounts(rng)], script(rng)),
    "int and float subclasses": lambda rng: (
        [rng.choice([Chip(v), Cents(v / 4), v, v / 4]) for v in small_amounts(rng)],
        script(rng)),
    # infinities and NaNs: the run ends at the loop test or when the script runs out
    "non-finite float": lambda rng: (
        [nonfinite(rng) if rng.random() < 0.4 else v for v in small_amounts(rng)], script(rng)),
    "non-finite Decimal": lambda rng: (
        [Decimal(rng.choice(["Infinity", "-Infinity", "NaN"])) if rng.random() < 0.25
         else Decimal(v) for v in small_amounts(rng)], script(rng)),
    # numbers of kinds that do not combine: the same exception at the same point
    "clashing kinds": lambda rng: (
        [rng.choice([v, v / 2, Decimal(v), Fraction(v, 3), 10 ** 400, "1"])
         for v in small_amounts(rng)], script(rng)),
}


@pytest.mark.parametrize("kind", list(MAKERS))
def test_runs_match_the_model(AL, wheel, kind):
    rng = random.Random(f"differential {kind}")
    finished = 0
    for case in range(CASES_PER_KIND):
        amounts, results = MAKERS[kind](rng)
        reference = ScriptedWheel(results)
        want = outcome(model.simulate, *amounts, reference.spin_wheel)
        scripted = wheel(results)
        got = outcome(AL.Amber_Ladder_Simulator, *amounts)
        assert (got, scripted.calls) == (want, reference.calls), (case, amounts)
        finished += want[0] == "returned"
    # The cases must mostly run to an outcome, not all stop on an exhausted script or an error.
    if kind != "clashing kinds":
        assert finished > CASES_PER_KIND // 2, finished


def test_native_range_is_left_mid_run(AL, wheel):
    # An int stake of 3 * 2**40 lost 13 times in a row becomes 3 * 2**53, against a float
    # balance: the run goes on with that exact int, loses it on the 14th spin, and the doubled
    # stake then no longer fits the floor. Spins after that must stay unused.
    amounts = (3 * 2 ** 40, float(EXACT), 2 ** 20, 2.0 ** 56)
    results = [19] * 14 + [7] * 3
    reference = ScriptedWheel(results)
    want = model.simulate(*amounts, reference.spin_wheel)
    scripted = wheel(results)
    assert (AL.Amber_Ladder_Simulator(*amounts), scripted.calls) == (want, reference.calls)
    assert (want, reference.calls) == ("no", 14)


# ---------------------------------------------------------------------------------------------
# Traced amounts: the same operations, on the same values, in the same order


def traced(base):
    """A subclass of `base` whose arithmetic, comparisons and rounding are logged in `log`."""
    log = []
    arithmetic = ["__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__",
                  "__round__"]
    comparisons = ["__lt__", "__le__", "__gt__", "__ge__"]
    namespace = {"log": log, "__hash__": base.__hash__}

    def wrap(name, rewrap):
        method = getattr(base, name)

        def logged(self, *args):
            log.append((name, base.__repr__(self), *map(repr, args)))
            result = method(self, *args)
            return cls(result) if rewrap and type(result) is base else result

        return logged

    for name in arithmetic + comparisons:
        namespace[name] = wrap(name, name in arithmetic)
    cls = type(f"Traced{base.__name__.title()}", (base,), namespace)
    return cls


@pytest.mark.parametrize("base", [int, float])
def test_traced_amounts_see_the_same_operations(AL, wheel, base):
    kind = traced(base)
    rng = random.Random(f"traced {base.__name__}")
    for case in range(60):
        raw = small_amounts(rng) if base is int else [v / 4 for v in small_amounts(rng)]
        amounts = [kind(v) if rng.random() < 0.6 else v for v in raw]
        results = script(rng, length=120)
        kind.log.clear()
        reference = ScriptedWheel(results)
        want = outcome(model.simulate, *amounts, reference.spin_wheel)
        want_log = list(kind.log)
        kind.log.clear()
        scripted = wheel(results)
        got = outcome(AL.Amber_Ladder_Simulator, *amounts)
        assert (got, scripted.calls) == (want, reference.calls), (case, amounts)
        assert kind.log == want_log, (case, amounts)


# ---------------------------------------------------------------------------------------------
# The estimate: 10000 runs of the module's own simulator against the model's 10000


@pytest.mark.parametrize("amounts", [
    (1, 100, 5, 20),
    (0.25, 50.5, 2.0, 10.75),
    (0.125, 30, 1.5, 7.0),
    (2, 100.5, 5, 30),
    (Decimal("0.5"), Decimal("100"), Decimal("2"), Decimal("10")),
    (Fraction(1, 3), 10, 1, 5),
    (2 ** 60, 2 ** 62, 2 ** 61, 2 ** 63),
    (3 * 2 ** 45, EXACT, 2 ** 46, 2 ** 56),
])
def test_estimate_matches_the_model(AL, wheel, capsys, amounts):
    rng = random.Random(repr(amounts))
    results = [rng.randrange(37) for _ in range(300_000)]
    reference = ScriptedWheel(results)
    want = model.percentage(*amounts, reference.spin_wheel)
    scripted = wheel(results)
    got = AL.Amber_Ladder_Percentage(*amounts)
    assert type(got) is float
    assert (got, scripted.calls) == (want, reference.calls)
    assert 0.0 < want < 100.0, "a case that every run wins or loses shows little"


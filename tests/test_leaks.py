# Reference and memory leaks: every callable of both modules run many times, with int, float
# and Decimal amounts, on its success paths and its error paths. After a warm-up the reference
# counts of the arguments must not move, and the interpreter's count of allocated memory
# blocks must stay within a small constant, the same after N repetitions as after 2N.
import contextlib
import gc
import importlib.util
import itertools
import sys
import types
from decimal import Decimal

import pytest

from installer_support import MODULE as INSTALLER, place_module

# Blocks the interpreter's own caches may take or give back between two measurements. One
# block kept per repetition shows as at least N.
SLACK = 40
# Calls that open and write files (the stand-in table's records, the installer's pages) let
# the interpreter's caches settle for longer: up to some 130 blocks were seen after the
# warm-up, as in the same file work written in Python. Those cases repeat 400 times or more.
FILE_SLACK = 180


class Sink:
    """A console that keeps nothing of what is printed."""

    def write(self, text):
        return len(text)

    def flush(self):
        pass


def fresh(*values):
    """Copies of the values that no constant or cache of the interpreter shares."""
    out = []
    for v in values:
        if isinstance(v, str):
            out.append("".join(list(v)))
        elif isinstance(v, int) and not isinstance(v, bool):
            out.append(int(str(v + 10 ** 30)) - 10 ** 30 if abs(v) > 256 else v)
        elif isinstance(v, float):
            out.append(float(repr(v)))
        elif isinstance(v, Decimal):
            out.append(Decimal(str(v)))
        else:
            out.append(v)
    return out


def expect(error, call, *args, **kwargs):
    """Calls and requires `error` to be raised."""
    try:
        call(*args, **kwargs)
    except error:
        return
    raise AssertionError(f"{call.__name__} did not raise {error.__name__}")


def measure(step, watched, repeats, warm=3, slack=SLACK, per_step=1):
    """Runs `step` `warm` times, then `repeats` times twice. The reference counts of `watched`
    must not move, and the allocated blocks after N and after 2N repetitions must stay within
    `slack` of the count before them and of each other. `per_step` is how many calls a step
    makes that could each keep a block: one block kept per call must exceed the slack.
    Returns the two block deltas."""
    assert repeats * per_step > 2 * slack, "too few repetitions to tell a leak from noise"
    for _ in range(warm):
        step()
    gc.collect()
    refs = [sys.getrefcount(v) for v in watched]
    before = sys.getallocatedblocks()
    deltas = []
    for _ in range(2):
        for _ in range(repeats):
            step()
        gc.collect()
        deltas.append(sys.getallocatedblocks() - before)
    assert [sys.getrefcount(v) for v in watched] == refs, "a reference to an argument was kept"
    after_n, after_2n = deltas
    assert abs(after_n) <= slack and abs(after_2n) <= slack, f"blocks kept: {deltas}"
    assert abs(after_2n - after_n) <= slack, f"blocks grow with the count: {deltas}"
    return deltas


# ---------------------------------------------------------------------------------------------
# The simulated run, the estimate and the search

SPINS = [7, 20, 3, 30, 0, 12, 25, 19, 36, 1]
AMOUNTS = {
    "int": (5, 1000, 50, 300),
    "float": (0.5, 1000.0, 5.25, 30.0),
    "decimal": (Decimal("0.5"), Decimal("1000.00"), Decimal("5.25"), Decimal("30")),
    # Stakes double past 2**53 in a long losing streak: the exact integers change hands.
    "int-past-2**53": (3, 2 ** 52, 1, 2 ** 52),
}
STREAK = [20] * 51 + [7]


@pytest.fixture
def cycling_wheel(AL, monkeypatch):
    """Binds a C-level spin source over `numbers` as the module's `Percentages.spin_wheel`."""

    def bind(numbers):
        host = types.ModuleType("Percentages")
        host.spin_wheel = itertools.cycle(numbers).__next__
        monkeypatch.setattr(AL, "Percentages", host)

    return bind


def binding_errors(fn, values, first):
    """Each kind of binding error for a callable of the parameters `values` stand for, the
    first of them named `first`: too few, too many, repeated, unexpected and missing."""
    expect(TypeError, fn, *values[:-1])
    expect(TypeError, fn, *values, values[0])
    expect(TypeError, fn, *values, **{first: values[0]})
    expect(TypeError, fn, *values, speed=values[0])
    expect(TypeError, fn, values[0], **{"no such parameter": values[1]})


@pytest.mark.parametrize("kind", AMOUNTS)
def test_simulated_runs(AL, cycling_wheel, kind):
    amounts = fresh(*AMOUNTS[kind])
    cycling_wheel(STREAK if kind == "int-past-2**53" else SPINS)
    outcomes = set()

    def step():
        for _ in range(200):
            outcomes.add(AL.Amber_Ladder_Simulator(*amounts))
        AL.Amber_Ladder_Simulator(base_unit=amounts[0], max_loss=amounts[3], goal=amounts[2],
                                  initial_balance=amounts[1])

    measure(step, amounts, repeats=50, per_step=201)
    assert outcomes <= {"yes", "no"} and outcomes


@pytest.mark.parametrize("kind", ["int", "float", "decimal"])
def test_simulated_run_errors(AL, cycling_wheel, kind):
    amounts = fresh(*AMOUNTS[kind])
    # A spin that cannot be compared, after some that can; then a base unit without rounding
    # and an amount that arithmetic refuses.
    cycling_wheel(SPINS[:3] + [None])
    text = fresh("1")[0]

    def step():
        expect(TypeError, AL.Amber_Ladder_Simulator, *amounts)
        expect(TypeError, AL.Amber_Ladder_Simulator, text, *amounts[1:])
        expect(TypeError, AL.Amber_Ladder_Simulator, amounts[0], text, *amounts[2:])
        binding_errors(AL.Amber_Ladder_Simulator, amounts, "base_unit")

    measure(step, [*amounts, text], repeats=1000)


@pytest.mark.parametrize("kind", ["int", "float", "decimal"])
def test_estimates(AL, cycling_wheel, kind):
    # Two measured rounds of two estimates each, after one warm-up: 50000 simulated runs.
    amounts = fresh(*AMOUNTS[kind])
    cycling_wheel(SPINS)
    results = []
    with contextlib.redirect_stdout(Sink()):
        measure(lambda: results.append(AL.Amber_Ladder_Percentage(*amounts)), amounts,
                repeats=2, warm=1, per_step=10000)
    assert all(type(r) is float and 0.0 <= r <= 100.0 for r in results)


@pytest.mark.parametrize("kind", ["int", "float", "decimal"])
def test_estimate_calls_and_errors(AL, cycling_wheel, kind):
    # Many whole estimates whose runs end at once (goal reached before any stake), and
    # estimates that fail at their third spin: what each call itself keeps shows here.
    base_unit, initial_balance, goal, max_loss = fresh(*AMOUNTS[kind])
    cycling_wheel(SPINS[:2] + [None])
    no_goal = fresh(0, 0.0, Decimal(0))[["int", "float", "decimal"].index(kind)]

    def step():
        assert AL.Amber_Ladder_Percentage(base_unit, initial_balance, no_goal, max_loss) == 100.0
        expect(TypeError, AL.Amber_Ladder_Percentage, base_unit, initial_balance, goal,
               max_loss)
        binding_errors(AL.Amber_Ladder_Percentage, [base_unit, initial_balance, goal, max_loss],
                       "base_unit")

    with contextlib.redirect_stdout(Sink()):
        measure(step, [base_unit, initial_balance, goal, max_loss], repeats=100)


class Candidates(types.ModuleType):
    """A stand-in `Wheel_Pilot` whose candidate list each test sets."""

    def __init__(self):
        super().__init__("Wheel_Pilot")
        self.candidates = []

    def get_base_units(self, casino, table, currency):
        return self.candidates


@pytest.mark.parametrize("kind", ["int", "float", "decimal"])
def test_searches(AL, cycling_wheel, monkeypatch, kind):
    base_unit, initial_balance, goal, max_loss = fresh(*AMOUNTS[kind])
    host = Candidates()
    monkeypatch.setattr(AL, "Wheel_Pilot", host)
    cycling_wheel(SPINS)
    casino, table, currency = fresh("Casino Azul", "Lisbon Live", "EUR")
    watched = [casino, table, currency, initial_balance, goal, max_loss]
    too_big = max_loss * 2
    search = AL.Amber_Ladder_Optimal_Base_Unit

    def estimated():
        # Two fitting candidates (20000 simulated runs) and one that does not fit.
        host.candidates = [base_unit, base_unit * 2, too_big]
        assert search(casino, table, currency, initial_balance, goal, max_loss)[0] in (
            base_unit, base_unit * 2)

    def scored_and_failing():
        host.candidates = [too_big, too_big * 2]
        assert search(casino, table, currency, initial_balance, goal, max_loss) == (too_big, 0.0)
        for candidates, error in (([], ValueError), ([None], TypeError), (None, TypeError),
                                  (iter([too_big]), TypeError)):
            host.candidates = candidates
            expect(error, search, casino, table, currency, initial_balance, goal, max_loss)
        binding_errors(search, [casino, table, currency, initial_balance, goal, max_loss],
                       "casino")

    with contextlib.redirect_stdout(Sink()):
        measure(estimated, watched, repeats=1, warm=1, per_step=20000)
        measure(scored_and_failing, watched, repeats=300)


# ---------------------------------------------------------------------------------------------
# The live run on the stand-in table

@pytest.fixture
def table(AL, monkeypatch, tmp_path):
    """The stand-in table of the host, with a clock that does not wait and a statistics
    window that does not draw; returns a function that plays one run on a fresh session."""
    import Wheel_Pilot
    import Live_Graph

    class Window(Live_Graph.LiveGraph):
        def run(self):
            return None

    monkeypatch.setattr(AL, "time", types.SimpleNamespace(time=lambda: 1000.0,
                                                          sleep=lambda seconds: None))
    monkeypatch.setattr(AL, "Live_Graph", types.SimpleNamespace(LiveGraph=Window))
    seeds = itertools.count()

    def play(args, numbers=()):
        Wheel_Pilot.open_session(args[0], args[1], 1000, seed=next(seeds) % 17,
                                 out_dir=tmp_path, numbers=numbers)
        try:
            return AL.Amber_Ladder_Strategy(*args)
        finally:
            Wheel_Pilot.reset()

    yield play
    Wheel_Pilot.reset()


def live_args(table_name, base_unit, initial_balance, goal, max_loss, live_stats):
    return fresh("Casino Azul", table_name, "EUR", base_unit, initial_balance, goal, max_loss,
                 "", "v7") + [live_stats, fresh("red")[0]]


LIVE = {
    "int": ("European Roulette", 1, 1000, 5, 300, True),
    "float": ("Quick Spin Roulette", 0.2, 100.0, 1.5, 20.0, False),
    "decimal": ("European Roulette", Decimal("1"), Decimal("100.00"), Decimal("4"),
                Decimal("30"), [1]),
}


@pytest.mark.parametrize("kind", LIVE)
def test_live_runs(table, kind):
    args = live_args(*LIVE[kind])
    measure(lambda: table(args), args, repeats=400, warm=1000, slack=FILE_SLACK)


def test_live_run_errors(table):
    # A zero that catches a Decimal stake at a la partage table: 0.5 times a Decimal raises.
    partage = live_args("French Roulette", *LIVE["decimal"][1:])
    # A base unit that the table's chips cannot make: the host's combination raises.
    no_chips = live_args("Velvet Room Roulette", 7, 1000, 50, 300, True)
    # A base unit whose stake is zero at two decimals, refused before any host call.
    zero = live_args("European Roulette", 0.001, 100, 5, 30, False)
    watched = partage + no_chips + zero

    def step():
        expect(TypeError, table, partage, numbers=[0])
        expect(ValueError, table, no_chips)
        expect(ValueError, table, zero)
        expect(TypeError, table, partage[:10])

    measure(step, watched, repeats=100, warm=50)


# ---------------------------------------------------------------------------------------------
# The installer's line insertion

@pytest.fixture(scope="module")
def insert(tmp_path_factory):
    """add_code_after_line of the installer imported into this process from a copy in a
    folder without host files (its own two edits there only report the missing files)."""
    added = INSTALLER not in sys.modules
    if added:
        copy = place_module(tmp_path_factory.mktemp("installer"))
        spec = importlib.util.spec_from_file_location(INSTALLER, copy)
        module = importlib.util.module_from_spec(spec)
        with contextlib.redirect_stdout(Sink()):
            spec.loader.exec_module(module)
    yield sys.modules[INSTALLER].add_code_after_line
    if added:
        del sys.modules[INSTALLER]


class Interrupting:
    """A path whose conversion is interrupted, as by Ctrl-C."""

    def __fspath__(self):
        raise KeyboardInterrupt


def test_line_insertions(insert, tmp_path):
    page = tmp_path / "page.txt"
    page.write_text("A\nanchor\nB\n")
    broken = tmp_path / "broken.txt"
    broken.write_bytes(b"A\n\xff\n")
    path, broken_path, missing = fresh(str(page), str(broken), str(tmp_path / "missing.txt"))
    code, anchor, nowhere = fresh("\nNEW\n", "anchor", "nowhere")
    watched = [path, broken_path, missing, code, anchor, nowhere]
    interrupting = Interrupting()

    def inserted():
        assert insert(path, code, anchor) is None

    def failed():
        insert(path, code, nowhere)             # anchor not found
        insert(missing, code, anchor)           # the file is missing
        insert(broken_path, code, anchor)       # the file cannot be decoded
        insert(path, code, 5)                   # the anchor is not a string
        insert(file_path=path, code_to_add=5, target_line=anchor)  # the text is not a string
        expect(KeyboardInterrupt, insert, interrupting, code, anchor)
        expect(TypeError, insert, path, code)
        expect(TypeError, insert, path, code, anchor, target_line=anchor)

    with contextlib.redirect_stdout(Sink()):
        measure(inserted, watched, repeats=450, warm=100, slack=FILE_SLACK)
        measure(failed, watched, repeats=250, warm=20, per_step=8, slack=FILE_SLACK)
    assert page.read_text().count("NEW") == 1000
    assert broken.read_bytes() == b"A\n\xff\n"

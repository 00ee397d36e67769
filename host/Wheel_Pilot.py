# Wheel_Pilot: the host's table automation, here a simulated roulette table that holds and settles the player's bankroll.
"""Simulated roulette tables driven the way the host's automation drives a live table.

A table goes OPEN (bets accepted) -> CLOSED (wheel spinning) -> OPEN again.
With default settings one strategy pass

    can_I_bet -> place the stake -> bet_time_closed -> can_I_bet -> result_check

is exactly one spin: ``bet_time_closed`` closes the window, the following
``can_I_bet`` decides the number, settles every bet into the bankroll and opens
the next round, and ``result_check`` reports the number.

Every chip placed is taken from the bankroll the table holds; winnings are paid
back into it. ``account(casino, table)`` reads that bankroll, so a whole run can
be checked against the strategy's own idea of its balance.

Output folder (``output_dir()``): ``set_output_dir``/``open_session(out_dir=...)``,
else the env var AMBER_HOST_OUT, else ./amber_output. It holds:

    balance_history.csv  the latest run's balance history: a header row
                         ``spin,balance``, then one row per point (the strategy
                         hands over the spin numbers, then the balances)
    records.csv          one row per save_data call, header row first
    outbox/*.eml         one RFC 5322 message per send_email call
    balance_chart.png    written by Live_Graph.LiveGraph.run
"""

import csv
import datetime
import logging
import os
import random
import uuid
from collections import deque, namedtuple
from decimal import Decimal
from email.message import EmailMessage
from email.utils import formatdate, make_msgid
from pathlib import Path

log = logging.getLogger("Wheel_Pilot")


class TableError(RuntimeError):
    """A click or poll the table refuses: window closed, no chip, short bankroll, over the limit."""


# ---------------------------------------------------------------------------
# The tables the pilot knows
# ---------------------------------------------------------------------------

_TableInfo = namedtuple("_TableInfo", "chips limits")

# limits: table minimum, straight up, split, street, corner, six line,
#         even money, dozen/column, table maximum  (index 6 is even money)
_TABLE_INFO = {
    "European Roulette": _TableInfo(
        (0.1, 0.2, 0.5, 1, 2, 5, 10, 25, 100, 500),
        (0.1, 100, 200, 300, 400, 600, 2000, 1500, 5000)),
    "Quick Spin Roulette": _TableInfo(
        (0.2, 1, 2, 5, 10, 25, 100),
        (0.2, 50, 100, 150, 200, 300, 1000, 750, 2500)),
    "French Roulette": _TableInfo(
        (0.5, 1, 2, 5, 25, 100, 500),
        (0.5, 200, 400, 600, 800, 1200, 5000, 3000, 10000)),
    "Velvet Room Roulette": _TableInfo(
        (5, 25, 100, 500, 1000),
        (5, 500, 1000, 1500, 2000, 3000, 25000, 15000, 50000)),
}
_DEFAULT_TABLE = "European Roulette"
_LA_PARTAGE = ("French Roulette", "Velvet Room Roulette")
_BASE_UNIT_LADDER = (0.1, 0.2, 0.5, 1, 2, 5, 10, 25, 50, 100)

RED = frozenset({1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36})
SPOTS = {
    "red": RED,
    "black": frozenset(range(1, 37)) - RED,
    "even": frozenset(range(2, 37, 2)),
    "odd": frozenset(range(1, 37, 2)),
    "first_half": frozenset(range(1, 19)),
    "second_half": frozenset(range(19, 37)),
}

OPEN, CLOSED = "OPEN", "CLOSED"

Round = namedtuple("Round", "number bets returned")
Event = namedtuple("Event", "name args")


def _dec(value):
    return value if isinstance(value, Decimal) else Decimal(str(value))


def _plain(value):
    d = _dec(value)
    return int(d) if d == d.to_integral_value() else float(d)


def _info(table):
    return _TABLE_INFO.get(table, _TABLE_INFO[_DEFAULT_TABLE])


def _chips(table):
    return sorted((_dec(c) for c in _info(table).chips), reverse=True)


class _Table:
    """One simulated table: the window phase, the chips on the cloth and the bankroll."""

    def __init__(self, casino, name, bankroll, seed=None, light_polls=0, numbers=(),
                 close_miss_prob=0.0, spin_polls=0):
        self.casino, self.name = casino, name
        self.chips = frozenset(_chips(name))
        self.even_money_max = _dec(_info(name).limits[6])
        self.la_partage = name in _LA_PARTAGE
        self.bankroll = _dec(bankroll)
        self.wheel = random.Random(seed)
        self.polls = random.Random(None if seed is None else f"{seed}/polls")
        self.light_polls = int(light_polls)
        self.forced = deque()
        self.force(numbers)
        self.close_miss_prob = float(close_miss_prob)
        self.spin_polls = int(spin_polls)
        self.spin_wait = 0
        self.phase = OPEN
        self.chip = None
        self.bets = {}
        self.last_bets = {}
        self.last_number = None
        self.history = []

    def force(self, numbers):
        for n in numbers:
            if not isinstance(n, int) or not 0 <= n <= 36:
                raise ValueError(f"not a European-wheel number: {n!r}")
            self.forced.append(n)

    def require_open(self, what):
        if self.phase != OPEN:
            raise TableError(f"{what}: betting is closed on {self.name}")

    def place(self, stakes, what):
        """Put every stake of ``stakes`` on the cloth at once, or nothing at all."""
        self.require_open(what)
        total = sum(stakes.values(), Decimal(0))
        if total > self.bankroll:
            raise TableError(f"{what}: stake {total} exceeds bankroll {self.bankroll}")
        for spot, amount in stakes.items():
            if self.bets.get(spot, 0) + amount > self.even_money_max:
                raise TableError(f"{what}: {spot} would exceed the even-money maximum "
                                 f"{self.even_money_max} on {self.name}")
        for spot, amount in stakes.items():
            self.bets[spot] = self.bets.get(spot, Decimal(0)) + amount
        self.bankroll -= total

    def decide(self):
        number = self.forced.popleft() if self.forced else self.wheel.randrange(37)
        returned = Decimal(0)
        for spot, stake in self.bets.items():
            if number in SPOTS[spot]:
                returned += 2 * stake
            elif number == 0 and self.la_partage:
                returned += stake / 2
        self.bankroll += returned
        if self.bets:
            self.last_bets = dict(self.bets)
        self.history.append(Round(number, dict(self.bets), returned))
        self.bets = {}
        self.last_number = number
        self.phase = OPEN
        return number


_TABLES = {}
_EVENTS = deque(maxlen=200_000)
_OUT_DIR = None
_PENDING_SPINS = None  # the spin numbers of a balance history whose balances are still to come


def _record(name, *args):
    _EVENTS.append(Event(name, args))
    log.debug("%s%r", name, args)


def _table(casino, table):
    key = (casino, table)
    if key not in _TABLES:
        bankroll = os.environ.get("AMBER_HOST_BANKROLL", "1000")
        log.warning("no session open for %s / %s: opening one with bankroll %s", casino, table, bankroll)
        _TABLES[key] = _Table(casino, table, bankroll)
    return _TABLES[key]


# ---------------------------------------------------------------------------
# Table facts
# ---------------------------------------------------------------------------

def max_bets(casino, table):
    """Return the table's limits; index 6 is the even-money maximum stake."""
    _record("max_bets", casino, table)
    return tuple(_plain(v) for v in _info(table).limits)


def la_partage_tables():
    """Return the names of the tables that give half of even-money stakes back on zero."""
    _record("la_partage_tables")
    return list(_LA_PARTAGE)


def get_base_units(casino, table, currency):
    """Return candidate base units for the table, ascending, each payable in its chips."""
    _record("get_base_units", casino, table, currency)
    info = _info(table)
    smallest = min(_dec(c) for c in info.chips)
    low, high = _dec(info.limits[0]), _dec(info.limits[6])
    units = [u for u in map(_dec, _BASE_UNIT_LADDER) if low <= u <= high and u % smallest == 0]
    return [_plain(u) for u in units[:5]]


def find_best_combination(casino, table, currency, base_unit, version):
    """Return {chip value: count} making up round(base_unit, 2), largest chips first."""
    _record("find_best_combination", casino, table, currency, base_unit, version)
    amount = _dec(round(base_unit, 2))
    if amount <= 0:
        raise ValueError(f"base unit must be positive, got {base_unit!r}")
    left, combo = amount, {}
    for chip in _chips(table):
        count = int(left // chip)
        if count:
            combo[_plain(chip)] = count
            left -= count * chip
    if left:
        raise ValueError(f"{amount} cannot be made exactly from the chips of {table}: "
                         f"{[_plain(c) for c in _chips(table)]}")
    return combo


def format_time(seconds):
    """Return seconds as 'HH:MM:SS' (hours grow past 99 if need be)."""
    s = int(seconds)
    if s < 0:
        raise ValueError(f"negative duration: {seconds!r}")
    h, rest = divmod(s, 3600)
    m, s = divmod(rest, 60)
    return f"{h:02d}:{m:02d}:{s:02d}"


# ---------------------------------------------------------------------------
# Table state and sound
# ---------------------------------------------------------------------------

def is_light(casino, table, option):
    """Return True while the table is in its 'light' state (set with light_polls), else False."""
    _record("is_light", casino, table, option)
    t = _table(casino, table)
    if t.light_polls > 0:
        t.light_polls -= 1
        return True
    return False


def mute(casino, table):
    """Log that the table's sound would be muted."""
    _record("mute", casino, table)
    log.info("mute %s / %s", casino, table)


def speak_message():
    """Log that the host would speak its message."""
    _record("speak_message")
    log.info("speak message")


# ---------------------------------------------------------------------------
# Clicks on the current round
# ---------------------------------------------------------------------------

def click_at_base_unit(casino, table, currency, chip_value, balance, initial_balance, version):
    """Select the table's chip of value chip_value for the following spot clicks."""
    _record("click_at_base_unit", casino, table, currency, chip_value, balance, initial_balance, version)
    t = _table(casino, table)
    chip = _dec(chip_value)
    if chip not in t.chips:
        raise ValueError(f"{table} has no chip of value {chip_value!r}; "
                         f"chips are {[_plain(c) for c in sorted(t.chips)]}")
    t.chip = chip


def _click_spot(name, casino, table, spot):
    _record(name, casino, table)
    t = _table(casino, table)
    t.require_open(name)
    if t.chip is None:
        raise TableError(f"{name}: no chip selected on {table}")
    t.place({spot: t.chip}, name)


def click_on_red(casino, table):
    """Place one selected chip on red."""
    _click_spot("click_on_red", casino, table, "red")


def click_on_black(casino, table):
    """Place one selected chip on black."""
    _click_spot("click_on_black", casino, table, "black")


def click_on_even(casino, table):
    """Place one selected chip on even."""
    _click_spot("click_on_even", casino, table, "even")


def click_on_odd(casino, table):
    """Place one selected chip on odd."""
    _click_spot("click_on_odd", casino, table, "odd")


def click_on_first_half(casino, table):
    """Place one selected chip on 1-18."""
    _click_spot("click_on_first_half", casino, table, "first_half")


def click_on_second_half(casino, table):
    """Place one selected chip on 19-36."""
    _click_spot("click_on_second_half", casino, table, "second_half")


def click_at_repeat(casino, table, initial_balance, version):
    """Place again the bets of the most recent round in which the player had any bet."""
    _record("click_at_repeat", casino, table, initial_balance, version)
    t = _table(casino, table)
    t.require_open("click_at_repeat")
    if not t.last_bets:
        raise TableError(f"click_at_repeat: no earlier bet to repeat on {table}")
    t.place(dict(t.last_bets), "click_at_repeat")


def click_at_double(casino, table, initial_balance, version):
    """Double every bet currently on the table."""
    _record("click_at_double", casino, table, initial_balance, version)
    t = _table(casino, table)
    t.require_open("click_at_double")
    if not t.bets:
        raise TableError(f"click_at_double: no bet on {table} to double")
    t.place(dict(t.bets), "click_at_double")


# ---------------------------------------------------------------------------
# The betting window
# ---------------------------------------------------------------------------

def can_I_bet(casino, table, option):
    """Return True when bets are accepted; a poll after the window closed decides the spin first."""
    _record("can_I_bet", casino, table, option)
    t = _table(casino, table)
    if t.phase == CLOSED:
        if t.spin_wait < t.spin_polls:
            t.spin_wait += 1
            return False
        t.spin_wait = 0
        t.decide()
    return True


def bet_time_closed(casino, table, option):
    """Return True once betting is closed; a poll while open closes the window."""
    _record("bet_time_closed", casino, table, option)
    t = _table(casino, table)
    if t.phase == OPEN:
        if t.close_miss_prob and t.polls.random() < t.close_miss_prob:
            return False
        t.phase = CLOSED
    return True


def result_check(casino, table, option):
    """Return the number of the last decided spin."""
    _record("result_check", casino, table, option)
    t = _table(casino, table)
    if t.last_number is None:
        raise TableError(f"result_check: no spin decided yet on {table}")
    return t.last_number


# ---------------------------------------------------------------------------
# Storage and mail
# ---------------------------------------------------------------------------

BALANCE_FILE = "balance_history.csv"
BALANCE_FIELDS = ("spin", "balance")
RECORDS_FILE = "records.csv"
OUTBOX = "outbox"
RECORD_FIELDS = ("date", "casino", "strategy", "base_unit", "initial_balance", "goal",
                 "final_balance", "outcome", "duration")


def _out(*parts):
    path = output_dir().joinpath(*parts)
    path.parent.mkdir(parents=True, exist_ok=True)
    return path


def _cell(value):
    return str(value) if isinstance(value, (int, float, Decimal)) else value


def save_balance(lst):
    """Store the run's balance history, handed over as two lists: spin numbers, then balances.

    The first call of a pair holds the spin numbers; the second writes balance_history.csv
    whole, as the header ``spin,balance`` and one row per point, in place of the previous
    run's history. The file is written beside itself and then renamed over, so a reader never
    sees half of it.
    """
    global _PENDING_SPINS
    values = list(lst)
    _record("save_balance", values)
    if _PENDING_SPINS is None:
        _PENDING_SPINS = values
        return
    spins, _PENDING_SPINS = _PENDING_SPINS, None
    if len(spins) != len(values):
        raise ValueError(f"the balance history has {len(spins)} spin numbers "
                         f"but {len(values)} balances")
    path = _out(BALANCE_FILE)
    part = path.with_name(f".{path.name}.{os.getpid()}-{uuid.uuid4().hex[:8]}.part")
    f = part.open("x", newline="", encoding="utf-8")  # a new file of our own from here on
    try:
        with f:
            w = csv.writer(f)
            w.writerow(BALANCE_FIELDS)
            w.writerows([_cell(s), _cell(b)] for s, b in zip(spins, values))
        os.replace(part, path)
    except BaseException:
        part.unlink(missing_ok=True)
        raise


def save_data(record):
    """Append one nine-field run record to records.csv, writing the header when the file is new."""
    _record("save_data", tuple(record))
    if len(record) != len(RECORD_FIELDS):
        raise ValueError(f"a run record has {len(RECORD_FIELDS)} fields "
                         f"{RECORD_FIELDS}, got {len(record)}")
    path = _out(RECORDS_FILE)
    new = not path.exists() or path.stat().st_size == 0
    with path.open("a", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        if new:
            w.writerow(RECORD_FIELDS)
        w.writerow([_cell(v) for v in record])


def send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance,
               goal, total_time, strategy_name, from_addr="wheel-pilot@localhost"):
    """Write a report of the run as an .eml file into outbox/ and return its path (None if no recipient)."""
    _record("send_email", casino, table, to_addr, result, currency, base_unit, initial_balance,
            balance, goal, total_time, strategy_name, from_addr)
    if not to_addr:
        log.info("send_email: no recipient, nothing written")
        return None
    msg = EmailMessage()
    msg["From"] = from_addr
    msg["To"] = to_addr
    msg["Subject"] = f"{strategy_name}: {result} at {casino} / {table}"
    msg["Date"] = formatdate(localtime=True)
    msg["Message-ID"] = make_msgid(domain="wheel-pilot.localhost")
    msg.set_content("\n".join([
        f"Strategy: {strategy_name}",
        f"Casino: {casino}",
        f"Table: {table}",
        f"Result: {result}",
        f"Currency: {currency}",
        f"Base unit: {base_unit}",
        f"Initial balance: {initial_balance}",
        f"Final balance: {balance}",
        f"Goal: {goal}",
        f"Duration: {total_time}",
    ]) + "\n")
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    n = 0
    while (path := _out(OUTBOX, f"{stamp}-{n:03d}.eml")).exists():
        n += 1
    path.write_bytes(msg.as_bytes())
    log.info("mail for %s written to %s", to_addr, path)
    return path


def read_balance_history(out_dir=None):
    """Return the latest run's balance history from balance_history.csv: (spins, balances)."""
    def num(text):
        return float(text) if any(c in text for c in ".eE") else int(text)
    path = (Path(out_dir) if out_dir is not None else output_dir()) / BALANCE_FILE
    with path.open(newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    if not rows or tuple(rows[0]) != BALANCE_FIELDS:
        raise ValueError(f"{path} does not start with the header {','.join(BALANCE_FIELDS)}")
    spins = [num(row[0]) for row in rows[1:]]
    balances = [num(row[1]) for row in rows[1:]]
    return spins, balances


def read_records(out_dir=None):
    """Return the rows of records.csv as dicts keyed by RECORD_FIELDS (text values)."""
    path = Path(out_dir) if out_dir is not None else output_dir()
    with (path / RECORDS_FILE).open(newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


# ---------------------------------------------------------------------------
# Session control: our own additions for tests and the demo, not host calls
# ---------------------------------------------------------------------------

def open_session(casino, table, bankroll, seed=None, out_dir=None, light_polls=0, numbers=(),
                 close_miss_prob=0.0, spin_polls=0):
    """Create or reset the simulated table for (casino, table) holding the player's bankroll."""
    if out_dir is not None:
        set_output_dir(out_dir)
    t = _TABLES[(casino, table)] = _Table(casino, table, bankroll, seed, light_polls, numbers,
                                          close_miss_prob, spin_polls)
    return t


def tables():
    """Return the names of the tables the stand-in knows, in a fixed order."""
    return tuple(_TABLE_INFO)


def close_session(casino, table):
    """Forget the table of (casino, table)."""
    _TABLES.pop((casino, table), None)


def reset():
    """Forget every table, the event log, a half-handed balance history and the output folder."""
    global _OUT_DIR, _PENDING_SPINS
    _TABLES.clear()
    _EVENTS.clear()
    _OUT_DIR = None
    _PENDING_SPINS = None


def table_state(casino, table):
    """Return the open table of (casino, table): phase, chip, bets, last_bets, history, bankroll."""
    try:
        return _TABLES[(casino, table)]
    except KeyError:
        raise KeyError(f"no session open for {casino!r} / {table!r}") from None


def account(casino, table):
    """Return the table's record of the player's bankroll (chips on the cloth excluded), a Decimal."""
    return table_state(casino, table).bankroll


def set_light(casino, table, polls):
    """Make is_light report True for the next `polls` calls."""
    table_state(casino, table).light_polls = int(polls)


def force_numbers(casino, table, numbers):
    """Queue wheel results to be drawn before the table's generator is used again."""
    table_state(casino, table).force(numbers)


def events(name=None):
    """Return the logged host calls (Event(name, args)), optionally only those called name."""
    return [e for e in _EVENTS if name is None or e.name == name]


def set_output_dir(path):
    """Send output files to path (None: back to AMBER_HOST_OUT or ./amber_output)."""
    global _OUT_DIR
    _OUT_DIR = None if path is None else Path(path)


def output_dir():
    """Return the folder output files go to."""
    if _OUT_DIR is not None:
        return _OUT_DIR
    return Path(os.environ.get("AMBER_HOST_OUT") or "amber_output")

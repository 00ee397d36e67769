"""The JSON text of the command line's --json object: orjson's, which reads back as the same
object as the standard library's ``json.dumps`` gives, every number bit for bit, or that text
itself where orjson's could not.

The --json object of a long plan holds hundreds of thousands of floats (the 211,000 totals of
30 sessions at a la partage table): ``json.dumps`` writes them in 210 ms, orjson in 9 ms. The
two texts differ only in what no reader sees: no space after ``,`` and ``:``, and the notation
of a float whose exponent is -5 to -9 (``0.00001`` and ``1e-7`` where ``json.dumps`` writes
``1e-05`` and ``1e-07``). Both write the shortest digits that read back as the float, so the
digits are the same and the number is the same double in every correct reader. Wherever
orjson would write the object otherwise, ``json.dumps`` writes it instead:

1. A value orjson refuses (an int beyond 64 bits, a subclass of a builtin such as a named
   tuple or NumPy's float64, a key that is not a str, a str with a lone surrogate): orjson
   raises TypeError, and so the object goes to ``json.dumps``.
2. A text that is not ASCII: ``json.dumps`` escapes every other character, which keeps the
   text printable on any terminal.
3. A float that is not finite: orjson writes it as null, ``json.dumps(allow_nan=False)``
   refuses it with a ValueError, and so does :func:`dumps`.
"""

from __future__ import annotations

import json
import math
from typing import Any

import orjson

# Refused by orjson (TypeError) as json.dumps refuses them, or writes them otherwise: a
# subclass of str, int, dict or list, a dataclass, a date or time.
_OPTIONS = (orjson.OPT_PASSTHROUGH_SUBCLASS | orjson.OPT_PASSTHROUGH_DATACLASS
            | orjson.OPT_PASSTHROUGH_DATETIME)


def dumps(data: Any) -> str:
    """``json.dumps(data, allow_nan=False)`` for what the reader gets: a text that reads back
    as the same object, every float bit for bit, ASCII; ValueError for a float that is not
    finite (Infinity or NaN), TypeError for what ``json.dumps`` cannot write."""
    try:
        text = orjson.dumps(data, option=_OPTIONS)
    except TypeError:
        return json.dumps(data, allow_nan=False)
    if not text.isascii() or not _finite(data):
        # json.dumps escapes, or refuses the float with its own ValueError (a rare object:
        # the amounts near the largest float).
        return json.dumps(data, allow_nan=False)
    return text.decode("ascii")


def _finite(value: Any) -> bool:
    """Whether every float within ``value`` (a dict, a list or a tuple, at any depth) is
    finite. A list's sum is finite when every item is, and a NaN or an infinity makes it NaN
    or infinite: so a long list of numbers is looked at in one C loop, and only a list whose
    sum is not finite (or cannot be taken: other items, an int too large for a float) item by
    item."""
    if isinstance(value, float):
        return math.isfinite(value)
    if isinstance(value, dict):
        return all(_finite(item) for item in value.values())
    if isinstance(value, (list, tuple)):
        try:
            if math.isfinite(sum(value)):
                return True
        except (TypeError, OverflowError):
            pass
        return all(_finite(item) for item in value)
    return True

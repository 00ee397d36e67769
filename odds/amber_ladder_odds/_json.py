"""The JSON text of the command line's --json object: orjson's, which reads back as the same
object as the standard library's ``json.dumps`` gives, every number bit for bit, or that text
itself where orjson's could not.

The --json object of a long plan holds hundreds of thousands of numbers (the 211,000 totals
of 30 sessions at a la partage table and their chances): ``json.dumps`` writes them in 210 ms,
orjson in 9 ms from lists, 3 ms from the distributions' arrays themselves. The two texts
differ only in what no reader sees: no space after ``,`` and ``:``, and the notation of some
floats (orjson 3.13 writes ``0.00001`` and ``1e-7`` where ``json.dumps`` writes ``1e-05`` and
``1e-07``). Both write the shortest digits that read back as the float, so the number is the
same double in every correct reader. Wherever orjson would write the object otherwise,
``json.dumps`` writes it instead:

1. A value orjson refuses (an int beyond 64 bits, a subclass of a builtin such as a named
   tuple or NumPy's float64, a key that is not a str, a str with a lone surrogate): orjson
   raises TypeError, and so the object goes to ``json.dumps``.
2. A text that is not ASCII: ``json.dumps`` escapes every other character, which keeps the
   text printable on any terminal.
3. A float that is not finite: orjson writes it as null, ``json.dumps(allow_nan=False)``
   refuses it with a ValueError, and so does :func:`dumps`.

Besides what ``json.dumps`` takes, the object may hold a one-dimensional NumPy array of int64
or float64 (a distribution's values or chances, as it holds them): it is written as the list
of its items, ``array.tolist()``. Any other array, and any NumPy scalar but float64 (a float),
is refused as ``json.dumps`` refuses it.
"""

from __future__ import annotations

import json
import math
from typing import Any

import numpy as np
import orjson

# Refused by orjson (TypeError) as json.dumps refuses them, or writes them otherwise: a
# subclass of str, int, dict or list, a dataclass, a date or time.
_OPTIONS = (orjson.OPT_PASSTHROUGH_SUBCLASS | orjson.OPT_PASSTHROUGH_DATACLASS
            | orjson.OPT_PASSTHROUGH_DATETIME)


def _listed_array(value: object) -> bool:
    """Whether ``value`` is an array written as the list of its items."""
    return (isinstance(value, np.ndarray) and value.ndim == 1
            and value.dtype in (np.int64, np.float64))


def _fragment(value: object) -> orjson.Fragment:
    """An array's list as orjson writes it from the array itself (its float64 items with the
    same digits as from a list, its int64 items as ints)."""
    if not _listed_array(value):
        raise TypeError(f"Object of type {type(value).__name__} is not JSON serializable")
    return orjson.Fragment(orjson.dumps(np.ascontiguousarray(value),
                                        option=orjson.OPT_SERIALIZE_NUMPY))


def _items(value: object) -> list:
    """An array's list for json.dumps."""
    if not _listed_array(value):
        raise TypeError(f"Object of type {type(value).__name__} is not JSON serializable")
    return value.tolist()  # type: ignore[union-attr]


def dumps(data: Any) -> str:
    """``json.dumps(data, allow_nan=False)`` (its arrays as lists) for what the reader gets: a
    text that reads back as the same object, every float bit for bit, ASCII; ValueError for a
    float that is not finite (Infinity or NaN), TypeError for what ``json.dumps`` cannot
    write."""
    try:
        text = orjson.dumps(data, default=_fragment, option=_OPTIONS)
    except TypeError:
        return json.dumps(data, allow_nan=False, default=_items)
    if not text.isascii() or not _finite(data):
        # json.dumps escapes, or refuses the float with its own ValueError (a rare object:
        # the amounts near the largest float).
        return json.dumps(data, allow_nan=False, default=_items)
    return text.decode("ascii")


def _finite(value: Any) -> bool:
    """Whether every float within ``value`` (a dict, a list, a tuple or an array, at any
    depth) is finite. A list's sum is finite when every item is, and a NaN or an infinity
    makes it NaN or infinite: so a long list of numbers is looked at in one C loop, and only a
    list whose sum is not finite (or cannot be taken: other items, an int too large for a
    float) item by item."""
    if isinstance(value, float):
        return math.isfinite(value)
    if isinstance(value, dict):
        return all(_finite(item) for item in value.values())
    if isinstance(value, np.ndarray):
        return value.dtype != np.float64 or bool(np.isfinite(value).all())
    if isinstance(value, (list, tuple)):
        try:
            if math.isfinite(sum(value)):
                return True
        except (TypeError, OverflowError):
            pass
        return all(_finite(item) for item in value)
    return True

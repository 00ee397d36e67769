# The --json writer: its text reads back as the object json.dumps writes, every float bit for
# bit, in ASCII (a distribution's int64 or float64 array as the list of its items); it refuses
# a float that is not finite as json.dumps(allow_nan=False) does, and writes what orjson cannot
# (or would write otherwise) as json.dumps does.
import json
import math
import struct
from typing import NamedTuple

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from amber_ladder_odds import _json


def frozen():
    array = np.linspace(0.0, 1.0, 7)
    array.flags.writeable = False
    return array


class Pair(NamedTuple):
    low: float
    high: float


def bits(value):
    """``value`` (parsed JSON) with each float as its 64 bits: == then compares floats bit for
    bit, -0.0 apart from 0.0, and an int apart from the float of its value."""
    if isinstance(value, float):
        return ("float", struct.pack("<d", value))
    if isinstance(value, dict):
        return {key: bits(item) for key, item in value.items()}
    if isinstance(value, list):
        return [bits(item) for item in value]
    return value


def items(array):
    """An array as json.dumps is to write it: the list of its items."""
    return array.tolist()


def same_as_json(data):
    text = _json.dumps(data)
    assert text.isascii()
    want = json.dumps(data, allow_nan=False, default=items)
    assert bits(json.loads(text)) == bits(json.loads(want))
    return text


# (what, the object): each a case where orjson's own text would differ from json.dumps's, or
# where orjson cannot write the object at all.
CASES = {
    "floats of every notation": [1e16, 1e-5, 1.5e-7, 0.0001, 5e-324, -0.0, 1.7976931348623157e308,
                                 161.85000000000002, 1e22, 123456789012345.6, 0.1],
    "ints at and past 64 bits": [2**63 - 1, -(2**63), 2**64 - 1, 2**64, -(2**64), 10**40],
    "a named tuple, written as a list": {"band": Pair(0.25, 0.75)},
    "NumPy's float64": {"mean": np.float64(0.1)},
    "keys that are not str": {1: "a", 2.5: "b", False: "c", None: "d"},
    "text beyond ASCII": {"note": "beyond those listed — 1 in 10 ≤ 35.00 €"},
    "a lone surrogate": {"note": "\udc80"},
    "control characters and DEL": {"note": "tab\tnew\nline\x00\x1f\x7f\"\\/"},
    "a str subclass": [type("Text", (str,), {})("Won")],
    "empty and nested": {"a": [], "b": {}, "c": [[[]], {"d": [None, True, False]}]},
    "arrays of int64 and float64": {
        "values": np.array([-(2**63), -1, 0, 2**53 + 1, 2**63 - 1]),
        "probabilities": np.array([5e-324, 1e-7, 0.1, -0.0, 1e16, 161.85000000000002]),
        "empty": np.array([], dtype=np.float64)},
    "a read-only array and a strided view": {"a": np.arange(10.0)[::3], "b": frozen()},
    "an array beside an int too large for orjson": [np.arange(3), 2**70],
}


@pytest.mark.parametrize("data", CASES.values(), ids=CASES.keys())
def test_the_text_reads_back_as_json_dumps_object(data):
    same_as_json(data)


JSON = st.recursive(
    st.none() | st.booleans() | st.floats(allow_nan=False, allow_infinity=False)
    | st.integers() | st.text(),
    lambda children: st.lists(children) | st.dictionaries(st.text(), children),
    max_leaves=40)


@settings(max_examples=300, deadline=None)
@given(JSON)
def test_any_standard_object_reads_back_the_same(data):
    same_as_json(data)


@settings(max_examples=300, deadline=None)
@given(st.lists(st.floats(allow_nan=False, allow_infinity=False), min_size=1))
def test_every_float_reads_back_bit_for_bit(floats):
    assert [struct.pack("<d", x) for x in json.loads(same_as_json(floats))] == [
        struct.pack("<d", x) for x in floats]


# Where a float that is not finite hides: alone, deep in a dict, at the end of a long list, in a
# list whose sum cannot be taken, in a list of finite floats whose sum overflows beside it.
NOT_FINITE = {
    "alone": math.inf,
    "deep": {"a": {"b": [1, {"c": -math.inf}]}},
    "at the end of a long list": [0.5] * 100_000 + [math.nan],
    "beside a str": ["x", math.nan],
    "beside an int too large for a float": [10**400, math.inf],
    "beside None": [None, 1.0, -math.inf],
    "after an overflowing sum": [1.7e308, 1.7e308, math.nan],
    "infinities that sum to NaN": [math.inf, -math.inf],
    "in an array": {"probabilities": np.array([0.5, math.nan])},
}


@pytest.mark.parametrize("data", NOT_FINITE.values(), ids=NOT_FINITE.keys())
def test_a_float_that_is_not_finite_is_refused_as_json_dumps_refuses_it(data):
    with pytest.raises(ValueError) as standard:
        json.dumps(data, allow_nan=False, default=items)
    with pytest.raises(ValueError) as ours:
        _json.dumps(data)
    assert str(ours.value) == str(standard.value)


# Finite objects the check of finiteness must not refuse: a sum that overflows, ints too large
# for a float, a list of lists.
FINITE = {
    "a sum that overflows": [1.7e308, 1.7e308, -1.0],
    "ints too large for a float": [10**400, -(10**400), 2.5],
    "lists of lists": [[1.0, 2.0], [3.0]],
}


@pytest.mark.parametrize("data", FINITE.values(), ids=FINITE.keys())
def test_finite_floats_are_written(data):
    same_as_json(data)


# (what, the value): what json.dumps cannot write; among arrays only those of int64 or float64
# in one dimension are lists.
REFUSED = {
    "an object": object(),
    "NumPy's int64": np.int64(3),
    "an array of float32": np.array([0.1], dtype=np.float32),
    "an array of two dimensions": np.zeros((2, 2)),
}


@pytest.mark.parametrize("value", REFUSED.values(), ids=REFUSED.keys())
def test_what_json_dumps_cannot_write_is_refused_alike(value):
    with pytest.raises(TypeError) as standard:
        json.dumps({"a": [value]})
    with pytest.raises(TypeError) as ours:
        _json.dumps({"a": [value]})
    assert str(ours.value) == str(standard.value)

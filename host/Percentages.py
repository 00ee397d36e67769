# Percentages: the host's wheel draw, one European-wheel number per call.
"""Draws numbers from a European roulette wheel (0..36, each equally likely)."""

import random

_rng = random.Random()


def spin_wheel():
    """Return one European-wheel number, 0..36, each equally likely."""
    return _rng.randrange(37)


def seed(n):
    """Reseed the wheel's generator so that a run can be repeated."""
    _rng.seed(n)

"""The odds chart: chance of success and expected result of a simulated run by base unit."""

from __future__ import annotations

import os
import struct
import tempfile
import zlib
from collections.abc import Sequence
from pathlib import Path

from . import Amount, simulated_run

SOFTWARE = "amber_ladder_odds chart"


def made_here(path: Path) -> bool:
    """Whether the file at ``path`` is a chart this module drew (its PNG text says so)."""
    try:
        data = path.read_bytes()
    except OSError:
        return False
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return False
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"tEXt" and body == b"Software\x00" + SOFTWARE.encode():
            return True
        if kind == b"zTXt" and body.startswith(b"Software\x00\x00"):
            try:
                if zlib.decompress(body[10:]) == SOFTWARE.encode():
                    return True
            except zlib.error:
                return False
        if kind == b"IEND":
            break
        at += 12 + length
    return False


def draw(
    path: str | os.PathLike[str],
    base_units: Sequence[Amount],
    initial_balance: Amount,
    goal: Amount,
    max_loss: Amount,
) -> list[tuple[Amount, float, float]]:
    """Draws the chance of success (percent) and the expected result of one simulated run
    (expected final balance minus the initial balance) against each base unit, into the PNG
    file ``path``; returns the (base unit, success %, expected result) rows drawn.

    The file is written whole beside its final name and then moved into place, and a file
    that this function did not draw is never replaced: FileExistsError.
    """
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    target = Path(path)
    if target.exists() and not made_here(target):
        raise FileExistsError(f"{target} exists and is not a chart drawn here; choose a new name")
    rows = []
    for unit in base_units:
        found = simulated_run(unit, initial_balance, goal, max_loss)
        rows.append((unit, found.success * 100, found.expected_final_balance - initial_balance))
    units = [float(r[0]) for r in rows]
    figure, chance_axis = plt.subplots(figsize=(8, 4.5), dpi=100)
    chance_axis.plot(units, [r[1] for r in rows], "o-", color="tab:orange", label="chance of success")
    chance_axis.set_xlabel("base unit")
    chance_axis.set_ylabel("chance of success (%)", color="tab:orange")
    result_axis = chance_axis.twinx()
    result_axis.plot(units, [r[2] for r in rows], "s--", color="tab:blue",
                     label="expected result per run")
    result_axis.axhline(0, color="grey", linewidth=0.8)
    result_axis.set_ylabel("expected result per run", color="tab:blue")
    chance_axis.set_title(f"Amber Ladder, exact odds: balance {initial_balance}, goal {goal}, "
                          f"loss limit {max_loss}")
    figure.tight_layout()
    folder = target.parent if str(target.parent) else Path(".")
    handle, temporary = tempfile.mkstemp(prefix=f".{target.name}.", suffix=".tmp", dir=folder)
    try:
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temporary, 0o666 & ~mask)
        with os.fdopen(handle, "wb") as out:
            figure.savefig(out, format="png", metadata={"Software": SOFTWARE})
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise
    finally:
        plt.close(figure)
    return rows

"""scripts/rule_change.py: its edits apply to the sources and make the rule they claim, the copy
it works on is git's HEAD, and a tree with changes is refused."""

import importlib.util
import shutil
import subprocess
from pathlib import Path

import pytest

from support import script_module

ROOT = Path(__file__).resolve().parent.parent


@pytest.fixture(scope="module")
def rc():
    with script_module("rule_change.py", "rule_change_script") as module:
        yield module


@pytest.fixture
def edited(rc, tmp_path):
    """The files the edits touch, copied and edited."""
    for e in rc.EDITS:
        (tmp_path / e.file).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(ROOT / e.file, tmp_path / e.file)
    for header in ("bits.h", "wide.h"):  # number.h's
        shutil.copy2(ROOT / "odds/engine" / header, tmp_path / "odds/engine" / header)
    rc.apply_edits(tmp_path)
    return tmp_path


def test_every_edit_applies(rc):
    assert [(e.file, rc.edit_status(e)) for e in rc.EDITS if rc.edit_status(e)] == []


def test_an_edit_that_does_not_apply_changes_nothing(rc, tmp_path):
    (tmp_path / "a.h").write_text("twice(x)\n")
    (tmp_path / "b.h").write_text("twice(y)\n")
    edits = (rc.Edit("a.h", "twice(x)", "thrice(x)", 1, "a"),
             rc.Edit("b.h", "twice(x)", "thrice(x)", 1, "b"))
    with pytest.raises(rc.Refused, match="^the edit for 'b' does not apply: found 0 times"):
        rc.apply_edits(tmp_path, edits)
    assert (tmp_path / "a.h").read_text() == "twice(x)\n"


def load(path, name):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_the_edited_ladders_triple(edited):
    plan = load(edited / "odds/amber_ladder_odds/_plan.py", "edited_plan")
    assert [plan.stake_above(s) for s in (1, 0.1)] == [3, 0.1 * 3]
    assert [plan.live_rung(k, 0.1) for k in range(4)] == [3**k * 0.1 for k in range(4)]
    spin_model = load(edited / "tests/spin_model.py", "edited_spin_model")
    # Base unit 1, the floor 4 below, the target 1 above: stakes 1 then 3 can be lost, 9
    # cannot (doubled, 1 and 2 could be, 4 not: 97 with q**2, 101 otherwise).
    spread = spin_model.simulated(1, 100, 1, 4)
    p, q = spin_model.WIN, spin_model.LOSE
    assert dict(spread.final_balance) == pytest.approx({96: q * q, 101: p, 102: q * p})
    # The model by levels of the same run in floats: its chance, spins, mean and stakes.
    odds_model = load(edited / "tests/odds_model.py", "edited_odds_model")
    assert odds_model.simulated_by_levels(1.0, 100.0, 1, 4) == pytest.approx(
        (p + q * p, 1 + q, 101 * p + 102 * q * p + 96 * q * q, 1 + 3 * q), rel=1e-15)


# The operations the edit adds to number.h, compiled on their own: 3 ** k * a as the
# interpreter computes it, and the int that leaves the engine's range refused.
PROGRAM = r"""
#include <cstdio>
#include "number.h"
using namespace odds;
int main() {
    const double units[] = {0.1, 2.675, 1e-3, 7.0};
    for (double u : units)
        for (int k = 0; k <= 80; ++k) std::printf("%.17g\n", pow3_times(k, Num::real(u)).f);
    std::printf("%lld %lld\n", (long long)pow3_times(37, Num::integer(5)).i,
                (long long)thrice(Num::integer(-7)).i);
    try {
        pow3_times(38, Num::integer(5));
        std::printf("no overflow\n");
    } catch (const Overflow&) {
        std::printf("overflow\n");
    }
}
"""


def test_the_added_operations_are_the_interpreters(edited, tmp_path):
    compiler = shutil.which("g++")
    if compiler is None:
        pytest.skip("no C++ compiler")
    source, program = tmp_path / "ops.cpp", tmp_path / "ops"
    source.write_text(PROGRAM)
    subprocess.run([compiler, "-std=c++17", "-O1", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                    "-ffp-contract=off",
                    f"-I{edited / 'odds/engine'}", str(source), "-o", str(program)], check=True)
    lines = subprocess.run([str(program)], capture_output=True, text=True,
                           check=True).stdout.splitlines()
    expected = [repr(3**k * u) for u in (0.1, 2.675, 1e-3, 7.0) for k in range(81)]
    assert [repr(float(x)) for x in lines[:-2]] == expected
    assert lines[-2:] == [f"{3**37 * 5} {-21}", "overflow"]


def git(repo, *args):
    subprocess.run(["git", "-c", "user.name=t", "-c", "user.email=t@t", *args], cwd=repo,
                   check=True, capture_output=True)


def test_the_copy_is_head_and_a_changed_tree_is_seen(rc, tmp_path):
    repo, copy = tmp_path / "repo", tmp_path / "copy"
    repo.mkdir()
    copy.mkdir()
    (repo / "rules.h").write_text("committed\n")
    git(repo, "init", "-q")
    git(repo, "add", "rules.h")
    git(repo, "commit", "-qm", "one")
    assert rc.dirty_files(repo) == []
    (repo / "rules.h").write_text("changed\n")
    (repo / "new.txt").write_text("untracked\n")
    assert rc.dirty_files(repo) == ["rules.h"]
    rc.copy_head(repo, copy)
    assert (copy / "rules.h").read_text() == "committed\n"
    assert sorted(p.name for p in copy.iterdir()) == ["rules.h"]


@pytest.mark.parametrize("test, why, category", [
    ("tests/test_odds_cli.py::test_x", "assert '12.5 %' in lines", "figure"),
    ("tests/test_odds_agreement.py::test_y[1]", "assert 69.83 <= 69.69", "host"),
    # A known test that fails by a walk's error or a crash is never put down to its figures.
    ("tests/test_odds_cli.py::test_x", "RuntimeError: the walk by cents left its proofs",
     "unexplained"),
    ("tests/test_odds_cli.py::test_x", "Fatal Python error: Segmentation fault", "unexplained"),
    ("tests/test_odds_cli.py::test_x", "MemoryError: std::bad_alloc", "time"),
    ("tests/test_odds_exact.py::test_z", "OverTime: the test ran past 120 s", "time"),
    ("tests/test_odds_exact.py::test_z", "assert 0.5 == 0.25", "unexplained"),
])
def test_each_failure_has_its_reason(rc, test, why, category):
    assert rc.reason({"test": test, "why": why}) == category


def test_the_results_name_each_failure_and_the_walks(rc):
    rows = [
        {"test": "tests/t.py::test_a", "when": "call", "outcome": "passed", "why": "",
         "walks": [["live_run", "(1, 100)", "cents"]]},
        {"test": "tests/t.py::test_b[x]", "when": "call", "outcome": "failed",
         "why": "assert 0.5 == 0.25",
         "walks": [["simulated_distribution", "(1, 100)", "cells"],
                   ["live_run", "(1, 100)", "replay"]]},
    ]
    text = rc.report_text(rows, 1, 90.0, "abc1234")
    assert "1 passed, 1 failed, 0 skipped." in text
    assert f"| unexplained: {rc.REASONS['unexplained']} | 1 |" in text
    assert ("| `tests/t.py::test_b[x]` | unexplained | live_run: replay, "
            "simulated_distribution: cells | assert 0.5 == 0.25 |") in text
    assert "| live_run | cents | 1 | `(1, 100)` |" in text
    assert "| live_run | replay | 1 | `(1, 100)` |" in text

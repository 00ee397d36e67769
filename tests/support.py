# Shared test helpers: scripted spins, a fresh-interpreter runner, traceback readers, C-level calls.
import os
import subprocess
import sys
import textwrap
import types
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
HOST = ROOT / "host"
if str(HOST) not in sys.path:
    sys.path.insert(0, str(HOST))


class ScriptExhausted(Exception):
    """Raised by a scripted wheel asked for more spins than its script holds."""


class ScriptedWheel(types.ModuleType):
    """A stand-in `Percentages` module whose spins follow a script and are counted."""

    def __init__(self, results):
        super().__init__("Percentages")
        self.results = list(results)
        self.calls = 0
        self.spin_wheel = self._spin

    def _spin(self, *args):
        assert args == (), "spin_wheel takes no arguments"
        if self.calls >= len(self.results):
            raise ScriptExhausted(f"spin {self.calls + 1} asked for, script has {len(self.results)}")
        value = self.results[self.calls]
        self.calls += 1
        return value




def run_python(code, *args, env=None, check=True):
    """Runs `code` in a fresh interpreter of this environment, with the host on the path."""
    full_env = dict(os.environ)
    full_env["PYTHONPATH"] = os.pathsep.join([str(HOST), full_env.get("PYTHONPATH", "")])
    full_env.update(env or {})
    proc = subprocess.run(
        [sys.executable, *args, "-c", textwrap.dedent(code)],
        capture_output=True, text=True, env=full_env, timeout=120,
    )
    if check and proc.returncode != 0:
        raise AssertionError(f"exit {proc.returncode}\nstdout:\n{proc.stdout}\nstderr:\n{proc.stderr}")
    return proc


def last_entry(excinfo):
    """The (function name, file name, line) of the innermost traceback entry of an exception."""
    tb = excinfo.tb if hasattr(excinfo, "tb") else excinfo.__traceback__
    while tb.tb_next is not None:
        tb = tb.tb_next
    code = tb.tb_frame.f_code
    return code.co_name, code.co_filename, tb.tb_lineno


def entries(exc):
    """Every traceback entry of an exception as (function name, file name), outermost first."""
    out = []
    tb = exc.__traceback__
    while tb is not None:
        out.append((tb.tb_frame.f_code.co_name, tb.tb_frame.f_code.co_filename))
        tb = tb.tb_next
    return out


def vectorcall(fn, values, kwnames):
    """Calls `fn` through the C-level vectorcall protocol with any keyword-name tuple."""
    import ctypes
    call = ctypes.pythonapi.PyObject_Vectorcall
    call.restype = ctypes.py_object
    call.argtypes = [ctypes.py_object, ctypes.c_void_p, ctypes.c_size_t, ctypes.py_object]
    array = (ctypes.py_object * max(len(values), 1))(*values)
    return call(fn, ctypes.cast(array, ctypes.c_void_p), len(values) - len(kwnames), kwnames)

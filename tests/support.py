# Shared test helpers: scripted spins, the fresh-interpreter runner, the traceback reader, C-level
# calls, the scripts imported as modules.
import contextlib
import importlib.util
import os
import subprocess
import sys
import textwrap
import traceback
import types
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
HOST = ROOT / "host"
if str(HOST) not in sys.path:
    sys.path.insert(0, str(HOST))


@contextlib.contextmanager
def script_module(name, module_name):
    """scripts/`name` imported as the module `module_name` while inside (registered in
    sys.modules, where dataclasses look their module up)."""
    spec = importlib.util.spec_from_file_location(module_name, ROOT / "scripts" / name)
    module = importlib.util.module_from_spec(spec)
    sys.modules[module_name] = module
    try:
        spec.loader.exec_module(module)
        yield module
    finally:
        del sys.modules[module_name]


class WheelExhausted(Exception):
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
            raise WheelExhausted(f"spin {self.calls + 1} asked for, script has {len(self.results)}")
        value = self.results[self.calls]
        self.calls += 1
        return value


# Child-process code: the traceback entries of an exception as [function name, file name].
CHILD_ENTRIES = """
import traceback
def entries(exc):
    return [[frame.f_code.co_name, frame.f_code.co_filename]
            for frame, _ in traceback.walk_tb(exc.__traceback__)]
"""


def run_python(code, *options, module_dir=None, cwd=None, argv=(), env=None, check=True):
    """Runs `code` in a fresh interpreter of this environment, with the host on the path;
    `options` go to the interpreter, `argv` to the code. With `module_dir`, that folder comes
    first on the import path (and is the working folder unless `cwd` says otherwise), so that
    the modules copied there are the ones imported. The default text encoding is UTF-8,
    whatever the machine's locale."""
    full_env = dict(os.environ)
    full_env["PYTHONPATH"] = os.pathsep.join([str(HOST), full_env.get("PYTHONPATH", "")])
    full_env["PYTHONUTF8"] = "1"
    full_env.pop("PYTHONWARNINGS", None)
    full_env.update(env or {})
    code = textwrap.dedent(code)
    if module_dir is not None:
        code = f"import sys\nsys.path.insert(0, {str(module_dir)!r})\n" + code
    proc = subprocess.run(
        [sys.executable, *options, "-c", code, *argv],
        capture_output=True, text=True, env=full_env, cwd=cwd or module_dir, timeout=120,
    )
    if check and proc.returncode != 0:
        raise AssertionError(f"exit {proc.returncode}\nstdout:\n{proc.stdout}\nstderr:\n{proc.stderr}")
    return proc


def frames(exc):
    """Every traceback entry of an exception as (function name, file name, line), outermost
    first."""
    return [(frame.f_code.co_name, frame.f_code.co_filename, lineno)
            for frame, lineno in traceback.walk_tb(exc.__traceback__)]


def entries(exc):
    """Every traceback entry of an exception as (function name, file name), outermost first."""
    return [entry[:2] for entry in frames(exc)]


def last_entry(excinfo):
    """The (function name, file name, line) of the innermost traceback entry of an exception
    or of pytest's record of one."""
    return frames(getattr(excinfo, "value", excinfo))[-1]


def vectorcall(fn, values, kwnames):
    """Calls `fn` through the C-level vectorcall protocol with any keyword-name tuple."""
    import ctypes
    call = ctypes.pythonapi.PyObject_Vectorcall
    call.restype = ctypes.py_object
    call.argtypes = [ctypes.py_object, ctypes.c_void_p, ctypes.c_size_t, ctypes.py_object]
    array = (ctypes.py_object * max(len(values), 1))(*values)
    return call(fn, ctypes.cast(array, ctypes.c_void_p), len(values) - len(kwnames), kwnames)

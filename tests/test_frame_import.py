# Importing the modules: what both do the same way (one module object per process, the
# re-initialisation guard, one interpreter), as one table over both modules; then the strategy
# module's own namespace, callables, failed imports and their retry, and its version check.
import builtins
import datetime
import os
import sys
import textwrap
import time
import tkinter
import tkinter.messagebox

import pytest

import Live_Graph
import Percentages
import Wheel_Pilot
from support import CHILD_ENTRIES, run_python

CALLABLES = ["Amber_Ladder_Strategy", "Amber_Ladder_Simulator", "Amber_Ladder_Percentage",
             "Amber_Ladder_Optimal_Base_Unit"]


# Both modules, with a statement that makes the module's first import fail and the one that
# undoes it.
MODULES = [
    pytest.param("Amber_Ladder", "sys.modules['Live_Graph'] = None",
                 "del sys.modules['Live_Graph']", id="strategy"),
    pytest.param("Add_strategy_Amber_Ladder", "import builtins; saved = builtins.print; "
                 "del builtins.print", "builtins.print = saved", id="installer"),
]


@pytest.mark.parametrize("module, break_import, mend_import", MODULES)
def test_reimport_and_reload_give_the_same_module(module, break_import, mend_import):
    out = run_python(f"""
        import contextlib, importlib, io, sys
        with contextlib.redirect_stdout(io.StringIO()):
            first = importlib.import_module({module!r})
            first.__test__["marker"] = True          # the body binds a new dict each time it runs
            del sys.modules[{module!r}]
            again = importlib.import_module({module!r})
            reloaded = importlib.reload(again)
        print(again is first, reloaded is first, again.__test__.get("marker"))
    """)
    assert out.stdout.splitlines() == ["True True True"]


@pytest.mark.parametrize("module, break_import, mend_import", MODULES)
def test_exec_of_another_module_object_is_refused(module, break_import, mend_import):
    out = run_python(CHILD_ENTRIES + textwrap.dedent(f"""
        import _imp, contextlib, importlib, importlib.util, io, sys
        spec = importlib.util.find_spec({module!r})
        other = _imp.create_dynamic(spec)       # made before any module was recorded
        with contextlib.redirect_stdout(io.StringIO()):
            recorded = importlib.import_module({module!r})
        print(other is not recorded)
        try:
            _imp.exec_dynamic(other)
        except RuntimeError as e:
            print(e)
            print(entries(e)[-1], sys.modules[{module!r}] is recorded)
        print(_imp.exec_dynamic(recorded))      # the recorded module: nothing runs
    """))
    assert out.stdout.splitlines() == [
        "True",
        f"Module '{module}' has already been imported. Re-initialisation is not supported.",
        f"{[f'init {module}', module]} True",
        "0",
    ]


@pytest.mark.parametrize("fail_first", [False, True])
@pytest.mark.parametrize("module, break_import, mend_import", MODULES)
def test_second_interpreter_is_refused(module, break_import, mend_import, fail_first):
    inner = (f"import sys\nsys.path[:0] = {sys.path!r}\n"
             f"try:\n    import {module}\nexcept ImportError as e:\n    print(e)\n")
    out = run_python(f"""
        import contextlib, importlib, io, sys, _xxsubinterpreters as interpreters
        with contextlib.redirect_stdout(io.StringIO()):
            if {fail_first}:
                {break_import}
                try:
                    importlib.import_module({module!r})
                except Exception:
                    sys.__stdout__.write("first import failed\\n")
                {mend_import}
            else:
                importlib.import_module({module!r})
        interp = interpreters.create(isolated=False)
        interpreters.run_string(interp, {inner!r})
    """)
    expected = ["Interpreter change detected - this module can only be loaded into one "
                "interpreter per process."]
    if fail_first:
        expected.insert(0, "first import failed")
    assert out.stdout.splitlines() == expected


def test_namespace_after_import(AL):
    ns = vars(AL)
    expected = {
        "Wheel_Pilot": Wheel_Pilot, "time": time, "datetime": datetime.datetime, "os": os,
        "Percentages": Percentages, "tk": tkinter, "messagebox": tkinter.messagebox,
        "Live_Graph": Live_Graph,
    }
    for name, value in expected.items():
        assert ns[name] is value, name
    assert ns["__builtins__"] is builtins
    assert ns["__doc__"] is None
    assert ns["__test__"] == {} and type(ns["__test__"]) is dict
    assert ns["__name__"] == "Amber_Ladder"
    assert ns["__file__"] == AL.__spec__.origin
    assert ns["__loader__"] is AL.__spec__.loader
    assert ns["__package__"] == ""
    assert "__path__" not in ns
    assert set(ns) == set(expected) | set(CALLABLES) | {
        "__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__",
        "__builtins__", "__test__"}


@pytest.mark.parametrize("name", CALLABLES)
def test_callables_are_builtin_functions(AL, name):
    fn = getattr(AL, name)
    assert type(fn).__name__ == "builtin_function_or_method"
    assert fn.__self__ is None
    assert fn.__module__ == "Amber_Ladder"
    assert fn.__name__ == fn.__qualname__ == name
    assert fn.__doc__ is None
    assert fn.__text_signature__ is None


def test_failed_import_is_forgotten_and_retried():
    out = run_python(CHILD_ENTRIES + textwrap.dedent("""
        import sys
        sys.modules["Live_Graph"] = None        # the last import of the body fails
        try:
            import Amber_Ladder
        except ImportError as e:
            print("entry", ["init Amber_Ladder", "Amber_Ladder"] in entries(e))
            print("message", e)
        print("in sys.modules", "Amber_Ladder" in sys.modules)
        print("kept", all(m in sys.modules for m in
              ["Wheel_Pilot", "time", "datetime", "os", "Percentages", "tkinter", "tkinter.messagebox"]))
        import Percentages
        first_percentages = Percentages
        del sys.modules["Live_Graph"]
        del sys.modules["Percentages"]           # a retry imports it again
        import Amber_Ladder
        print("retried", Amber_Ladder.Percentages is not first_percentages, Amber_Ladder.Live_Graph.__name__)
    """))
    assert out.stdout.splitlines() == [
        "entry True",
        "message import of Live_Graph halted; None in sys.modules",
        "in sys.modules False",
        "kept True",
        "retried True Live_Graph",
    ]


VERSION_WARNING = ("compiletime version 3.12 of module 'Amber_Ladder' does not match runtime "
                   "version {}")


@pytest.mark.parametrize("version, shown", [("3.13.1 (main)", "3.13"), ("3.9.7 (main)", "3.9"),
                                            ("4.0", "4.0")])
def test_version_mismatch_warns_and_imports(version, shown):
    out = run_python(f"""
        import sys, warnings
        sys.version = {version!r}
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            import Amber_Ladder
        print([str(w.message) for w in caught if w.category is RuntimeWarning])
        print(callable(Amber_Ladder.Amber_Ladder_Simulator))
    """)
    assert out.stdout.splitlines() == [repr([VERSION_WARNING.format(shown)]), "True"]


def test_version_mismatch_is_an_error_under_w_error():
    out = run_python("""
        import sys
        sys.version = "3.13.0 (main)"
        try:
            import Amber_Ladder
        except RuntimeWarning as e:
            print("refused:", e)
        print("Amber_Ladder" in sys.modules)
        sys.version = "3.12.9 (main)"
        import Amber_Ladder
        print("retry ok")
    """, "-W", "error")
    assert out.stdout.splitlines() == [
        "refused: " + VERSION_WARNING.format("3.13"), "False", "retry ok"]


def test_matching_version_imports_quietly_under_w_error():
    out = run_python("import Amber_Ladder; print(Amber_Ladder.Amber_Ladder_Simulator.__name__)",
                     "-W", "error")
    assert out.stdout.strip() == "Amber_Ladder_Simulator"


@pytest.mark.parametrize("setup, message, kind", [
    ("import builtins; del builtins.max", "name 'max' is not defined", "NameError"),
    ("import builtins; del builtins.round", "name 'round' is not defined", "NameError"),
    ("import sys, types, Wheel_Pilot; sys.modules['datetime'] = types.ModuleType('datetime')",
     "cannot import name datetime", "ImportError"),
    ("import sys; sys.modules['Wheel_Pilot'] = None",
     "import of Wheel_Pilot halted; None in sys.modules", "ModuleNotFoundError"),
])
def test_import_failures(setup, message, kind):
    out = run_python(CHILD_ENTRIES + textwrap.dedent(f"""
        {setup}
        try:
            import Amber_Ladder
        except Exception as e:
            print(type(e).__name__, "|", e, "|", " | ".join(entries(e)[-1]))
    """))
    assert out.stdout.strip() == f"{kind} | {message} | init Amber_Ladder | Amber_Ladder"


def test_pip_installed_module_imports_from_site_packages(AL):
    assert "site-packages" in AL.__file__
    assert AL.__file__.endswith(".so")

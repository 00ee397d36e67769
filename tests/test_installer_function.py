# add_code_after_line as an object: its attributes and signature, its argument binding, what
# leaves it uncaught with its traceback entry, and the references it keeps (none).
import textwrap

import pytest

from installer_support import console_of, place_module, result_of
from support import CHILD_ENTRIES, run_python

ENTRY = ["Add_strategy_Amber_Ladder.add_code_after_line", "Add_strategy_Amber_Ladder"]

# Imports the installer away from any host files, keeping its import messages out of the way.
IMPORT = """
import contextlib, io, json, os
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Amber_Ladder as m
f = m.add_code_after_line
""" + CHILD_ENTRIES


@pytest.fixture
def child(tmp_path):
    """Runs code after the import in a fresh interpreter; `work` is its current folder."""
    module_dir = tmp_path / "module"
    place_module(module_dir)
    work = tmp_path / "work"
    work.mkdir()

    def run(code, check=True):
        return run_python(IMPORT + textwrap.dedent(code), module_dir=module_dir, cwd=work,
                          check=check)

    run.work = work
    return run


def test_function_attributes_and_signature(child):
    out = result_of(child("""
        import inspect
        c = f.__code__
        print("RESULT", json.dumps({
            "names": [f.__name__, f.__qualname__, f.__module__],
            "none": [f.__doc__ is None, f.__defaults__ is None, f.__kwdefaults__ is None],
            "globals": f.__globals__ is vars(m),
            "annotations": [type(f.__annotations__).__name__, len(f.__annotations__)],
            "code": [type(c).__name__, c.co_argcount, c.co_posonlyargcount, c.co_kwonlyargcount,
                     c.co_nlocals, list(c.co_varnames), c.co_name, c.co_qualname, c.co_filename,
                     bool(c.co_flags & (inspect.CO_VARARGS | inspect.CO_VARKEYWORDS))],
            "signature": str(inspect.signature(f)),
            "parameters": [p.kind.name for p in inspect.signature(f).parameters.values()],
        }))
    """))
    assert out == {
        "names": ["add_code_after_line"] * 2 + ["Add_strategy_Amber_Ladder"],
        "none": [True, True, True],
        "globals": True,
        "annotations": ["dict", 0],
        "code": ["code", 3, 0, 0, 9,
                 ["file_path", "code_to_add", "target_line", "file", "lines", "new_lines",
                  "found", "line", "e"],
                 "add_code_after_line", "add_code_after_line", "Add_strategy_Amber_Ladder", False],
        "signature": "(file_path, code_to_add, target_line)",
        "parameters": ["POSITIONAL_OR_KEYWORD"] * 3,
    }


COUNT = "add_code_after_line() takes exactly 3 positional arguments ({} given)"


@pytest.mark.parametrize("args, message", [
    ("", COUNT.format(0)),
    ("P, C", COUNT.format(2)),
    ("P, C, T, 4", COUNT.format(4)),
    ("P, code_to_add=C", COUNT.format(2)),
    ("P, target_line=T", COUNT.format(1)),
    ("code_to_add=C, target_line=T", COUNT.format(0)),
    ("P, C, T, speed=5", "add_code_after_line() got an unexpected keyword argument 'speed'"),
    ("P, C, T, file_path=P", "add_code_after_line() got multiple values for keyword argument "
                             "'file_path'"),
    ("P, C, T, 4, speed=5", COUNT.format(4)),
    ("P, C, speed=5, target_line=T", "add_code_after_line() got an unexpected keyword "
                                     "argument 'speed'"),
])
def test_binding_errors(child, args, message):
    out = result_of(child(f"""
        P, C, T = "page.txt", "NEW", "A"
        try:
            f({args})
        except TypeError as e:
            print("RESULT", json.dumps([str(e), entries(e)[-1]]))
    """))
    assert out == [message, ENTRY]
    assert not (child.work / "page.txt").exists()


@pytest.mark.parametrize("call", [
    'f("page.txt", "\\nNEW\\n", "A")',
    'f("page.txt", "\\nNEW\\n", target_line="A")',
    'f(target_line="A", file_path="page.txt", code_to_add="\\nNEW\\n")',
])
def test_positions_and_keywords_bind_alike(child, call):
    (child.work / "page.txt").write_text("A\nB\n")
    proc = child(f'print("RESULT", json.dumps(repr({call})))')
    assert result_of(proc) == "None"
    assert (child.work / "page.txt").read_text() == "A\nNEW\nB\n"


class_source = """
class Boom:
    def __fspath__(self):
        raise {raised}("boom")
"""


@pytest.mark.parametrize("raised, reported", [
    ("ValueError", True),
    ("OSError", True),
    ("KeyboardInterrupt", False),
    ("SystemExit", False),
    ("GeneratorExit", False),
])
def test_only_exceptions_are_caught(child, raised, reported):
    proc = child(class_source.format(raised=raised) + """
try:
    f(Boom(), "NEW", "A")
    print("RESULT", json.dumps("returned"))
except BaseException as e:
    print("RESULT", json.dumps([type(e).__name__, str(e), entries(e)[1:3]]))
""")
    if reported:
        assert console_of(proc) == ["An error occurred: boom"]
        assert result_of(proc) == "returned"
    else:
        assert console_of(proc) == []
        # The function's entry comes right before that of the code that raised.
        assert result_of(proc) == [raised, "boom", [ENTRY, ["__fspath__", "<string>"]]]


def test_failing_error_line_leaves_with_the_caught_exception_as_context(child):
    out = result_of(child("""
        class Broken:
            def write(self, text):
                raise RuntimeError("console gone")
        real, sys.stdout = sys.stdout, Broken()
        try:
            f("missing.txt", "NEW", "A")
        except RuntimeError as e:
            sys.stdout = real
            print("RESULT", json.dumps([str(e), type(e.__context__).__name__, entries(e)[1]]))
    """))
    assert out == ["console gone", "FileNotFoundError", ENTRY]


def test_calls_keep_no_references(child):
    (child.work / "page.txt").write_text("A\nanchor\n")
    out = result_of(child("""
        path = os.path.join(os.getcwd(), "page.txt")
        missing = os.path.join(os.getcwd(), "missing.txt")
        code = "".join(["\\n", "NEW", "\\n"])
        anchor = "".join(["anc", "hor"])
        other = "".join(["no", "where"])
        values = [path, missing, code, anchor, other]
        before = [sys.getrefcount(v) for v in values]
        with contextlib.redirect_stdout(io.StringIO()):
            for _ in range(200):
                f(path, code, anchor)                       # inserted
                f(path, code, other)                        # not found
                f(missing, code, anchor)                    # error reported
                f(file_path=path, code_to_add=code, target_line=other)
                try:
                    f(path, code, anchor, target_line=other)
                except TypeError:
                    pass
        after = [sys.getrefcount(v) for v in values]
        print("RESULT", json.dumps([before, after]))
    """))
    before, after = out
    assert after == before
    assert max(before) < 100, "the values must be ordinary counted objects"
    assert (child.work / "page.txt").read_text().count("NEW") == 200

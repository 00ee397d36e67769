// The Add_strategy_Amber_Ladder extension module: the module body that registers the strategy
// in the host's page and script, and the plan the module frame builds the module from.
#include "installer.h"

#include <iterator>

namespace installer {

Names names;
State state;

static_assert(sizeof(INSTALLER_INDENT) == 49, "the option line is indented by 48 blanks");

// ---------------------------------------------------------------------------------------------
// The module body's expressions

/// getattr(sys, "_MEIPASS", os.path.dirname(os.path.abspath(__file__))), in its reading order:
/// the module file's folder is computed even when `sys._MEIPASS` exists. New reference or NULL.
static PyObject* eval_base_path() noexcept {
    frame::Ref sys = frame::Ref::steal(global(names.sys));
    if (!sys) return nullptr;
    frame::Ref dirname =
        frame::Ref::steal(state.record.global_attr(names.os, names.path, names.dirname));
    if (!dirname) return nullptr;
    frame::Ref abspath =
        frame::Ref::steal(state.record.global_attr(names.os, names.path, names.abspath));
    if (!abspath) return nullptr;
    frame::Ref file = frame::Ref::steal(global(names.dunder_file));
    if (!file) return nullptr;
    frame::Ref absolute = frame::Ref::steal(frame::call(abspath.get(), file.get()));
    if (!absolute) return nullptr;
    frame::Ref folder = frame::Ref::steal(frame::call(dirname.get(), absolute.get()));
    if (!folder) return nullptr;
    PyObject* frozen = PyObject_GetAttr(sys.get(), names.meipass);
    if (frozen != nullptr || !PyErr_ExceptionMatches(PyExc_AttributeError)) return frozen;
    PyErr_Clear();
    return folder.release();
}

/// os.path.join(base_path, <file name>); new reference or NULL.
static PyObject* eval_file_path(PyObject* file_name) noexcept {
    frame::Ref join = frame::Ref::steal(state.record.global_attr(names.os, names.path, names.join));
    if (!join) return nullptr;
    frame::Ref base = frame::Ref::steal(global(names.base_path));
    if (!base) return nullptr;
    return frame::call(join.get(), base.get(), file_name);
}

/// 1 when the line right after the file's first line holding `anchor` is already exactly the
/// line that `code` inserts (the text without its leading and trailing line break), else 0.
/// A file that cannot be read counts as not registered, so that the insertion reports it;
/// -1 only for an exception that is no `Exception`.
static int already_registered(PyObject* file_path, PyObject* code, PyObject* anchor) noexcept {
    // The line the text makes.
    if (!PyUnicode_Check(code)) return 0;
    Py_ssize_t start = PyUnicode_Tailmatch(code, names.newline, 0, PY_SSIZE_T_MAX, -1);
    Py_ssize_t end = PyUnicode_GET_LENGTH(code);
    if (end > start && PyUnicode_Tailmatch(code, names.newline, start, end, 1)) end--;
    frame::Ref wanted = frame::Ref::steal(PyUnicode_Substring(code, start, end));
    if (!wanted) return -1;
    // The file's lines, read as the insertion reads them.
    int line = 0;
    frame::Ref lines;
    if (read_lines(file_path, lines, line) < 0 || !lines) {
        if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_Exception)) return -1;
        PyErr_Clear();
        return 0;
    }
    frame::Ref seq = frame::Ref::steal(PySequence_Fast(lines.get(), "readlines() result"));
    if (!seq) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) return -1;
        PyErr_Clear();
        return 0;
    }
    // The first anchor line, and the line after it without its line break.
    Py_ssize_t count = PySequence_Fast_GET_SIZE(seq.get());
    PyObject** items = PySequence_Fast_ITEMS(seq.get());
    for (Py_ssize_t i = 0; i < count; i++) {
        if (!PyUnicode_Check(items[i])) return 0;
        if (PyUnicode_Find(items[i], anchor, 0, PY_SSIZE_T_MAX, 1) < 0) continue;
        if (i + 1 == count || !PyUnicode_Check(items[i + 1])) return 0;
        PyObject* next = items[i + 1];
        Py_ssize_t length = PyUnicode_GET_LENGTH(next);
        if (PyUnicode_Tailmatch(next, names.newline, 0, length, 1)) length--;
        return length == PyUnicode_GET_LENGTH(wanted.get()) &&
               PyUnicode_Tailmatch(next, wanted.get(), 0, length, -1) == 1;
    }
    return 0;
}

/// add_code_after_line(<path name>, <code name>, anchor), unless the file already holds the
/// line right after its anchor line; the result is discarded. -1 on failure.
static int register_in(PyObject* path_name, PyObject* code_name, PyObject* anchor) noexcept {
    frame::Ref fn = frame::Ref::steal(global(names.add_code_after_line));
    if (!fn) return -1;
    frame::Ref file_path = frame::Ref::steal(global(path_name));
    if (!file_path) return -1;
    frame::Ref code = frame::Ref::steal(global(code_name));
    if (!code) return -1;
    int present = already_registered(file_path.get(), code.get(), anchor);
    if (present != 0) return present < 0 ? -1 : 0;
    return frame::done(frame::call(fn.get(), file_path.get(), code.get(), anchor));
}

// ---------------------------------------------------------------------------------------------
// The module body

/// Runs the module body statement after statement; -1 with `line` at the failing statement.
static int module_body(int& line) noexcept {
    const frame::Record& rec = state.record;
    PyObject* g = rec.globals;
    // The imports, each bound right after it succeeds.
    if (rec.bind_global(names.os, frame::import_module(g, names.os)) < 0)
        return frame::fail_at(line, L_IMPORT_OS);
    if (rec.bind_global(names.sys, frame::import_module(g, names.sys)) < 0)
        return frame::fail_at(line, L_IMPORT_SYS);
    // The function.
    if (rec.bind_global(names.add_code_after_line, new_function(g)) < 0)
        return frame::fail_at(line, L_DEF_ADD_CODE);
    // The two texts to insert.
    if (rec.bind_global(names.code1, Py_NewRef(names.code1_text)) < 0)
        return frame::fail_at(line, L_CODE1);
    if (rec.bind_global(names.code2, Py_NewRef(names.code2_text)) < 0)
        return frame::fail_at(line, L_CODE2);
    // The folder of the host's files and the two paths.
    if (rec.bind_global(names.base_path, eval_base_path()) < 0)
        return frame::fail_at(line, L_BASE_PATH);
    if (rec.bind_global(names.file_path_html, eval_file_path(names.index_html)) < 0)
        return frame::fail_at(line, L_PATH_HTML);
    if (rec.bind_global(names.file_path_js, eval_file_path(names.scripts_js)) < 0)
        return frame::fail_at(line, L_PATH_JS);
    // The two edits, each independent of the other's outcome.
    if (register_in(names.file_path_html, names.code1, names.page_anchor) < 0)
        return frame::fail_at(line, L_ADD_HTML);
    if (register_in(names.file_path_js, names.code2, names.script_anchor) < 0)
        return frame::fail_at(line, L_ADD_JS);
    // The doctest table.
    if (rec.bind_global(names.dunder_test, PyDict_New()) < 0)
        return frame::fail_at(line, L_TEST_DICT);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The plan

/// The function's type, signature and code object, once per process.
static bool prepare() noexcept { return ready_function() == 0; }

static const frame::CachedBuiltin builtins[] = {
    {&names.open, &state.open},
    {&names.print, &state.record.print},
};

static const frame::Plan plan = {
    state.record,
    frame::VersionCheck::numbers_after_recording,
    frame::name_table(names, kNameTexts),
    prepare,
    builtins,
    std::size(builtins),
    nullptr,
    module_body,
};

}  // namespace installer

/// The module's only export: the definition for multi-phase initialisation.
PyMODINIT_FUNC PyInit_Add_strategy_Amber_Ladder(void) {
    return frame::module_init<installer::plan>();
}

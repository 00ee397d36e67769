// The Add_strategy_Amber_Ladder extension module: the create and exec steps, the module body
// that registers the strategy in the host's page and script, and the module definition.
#include "installer.h"

namespace installer {

Names names;
State state;

static_assert(sizeof(INSTALLER_INDENT) == 49, "the option line is indented by 48 blanks");

// ---------------------------------------------------------------------------------------------
// Helpers

bool init_names() noexcept {
    static const char* const texts[] = {
#define INSTALLER_TEXT(field, text) text,
        INSTALLER_NAMES(INSTALLER_TEXT)
#undef INSTALLER_TEXT
    };
    constexpr int count = sizeof texts / sizeof texts[0];
    static_assert(sizeof(Names) == count * sizeof(PyObject*), "one field per name");
    return frame::intern_all(texts, reinterpret_cast<PyObject**>(&names), count);
}

/// Binds `name` in the namespace to a stolen value; -1 (value NULL or binding failed) on failure.
static int bind_global(PyObject* name, PyObject* stolen) noexcept {
    frame::Ref value = frame::Ref::steal(stolen);
    if (!value) return -1;
    return PyDict_SetItem(state.globals, name, value.get());
}

/// Reads `<module name>.<first>.<second>` through the namespace; new reference or NULL.
static PyObject* global_attr2(PyObject* module_name, PyObject* first, PyObject* second) noexcept {
    frame::Ref module = frame::Ref::steal(global(module_name));
    if (!module) return nullptr;
    frame::Ref inner = frame::Ref::steal(PyObject_GetAttr(module.get(), first));
    if (!inner) return nullptr;
    return PyObject_GetAttr(inner.get(), second);
}

// ---------------------------------------------------------------------------------------------
// The module body's expressions

/// getattr(sys, "_MEIPASS", os.path.dirname(os.path.abspath(__file__))), in its reading order:
/// the module file's folder is computed even when `sys._MEIPASS` exists. New reference or NULL.
static PyObject* eval_base_path() noexcept {
    frame::Ref sys = frame::Ref::steal(global(names.sys));
    if (!sys) return nullptr;
    frame::Ref dirname = frame::Ref::steal(global_attr2(names.os, names.path, names.dirname));
    if (!dirname) return nullptr;
    frame::Ref abspath = frame::Ref::steal(global_attr2(names.os, names.path, names.abspath));
    if (!abspath) return nullptr;
    frame::Ref file = frame::Ref::steal(global(names.file_dunder));
    if (!file) return nullptr;
    frame::Ref absolute = frame::Ref::steal(PyObject_CallOneArg(abspath.get(), file.get()));
    if (!absolute) return nullptr;
    frame::Ref folder = frame::Ref::steal(PyObject_CallOneArg(dirname.get(), absolute.get()));
    if (!folder) return nullptr;
    PyObject* frozen = PyObject_GetAttr(sys.get(), names.meipass);
    if (frozen != nullptr || !PyErr_ExceptionMatches(PyExc_AttributeError)) return frozen;
    PyErr_Clear();
    return folder.release();
}

/// os.path.join(base_path, <file name>); new reference or NULL.
static PyObject* eval_file_path(PyObject* file_name) noexcept {
    frame::Ref join = frame::Ref::steal(global_attr2(names.os, names.path, names.join));
    if (!join) return nullptr;
    frame::Ref base = frame::Ref::steal(global(names.base_path));
    if (!base) return nullptr;
    PyObject* args[] = {base.get(), file_name};
    return PyObject_Vectorcall(join.get(), args, 2, nullptr);
}

/// 1 when the line right after the file's first line holding `anchor` is already exactly the
/// line that `code` inserts (the text without its leading and trailing line break), else 0.
/// A file that cannot be read counts as not registered, so that the insertion reports it;
/// -1 only for an exception that is no `Exception`.
static int already_registered(PyObject* file_path, PyObject* code, PyObject* anchor) noexcept {
    // 1. The line the text makes.
    if (!PyUnicode_Check(code)) return 0;
    Py_ssize_t start = PyUnicode_Tailmatch(code, names.newline, 0, PY_SSIZE_T_MAX, -1);
    Py_ssize_t end = PyUnicode_GET_LENGTH(code);
    if (end > start && PyUnicode_Tailmatch(code, names.newline, start, end, 1)) end--;
    frame::Ref wanted = frame::Ref::steal(PyUnicode_Substring(code, start, end));
    if (!wanted) return -1;
    // 2. The file's lines, read as the insertion reads them.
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
    // 3. The first anchor line, and the line after it without its line break.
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
    PyObject* args[] = {file_path.get(), code.get(), anchor};
    frame::Ref result = frame::Ref::steal(PyObject_Vectorcall(fn.get(), args, 3, nullptr));
    return result ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// The module body

/// Runs the module body statement after statement; -1 with `line` at the failing statement.
static int module_body(int& line) noexcept {
    PyObject* g = state.globals;
    // 1-2. The imports, each bound right after it succeeds.
    line = L_IMPORT_OS;
    if (bind_global(names.os, frame::import_module(g, names.os)) < 0) return -1;
    line = L_IMPORT_SYS;
    if (bind_global(names.sys, frame::import_module(g, names.sys)) < 0) return -1;
    // 3. The function.
    line = L_DEF_ADD_CODE;
    if (bind_global(names.add_code_after_line, new_function(g)) < 0) return -1;
    // 4-5. The two texts to insert.
    line = L_CODE1;
    if (bind_global(names.code1, Py_NewRef(names.code1_text)) < 0) return -1;
    line = L_CODE2;
    if (bind_global(names.code2, Py_NewRef(names.code2_text)) < 0) return -1;
    // 6-8. The folder of the host's files and the two paths.
    line = L_BASE_PATH;
    if (bind_global(names.base_path, eval_base_path()) < 0) return -1;
    line = L_PATH_HTML;
    if (bind_global(names.file_path_html, eval_file_path(names.index_html)) < 0) return -1;
    line = L_PATH_JS;
    if (bind_global(names.file_path_js, eval_file_path(names.scripts_js)) < 0) return -1;
    // 9-10. The two edits, each independent of the other's outcome.
    line = L_ADD_HTML;
    if (register_in(names.file_path_html, names.code1, names.page_anchor) < 0) return -1;
    line = L_ADD_JS;
    if (register_in(names.file_path_js, names.code2, names.script_anchor) < 0) return -1;
    // 11. The doctest table.
    line = L_TEST_DICT;
    return bind_global(names.test_dict, PyDict_New());
}

// ---------------------------------------------------------------------------------------------
// Slots

/// Create step: one interpreter per process, and one module object for the whole process.
static PyObject* create_module(PyObject* spec, PyModuleDef*) noexcept {
    return frame::create_step(state.record, spec);
}

/// Exec step: guard, record, version check, registration, cached builtins, then the body.
static int exec_module(PyObject* module) noexcept {
    frame::Record& rec = state.record;
    // 1. A module that has run its body already runs nothing again.
    int guard = frame::exec_guard(rec, module);
    if (guard != 0) {
        if (guard > 0) return 0;
        frame::add_traceback("init Add_strategy_Amber_Ladder", "Add_strategy_Amber_Ladder", 1);
        return -1;
    }
    if (!init_names() || ready_function() < 0) return frame::fail_exec(rec, 1);
    // 2. Record the module and give it its builtins; then the version check.
    if (frame::record_module(rec, module) < 0) return frame::fail_exec(rec, 1);
    Py_XSETREF(state.globals, Py_NewRef(PyModule_GetDict(module)));
    if (frame::check_version_numbers(rec.module_name) < 0) return frame::fail_exec(rec, 1);
    // 3. Registration in sys.modules, and the builtins the function uses.
    if (frame::register_module(rec.module_name, module) < 0) return frame::fail_exec(rec, 1);
    const frame::CachedBuiltin builtins[] = {{names.open, &state.open}, {names.print, &state.print}};
    if (!frame::fetch_builtins(rec.builtins_dict, builtins, 2)) return frame::fail_exec(rec, 1);
    // 4. The module body.
    int line = 1;
    if (module_body(line) < 0) return frame::fail_exec(rec, line);
    return 0;
}

// Py_mod_create: the process keeps one module object, so the create step hands it back.
// Py_mod_exec: the body runs once per process; a failed run leaves the next import to retry.
static PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create_module)},
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

static PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "Add_strategy_Amber_Ladder",  // m_name
    nullptr,                      // m_doc: the module has no docstring
    0,                            // m_size: no per-module state; the record is process-wide
    nullptr,                      // m_methods: the function is bound by the module body
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace installer

/// The module's only export: the definition for multi-phase initialisation.
PyMODINIT_FUNC PyInit_Add_strategy_Amber_Ladder(void) {
    return PyModuleDef_Init(&installer::module_def);
}

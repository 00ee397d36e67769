// The installer module's process-wide state: its record, interned names and texts, cached
// builtins, the statement lines its traceback entries report, and the pieces its files share.
#pragma once

#include "../frame/frame.h"

namespace installer {

// The option line's indent in the host page: exactly 48 blanks.
#define INSTALLER_INDENT "                                                "

// Interned names and texts, created once per process: (field, text).
#define INSTALLER_NAMES(X)                                                                     \
    X(os, "os") X(sys, "sys") X(add_code_after_line, "add_code_after_line")                    \
    X(code1, "code1") X(code2, "code2") X(base_path, "base_path")                              \
    X(file_path_html, "file_path_html") X(file_path_js, "file_path_js")                        \
    X(test_dict, "__test__") X(file_dunder, "__file__") X(path, "path") X(dirname, "dirname")  \
    X(abspath, "abspath") X(join, "join") X(meipass, "_MEIPASS") X(open, "open")               \
    X(print, "print") X(enter, "__enter__") X(exit, "__exit__") X(readlines, "readlines")      \
    X(writelines, "writelines") X(endswith, "endswith") X(rstrip, "rstrip")                    \
    X(startswith, "startswith") X(flush, "flush") X(close, "close") X(fileno, "fileno") X(fsync, "fsync")        \
    X(stat, "stat") X(st_mode, "st_mode") X(st_nlink, "st_nlink") X(st_uid, "st_uid")      \
    X(st_gid, "st_gid") X(chown, "chown") X(split, "split") X(chmod, "chmod") X(replace, "replace")              \
    X(remove, "remove") X(realpath, "realpath") X(urandom, "urandom") X(hex, "hex")            \
    X(mode_read, "r") X(mode_write, "w") X(mode_create, "x") X(mode_probe, "rb+")             \
    X(newline, "\n") X(empty, "") X(index_html, "index.html") X(scripts_js, "scripts.js")      \
    X(code1_text, "\n" INSTALLER_INDENT "<option value=\"Amber Ladder\">Amber Ladder</option>\n") \
    X(code2_text, "\ntoggleAmberLadderOptions();\n")                                           \
    X(page_anchor, "<option value=\"Crimson Harbor\">Crimson Harbor</option> ")                \
    X(script_anchor, "toggleBrambleOptions();") X(error_prefix, "An error occurred: ")         \
    X(module_name, "Add_strategy_Amber_Ladder") X(replace_kw, "replace")                       \
    X(co_argcount, "co_argcount") X(co_nlocals, "co_nlocals") X(co_varnames, "co_varnames")    \
    X(co_flags, "co_flags")

/// Interned strings of the module, filled by `init_names`.
struct Names {
#define INSTALLER_FIELD(field, text) PyObject* field;
    INSTALLER_NAMES(INSTALLER_FIELD)
#undef INSTALLER_FIELD
};

/// The module's process-wide state.
struct State {
    frame::Record record{"Add_strategy_Amber_Ladder"};
    PyObject* globals = nullptr;  // the namespace module-level names resolve in (strong)
    PyObject* open = nullptr;     // builtins fetched at import (strong)
    PyObject* print = nullptr;
    PyObject* code = nullptr;     // the code object describing add_code_after_line (strong)
};

extern Names names;
extern State state;

/// Interns every name once per process; false with the exception set on failure.
bool init_names() noexcept;

/// Looks a module-level name up through the namespace, then builtins; new reference or NULL.
inline PyObject* global(PyObject* name) noexcept {
    return frame::lookup(state.globals, state.record.builtins_dict, name);
}

/// Lines of the module's statements, as its traceback entries report them.
enum Line : int {
    L_IMPORT_OS = 1,
    L_IMPORT_SYS = 2,
    L_DEF_ADD_CODE = 4,  // add_code_after_line and its statements, lines 4 to 23
    L_TRY = 5,
    L_OPEN_READ = 6,
    L_READLINES = 7,
    L_NEW_LINES = 8,
    L_FOUND_FALSE = 9,
    L_FOR = 10,
    L_APPEND_LINE = 11,
    L_TEST = 12,
    L_ENDSWITH = 13,
    L_RSTRIP = 14,
    L_APPEND_CODE = 15,
    L_FOUND_TRUE = 16,
    L_NOT_FOUND_TEST = 17,
    L_PRINT_NOT_FOUND = 18,
    L_RETURN = 19,
    L_OPEN_WRITE = 20,
    L_WRITELINES = 21,
    L_EXCEPT = 22,
    L_PRINT_ERROR = 23,
    L_CODE1 = 25,
    L_CODE2 = 26,
    L_BASE_PATH = 27,
    L_PATH_HTML = 28,
    L_PATH_JS = 29,
    L_ADD_HTML = 30,
    L_ADD_JS = 31,
    L_TEST_DICT = 32,
};

// ---------------------------------------------------------------------------------------------
// The function object (function.cpp)

/// Readies the function type and the code object it reports, once per process; -1 on failure.
int ready_function() noexcept;

/// A new add_code_after_line function object bound to the namespace `globals`; NULL on failure.
PyObject* new_function(PyObject* globals) noexcept;

// ---------------------------------------------------------------------------------------------
// Line insertion (insertion.cpp) and the file replacement it writes through (replace.cpp)

/// The body of add_code_after_line with its guard; arguments bound, borrowed. 0 (result None),
/// or -1 with an exception that the guard does not catch, `line` at the failing statement.
int add_code_body(PyObject* const* args, int& line) noexcept;

/// Reads a file as the function does: `open(path, "r")` as a context manager, `readlines()`.
/// 0 with `lines` set (left empty when the context manager swallowed an error), -1 on failure.
int read_lines(PyObject* path, frame::Ref& lines, int& line) noexcept;

/// Enters a context manager: `__exit__` looked up first, then `__enter__`, which is called.
/// The entered value (new reference) or NULL; `exit` receives the bound `__exit__`.
PyObject* enter_context(PyObject* mgr, frame::Ref& exit) noexcept;

/// Leaves a context: `__exit__(None, None, None)` after a block that completed (`failed`
/// false), else `__exit__` with the pending exception, which it may swallow. 0 when nothing
/// is pending afterwards, -1 with the exception set.
int leave_context(frame::Ref& exit, bool failed) noexcept;

/// Runs `body(entered)` inside the context manager `mgr`, as a `with` block does; the body
/// returns -1 with the exception set on failure. 0 when the block completed or `__exit__`
/// swallowed its exception, -1 with the exception set.
template <class Body>
int with_block(PyObject* mgr, Body&& body) noexcept {
    frame::Ref exit;
    frame::Ref entered = frame::Ref::steal(enter_context(mgr, exit));
    if (!entered) return -1;
    bool failed = body(entered.get()) < 0;
    return leave_context(exit, failed);
}

/// Writes `new_lines` over the file: into a new temporary file beside it, which then replaces
/// the file, keeping its owner and permission bits; the file stays as it was when that fails.
/// Where the folder takes no new file, the system refuses the owner, the bits or the
/// replacement, or the file has other hard links, it is written in place, as
/// `open(file_path, "w")` writes it. 0 or -1.
int write_replacing(PyObject* file_path, PyObject* new_lines) noexcept;

/// Writes one console line with the builtin print fetched at import; -1 on failure.
int console_line(PyObject* text) noexcept;

}  // namespace installer

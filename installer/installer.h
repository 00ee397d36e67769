// The installer module's shared parts: its process-wide state, and what its files (the
// function object, the line insertion and the file replacement) hand each other.
#pragma once

#include "lines.h"
#include "names.h"

namespace installer {

/// The module's process-wide state, written only while it is imported.
struct State {
    frame::Record record{"Add_strategy_Amber_Ladder"};
    PyObject* open = nullptr;  // the builtin open, fetched at import (strong); print is kept in
                               // the record
    PyObject* code = nullptr;  // the code object describing add_code_after_line (strong)
};

extern State state;

/// A module-level name, looked up now through the namespace, then builtins; new reference or
/// NULL.
inline PyObject* global(PyObject* name) noexcept { return state.record.global(name); }

/// Writes one console line with the builtin print fetched at import; -1 on failure.
inline int console_line(PyObject* text) noexcept { return frame::console_line(state.record, text); }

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

}  // namespace installer

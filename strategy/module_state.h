// The strategy module's process-wide state: its record, the builtins and small integers its
// callables use, and the two helpers every body shares.
#pragma once

#include "lines.h"
#include "names.h"

namespace amber {

/// The module's process-wide state, written only while it is imported.
struct State {
    frame::Record record{"Amber_Ladder"};
    PyObject* round = nullptr;  // builtins fetched at import (strong)
    PyObject* range = nullptr;
    PyObject* max = nullptr;
    bool round_is_builtin = false;  // the cached round is the interpreter's own
    PyObject* zero = nullptr;       // small integers used by the bodies (immortal)
    PyObject* one = nullptr;
    PyObject* two = nullptr;
    PyObject* eighteen = nullptr;
};

extern State state;

/// A module-level name, looked up now through the namespace, then builtins; new reference or
/// NULL.
inline PyObject* global(PyObject* name) noexcept { return state.record.global(name); }

/// `round(x, 2)` with the builtin fetched at import; new reference or NULL.
inline PyObject* py_round2(PyObject* x) noexcept { return frame::call(state.round, x, state.two); }

}  // namespace amber

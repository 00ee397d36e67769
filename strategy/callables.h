// The bodies of the strategy module's four callables, and how the estimate recognises the
// module's own simulator in the namespace.
#pragma once

#include "module_state.h"

namespace amber {

// Bodies of the callables: arguments bound, borrowed; on failure `line` names the failing
// statement. NULL return iff exception set.
PyObject* strategy_body(PyObject* const* args, int& line) noexcept;
PyObject* simulator_body(PyObject* const* args, int& line) noexcept;
PyObject* percentage_body(PyObject* const* args, int& line) noexcept;
PyObject* optimal_body(PyObject* const* args, int& line) noexcept;

/// True when `fn` is the module's own `Amber_Ladder_Simulator`, which the estimate may run
/// without the call protocol.
bool is_own_simulator(PyObject* fn) noexcept;

}  // namespace amber

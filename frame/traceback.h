// Traceback entries: the one entry a failing callable or module body adds for itself.
#pragma once

#include "ref.h"

namespace frame {

/// Adds one traceback entry (function name, file name, line) to the pending exception.
void add_traceback(const char* funcname, const char* filename, int line) noexcept;

/// Adds the entry "<module>.<callable>" in file "<module>" at `line` to the pending exception.
void add_callable_traceback(const char* module_name, const char* callable, int line) noexcept;

}  // namespace frame

// Traceback entries: the one entry a failing callable or module body adds for itself.
#pragma once

#include "ref.h"

namespace frame {

/// Adds one traceback entry (function name, file name, line) to the pending exception.
void add_traceback(const char* funcname, const char* filename, int line) noexcept;

/// Adds the entry "<module>.<callable>" in file "<module>" at `line` to the pending exception.
void add_callable_traceback(const char* module_name, const char* callable, int line) noexcept;

/// A statement failed: records its line for the traceback entry; always -1. A body stores a
/// line only here, where something failed, so the line names the statement that failed.
inline int fail_at(int& line, int at) noexcept {
    line = at;
    return -1;
}

/// The same for a body that returns an object: records the line; always NULL.
inline PyObject* fail_at_null(int& line, int at) noexcept {
    line = at;
    return nullptr;
}

}  // namespace frame

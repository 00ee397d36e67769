// Traceback entries for the modules' callables and module bodies.
#include "traceback.h"

#include <cstdio>

namespace frame {

void add_traceback(const char* funcname, const char* filename, int line) noexcept {
    // The interpreter's own helper (private, but the one way to add an entry with a function
    // and file name of our choosing): a code object and frame made only for the entry.
    _PyTraceback_Add(funcname, filename, line);
}

AL_COLD void add_callable_traceback(const char* module_name, const char* callable,
                                    int line) noexcept {
    char entry[256];
    std::snprintf(entry, sizeof entry, "%s.%s", module_name, callable);
    add_traceback(entry, module_name, line);
}

}  // namespace frame

// The spin of the simulated run, `Percentages.spin_wheel()`, with both names resolved at every
// spin: what the two lookups find is kept for as long as neither dict changes at those keys.
#pragma once

#include "module_state.h"

namespace amber {

// The spin function as the two lookups `Percentages` and `.spin_wheel` would find it, kept
// between spins for as long as neither dict changes at those keys: a dict watcher on the
// module namespace and on the host module's namespace forgets it at the first such change.
struct SpinCache {
    PyObject* host = nullptr;       // the plain module bound as `Percentages` (borrowed)
    PyObject* host_dict = nullptr;  // its namespace (borrowed)
    PyObject* fn = nullptr;         // its `spin_wheel` entry (borrowed)
};
extern SpinCache spin_cache;

/// Looks both names up and, when both are plain namespace entries, keeps what they found; new
/// reference or NULL.
PyObject* find_spin_function() noexcept;

/// `Percentages.spin_wheel()`, both names resolved now; new reference or NULL.
inline PyObject* spin() noexcept {
    PyObject* cached = spin_cache.fn;
    frame::Ref fn;
    // A module whose class was changed since is looked up afresh.
    if (AL_LIKELY(cached != nullptr && Py_IS_TYPE(spin_cache.host, &PyModule_Type))) {
        fn = frame::Ref::borrow(cached);
    } else {
        fn = frame::Ref::steal(find_spin_function());
        if (!fn) return nullptr;
    }
    return PyObject_Vectorcall(fn.get(), nullptr, 0, nullptr);
}

/// Watches the module namespace, so that the spin function can be kept between spins; -1 on
/// failure.
int watch_namespace() noexcept;

}  // namespace amber

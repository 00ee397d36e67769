// Argument binding of the modules' callables, with the interpreter's own binding errors.
#include "binding.h"

namespace frame {

// ---------------------------------------------------------------------------------------------
// Cold error builders: kept out of line so that the binding's hot path stays small.

/// Raises the argument-count TypeError with `given` as the count of arguments given.
AL_COLD static bool count_error(const Signature& sig, Py_ssize_t given) noexcept {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 sig.name, "exactly", (Py_ssize_t)sig.count, sig.count == 1 ? "" : "s", given);
    return false;
}

/// Raises the TypeError for a keyword left over after every parameter was bound.
AL_COLD static bool leftover_error(const Signature& sig, Py_ssize_t nargs, PyObject* key) noexcept {
    if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", sig.name);
        return false;
    }
    for (Py_ssize_t i = 0; i < nargs; i++) {
        PyObject* name = sig.interned[i];
        if (key == name || PyUnicode_Compare(key, name) == 0) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                         sig.name, key);
            return false;
        }
    }
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", sig.name, key);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Binding

bool prepare(Signature& sig) noexcept {
    for (int i = 0; i < sig.count; i++) {
        if (sig.interned[i] != nullptr) continue;
        sig.interned[i] = PyUnicode_InternFromString(sig.params[i]);
        if (sig.interned[i] == nullptr) return false;
    }
    return true;
}

/// True when the keyword `key` names the parameter `name` (identity, else string equality).
static inline bool names_param(PyObject* key, PyObject* name) noexcept {
    if (key == name) return true;
    return PyUnicode_Check(key) && PyUnicode_GET_LENGTH(key) == PyUnicode_GET_LENGTH(name) &&
           PyUnicode_Compare(key, name) == 0;
}

bool bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
          PyObject** out) noexcept {
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    const Py_ssize_t n = sig.count;

    // Without keywords: exactly n positional arguments.
    if (nkw == 0) {
        if (AL_UNLIKELY(nargs != n)) return count_error(sig, nargs);
        for (Py_ssize_t i = 0; i < n; i++) out[i] = args[i];
        return true;
    }

    // Too many positional arguments come first.
    if (nargs > n) return count_error(sig, nargs);
    for (Py_ssize_t i = 0; i < nargs; i++) out[i] = args[i];

    // Every later parameter by its name, in parameter order; the first missing one fails.
    PyObject* const* kwvalues = args + nargs;
    Py_ssize_t used[kMaxParams];  // which keyword bound each parameter
    for (Py_ssize_t i = nargs; i < n; i++) {
        Py_ssize_t found = -1;
        for (Py_ssize_t j = 0; j < nkw; j++) {
            if (names_param(PyTuple_GET_ITEM(kwnames, j), sig.interned[i])) {
                found = j;
                break;
            }
        }
        if (found < 0) return count_error(sig, i);
        out[i] = kwvalues[found];
        used[i] = found;
    }

    // Keywords left over: the first in the caller's order decides the message.
    if (nkw > n - nargs) {
        for (Py_ssize_t j = 0; j < nkw; j++) {
            bool is_used = false;
            for (Py_ssize_t i = nargs; i < n && !is_used; i++) is_used = used[i] == j;
            if (!is_used) return leftover_error(sig, nargs, PyTuple_GET_ITEM(kwnames, j));
        }
    }
    return true;
}

}  // namespace frame

// Argument binding, name resolution, pair unpacking and traceback entries for the module frame.
#include "frame.h"

#include <cstring>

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

AL_COLD PyObject* raise_name_error(PyObject* name) noexcept {
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    return nullptr;
}

AL_COLD PyObject* raise_unbound_local(const char* name) noexcept {
    PyErr_Format(PyExc_UnboundLocalError, "local variable '%s' referenced before assignment",
                 name);
    return nullptr;
}

/// Raises the ValueError for an unpacking that found fewer than two items.
AL_COLD static bool too_few_error(Py_ssize_t found) noexcept {
    PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", found,
                 found == 1 ? "" : "s");
    return false;
}

/// Turns the TypeError of an item that cannot be iterated at all into the unpacking's own
/// text, as the interpreter does; any other error stays. Always returns false.
AL_COLD static bool not_iterable_error(PyObject* item) noexcept {
    if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(item)->tp_iter == nullptr &&
        !PySequence_Check(item)) {
        PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                     Py_TYPE(item)->tp_name);
    }
    return false;
}

/// Raises the ValueError for an unpacking that found more than two items.
AL_COLD static bool too_many_error() noexcept {
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", (Py_ssize_t)2);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Interning and binding

bool intern_all(const char* const* texts, PyObject** out, int count) noexcept {
    for (int i = 0; i < count; i++) {
        if (out[i] != nullptr) continue;
        out[i] = PyUnicode_InternFromString(texts[i]);
        if (out[i] == nullptr) return false;
    }
    return true;
}

bool prepare(Signature& sig) noexcept { return intern_all(sig.params, sig.interned, sig.count); }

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

    // 1. Without keywords: exactly n positional arguments.
    if (nkw == 0) {
        if (AL_UNLIKELY(nargs != n)) return count_error(sig, nargs);
        for (Py_ssize_t i = 0; i < n; i++) out[i] = args[i];
        return true;
    }

    // 2.1 Too many positional arguments come first.
    if (nargs > n) return count_error(sig, nargs);
    for (Py_ssize_t i = 0; i < nargs; i++) out[i] = args[i];

    // 2.2 Every later parameter by its name, in parameter order; the first missing one fails.
    PyObject* const* kwvalues = args + nargs;
    Py_ssize_t used[32];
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

    // 2.3 Keywords left over: the first in the caller's order decides the message.
    if (nkw > n - nargs) {
        for (Py_ssize_t j = 0; j < nkw; j++) {
            bool is_used = false;
            for (Py_ssize_t i = nargs; i < n && !is_used; i++) is_used = used[i] == j;
            if (!is_used) return leftover_error(sig, nargs, PyTuple_GET_ITEM(kwnames, j));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Name resolution

PyObject* lookup(PyObject* globals, PyObject* builtins, PyObject* name) noexcept {
    PyObject* value = PyDict_GetItemWithError(globals, name);
    if (AL_LIKELY(value != nullptr)) return Py_NewRef(value);
    if (PyErr_Occurred()) return nullptr;
    value = PyDict_GetItemWithError(builtins, name);
    if (value != nullptr) return Py_NewRef(value);
    if (PyErr_Occurred()) return nullptr;
    return raise_name_error(name);
}

PyObject* fetch_builtin(PyObject* builtins, PyObject* name) noexcept {
    PyObject* value = PyDict_GetItemWithError(builtins, name);
    if (value != nullptr) return Py_NewRef(value);
    if (PyErr_Occurred()) return nullptr;
    return raise_name_error(name);
}

bool fetch_builtins(PyObject* builtins, const CachedBuiltin* wanted, int count) noexcept {
    for (int i = 0; i < count; i++) {
        PyObject* value = fetch_builtin(builtins, wanted[i].name);
        if (value == nullptr) return false;
        Py_XSETREF(*wanted[i].slot, value);
    }
    return true;
}

bool unpack_pair(PyObject* item, Ref& first, Ref& second) noexcept {
    // 1. Tuples and lists are measured, as the interpreter does.
    if (PyTuple_CheckExact(item) || PyList_CheckExact(item)) {
        Py_ssize_t size = PySequence_Fast_GET_SIZE(item);
        if (size == 2) {
            first = Ref::borrow(PySequence_Fast_GET_ITEM(item, 0));
            second = Ref::borrow(PySequence_Fast_GET_ITEM(item, 1));
            return true;
        }
        return size < 2 ? too_few_error(size) : too_many_error();
    }
    // 2. Any other iterable is drawn item by item, once more to prove it holds only two.
    Ref it = Ref::steal(PyObject_GetIter(item));
    if (!it) return not_iterable_error(item);
    Ref a = Ref::steal(PyIter_Next(it.get()));
    if (!a) return PyErr_Occurred() ? false : too_few_error(0);
    Ref b = Ref::steal(PyIter_Next(it.get()));
    if (!b) return PyErr_Occurred() ? false : too_few_error(1);
    Ref c = Ref::steal(PyIter_Next(it.get()));
    if (c) return too_many_error();
    if (PyErr_Occurred()) return false;
    first = std::move(a);
    second = std::move(b);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Traceback entries

void add_traceback(const char* funcname, const char* filename, int line) noexcept {
    _PyTraceback_Add(funcname, filename, line);
}

}  // namespace frame

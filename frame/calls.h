// The call vocabulary both modules use, in Python's own semantics: calls with positional and
// keyword arguments, method calls, truth and comparison, and pair unpacking. Every function
// returns a new reference or NULL, or 1/0 for a truth and -1 on failure, with the exception set
// exactly when it fails.
#pragma once

#include "ref.h"

#include <cstddef>

namespace frame {

/// Stores a new reference (or NULL) into a local; false when it is NULL.
inline bool set(Ref& local, PyObject* stolen) noexcept {
    local = Ref::steal(stolen);
    return static_cast<bool>(local);
}

/// `fn(args...)` with positional arguments (borrowed); new reference or NULL.
template <typename... A>
inline PyObject* call(PyObject* fn, A... args) noexcept {
    PyObject* argv[] = {nullptr, args...};  // slot 0 lets the callee reuse the vector
    return PyObject_Vectorcall(fn, argv + 1, sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                               nullptr);
}

/// `fn(argv[0], ..., argv[nargs - 1], keyword=argv[nargs])`; new reference or NULL.
inline PyObject* call_keyword(PyObject* fn, PyObject* const* argv, std::size_t nargs,
                              PyObject* keyword) noexcept {
    Ref kwnames = Ref::steal(PyTuple_Pack(1, keyword));
    return kwnames ? PyObject_Vectorcall(fn, argv, nargs, kwnames.get()) : nullptr;
}

/// `obj.name(args...)`: the attribute read as Python reads it, then called; new reference or
/// NULL.
template <typename... A>
inline PyObject* call_method(PyObject* obj, PyObject* name, A... args) noexcept {
    Ref fn = Ref::steal(PyObject_GetAttr(obj, name));
    return fn ? call(fn.get(), args...) : nullptr;
}

/// Drops the result of a call made for its effect: 0, or -1 when the call failed.
inline int done(PyObject* result) noexcept {
    if (result == nullptr) return -1;
    Py_DECREF(result);
    return 0;
}

/// The truth of a call's result (stolen): 1, 0, or -1 on failure.
inline int truth(PyObject* result) noexcept {
    Ref r = Ref::steal(result);
    return r ? PyObject_IsTrue(r.get()) : -1;
}

/// Python's `a <op> b` tested for truth, with no identity shortcut (an object that is not
/// equal to itself stays unequal): 1, 0, or -1 on failure.
inline int compare(PyObject* a, PyObject* b, int op) noexcept {
    return truth(PyObject_RichCompare(a, b, op));
}

/// `first, second = item`: exactly two new references, or false with the ValueError (or the
/// iteration's own error) that the interpreter raises for that unpacking.
bool unpack_pair(PyObject* item, Ref& first, Ref& second) noexcept;

}  // namespace frame

// Unpacking an item into two names, with the interpreter's own errors.
#include "calls.h"

namespace frame {

/// Raises the ValueError for an unpacking that found fewer than two items.
AL_COLD static bool too_few_error(Py_ssize_t found) noexcept {
    PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", found,
                 found == 1 ? "" : "s");
    return false;
}

/// Raises the ValueError for an unpacking that found more than two items.
AL_COLD static bool too_many_error() noexcept {
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", (Py_ssize_t)2);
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

bool unpack_pair(PyObject* item, Ref& first, Ref& second) noexcept {
    // Tuples and lists are measured, as the interpreter does.
    if (PyTuple_CheckExact(item) || PyList_CheckExact(item)) {
        Py_ssize_t size = PySequence_Fast_GET_SIZE(item);
        if (size == 2) {
            first = Ref::borrow(PySequence_Fast_GET_ITEM(item, 0));
            second = Ref::borrow(PySequence_Fast_GET_ITEM(item, 1));
            return true;
        }
        return size < 2 ? too_few_error(size) : too_many_error();
    }
    // Any other iterable is drawn item by item, once more to prove it holds only two.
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

}  // namespace frame

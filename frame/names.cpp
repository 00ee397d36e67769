// Interning of the modules' name tables, builtins fetched at import, and the name errors.
#include "names.h"

namespace frame {

// Fields already set are skipped, so a retried import interns only the names still missing; names
// interned before a failure stay set.
bool intern_all(const NameTable& table) noexcept {
    for (std::size_t i = 0; i < table.count; i++) {
        if (table.fields[i] != nullptr) continue;
        table.fields[i] = PyUnicode_InternFromString(table.texts[i]);
        if (table.fields[i] == nullptr) return false;
    }
    return true;
}

AL_COLD PyObject* raise_name_error(PyObject* name) noexcept {
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    return nullptr;
}

AL_COLD PyObject* raise_unbound_local(const char* name) noexcept {
    PyErr_Format(PyExc_UnboundLocalError, "local variable '%s' referenced before assignment", name);
    return nullptr;
}

PyObject* fetch_builtin(PyObject* builtins, PyObject* name) noexcept {
    // The dict lookup returns a borrowed value and NULL both for a missing key and for a failed
    // lookup, so PyErr_Occurred tells the two apart.
    PyObject* value = PyDict_GetItemWithError(builtins, name);
    if (value != nullptr) return Py_NewRef(value);
    if (PyErr_Occurred()) return nullptr;
    return raise_name_error(name);
}

bool fetch_builtins(PyObject* builtins, const CachedBuiltin* wanted, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; i++) {
        PyObject* value = fetch_builtin(builtins, *wanted[i].name);
        if (value == nullptr) return false;
        // Py_XSETREF releases a value left in the slot by an earlier import. At the first missing
        // builtin the loop stops, and the slots filled before it keep their values.
        Py_XSETREF(*wanted[i].slot, value);
    }
    return true;
}

}  // namespace frame

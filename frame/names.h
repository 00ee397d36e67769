// Interned names and name resolution: the modules' name tables, module-level lookup through
// the namespace and builtins, and the errors of a missing name or an unbound local.
#pragma once

#include "ref.h"

#include <cstddef>

// A module lists its names with two X-macros, one entry per line: identifiers, whose text is
// the field's own name, and texts, which need a field name of their own (dunder names, what
// users see, file modes). These build the fields and the texts from them.
#define FRAME_ID_FIELD(name) PyObject* name;
#define FRAME_ID_TEXT(name) #name,
#define FRAME_STR_FIELD(field, text) PyObject* field;
#define FRAME_STR_TEXT(field, text) text,

namespace frame {

/// A module's names: the struct of interned fields and their texts, in field order.
struct NameTable {
    PyObject** fields;
    const char* const* texts;
    std::size_t count;
};

/// The table of a names struct made only of `PyObject*` fields, one per text.
template <class Names, std::size_t N>
NameTable name_table(Names& names, const char* const (&texts)[N]) noexcept {
    static_assert(sizeof(Names) == N * sizeof(PyObject*), "one field per name");
    return {reinterpret_cast<PyObject**>(&names), texts, N};
}

/// Interns each name of the table not interned yet; false with the exception set on failure.
bool intern_all(const NameTable& table) noexcept;

/// Raises NameError "name '<name>' is not defined"; always returns NULL.
PyObject* raise_name_error(PyObject* name) noexcept;

/// Raises UnboundLocalError for a local read before assignment; always returns NULL.
PyObject* raise_unbound_local(const char* name) noexcept;

/// Looks a module-level name up in `globals`, then in the builtins dict; new reference, or
/// NULL with NameError (or the lookup's own error).
inline PyObject* lookup(PyObject* globals, PyObject* builtins, PyObject* name) noexcept {
    PyObject* value = PyDict_GetItemWithError(globals, name);
    if (AL_LIKELY(value != nullptr)) return Py_NewRef(value);
    if (PyErr_Occurred()) return nullptr;
    value = PyDict_GetItemWithError(builtins, name);
    if (value != nullptr) return Py_NewRef(value);
    if (PyErr_Occurred()) return nullptr;
    return raise_name_error(name);
}

/// Fetches a builtin by name from the builtins dict; new reference, or NULL with NameError.
PyObject* fetch_builtin(PyObject* builtins, PyObject* name) noexcept;

/// A builtin to cache at import: the field of its interned name and the slot that keeps it.
struct CachedBuiltin {
    PyObject* const* name;
    PyObject** slot;  // strong
};

/// Fetches each builtin in order into its slot; false with NameError at the first missing one.
bool fetch_builtins(PyObject* builtins, const CachedBuiltin* wanted, std::size_t count) noexcept;

}  // namespace frame

// The module frame shared by both extension modules: argument binding, name lookup, traceback
// entries, the module body's imports, and the import-time record with its create and exec steps.
#pragma once

#include "ref.h"

#include <cstdint>

namespace frame {

// ---------------------------------------------------------------------------------------------
// Interned names

/// Interns each text into `out`; false with the exception set on failure.
bool intern_all(const char* const* texts, PyObject** out, int count) noexcept;

// ---------------------------------------------------------------------------------------------
// Argument binding

/// A callable's parameter list: every parameter positional-or-keyword and required.
struct Signature {
    const char* name;           // bare callable name, as the binding messages show it
    int count;                  // number of parameters
    const char* const* params;  // parameter names, in order
    PyObject** interned;        // the same names interned (filled by `prepare`)
};

/// Interns the parameter names of a signature; false with the exception set on failure.
bool prepare(Signature& sig) noexcept;

/// Binds a vectorcall argument vector to `out[0..count)` (borrowed); false with TypeError set.
bool bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
          PyObject** out) noexcept;

// ---------------------------------------------------------------------------------------------
// Failure reporting and name resolution

/// Adds one traceback entry (function name, file name, line) to the pending exception.
void add_traceback(const char* funcname, const char* filename, int line) noexcept;

/// Raises NameError "name '<name>' is not defined"; always returns NULL.
PyObject* raise_name_error(PyObject* name) noexcept;

/// Looks a module-level name up in `globals`, then in the builtins dict; new reference or NULL.
PyObject* lookup(PyObject* globals, PyObject* builtins, PyObject* name) noexcept;

/// Fetches a builtin by name from the builtins dict; new reference, or NULL with NameError.
PyObject* fetch_builtin(PyObject* builtins, PyObject* name) noexcept;

/// A builtin to cache at import: its name and the slot that keeps it (strong).
struct CachedBuiltin {
    PyObject* name;
    PyObject** slot;
};

/// Fetches each builtin in order into its slot; false with NameError at the first missing one.
bool fetch_builtins(PyObject* builtins, const CachedBuiltin* wanted, int count) noexcept;

/// Raises UnboundLocalError for a local read before assignment; always returns NULL.
PyObject* raise_unbound_local(const char* name) noexcept;

/// Unpacks an iterable into exactly two new references; false with ValueError (or the error) set.
bool unpack_pair(PyObject* item, Ref& first, Ref& second) noexcept;

// ---------------------------------------------------------------------------------------------
// The module body's imports (absolute, through the import machinery, `globals` as globals)

/// `import <name>`: the top-level module; new reference or NULL.
PyObject* import_module(PyObject* globals, PyObject* name) noexcept;

/// `from <module> import <attr>`: the attribute of the imported module; new reference or NULL.
PyObject* import_from(PyObject* globals, PyObject* module, PyObject* attr) noexcept;

// ---------------------------------------------------------------------------------------------
// The process-wide record and the create and exec steps

/// What a module keeps for the whole process, written only while it is imported.
struct Record {
    const char* module_name;         // the module's import name
    int64_t interpreter_id = -1;     // the interpreter that first created the module
    PyObject* module = nullptr;      // strong reference once the exec step has begun
    PyObject* builtins = nullptr;    // the builtins module (strong)
    PyObject* builtins_dict = nullptr;  // its namespace (borrowed from the module above)
};

/// The create step: the interpreter check, the recorded module, or a new module from the spec.
PyObject* create_step(Record& rec, PyObject* spec) noexcept;

/// The re-initialisation guard: 1 when `module` is the recorded one (nothing to do), 0 to go on,
/// -1 with RuntimeError set when another module object was already recorded.
int exec_guard(Record& rec, PyObject* module) noexcept;

/// Records the module object process-wide and sets its `__builtins__`; -1 on failure.
int record_module(Record& rec, PyObject* module) noexcept;

/// Warns when the running interpreter's version text does not begin with the build version.
int check_version_text(const char* module_name) noexcept;

/// Warns when the running interpreter's major and minor numbers differ from the build's.
int check_version_numbers(const char* module_name) noexcept;

/// Stores the module in `sys.modules` under its name unless an entry exists; -1 on failure.
int register_module(const char* module_name, PyObject* module) noexcept;

/// Ends a failed exec step: forgets the module, raises ImportError "init <name>" when no
/// exception is pending, and adds the "init <name>" traceback entry. Always returns -1.
int fail_exec(Record& rec, int line) noexcept;

}  // namespace frame

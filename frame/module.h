// The module frame both modules are made of: the process-wide record with the module-level name
// lookup, the module body's imports and bindings, the console line, the callables' call step,
// and the create and exec steps with the slots and the definition built from a module's plan.
#pragma once

#include "binding.h"
#include "calls.h"
#include "names.h"
#include "traceback.h"

#include <cstddef>
#include <cstdint>

namespace frame {

// ---------------------------------------------------------------------------------------------
// The process-wide record and module-level names

/// What a module keeps for the whole process, written only while it is imported (and at the
/// first console line, for a builtin print not fetched at import).
struct Record {
    const char* module_name;            // the module's import name
    int64_t interpreter_id = -1;        // the interpreter that first created the module
    PyObject* module = nullptr;         // strong reference once the exec step has begun
    PyObject* builtins = nullptr;       // the builtins module (strong)
    PyObject* builtins_dict = nullptr;  // its namespace (borrowed from the module above)
    PyObject* globals = nullptr;        // the namespace module-level names resolve in (strong)
    PyObject* print = nullptr;          // the builtin print, once fetched (strong)

    /// A module-level name, looked up now: the namespace, then builtins; new reference or NULL.
    PyObject* global(PyObject* name) const noexcept { return lookup(globals, builtins_dict, name); }

    /// `name.attr.attr...` for a module-level name, every step read now; new reference or NULL.
    template <typename... Attrs>
    PyObject* global_attr(PyObject* name, Attrs... attrs) const noexcept {
        Ref value = Ref::steal(global(name));
        for (PyObject* attr : {attrs...}) {
            if (!value) break;
            value = Ref::steal(PyObject_GetAttr(value.get(), attr));
        }
        return value.release();
    }

    /// `module.fn(args...)`, the module and the function looked up now; new reference or NULL.
    template <typename... A>
    PyObject* call_global(PyObject* module_name, PyObject* fn_name, A... args) const noexcept {
        Ref fn = Ref::steal(global_attr(module_name, fn_name));
        return fn ? call(fn.get(), args...) : nullptr;
    }

    /// Binds `name` in the namespace to a stolen value; -1 (value NULL or binding failed) on
    /// failure.
    int bind_global(PyObject* name, PyObject* stolen) const noexcept {
        Ref value = Ref::steal(stolen);
        return value ? PyDict_SetItem(globals, name, value.get()) : -1;
    }
};

/// Writes one console line: the builtin print called with the one text, fetched at its first
/// use unless the module fetched it at import; -1 on failure.
int console_line(Record& rec, PyObject* text) noexcept;

// ---------------------------------------------------------------------------------------------
// The module body's imports (absolute, through the import machinery, `globals` as globals)

/// `import <name>`: the top-level module; new reference or NULL.
PyObject* import_module(PyObject* globals, PyObject* name) noexcept;

/// `from <module> import <attr>`: the attribute of the imported module; new reference or NULL.
PyObject* import_from(PyObject* globals, PyObject* module, PyObject* attr) noexcept;

// ---------------------------------------------------------------------------------------------
// The callables' call step

/// One call of a callable: its arguments bound, `body(bound, line)` run, and on any failure the
/// entry "<module>.<callable>" added at the line the body left in `line` (`def_line` when the
/// binding failed). NULL return iff exception set.
template <typename Body>
inline PyObject* call_step(const Record& rec, const Signature& sig, int def_line, Body body,
                           PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
    PyObject* bound[kMaxParams];
    int line = def_line;
    PyObject* result = nullptr;
    if (bind(sig, args, nargsf, kwnames, bound)) result = body(bound, line);
    if (result == nullptr) add_callable_traceback(rec.module_name, sig.name, line);
    return result;
}

// ---------------------------------------------------------------------------------------------
// The create and exec steps, the slots and the definition

/// Which version check a module makes, and where in its exec step. The two modules keep the
/// checks their hosts have always seen: the strategy compares the version text's first four
/// characters before anything is recorded, the installer the major and minor numbers once the
/// module is recorded, each with its own warning text. Both give the same verdict for every
/// interpreter release, and a warning turned into an error fails the import either way.
enum class VersionCheck {
    text_before_recording,
    numbers_after_recording,
};

/// What a module hands the frame: its record, names and builtins, its own set-up, and its body.
struct Plan {
    Record& record;
    VersionCheck version_check;
    NameTable names;                // interned once per process, before anything else
    bool (*prepare)() noexcept;     // the module's own one-time set-up; false with the error
    const CachedBuiltin* builtins;  // fetched at import, once the module is registered
    std::size_t builtin_count;
    int (*ready)() noexcept;          // last set-up once the builtins are there; may be NULL
    int (*body)(int& line) noexcept;  // the module body; -1 with `line` at the failing statement
};

/// The create step: the interpreter check, the recorded module, or a new module from the spec.
PyObject* create_step(Record& rec, PyObject* spec) noexcept;

/// The exec step: the re-initialisation guard, the names and set-up, the version check, the
/// record, the registration in `sys.modules`, the cached builtins, then the module body.
int exec_step(const Plan& plan, PyObject* module) noexcept;

/// Py_mod_create of a plan's module.
template <const Plan& plan>
PyObject* create_slot(PyObject* spec, PyModuleDef*) noexcept {
    return create_step(plan.record, spec);
}

/// Py_mod_exec of a plan's module.
template <const Plan& plan>
int exec_slot(PyObject* module) noexcept {
    return exec_step(plan, module);
}

/// The definition of a plan's module for multi-phase initialisation, made at the first call.
template <const Plan& plan>
PyObject* module_init() noexcept {
    static PyModuleDef_Slot slots[] = {
        // The process keeps one module object, so the create step hands it back.
        {Py_mod_create, reinterpret_cast<void*>(&create_slot<plan>)},
        // The body runs once per process; a failed run leaves the next import to retry.
        {Py_mod_exec, reinterpret_cast<void*>(&exec_slot<plan>)},
        {0, nullptr},
    };
    static PyModuleDef def = {
        PyModuleDef_HEAD_INIT,
        plan.record.module_name,  // m_name
        nullptr,                  // m_doc: the module has no docstring
        0,                        // m_size: no per-module state; the record is process-wide
        nullptr,                  // m_methods: the callables are bound by the module body
        slots,
        nullptr,
        nullptr,
        nullptr,
    };
    return PyModuleDef_Init(&def);
}

}  // namespace frame

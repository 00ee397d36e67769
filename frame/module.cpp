// The module frame's import side: the module body's imports, the create step, the exec step
// with its version checks, and the console line.
#include "module.h"

#include <cstdio>
#include <cstring>

namespace frame {

// ---------------------------------------------------------------------------------------------
// Imports

PyObject* import_module(PyObject* globals, PyObject* name) noexcept {
    return PyImport_ImportModuleLevelObject(name, globals, globals, nullptr, 0);
}

/// Raises ImportError "cannot import name <attr>".
AL_COLD static PyObject* cannot_import(PyObject* attr) noexcept {
    PyErr_Format(PyExc_ImportError, "cannot import name %S", attr);
    return nullptr;
}

PyObject* import_from(PyObject* globals, PyObject* module, PyObject* attr) noexcept {
    // Import with the from-list [attr], so that a submodule of that name is imported too.
    Ref fromlist = Ref::steal(PyList_New(1));
    if (!fromlist) return nullptr;
    PyList_SET_ITEM(fromlist.get(), 0, Py_NewRef(attr));
    Ref mod =
        Ref::steal(PyImport_ImportModuleLevelObject(module, globals, globals, fromlist.get(), 0));
    if (!mod) return nullptr;
    // Read the attribute; a missing one is an ImportError naming it.
    PyObject* value = PyObject_GetAttr(mod.get(), attr);
    if (value == nullptr && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        return cannot_import(attr);
    }
    return value;
}

// ---------------------------------------------------------------------------------------------
// Create step

/// Raises the ImportError of a create step in a second interpreter.
AL_COLD static PyObject* interpreter_changed() noexcept {
    PyErr_SetString(PyExc_ImportError,
                    "Interpreter change detected - this module can only be loaded into one "
                    "interpreter per process.");
    return nullptr;
}

/// Copies `spec.<attr>` into the namespace as `key`; AttributeError skips it. -1 on other errors.
static int copy_spec_attr(PyObject* spec, const char* attr, PyObject* dict, const char* key,
                          bool skip_none) noexcept {
    Ref value = Ref::steal(PyObject_GetAttrString(spec, attr));
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        return 0;
    }
    if (skip_none && value.get() == Py_None) return 0;
    return PyDict_SetItemString(dict, key, value.get());
}

PyObject* create_step(Record& rec, PyObject* spec) noexcept {
    // One interpreter per process, recorded by the first create step.
    int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1 && PyErr_Occurred()) return nullptr;
    if (rec.interpreter_id == -1) {
        rec.interpreter_id = id;
    } else if (rec.interpreter_id != id) {
        return interpreter_changed();
    }
    // The module of an earlier successful import serves again.
    if (rec.module != nullptr) return Py_NewRef(rec.module);
    // A new module named after the spec, with the spec's attributes copied in.
    Ref name = Ref::steal(PyObject_GetAttrString(spec, "name"));
    if (!name) return nullptr;
    Ref module = Ref::steal(PyModule_NewObject(name.get()));
    if (!module) return nullptr;
    PyObject* dict = PyModule_GetDict(module.get());
    if (copy_spec_attr(spec, "loader", dict, "__loader__", false) < 0 ||
        copy_spec_attr(spec, "origin", dict, "__file__", false) < 0 ||
        copy_spec_attr(spec, "parent", dict, "__package__", false) < 0 ||
        copy_spec_attr(spec, "submodule_search_locations", dict, "__path__", true) < 0) {
        return nullptr;
    }
    return module.release();
}

// ---------------------------------------------------------------------------------------------
// Exec step

/// The re-initialisation guard: 1 when `module` is the recorded one (nothing to do), 0 to go on,
/// -1 with RuntimeError set when another module object was already recorded.

static int exec_guard(Record& rec, PyObject* module) noexcept {
    if (rec.module == nullptr) return 0;
    if (rec.module == module) return 1;
    PyErr_Format(PyExc_RuntimeError,
                 "Module '%s' has already been imported. Re-initialisation is not supported.",
                 rec.module_name);
    return -1;
}

/// Records the module object process-wide, with its namespace, and sets its `__builtins__`; -1
/// on failure.
static int record_module(Record& rec, PyObject* module) noexcept {
    if (rec.builtins == nullptr) {
        rec.builtins = PyImport_ImportModule("builtins");
        if (rec.builtins == nullptr) return -1;
        rec.builtins_dict = PyModule_GetDict(rec.builtins);
    }
    Py_XSETREF(rec.module, Py_NewRef(module));
    Py_XSETREF(rec.globals, Py_NewRef(PyModule_GetDict(module)));
    return PyObject_SetAttrString(module, "__builtins__", rec.builtins);
}

/// The running interpreter's version text, as `sys.version` gives it; kept alive by `holder`.
static const char* running_version(Ref& holder) noexcept {
    holder = Ref::borrow(PySys_GetObject("version"));
    if (holder && PyUnicode_Check(holder.get())) {
        const char* text = PyUnicode_AsUTF8(holder.get());
        if (text != nullptr) return text;
        PyErr_Clear();
    }
    return Py_GetVersion();
}

/// Warns when the running interpreter's version text does not begin with the build version.
static int check_version_text(const char* module_name) noexcept {
    char build[16];
    std::snprintf(build, sizeof build, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
    Ref holder;
    const char* running = running_version(holder);
    if (std::strncmp(build, running, 4) == 0) return 0;
    // The short version: leading digits and the first ".", at most four characters.
    char short_version[5] = {0};
    bool dot_seen = false;
    for (int i = 0; i < 4 && running[i] != '\0'; i++) {
        char c = running[i];
        if (c == '.' && !dot_seen) {
            dot_seen = true;
        } else if (c < '0' || c > '9') {
            break;
        }
        short_version[i] = c;
    }
    return PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                            "compiletime version %s of module '%.100s' does not match runtime "
                            "version %s",
                            build, module_name, short_version);
}

/// Reads item `index` of `sys.version_info` as a C long; -1 when it cannot be read.
static long version_info_item(Py_ssize_t index) noexcept {
    PyObject* info = PySys_GetObject("version_info");
    if (info == nullptr) return -1;
    Ref item = Ref::steal(PySequence_GetItem(info, index));
    long value = item ? PyLong_AsLong(item.get()) : -1;
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return -1;
    }
    return value;
}

/// Warns when the running interpreter's major and minor numbers differ from the build's.
static int check_version_numbers(const char* module_name) noexcept {
    long major = version_info_item(0);
    long minor = version_info_item(1);
    if (major < 0 || minor < 0) {
        major = (long)((Py_Version >> 24) & 0xff);
        minor = (long)((Py_Version >> 16) & 0xff);
    }
    if (major == PY_MAJOR_VERSION && minor == PY_MINOR_VERSION) return 0;
    return PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                            "compile time Python version %d.%d of module '%.100s' %s runtime "
                            "version %d.%d",
                            PY_MAJOR_VERSION, PY_MINOR_VERSION, module_name, "does not match",
                            (int)major, (int)minor);
}

/// Stores the module in `sys.modules` under its name unless an entry exists; -1 on failure.
static int register_module(const char* module_name, PyObject* module) noexcept {
    PyObject* modules = PyImport_GetModuleDict();
    Ref name = Ref::steal(PyUnicode_FromString(module_name));
    if (!name) return -1;
    int present = PyDict_Contains(modules, name.get());
    if (present != 0) return present < 0 ? -1 : 0;
    return PyDict_SetItem(modules, name.get(), module);
}

/// Ends a failed exec step: forgets the module, raises ImportError "init <name>" when no
/// exception is pending, and adds the "init <name>" traceback entry. Always returns -1.
static int fail_exec(Record& rec, int line) noexcept {
    Py_CLEAR(rec.module);
    char entry[160];
    std::snprintf(entry, sizeof entry, "init %s", rec.module_name);
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, entry);
    add_traceback(entry, rec.module_name, line);
    return -1;
}

int exec_step(const Plan& plan, PyObject* module) noexcept {
    Record& rec = plan.record;
    // A module that has run its body already runs nothing again.
    int guard = exec_guard(rec, module);
    if (guard != 0) {
        if (guard > 0) return 0;
        char entry[160];
        std::snprintf(entry, sizeof entry, "init %s", rec.module_name);
        add_traceback(entry, rec.module_name, 1);
        return -1;
    }
    // The names and the module's own set-up, kept for the whole process once made.
    if (!intern_all(plan.names) || !plan.prepare()) return fail_exec(rec, 1);
    const bool numbers = plan.version_check == VersionCheck::numbers_after_recording;
    if (!numbers && check_version_text(rec.module_name) < 0) return fail_exec(rec, 1);
    // The module recorded, with its namespace and its builtins.
    if (record_module(rec, module) < 0) return fail_exec(rec, 1);
    if (numbers && check_version_numbers(rec.module_name) < 0) return fail_exec(rec, 1);
    // Registration in sys.modules, then the builtins the module keeps.
    if (register_module(rec.module_name, module) < 0) return fail_exec(rec, 1);
    if (!fetch_builtins(rec.builtins_dict, plan.builtins, plan.builtin_count)) {
        return fail_exec(rec, 1);
    }
    if (plan.ready != nullptr && plan.ready() < 0) return fail_exec(rec, 1);
    // The module body.
    int line = 1;
    if (plan.body(line) < 0) return fail_exec(rec, line);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Console

int console_line(Record& rec, PyObject* text) noexcept {
    if (rec.print == nullptr) {
        static PyObject* print_name = nullptr;  // interned once, kept for the process
        if (print_name == nullptr) {
            print_name = PyUnicode_InternFromString("print");
            if (print_name == nullptr) return -1;
        }
        rec.print = fetch_builtin(rec.builtins_dict, print_name);
        if (rec.print == nullptr) return -1;
    }
    return done(call(rec.print, text));
}

}  // namespace frame

// The add_code_after_line function object: its type, the attributes and code object that
// introspection reads, and its call entry with argument binding and the traceback entry.
#include "installer.h"

#include <cstddef>

namespace installer {

/// A function object of the module: called through vectorcall, bound to the module namespace.
struct Function {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* globals;      // the module namespace (strong)
    PyObject* annotations;  // an empty dict of its own (strong)
};

static const char* const add_code_params[] = {"file_path", "code_to_add", "target_line"};
static frame::Signature add_code_sig{"add_code_after_line", add_code_params};

// Every local name of the function, parameters first, as its code object lists them.
static const char* const local_names[] = {
    "file_path", "code_to_add", "target_line", "file", "lines", "new_lines", "found", "line", "e"};
constexpr int local_count = sizeof local_names / sizeof local_names[0];

// ---------------------------------------------------------------------------------------------
// Call entry

/// add_code_after_line(file_path, code_to_add, target_line): binding, then the guarded body.
static PyObject* add_code_entry(PyObject*, PyObject* const* args, size_t nargsf,
                                PyObject* kwnames) noexcept {
    auto body = [](PyObject* const* bound, int& line) noexcept -> PyObject* {
        return add_code_body(bound, line) == 0 ? Py_NewRef(Py_None) : nullptr;
    };
    return frame::call_step(state.record, add_code_sig, L_DEF_ADD_CODE, body, args,
                            static_cast<Py_ssize_t>(nargsf), kwnames);
}

// ---------------------------------------------------------------------------------------------
// Attributes

/// `__name__` and `__qualname__`: the function's name.
static PyObject* get_name(PyObject*, void*) noexcept {
    return Py_NewRef(names.add_code_after_line);
}

/// `__module__`: the module's name.
static PyObject* get_module(PyObject*, void*) noexcept { return Py_NewRef(names.module_name); }

/// `__doc__`, `__defaults__` and `__kwdefaults__`: None, as for a function without them.
static PyObject* get_none(PyObject*, void*) noexcept { Py_RETURN_NONE; }

/// `__globals__`: the module namespace.
static PyObject* get_globals(PyObject* self, void*) noexcept {
    return Py_NewRef(reinterpret_cast<Function*>(self)->globals);
}

/// `__annotations__`: the function's own (empty) dict.
static PyObject* get_annotations(PyObject* self, void*) noexcept {
    return Py_NewRef(reinterpret_cast<Function*>(self)->annotations);
}

/// `__code__`: the code object describing the parameters and locals.
static PyObject* get_code(PyObject*, void*) noexcept { return Py_NewRef(state.code); }

static PyGetSetDef function_getset[] = {
    {"__name__", get_name, nullptr, nullptr, nullptr},
    {"__qualname__", get_name, nullptr, nullptr, nullptr},
    {"__module__", get_module, nullptr, nullptr, nullptr},
    {"__doc__", get_none, nullptr, nullptr, nullptr},
    {"__globals__", get_globals, nullptr, nullptr, nullptr},
    {"__defaults__", get_none, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_none, nullptr, nullptr, nullptr},
    {"__annotations__", get_annotations, nullptr, nullptr, nullptr},
    {"__code__", get_code, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------------------------
// Type slots

/// repr: as for a Python function.
static PyObject* function_repr(PyObject* self) noexcept {
    return PyUnicode_FromFormat("<function %U at %p>", names.add_code_after_line, self);
}

/// GC traversal: the namespace and the annotations dict.
static int function_traverse(PyObject* self, visitproc visit, void* arg) noexcept {
    Function* fn = reinterpret_cast<Function*>(self);
    Py_VISIT(fn->globals);
    Py_VISIT(fn->annotations);
    return 0;
}

/// GC clear: drops the references that can form a cycle through the namespace.
static int function_clear(PyObject* self) noexcept {
    Function* fn = reinterpret_cast<Function*>(self);
    Py_CLEAR(fn->globals);
    Py_CLEAR(fn->annotations);
    return 0;
}

/// Deallocation.
static void function_dealloc(PyObject* self) noexcept {
    PyObject_GC_UnTrack(self);
    function_clear(self);
    PyObject_GC_Del(self);
}

// Filled by `ready_function`; every other slot stays zero.
static PyTypeObject function_type;

// ---------------------------------------------------------------------------------------------
// Readying, once per process

/// The code object: an empty one under the function's name, given its parameters and locals.
static PyObject* make_code() noexcept {
    frame::Ref varnames = frame::Ref::steal(PyTuple_New(local_count));
    if (!varnames) return nullptr;
    for (int i = 0; i < local_count; i++) {
        PyObject* name = PyUnicode_InternFromString(local_names[i]);
        if (name == nullptr) return nullptr;
        PyTuple_SET_ITEM(varnames.get(), i, name);
    }
    frame::Ref empty = frame::Ref::steal(reinterpret_cast<PyObject*>(
        PyCode_NewEmpty("Add_strategy_Amber_Ladder", "add_code_after_line", L_DEF_ADD_CODE)));
    if (!empty) return nullptr;
    frame::Ref replace = frame::Ref::steal(PyObject_GetAttr(empty.get(), names.replace));
    if (!replace) return nullptr;
    frame::Ref kwargs = frame::Ref::steal(Py_BuildValue(
        "{O:i,O:i,O:O,O:i}", names.co_argcount, 3, names.co_nlocals, local_count, names.co_varnames,
        varnames.get(), names.co_flags, CO_OPTIMIZED | CO_NEWLOCALS));
    if (!kwargs) return nullptr;
    frame::Ref noargs = frame::Ref::steal(PyTuple_New(0));
    if (!noargs) return nullptr;
    return PyObject_Call(replace.get(), noargs.get(), kwargs.get());
}

int ready_function() noexcept {
    if (!frame::prepare(add_code_sig)) return -1;
    if (state.code == nullptr) {
        state.code = make_code();
        if (state.code == nullptr) return -1;
    }
    PyTypeObject& t = function_type;
    if (t.tp_flags & Py_TPFLAGS_READY) return 0;
    PyVarObject head = {PyObject_HEAD_INIT(&PyType_Type) 0};
    t.ob_base = head;
    t.tp_name = "Add_strategy_Amber_Ladder.native_function";
    t.tp_basicsize = sizeof(Function);
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                 Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE;
    t.tp_vectorcall_offset = offsetof(Function, vectorcall);
    t.tp_call = PyVectorcall_Call;
    t.tp_repr = function_repr;
    t.tp_getset = function_getset;
    t.tp_traverse = function_traverse;
    t.tp_clear = function_clear;
    t.tp_dealloc = function_dealloc;
    return PyType_Ready(&t);
}

PyObject* new_function(PyObject* globals) noexcept {
    Function* fn = PyObject_GC_New(Function, &function_type);
    if (fn == nullptr) return nullptr;
    fn->vectorcall = add_code_entry;
    fn->globals = Py_NewRef(globals);
    fn->annotations = PyDict_New();
    PyObject_GC_Track(fn);
    if (fn->annotations == nullptr) {
        Py_DECREF(fn);
        return nullptr;
    }
    return reinterpret_cast<PyObject*>(fn);
}

}  // namespace installer

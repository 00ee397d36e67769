// The Amber_Ladder extension module: its four callables' entry points, the create and exec
// steps with the module body, and the module definition.
#include "state.h"

#include <cstring>

namespace amber {

Names names;
State state;

// ---------------------------------------------------------------------------------------------
// Helpers

bool init_names() noexcept {
    static const char* const texts[] = {
#define AMBER_TEXT(field, text) text,
        AMBER_NAMES(AMBER_TEXT)
#undef AMBER_TEXT
    };
    constexpr int count = sizeof texts / sizeof texts[0];
    static_assert(sizeof(Names) == count * sizeof(PyObject*), "one field per name");
    return frame::intern_all(texts, reinterpret_cast<PyObject**>(&names), count);
}

int console_line(PyObject* text) noexcept {
    if (state.print == nullptr) {
        state.print = frame::fetch_builtin(state.record.builtins_dict, names.print);
        if (state.print == nullptr) return -1;
    }
    frame::Ref done = frame::Ref::steal(PyObject_CallOneArg(state.print, text));
    return done ? 0 : -1;
}

/// True when `fn` is the interpreter's own builtin round.
static bool is_builtin_round(PyObject* fn) noexcept {
    if (!PyCFunction_Check(fn) || PyCFunction_GET_SELF(fn) != state.record.builtins) return false;
    return std::strcmp(reinterpret_cast<PyCFunctionObject*>(fn)->m_ml->ml_name, "round") == 0;
}

// ---------------------------------------------------------------------------------------------
// Functions: bind, run the body, and add the callable's traceback entry on failure.

static const char* const strategy_params[] = {
    "casino", "table", "currency", "base_unit", "initial_balance", "goal",
    "max_loss", "to_addr", "version", "liveStats", "option"};
static const char* const amounts_params[] = {"base_unit", "initial_balance", "goal", "max_loss"};
static const char* const optimal_params[] = {"casino",          "table", "currency",
                                             "initial_balance", "goal",  "max_loss"};

static PyObject* strategy_names[11];
static PyObject* amounts_names[4];
static PyObject* optimal_names[6];

static frame::Signature strategy_sig{"Amber_Ladder_Strategy", 11, strategy_params, strategy_names};
static frame::Signature simulator_sig{"Amber_Ladder_Simulator", 4, amounts_params, amounts_names};
static frame::Signature percentage_sig{"Amber_Ladder_Percentage", 4, amounts_params,
                                       amounts_names};
static frame::Signature optimal_sig{"Amber_Ladder_Optimal_Base_Unit", 6, optimal_params,
                                    optimal_names};

using Body = PyObject* (*)(PyObject* const*, int&) noexcept;

/// One callable's call: binding, body, and the traceback entry `entry` on any failure.
template <int N>
static inline PyObject* call(const frame::Signature& sig, const char* entry, int def_line,
                             Body body, PyObject* const* args, Py_ssize_t nargsf,
                             PyObject* kwnames) noexcept {
    PyObject* bound[N];
    int line = def_line;
    PyObject* result = nullptr;
    if (frame::bind(sig, args, nargsf, kwnames, bound)) result = body(bound, line);
    if (result == nullptr) frame::add_traceback(entry, "Amber_Ladder", line);
    return result;
}

/// Amber_Ladder_Strategy(casino, table, currency, base_unit, initial_balance, goal, max_loss,
/// to_addr, version, liveStats, option): the live run.
static PyObject* strategy_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf,
                                PyObject* kwnames) noexcept {
    return call<11>(strategy_sig, "Amber_Ladder.Amber_Ladder_Strategy", L_DEF_STRATEGY,
                    strategy_body, args, nargsf, kwnames);
}

PyObject* simulator_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf,
                          PyObject* kwnames) noexcept {
    return call<4>(simulator_sig, "Amber_Ladder.Amber_Ladder_Simulator", L_DEF_SIMULATOR,
                   simulator_body, args, nargsf, kwnames);
}

/// Amber_Ladder_Percentage(base_unit, initial_balance, goal, max_loss): the success estimate.
static PyObject* percentage_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf,
                                  PyObject* kwnames) noexcept {
    return call<4>(percentage_sig, "Amber_Ladder.Amber_Ladder_Percentage", L_DEF_PERCENTAGE,
                   percentage_body, args, nargsf, kwnames);
}

/// Amber_Ladder_Optimal_Base_Unit(casino, table, currency, initial_balance, goal, max_loss).
static PyObject* optimal_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf,
                               PyObject* kwnames) noexcept {
    return call<6>(optimal_sig, "Amber_Ladder.Amber_Ladder_Optimal_Base_Unit", L_DEF_OPTIMAL,
                   optimal_body, args, nargsf, kwnames);
}

// ---------------------------------------------------------------------------------------------
// Method table: the callables are made by the module body, not by the module definition.

#define AMBER_FASTCALL(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn))

static PyMethodDef callables[] = {
    {"Amber_Ladder_Strategy", AMBER_FASTCALL(strategy_entry), METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {"Amber_Ladder_Simulator", AMBER_FASTCALL(simulator_entry), METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {"Amber_Ladder_Percentage", AMBER_FASTCALL(percentage_entry), METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {"Amber_Ladder_Optimal_Base_Unit", AMBER_FASTCALL(optimal_entry),
     METH_FASTCALL | METH_KEYWORDS, nullptr},
};

// ---------------------------------------------------------------------------------------------
// The module body

/// Binds `name` in the namespace to a stolen value; -1 (value NULL or binding failed) on failure.
static int bind_global(PyObject* name, PyObject* stolen) noexcept {
    frame::Ref value = frame::Ref::steal(stolen);
    if (!value) return -1;
    return PyDict_SetItem(state.globals, name, value.get());
}

/// Runs the module body statement after statement; -1 with `line` at the failing statement.
static int module_body(int& line) noexcept {
    PyObject* g = state.globals;
    // 1-8. The imports, each bound right after it succeeds.
    line = L_IMPORT_WHEEL_PILOT;
    if (bind_global(names.Wheel_Pilot, frame::import_module(g, names.Wheel_Pilot)) < 0) return -1;
    line = L_IMPORT_TIME;
    if (bind_global(names.time, frame::import_module(g, names.time)) < 0) return -1;
    line = L_IMPORT_DATETIME;
    if (bind_global(names.datetime, frame::import_from(g, names.datetime, names.datetime)) < 0)
        return -1;
    line = L_IMPORT_OS;
    if (bind_global(names.os, frame::import_module(g, names.os)) < 0) return -1;
    line = L_IMPORT_PERCENTAGES;
    if (bind_global(names.Percentages, frame::import_module(g, names.Percentages)) < 0) return -1;
    line = L_IMPORT_TKINTER;
    if (bind_global(names.tk, frame::import_module(g, names.tkinter)) < 0) return -1;
    line = L_IMPORT_MESSAGEBOX;
    if (bind_global(names.messagebox, frame::import_from(g, names.tkinter, names.messagebox)) < 0)
        return -1;
    line = L_IMPORT_LIVE_GRAPH;
    if (bind_global(names.Live_Graph, frame::import_module(g, names.Live_Graph)) < 0) return -1;

    // 9. The four callables, as builtin functions of this module.
    static const int def_lines[] = {L_DEF_STRATEGY, L_DEF_SIMULATOR, L_DEF_PERCENTAGE,
                                    L_DEF_OPTIMAL};
    frame::Ref module_name = frame::Ref::steal(PyUnicode_FromString("Amber_Ladder"));
    if (!module_name) return -1;
    for (int i = 0; i < 4; i++) {
        line = def_lines[i];
        PyObject* fn = PyCFunction_NewEx(&callables[i], nullptr, module_name.get());
        frame::Ref name = frame::Ref::steal(PyUnicode_InternFromString(callables[i].ml_name));
        if (!name) {
            Py_XDECREF(fn);
            return -1;
        }
        if (bind_global(name.get(), fn) < 0) return -1;
    }

    // 10. The doctest table.
    line = L_TEST_DICT;
    return bind_global(names.test_dict, PyDict_New());
}

// ---------------------------------------------------------------------------------------------
// Slots

/// Create step: one interpreter per process, and one module object for the whole process.
static PyObject* create_module(PyObject* spec, PyModuleDef*) noexcept {
    return frame::create_step(state.record, spec);
}

/// Exec step: guard, version check, record, registration, cached builtins, then the body.
static int exec_module(PyObject* module) noexcept {
    frame::Record& rec = state.record;
    // 1. A module that has run its body already runs nothing again.
    int guard = frame::exec_guard(rec, module);
    if (guard != 0) {
        if (guard > 0) return 0;
        frame::add_traceback("init Amber_Ladder", "Amber_Ladder", 1);
        return -1;
    }
    if (!init_names() || !frame::prepare(strategy_sig) || !frame::prepare(simulator_sig) ||
        !frame::prepare(optimal_sig)) {
        return frame::fail_exec(rec, 1);
    }
    state.zero = PyLong_FromLong(0);
    state.one = PyLong_FromLong(1);
    state.two = PyLong_FromLong(2);
    state.eighteen = PyLong_FromLong(18);
    // 2. Version check: a warning, unless warnings are errors.
    if (frame::check_version_text(rec.module_name) < 0) return frame::fail_exec(rec, 1);
    // 3. Record the module and give it its builtins.
    if (frame::record_module(rec, module) < 0) return frame::fail_exec(rec, 1);
    Py_XSETREF(state.globals, Py_NewRef(PyModule_GetDict(module)));
    if (watch_namespace() < 0) return frame::fail_exec(rec, 1);
    // 4. Registration in sys.modules.
    if (frame::register_module(rec.module_name, module) < 0) return frame::fail_exec(rec, 1);
    // 5. The builtins the bodies use.
    const frame::CachedBuiltin builtins[] = {
        {names.round, &state.round}, {names.range, &state.range}, {names.max, &state.max}};
    if (!frame::fetch_builtins(rec.builtins_dict, builtins, 3)) return frame::fail_exec(rec, 1);
    state.round_is_builtin = is_builtin_round(state.round);
    // 6. The module body.
    int line = 1;
    if (module_body(line) < 0) return frame::fail_exec(rec, line);
    return 0;
}

// Py_mod_create: the process keeps one module object, so the create step hands it back.
// Py_mod_exec: the body runs once per process; a failed run leaves the next import to retry.
static PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create_module)},
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

static PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "Amber_Ladder",  // m_name
    nullptr,         // m_doc: the module has no docstring
    0,               // m_size: no per-module state; the record is process-wide
    nullptr,         // m_methods: the callables are bound by the module body
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace amber

/// The module's only export: the definition for multi-phase initialisation.
PyMODINIT_FUNC PyInit_Amber_Ladder(void) { return PyModuleDef_Init(&amber::module_def); }

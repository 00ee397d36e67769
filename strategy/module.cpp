// The Amber_Ladder extension module: its table of callables, the module body that binds them,
// and the plan the module frame builds the module from.
#include "callables.h"
#include "spin.h"

#include <cstring>
#include <iterator>
#include <utility>

namespace amber {

Names names;
State state;

// ---------------------------------------------------------------------------------------------
// The callables: one row each, in the order the module body binds them.

using Body = PyObject* (*)(PyObject* const*, int&) noexcept;

/// One callable of the module: its signature, its body and the line of its definition.
struct Callable {
    frame::Signature sig;
    Body body;
    int def_line;
};

static const char* const strategy_params[] = {
    "casino",   "table",   "currency", "base_unit", "initial_balance", "goal",
    "max_loss", "to_addr", "version",  "liveStats", "option"};
static const char* const simulator_params[] = {"base_unit", "initial_balance", "goal", "max_loss"};
static const char* const percentage_params[] = {"base_unit", "initial_balance", "goal", "max_loss"};
static const char* const optimal_params[] = {"casino",          "table", "currency",
                                             "initial_balance", "goal",  "max_loss"};

static Callable callables[] = {
    {{"Amber_Ladder_Strategy", strategy_params}, strategy_body, L_DEF_STRATEGY},
    {{"Amber_Ladder_Simulator", simulator_params}, simulator_body, L_DEF_SIMULATOR},
    {{"Amber_Ladder_Percentage", percentage_params}, percentage_body, L_DEF_PERCENTAGE},
    {{"Amber_Ladder_Optimal_Base_Unit", optimal_params}, optimal_body, L_DEF_OPTIMAL},
};
constexpr std::size_t kCallableCount = std::size(callables);
constexpr std::size_t kSimulator = 1;  // the row the estimate recognises

/// The call entry of row I: binding, body, and the callable's traceback entry on failure.
template <std::size_t I>
static PyObject* entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf,
                       PyObject* kwnames) noexcept {
    const Callable& c = callables[I];
    return frame::call_step(state.record, c.sig, c.def_line, c.body, args, nargsf, kwnames);
}

#define AMBER_FASTCALL(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn))

// Method table, one entry per row: the callables are made by the module body, not by the
// module definition. Filled by `prepare`.
static PyMethodDef methods[kCallableCount];

template <std::size_t... I>
static void fill_methods(std::index_sequence<I...>) noexcept {
    ((methods[I] = {callables[I].sig.name, AMBER_FASTCALL(&entry<I>), METH_FASTCALL | METH_KEYWORDS,
                    nullptr}),
     ...);
}

bool is_own_simulator(PyObject* fn) noexcept {
    return PyCFunction_Check(fn) &&
           PyCFunction_GET_FUNCTION(fn) == AMBER_FASTCALL(&entry<kSimulator>);
}

// ---------------------------------------------------------------------------------------------
// The module body

/// One import statement of the body: `import <module> [as <bound_as>]`, or, with `attr`,
/// `from <module> import <attr>`.
struct Import {
    int line;
    PyObject* const* bound_as;
    PyObject* const* module;
    PyObject* const* attr;  // NULL for a plain import
};

static const Import imports[] = {
    {L_IMPORT_WHEEL_PILOT, &names.Wheel_Pilot, &names.Wheel_Pilot, nullptr},
    {L_IMPORT_TIME, &names.time, &names.time, nullptr},
    {L_IMPORT_DATETIME, &names.datetime, &names.datetime, &names.datetime},
    {L_IMPORT_OS, &names.os, &names.os, nullptr},
    {L_IMPORT_PERCENTAGES, &names.Percentages, &names.Percentages, nullptr},
    {L_IMPORT_TKINTER, &names.tk, &names.tkinter, nullptr},
    {L_IMPORT_MESSAGEBOX, &names.messagebox, &names.tkinter, &names.messagebox},
    {L_IMPORT_LIVE_GRAPH, &names.Live_Graph, &names.Live_Graph, nullptr},
};

/// Runs the module body statement after statement; -1 with `line` at the failing statement.
static int module_body(int& line) noexcept {
    const frame::Record& rec = state.record;
    PyObject* g = rec.globals;
    // The imports, each bound right after it succeeds; a failed one ends the body there.
    for (const Import& im : imports) {
        PyObject* value = im.attr == nullptr ? frame::import_module(g, *im.module)
                                             : frame::import_from(g, *im.module, *im.attr);
        if (rec.bind_global(*im.bound_as, value) < 0) return frame::fail_at(line, im.line);
    }
    // The four callables, as builtin functions of this module, in the table's order.
    frame::Ref module_name = frame::Ref::steal(PyUnicode_FromString(rec.module_name));
    if (!module_name) return frame::fail_at(line, callables[0].def_line);
    for (std::size_t i = 0; i < kCallableCount; i++) {
        PyObject* fn = PyCFunction_NewEx(&methods[i], nullptr, module_name.get());
        frame::Ref name = frame::Ref::steal(PyUnicode_InternFromString(methods[i].ml_name));
        if (!name) {
            Py_XDECREF(fn);
            return frame::fail_at(line, callables[i].def_line);
        }
        if (rec.bind_global(name.get(), fn) < 0) return frame::fail_at(line, callables[i].def_line);
    }
    // The doctest table.
    if (rec.bind_global(names.dunder_test, PyDict_New()) < 0) {
        return frame::fail_at(line, L_TEST_DICT);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The plan

/// The signatures, the method table and the small integers, once per process.
static bool prepare() noexcept {
    for (Callable& c : callables) {
        if (!frame::prepare(c.sig)) return false;
    }
    fill_methods(std::make_index_sequence<kCallableCount>{});
    state.zero = PyLong_FromLong(0);
    state.one = PyLong_FromLong(1);
    state.two = PyLong_FromLong(2);
    state.eighteen = PyLong_FromLong(18);
    return true;
}

/// True when `fn` is the interpreter's own builtin round.
static bool is_builtin_round(PyObject* fn) noexcept {
    if (!PyCFunction_Check(fn) || PyCFunction_GET_SELF(fn) != state.record.builtins) return false;
    return std::strcmp(reinterpret_cast<PyCFunctionObject*>(fn)->m_ml->ml_name, "round") == 0;
}

/// Once the builtins are there: whether round is the interpreter's own (the native run's
/// condition), and the watch on the namespace that lets a spin keep its function.
static int ready() noexcept {
    state.round_is_builtin = is_builtin_round(state.round);
    return watch_namespace();
}

static const frame::CachedBuiltin builtins[] = {
    {&names.round, &state.round},
    {&names.range, &state.range},
    {&names.max, &state.max},
};

static const frame::Plan plan = {
    state.record,
    frame::VersionCheck::text_before_recording,
    frame::name_table(names, kNameTexts),
    prepare,
    builtins,
    std::size(builtins),
    ready,
    module_body,
};

}  // namespace amber

/// The module's only export: the definition for multi-phase initialisation.
PyMODINIT_FUNC PyInit_Amber_Ladder(void) { return frame::module_init<amber::plan>(); }

// The spin function kept between spins: the dict watcher that forgets it at the first change of
// either binding, and the lookups that find it.
#include "spin.h"

namespace amber {

using frame::Ref;

SpinCache spin_cache;

namespace {

int watcher_id = -1;

/// True when `key` (NULL for a change of the whole dict) may concern the entry `name`: any key
/// other than an exact str may compare equal to it.
inline bool touches(PyObject* key, PyObject* name) noexcept {
    if (key == nullptr || key == name || !PyUnicode_CheckExact(key)) return true;
    return PyUnicode_Compare(key, name) == 0;
}

/// Dict watcher: forgets the cached spin function when a dict it came from changes there.
int on_dict_event(PyDict_WatchEvent, PyObject* dict, PyObject* key, PyObject*) noexcept {
    if (spin_cache.fn == nullptr) return 0;
    if ((dict == state.record.globals && touches(key, names.Percentages)) ||
        (dict == spin_cache.host_dict && touches(key, names.spin_wheel))) {
        spin_cache = SpinCache{};
    }
    return 0;
}

}  // namespace

PyObject* find_spin_function() noexcept {
    PyObject* host = PyDict_GetItemWithError(state.record.globals, names.Percentages);
    if (host == nullptr) {
        if (PyErr_Occurred()) return nullptr;
        // Through builtins: looked up every time, nothing kept.
        Ref found = Ref::steal(global(names.Percentages));
        return found ? PyObject_GetAttr(found.get(), names.spin_wheel) : nullptr;
    }
    Ref keep = Ref::borrow(host);
    if (PyModule_CheckExact(host)) {
        // A plain module's attribute is its namespace entry: no type attribute can shadow it.
        PyObject* dict = PyModule_GetDict(host);
        PyObject* fn = PyDict_GetItemWithError(dict, names.spin_wheel);
        if (fn != nullptr) {
            if (watcher_id >= 0) {
                if (PyDict_Watch(watcher_id, dict) == 0) {
                    spin_cache = SpinCache{host, dict, fn};
                } else {
                    PyErr_Clear();  // not kept: looked up again at the next spin
                }
            }
            return Py_NewRef(fn);
        }
        if (PyErr_Occurred()) return nullptr;
    }
    return PyObject_GetAttr(host, names.spin_wheel);
}

int watch_namespace() noexcept {
    spin_cache = SpinCache{};
    if (watcher_id < 0) {
        watcher_id = PyDict_AddWatcher(on_dict_event);
        if (watcher_id < 0) {
            // No watcher free in this interpreter: every spin looks both names up.
            PyErr_Clear();
            return 0;
        }
    }
    return PyDict_Watch(watcher_id, state.record.globals);
}

}  // namespace amber

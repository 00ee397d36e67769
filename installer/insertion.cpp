// The body of add_code_after_line: reading the file, inserting the text after the first line
// that holds the anchor, writing it back, and the guard that reports ordinary failures.
#include "installer.h"

namespace installer {

// ---------------------------------------------------------------------------------------------
// Exception handling as an `except` block or a `with` block's exit sees it

/// Makes an exception the one being handled (what `sys.exception()` returns) for its lifetime,
/// as the interpreter does on entering an `except` block, so that an exception raised meanwhile
/// takes it as its context. The previous one is put back afterwards.
/// It works on the thread's top exception stack item directly (a private structure) rather
/// than through PyErr_GetHandledException and PyErr_SetHandledException: the getter reads the
/// topmost item that holds an exception, the setter writes the top item, so restoring through
/// them would leave a generator's own empty item holding its caller's exception.
class Handling {
public:
    explicit Handling(PyObject* exc) noexcept : item_(PyThreadState_Get()->exc_info) {
        saved_ = item_->exc_value;
        item_->exc_value = Py_NewRef(exc);
    }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;
    ~Handling() { Py_XSETREF(item_->exc_value, saved_); }

private:
    _PyErr_StackItem* item_;
    PyObject* saved_;  // the reference the stack item held before
};

/// Raises the TypeError of a `with` on an object that is no context manager.
AL_COLD static PyObject* not_a_context_manager(PyObject* mgr, const char* missed) noexcept {
    PyErr_Format(PyExc_TypeError, "'%.200s' object does not support the context manager protocol%s",
                 Py_TYPE(mgr)->tp_name, missed);
    return nullptr;
}

/// Looks a special method up on the type, as the interpreter does, and binds it to `obj`.
/// New reference; NULL without an exception set when the type has no such attribute.
/// `_PyType_Lookup` (private; 3.12 has no public equivalent) is the interpreter's own lookup
/// along the type's MRO: an instance attribute or `__getattr__` must not supply `__enter__`.
static PyObject* lookup_special(PyObject* obj, PyObject* name) noexcept {
    frame::Ref attr = frame::Ref::borrow(_PyType_Lookup(Py_TYPE(obj), name));
    if (!attr) return nullptr;
    descrgetfunc get = Py_TYPE(attr.get())->tp_descr_get;
    if (get == nullptr) return attr.release();
    return get(attr.get(), obj, reinterpret_cast<PyObject*>(Py_TYPE(obj)));
}

PyObject* enter_context(PyObject* mgr, frame::Ref& exit) noexcept {
    // `__exit__` first, then `__enter__`.
    exit = frame::Ref::steal(lookup_special(mgr, names.dunder_exit));
    if (!exit) {
        return PyErr_Occurred() ? nullptr : not_a_context_manager(mgr, " (missed __exit__ method)");
    }
    frame::Ref enter = frame::Ref::steal(lookup_special(mgr, names.dunder_enter));
    if (!enter) return PyErr_Occurred() ? nullptr : not_a_context_manager(mgr, "");
    // The entered value is what the block works on.
    return PyObject_CallNoArgs(enter.get());
}

int leave_context(frame::Ref& exit, bool failed) noexcept {
    // A completed block: __exit__(None, None, None), its result ignored.
    if (!failed) {
        return frame::done(frame::call(exit.get(), Py_None, Py_None, Py_None));
    }
    // A failed block: __exit__(type, value, traceback) while the exception is handled.
    PyObject* exc = PyErr_GetRaisedException();
    int swallowed = -1;
    {
        Handling handling(exc);
        frame::Ref tb = frame::Ref::steal(PyException_GetTraceback(exc));
        frame::Ref verdict = frame::Ref::steal(frame::call(
            exit.get(), reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc, tb ? tb.get() : Py_None));
        if (verdict) swallowed = PyObject_IsTrue(verdict.get());
    }
    // A true verdict swallows the exception; an error of __exit__ replaces it.
    if (swallowed > 0) {
        Py_DECREF(exc);
        return 0;
    }
    if (swallowed == 0) {
        PyErr_SetRaisedException(exc);
    } else {
        Py_DECREF(exc);
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Console

/// Prints "Target line '<target_line>' not found in file. Code not added."; -1 on failure.
static int report_not_found(PyObject* target_line) noexcept {
    frame::Ref text = frame::Ref::steal(PyObject_Format(target_line, names.empty));
    if (!text) return -1;
    frame::Ref message = frame::Ref::steal(
        PyUnicode_FromFormat("Target line '%U' not found in file. Code not added.", text.get()));
    if (!message) return -1;
    return console_line(message.get());
}

// ---------------------------------------------------------------------------------------------
// Steps of the body

int read_lines(PyObject* path, frame::Ref& lines, int& line) noexcept {
    // open(path, "r"): text mode, default encoding, universal newlines.
    frame::Ref file = frame::Ref::steal(frame::call(state.open, path, names.mode_read));
    if (!file) return frame::fail_at(line, L_OPEN_READ);
    // Inside the context: lines = file.readlines(); a failure of the context itself (its
    // `__enter__` or `__exit__`) is the `with` statement's.
    bool read_failed = false;
    int read = with_block(file.get(), [&](PyObject* entered) noexcept {
        lines = frame::Ref::steal(PyObject_CallMethodNoArgs(entered, names.readlines));
        read_failed = !lines;
        return lines ? 0 : -1;
    });
    return read < 0 ? frame::fail_at(line, read_failed ? L_READLINES : L_OPEN_READ) : 0;
}

/// The matching line `item`, just appended, gives up its line break, then the text follows
/// it. -1 on failure.
static int insert_after(PyObject* new_lines, PyObject* item, PyObject* code_to_add,
                        int& line) noexcept {
    frame::Ref ends =
        frame::Ref::steal(PyObject_CallMethodOneArg(item, names.endswith, names.newline));
    if (!ends) return frame::fail_at(line, L_ENDSWITH);
    int ends_in_break = PyObject_IsTrue(ends.get());
    if (ends_in_break < 0) return frame::fail_at(line, L_ENDSWITH);
    if (ends_in_break) {
        PyObject* stripped = PyObject_CallMethodOneArg(item, names.rstrip, names.newline);
        if (stripped == nullptr) return frame::fail_at(line, L_RSTRIP);
        // new_lines[-1] = line.rstrip("\n"); the list steals the stripped line.
        if (PyList_SetItem(new_lines, PyList_GET_SIZE(new_lines) - 1, stripped) < 0) {
            return frame::fail_at(line, L_RSTRIP);
        }
    }
    if (PyList_Append(new_lines, code_to_add) < 0) return frame::fail_at(line, L_APPEND_CODE);
    return 0;
}

/// The body inside its guard: read, insert, report a missing anchor or write back; -1 with
/// the exception set.
static int insert_code(PyObject* file_path, PyObject* code_to_add, PyObject* target_line,
                       int& line) noexcept {
    // Read every line.
    frame::Ref lines;
    if (read_lines(file_path, lines, line) < 0) return -1;
    // The pieces to write back; nothing inserted yet.
    frame::Ref new_lines = frame::Ref::steal(PyList_New(0));
    if (!new_lines) return frame::fail_at(line, L_NEW_LINES);
    bool found = false;
    // Copy every line; the first one holding the anchor is followed by the text. A context
    // manager that swallowed the reading's error left `lines` unbound.
    if (!lines) {
        frame::raise_unbound_local("lines");
        return frame::fail_at(line, L_FOR);
    }
    frame::Ref it = frame::Ref::steal(PyObject_GetIter(lines.get()));
    if (!it) return frame::fail_at(line, L_FOR);
    for (;;) {
        frame::Ref item = frame::Ref::steal(PyIter_Next(it.get()));
        if (!item) {
            if (PyErr_Occurred()) return frame::fail_at(line, L_FOR);
            break;
        }
        if (PyList_Append(new_lines.get(), item.get()) < 0) {
            return frame::fail_at(line, L_APPEND_LINE);
        }
        // The containment test runs on every line, before `not found`.
        int holds_anchor = PySequence_Contains(item.get(), target_line);
        if (holds_anchor < 0) return frame::fail_at(line, L_TEST);
        if (!holds_anchor || found) continue;
        if (insert_after(new_lines.get(), item.get(), code_to_add, line) < 0) return -1;
        found = true;
    }
    // No anchor anywhere: report it and leave the file alone.
    if (!found) {
        if (report_not_found(target_line) < 0) return frame::fail_at(line, L_PRINT_NOT_FOUND);
        return 0;
    }
    // Write the pieces back in place of the file.
    if (write_replacing(file_path, new_lines.get()) < 0) return frame::fail_at(line, L_OPEN_WRITE);
    return 0;
}

/// The guard's handler for the pending `Exception`: prints "An error occurred: " and the
/// exception's text while it is the exception being handled. 0, or -1 when printing failed.
static int report_error(int& line) noexcept {
    frame::Ref e = frame::Ref::steal(PyErr_GetRaisedException());
    Handling handling(e.get());
    frame::Ref text = frame::Ref::steal(PyObject_Format(e.get(), names.empty));
    if (!text) return frame::fail_at(line, L_PRINT_ERROR);
    frame::Ref message = frame::Ref::steal(PyUnicode_Concat(names.error_prefix, text.get()));
    if (!message) return frame::fail_at(line, L_PRINT_ERROR);
    if (console_line(message.get()) < 0) return frame::fail_at(line, L_PRINT_ERROR);
    return 0;
}

int add_code_body(PyObject* const* args, int& line) noexcept {
    if (insert_code(args[0], args[1], args[2], line) == 0) return 0;
    // Only an `Exception` is caught; anything else leaves the function.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return -1;
    return report_error(line);
}

}  // namespace installer

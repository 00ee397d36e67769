// The body of add_code_after_line: reading the file, inserting the text after the first line
// that holds the anchor, writing it back, and the guard that reports ordinary failures.
#include "installer.h"

namespace installer {

// ---------------------------------------------------------------------------------------------
// Exception handling as an `except` block or a `with` block's exit sees it

/// Makes an exception the one being handled (what `sys.exception()` returns) for its lifetime,
/// as the interpreter does on entering an `except` block, so that an exception raised meanwhile
/// takes it as its context. The previous one is put back afterwards.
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
static PyObject* lookup_special(PyObject* obj, PyObject* name) noexcept {
    frame::Ref attr = frame::Ref::borrow(_PyType_Lookup(Py_TYPE(obj), name));
    if (!attr) return nullptr;
    descrgetfunc get = Py_TYPE(attr.get())->tp_descr_get;
    if (get == nullptr) return attr.release();
    return get(attr.get(), obj, reinterpret_cast<PyObject*>(Py_TYPE(obj)));
}

PyObject* enter_context(PyObject* mgr, frame::Ref& exit) noexcept {
    // 1. `__exit__` first, then `__enter__`.
    exit = frame::Ref::steal(lookup_special(mgr, names.dunder_exit));
    if (!exit) {
        return PyErr_Occurred() ? nullptr : not_a_context_manager(mgr, " (missed __exit__ method)");
    }
    frame::Ref enter = frame::Ref::steal(lookup_special(mgr, names.dunder_enter));
    if (!enter) return PyErr_Occurred() ? nullptr : not_a_context_manager(mgr, "");
    // 2. The entered value is what the block works on.
    return PyObject_CallNoArgs(enter.get());
}

int leave_context(frame::Ref& exit, bool failed) noexcept {
    // 1. A completed block: __exit__(None, None, None), its result ignored.
    if (!failed) {
        return frame::done(frame::call(exit.get(), Py_None, Py_None, Py_None));
    }
    // 2. A failed block: __exit__(type, value, traceback) while the exception is handled.
    PyObject* exc = PyErr_GetRaisedException();
    int swallowed = -1;
    {
        Handling handling(exc);
        frame::Ref tb = frame::Ref::steal(PyException_GetTraceback(exc));
        frame::Ref verdict = frame::Ref::steal(frame::call(
            exit.get(), reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc, tb ? tb.get() : Py_None));
        if (verdict) swallowed = PyObject_IsTrue(verdict.get());
    }
    // 3. A true verdict swallows the exception; an error of __exit__ replaces it.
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
    // 1. open(path, "r"): text mode, default encoding, universal newlines.
    line = L_OPEN_READ;
    frame::Ref file = frame::Ref::steal(frame::call(state.open, path, names.mode_read));
    if (!file) return -1;
    // 2. Inside the context: lines = file.readlines().
    return with_block(file.get(), [&](PyObject* entered) noexcept {
        line = L_READLINES;
        lines = frame::Ref::steal(PyObject_CallMethodNoArgs(entered, names.readlines));
        if (!lines) return -1;
        line = L_OPEN_READ;
        return 0;
    });
}

/// Step 3.3-3.5 for the matching line `item`, just appended: it gives up its line break, then
/// the text follows it. -1 on failure.
static int insert_after(PyObject* new_lines, PyObject* item, PyObject* code_to_add,
                        int& line) noexcept {
    line = L_ENDSWITH;
    frame::Ref ends =
        frame::Ref::steal(PyObject_CallMethodOneArg(item, names.endswith, names.newline));
    if (!ends) return -1;
    int ends_in_break = PyObject_IsTrue(ends.get());
    if (ends_in_break < 0) return -1;
    if (ends_in_break) {
        line = L_RSTRIP;
        PyObject* stripped = PyObject_CallMethodOneArg(item, names.rstrip, names.newline);
        if (stripped == nullptr) return -1;
        // new_lines[-1] = line.rstrip("\n"); the list steals the stripped line.
        if (PyList_SetItem(new_lines, PyList_GET_SIZE(new_lines) - 1, stripped) < 0) return -1;
    }
    line = L_APPEND_CODE;
    return PyList_Append(new_lines, code_to_add);
}

/// Steps 1 to 6 of the body, unguarded; -1 with the exception set.
static int insert_code(PyObject* file_path, PyObject* code_to_add, PyObject* target_line,
                       int& line) noexcept {
    // 1. Read every line.
    frame::Ref lines;
    if (read_lines(file_path, lines, line) < 0) return -1;
    // 2. The pieces to write back; nothing inserted yet.
    line = L_NEW_LINES;
    frame::Ref new_lines = frame::Ref::steal(PyList_New(0));
    if (!new_lines) return -1;
    line = L_FOUND_FALSE;
    bool found = false;
    // 3. Copy every line; the first one holding the anchor is followed by the text.
    line = L_FOR;
    if (!lines) {
        frame::raise_unbound_local("lines");
        return -1;
    }
    frame::Ref it = frame::Ref::steal(PyObject_GetIter(lines.get()));
    if (!it) return -1;
    for (;;) {
        line = L_FOR;
        frame::Ref item = frame::Ref::steal(PyIter_Next(it.get()));
        if (!item) {
            if (PyErr_Occurred()) return -1;
            break;
        }
        line = L_APPEND_LINE;
        if (PyList_Append(new_lines.get(), item.get()) < 0) return -1;
        // 3.2 The containment test runs on every line, before `not found`.
        line = L_TEST;
        int holds_anchor = PySequence_Contains(item.get(), target_line);
        if (holds_anchor < 0) return -1;
        if (!holds_anchor || found) continue;
        if (insert_after(new_lines.get(), item.get(), code_to_add, line) < 0) return -1;
        line = L_FOUND_TRUE;
        found = true;
    }
    // 4. No anchor anywhere: report it and leave the file alone.
    line = L_NOT_FOUND_TEST;
    if (!found) {
        line = L_PRINT_NOT_FOUND;
        return report_not_found(target_line);
    }
    // 5. Write the pieces back in place of the file.
    line = L_OPEN_WRITE;
    return write_replacing(file_path, new_lines.get());
}

/// The guard's handler for the pending `Exception`: prints "An error occurred: " and the
/// exception's text while it is the exception being handled. 0, or -1 when printing failed.
static int report_error(int& line) noexcept {
    line = L_EXCEPT;
    frame::Ref e = frame::Ref::steal(PyErr_GetRaisedException());
    Handling handling(e.get());
    line = L_PRINT_ERROR;
    frame::Ref text = frame::Ref::steal(PyObject_Format(e.get(), names.empty));
    if (!text) return -1;
    frame::Ref message = frame::Ref::steal(PyUnicode_Concat(names.error_prefix, text.get()));
    if (!message) return -1;
    return console_line(message.get());
}

int add_code_body(PyObject* const* args, int& line) noexcept {
    line = L_TRY;
    if (insert_code(args[0], args[1], args[2], line) == 0) return 0;
    // Only an `Exception` is caught; anything else leaves the function.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return -1;
    return report_error(line);
}

}  // namespace installer

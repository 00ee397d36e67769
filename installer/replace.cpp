// Writing an edited file back safely: the complete text goes into a new temporary file beside
// it, which takes the file's place only once it has been written in full.
#include "installer.h"

#include <initializer_list>

namespace installer {

// How many random names are tried before the last "file exists" error is reported.
static constexpr int temporary_attempts = 100;

/// Calls `fn(args...)`; new reference or NULL.
static PyObject* call(PyObject* fn, std::initializer_list<PyObject*> args) noexcept {
    return PyObject_Vectorcall(fn, args.begin(), args.size(), nullptr);
}

/// Calls `owner.<name>(args...)`; new reference or NULL.
static PyObject* call_attr(PyObject* owner, PyObject* name,
                           std::initializer_list<PyObject*> args) noexcept {
    frame::Ref fn = frame::Ref::steal(PyObject_GetAttr(owner, name));
    if (!fn) return nullptr;
    return call(fn.get(), args);
}

/// Writes the pieces with `with open(file_path, "w") as file: file.writelines(new_lines)`.
static int write_in_place(PyObject* file_path, PyObject* new_lines) noexcept {
    frame::Ref file = frame::Ref::steal(call(state.open, {file_path, names.mode_write}));
    if (!file) return -1;
    return with_block(file.get(), [&](PyObject* entered) noexcept {
        frame::Ref done = frame::Ref::steal(call_attr(entered, names.writelines, {new_lines}));
        return done ? 0 : -1;
    });
}

/// Opens the file for writing without changing it and closes it again, so that a file that may
/// not be written is refused with the error that opening it with "w" gives. -1 on failure.
static int probe_writable(PyObject* file_path) noexcept {
    frame::Ref file = frame::Ref::steal(call(state.open, {file_path, names.mode_probe}));
    if (!file) return -1;
    frame::Ref closed = frame::Ref::steal(PyObject_CallMethodNoArgs(file.get(), names.close));
    return closed ? 0 : -1;
}

/// The file the path leads to, through any symbolic links, and its permission bits.
static int inspect_target(PyObject* os, PyObject* file_path, frame::Ref& target,
                          frame::Ref& mode) noexcept {
    // 1. The path as text, made absolute with every link resolved.
    PyObject* decoded = nullptr;
    if (!PyUnicode_FSDecoder(file_path, &decoded)) return -1;
    frame::Ref text = frame::Ref::steal(decoded);
    frame::Ref os_path = frame::Ref::steal(PyObject_GetAttr(os, names.path));
    if (!os_path) return -1;
    target = frame::Ref::steal(call_attr(os_path.get(), names.realpath, {text.get()}));
    if (!target) return -1;
    // 2. Its permission bits, which the replacement takes over.
    frame::Ref st = frame::Ref::steal(call_attr(os, names.stat, {target.get()}));
    if (!st) return -1;
    frame::Ref st_mode = frame::Ref::steal(PyObject_GetAttr(st.get(), names.st_mode));
    if (!st_mode) return -1;
    long bits = PyLong_AsLong(st_mode.get());
    if (bits == -1 && PyErr_Occurred()) return -1;
    mode = frame::Ref::steal(PyLong_FromLong(bits & 07777));
    return mode ? 0 : -1;
}

// The longest file name the file systems we write on take, in bytes.
static constexpr Py_ssize_t name_max = 255;

/// The temporary name for `target` (an absolute path): "<target>.<suffix>.tmp", or, when that
/// name would be too long for the folder, ".<suffix>.tmp" beside it. New reference or NULL.
static PyObject* temporary_name(PyObject* target, PyObject* suffix) noexcept {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(target);
    const Py_ssize_t slash = PyUnicode_FindChar(target, '/', 0, length, -1);
    if (slash == -2) return nullptr;
    frame::Ref base = frame::Ref::steal(PyUnicode_Substring(target, slash + 1, length));
    if (!base) return nullptr;
    frame::Ref encoded = frame::Ref::steal(PyUnicode_EncodeFSDefault(base.get()));
    if (!encoded) return nullptr;
    const Py_ssize_t added = 1 + PyUnicode_GET_LENGTH(suffix) + 4;  // ".<suffix>.tmp"
    if (PyBytes_GET_SIZE(encoded.get()) + added <= name_max) {
        return PyUnicode_FromFormat("%U.%U.tmp", target, suffix);
    }
    frame::Ref folder = frame::Ref::steal(PyUnicode_Substring(target, 0, slash + 1));
    return folder ? PyUnicode_FromFormat("%U.%U.tmp", folder.get(), suffix) : nullptr;
}

/// Creates a new temporary file beside `target`, exclusively, under a random name; retries
/// while the name is taken. The open file (text mode, as "w" opens it) or NULL; `tmp_path`
/// receives its path.
static PyObject* create_temporary(PyObject* os, PyObject* target, frame::Ref& tmp_path) noexcept {
    frame::Ref size = frame::Ref::steal(PyLong_FromLong(8));
    if (!size) return nullptr;
    for (int attempt = 1;; attempt++) {
        frame::Ref random = frame::Ref::steal(call_attr(os, names.urandom, {size.get()}));
        if (!random) return nullptr;
        frame::Ref suffix = frame::Ref::steal(PyObject_CallMethodNoArgs(random.get(), names.hex));
        if (!suffix) return nullptr;
        tmp_path = frame::Ref::steal(temporary_name(target, suffix.get()));
        if (!tmp_path) return nullptr;
        PyObject* file = call(state.open, {tmp_path.get(), names.mode_create});
        if (file != nullptr || attempt == temporary_attempts ||
            !PyErr_ExceptionMatches(PyExc_FileExistsError)) {
            return file;
        }
        PyErr_Clear();
    }
}

/// Fills the temporary file inside its context: the permission bits, the pieces, and a flush
/// to the disk. -1 on failure.
static int fill_temporary(PyObject* os, PyObject* file, PyObject* tmp_path, PyObject* mode,
                          PyObject* new_lines) noexcept {
    return with_block(file, [&](PyObject* entered) noexcept {
        frame::Ref done = frame::Ref::steal(call_attr(os, names.chmod, {tmp_path, mode}));
        if (!done) return -1;
        done = frame::Ref::steal(call_attr(entered, names.writelines, {new_lines}));
        if (!done) return -1;
        done = frame::Ref::steal(PyObject_CallMethodNoArgs(entered, names.flush));
        if (!done) return -1;
        frame::Ref fd = frame::Ref::steal(PyObject_CallMethodNoArgs(entered, names.fileno));
        if (!fd) return -1;
        done = frame::Ref::steal(call_attr(os, names.fsync, {fd.get()}));
        return done ? 0 : -1;
    });
}

/// Removes the temporary file after a failure; the pending exception stays the one reported,
/// and an error while removing is dropped.
static void remove_quietly(PyObject* os, PyObject* tmp_path) noexcept {
    PyObject* pending = PyErr_GetRaisedException();
    frame::Ref done = frame::Ref::steal(call_attr(os, names.remove, {tmp_path}));
    if (!done) PyErr_Clear();
    PyErr_SetRaisedException(pending);
}

int write_replacing(PyObject* file_path, PyObject* new_lines) noexcept {
    // 1. A file descriptor names no folder to put a temporary file in: written in place.
    if (PyLong_Check(file_path)) return write_in_place(file_path, new_lines);
    // 2. A file that may not be written is refused before anything is created.
    if (probe_writable(file_path) < 0) return -1;
    frame::Ref os = frame::Ref::steal(PyImport_ImportModule("os"));
    if (!os) return -1;
    frame::Ref target, mode;
    if (inspect_target(os.get(), file_path, target, mode) < 0) return -1;
    // 3. The complete text into a new temporary file beside the file.
    frame::Ref tmp_path;
    frame::Ref file = frame::Ref::steal(create_temporary(os.get(), target.get(), tmp_path));
    if (!file) return -1;
    if (fill_temporary(os.get(), file.get(), tmp_path.get(), mode.get(), new_lines) < 0) {
        remove_quietly(os.get(), tmp_path.get());
        return -1;
    }
    // 4. Only a fully written file takes the original's place, in one step.
    frame::Ref done = frame::Ref::steal(call_attr(os.get(), names.replace, {tmp_path.get(),
                                                                             target.get()}));
    if (!done) {
        remove_quietly(os.get(), tmp_path.get());
        return -1;
    }
    return 0;
}

}  // namespace installer

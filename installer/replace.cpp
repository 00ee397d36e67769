// Writing an edited file back safely: the complete text goes into a new temporary file beside
// it, which takes the file's place only once it has been written in full; where the system
// refuses that route, the file is written in place as a plain write would.
#include "installer.h"

namespace installer {

// How many random names are tried before the last "file exists" error is reported.
static constexpr int temporary_attempts = 100;

using frame::call;
using frame::call_method;

/// Writes the pieces with `with open(file_path, "w") as file: file.writelines(new_lines)`.
static int write_in_place(PyObject* file_path, PyObject* new_lines) noexcept {
    frame::Ref file = frame::Ref::steal(call(state.open, file_path, names.mode_write));
    if (!file) return -1;
    return with_block(file.get(), [&](PyObject* entered) noexcept {
        frame::Ref done = frame::Ref::steal(call_method(entered, names.writelines, new_lines));
        return done ? 0 : -1;
    });
}

/// Opens the file for writing without changing it and closes it again, so that a file that may
/// not be written is refused with the error that opening it with "w" gives. -1 on failure.
static int probe_writable(PyObject* file_path) noexcept {
    frame::Ref file = frame::Ref::steal(call(state.open, file_path, names.mode_probe));
    if (!file) return -1;
    frame::Ref closed = frame::Ref::steal(PyObject_CallMethodNoArgs(file.get(), names.close));
    return closed ? 0 : -1;
}

/// What the replacement takes over from the file the path leads to.
struct Target {
    frame::Ref path;      // the file itself, through any symbolic links, as an absolute path
    frame::Ref mode;      // its permission bits
    frame::Ref uid, gid;  // its owner and group; empty where the system has no os.chown
    long links = 0;       // its number of hard links
};

/// Reads `st.<field>` as a new reference; NULL on failure.
static PyObject* stat_field(PyObject* st, PyObject* field) noexcept {
    return PyObject_GetAttr(st, field);
}

/// The file the path leads to, through any symbolic links, with what the replacement keeps.
static int inspect_target(PyObject* os, PyObject* os_path, PyObject* file_path,
                          Target& target) noexcept {
    // The path as text, made absolute with every link resolved.
    PyObject* decoded = nullptr;
    if (!PyUnicode_FSDecoder(file_path, &decoded)) return -1;
    frame::Ref text = frame::Ref::steal(decoded);
    target.path = frame::Ref::steal(call_method(os_path, names.realpath, text.get()));
    if (!target.path) return -1;
    // Its permission bits, its hard links, and its owner where the system has owners.
    frame::Ref st = frame::Ref::steal(call_method(os, names.stat, target.path.get()));
    if (!st) return -1;
    frame::Ref st_mode = frame::Ref::steal(stat_field(st.get(), names.st_mode));
    if (!st_mode) return -1;
    long bits = PyLong_AsLong(st_mode.get());
    if (bits == -1 && PyErr_Occurred()) return -1;
    target.mode = frame::Ref::steal(PyLong_FromLong(bits & 07777));
    if (!target.mode) return -1;
    frame::Ref st_nlink = frame::Ref::steal(stat_field(st.get(), names.st_nlink));
    if (!st_nlink) return -1;
    target.links = PyLong_AsLong(st_nlink.get());
    if (target.links == -1 && PyErr_Occurred()) return -1;
    frame::Ref chown = frame::Ref::steal(PyObject_GetAttr(os, names.chown));
    if (!chown) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        return 0;
    }
    target.uid = frame::Ref::steal(stat_field(st.get(), names.st_uid));
    if (!target.uid) return -1;
    target.gid = frame::Ref::steal(stat_field(st.get(), names.st_gid));
    return target.gid ? 0 : -1;
}

// The longest file name the file systems we write on take, in bytes.
static constexpr Py_ssize_t name_max = 255;

/// The temporary name for `target`: "<name>.<suffix>.tmp" in the same folder, or, when that
/// name would be too long for the folder, ".<suffix>.tmp" there. The folder and the name are
/// split and joined by the platform's own path rules. New reference or NULL.
static PyObject* temporary_name(PyObject* os_path, PyObject* target, PyObject* suffix) noexcept {
    frame::Ref parts = frame::Ref::steal(call_method(os_path, names.split, target));
    if (!parts) return nullptr;
    frame::Ref folder, base;
    if (!frame::unpack_pair(parts.get(), folder, base)) return nullptr;
    frame::Ref encoded = frame::Ref::steal(PyUnicode_EncodeFSDefault(base.get()));
    if (!encoded) return nullptr;
    const Py_ssize_t added = 1 + PyUnicode_GET_LENGTH(suffix) + 4;  // ".<suffix>.tmp"
    frame::Ref name = frame::Ref::steal(PyBytes_GET_SIZE(encoded.get()) + added <= name_max
                                            ? PyUnicode_FromFormat("%U.%U.tmp", base.get(), suffix)
                                            : PyUnicode_FromFormat(".%U.tmp", suffix));
    if (!name) return nullptr;
    return call_method(os_path, names.join, folder.get(), name.get());
}

/// Creates a new temporary file beside `target`, exclusively, under a random name; retries
/// while the name is taken. The open file (text mode, as "w" opens it) or NULL; `tmp_path`
/// receives its path.
static PyObject* create_temporary(PyObject* os, PyObject* os_path, PyObject* target,
                                  frame::Ref& tmp_path) noexcept {
    frame::Ref size = frame::Ref::steal(PyLong_FromLong(8));
    if (!size) return nullptr;
    for (int attempt = 1;; attempt++) {
        frame::Ref random = frame::Ref::steal(call_method(os, names.urandom, size.get()));
        if (!random) return nullptr;
        frame::Ref suffix = frame::Ref::steal(PyObject_CallMethodNoArgs(random.get(), names.hex));
        if (!suffix) return nullptr;
        tmp_path = frame::Ref::steal(temporary_name(os_path, target, suffix.get()));
        if (!tmp_path) return nullptr;
        PyObject* file = call(state.open, tmp_path.get(), names.mode_create);
        if (file != nullptr || attempt == temporary_attempts ||
            !PyErr_ExceptionMatches(PyExc_FileExistsError)) {
            return file;
        }
        PyErr_Clear();
    }
}

/// Gives the temporary file the page's owner and group where they differ from its own; a
/// system without owners (no os.chown) has nothing to keep. -1 when the system refuses.
static int keep_owner(PyObject* os, PyObject* tmp_path, const Target& target) noexcept {
    if (!target.uid) return 0;
    frame::Ref st = frame::Ref::steal(call_method(os, names.stat, tmp_path));
    if (!st) return -1;
    frame::Ref uid = frame::Ref::steal(stat_field(st.get(), names.st_uid));
    if (!uid) return -1;
    frame::Ref gid = frame::Ref::steal(stat_field(st.get(), names.st_gid));
    if (!gid) return -1;
    int same = PyObject_RichCompareBool(uid.get(), target.uid.get(), Py_EQ);
    if (same > 0) same = PyObject_RichCompareBool(gid.get(), target.gid.get(), Py_EQ);
    if (same != 0) return same < 0 ? -1 : 0;
    frame::Ref done = frame::Ref::steal(
        call_method(os, names.chown, tmp_path, target.uid.get(), target.gid.get()));
    return done ? 0 : -1;
}

/// Fills the temporary file inside its context: the page's owner and permission bits, the
/// pieces, and a flush to the disk. -1 on failure, with `refused` true when the system
/// refused the owner or the permission bits, before anything was written.
static int fill_temporary(PyObject* os, PyObject* file, PyObject* tmp_path, const Target& target,
                          PyObject* new_lines, bool& refused) noexcept {
    return with_block(file, [&](PyObject* entered) noexcept {
        // The owner first: changing it may clear the set-user-ID and set-group-ID bits.
        refused = true;
        if (keep_owner(os, tmp_path, target) < 0) return -1;
        frame::Ref done =
            frame::Ref::steal(call_method(os, names.chmod, tmp_path, target.mode.get()));
        if (!done) return -1;
        refused = false;
        done = frame::Ref::steal(call_method(entered, names.writelines, new_lines));
        if (!done) return -1;
        done = frame::Ref::steal(PyObject_CallMethodNoArgs(entered, names.flush));
        if (!done) return -1;
        frame::Ref fd = frame::Ref::steal(PyObject_CallMethodNoArgs(entered, names.fileno));
        if (!fd) return -1;
        done = frame::Ref::steal(call_method(os, names.fsync, fd.get()));
        return done ? 0 : -1;
    });
}

/// Removes the temporary file after a failure; the pending exception stays the one reported,
/// and an error while removing is dropped.
static void remove_quietly(PyObject* os, PyObject* tmp_path) noexcept {
    PyObject* pending = PyErr_GetRaisedException();
    frame::Ref done = frame::Ref::steal(call_method(os, names.remove, tmp_path));
    if (!done) PyErr_Clear();
    PyErr_SetRaisedException(pending);
}

/// Gives the replacement up after the system refused one of its steps (an OSError): the
/// pieces are written in place instead, as `open(file_path, "w")` writes them, which
/// succeeds wherever that plain write does. Any other exception stays: -1.
static int write_in_place_instead(PyObject* file_path, PyObject* new_lines) noexcept {
    if (!PyErr_ExceptionMatches(PyExc_OSError)) return -1;
    PyErr_Clear();
    return write_in_place(file_path, new_lines);
}

int write_replacing(PyObject* file_path, PyObject* new_lines) noexcept {
    // A file descriptor names no folder to put a temporary file in: written in place.
    if (PyLong_Check(file_path)) return write_in_place(file_path, new_lines);
    // A file that may not be written is refused before anything is created.
    if (probe_writable(file_path) < 0) return -1;
    frame::Ref os = frame::Ref::steal(PyImport_ImportModule("os"));
    if (!os) return -1;
    frame::Ref os_path = frame::Ref::steal(PyObject_GetAttr(os.get(), names.path));
    if (!os_path) return -1;
    Target target;
    if (inspect_target(os.get(), os_path.get(), file_path, target) < 0) return -1;
    // A file with other names keeps them only when it is written in place.
    if (target.links > 1) return write_in_place(file_path, new_lines);
    // The complete text into a new temporary file beside the file, with the file's owner
    // and permission bits; where the folder takes no new file or the system refuses the
    // owner or the bits, the file is written in place.
    frame::Ref tmp_path;
    frame::Ref file =
        frame::Ref::steal(create_temporary(os.get(), os_path.get(), target.path.get(), tmp_path));
    if (!file) return write_in_place_instead(file_path, new_lines);
    bool refused = false;
    if (fill_temporary(os.get(), file.get(), tmp_path.get(), target, new_lines, refused) < 0) {
        remove_quietly(os.get(), tmp_path.get());
        return refused ? write_in_place_instead(file_path, new_lines) : -1;
    }
    // Only a fully written file takes the original's place, in one step; where the system
    // refuses that step (a folder that lets no one but the owner replace the file), the
    // file is written in place.
    frame::Ref done =
        frame::Ref::steal(call_method(os.get(), names.replace, tmp_path.get(), target.path.get()));
    if (!done) {
        remove_quietly(os.get(), tmp_path.get());
        return write_in_place_instead(file_path, new_lines);
    }
    return 0;
}

}  // namespace installer

// Owned object references: the one type through which the modules hold a reference they must
// release.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

#if defined(__GNUC__)
#define AL_COLD __attribute__((noinline, cold))
#define AL_LIKELY(x) __builtin_expect(!!(x), 1)
#define AL_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define AL_COLD
#define AL_LIKELY(x) (x)
#define AL_UNLIKELY(x) (x)
#endif

namespace frame {

/// An owned (strong) reference, released when it goes out of scope; a raw PyObject* is always
/// borrowed.
class Ref {
public:
    Ref() noexcept = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    /// Takes over the reference of another owner.
    Ref(Ref&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
    /// Releases the held reference and takes over the other's.
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            PyObject* old = obj_;
            obj_ = other.obj_;
            other.obj_ = nullptr;
            Py_XDECREF(old);
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(obj_); }

    /// Adopts a new reference (as returned by most C-API calls); NULL stays empty.
    static Ref steal(PyObject* obj) noexcept { return Ref(obj); }
    /// Makes an owned reference from a borrowed one.
    static Ref borrow(PyObject* obj) noexcept { return Ref(Py_XNewRef(obj)); }

    /// The object, still owned here.
    PyObject* get() const noexcept { return obj_; }
    /// Hands the reference to the caller and leaves this empty.
    PyObject* release() noexcept { return std::exchange(obj_, nullptr); }
    /// Replaces the held reference with a new one (stolen), releasing the old one afterwards.
    void reset(PyObject* stolen = nullptr) noexcept {
        PyObject* old = obj_;
        obj_ = stolen;
        Py_XDECREF(old);
    }
    explicit operator bool() const noexcept { return obj_ != nullptr; }

private:
    explicit Ref(PyObject* obj) noexcept : obj_(obj) {}
    PyObject* obj_ = nullptr;
};

}  // namespace frame

// Argument binding of the modules' callables: every parameter positional-or-keyword and required.
#pragma once

#include "ref.h"

#include <cstddef>

namespace frame {

/// The most parameters a callable may have: the binding keeps one slot per parameter on the
/// stack, so every signature is checked against it when it is declared.
inline constexpr int kMaxParams = 16;

/// A callable's parameter list; the names are interned by `prepare` before the first call.
struct Signature {
    const char* name;                     // bare callable name, as the binding messages show it
    const char* const* params;            // parameter names, in order
    int count;                            // number of parameters, taken from `params`
    PyObject* interned[kMaxParams] = {};  // the same names interned

    template <std::size_t N>
    constexpr Signature(const char* callable, const char* const (&names)[N]) noexcept
        : name(callable), params(names), count(static_cast<int>(N)) {
        static_assert(N <= kMaxParams, "more parameters than the binding has slots for");
    }
};

/// Interns the parameter names of a signature; false with the exception set on failure.
bool prepare(Signature& sig) noexcept;

/// Binds a vectorcall argument vector to `out[0..count)` (borrowed); false with TypeError set.
bool bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
          PyObject** out) noexcept;

}  // namespace frame

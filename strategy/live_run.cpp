// The live run at a real table: set-up, betting loop, close and report.
#include "state.h"

namespace amber {

PyObject* strategy_body(PyObject* const*, int& line) noexcept {
    line = L_DEF_STRATEGY + 1;
    PyErr_SetString(PyExc_NotImplementedError, "the live run is not built yet");
    return nullptr;
}

}  // namespace amber

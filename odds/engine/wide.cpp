// The one switch of the engine's AVX2 variants (wide.h).
#include "wide.h"

namespace odds {

std::atomic<bool> wide_passes{true};

}  // namespace odds

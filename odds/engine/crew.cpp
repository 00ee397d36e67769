// The one setting of the walks' threads (crew.h).
#include "crew.h"

namespace odds {

std::atomic<unsigned> walk_threads{0};

}  // namespace odds

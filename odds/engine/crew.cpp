// The settings of the walks' threads (crew.h).
#include "crew.h"

namespace odds {

std::atomic<unsigned> walk_threads{0};
std::atomic<unsigned> walk_run_pieces{0};

}  // namespace odds

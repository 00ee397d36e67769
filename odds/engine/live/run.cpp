// live_run: the one test that picks a live session's walk. The walk by cents gives the
// replay's odds (to the last bits of a sum in another order) and is tried first; the replay
// computes every plan it cannot prove, or every plan when asked to (to check one against the
// other).
#include "../engine.h"
#include "session.h"

namespace odds {

thread_local bool last_live_dense = false;

LiveRunOdds live_run(const Plan& plan, const Num& table_maximum, bool la_partage, const Poll& poll,
                     bool replay_only, const LiveState* state) {
    live::Session session(plan, table_maximum, state);
    LiveRunOdds odds;
    last_live_dense = !replay_only && live::walk_cents(session, la_partage, poll, odds);
    if (last_live_dense) return odds;
    return live::replay(session, la_partage, poll);
}

}  // namespace odds

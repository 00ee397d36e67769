// live_run: the one test that picks a live session's walk. The walk by cents gives the
// replay's odds (to the last bits of a sum in another order) and is taken wherever the plan
// allows it; the replay computes every other plan, or every plan when asked to (to check one
// against the other).
#include "../engine.h"
#include "ladder.h"
#include "session.h"

namespace odds {
namespace live {

/// The walk live_run takes, from the plan alone: the replay when asked; else by cents where the
/// session's ladder is proven on whole cents (into `ladder`) and its strip of bottom balances
/// spans at most kMostSteps; else the replay.
Walk run_walk(Session& session, bool la_partage, bool replay_only, Ladder& ladder) {
    if (replay_only || !prove_ladder(session, la_partage, ladder)) return Walk::replay;
    const LiveState& st = session.start();
    const std::size_t first = static_cast<std::size_t>(st.counter) + (st.waiting ? 1 : 0);
    return ladder.run_span(first) <= kMostSteps ? Walk::cents : Walk::replay;
}

}  // namespace live

LiveRunOdds live_run(const Plan& plan, const Num& table_maximum, bool la_partage, const Poll& poll,
                     bool replay_only, const LiveState* state) {
    live::Session session(plan, table_maximum, state);
    live::Ladder ladder;
    if (live::run_walk(session, la_partage, replay_only, ladder) == Walk::replay)
        return live::replay(session, la_partage, poll);
    LiveRunOdds odds = live::walk_cents(session, ladder, poll);
    const LiveState& st = session.start();
    const auto first = static_cast<std::size_t>(st.counter) + (st.waiting ? 1 : 0);
    odds.walked = {Walk::cents, static_cast<std::size_t>(ladder.run_span(first)), 0.0, 0};
    return odds;
}

}  // namespace odds

/*
 * Checks that busy state is counted per kind of work, so that it ends only when each begun run has
 * had its own end. Each case replays a list of Set calls on a fresh CBusyWork and then asks Any
 * once, so no case depends on another.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/BusyWork.h"

namespace {

TEST(BusyWorkTest, BusyUntilEveryRunOfEveryKindHasEnded)
{
    using Step = std::pair<BusyKind, bool>;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool busy;
    };
    const BusyKind phone = BusyKind::PhoneSync;
    const BusyKind import = BusyKind::Import;
    const BusyKind dedupe = BusyKind::DuplicateRemoval;
    // Two begins of the phone kind need two ends: after the first end a single flag per kind would
    // already read idle, yet busy is expected there.
    const Case cases[] = {
        {"nothing ran", {}, false},
        {"one run ended", {{import, true}, {import, false}}, false},
        {"the first of two kinds ends", {{phone, true}, {import, true}, {phone, false}}, true},
        {"all three, two ended", {{phone, true}, {import, true}, {dedupe, true}, {import, false}, {dedupe, false}},
         true},
        {"two phone sessions, one ended", {{phone, true}, {phone, true}, {phone, false}}, true},
        {"two phone sessions, both ended", {{phone, true}, {phone, true}, {phone, false}, {phone, false}}, false},
        {"an end without a begin frees no other run", {{dedupe, true}, {import, false}, {phone, false}}, true},
        {"a repeated end is not kept for later", {{import, false}, {import, false}, {import, true}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBusyWork work;
        for (const auto& [kind, busy] : c.steps)
            work.Set(kind, busy);
        EXPECT_EQ(work.Any(), c.busy);
    }
}

} // namespace

// Random clicks and clock advances: the panel and the film never reach a state that cannot arise.
#include <gtest/gtest.h>

#include <random>

#include "support/program.hpp"

namespace {

using display::frame_position;
using testing_support::ProgramTest;

// Each instance takes its unsigned seed from GetParam, so every seed drives its own run that can
// be repeated.
class RandomUse : public ProgramTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RandomUse, HundredThousandEventsKeepEveryInvariant) {
    start();
    // Seeding from the parameter makes a failing event sequence repeat exactly under the same
    // seed.
    std::mt19937 random(GetParam());
    std::vector<forms::CommandButton*> keys;
    // Keys 0 to 9 come first, then four more buttons, so pick ranges over 14 entries.
    for (std::int16_t i = 0; i <= 9; ++i) keys.push_back(&panel().Command1[i]);
    keys.insert(keys.end(),
                {&panel().Command2, &panel().Command3, &panel().Koma[0], &panel().Koma[1]});
    std::uniform_int_distribution<std::size_t> pick(0, keys.size() - 1);
    std::uniform_int_distribution<int> what(0, 9), short_wait(0, 200), long_wait(0, 12000);
    for (int event = 0; event < 100000; ++event) {
        // w from 0 to 5 clicks a random key (6 in 10), 6 to 8 waits up to 200 ms, and 9 waits up
        // to 12 s; for example, w = 9 may advance 11400 ms.
        int w = what(random);
        if (w < 6) {
            runtime.post_click(*keys[pick(random)]);
            runtime.run_pending();
        } else {
            advance(std::chrono::milliseconds(w < 9 ? short_wait(random) : long_wait(random)));
        }
        // The checks run after every event, so a failure names the first event that broke a rule.
        ASSERT_TRUE(errors.empty());
        std::string text = display_text();
        std::int16_t k = panel().key_count();
        bool enabled = panel_enabled();
        bool t1 = sign().Timer1.Enabled.value(), t2 = sign().Timer2.Enabled.value();
        double no = sign().No();
        ASSERT_FALSE(t1 && t2) << "event " << event;
        ASSERT_TRUE(k >= 0 && k <= 2) << "event " << event;
        ASSERT_FALSE(text.empty() && k != 0) << "event " << event;
        ASSERT_FALSE(text == "Error" && k != 2) << "event " << event;
        ASSERT_EQ(text == "WAIT", !enabled) << "event " << event;
        // A glide timer runs exactly while the panel is disabled, and the check above allows at
        // most one of them.
        ASSERT_EQ(t1 || t2, !enabled) << "disabled with no glide, or a glide on an enabled panel";
        ASSERT_TRUE(no >= 0 && no <= 71 && no == std::floor(no)) << no;
        // At rest, top must equal frame_position of No, compared as a float.
        ASSERT_TRUE(t1 || t2 || top() == static_cast<float>(frame_position(no)))
            << "at rest off its frame position, event " << event;
    }
}

// Four seeds give four separate runs of 100000 events each.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomUse, ::testing::Values(1u, 2u, 3u, 20261217u));

}  // namespace

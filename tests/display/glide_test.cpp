// The three ways of starting a move and the glide that carries it out, tick by tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <utility>

#include "support/program.hpp"
#include "support/quiet_window_system.hpp"

namespace {

using namespace std::chrono_literals;
using display::frame_position;
using testing_support::Program;
using testing_support::ProgramTest;

// Picture1.Top with frame n in the window.
float position(int n) {
    return static_cast<float>(frame_position(n));
}

// Every value written to the film's Top, in order, as real windows would see them.
struct TopRecorder final : testing_support::QuietWindowSystem {
    std::vector<float> tops;
    void property_changed(forms::Control& c, forms::Member member) override {
        if (c.name() == "Picture1" && member == forms::Member::Placement)
            tops.push_back(static_cast<forms::PictureBox&>(c).Top.value());
    }
};

class GlideTest : public ProgramTest {
  protected:
    GlideTest() { start(); }

    // Starts a glide of k frames from frame `from`, up (k > 0) or down (k < 0), with the stop
    // position held as a 32-bit float (by a step move) or a 32-bit integer (by SetMove).
    void start_glide(int from, int k, bool float_target) {
        if (float_target) {
            // A step from the frame next to the destination, then the film set back to the
            // start: a k-frame glide towards a float stop position.
            rest_at(from + k - (k > 0 ? 1 : -1));
            k > 0 ? sign().UpMove() : sign().DownMove();
            sign().Picture1.Top = position(from);
            sign().No(from + k);
        } else {
            rest_at(from);
            sign().No(from + k);
            sign().SetMove();
        }
        ASSERT_TRUE(sign().move_target().is_single() == float_target);
    }

    // Checks after every tick that a glide keeps its invariants.
    int glide_checked() {
        int ticks = 0;
        while (gliding()) {
            EXPECT_FALSE(sign().Timer1.Enabled.value() && sign().Timer2.Enabled.value());
            EXPECT_FALSE(panel_enabled()) << "panel enabled while the film glides, tick " << ticks;
            tick();
            ++ticks;
        }
        return ticks;
    }
};

TEST_F(GlideTest, TicksAndOvershootOfAMoveOverKFramesInBothDirectionsWithBothTargetKinds) {
    struct Case {
        int frames, ticks;
        float past;  // twips beyond the stop position before the arrival tick's snap
    } cases[] = {{1, 141, 15}, {2, 281, 10}, {3, 422, 25}, {4, 562, 20}, {71, 9959, 25}};
    for (const Case& c : cases)
        for (int direction : {+1, -1})
            for (bool float_target : {true, false}) {
                SCOPED_TRACE(::testing::Message() << c.frames << " frames, direction " << direction
                                                  << (float_target ? ", float" : ", integer"));
                int from = direction > 0 ? 0 : c.frames;
                int to = from + direction * c.frames;
                start_glide(from, direction * c.frames, float_target);
                TopRecorder recorder;
                runtime.set_window_system(&recorder);
                EXPECT_EQ(glide_checked(), c.ticks);
                runtime.set_window_system(nullptr);

                float stop = position(to);
                ASSERT_GE(recorder.tops.size(), 2u);
                float before_snap = recorder.tops[recorder.tops.size() - 2];
                EXPECT_EQ((before_snap - stop) * -static_cast<float>(direction), c.past);
                EXPECT_EQ(top(), stop);
                EXPECT_EQ(display_text(), std::to_string(to));
                EXPECT_TRUE(panel_enabled());

                // No overshoot carries into the next move: a one-frame step takes 141 ticks.
                direction > 0 ? sign().DownMove() : sign().UpMove();
                EXPECT_EQ(glide_checked(), 141);
                EXPECT_EQ(top(), position(to - direction));
            }
    EXPECT_TRUE(errors.empty());
}

// However late the loop wakes, a glide takes its ticks and its time from the timer's schedule:
// the same number of ticks, the arrival on the same due time, the film on its stop position.
TEST_F(GlideTest, LateWakeUpsChangeNeitherTheTicksNorTheTimeOfAGlide) {
    struct Case {
        int frames, ticks;
    } cases[] = {{1, 141}, {2, 281}, {3, 422}, {4, 562}, {71, 9959}};
    // Up to 20 ms late: well past an interval, inside the bound past which ticks are dropped.
    std::uniform_int_distribution<int> late_us(0, 20000);
    for (const Case& c : cases)
        for (bool punctual : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.frames << (punctual ? " punctual" : " late"));
            std::mt19937 random(static_cast<unsigned>(c.frames));
            start_glide(0, c.frames, false);
            const forms::Time started = sign().Timer1.started();
            int ticks = 0, after_arrival = 0;
            forms::Time arrival{};
            auto glide = sign().Timer1.on_timer;
            sign().Timer1.on_timer = [&] {
                if (!gliding()) ++after_arrival;
                ++ticks;
                glide();
                if (!gliding()) arrival = sign().Timer1.next_due() - 1ms;
            };
            while (gliding()) {
                if (punctual) {
                    tick();
                    continue;
                }
                clock.set(*runtime.next_due() + std::chrono::microseconds(late_us(random)));
                runtime.run_pending();
            }
            sign().Timer1.on_timer = glide;
            EXPECT_EQ(ticks, c.ticks);
            EXPECT_EQ(after_arrival, 0);
            EXPECT_EQ(arrival - started, std::chrono::milliseconds(c.ticks));
            EXPECT_EQ(top(), position(c.frames));
            EXPECT_EQ(sign().move_target(),
                      forms::Variant(static_cast<std::int32_t>(frame_position(c.frames))));
            EXPECT_TRUE(panel_enabled());
        }
    EXPECT_TRUE(errors.empty());
}

// An arrival inside a backlog ends it: the ticks still due of the finished glide never come.
TEST_F(GlideTest, ArrivalInsideABacklogStopsTheFilmOnItsStopPosition) {
    rest_at(5);
    sign().UpMove();
    advance(135ms);
    float stop = position(6);
    ASSERT_TRUE(gliding());
    clock.set(clock.now() + 40ms);  // ticks 136 to 175 are due; the glide arrives on tick 141
    runtime.run_pending();
    EXPECT_FALSE(gliding());
    EXPECT_EQ(top(), stop);
    EXPECT_EQ(sign().move_target(), forms::Variant(stop));
    EXPECT_EQ(display_text(), "6");
    EXPECT_TRUE(panel_enabled());
    EXPECT_FALSE(runtime.next_due().has_value());
}

TEST_F(GlideTest, StopTestHoldsTenTwipsPastTheStopPositionButNotOnIt) {
    // Film placed `ahead` twips before the stop position of a running glide; one tick moves it 20,
    // and the glide arrives once the film stands 10 twips or more past the stop position.
    struct Case {
        float ahead;
        bool arrives;
    } cases[] = {{30, false}, {20, false}, {11, false}, {10, true},
                 {9, true},   {0, true},   {-40, true}};
    for (const Case& c : cases)
        for (int direction : {+1, -1}) {
            SCOPED_TRACE(::testing::Message() << c.ahead << " ahead, direction " << direction);
            rest_at(10);
            direction > 0 ? sign().UpMove() : sign().DownMove();
            float stop = position(10 + direction);
            sign().Picture1.Top = stop + static_cast<float>(direction) * c.ahead;
            tick();
            EXPECT_EQ(!gliding(), c.arrives);
            if (c.arrives) {
                EXPECT_EQ(top(), stop);
            }
            glide_to_rest();
        }
}

TEST_F(GlideTest, FourFrameMoveRestsOnItsStopPositionAfterTick561AndArrivesOn562) {
    rest_at(0);
    sign().No(4);
    sign().SetMove();
    advance(561ms);
    EXPECT_EQ(top(), position(4));
    EXPECT_TRUE(gliding());
    tick();
    EXPECT_FALSE(gliding());
}

TEST_F(GlideTest, SetMoveGlidesToFramesZeroToSeventyOneAndChangesNothingForOtherNumbers) {
    struct Case {
        double no;
        std::int32_t stop;
    } passes[] = {{0, -120}, {12, -33780}, {71, -199275}};
    for (const Case& c : passes) {
        rest_at(c.no == 0 ? 1 : 0);
        sign().No(c.no);
        sign().SetMove();
        EXPECT_TRUE(sign().move_target().is_long());
        EXPECT_EQ(sign().move_target(), forms::Variant(c.stop)) << c.no;
        EXPECT_FALSE(panel_enabled());
        glide_to_rest();
        EXPECT_EQ(top(), static_cast<float>(c.stop));
    }

    for (double refused : {-1.0, 72.0, 71.5, -0.5}) {
        SCOPED_TRACE(refused);
        rest_at(5);
        sign().UpMove();
        glide_to_rest();  // leaves a float stop position of frame 6
        forms::Variant before = sign().move_target();
        sign().No(refused);
        sign().SetMove();
        EXPECT_EQ(sign().move_target(), before);
        EXPECT_TRUE(sign().move_target().is_single());
        EXPECT_TRUE(panel_enabled());
        EXPECT_FALSE(gliding());
        EXPECT_EQ(top(), position(6));
    }
}

TEST_F(GlideTest, SetMoveChoosesTheTimerByTheSignOfTheDifference) {
    struct Case {
        double no;
        std::int32_t stop;
        bool up;
    } cases[] = {{12, -33780, true}, {3, -8535, false}, {6, -16950, true}, {4, -11340, false}};
    for (const Case& c : cases) {
        rest_at(5);
        sign().No(c.no);
        sign().SetMove();
        EXPECT_EQ(sign().move_target(), forms::Variant(c.stop));
        EXPECT_EQ(sign().Timer1.Enabled.value(), c.up) << c.no;
        EXPECT_EQ(sign().Timer2.Enabled.value(), !c.up) << c.no;
        EXPECT_EQ(top(), position(5)) << "the film moves only on ticks";
        glide_to_rest();
    }
}

TEST_F(GlideTest, SetMoveForTheFrameInTheWindowGivesThePanelBackOnTheFirstTick) {
    rest_at(5);
    panel().Wait();
    sign().No(5);
    sign().SetMove();
    EXPECT_FALSE(panel_enabled());
    EXPECT_EQ(glide_to_rest(), 1);
    EXPECT_TRUE(panel_enabled());
    EXPECT_EQ(display_text(), "5");
    EXPECT_EQ(top(), position(5));
}

TEST_F(GlideTest, NonWholeFrameNumberStopsOnTheWholeTwipRoundedHalfToEven) {
    // -1522.5 and -4327.5 twips: rounding half up or half down gets one of the two wrong.
    struct Case {
        double no;
        std::int32_t stop;
    } cases[] = {{0.5, -1522}, {1.5, -4328}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.no);
        rest_at(0);
        sign().No(c.no);
        sign().SetMove();
        EXPECT_EQ(sign().move_target(), forms::Variant(c.stop));
        glide_to_rest();
        EXPECT_EQ(top(), static_cast<float>(c.stop));
        EXPECT_TRUE(panel_enabled());
    }
}

TEST_F(GlideTest, StepMovesFixTheStopPositionFromTopAndChangeNoByOne) {
    struct Case {
        float top;
        double no;
        bool up;
        float stop;
        double no_after;
    } cases[] = {
        {-14145, 5, true, -16950, 6}, {-14145, 5, false, -11340, 4},    {-1000, 5, true, -3805, 6},
        {-1000, 5, false, 1805, 4},   {-199275, 71, true, -202080, 72}, {-120, 0, false, 2685, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.top << (c.up ? " up" : " down"));
        sign().Picture1.Top = c.top;
        sign().No(c.no);
        c.up ? sign().UpMove() : sign().DownMove();
        EXPECT_TRUE(sign().move_target().is_single());
        EXPECT_EQ(sign().move_target(), forms::Variant(c.stop));
        EXPECT_EQ(sign().No(), c.no_after);
        EXPECT_EQ(sign().Timer1.Enabled.value(), c.up);
        EXPECT_EQ(sign().Timer2.Enabled.value(), !c.up);
        EXPECT_FALSE(panel_enabled());
        EXPECT_EQ(top(), c.top) << "the window still shows the old position";
        glide_to_rest();
        EXPECT_EQ(top(), c.stop);
    }
}

TEST_F(GlideTest, TwoStepsInARowFromFrameFiveReachFrameSeven) {
    rest_at(5);
    for (int i = 0; i < 2; ++i) {
        sign().UpMove();
        EXPECT_EQ(glide_to_rest(), 141);
    }
    EXPECT_EQ(sign().No(), 7);
    EXPECT_EQ(sign().move_target(), forms::Variant(-19755.0f));
    EXPECT_EQ(display_text(), "7");
}

// What stays done when a move or a tick of the glide fails half-way.
TEST(GlideFailure, AFailedAccessKeepsWhatTheMoveOrTickDidBeforeIt) {
    const forms::Access write = forms::Access::Write;
    auto at_five = [](Program& p) {
        p.start();
        p.rest_at(5);
    };
    auto stepping_up_from_five = [](Program& p) {
        p.start();
        p.rest_at(5);
        p.step_up();
    };
    // The state after: Top, MoveTarget, No, display, KeyCount, panel enabled, Timer1 on, Timer2 on.
    testing_support::expect_each_failure_stops_the_run({
        {"a step whose panel disable fails keeps only the new stop position",
         at_five,
         {"sub1", "Enabled", write},
         [](Program& p) { p.step_up(); },
         {position(5), -16950.0f, 5, "WAIT", 0, true, false, false}},
        {"a step whose timer fails leaves the panel disabled and No unchanged",
         at_five,
         {"main.Timer2", "Enabled", write},
         [](Program& p) { p.step_down(); },
         {position(5), -11340.0f, 5, "WAIT", 0, false, false, false}},
        {"a destination whose timer fails keeps the stop position and the disabled panel",
         [](Program& p) {
             p.start();
             p.keys("12");
         },
         {"main.Timer1", "Enabled", write},
         [](Program& p) { p.set(); },
         {position(0), std::int32_t{-33780}, 12, "WAIT", 2, false, false, false}},
        // Fuki never runs: the display still says "WAIT", not the frame number.
        {"an arrival whose panel enable fails has snapped the film and stopped the timer",
         stepping_up_from_five,
         {"sub1", "Enabled", write},
         [](Program& p) { p.advance(200ms); },
         {position(6), -16950.0f, 6, "WAIT", 0, false, false, false}},
        // The error path switches nothing off: Timer1 stays on in a stopped runtime.
        {"a tick whose Top write fails leaves the film where the three ticks before put it",
         stepping_up_from_five,
         {"main.Picture1", "Top", write, 3},
         [](Program& p) { p.advance(10ms); },
         {position(5) - 60, -16950.0f, 6, "WAIT", 0, false, true, false}},
    });
}

// Closing the sign window ends the program, mid-glide too; closing the panel lets the glide
// arrive, and the arrival loads the panel again unshown to write the frame number.
TEST_F(GlideTest, ClosingTheSignWindowMidGlideEndsTheRunAndClosingThePanelLetsTheGlideArrive) {
    keys("12");
    set();
    advance(100ms);
    ASSERT_TRUE(gliding());
    runtime.post_close(panel());
    advance(100ms);
    EXPECT_EQ(runtime.existing<panel::sub1>(), nullptr);
    EXPECT_TRUE(runtime.running());
    glide_to_rest();
    EXPECT_EQ(top(), position(12));
    ASSERT_NE(runtime.existing<panel::sub1>(), nullptr);
    EXPECT_FALSE(panel().visible());
    EXPECT_EQ(display_text(), "12");
    EXPECT_TRUE(runtime.running()) << "the sign window is still open";

    step_up();  // through the reloaded panel, which is enabled again: a glide of 141 ticks
    advance(50ms);
    ASSERT_TRUE(gliding());
    runtime.post_close(sign());
    advance(1s);
    EXPECT_TRUE(runtime.forms().empty()) << "every form went with the sign window";
    EXPECT_FALSE(runtime.next_due().has_value()) << "the glide was abandoned";
    EXPECT_FALSE(runtime.running());
    EXPECT_EQ(runtime.exit_code(), 0);
    EXPECT_TRUE(errors.empty());
}

// A click queued for the panel's key goes with the panel when its close is delivered first, even
// when the arrival loads a new panel before the click's turn: the click never reaches a key of
// another panel.
TEST_F(GlideTest, ClicksQueuedForAClosedPanelGoWithItWhateverTheArrivalLoads) {
    struct Case {
        const char* what;
        std::optional<forms::Time> close_at;  // posted this long after the arrival fell due
        forms::Time click_at;                 // the click on "1" of the panel as it was
        const char* display;                  // what the panel shows at the end
        bool panel_shown;
    } cases[] = {
        {"close, arrival, click: the click was queued for the closed panel", -500us, 500us, "1",
         false},
        {"close, click, arrival", -700us, -300us, "1", false},
        {"click, close, arrival: the click comes while the panel is disabled", -300us, -700us, "1",
         false},
        {"no close: the click after the arrival keys a digit", std::nullopt, 500us, "11", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        go_to(0);
        panel().Show();  // loaded afresh, unshown, by the last case's arrival
        runtime.run_pending();
        step_up();
        const forms::Time arrival = sign().Timer1.started() + 141ms;
        advance(arrival - 1ms - clock.now());  // up to the tick before the arrival
        ASSERT_TRUE(gliding());
        forms::CommandButton& one = panel().Command1[1];
        // Both are posted before the loop next runs, each at its own time.
        std::vector<std::pair<forms::Time, std::function<void()>>> posts = {
            {arrival + c.click_at, [&] { runtime.post_click(one); }}};
        if (c.close_at)
            posts.push_back({arrival + *c.close_at, [&] { runtime.post_close(panel()); }});
        std::sort(posts.begin(), posts.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [at, post] : posts) {
            clock.set(at);
            post();
        }
        clock.set(std::max(clock.now(), arrival + 500us));
        runtime.run_pending();
        EXPECT_FALSE(gliding());
        EXPECT_EQ(top(), position(1));
        EXPECT_EQ(display_text(), c.display);
        EXPECT_EQ(panel().visible(), c.panel_shown);
        EXPECT_TRUE(errors.empty());
    }
}

}  // namespace

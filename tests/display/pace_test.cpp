// The loop wakes at the pace pictures are shown, not at every tick: the glides, the clicks and
// the catch-up after a stall stay exactly as with a wake-up for every tick.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;
using display::frame_position;
using forms::Runtime;
using forms::Time;
using testing_support::ProgramTest;

class PaceTest : public ProgramTest {
  protected:
    PaceTest() { start(); }

    // Runs the loop as a window system does: asleep until the runtime's next wake-up, then one
    // pass. The number of passes it took until no timer runs.
    int wake_at_pace() {
        int passes = 0;
        while (std::optional<Time> wake = runtime.next_wake()) {
            EXPECT_GE(*wake, clock.now()) << "a wake-up in the past";
            clock.set(*wake);
            runtime.run_pending();
            ++passes;
        }
        return passes;
    }

    // Counts the glide's ticks and notes the due time of its arrival tick.
    void watch_ticks() {
        glide_ = sign().Timer1.on_timer;
        sign().Timer1.on_timer = [this] {
            ++ticks_;
            glide_();
            if (!gliding()) arrival_ = sign().Timer1.next_due() - 1ms;
        };
    }

    std::function<void()> glide_;
    int ticks_ = 0;
    Time arrival_{};
};

TEST_F(PaceTest, GlidesWokenAtThePicturePaceTakeTheSameTicksTimeAndFrame) {
    struct Case {
        int frames, ticks;
    } cases[] = {{1, 141}, {2, 281}, {3, 422}, {4, 562}, {71, 9959}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        go_to(0);
        watch_ticks();
        ticks_ = 0;
        clear();
        keys(std::to_string(c.frames));
        set();
        const Time started = sign().Timer1.started();
        const int passes = wake_at_pace();
        sign().Timer1.on_timer = glide_;
        EXPECT_EQ(ticks_, c.ticks);
        EXPECT_EQ(arrival_ - started, std::chrono::milliseconds(c.ticks));
        EXPECT_EQ(top(), static_cast<float>(frame_position(c.frames)));
        EXPECT_EQ(display_text(), std::to_string(c.frames));
        // One wake-up a picture, not one a tick; the arrival at most a picture after its due time.
        EXPECT_LE(passes, c.ticks / 16 + 2);
        EXPECT_LT(clock.now() - arrival_, Runtime::kPicturePace);
    }
}

// A click posted between two wake-ups is judged against the state at the time it was posted,
// however late the loop comes to it: before the arrival the panel is still disabled and drops it;
// from the arrival on it keys a digit after the frame number.
TEST_F(PaceTest, AClickBetweenTwoWakeUpsIsOrderedByItsPostTime) {
    struct Case {
        Time click;  // posted this long after the arrival fell due
        const char* display;
    } cases[] = {{-10ms, "1"}, {-1ms, "1"}, {-1us, "1"}, {0ms, "15"}, {1us, "15"}, {10ms, "15"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click.count());
        go_to(0);
        step_up();
        const Time arrival = sign().Timer1.started() + 141ms;
        // Asleep from a pass well before the arrival until well after the click.
        clock.set(arrival - 20ms);
        runtime.run_pending();
        clock.set(arrival + c.click);
        runtime.post_click(panel().Command1[5]);
        clock.set(arrival + 15ms);
        runtime.run_pending();
        EXPECT_FALSE(gliding());
        EXPECT_EQ(display_text(), c.display);
    }
}

// A stall shorter than the bound loses no tick and no time; a longer one (a stopped program) is
// not replayed: one tick, then the schedule goes on from then.
TEST_F(PaceTest, AStallBelowTheBoundIsCaughtUpAndOneAboveItIsNotReplayed) {
    struct Case {
        Time stall;
        int ticks_after_stall;  // delivered by the pass that ends the stall
        Time glide;             // from the start of the glide to its arrival
    } cases[] = {{300ms, 300, 9959ms},
                 {Runtime::kMostBehind, 1000, 9959ms},
                 {5s, 1, 9959ms + 5s - 1ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stall.count());
        go_to(0);
        watch_ticks();
        clear();
        keys("71");
        set();
        const Time started = sign().Timer1.started();
        advance(2s);  // 2000 ticks, then the loop stops running
        ticks_ = 0;
        clock.set(clock.now() + c.stall);
        runtime.run_pending();
        EXPECT_EQ(ticks_, c.ticks_after_stall);
        wake_at_pace();
        sign().Timer1.on_timer = glide_;
        EXPECT_EQ(arrival_ - started, c.glide);
        EXPECT_EQ(top(), static_cast<float>(frame_position(71)));
        EXPECT_EQ(display_text(), "71");
    }
}

}  // namespace

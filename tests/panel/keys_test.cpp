// The operating panel's keys: every state of the panel against every key and the arrival.
#include <gtest/gtest.h>

#include <string>

#include "support/program.hpp"

namespace {

using display::frame_position;
using testing_support::Program;
using testing_support::ProgramTest;

// The panel's states: digits keyed, the refusal, waiting during a glide with KeyCount 0, 1 or 2,
// and arrival with the frame number shown, optionally followed by keyed digits.
enum class State {
    Cleared,
    OneDigit,
    TwoDigits,
    Refused,
    Waiting0,
    Waiting1,
    Waiting2,
    Arrived0,
    Arrived1,
    Arrived2,
    ArrivedOneDigit,
    ArrivedFull,
};
enum class Key { Digit, Clear, Set, StepUp, StepDown, Arrival };

// Both tables are indexed by enum value, so their order must match the enums.
const char* name(State s) {
    const char* names[] = {"Cleared",   "One digit", "Two digits",         "Refused",
                           "Waiting 0", "Waiting 1", "Waiting 2",          "Arrived 0",
                           "Arrived 1", "Arrived 2", "Arrived, one digit", "Arrived, full"};
    return names[static_cast<int>(s)];
}
const char* name(Key k) {
    // The Digit key always presses 3.
    const char* names[] = {"digit 3", "CL", "行先SET", "step up", "step down", "arrival"};
    return names[static_cast<int>(k)];
}

// A snapshot of the panel (display text, KeyCount, enabled state and No), compared field by field
// with ==.
struct Panel {
    std::string display;
    int key_count;
    bool enabled;
    double no;
    bool operator==(const Panel&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Panel& p) {
    return os << '"' << p.display << "\" KeyCount " << p.key_count
              << (p.enabled ? " enabled" : " disabled") << " No " << p.no;
}

class PanelTest : public ProgramTest {
  protected:
    PanelTest() { start(); }

    Panel now() { return {display_text(), panel().key_count(), panel_enabled(), sign().No()}; }

    // The combinations that never arise, and a film that rests where No says.
    void expect_consistent() {
        Panel p = now();
        EXPECT_TRUE(!p.display.empty() || p.key_count == 0) << p;
        // Whenever "Error" shows, KeyCount is 2, which locks the digit keys.
        EXPECT_TRUE(p.display != "Error" || p.key_count == 2) << p;
        // "WAIT" shows exactly while the panel is disabled, and that is exactly while the film
        // glides.
        EXPECT_EQ(p.display == "WAIT", !p.enabled) << p;
        EXPECT_EQ(gliding(), !p.enabled) << p;
        // The two timers are never both on at once.
        EXPECT_FALSE(sign().Timer1.Enabled.value() && sign().Timer2.Enabled.value());
        EXPECT_GE(p.no, 0);
        EXPECT_LE(p.no, 71);
        // At rest the film's Top equals frame_position(No): -120 at frame 0 and -33780 at frame
        // 12, 2805 per frame.
        EXPECT_TRUE(gliding() || top() == static_cast<float>(frame_position(p.no))) << p;
    }

    void press(Key key) {
        switch (key) {
            case Key::Digit:
                return digit(3);
            case Key::Clear:
                return clear();
            case Key::Set:
                return set();
            case Key::StepUp:
                return step_up();
            case Key::StepDown:
                return step_down();
            // Arrival is no key: it runs the glide to its end.
            case Key::Arrival:
                glide_to_rest();
                return;
        }
    }

    // Brings the panel into state s with frame f in the window (or, while waiting, on its way).
    void reach(State s, int f) {
        // go_to and clear leave the Cleared state at frame f; the other states build on it.
        go_to(f);
        clear();
        // Waiting and arrived states come from a one-frame step that ends on f.
        int from = f == 0 ? 1 : f - 1;
        auto step_onto_f = [&](const std::string& keyed, bool refuse_first) {
            go_to(from);
            clear();
            // Set with nothing keyed gives "Error" with KeyCount 2, so the step that follows
            // carries KeyCount 2.
            if (refuse_first) set();  // "Error" and KeyCount 2
            keys(keyed);
            from < f ? step_up() : step_down();
        };
        switch (s) {
            case State::Cleared:
                break;
            case State::OneDigit:
                keys("4");
                break;
            case State::TwoDigits:
                keys("12");
                break;
            case State::Refused:
                set();
                break;
            case State::Waiting0:
                step_onto_f("", false);
                break;
            case State::Waiting1:
                step_onto_f("4", false);
                break;
            case State::Waiting2:
                step_onto_f("", true);
                break;
            case State::Arrived0:
                step_onto_f("", false), glide_to_rest();
                break;
            case State::Arrived1:
                step_onto_f("4", false), glide_to_rest();
                break;
            case State::Arrived2:
                step_onto_f("", true), glide_to_rest();
                break;
            case State::ArrivedOneDigit:
                // Arrival at f with KeyCount 0 shows f, and one digit is then appended: "54" at
                // frame 5.
                step_onto_f("", false), glide_to_rest(), keys("4");
                break;
            case State::ArrivedFull:
                // KeyCount 1 carried through the step allows exactly one more digit, giving "53"
                // at frame 5.
                step_onto_f("4", false), glide_to_rest(), keys("3");
                break;
        }
    }
};

// What the panel's table says state s at frame f shows.
Panel state_of(State s, int f) {
    std::string frame = std::to_string(f);
    switch (s) {
        case State::Cleared:
            return {"", 0, true, double(f)};
        case State::OneDigit:
            return {"4", 1, true, double(f)};
        case State::TwoDigits:
            return {"12", 2, true, double(f)};
        case State::Refused:
            return {"Error", 2, true, double(f)};
        case State::Waiting0:
            return {"WAIT", 0, false, double(f)};
        case State::Waiting1:
            return {"WAIT", 1, false, double(f)};
        case State::Waiting2:
            return {"WAIT", 2, false, double(f)};
        case State::Arrived0:
            return {frame, 0, true, double(f)};
        case State::Arrived1:
            return {frame, 1, true, double(f)};
        case State::Arrived2:
            return {frame, 2, true, double(f)};
        case State::ArrivedOneDigit:
            return {frame + "4", 1, true, double(f)};
        case State::ArrivedFull:
            return {frame + "3", 2, true, double(f)};
    }
    // Reached only if s holds a value outside the enumerators.
    return {};
}

bool waiting(State s) {
    return s == State::Waiting0 || s == State::Waiting1 || s == State::Waiting2;
}

// The panel's transition table: what key k does to state s at frame f.
Panel expected(State s, Key k, int f) {
    Panel p = state_of(s, f);
    // A refusal keeps No, shows "Error" and sets KeyCount to 2.
    Panel refused{"Error", 2, true, p.no};
    // A move shows "WAIT", disables the panel and keeps KeyCount; No already holds the target when
    // the glide starts.
    auto moving_to = [&](double no) { return Panel{"WAIT", p.key_count, false, no}; };

    if (waiting(s)) {
        // While waiting, only the arrival changes anything: it shows the new frame number and
        // keeps KeyCount.
        if (k != Key::Arrival) return p;  // no Click: the panel is disabled
        return {std::to_string(f), p.key_count, true, p.no};
    }
    switch (k) {
        case Key::Arrival:
            return p;  // cannot occur: nothing runs
        case Key::Clear:
            return {"", 0, true, p.no};
        case Key::Digit:
            // Two digits keyed lock out a third until CL.
            if (p.key_count >= 2) return p;
            return {p.display + "3", p.key_count + 1, true, p.no};
        case Key::StepUp:
            // Stepping past either end frame, 0 or 71, is refused.
            return f == 71 ? refused : moving_to(f + 1);
        case Key::StepDown:
            return f == 0 ? refused : moving_to(f - 1);
        case Key::Set: {
            // Empty and "Error" displays hold no number and are refused before std::stod could
            // throw on them.
            if (s == State::Cleared || s == State::Refused) return refused;
            double number = std::stod(p.display);
            // The keyed number must be at most 71 and differ from the frame in the window: "5"
            // arrived at frame 5 is refused, while "54" moves to 54.
            if (number > 71 || number == p.no) return refused;
            return moving_to(number);
        }
    }
    return p;
}

TEST_F(PanelTest, EveryStateAgainstEveryKeyAndTheArrival) {
    const State states[] = {State::Cleared,  State::OneDigit,        State::TwoDigits,
                            State::Refused,  State::Waiting0,        State::Waiting1,
                            State::Waiting2, State::Arrived0,        State::Arrived1,
                            State::Arrived2, State::ArrivedOneDigit, State::ArrivedFull};
    const Key keys_and_arrival[] = {Key::Digit,  Key::Clear,    Key::Set,
                                    Key::StepUp, Key::StepDown, Key::Arrival};
    // Frames 0 and 71 for the ends; 4 and 12 for the numbers keyed in these states; 5 elsewhere.
    for (int f : {0, 4, 5, 12, 71})
        for (State s : states)
            for (Key k : keys_and_arrival) {
                SCOPED_TRACE(::testing::Message()
                             << name(s) << " at frame " << f << ", " << name(k));
                // Every combination starts afresh from reach, so no iteration depends on the one
                // before it.
                reach(s, f);
                ASSERT_EQ(now(), state_of(s, f)) << "could not reach the state";
                press(k);
                EXPECT_EQ(now(), expected(s, k, f));
                expect_consistent();
                // The film is brought to rest after each key, so that the next reach starts from a
                // still film; consistency is checked before and after.
                glide_to_rest();
                expect_consistent();
                // Stops at the first runtime error, since the states after it would be
                // meaningless.
                ASSERT_TRUE(errors.empty());
            }
}

TEST_F(PanelTest, DestinationKeyedAsTwelveArrivesWithTheDigitsStillLocked) {
    keys("12");
    set();
    EXPECT_EQ(display_text(), "WAIT");
    EXPECT_EQ(glide_to_rest(), 1684);  // 12 frames: ceil((12 * 2805 + 10) / 20)
    // -33780 is -120 minus 12 frames of 2805.
    EXPECT_EQ(top(), -33780.0f);
    EXPECT_EQ(display_text(), "12");
    // KeyCount 2 survives the arrival, so the "3" is ignored.
    keys("3");
    EXPECT_EQ(display_text(), "12");
    set();
    EXPECT_EQ(display_text(), "Error") << "the number equals the frame in the window";
}

TEST_F(PanelTest, LeadingZeroCountsForNothing) {
    keys("07");
    set();
    glide_to_rest();
    EXPECT_EQ(sign().No(), 7);
    EXPECT_EQ(display_text(), "7");
    clear();
    // KeyCount was still 2 after the arrival; the clear above unlocks the digits, and "07" reads
    // as 7, the frame already shown.
    keys("07");
    set();
    EXPECT_EQ(display_text(), "Error");
    // At frame 0, "0" and "00" both read as 0 and are refused.
    for (const char* zero : {"0", "00"}) {
        go_to(0);
        clear();
        keys(zero);
        set();
        EXPECT_EQ(display_text(), "Error") << zero;
    }
}

TEST_F(PanelTest, NumbersAboveSeventyOneAreRefusedWithNothingMoved) {
    // Each of 72 to 99 is refused; No stays 0 and the film stays at -120.
    for (int n = 72; n <= 99; ++n) {
        clear();
        keys(std::to_string(n));
        set();
        EXPECT_EQ(now(), (Panel{"Error", 2, true, 0})) << n;
        EXPECT_EQ(top(), -120.0f);
    }
    // A four-digit text: an arrival at 71 with nothing keyed, then two digits.
    go_to(70);
    clear();
    step_up();
    glide_to_rest();
    keys("34");
    EXPECT_EQ(display_text(), "7134");
    set();
    EXPECT_EQ(now(), (Panel{"Error", 2, true, 71}));
}

TEST_F(PanelTest, DigitKeyedAfterAnArrivalAtFiveMakesFiftyThree) {
    go_to(4);
    clear();
    keys("5");
    clear();
    keys("9");  // KeyCount 1 carried through the step
    // The step from 4 ends on 5, and the arrival shows "5" with KeyCount still 1.
    step_up();
    glide_to_rest();
    EXPECT_EQ(now(), (Panel{"5", 1, true, 5}));
    keys("3");
    // The carried KeyCount 1 lets exactly one more digit in, making "53".
    EXPECT_EQ(now(), (Panel{"53", 2, true, 5}));
    set();
    glide_to_rest();
    EXPECT_EQ(now(), (Panel{"53", 2, true, 53}));
}

TEST_F(PanelTest, StepFromErrorIsTakenAndKeepsTheLock) {
    set();
    EXPECT_EQ(display_text(), "Error");
    // Frame 0 is the lower end, so the step down is refused and the display and lock stay.
    step_down();
    EXPECT_EQ(now(), (Panel{"Error", 2, true, 0})) << "no step below frame 0";
    // A step is taken even from "Error"; only Set needs a number on the display.
    step_up();
    EXPECT_EQ(display_text(), "WAIT");
    glide_to_rest();
    // KeyCount 2 from the refusal is carried through the glide.
    EXPECT_EQ(now(), (Panel{"1", 2, true, 1}));
    keys("2");
    EXPECT_EQ(display_text(), "1") << "digits stay locked until CL";
    clear();
    keys("4");
    EXPECT_EQ(now(), (Panel{"4", 1, true, 1}));
}

// Every write of the panel's procedures to the display, made to fail: KeyCount, No and the glide
// change only when their procedure got that far.
TEST(PanelFailure, AFailedDisplayWriteKeepsWhatTheKeyDidBeforeIt) {
    // Each row names the access made to fail, the key that triggers it and the state expected
    // after the run stops.
    const forms::Access write = forms::Access::Write;
    auto started = [](Program& p) { p.start(); };
    // "12" is keyed first so that the rows below start with KeyCount 2; in the Set row, No is
    // already 12 while the film stays at -120.
    auto twelve_keyed = [](Program& p) {
        p.start();
        p.keys("12");
    };
    // The state after: Top, MoveTarget, No, display, KeyCount, panel enabled, Timer1 on, Timer2 on.
    testing_support::expect_each_failure_stops_the_run({
        {"a digit whose display write fails leaves KeyCount unchanged",
         started,
         {"sub1.Label1", "Caption", write},
         [](Program& p) { p.digit(5); },
         {-120, {}, 0, "", 0, true, false, false}},
        {"a destination whose WAIT fails has written No and starts no glide",
         twelve_keyed,
         {"sub1.Label1", "Caption", write},
         [](Program& p) { p.set(); },
         {-120, {}, 12, "12", 2, true, false, false}},
        {"a refusal whose Error fails leaves the digit keys unlocked",
         started,
         {"sub1.Label1", "Caption", write},
         [](Program& p) { p.set(); },
         {-120, {}, 0, "", 0, true, false, false}},
        {"a clear whose display write fails keeps the digits and their count",
         twelve_keyed,
         {"sub1.Label1", "Caption", write},
         [](Program& p) { p.clear(); },
         {-120, {}, 0, "12", 2, true, false, false}},
    });
}

}  // namespace

// The runtime: forms by global name, the event queue, timers on a clock, runtime errors.
#include "forms/runtime.hpp"
#include "support/quiet_window_system.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <concepts>
#include <memory>
#include <type_traits>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using forms::Time;

// A small form: a key and a timer whose handlers the test sets.
class Probe final : public forms::Form {
  public:
    // Both timers are designed with Interval 1; in the tick tests below an interval counts in
    // milliseconds of the virtual clock.
    Probe() : forms::Form("probe") {
        Timer1.Interval.design(1);
        Timer2.Interval.design(1);
    }
    // Records whether the form was already visible while loading; the first test uses this to
    // check that loading comes before showing.
    void Form_Load() override {
        ++loads;
        visible_when_loaded = visible();
    }

    forms::Timer Timer1{*this, "Timer1"};
    forms::Timer Timer2{*this, "Timer2"};
    forms::CommandButton Command1{*this, "Command1"};
    forms::PictureBox Picture1{*this, "Picture1"};
    int loads = 0;
    bool visible_when_loaded = false;
};

class Other final : public forms::Form {
  public:
    Other() : forms::Form("other") {}
};

// Each test gets its own virtual clock and runtime, with Probe as the startup form and runtime
// errors collected in a vector instead of stopping the test.
class RuntimeTest : public ::testing::Test {
  protected:
    // The sink is installed before start<Probe>(), so errors raised during start-up are collected
    // too.
    RuntimeTest() {
        runtime.error_sink = [this](const forms::RuntimeError& e) { errors.push_back(e); };
        runtime.start<Probe>();
    }
    Probe& probe() { return forms::global<Probe>(); }
    void advance(Time by) { forms::testing::advance(runtime, clock, by); }
    // Records the virtual time of every tick.
    void record_ticks() {
        // Logs the clock at each tick, so that tests can compare exact due times.
        probe().Timer1.on_timer = [this] { ticks.push_back(clock.now()); };
    }

    // The clock is declared before the runtime because the runtime is built from it, and members
    // are initialised in declaration order.
    forms::VirtualClock clock;
    forms::Runtime runtime{clock};
    std::vector<forms::RuntimeError> errors;
    std::vector<Time> ticks;
};

TEST_F(RuntimeTest, FormIsCreatedOnceThroughItsGlobalNameAndLoadedBeforeItShows) {
    Probe& p = forms::global<Probe>();
    EXPECT_EQ(&p, &forms::global<Probe>());
    EXPECT_EQ(p.loads, 1);
    // Form_Load ran once, while the form was still hidden, and the form shows only afterwards.
    EXPECT_FALSE(p.visible_when_loaded);
    EXPECT_TRUE(p.visible());
    // Other, reached by name but never shown, reads as not visible.
    EXPECT_FALSE(forms::global<Other>().visible());
}

// Top is stored as a float: -1234.567f reads back unchanged, both through the conversion and
// through value().
TEST_F(RuntimeTest, PropertiesReadBackExactlyWhatWasWritten) {
    probe().Picture1.Top = -1234.567f;
    EXPECT_EQ(static_cast<float>(probe().Picture1.Top), -1234.567f);
    probe().Picture1.Top = -199275.0f;
    EXPECT_EQ(probe().Picture1.Top.value(), -199275.0f);
}

// With Interval 5 the ticks fall at 5, 10 and 15 ms, and the marker pushed by the click handler
// must come before all of them.
TEST_F(RuntimeTest, FirstTickComesAfterTheSwitchingHandlerReturnsThenEveryInterval) {
    record_ticks();
    probe().Timer1.Interval = 5;
    probe().Command1.on_click = [this](std::int16_t) {
        probe().Timer1.Enabled = true;
        ticks.push_back(Time{-1});  // marks the handler's end
    };
    runtime.post_click(probe().Command1);
    runtime.run_pending();
    ASSERT_EQ(ticks.size(), 1u) << "no tick inside the handler that switched the timer on";
    // 16 ms covers exactly three ticks; the next one, at 20 ms, is not yet due.
    advance(16ms);
    EXPECT_EQ(ticks, (std::vector<Time>{Time{-1}, 5ms, 10ms, 15ms}));
}

// Switching the timer off during its third tick ends the ticks for the rest of the 50 ms, and
// leaves nothing due.
TEST_F(RuntimeTest, SwitchingOffInsideATickStopsTheTicks) {
    int count = 0;
    probe().Timer1.on_timer = [&] {
        if (++count == 3) probe().Timer1.Enabled = false;
    };
    probe().Timer1.Enabled = true;
    advance(50ms);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(runtime.next_due().has_value());
}

// A loop that wakes late: every tick already due comes, each as its own event, in the order the
// ticks fell due, with the clicks that came meanwhile in their place among them.
TEST_F(RuntimeTest, ALateLoopDeliversEveryMissedTickInDueOrder) {
    // Trace of the first row: with Interval 2 and a wake at 7 ms, the ticks due at 2, 4 and 6 all
    // come, and the next falls due at 8. In the second row, at 2000 ms with Interval 1, only one
    // tick comes and the schedule restarts from that moment, so 2001.
    struct Case {
        const char* what;
        std::int32_t interval1, interval2;  // 0: the timer stays off
        Time click_at;                      // a click posted at this time, if not negative
        Time wake;                          // when the loop wakes, both timers on since 0
        // Extra work in the handlers: the case's twist.
        std::function<void(Probe&, const std::string&)> twist;
        std::vector<std::string> delivered;  // "1@4": Timer1's tick due at 4 ms
        std::optional<Time> next_due;
    } cases[] = {
        {"three and a half intervals late", 2, 0, Time{-1}, 7ms, {}, {"1@2", "1@4", "1@6"}, 8ms},
        {"past the bound: one tick, then a schedule from now",
         1,
         0,
         Time{-1},
         2000ms,
         {},
         {"1@2000"},
         2001ms},
        {"two timers interleave by due time, the first registered first on a tie",
         2,
         3,
         Time{-1},
         7ms,
         {},
         {"1@2", "2@3", "1@4", "1@6", "2@6"},
         8ms},
        {"a tick that switches its own timer off ends the backlog",
         1,
         0,
         Time{-1},
         9ms,
         [](Probe& p, const std::string& tick) {
             // Timer1 turns itself off during its tick due at 2, so the ticks due from 3 to 9
             // never come and nothing remains due.
             if (tick == "1@2") p.Timer1.Enabled = false;
         },
         {"1@1", "1@2"},
         std::nullopt},
        {"a tick of the other timer switches it off within the backlog",
         2,
         3,
         Time{-1},
         9ms,
         [](Probe& p, const std::string& tick) {
             // Timer2's tick at 3 switches Timer1 off: Timer1's 4 and 6 are dropped, while
             // Timer2's 6 and 9 still come, and the next due time is Timer2's 12.
             if (tick == "2@3") p.Timer1.Enabled = false;
         },
         {"1@2", "2@3", "2@6", "2@9"},
         12ms},
        {"switched off and on again within the backlog: its first tick an interval on",
         2,
         0,
         Time{-1},
         7ms,
         [](Probe& p, const std::string& tick) {
             // Switched off and on at a clock reading of 7 ms, Timer1 reschedules from that
             // moment, so its 4 and 6 vanish and 9 becomes its next due time.
             if (tick != "1@2") return;
             p.Timer1.Enabled = false;
             p.Timer1.Enabled = true;
         },
         {"1@2"},
         9ms},
        {"a click comes in its place among the ticks",
         2,
         0,
         5ms,
         7ms,
         {},
         {"1@2", "1@4", "click", "1@6"},
         8ms},
        {"a click on a form a tick disabled is dropped",
         2,
         0,
         5ms,
         7ms,
         [](Probe& p, const std::string& tick) {
             // Disabling the form during the tick at 4 drops the click posted at 5, yet the tick
             // at 6 still comes.
             if (tick == "1@4") p.Enabled = false;
         },
         {"1@2", "1@4", "1@6"},
         8ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Closing the form and running the pending events unloads it, so that probe() below builds
        // a fresh Probe with no handlers or timers left over from the previous case.
        runtime.post_close(probe());  // a fresh form for each case
        runtime.run_pending();
        // The clock goes back to zero before the timers are enabled, so that due times count from
        // 0.
        clock.set(Time{});
        Probe& p = probe();
        std::vector<std::string> delivered;
        auto handler = [&](forms::Timer& timer, const char* which) {
            return [&, which] {
                // When the handler runs, next_due already points at the following tick;
                // subtracting one interval recovers the due time of the tick now being delivered.
                Time due = timer.next_due() - std::chrono::milliseconds(timer.Interval.value());
                EXPECT_LE(due, clock.now()) << "never early";
                std::string tick = std::string(which) + "@" + std::to_string(due / 1ms);
                delivered.push_back(tick);
                if (c.twist) c.twist(p, tick);
            };
        };
        p.Timer1.on_timer = handler(p.Timer1, "1");
        p.Timer2.on_timer = handler(p.Timer2, "2");
        p.Command1.on_click = [&](std::int16_t) { delivered.push_back("click"); };
        // An interval of 0 leaves that timer off; any timer in use is enabled at virtual time 0.
        for (auto [timer, interval] : {std::pair{&p.Timer1, c.interval1}, {&p.Timer2, c.interval2}})
            if (interval > 0) {
                timer->Interval = interval;
                timer->Enabled = true;
            }
        // A negative click_at means the case posts no click.
        if (c.click_at >= Time{}) {
            // The clock is moved first, so that the click takes its posting time as its place
            // among the ticks.
            clock.set(c.click_at);
            runtime.post_click(p.Command1);
        }
        clock.set(c.wake);
        // A single run_pending at the wake time must deliver the whole backlog.
        runtime.run_pending();
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(runtime.next_due(), c.next_due);
    }
}

TEST_F(RuntimeTest, ClicksComeOneAtATimeAndAreDroppedWhileTheFormIsDisabled) {
    std::vector<int> seen;
    // Counts handlers currently running; a value above 1 would mean one click was delivered inside
    // another.
    int running = 0;
    forms::CommandButton& key = probe().Command1;
    key.on_click = [&](std::int16_t) {
        EXPECT_EQ(++running, 1) << "a click delivered inside another";
        seen.push_back(static_cast<int>(seen.size()));
        if (seen.size() == 1) {
            runtime.post_click(key);
            runtime.run_pending();  // as a window system's loop might, mid-handler
            EXPECT_EQ(seen.size(), 1u) << "the second click waits for the first to end";
        }
        --running;
    };
    runtime.post_click(key);
    runtime.run_pending();
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));

    runtime.post_click(key);
    probe().Enabled = false;  // disabled before the click is delivered
    runtime.run_pending();
    EXPECT_EQ(seen.size(), 2u);
}

// The array has members 0 and 7 only. Its single handler receives the index of the member clicked,
// and clicks come in posting order.
TEST_F(RuntimeTest, ControlArrayKeyDeliversItsIndex) {
    forms::ControlArray<forms::CommandButton> keys{probe(), "Keys"};
    keys.add(0);
    keys.add(7);
    std::vector<std::int16_t> got;
    keys.on_click([&](std::int16_t index) { got.push_back(index); });
    runtime.post_click(keys[7]);
    runtime.post_click(keys[0]);
    runtime.run_pending();
    EXPECT_EQ(got, (std::vector<std::int16_t>{7, 0}));
}

// The click's overflow is error 6 with the text "Overflow". After it the runtime stops with a
// nonzero exit code, and the enabled timer never ticks, even 10 ms later.
TEST_F(RuntimeTest, RuntimeErrorStopsTheLoopAndReachesTheSinkWithItsNumberAndText) {
    int after = 0;
    probe().Command1.on_click = [](std::int16_t) { throw forms::RuntimeError::overflow(); };
    probe().Timer1.on_timer = [&] { ++after; };
    probe().Timer1.Enabled = true;
    runtime.post_click(probe().Command1);
    runtime.run_pending();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number(), 6);
    EXPECT_EQ(errors[0].description(), "Overflow");
    EXPECT_FALSE(runtime.running());
    EXPECT_NE(runtime.exit_code(), 0);
    advance(10ms);
    EXPECT_EQ(after, 0) << "no event is delivered after a runtime error";
}

TEST_F(RuntimeTest, ChosenAccessFailsAfterTheGivenNumberOfSuccesses) {
    // The write to probe.Picture1's Top is allowed one success; the next write fails with
    // method_failed.
    forms::testing::fail_access(runtime, "probe.Picture1", "Top", forms::Access::Write, 1);
    probe().Picture1.Top = 1.0f;
    try {
        probe().Picture1.Top = 2.0f;
        FAIL() << "the second write should fail";
    } catch (const forms::RuntimeError& e) {
        EXPECT_EQ(e.number(), forms::errors::method_failed);
    }
    EXPECT_EQ(probe().Picture1.Top.value(), 1.0f) << "a failed write stores nothing";
    // The failure fires once only, so the following write succeeds again.
    probe().Picture1.Top = 3.0f;  // the failure was used up
    EXPECT_EQ(probe().Picture1.Top.value(), 3.0f);
}

// Probe is the only visible form here, so closing it ends the run, and with exit code 0 rather
// than an error.
TEST_F(RuntimeTest, ClosingTheLastVisibleWindowEndsTheProgramAndALaterUseCreatesTheFormAfresh) {
    probe().Timer1.Enabled = true;
    runtime.post_close(probe());
    runtime.run_pending();
    EXPECT_EQ(runtime.existing<Probe>(), nullptr);
    // Unloading the form also removed its enabled timer from the schedule.
    EXPECT_FALSE(runtime.next_due().has_value()) << "an unloaded form's timers stop";
    EXPECT_FALSE(runtime.running());
    EXPECT_EQ(runtime.exit_code(), 0);

    // The name reaches a new Probe: its own loads count is 1, it is hidden, and the run stays
    // over.
    Probe& again = forms::global<Probe>();
    EXPECT_FALSE(again.visible());
    EXPECT_EQ(again.loads, 1);
    EXPECT_FALSE(runtime.running()) << "a hidden form keeps nothing alive";
}

// The startup form lives for the whole run; any other form closes alone.
TEST(RuntimeClose, ClosingTheStartupFormEndsTheRunWithTheOtherFormsButClosingAnotherDoesNot) {
    // Each pass builds its own clock and runtime, so the two runs share nothing.
    for (bool close_startup : {true, false}) {
        SCOPED_TRACE(close_startup ? "closing the startup form" : "closing the other form");
        forms::VirtualClock clock;
        forms::Runtime runtime{clock};
        runtime.start<Probe>();
        // Other is shown so that two forms are visible before one of them closes.
        forms::global<Other>().Show();
        int ticks = 0;
        forms::global<Probe>().Timer1.on_timer = [&] { ++ticks; };
        forms::global<Probe>().Timer1.Enabled = true;
        // At Interval 1, 5 ms give exactly 5 ticks.
        forms::testing::advance(runtime, clock, 5ms);
        ASSERT_EQ(ticks, 5);
        ASSERT_EQ(runtime.startup(), &forms::global<Probe>());

        if (close_startup)
            runtime.post_close(forms::global<Probe>());
        else
            runtime.post_close(forms::global<Other>());
        forms::testing::advance(runtime, clock, 5ms);

        // Other is gone in both passes: either it was closed itself, or it went with the startup
        // form.
        EXPECT_EQ(runtime.existing<Other>(), nullptr);
        EXPECT_EQ(runtime.existing<Probe>() == nullptr, close_startup);
        // Closing only Other leaves Probe's timer running, which adds 5 more ticks.
        EXPECT_EQ(ticks, close_startup ? 5 : 10) << "the startup form's timer after the close";
        EXPECT_EQ(runtime.running(), !close_startup);
        EXPECT_EQ(runtime.exit_code(), 0);
    }
}

}  // namespace

namespace lifetimes {

// A form that says when it is destroyed, with a key and a timer made and destroyed at will.
class Mortal final : public forms::Form {
  public:
    Mortal() : forms::Form("mortal") {}
    // Sets the test's flag when the destroyed pointer is set, so a test can see the exact moment
    // the object goes.
    ~Mortal() override {
        if (destroyed) *destroyed = true;
    }
    forms::CommandButton Command1{*this, "Command1"};
    // The timer and Command2 are held by unique_ptr, so that a test can destroy either one mid-run
    // with reset().
    std::unique_ptr<forms::Timer> Timer1 = std::make_unique<forms::Timer>(*this, "Timer1");
    std::unique_ptr<forms::CommandButton> Command2 =
        std::make_unique<forms::CommandButton>(*this, "Command2");
    bool* destroyed = nullptr;
};

class LifetimeTest : public ::testing::Test {
  public:
    LifetimeTest() {
        runtime.error_sink = [this](const forms::RuntimeError& e) { errors.push_back(e); };
        runtime.start<Probe>();
        // The flag is linked before Show, so any destruction from here on is seen.
        mortal().destroyed = &destroyed;
        mortal().Show();
    }
    Mortal& mortal() { return forms::global<Mortal>(); }

    forms::VirtualClock clock;
    forms::Runtime runtime{clock};
    std::vector<forms::RuntimeError> errors;
    bool destroyed = false;
};

// What a handler runs on lasts until it returns, whatever it ends on the way.
TEST_F(LifetimeTest, AHandlerOutlivesWhatItEnds) {
    struct Case {
        const char* what;
        std::function<void(LifetimeTest&, std::vector<std::string>&)> run;
        std::vector<std::string> expected;
    } cases[] = {
        {"a click handler unloads its own form and goes on using it",
         [](LifetimeTest& t, std::vector<std::string>& log) {
             Mortal& m = t.mortal();
             const std::string said = "still here";  // lives in the handler's own copy
             // said is captured by value and so lives in the handler's copy; m and t are captured
             // by reference.
             m.Command1.on_click = [&t, &log, &m, said](std::int16_t) {
                 // Unloading inside the handler does not destroy the form yet: the log shows
                 // "alive" and the Caption write still lands.
                 forms::testing::unload(t.runtime, m);
                 log.push_back(said);
                 log.push_back(t.destroyed ? "destroyed" : "alive");
                 m.Caption = "unloaded";  // the object itself is still there
             };
             t.runtime.post_click(m.Command1);
             t.runtime.post_click(m.Command1);  // goes with the form
             t.runtime.run_pending();
             // Once run_pending returns, the form has been destroyed and is no longer loaded.
             log.push_back(t.destroyed ? "destroyed" : "alive");
             log.push_back(t.runtime.existing<Mortal>() ? "loaded" : "gone");
         },
         {"still here", "alive", "destroyed", "gone"}},
        {"a tick switches its timer off and destroys it within a backlog",
         [](LifetimeTest& t, std::vector<std::string>& log) {
             Mortal& m = t.mortal();
             const std::string said = "tick";
             int count = 0;
             m.Timer1->Interval = 1;
             m.Timer1->on_timer = [&m, &log, &count, said] {
                 log.push_back(said + std::to_string(++count));
                 // The first tick returns early; the second switches off and destroys the very
                 // timer whose handler is running.
                 if (count < 2) return;
                 m.Timer1->Enabled = false;
                 m.Timer1.reset();
                 log.push_back(said + " after");  // the handler's copy outlives the timer
             };
             m.Timer1->Enabled = true;
             t.clock.set(5ms);  // five ticks due at once
             t.runtime.run_pending();
             // The three ticks still due at 5 ms never come.
             log.push_back(t.runtime.next_due() ? "ticking" : "no tick due");
         },
         {"tick1", "tick2", "tick after", "no tick due"}},
        {"a key destroyed with a click queued takes the click with it",
         [](LifetimeTest& t, std::vector<std::string>& log) {
             Mortal& m = t.mortal();
             m.Command2->on_click = [&log](std::int16_t) { log.push_back("click"); };
             m.Command1.on_click = [&log](std::int16_t) { log.push_back("other key"); };
             t.runtime.post_click(*m.Command2);
             t.runtime.post_click(m.Command1);
             // Destroying Command2 with its click still queued removes that click, so only
             // Command1's click is delivered.
             m.Command2.reset();
             t.runtime.run_pending();
         },
         {"other key"}},
        {"a timer unloaded with its form stops at once, mid-backlog",
         [](LifetimeTest& t, std::vector<std::string>& log) {
             Mortal& m = t.mortal();
             Probe& p = forms::global<Probe>();
             // Ticks due by 4 ms: Mortal at 1, then at 2 Probe, whose timer registered first,
             // unloads Mortal, so Mortal's ticks at 2, 3 and 4 never come while Probe's at 4 does.
             p.Timer1.Interval = 2;
             p.Timer1.on_timer = [&t, &log] {
                 log.push_back("probe");
                 // The check skips the unload at the second Probe tick, when Mortal is already
                 // gone.
                 if (Mortal* mortal = t.runtime.existing<Mortal>())
                     forms::testing::unload(t.runtime, *mortal);
             };
             m.Timer1->Interval = 1;
             m.Timer1->on_timer = [&log] { log.push_back("mortal"); };
             p.Timer1.Enabled = true;
             m.Timer1->Enabled = true;
             t.clock.set(4ms);
             t.runtime.run_pending();
         },
         {"mortal", "probe", "probe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A previous case may have unloaded Mortal, so the flag is reset and linked to the new
        // Mortal before this case runs.
        if (!runtime.existing<Mortal>()) {
            destroyed = false;
            mortal().destroyed = &destroyed;
        }
        std::vector<std::string> log;
        c.run(*this, log);
        EXPECT_EQ(log, c.expected);
        EXPECT_TRUE(errors.empty());
        // Each case ends by unloading Mortal, stopping Probe's timer and resetting the clock, so
        // the next case starts from the same state.
        if (Mortal* m = runtime.existing<Mortal>()) forms::testing::unload(runtime, *m);
        forms::global<Probe>().Timer1.Enabled = false;
        clock.set(Time{});
    }
}

// Which window owns which is the runtime's decision; a window system is told it.
TEST_F(LifetimeTest, EveryFormButTheStartupFormIsShownWithTheStartupFormAsItsOwner) {
    // Records each form shown with its owner's name, or "none" when it has no owner.
    struct Recorder final : testing_support::QuietWindowSystem {
        std::vector<std::pair<std::string, std::string>> shown;
        void show_form(forms::Form& form, forms::Form* owner) override {
            shown.emplace_back(form.name(), owner ? owner->name() : "none");
        }
    } recorder;
    runtime.set_window_system(&recorder);
    // Mortal is shown with the startup form Probe as its owner; Probe itself has no owner.
    mortal().Show();
    forms::global<Probe>().Show();
    runtime.set_window_system(nullptr);
    EXPECT_EQ(recorder.shown, (std::vector<std::pair<std::string, std::string>>{
                                  {"mortal", "probe"}, {"probe", "none"}}));
    EXPECT_EQ(runtime.owner(mortal()), &forms::global<Probe>());
}

// The key to the runtime's calls for controls: made by the runtime's own controls only, copied
// by nobody. A form of the program cannot make one.
template <class T>
concept MakesTheControlKey = requires { T::key(); };
// The badge can be neither default-made, copied nor moved, so an existing one can only be passed
// on by reference.
static_assert(!std::is_default_constructible_v<forms::Badge<forms::Control>>);
static_assert(!std::is_copy_constructible_v<forms::Badge<forms::Control>>);
static_assert(!std::is_move_constructible_v<forms::Badge<forms::Control>>);
// Neither a program's form, Form nor Control offers a static key() that would make a badge.
static_assert(!MakesTheControlKey<Mortal>);
static_assert(!MakesTheControlKey<forms::Form>);
static_assert(!MakesTheControlKey<forms::Control>);

}  // namespace lifetimes

namespace {

// A picture that comes after the windows were built (decoded meanwhile) reaches every control
// whose design names it, and only those.
TEST(RuntimePictures, APictureAddedLateIsShownWhereverTheDesignsNameIt) {
    forms::VirtualClock clock;
    forms::Runtime runtime{clock};
    struct Recorder final : testing_support::QuietWindowSystem {
        std::vector<std::string> changed;
        void property_changed(forms::Control& c, forms::Member member) override {
            if (member == forms::Member::Picture) changed.push_back(c.path());
        }
    } recorder;
    runtime.start<Probe>();
    Probe& p = forms::global<Probe>();
    // Two different pictures are named by the designs: "backdrop" on the form itself and "film" on
    // Picture1.
    p.Picture.design("backdrop");
    p.Picture1.Picture.design("film");
    // The recorder is installed only around the two add_picture calls.
    runtime.set_window_system(&recorder);
    const forms::Picture film{1, 1, {0, 0, 0}};
    runtime.add_picture("film", film);
    runtime.add_picture("other", film);
    runtime.set_window_system(nullptr);
    // "film" reaches Picture1 only; "other" is named by no design and reaches nothing; "backdrop"
    // is never added, so the form itself gets no change.
    EXPECT_EQ(recorder.changed, std::vector<std::string>{"probe.Picture1"});
    // The test expects picture() to give back the very object passed to add_picture.
    EXPECT_EQ(runtime.picture("film"), &film);
}

}  // namespace

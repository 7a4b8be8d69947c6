// A whole program on the headless runtime with a virtual clock, driven the way a user drives it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "display/film.hpp"
#include "display/main.hpp"
#include "forms/runtime.hpp"
#include "panel/sub1.hpp"

namespace testing_support {

using namespace std::chrono_literals;

// What the program's procedures can leave changed, read all at once.
struct State {
    float top;
    forms::Variant move_target;
    double no;
    std::string display;
    std::int16_t key_count;
    bool panel_enabled;
    bool timer1, timer2;
    bool sign_visible = true;
    bool operator==(const State&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const forms::Variant& v) {
    if (v.is_empty()) return os << "Empty";
    return os << v.number() << (v.is_single() ? " (float)" : " (int32)");
}

inline std::ostream& operator<<(std::ostream& os, const State& s) {
    return os << "Top " << s.top << ", MoveTarget " << s.move_target << ", No " << s.no
              << ", display \"" << s.display << "\", KeyCount " << s.key_count
              << (s.panel_enabled ? ", panel enabled" : ", panel disabled")
              << (s.timer1 ? ", Timer1 on" : "") << (s.timer2 ? ", Timer2 on" : "")
              << (s.sign_visible ? "" : ", sign window unshown");
}

// The program and the user's hands on it. There is one runtime at a time, so a test that wants a
// fresh program for each case makes them one after another.
class Program {
  public:
    Program() {
        runtime.error_sink = [this](const forms::RuntimeError& e) { errors.push_back(e); };
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts the program as the runtime does at launch.
    void start() {
        runtime.start<display::main>();
        runtime.run_pending();
    }

    display::main& sign() { return runtime.form<display::main>(); }
    panel::sub1& panel() { return runtime.form<panel::sub1>(); }

    // Clicks a key as the user does: through the event queue, dropped while the panel is disabled.
    void click(forms::CommandButton& key) {
        runtime.post_click(key);
        runtime.run_pending();
    }
    void digit(int d) { click(panel().Command1[static_cast<std::int16_t>(d)]); }
    void keys(const std::string& digits) {
        for (char c : digits) digit(c - '0');
    }
    void clear() { click(panel().Command2); }
    void set() { click(panel().Command3); }
    void step_up() { click(panel().Koma[0]); }
    void step_down() { click(panel().Koma[1]); }

    void advance(forms::Time by) { forms::testing::advance(runtime, clock, by); }
    void tick() { advance(1ms); }

    bool gliding() { return sign().Timer1.Enabled.value() || sign().Timer2.Enabled.value(); }
    // Ticks until the running glide arrives; the number of ticks it took.
    int glide_to_rest(int limit = 20000) {
        int ticks = 0;
        while (gliding() && ticks < limit && !runtime.error()) tick(), ++ticks;
        return ticks;
    }

    float top() { return sign().Picture1.Top.value(); }
    std::string display_text() { return panel().Label1.Caption.value(); }
    bool panel_enabled() { return panel().Enabled.value(); }
    State state() {
        return {top(),
                sign().move_target(),
                sign().No(),
                display_text(),
                panel().key_count(),
                panel_enabled(),
                sign().Timer1.Enabled.value(),
                sign().Timer2.Enabled.value(),
                sign().visible()};
    }

    // Brings frame n into the window by keying it, the way a user would.
    void go_to(int n) {
        clear();
        if (n != static_cast<int>(sign().No())) {
            keys(std::to_string(n));
            set();
            glide_to_rest();
        }
    }
    // Puts the film at rest on frame n, as an arrival leaves it.
    void rest_at(double n) {
        sign().No(n);
        sign().Picture1.Top = static_cast<float>(display::frame_position(n));
    }

    forms::VirtualClock clock;
    forms::Runtime runtime{clock};
    std::vector<forms::RuntimeError> errors;
};

// A test on one program, which the test starts.
class ProgramTest : public ::testing::Test, public Program {};

// A failed property access ends the procedure where it happens: what was done before stays done,
// and the runtime stops with the error. Each case runs on a fresh program.
struct Failure {
    const char* what;
    std::function<void(Program&)> before;  // brings the program to where the action starts
    struct {
        const char* path;
        const char* member;
        forms::Access access;
        int skip = 0;  // matching accesses that succeed first
    } fails;
    std::function<void(Program&)> action;
    State after;
};

inline void expect_each_failure_stops_the_run(const std::vector<Failure>& cases) {
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.what);
        Program p;
        if (c.before) c.before(p);
        ASSERT_TRUE(p.errors.empty());
        forms::testing::fail_access(p.runtime, c.fails.path, c.fails.member, c.fails.access,
                                    c.fails.skip);
        c.action(p);
        ASSERT_EQ(p.errors.size(), 1u);
        EXPECT_EQ(p.errors[0].number(), forms::errors::method_failed);
        EXPECT_FALSE(p.runtime.running());
        EXPECT_EQ(p.state(), c.after);
    }
}

}  // namespace testing_support

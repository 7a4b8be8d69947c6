// A whole program on the headless runtime with a virtual clock, driven the way a user drives it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "display/film.hpp"
#include "display/main.hpp"
#include "forms/runtime.hpp"
#include "panel/sub1.hpp"

namespace testing_support {

using namespace std::chrono_literals;

class Program : public ::testing::Test {
  protected:
    Program() {
        runtime.error_sink = [this](const forms::RuntimeError& e) { errors.push_back(e); };
    }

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
    std::string shown() { return panel().Label1.Caption.value(); }
    bool panel_enabled() { return panel().Enabled.value(); }

    // Brings frame n into the window by keying it, the way a user would.
    void go_to(int n) {
        clear();
        if (n != static_cast<int>(sign().No())) {
            keys(std::to_string(n));
            set();
            glide_to_rest();
        }
    }

    forms::VirtualClock clock;
    forms::Runtime runtime{clock};
    std::vector<forms::RuntimeError> errors;
};

}  // namespace testing_support

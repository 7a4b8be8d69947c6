// How fast a 71-frame glide runs in real windows on the Win32 window system: ideally 9959 ticks in
// 9959 ms.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/artwork.hpp"
#include "display/main.hpp"
#include "forms/runtime.hpp"
#include "forms/win32/window_system.hpp"
#include "panel/sub1.hpp"

namespace {

constexpr int kIdealTicks = 9959;  // frame 0 to frame 71 at 20 twips a tick
constexpr int kRuns = 3;

struct Glide {
    double milliseconds = 0;
    int ticks = 0;
    int merged = 0;  // schedule points that passed while the loop was late, merged into one tick
    double worst_late_ms = 0;
};

Glide* current = nullptr;

// Counts the glide's ticks as they are delivered, how late each came after its schedule point,
// and how many schedule points were missed on the way.
void watch_ticks(forms::Runtime& runtime, display::main& sign) {
    for (forms::Timer* timer : {&sign.Timer1, &sign.Timer2}) {
        timer->on_timer = [&runtime, timer, handler = timer->on_timer, started = forms::Time{-1},
                           due = forms::Time{}]() mutable {
            forms::Time interval = std::chrono::milliseconds(timer->Interval.value());
            if (started != timer->started) {  // switched on anew: its first tick
                started = timer->started;
                due = started + interval;
            }
            forms::Time now = runtime.clock().now();
            if (current) {
                double late = std::chrono::duration<double, std::milli>(now - due).count();
                current->worst_late_ms = std::max(current->worst_late_ms, late);
                current->merged += static_cast<int>((timer->next_due - due) / interval) - 1;
                ++current->ticks;
            }
            due = timer->next_due;  // already moved on by the runtime
            handler();
        };
    }
}

// Keys in the destination on the panel, clicked through the runtime as the window system
// would, and waits for the glide to end.
Glide glide_to(forms::Runtime& runtime, forms::win32::Win32WindowSystem& windows,
               std::vector<std::int16_t> digits) {
    auto& panel = forms::global<panel::sub1>();
    Glide result;
    current = &result;
    std::optional<forms::Time> started;
    runtime.post_click(panel.Command2);
    for (std::int16_t digit : digits) runtime.post_click(panel.Command1[digit]);
    runtime.post_click(panel.Command3);
    windows.run([&] {
        bool gliding = !panel.Enabled.value();
        if (gliding && !started) started = runtime.clock().now();
        return started && !gliding;
    });
    current = nullptr;
    result.milliseconds =
        std::chrono::duration<double, std::milli>(runtime.clock().now() - *started).count();
    return result;
}

}  // namespace

int main() {
    forms::SteadyClock clock;
    forms::Runtime runtime(clock);
    app::add_artwork(runtime);
    forms::win32::Win32WindowSystem windows(runtime);
    runtime.start<display::main>();
    runtime.run_pending();

    std::printf("71-frame glide on the Win32 window system (ideal: %d ticks in %d ms)\n",
                kIdealTicks, kIdealTicks);
    watch_ticks(runtime, forms::global<display::main>());
    for (int run = 1; run <= kRuns; ++run) {
        Glide g = glide_to(runtime, windows, {7, 1});
        glide_to(runtime, windows, {0});  // back to frame 0 for the next run
        std::printf(
            "run %d: %.1f ms (%+.2f %%), %d ticks, %.1f ticks/s, %d schedule points missed, worst "
            "%.2f ms late\n",
            run, g.milliseconds, (g.milliseconds / kIdealTicks - 1) * 100, g.ticks,
            g.ticks / (g.milliseconds / 1000), g.merged, g.worst_late_ms);
        std::fflush(stdout);
    }
    return runtime.exit_code();
}

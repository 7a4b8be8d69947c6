// What the glide benchmarks of both window systems log of a glide (each tick's due and delivery
// time) and report of it, in one line that the benchmark scripts read.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "display/film.hpp"
#include "display/main.hpp"
#include "forms/runtime.hpp"
#include "panel/sub1.hpp"

namespace bench {

class TickLog {
  public:
    void clear() { ticks_.clear(); }
    void add(const forms::Timer& timer, forms::Time delivered) {
        const forms::Time interval = std::chrono::milliseconds(timer.Interval.value());
        // The schedule moves on before the handler runs: the tick now delivered was due one
        // interval before the next.
        ticks_.push_back({timer.next_due() - interval, delivered, interval, timer.started()});
    }

    int ticks() const { return static_cast<int>(ticks_.size()); }
    // From switching the timer on to the last tick, which stops it.
    double milliseconds() const {
        return ticks_.empty() ? 0 : ms(ticks_.back().delivered - ticks_.front().started);
    }
    // Ticks that came an interval late or more: they were delivered back to back with later ones.
    int backlog() const {
        return static_cast<int>(std::count_if(ticks_.begin(), ticks_.end(), [](const Tick& t) {
            return t.delivered - t.due >= t.interval;
        }));
    }
    std::vector<double> late_us() const {
        std::vector<double> late;
        for (const Tick& t : ticks_)
            late.push_back(std::chrono::duration<double, std::micro>(t.delivered - t.due).count());
        return late;
    }
    // The most ticks one pass of the runtime delivered. A pass delivers what was due when it
    // began, so a tick due after the pass's first delivery belongs to a later pass.
    int largest_pass() const {
        int largest = 0;
        for (std::size_t i = 0; i < ticks_.size(); i = pass_end(i))
            largest = std::max(largest, static_cast<int>(pass_end(i) - i));
        return largest;
    }
    // The ticks of the first pass after a stop (deliveries further apart than the runtime's
    // catch-up bound), 0 when there was none: a program stopped for longer than the bound
    // resumes with one tick and a new schedule, and never replays what it missed.
    int first_pass_after_stop() const {
        for (std::size_t i = 1; i < ticks_.size(); ++i)
            if (ticks_[i].delivered - ticks_[i - 1].delivered > forms::Runtime::kMostBehind)
                return static_cast<int>(pass_end(i) - i);
        return 0;
    }
    // The longest time between two deliveries: the stop, when there was one.
    double longest_gap_ms() const {
        forms::Time gap{};
        for (std::size_t i = 1; i < ticks_.size(); ++i)
            gap = std::max(gap, ticks_[i].delivered - ticks_[i - 1].delivered);
        return ms(gap);
    }

  private:
    struct Tick {
        forms::Time due, delivered, interval, started;
    };

    static double ms(forms::Time t) { return std::chrono::duration<double, std::milli>(t).count(); }

    std::size_t pass_end(std::size_t first) const {
        std::size_t end = first + 1;
        while (end < ticks_.size() && ticks_[end].due <= ticks_[first].delivered) ++end;
        return end;
    }

    std::vector<Tick> ticks_;
};

// Logs every tick of the sign window's two glide timers, then runs it; `stopped` is called
// after the tick that ended a glide.
inline void log_ticks(forms::Runtime& runtime, TickLog& log, std::function<void()> stopped) {
    auto& sign = forms::global<display::main>();
    for (forms::Timer* timer : {&sign.Timer1, &sign.Timer2}) {
        timer->on_timer = [&runtime, &log, timer, stopped, handler = timer->on_timer] {
            log.add(*timer, runtime.clock().now());
            handler();
            if (!timer->Enabled.value() && stopped) stopped();
        };
    }
}

// Glides alternate between these frames, so that both timers and both directions are measured.
inline int glide_target(int glide) {
    return glide % 2 == 0 ? static_cast<int>(display::kLastFrame)
                          : static_cast<int>(display::kFirstFrame);
}

// Keys in the glide's frame number and SET on the panel, clicked through the runtime as the
// window system would, and says so (the stop benchmark times its stop from here).
inline void key_in(forms::Runtime& runtime, int glide) {
    auto& panel = forms::global<panel::sub1>();
    runtime.post_click(panel.Command2);
    const std::string digits = std::to_string(glide_target(glide));
    for (char digit : digits) runtime.post_click(panel.Command1[digit - '0']);
    runtime.post_click(panel.Command3);
    std::printf("gliding %d\n", glide);
    std::fflush(stdout);
}

// Whether the film stands exactly at the glide's frame and the display shows its number.
inline bool arrived(int glide) {
    const int frame = glide_target(glide);
    return forms::global<display::main>().Picture1.Top.value() ==
               static_cast<float>(display::frame_position(frame)) &&
           forms::global<panel::sub1>().Label1.Caption.value() == std::to_string(frame);
}

// One line a glide, "glide N" then name and value pairs; server_cpu is left out when unknown.
inline void report(int glide, const TickLog& log, double cpu, double server_cpu = -1) {
    std::printf("glide %d to %d ticks %d ms %.2f cpu %.4f", glide, glide_target(glide), log.ticks(),
                log.milliseconds(), cpu);
    if (server_cpu >= 0) std::printf(" server_cpu %.4f", server_cpu);
    const std::vector<double> late = log.late_us();
    std::printf(
        " backlog %d largest_pass %d after_stop %d longest_gap_ms %.1f worst_late_ms %.2f "
        "arrived %d\n",
        log.backlog(), log.largest_pass(), log.first_pass_after_stop(), log.longest_gap_ms(),
        late.empty() ? 0.0 : *std::max_element(late.begin(), late.end()) / 1000,
        arrived(glide) ? 1 : 0);
    std::fflush(stdout);
}

}  // namespace bench

// The 71-frame glide in real windows on the Win32 window system: its length against the ideal
// 9959 ms, the ticks that came in backlogs, CPU during the glide (Wine's server included) and at
// rest, and peak memory.
#include <windows.h>
// windows.h first: psapi.h depends on it.
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/artwork.hpp"
#include "display/main.hpp"
#include "forms/runtime.hpp"
#include "forms/win32/window_system.hpp"
#include "panel/sub1.hpp"

namespace {

constexpr int kIdealTicks = 9959;  // frame 0 to frame 71 at 20 twips a tick
constexpr int kRuns = 3;           // each there and back: both timers, both directions
constexpr double kRestSeconds = 2;
constexpr UINT kRestPollMilliseconds = 250;
constexpr double kUnixTicksPerSecond = 100;  // the unit of CPU times in /proc/PID/stat

struct Glide {
    double milliseconds = 0;
    int ticks = 0;
    int backlog = 0;  // ticks delivered an interval late or more, back to back with the next
    double worst_late_ms = 0;
    double cpu = 0, server_cpu = 0;  // of one core
};

Glide* current = nullptr;

double seconds(FILETIME t) {
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return static_cast<double>(v.QuadPart) / 1e7;
}

double own_cpu_seconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return seconds(kernel) + seconds(user);
}

// CPU time of Wine's server, whose Unix process id run.sh passes in WINESERVER_PID: Wine does
// much of its work there, on behalf of this process. Read from /proc through Wine's drive Z:.
std::optional<double> server_cpu_seconds() {
    const char* pid = std::getenv("WINESERVER_PID");
    if (!pid) return std::nullopt;
    std::string path = std::string("Z:\\proc\\") + pid + "\\stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return std::nullopt;
    char text[1024] = {};
    std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const char* p = std::strrchr(text, ')');
    unsigned long long user = 0, system = 0;
    if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                          &system) != 2)
        return std::nullopt;
    return static_cast<double>(user + system) / kUnixTicksPerSecond;
}

double peak_mib() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.PeakWorkingSetSize) / (1024 * 1024);
}

// Counts the glide's ticks as they are delivered and how late each came after its due time.
void watch_ticks(forms::Runtime& runtime, display::main& sign) {
    for (forms::Timer* timer : {&sign.Timer1, &sign.Timer2}) {
        timer->on_timer = [&runtime, timer, handler = timer->on_timer] {
            forms::Time interval = std::chrono::milliseconds(timer->Interval.value());
            forms::Time late = runtime.clock().now() - (timer->next_due() - interval);
            if (current) {
                current->worst_late_ms =
                    std::max(current->worst_late_ms,
                             std::chrono::duration<double, std::milli>(late).count());
                if (late >= interval) ++current->backlog;
                ++current->ticks;
            }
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
    double cpu = 0;
    std::optional<double> server;
    runtime.post_click(panel.Command2);
    for (std::int16_t digit : digits) runtime.post_click(panel.Command1[digit]);
    runtime.post_click(panel.Command3);
    windows.run([&] {
        bool gliding = !panel.Enabled.value();
        if (gliding && !started) {
            started = runtime.clock().now();
            cpu = own_cpu_seconds();
            server = server_cpu_seconds();
        }
        return started && !gliding;
    });
    current = nullptr;
    double wall = std::chrono::duration<double>(runtime.clock().now() - *started).count();
    result.milliseconds = wall * 1000;
    result.cpu = (own_cpu_seconds() - cpu) / wall;
    if (std::optional<double> now = server_cpu_seconds(); now && server)
        result.server_cpu = (*now - *server) / wall;
    return result;
}

void print(const char* what, int run, const Glide& g) {
    std::printf(
        "run %d, %s: %.1f ms (%+.3f %%), %d ticks, %d in backlogs, worst %.2f ms late, CPU %.3f + "
        "%.3f Wine's server = %.3f of one core\n",
        run, what, g.milliseconds, (g.milliseconds / kIdealTicks - 1) * 100, g.ticks, g.backlog,
        g.worst_late_ms, g.cpu, g.server_cpu, g.cpu + g.server_cpu);
    std::fflush(stdout);
}

}  // namespace

int main() {
    forms::SteadyClock clock;
    forms::Runtime runtime(clock);
    app::add_artwork(runtime);
    forms::win32::Win32WindowSystem windows(runtime);
    runtime.start<display::main>();
    runtime.run_pending();

    std::printf("71-frame glide on the Win32 window system (ideal: %d ticks in %d ms)%s\n",
                kIdealTicks, kIdealTicks,
                server_cpu_seconds() ? "" : "; Wine's server not found, its CPU left out");
    watch_ticks(runtime, forms::global<display::main>());
    for (int run = 1; run <= kRuns; ++run) {
        print("frame 0 to 71", run, glide_to(runtime, windows, {7, 1}));
        print("frame 71 to 0", run, glide_to(runtime, windows, {0}));
    }

    // At rest: nothing is armed, so neither this process nor Wine's server should work.
    forms::Time rested = clock.now();
    double cpu = own_cpu_seconds();
    std::optional<double> server = server_cpu_seconds();
    // The loop sleeps until a message comes: a coarse stock timer wakes it now and then to see
    // whether the rest is over (a few wake-ups a second, next to none).
    UINT_PTR poll = SetTimer(nullptr, 0, kRestPollMilliseconds, nullptr);
    windows.run(
        [&] { return clock.now() - rested >= std::chrono::duration<double>(kRestSeconds); });
    KillTimer(nullptr, poll);
    double wall = std::chrono::duration<double>(clock.now() - rested).count();
    std::optional<double> server_after = server_cpu_seconds();
    std::printf(
        "at rest: CPU %.4f + %.4f Wine's server of one core\npeak memory (working set): "
        "%.1f MiB\n",
        (own_cpu_seconds() - cpu) / wall,
        server && server_after ? (*server_after - *server) / wall : 0.0, peak_mib());
    return runtime.exit_code();
}

// The 71-frame glide in real windows on the Win32 window system, run under Wine by run.sh: each
// glide reported in one line (bench/glide_log.hpp) with Wine's server's CPU beside the program's,
// and the loop's wake-ups, then CPU at rest and peak memory. Usage: win32_glide_bench.exe [glides]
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
#include "bench/glide_log.hpp"
#include "display/main.hpp"
#include "forms/runtime.hpp"
#include "forms/win32/window_system.hpp"
#include "panel/sub1.hpp"

namespace {

constexpr int kDefaultGlides = 6;  // frame 0 to 71 and back, three times
constexpr double kRestSeconds = 2;
constexpr UINT kRestPollMilliseconds = 250;
constexpr double kUnixTicksPerSecond = 100;  // the unit of CPU times in /proc/PID/stat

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

// Keys in the glide's frame and waits for the glide to end, measuring the CPU of this process
// and of Wine's server while it runs.
void glide(forms::Runtime& runtime, forms::win32::Win32WindowSystem& windows, bench::TickLog& log,
           int index) {
    auto& panel = forms::global<panel::sub1>();
    log.clear();
    std::optional<forms::Time> started;
    double cpu = 0;
    std::optional<double> server;
    int passes = 0;
    bench::key_in(runtime, index);
    windows.run([&] {
        bool gliding = !panel.Enabled.value();
        if (gliding && !started) {
            started = runtime.clock().now();
            cpu = own_cpu_seconds();
            server = server_cpu_seconds();
        }
        if (started) ++passes;
        return started && !gliding;
    });
    double wall = std::chrono::duration<double>(runtime.clock().now() - *started).count();
    std::optional<double> server_now = server_cpu_seconds();
    bench::report(index, log, (own_cpu_seconds() - cpu) / wall,
                  server_now && server ? (*server_now - *server) / wall : -1);
    // Every pass of the loop was a wake-up, a round trip to Wine's server: about one a picture.
    std::printf("wakes %d passes %d ticks %d pictures %.0f\n", index, passes, log.ticks(),
                wall / std::chrono::duration<double>(forms::Runtime::kPicturePace).count());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int glides = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultGlides;
    forms::SteadyClock clock;
    forms::Runtime runtime(clock);
    // Started as the program starts.
    forms::win32::Win32WindowSystem windows(runtime);
    app::FilmDecode film([&] { windows.post([&] { film.add(runtime); }); });
    app::add_sign_box(runtime);
    runtime.start<display::main>();
    runtime.run_pending();

    if (!server_cpu_seconds()) std::printf("note Wine's server not found, its CPU left out\n");
    bench::TickLog log;
    bench::log_ticks(runtime, log, {});
    for (int i = 0; i < glides; ++i) glide(runtime, windows, log, i);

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
    std::printf("rest cpu %.4f server_cpu %.4f\npeak_mib %.1f\n", (own_cpu_seconds() - cpu) / wall,
                server && server_after ? (*server_after - *server) / wall : 0.0, peak_mib());
    std::fflush(stdout);
    return runtime.exit_code();
}

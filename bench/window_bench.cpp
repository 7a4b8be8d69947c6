// The window benchmark: a 71-frame glide in real windows (tick rate, length, CPU, memory) and
// the time from start to both windows shown, against a bare Qt window.
#include <spawn.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/artwork.hpp"
#include "assets/assets.hpp"
#include "display/main.hpp"
#include "forms/qt/window_system.hpp"
#include "forms/runtime.hpp"
#include "panel/sub1.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kIdealGlideMs = 9959;  // 71 frames of 141 ticks less the two the stop test saves
constexpr int kDefaultRuns = 10;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool exposed(const QWidget* window) {
    return window && window->windowHandle() && window->windowHandle()->isExposed();
}

// As if the user closed every window: the runtime unloads the forms and the program ends.
void close_all(forms::Runtime& runtime) {
    for (const auto& entry : runtime.forms())
        if (entry.second->visible()) runtime.post_close(*entry.second);
}

// Child: a bare Qt window of the sign window's size; reports once it is on the screen.
int bare_window(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setGeometry(37, 141, 753, 313);
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!exposed(&window)) return;
        std::printf("shown\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    poll.start(0);
    return QApplication::exec();
}

// Child: the program as app/main_qt.cpp starts it; reports when both windows are on the
// screen, then (with `glide`) keys 71 and SET and measures the glide and the rest after it.
int program(int argc, char** argv, bool glide) {
    std::future<const forms::Picture*> film =
        std::async(std::launch::async, [] { return &assets::film(); });
    std::unique_ptr<QApplication> app = forms::qt::open_application(argc, argv);
    if (!app) return 1;
    forms::SteadyClock clock;
    forms::Runtime runtime(clock);
    app::add_artwork(runtime, *film.get());
    forms::qt::QtWindowSystem windows(runtime);
    runtime.start<display::main>();

    display::main& sign = forms::global<display::main>();
    panel::sub1& panel = forms::global<panel::sub1>();
    int ticks = 0;
    forms::Time last_tick{};
    double cpu_at_start = 0, cpu_at_end = 0;
    Clock::time_point wall_at_start, wall_at_end;
    // How late each tick came after its due time: a tick a whole interval late merges with the
    // next, and every merge makes the glide an interval longer.
    forms::Time coming_due{};
    std::vector<double> late_us;
    late_us.reserve(10000);
    auto count = sign.Timer1.on_timer;
    sign.Timer1.on_timer = [&] {
        last_tick = clock.now();
        if (ticks++ > 0)
            late_us.push_back(
                std::chrono::duration<double, std::micro>(last_tick - coming_due).count());
        coming_due = sign.Timer1.next_due;  // the runtime set it before this tick's handler
        count();
    };

    enum class Stage { Starting, Gliding, Resting, Done } stage = Stage::Starting;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        switch (stage) {
            case Stage::Starting:
                if (!exposed(windows.widget(sign)) || !exposed(windows.widget(panel))) return;
                std::printf("shown\n");
                std::fflush(stdout);
                if (!glide) {
                    stage = Stage::Done;
                    return close_all(runtime);
                }
                poll.setInterval(50);  // the poll itself must not weigh on the glide's CPU
                cpu_at_start = cpu_seconds();
                wall_at_start = Clock::now();
                for (forms::CommandButton* key :
                     {&panel.Command1[7], &panel.Command1[1], &panel.Command3})
                    runtime.post_click(*key);
                stage = Stage::Gliding;
                return;
            case Stage::Gliding: {
                if (!panel.Enabled.value() || ticks == 0) return;
                cpu_at_end = cpu_seconds();
                wall_at_end = Clock::now();
                const double length_ms =
                    std::chrono::duration<double, std::milli>(last_tick - sign.Timer1.started)
                        .count();
                const double wall =
                    std::chrono::duration<double>(wall_at_end - wall_at_start).count();
                std::printf("ticks %d\nglide_ms %.1f\nglide_cpu %.3f\nglide_wall %.3f\n", ticks,
                            length_ms, cpu_at_end - cpu_at_start, wall);
                if (!late_us.empty()) {
                    std::sort(late_us.begin(), late_us.end());
                    long merged = 0;
                    for (double us : late_us) merged += static_cast<long>(us / 1000);
                    std::printf(
                        "late_median_us %.0f\nlate_p99_us %.0f\nlate_max_us %.0f\nmerged %ld\n",
                        late_us[late_us.size() / 2], late_us[late_us.size() * 99 / 100],
                        late_us.back(), merged);
                }
                std::fflush(stdout);
                poll.stop();
                stage = Stage::Resting;
                // At rest: nothing is armed, so the process should use no CPU at all.
                cpu_at_start = cpu_seconds();
                QTimer::singleShot(2000, [&] {
                    std::printf("rest_cpu %.4f\nrest_wall 2.0\npeak_kib %ld\n",
                                cpu_seconds() - cpu_at_start, peak_kib());
                    std::fflush(stdout);
                    stage = Stage::Done;
                    close_all(runtime);
                });
                return;
            }
            case Stage::Resting:
            case Stage::Done:
                return;
        }
    });
    poll.start(0);
    return windows.exec();
}

// Parent: runs a child and reads its report; the start-up time runs from the spawn to "shown".
struct Report {
    double startup_ms = 0;
    std::map<std::string, double> values;
};

Report run_child(const char* self, const char* mode) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* argv[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
    const Clock::time_point spawned = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) != 0) std::exit(2);
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    Report report;
    char line[256];
    while (std::fgets(line, sizeof line, out)) {
        if (std::strncmp(line, "shown", 5) == 0) {
            report.startup_ms =
                std::chrono::duration<double, std::milli>(Clock::now() - spawned).count();
            continue;
        }
        char key[64];
        double value = 0;
        if (std::sscanf(line, "%63s %lf", key, &value) == 2) report.values[key] = value;
    }
    std::fclose(out);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.startup_ms == 0) {
        std::fprintf(stderr, "vostrelin_bench: the %s run failed\n", mode);
        std::exit(1);
    }
    return report;
}

// The machine's own floor: the same 9959 ticks of a 1 ms schedule kept by nothing but sleeps
// (no windows, no event loop), with the window system's timer slack. A sleep that ends a whole
// interval late or more loses that interval here just as a glide's tick merges with the next.
double bare_sleep_loop_ms() {
#ifdef __linux__
    prctl(PR_SET_TIMERSLACK, 1UL);
#endif
    const auto start = Clock::now();
    auto due = start;
    for (int tick = 0; tick < kIdealGlideMs; ++tick) {
        due += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(due);
        // As the runtime does: the next tick is the first point of the schedule after now.
        const auto now = Clock::now();
        due += (now - due) / std::chrono::milliseconds(1) * std::chrono::milliseconds(1);
    }
    return std::chrono::duration<double, std::milli>(due - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return bare_window(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--start") == 0) return program(argc, argv, false);
    if (argc > 1 && std::strcmp(argv[1], "--glide") == 0) return program(argc, argv, true);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;

    std::vector<double> bare, start;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(run_child(argv[0], "--bare").startup_ms);
        start.push_back(run_child(argv[0], "--start").startup_ms);
    }
    const double floor_ms = bare_sleep_loop_ms();
    const Report glide = run_child(argv[0], "--glide");
    const auto& v = glide.values;
    const double length = v.at("glide_ms");
    const double tick_rate = v.at("ticks") / (length / 1000);
    const double glide_cpu = v.at("glide_cpu") / v.at("glide_wall");
    const double rest_cpu = v.at("rest_cpu") / v.at("rest_wall");
    const double deviation = (length - kIdealGlideMs) / kIdealGlideMs * 100;
    const double start_ratio = median(start) / median(bare);

    std::printf("| measure | result | target |\n|---|---|---|\n");
    std::printf("| ticks in the 71-frame glide | %.0f | 9959 |\n", v.at("ticks"));
    std::printf("| ticks per second (1 ms timer) | %.0f | about 1000 |\n", tick_rate);
    std::printf("| glide length | %.0f ms (%+.2f %% of 9959 ms) | within 1 %% |\n", length,
                deviation);
    std::printf(
        "| the same ticks by bare 1 ms sleeps, no windows (this machine's floor) | %.0f ms (%+.2f "
        "%%) | |\n",
        floor_ms, (floor_ms - kIdealGlideMs) / kIdealGlideMs * 100);
    std::printf(
        "| tick lateness: median / 99th percentile / worst | %.0f / %.0f / %.0f us | under 1000 us "
        "|\n",
        v.at("late_median_us"), v.at("late_p99_us"), v.at("late_max_us"));
    std::printf("| intervals lost to late ticks (merged with the next) | %.0f | under 100 |\n",
                v.at("merged"));
    std::printf("| CPU during the glide | %.1f %% of one core (%.2f s in %.2f s) | under 20 %% |\n",
                glide_cpu * 100, v.at("glide_cpu"), v.at("glide_wall"));
    std::printf("| CPU at rest (2 s after the glide) | %.2f %% of one core | none |\n",
                rest_cpu * 100);
    std::printf("| peak memory (max RSS) | %.1f MiB | |\n", v.at("peak_kib") / 1024);
    std::printf("| start to both windows shown (median of %d) | %.0f ms | under 2x bare |\n", runs,
                median(start));
    std::printf("| bare Qt window shown (median of %d) | %.0f ms | |\n", runs, median(bare));
    std::printf("| start-up against bare Qt | %.2fx | under 2x |\n", start_ratio);
    const bool met =
        std::abs(deviation) <= 1 && glide_cpu < 0.2 && rest_cpu < 0.005 && start_ratio < 2;
    std::printf("\ntargets %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}

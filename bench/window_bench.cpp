// The window benchmark: 71-frame glides in real windows (length, backlogs, CPU, memory) and the
// time from start to both windows shown, against a bare Qt window.
#include <spawn.h>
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
constexpr int kGlides = 4;  // frame 0 to 71 and back, twice: both timers, both directions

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
// screen, then (with `glide`) glides from frame 0 to frame 71 and back, kGlides times in all,
// keying the frame and SET as the user would, and measures each glide and the rest after them.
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
    // Each tick's lateness against its own due time; a tick a whole interval late or more came
    // in a backlog, delivered back to back with the ticks after it.
    int ticks = 0, backlog = 0;
    forms::Time last_tick{};
    std::vector<double> late_us;
    late_us.reserve(kGlides * 10000);
    for (forms::Timer* timer : {&sign.Timer1, &sign.Timer2}) {
        timer->on_timer = [&, timer, handler = timer->on_timer] {
            last_tick = clock.now();
            const forms::Time interval = std::chrono::milliseconds(timer->Interval.value());
            const forms::Time late = last_tick - (timer->next_due() - interval);
            late_us.push_back(std::chrono::duration<double, std::micro>(late).count());
            if (late >= interval) ++backlog;
            ++ticks;
            handler();
        };
    }

    enum class Stage { Starting, Gliding, Resting, Done } stage = Stage::Starting;
    int glides = 0;
    double cpu_at_start = 0;
    Clock::time_point wall_at_start;
    forms::Timer* running = nullptr;
    auto start_glide = [&] {
        ticks = backlog = 0;
        cpu_at_start = cpu_seconds();
        wall_at_start = Clock::now();
        running = glides % 2 == 0 ? &sign.Timer1 : &sign.Timer2;
        std::vector<forms::CommandButton*> keys{&panel.Command2};
        if (glides % 2 == 0)
            keys.insert(keys.end(), {&panel.Command1[7], &panel.Command1[1]});
        else
            keys.push_back(&panel.Command1[0]);
        keys.push_back(&panel.Command3);
        for (forms::CommandButton* key : keys) runtime.post_click(*key);
    };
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
                start_glide();
                stage = Stage::Gliding;
                return;
            case Stage::Gliding: {
                if (!panel.Enabled.value() || ticks == 0) return;
                const double cpu = cpu_seconds() - cpu_at_start;
                const double wall =
                    std::chrono::duration<double>(Clock::now() - wall_at_start).count();
                const double length_ms =
                    std::chrono::duration<double, std::milli>(last_tick - running->started())
                        .count();
                std::printf(
                    "glide%d_ticks %d\nglide%d_ms %.2f\nglide%d_cpu %.3f\nglide%d_backlog %d\n",
                    glides, ticks, glides, length_ms, glides, cpu / wall, glides, backlog);
                std::fflush(stdout);
                if (++glides < kGlides) return start_glide();
                std::sort(late_us.begin(), late_us.end());
                std::printf("late_median_us %.0f\nlate_p99_us %.0f\nlate_max_us %.0f\n",
                            late_us[late_us.size() / 2], late_us[late_us.size() * 99 / 100],
                            late_us.back());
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
    const Report glide = run_child(argv[0], "--glide");
    const auto& v = glide.values;
    std::vector<double> deviations, cpus;
    double ticks = 0, backlog = 0;
    for (int i = 0; i < kGlides; ++i) {
        const std::string n = "glide" + std::to_string(i);
        deviations.push_back((v.at(n + "_ms") - kIdealGlideMs) / kIdealGlideMs * 100);
        cpus.push_back(v.at(n + "_cpu"));
        ticks += v.at(n + "_ticks");
        backlog += v.at(n + "_backlog");
    }
    std::sort(deviations.begin(), deviations.end());
    std::sort(cpus.begin(), cpus.end());
    const double rest_cpu = v.at("rest_cpu") / v.at("rest_wall");
    const double start_ratio = median(start) / median(bare);

    std::printf("| measure | result | target |\n|---|---|---|\n");
    std::printf("| ticks in %d glides of 71 frames | %.0f | %d x 9959 |\n", kGlides, ticks,
                kGlides);
    std::printf(
        "| glide length against 9959 ms: min / median / max | %+.3f / %+.3f / %+.3f %% | "
        "within 0.2 %% |\n",
        deviations.front(), median(deviations), deviations.back());
    std::printf("| ticks delivered in backlogs (an interval late or more) | %.0f of %.0f | |\n",
                backlog, ticks);
    std::printf("| tick lateness: median / 99th percentile / worst | %.0f / %.0f / %.0f us | |\n",
                v.at("late_median_us"), v.at("late_p99_us"), v.at("late_max_us"));
    std::printf(
        "| CPU during a glide: min / median / max | %.3f / %.3f / %.3f of one core | "
        "under 0.1 |\n",
        cpus.front(), median(cpus), cpus.back());
    std::printf("| CPU at rest (2 s after the glides) | %.4f of one core | none |\n", rest_cpu);
    std::printf("| peak memory (max RSS) | %.1f MiB | |\n", v.at("peak_kib") / 1024);
    std::printf("| start to both windows shown (median of %d) | %.0f ms | under 2x bare |\n", runs,
                median(start));
    std::printf("| bare Qt window shown (median of %d) | %.0f ms | |\n", runs, median(bare));
    std::printf("| start-up against bare Qt | %.2fx | under 2x |\n", start_ratio);
    const bool met = std::abs(deviations.front()) <= 0.2 && std::abs(deviations.back()) <= 0.2 &&
                     cpus.back() < 0.1 && rest_cpu < 0.005 && start_ratio < 2;
    std::printf("\ntargets %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}

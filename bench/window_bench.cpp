// The Qt benchmark children that bench/run.sh runs: glides in real windows (length, how the ticks
// came, CPU, memory), and the bare two-window program that the program's start-up is held against.
//
//   vostrelin_bench --glide N   the program's forms in real windows; N glides, frame 0 to 71 and
//                               back, one line each (bench/glide_log.hpp), then CPU at rest
//   vostrelin_bench --bare      two plain windows of the program's sizes and places, until closed
#include <sys/resource.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/assets.hpp"
#include "bench/glide_log.hpp"
#include "display/main.hpp"
#include "forms/qt/picture_decoding.hpp"
#include "forms/qt/window_system.hpp"
#include "forms/runtime.hpp"
#include "panel/sub1.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRest = std::chrono::seconds(2);
constexpr int kShownPollMilliseconds = 1;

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

// What the program's start-up is held against: Qt alone opening two windows of the designs'
// sizes and places, the panel a dialog owned by the sign window, titled as the program's are so
// that the same outside watch finds them.
int bare_windows(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget sign;
    sign.setWindowTitle("Vostrelin");
    sign.setGeometry(37, 141, 753, 313);
    QDialog panel(&sign);
    panel.setWindowTitle("操作盤");
    panel.setGeometry(699, 175, 124, 222);
    sign.show();
    panel.show();
    return QApplication::exec();
}

// The program as app/main_qt.cpp starts it; once both windows and the film are on the screen,
// `glides` glides keyed in as the user would, each reported as it ends, then a rest.
int glides(int argc, char** argv, int count) {
    forms::SteadyClock clock;
    forms::Runtime runtime(clock);
    std::unique_ptr<QApplication> app;
    forms::qt::PictureDecoding film([]() -> const forms::Picture& { return assets::film(); });
    app = forms::qt::open_application(argc, argv);
    if (!app) return 1;
    forms::qt::QtWindowSystem windows(runtime);
    runtime.add_picture(display::kSignBoxPicture, assets::sign_box());
    film.add_to(runtime, display::kFilmPicture);
    runtime.start<display::main>();

    bench::TickLog log;
    std::vector<double> late_us;
    int glide = 0;
    double cpu_at_start = 0;
    Clock::time_point wall_at_start;
    auto start_glide = [&] {
        log.clear();
        cpu_at_start = cpu_seconds();
        wall_at_start = Clock::now();
        bench::key_in(runtime, glide);
    };
    auto rest = [&] {
        std::sort(late_us.begin(), late_us.end());
        std::printf("late median_us %.0f p99_us %.0f worst_us %.0f\n", late_us[late_us.size() / 2],
                    late_us[late_us.size() * 99 / 100], late_us.back());
        // Nothing is armed at rest, so the process should use no CPU at all.
        const double cpu = cpu_seconds();
        QTimer::singleShot(kRest, [&, cpu] {
            std::printf("rest cpu %.4f\npeak_mib %.1f\n",
                        (cpu_seconds() - cpu) / std::chrono::duration<double>(kRest).count(),
                        peak_kib() / 1024.0);
            std::fflush(stdout);
            close_all(runtime);
        });
    };
    // Reported from the loop, once the stopping tick's handler has returned.
    auto glide_ended = [&] {
        const double wall = std::chrono::duration<double>(Clock::now() - wall_at_start).count();
        bench::report(glide, log, (cpu_seconds() - cpu_at_start) / wall);
        const std::vector<double> late = log.late_us();
        late_us.insert(late_us.end(), late.begin(), late.end());
        if (++glide < count) return start_glide();
        rest();
    };
    bench::log_ticks(runtime, log, [&] { QTimer::singleShot(0, glide_ended); });

    auto& sign = forms::global<display::main>();
    auto& panel = forms::global<panel::sub1>();
    QTimer shown;
    QObject::connect(&shown, &QTimer::timeout, [&] {
        if (!exposed(windows.widget(sign)) || !exposed(windows.widget(panel)) ||
            !runtime.picture(display::kFilmPicture))
            return;
        shown.stop();
        start_glide();
    });
    shown.start(kShownPollMilliseconds);
    return windows.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return bare_windows(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--glide") == 0)
        return glides(argc, argv, std::max(1, std::atoi(argv[2])));
    std::fprintf(stderr, "usage: vostrelin_bench --glide N | --bare\n");
    return 2;
}

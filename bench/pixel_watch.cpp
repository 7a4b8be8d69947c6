// The outside watcher of the benchmarks: screen pixels and window maps read from the X server
// every millisecond, timed on the monotonic clock.
//
//   vostrelin_pixel_watch [--timeout S] wait PIXEL...               wait until the pixels show
//   vostrelin_pixel_watch [--timeout S] [--stop PID] clicked X,Y PIXEL... -- CMD ARG...
//       start CMD, which moves the pointer to X,Y and clicks there, and wait until the pixels
//       show; prints "ms" and the milliseconds from the pointer's arrival. With --stop, PID is
//       stopped (SIGSTOP) 3 s after the click and continued 5 s later; prints "stopped_ms" too
//   vostrelin_pixel_watch [--timeout S] mapped TITLE... -- CMD ARG... start CMD, wait until a
//       viewable top-level window of each title stands; prints "ms" and the milliseconds from the
//       start, then ends CMD
//
// PIXEL is X,Y=RRGGBB or X,Y0-Y1=RRGGBB: that pixel, or that column of pixels, in that colour.
// The click is timed by the pointer's arrival: xdotool presses and releases the button within
// microseconds of the move, too briefly to be seen by polling, but it takes up to a tenth of a
// second to start and sleeps a tenth of a second before it ends.
// Screenshots every few tens of milliseconds both bound the precision and hold the X server (and
// with it the watched program); one small GetImage a millisecond does neither.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr long kPollNanoseconds = 1'000'000;
constexpr double kDefaultTimeoutSeconds = 60;
constexpr double kEndGraceSeconds = 3;  // for the started command to end on SIGTERM
constexpr double kStopAfterSeconds = 3;
constexpr double kStopForSeconds = 5;

struct Column {
    int x, top, bottom;
    std::uint32_t rgb;
};

double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Sleeps to the next millisecond of a fixed schedule, so that a slow reply does not stretch
// the pace.
class Pace {
  public:
    Pace() { clock_gettime(CLOCK_MONOTONIC, &next_); }
    void wait() {
        next_.tv_nsec += kPollNanoseconds;
        if (next_.tv_nsec >= 1'000'000'000) {
            next_.tv_nsec -= 1'000'000'000;
            ++next_.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next_, nullptr);
    }

  private:
    timespec next_{};
};

bool parse_column(const char* text, Column& c) {
    unsigned rgb = 0;
    int used = 0;
    if (std::sscanf(text, "%d,%d-%d=%6x%n", &c.x, &c.top, &c.bottom, &rgb, &used) == 4 &&
        text[used] == '\0') {
        c.rgb = rgb;
        return c.bottom >= c.top;
    }
    if (std::sscanf(text, "%d,%d=%6x%n", &c.x, &c.top, &rgb, &used) == 3 && text[used] == '\0') {
        c.bottom = c.top;
        c.rgb = rgb;
        return true;
    }
    return false;
}

class Display {
  public:
    Display() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) {
            std::fprintf(stderr, "vostrelin_pixel_watch: cannot open the display\n");
            std::exit(2);
        }
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        // Pixels are read as 32-bit words, blue in the low byte, as a 24-bit Xvfb serves them.
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
            std::fprintf(stderr, "vostrelin_pixel_watch: unexpected image byte order\n");
            std::exit(2);
        }
        net_wm_name_ = atom("_NET_WM_NAME");
        utf8_string_ = atom("UTF8_STRING");
    }
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Every column at once: the requests go out together, one round trip for all.
    bool shows(const std::vector<Column>& columns) {
        std::vector<xcb_get_image_cookie_t> cookies;
        for (const Column& c : columns)
            cookies.push_back(xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, c.x,
                                            c.top, 1, c.bottom - c.top + 1, ~0u));
        bool all = true;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
                xcb_get_image_reply(connection_, cookies[i], nullptr), &std::free);
            const int rows = columns[i].bottom - columns[i].top + 1;
            if (!reply || xcb_get_image_data_length(reply.get()) < rows * 4) {
                all = false;
                continue;
            }
            const std::uint8_t* data = xcb_get_image_data(reply.get());
            for (int row = 0; row < rows && all; ++row) {
                std::uint32_t pixel = 0;
                std::memcpy(&pixel, data + row * 4, 4);
                all = (pixel & 0xFFFFFF) == columns[i].rgb;
            }
        }
        return all;
    }

    bool pointer_at(int x, int y) {
        std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
            xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr),
            &std::free);
        return reply && reply->root_x == x && reply->root_y == y;
    }

    // Titles of the viewable top-level windows. Without a window manager those are the root's
    // children; titles are read once a window is seen viewable and kept, since ours never change.
    std::vector<std::string> viewable_titles() {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr),
            &std::free);
        if (!tree) return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int n = xcb_query_tree_children_length(tree.get());
        std::vector<xcb_get_window_attributes_cookie_t> cookies;
        for (int i = 0; i < n; ++i)
            cookies.push_back(xcb_get_window_attributes(connection_, children[i]));
        std::vector<std::string> titles;
        for (int i = 0; i < n; ++i) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(connection_, cookies[i], nullptr), &std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            auto known = titles_.find(children[i]);
            if (known == titles_.end() || known->second.empty())
                known = titles_.insert_or_assign(children[i], title(children[i])).first;
            titles.push_back(known->second);
        }
        return titles;
    }

  private:
    xcb_atom_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection_,
                xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)),
                                name),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    std::string property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, window, name, type, 0, 256),
                nullptr),
            &std::free);
        if (!reply) return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    }

    // Both toolkits write the UTF-8 title; the old Latin-1 one is the fallback.
    std::string title(xcb_window_t window) {
        std::string name = property(window, net_wm_name_, utf8_string_);
        return name.empty() ? property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : name;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_atom_t net_wm_name_ = XCB_ATOM_NONE, utf8_string_ = XCB_ATOM_NONE;
    std::map<xcb_window_t, std::string> titles_;
};

pid_t spawn(char** argv) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "vostrelin_pixel_watch: cannot start %s\n", argv[0]);
        std::exit(2);
    }
    return pid;
}

bool exited_within(pid_t pid, double seconds) {
    const double until = now_seconds() + seconds;
    Pace pace;
    while (now_seconds() < until) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        pace.wait();
    }
    return false;
}

// Ends a started program as a session ending would, then for good.
void end(pid_t pid) {
    kill(pid, SIGTERM);
    if (exited_within(pid, kEndGraceSeconds)) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool all_viewable(Display& display, const std::vector<std::string>& wanted) {
    const std::vector<std::string> titles = display.viewable_titles();
    for (const std::string& w : wanted)
        if (std::find(titles.begin(), titles.end(), w) == titles.end()) return false;
    return true;
}

bool none_viewable(Display& display, const std::vector<std::string>& wanted) {
    const std::vector<std::string> titles = display.viewable_titles();
    for (const std::string& w : wanted)
        if (std::find(titles.begin(), titles.end(), w) != titles.end()) return false;
    return true;
}

// Polls `holds` every millisecond until it is true (true) or the time is up (false).
template <class Condition>
bool poll_until(double timeout, Condition holds) {
    const double until = now_seconds() + timeout;
    Pace pace;
    while (!holds()) {
        if (now_seconds() > until) return false;
        pace.wait();
    }
    return true;
}

// Stops a process for a while, once, a set time after a start; then tells how long it stood.
class Stopper {
  public:
    explicit Stopper(pid_t pid) : pid_(pid) {}
    void start(double at) { start_ = at; }
    void poll() {
        if (pid_ <= 0 || start_ < 0) return;
        const double now = now_seconds();
        if (stopped_ < 0 && now >= start_ + kStopAfterSeconds) {
            kill(pid_, SIGSTOP);
            stopped_ = now_seconds();
        } else if (stopped_ >= 0 && continued_ < 0 && now >= stopped_ + kStopForSeconds) {
            kill(pid_, SIGCONT);
            continued_ = now_seconds();
        }
    }
    // The stop, in milliseconds, once it is over; negative before.
    double stopped_ms() const { return continued_ < 0 ? -1 : (continued_ - stopped_) * 1000; }
    ~Stopper() {
        if (stopped_ >= 0 && continued_ < 0) kill(pid_, SIGCONT);
    }
    Stopper(const Stopper&) = delete;
    Stopper& operator=(const Stopper&) = delete;

  private:
    pid_t pid_;
    double start_ = -1, stopped_ = -1, continued_ = -1;
};

int usage() {
    std::fprintf(stderr,
                 "usage: vostrelin_pixel_watch [--timeout S] wait PIXEL...\n"
                 "       vostrelin_pixel_watch [--timeout S] [--stop PID] clicked X,Y PIXEL... -- "
                 "CMD [ARG...]\n"
                 "       vostrelin_pixel_watch [--timeout S] mapped TITLE... -- CMD [ARG...]\n"
                 "PIXEL: X,Y=RRGGBB or X,Y0-Y1=RRGGBB\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    double timeout = kDefaultTimeoutSeconds;
    pid_t stop = 0;
    for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
        if (std::strcmp(argv[i], "--timeout") == 0)
            timeout = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--stop") == 0)
            stop = static_cast<pid_t>(std::atol(argv[i + 1]));
        else
            return usage();
    }
    if (i >= argc) return usage();
    const std::string mode = argv[i++];
    std::vector<std::string> words;
    char** command = nullptr;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            command = argv + i + 1;
            break;
        }
        words.emplace_back(argv[i]);
    }
    if (words.empty() || (mode != "wait" && (!command || !*command))) return usage();

    Display display;
    if (mode == "mapped") {
        // The previous run's windows may still be going away.
        if (!poll_until(timeout, [&] { return none_viewable(display, words); })) {
            std::fprintf(stderr, "vostrelin_pixel_watch: old windows still stand\n");
            return 1;
        }
        const double started = now_seconds();
        const pid_t pid = spawn(command);
        const bool mapped = poll_until(timeout, [&] { return all_viewable(display, words); });
        const double ms = (now_seconds() - started) * 1000;
        end(pid);
        if (!mapped) {
            std::fprintf(stderr, "vostrelin_pixel_watch: the windows never stood\n");
            return 1;
        }
        std::printf("ms %.1f\n", ms);
        return 0;
    }

    int x = 0, y = 0;
    if (mode == "clicked") {
        if (std::sscanf(words.front().c_str(), "%d,%d", &x, &y) != 2) return usage();
        words.erase(words.begin());
    } else if (mode != "wait") {
        return usage();
    }
    std::vector<Column> columns(words.size());
    for (std::size_t k = 0; k < words.size(); ++k)
        if (!parse_column(words[k].c_str(), columns[k])) return usage();
    if (mode == "wait") {
        if (poll_until(timeout, [&] { return display.shows(columns); })) return 0;
        std::fprintf(stderr, "vostrelin_pixel_watch: the pixels never showed\n");
        return 1;
    }

    if (display.pointer_at(x, y)) {
        std::fprintf(stderr, "vostrelin_pixel_watch: the pointer is already at %d,%d\n", x, y);
        return 2;
    }
    const pid_t click = spawn(command);
    const bool moved = poll_until(timeout, [&] { return display.pointer_at(x, y); });
    const double clicked = now_seconds();
    Stopper stopper(stop);
    stopper.start(clicked);
    const bool shown = moved && poll_until(timeout, [&] {
                           stopper.poll();
                           return display.shows(columns);
                       });
    const double ms = (now_seconds() - clicked) * 1000;
    int status = 0;
    waitpid(click, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "vostrelin_pixel_watch: %s failed\n", command[0]);
        return 1;
    }
    if (!shown) {
        std::fprintf(stderr, "vostrelin_pixel_watch: the pixels never showed\n");
        return 1;
    }
    std::printf("ms %.1f", ms);
    if (stop > 0) std::printf(" stopped_ms %.1f", stopper.stopped_ms());
    std::printf("\n");
    return 0;
}

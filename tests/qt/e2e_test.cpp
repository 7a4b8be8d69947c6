// The program end to end in a real X server: Xvfb started here, real clicks with xdotool,
// screenshots.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "assets/assets.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Where the windows stand on the screen: without a window manager a window's client area is
// exactly where the program asks for it.
constexpr int kSignLeft = 37, kSignTop = 141;
constexpr int kPanelLeft = 699, kPanelTop = 175;
constexpr int kFrameLeft = kSignLeft + 72, kFrameTop = kSignTop + 64;
constexpr int kFrameRows = 177;
// The panel overlaps the sign window's right edge; the film is compared left of it and of the
// one-pixel border a window manager's frame adds round the panel.
constexpr int kFilmColumnsSeen = kPanelLeft - 1 - kFrameLeft;
constexpr int kFramePixels = 187, kFrameTopInWindow = 8;
constexpr auto kPatience = 30s;  // bound on every wait for a picture

// The screen, or the part of it that starts at (left, top); pixels by screen position.
struct Shot {
    int left = 0, top = 0;
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const {
        return rgb.data() + (static_cast<std::size_t>(y - top) * width + (x - left)) * 3;
    }
};

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

void stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Runs a command to its end, or for 30 s at most: its exit status (-1 when a signal ended it)
// and what it printed.
std::pair<int, std::string> run_to_end(const std::string& command) {
    std::string output;
    FILE* pipe = popen(("timeout -s KILL 30 " + command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, output};
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// A program that cannot open its windows says why in one line and exits non-zero: no Qt abort,
// no core dump, no window.
void expect_refused_in_one_line(const std::string& environment, const std::string& why) {
    const auto [status, output] = run_to_end(environment + " " + VOSTRELIN_PROGRAM);
    EXPECT_EQ(status, 1) << environment;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << environment << ":\n" << output;
    EXPECT_EQ(output.rfind("vostrelin: no display to open windows on", 0), 0u) << output;
    EXPECT_NE(output.find(why), std::string::npos) << output;
}

// The processor time a process has used so far, in clock ticks; -1 once it is gone.
long cpu_ticks(pid_t pid) {
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat) return -1;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    // The fields after the command's closing parenthesis: state first, user and system time
    // 11th and 12th.
    const char* after = read ? std::strrchr(line, ')') : nullptr;
    long user = 0, system = 0;
    if (!after || std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld",
                              &user, &system) != 2)
        return -1;
    return user + system;
}

std::optional<Shot> screenshot() {
    FILE* pipe = popen("import -silent -window root -depth 8 ppm:- 2>/dev/null", "r");
    if (!pipe) return std::nullopt;
    Shot shot;
    int maxval = 0;
    if (std::fscanf(pipe, "P6 %d %d %d", &shot.width, &shot.height, &maxval) != 3 ||
        maxval != 255) {
        pclose(pipe);
        return std::nullopt;
    }
    std::fgetc(pipe);  // the one whitespace byte before the pixels
    shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
    const std::size_t read = std::fread(shot.rgb.data(), 1, shot.rgb.size(), pipe);
    pclose(pipe);
    if (read != shot.rgb.size()) return std::nullopt;
    return shot;
}

// Part of the screen read straight from the X server: a millisecond or so, where a screenshot
// takes tens of them, so that a picture that stands only briefly is seen too.
class ScreenReader {
  public:
    ScreenReader() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~ScreenReader() { xcb_disconnect(connection_); }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    std::optional<Shot> read(int left, int top, int width, int height) {
        if (xcb_connection_has_error(connection_)) return std::nullopt;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(left),
                          static_cast<int16_t>(top), static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), ~0u),
            nullptr);
        if (!reply) return std::nullopt;
        Shot shot{left, top, width, height, {}};
        // A 24-bit screen keeps a pixel in 32 bits, blue first.
        const uint8_t* data = xcb_get_image_data(reply);
        const std::size_t pixels = static_cast<std::size_t>(width) * height;
        if (reply->depth == 24 &&
            static_cast<std::size_t>(xcb_get_image_data_length(reply)) == pixels * 4) {
            shot.rgb.resize(pixels * 3);
            for (std::size_t i = 0; i < pixels; ++i)
                for (int c = 0; c < 3; ++c) shot.rgb[i * 3 + c] = data[i * 4 + 2 - c];
        }
        std::free(reply);
        if (shot.rgb.empty()) return std::nullopt;
        return shot;
    }

  private:
    xcb_connection_t* connection_;
};

// Whether the sign window shows frame n: Frame1's area equals film rows 187n+8 onwards.
bool shows_frame(const Shot& shot, int frame) {
    const forms::Picture& film = assets::film();
    for (int y = 0; y < kFrameRows; ++y) {
        const int row = kFramePixels * frame + kFrameTopInWindow + y;
        for (int x = 0; x < kFilmColumnsSeen; ++x)
            if (!std::equal(film.pixel(x, row), film.pixel(x, row) + 3,
                            shot.at(kFrameLeft + x, kFrameTop + y)))
                return false;
    }
    return true;
}

// Whether Frame1's area is all white, as it is while the film is not there.
bool shows_blank(const Shot& shot) {
    for (int y = 0; y < kFrameRows; ++y)
        for (int x = 0; x < kFilmColumnsSeen; ++x) {
            const unsigned char* p = shot.at(kFrameLeft + x, kFrameTop + y);
            if (p[0] != 255 || p[1] != 255 || p[2] != 255) return false;
        }
    return true;
}

// Pixels of the panel's display (Label1) that are lit green.
int lit_display_pixels(const Shot& shot) {
    int lit = 0;
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 97; ++x) {
            const unsigned char* p = shot.at(kPanelLeft + 16 + x, kPanelTop + 8 + y);
            if (p[1] > 128 && p[0] < 64 && p[2] < 64) ++lit;
        }
    return lit;
}

// Pixels of the sign box's navy frame inside the panel's client area, where the sign window would
// show through it: the panel has none of that colour.
int sign_box_pixels_over_the_panel(const Shot& shot) {
    int seen = 0;
    for (int y = 0; y < 222; ++y)
        for (int x = 0; x < 124; ++x) {
            const unsigned char* p = shot.at(kPanelLeft + x, kPanelTop + y);
            if (p[0] == 0 && p[1] == 0 && p[2] == 128) ++seen;
        }
    return seen;
}

class RealWindows : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { start_display(); }
    static void start_display(const std::string& screen = "1280x1024x24") {
        // Xvfb picks a free display number itself and writes it to the pipe.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                         "-nolisten", "tcp"});
        close(fds[1]);
        ASSERT_GT(server_, 0) << "Xvfb did not start";
        pollfd ready{fds[0], POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 20000), 1) << "Xvfb gave no display number";
        char number[32] = {};
        ASSERT_GT(read(fds[0], number, sizeof number - 1), 0);
        close(fds[0]);
        setenv("DISPLAY", (":" + std::to_string(std::atoi(number))).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
    }
    static void TearDownTestSuite() { stop(server_); }

    void SetUp() override { start_program(); }
    void start_program() {
        program_ = spawn({VOSTRELIN_PROGRAM});
        ASSERT_GT(program_, 0);
        wait_until_up();
    }
    void wait_until_up() {
        wait_for("frame 0 in the sign window and the panel in front", [](const Shot& s) {
            return shows_frame(s, 0) && *s.at(kPanelLeft + 20, kPanelTop + 12) == 0;
        });
    }
    void TearDown() override { stop(program_); }

    // Polls screenshots until `wanted` holds; fails after a generous bound.
    Shot wait_for(const std::string& what, const std::function<bool(const Shot&)>& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        std::optional<Shot> shot;
        while (std::chrono::steady_clock::now() < deadline) {
            shot = screenshot();
            if (shot && wanted(*shot)) return *shot;
            int status = 0;
            if (waitpid(program_, &status, WNOHANG) == program_) {
                program_ = -1;
                ADD_FAILURE() << "the program ended while waiting for " << what;
                return shot.value_or(Shot{});
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "timed out waiting for " << what;
        return shot.value_or(Shot{});
    }

    // Clicks the middle of a key given by its designed rectangle in the panel's client area.
    static void click(int left, int top, int width, int height) {
        const int x = kPanelLeft + left + width / 2, y = kPanelTop + top + height / 2;
        ASSERT_TRUE(
            run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
    }
    static void digit(int d) {
        static constexpr int kLeft[] = {48, 16, 48, 80, 16, 48, 80, 16, 48, 80};
        static constexpr int kTop[] = {136, 40, 40, 40, 72, 72, 72, 104, 104, 104};
        click(kLeft[d], kTop[d], 33, 33);
    }
    static void set_key() { click(16, 168, 97, 25); }
    static void step_up_key() { click(16, 192, 49, 25); }

    // Waits for the program to end; its exit status, or -1 if it did not end in time.
    int wait_for_end() {
        const auto deadline = std::chrono::steady_clock::now() + kEndPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(program_, &status, WNOHANG) == program_) {
                program_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    static bool panel_window_shown() {
        return run("xdotool search --onlyvisible --name '^操作盤$' >/dev/null 2>&1");
    }
    bool running() { return program_ > 0 && waitpid(program_, nullptr, WNOHANG) == 0; }

    // Destroys a window from another client (XDestroyWindow): the program takes it as that
    // window closed.
    void destroy_from_outside(const char* title) {
        ASSERT_TRUE(run(std::string("xdotool search --onlyvisible --name '^") + title +
                        "$' windowclose"));
    }
    void destroying_the_windows_from_outside_closes_them() {
        destroy_from_outside("操作盤");
        const auto deadline = std::chrono::steady_clock::now() + kEndPatience;
        while (panel_window_shown() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(panel_window_shown());
        EXPECT_TRUE(running()) << "the program ended with the panel";
        destroy_from_outside("Vostrelin");
        EXPECT_EQ(wait_for_end(), 0) << "the program did not end with status 0";
    }

    static constexpr auto kEndPatience = 5s;  // a closed sign window ends the program by then
    static inline pid_t server_ = -1;
    pid_t program_ = -1;
};

// The same program under a window manager (openbox, which follows the desktop standards): the
// windows' client areas stand where the designs put them, inside the manager's frames.
class UnderWindowManager : public RealWindows {
  protected:
    static void SetUpTestSuite() {
        start_display();
        // openbox runs its startup command once it has taken over the screen: windows shown
        // earlier may be managed before it listens to their changes.
        char ready[] = "/tmp/vostrelin-openbox.XXXXXX";
        const int fd = mkstemp(ready);
        ASSERT_GE(fd, 0);
        close(fd);
        unlink(ready);
        manager_ = spawn({"openbox", "--sm-disable", "--startup", std::string("touch ") + ready});
        ASSERT_GT(manager_, 0) << "openbox did not start";
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (access(ready, F_OK) != 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "openbox never took over";
            std::this_thread::sleep_for(50ms);
        }
        unlink(ready);
    }
    static void TearDownTestSuite() {
        stop(manager_);
        stop(server_);
    }

    // Clicks a window's title bar: its close button at the right end, or a free place in it.
    static void click_title_bar(const char* title, int client_left, int client_width,
                                bool close_button) {
        const std::string find =
            std::string("xprop -id \"$(xdotool search --onlyvisible --name '^") + title +
            "$' | head -n1)\" _NET_FRAME_EXTENTS";
        FILE* pipe = popen(find.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        int left = 0, right = 0, top = 0, bottom = 0;
        const int found = std::fscanf(pipe, "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left,
                                      &right, &top, &bottom);
        pclose(pipe);
        ASSERT_EQ(found, 4) << "no frame around " << title;
        // openbox's close button is the last of the title bar, its middle 11 pixels in from
        // the frame's right edge (checked on a screenshot).
        constexpr int kCloseButtonFromRight = 11;
        const int x = close_button ? client_left + client_width + right - kCloseButtonFromRight
                                   : client_left + client_width / 3;
        const int y = (title == std::string("Vostrelin") ? kSignTop : kPanelTop) - top / 2;
        ASSERT_TRUE(
            run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
    }
    static void close_sign_window() { click_title_bar("Vostrelin", kSignLeft, 753, true); }
    static void close_panel() { click_title_bar("操作盤", kPanelLeft, 124, true); }

    static bool is_active(const std::string& title) {
        return run(
            "test \"$(xdotool getactivewindow 2>/dev/null)\" = \"$(xdotool search "
            "--onlyvisible --name '^" +
            title + "$' 2>/dev/null | head -n1)\"");
    }

    // Clicks the sign window, which raises it, and expects the panel still whole in front.
    void click_sign_window_expecting_the_panel_in_front(int x, int y) {
        // From the panel active to the sign window active: the window manager has seen the
        // click, and raised the sign window as far as it would.
        click_title_bar("操作盤", kPanelLeft, 124, false);
        wait_for("the panel active", [](const Shot&) { return is_active("操作盤"); });
        ASSERT_TRUE(
            run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
        wait_for("the sign window active", [](const Shot&) { return is_active("Vostrelin"); });
        wait_for("the panel whole in front after a click at " + std::to_string(x) + "," +
                     std::to_string(y),
                 [](const Shot& s) { return sign_box_pixels_over_the_panel(s) == 0; });
    }

    // The window manager stopped (as a busy machine may hold it back) while it lives: whatever the
    // program asks of it waits until then.
    struct ManagerStopped {
        ManagerStopped() { kill(manager_, SIGSTOP); }
        ~ManagerStopped() { kill(manager_, SIGCONT); }
        ManagerStopped(const ManagerStopped&) = delete;
        ManagerStopped& operator=(const ManagerStopped&) = delete;
    };

    // Waits until the program has built both windows and then used no processor time for a
    // while: it has made all its start-up requests and sleeps in its event loop.
    void wait_until_idle() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        long last = -2;
        int quiet = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const long ticks = cpu_ticks(program_);
            ASSERT_GE(ticks, 0) << "the program ended";
            const bool built = run(
                "xdotool search --name '^Vostrelin$' >/dev/null 2>&1 && "
                "xdotool search --name '^操作盤$' >/dev/null 2>&1");
            quiet = built && ticks == last ? quiet + 1 : 0;
            if (quiet == kQuietPolls) return;
            last = ticks;
            std::this_thread::sleep_for(50ms);
        }
        FAIL() << "the program never came to rest";
    }

    static constexpr int kQuietPolls = 6;  // 300 ms without a clock tick of processor time
    static inline pid_t manager_ = -1;
};

TEST_F(UnderWindowManager, PanelStaysInFrontWhereverTheSignWindowIsClickedAndStillTakesKeys) {
    // On the film, on the sign box, just left of the panel.
    for (const auto& [x, y] :
         {std::pair{kFrameLeft + 200, kFrameTop + 80}, std::pair{kSignLeft + 20, kSignTop + 20},
          std::pair{kPanelLeft - 3, kPanelTop + 100}})
        click_sign_window_expecting_the_panel_in_front(x, y);
    digit(1);
    digit(2);
    set_key();
    wait_for("frame 12", [](const Shot& s) { return shows_frame(s, 12); });
}

// A window manager that takes the windows over only once the program has shown both (held back
// on a busy machine; stopped outright here) still sees the panel as the sign window's own.
TEST_F(UnderWindowManager, PanelStaysInFrontWhenTheWindowManagerTakesTheWindowsOverLate) {
    stop(program_);
    {
        ManagerStopped stopped;
        program_ = spawn({VOSTRELIN_PROGRAM});
        ASSERT_GT(program_, 0);
        wait_until_idle();
    }
    wait_until_up();
    click_sign_window_expecting_the_panel_in_front(kFrameLeft + 200, kFrameTop + 80);
}

TEST_F(UnderWindowManager, ClosingTheSignWindowByItsCloseButtonEndsTheProgramAlsoMidGlide) {
    for (bool mid_glide : {false, true}) {
        SCOPED_TRACE(mid_glide ? "mid-glide" : "at rest");
        if (mid_glide) {
            start_program();
            digit(1);
            digit(2);
            set_key();
            wait_for("the glide to start", [](const Shot& s) { return !shows_frame(s, 0); });
        }
        close_sign_window();
        EXPECT_EQ(wait_for_end(), 0) << "the program did not end with status 0";
        EXPECT_FALSE(panel_window_shown());
        stop(program_);
    }
}

TEST_F(UnderWindowManager, ClosingThePanelMidGlideLetsTheGlideArriveInTheSignWindow) {
    digit(1);
    digit(2);
    set_key();
    wait_for("the glide to start", [](const Shot& s) { return !shows_frame(s, 0); });
    close_panel();
    wait_for("frame 12", [](const Shot& s) { return shows_frame(s, 12); });
    EXPECT_FALSE(panel_window_shown());
    EXPECT_TRUE(running()) << "the program ended with the panel";
}

// Activating the panel puts the focus on "0"; Tab walks the keys by their designed order.
TEST_F(UnderWindowManager, KeyboardWalksTheKeysInTheirDesignedOrder) {
    click_title_bar("操作盤", kPanelLeft, 124, false);
    ASSERT_TRUE(run("xdotool key space"));
    const int zero = lit_display_pixels(
        wait_for("\"0\" on the display", [](const Shot& s) { return lit_display_pixels(s) > 0; }));
    ASSERT_TRUE(run("xdotool key Tab space"));
    wait_for("\"01\" on the display", [&](const Shot& s) { return lit_display_pixels(s) > zero; });
    ASSERT_TRUE(run("xdotool key Tab Tab Tab Tab Tab Tab Tab Tab Tab space"));
    wait_for("the display cleared by \"CL\"",
             [](const Shot& s) { return lit_display_pixels(s) == 0; });
}

TEST_F(UnderWindowManager, WindowsDestroyedFromOutsideCountAsClosed) {
    destroying_the_windows_from_outside_closes_them();
}

TEST_F(RealWindows, WindowsDestroyedFromOutsideCountAsClosed) {
    destroying_the_windows_from_outside_closes_them();
}

// From the program's start on, Frame1's area shows the screen as it was (the window not drawn
// yet), then at most the frame's white (the film still being decoded), then frame 0: never
// another frame, nor the picture box's grey.
TEST_F(RealWindows, FirstFilmSeenAfterStartIsFrameZeroOrABlankWindow) {
    // Connected first: Xvfb resets once its last client has gone, and refuses connections
    // meanwhile.
    ScreenReader screen;
    stop(program_);
    auto film_area = [&] {
        return screen.read(kFrameLeft, kFrameTop, kFilmColumnsSeen, kFrameRows);
    };
    std::optional<Shot> before;
    const auto gone = std::chrono::steady_clock::now() + kPatience;
    while ((!(before = film_area()) || shows_frame(*before, 0)) &&
           std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(before) << "the screen could not be read";
    ASSERT_FALSE(shows_frame(*before, 0)) << "the last program's film still shows";

    program_ = spawn({VOSTRELIN_PROGRAM});
    ASSERT_GT(program_, 0);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int shots = 0;
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "frame 0 never showed";
        const std::optional<Shot> shot = film_area();
        ASSERT_TRUE(shot) << "the screen could not be read";
        ++shots;
        if (shows_frame(*shot, 0)) break;
        ASSERT_TRUE(shot->rgb == before->rgb || shows_blank(*shot))
            << "shot " << shots << " shows neither the screen as it was, nor white, nor frame 0";
    }
    RecordProperty("shots_before_frame_0", shots);
}

TEST_F(RealWindows, KeyedFrameGlidesIntoTheWindow) {
    digit(1);
    digit(2);
    set_key();
    wait_for("frame 12", [](const Shot& s) { return shows_frame(s, 12); });
}

TEST_F(RealWindows, FrameBeyondTheFilmIsRefusedOnTheDisplay) {
    const Shot before = *screenshot();
    ASSERT_EQ(lit_display_pixels(before), 0);
    digit(7);
    const int seven = lit_display_pixels(
        wait_for("7 on the display", [](const Shot& s) { return lit_display_pixels(s) > 0; }));
    digit(2);
    const Shot keyed = wait_for("72 on the display", [&](const Shot& s) {
        return lit_display_pixels(s) > 0 && lit_display_pixels(s) != seven;
    });
    set_key();
    const Shot refused = wait_for("the display to change", [&](const Shot& s) {
        return lit_display_pixels(s) > 0 && lit_display_pixels(s) != lit_display_pixels(keyed);
    });
    EXPECT_TRUE(shows_frame(refused, 0)) << "the film stays on frame 0";
}

TEST_F(RealWindows, StepUpFromFrameZeroBringsFrameOne) {
    step_up_key();
    wait_for("frame 1", [](const Shot& s) { return shows_frame(s, 1); });
}

// A screen of 8 bits a pixel (a colour map), which Qt cannot draw on.
class EightBitDisplay : public RealWindows {
  protected:
    static void SetUpTestSuite() { start_display("1024x768x8"); }
    void SetUp() override {}
};

TEST_F(EightBitDisplay, ProgramSaysItCannotDrawThereInOneLineAndExitsNonZero) {
    expect_refused_in_one_line("env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
                               "the screen has 8-bit colour");
}

TEST(NoDisplay, SaysSoInOneLineAndExitsNonZero) {
    expect_refused_in_one_line("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
                               "DISPLAY and WAYLAND_DISPLAY are not set");
    expect_refused_in_one_line("env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:65000", ":65000");
}

}  // namespace

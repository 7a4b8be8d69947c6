// Win32 window system in real windows under Wine without a window manager: setting up, closing
// windows at rest and mid-glide, keeping time, the error box.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/artwork.hpp"
#include "assets/assets.hpp"
#include "display/film.hpp"
#include "display/main.hpp"
#include "forms/runtime.hpp"
#include "forms/units.hpp"
#include "forms/win32/window_system.hpp"
#include "panel/sub1.hpp"
#include "support/shown_members.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* kFormClass = L"VostrelinForm";
constexpr const wchar_t* kSignCaption = L"Vostrelin";
constexpr const wchar_t* kPanelCaption = L"操作盤";
constexpr auto kPatience = 30s;    // bound on a loop that should end: then it is asked to stop
constexpr auto kLastResort = 15s;  // then, if it did not, the process ends
// Without a window manager Wine waits two seconds for a window state nobody sends whenever a
// window is hidden; nothing the program does at its own pace may take this long, however busy
// the machine is with other tests.
constexpr auto kNoStall = 1s;

double milliseconds(forms::Time t) {
    return std::chrono::duration<double, std::milli>(t).count();
}

BOOL CALLBACK add_form_window(HWND hwnd, LPARAM list) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    if (std::wstring(name) == kFormClass)
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    return TRUE;
}

// The forms' windows a thread has (this one unless told), shown or not.
std::vector<HWND> form_windows(DWORD thread = GetCurrentThreadId()) {
    std::vector<HWND> found;
    EnumThreadWindows(thread, add_form_window, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Bounds a loop from another thread. When patience runs out it says so and wakes the loop
// (which then stops: see Win32Windows::run); a loop stuck where it cannot stop (a hang, a
// modal box) ends the process rather than the test hanging.
class Watchdog {
  public:
    Watchdog() : loop_thread_(GetCurrentThreadId()), thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    bool expired() const { return expired_; }

  private:
    void watch() {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, kPatience, [this] { return done_; })) return;
        expired_ = true;
        PostThreadMessageW(loop_thread_, WM_NULL, 0, 0);
        if (wake_.wait_for(lock, kLastResort, [this] { return done_; })) return;
        std::fprintf(stderr, "window_test: the loop is stuck and did not stop when asked\n");
        std::fflush(stderr);
        std::_Exit(3);
    }

    DWORD loop_thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> expired_{false};
    std::thread thread_;
};

// The program in real windows, started as the program starts it.
class Win32Windows : public ::testing::Test {
  protected:
    // Without the film, the windows stand before it is there, as the program's may.
    enum class Film { Added, Later };
    explicit Win32Windows(forms::win32::TimerMaker make_timer = {}, Film film = Film::Added)
        : windows(runtime, std::move(make_timer)) {
        if (film == Film::Added)
            app::add_artwork(runtime);
        else
            app::add_sign_box(runtime);
        const forms::Time before = clock.now();
        runtime.start<display::main>();
        start_took = clock.now() - before;
        sign_window = FindWindowW(kFormClass, kSignCaption);
        panel_window = FindWindowW(kFormClass, kPanelCaption);
    }

    void SetUp() override {
        ASSERT_TRUE(sign_window && IsWindowVisible(sign_window)) << "no sign window";
        ASSERT_TRUE(panel_window && IsWindowVisible(panel_window)) << "no panel window";
    }

    panel::sub1& panel() { return forms::global<panel::sub1>(); }

    // The user closing a window with its close box; the step is done either way.
    static bool close(HWND hwnd) {
        EXPECT_TRUE(PostMessageW(hwnd, WM_CLOSE, 0, 0)) << "no window to close";
        return true;
    }

    // "1", "2", "行先SET" from frame 0: a glide to frame 12 of 1684 ticks.
    void request_frame_12() { request({1, 2}); }
    void request(std::initializer_list<std::int16_t> digits) {
        for (std::int16_t digit : digits) runtime.post_click(panel().Command1[digit]);
        runtime.post_click(panel().Command3);
    }
    bool gliding() const { return runtime.next_due().has_value(); }
    // From the glide's start to now, once it has arrived: every glide from frame 0 runs on
    // Timer1, one tick a millisecond.
    forms::Time glide_took() {
        return clock.now() - forms::global<display::main>().Timer1.started();
    }

    // One step of a scenario: what it waits for, and a check that it has come, which then does
    // the step's part and says true.
    struct Step {
        const char* awaited;
        std::function<bool()> done;
    };

    // Runs the window system's loop as the program does. Each time round, the first step not
    // done yet is tried. The program must end after the last step, within a generous bound.
    int run(const std::vector<Step>& steps) {
        std::size_t next = 0;
        Watchdog watchdog;
        std::optional<forms::Time> last_pass;
        const int code = windows.run([&] {
            const forms::Time now = clock.now();
            if (last_pass) longest_pause = std::max(longest_pause, now - *last_pass);
            last_pass = now;
            ++passes;
            if (watchdog.expired()) return true;
            while (next < steps.size() && steps[next].done()) ++next;
            return false;
        });
        if (watchdog.expired())
            ADD_FAILURE() << "the program did not end; waiting for "
                          << (next < steps.size() ? steps[next].awaited : "the end");
        else if (next < steps.size())
            ADD_FAILURE() << "the program ended before " << steps[next].awaited;
        return code;
    }

    forms::SteadyClock clock;
    forms::Runtime runtime{clock};
    forms::win32::Win32WindowSystem windows;
    HWND sign_window = nullptr;
    HWND panel_window = nullptr;
    forms::Time start_took{};
    // The longest time the loop did not come round: a machine busy with other tests holds a
    // process back for tens of milliseconds now and then, which the runtime catches up; a pause
    // past its backlog bound would drop ticks, and fails the check for a stall.
    forms::Time longest_pause{};
    int passes = 0;  // times the loop came round, each a wake-up

    // A glide's length, once the loop has come round to see its arrival, against its designed
    // length, within `tolerance`; the arrival may come up to one picture late, since the loop
    // wakes for pictures, not for ticks.
    void expect_glide_took(forms::Time took, forms::Time designed, double tolerance) {
        EXPECT_LT(longest_pause, kNoStall) << "the loop stalled";
        const double slack = milliseconds(designed) * tolerance;
        EXPECT_GE(milliseconds(took), milliseconds(designed) - slack);
        EXPECT_LE(milliseconds(took),
                  milliseconds(designed + forms::Runtime::kPicturePace) + slack)
            << "the loop paused up to " << milliseconds(longest_pause) << " ms";
    }
};

// Both windows come up without Wine's two-second wait for a window manager, and a click on a key
// is answered at once.
TEST_F(Win32Windows, StartsAndAnswersTheFirstClickWithoutStalling) {
    EXPECT_LT(start_took, kNoStall) << milliseconds(start_took) << " ms to show both windows";
    HWND one = FindWindowExW(panel_window, nullptr, L"BUTTON", L"1");
    ASSERT_TRUE(one);
    forms::Time posted{}, answered{};
    const int code = run({
        {"the click on \"1\"",
         [&] {
             posted = clock.now();
             return PostMessageW(one, BM_CLICK, 0, 0) != FALSE;
         }},
        {"the display to show \"1\"",
         [&] {
             if (panel().Label1.Caption.value() != "1") return false;
             answered = clock.now();
             return close(sign_window);
         }},
    });
    EXPECT_EQ(code, 0);
    EXPECT_LT(answered - posted, kNoStall)
        << milliseconds(answered - posted) << " ms; the loop paused up to "
        << milliseconds(longest_pause) << " ms";
}

TEST_F(Win32Windows, ClosingThePanelThenTheSignWindowEndsTheProgram) {
    const int code = run({
        {"the panel's close", [&] { return close(panel_window); }},
        {"the panel's window to go",
         [&] {
             if (IsWindow(panel_window)) return false;
             EXPECT_EQ(runtime.existing<panel::sub1>(), nullptr);
             EXPECT_TRUE(IsWindowVisible(sign_window)) << "the sign window went with the panel";
             EXPECT_TRUE(runtime.running());
             return close(sign_window);
         }},
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(IsWindow(sign_window));
    EXPECT_EQ(runtime.existing<display::main>(), nullptr);
    EXPECT_TRUE(form_windows().empty());
}

// The sign window lives for the whole run: closing it mid-glide ends the program, and the
// panel's window goes with it.
TEST_F(Win32Windows, ClosingTheSignWindowMidGlideEndsTheProgramWithThePanel) {
    request_frame_12();
    const int code = run({
        {"the glide to start", [&] { return gliding() && close(sign_window); }},
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(IsWindow(sign_window));
    EXPECT_FALSE(IsWindow(panel_window));
    EXPECT_TRUE(runtime.forms().empty());
    EXPECT_FALSE(gliding()) << "the glide was abandoned";
    EXPECT_TRUE(form_windows().empty());
}

// The panel is owned by the sign window, so it stands in front of it; Tab walks its keys by
// TabIndex and wraps round; the display and the sign window take no focus.
TEST_F(Win32Windows, PanelBelongsToTheSignWindowAndTabWalksItsKeysInTabIndexOrder) {
    EXPECT_EQ(GetWindow(panel_window, GW_OWNER), sign_window);
    EXPECT_EQ(GetWindow(sign_window, GW_OWNER), nullptr);
    HWND below = panel_window;
    while (below && below != sign_window) below = GetWindow(below, GW_HWNDNEXT);
    EXPECT_EQ(below, sign_window) << "the panel stands behind the sign window";

    const std::vector<const wchar_t*> designed = {L"0",  L"1",       L"2",       L"3",      L"4",
                                                  L"5",  L"6",       L"7",       L"8",      L"9",
                                                  L"CL", L"行先SET", L"  ↑コマ", L"送り↓  "};
    std::vector<std::wstring> walked;
    HWND key = GetNextDlgTabItem(panel_window, nullptr, FALSE);
    const HWND first = key;
    while (key && walked.size() <= designed.size()) {
        wchar_t caption[32] = {};
        GetWindowTextW(key, caption, 32);
        walked.emplace_back(caption);
        key = GetNextDlgTabItem(panel_window, key, FALSE);
        if (key == first) break;
    }
    EXPECT_EQ(walked, std::vector<std::wstring>(designed.begin(), designed.end()));
    EXPECT_EQ(key, first) << "Tab wraps round to \"0\"";

    for (HWND shown : {FindWindowExW(panel_window, nullptr, L"STATIC", nullptr), sign_window})
        EXPECT_FALSE(GetWindowLongPtrW(shown, GWL_STYLE) & WS_TABSTOP);
    const HWND in_sign_window = GetNextDlgTabItem(sign_window, nullptr, FALSE);
    EXPECT_FALSE(in_sign_window && (GetWindowLongPtrW(in_sign_window, GWL_STYLE) & WS_TABSTOP))
        << "nothing in the sign window takes the focus";
}

// Closing the panel mid-glide costs the glide no time (0 to 71: 9959 ticks of 1 ms), though Wine
// without a window manager waits two seconds whenever a window is hidden. The arrival gives the
// panel back through its global name, which loads it anew, hidden: it must not get a window, nor
// keep the program alive.
TEST_F(Win32Windows, PanelClosedMidGlideLeavesTheGlideOnTimeAndComesBackWithoutAWindow) {
    constexpr auto kGlide = 9959ms;
    request({7, 1});
    forms::Time took{};
    const int code = run({
        {"the glide to start", [&] { return gliding() && close(panel_window); }},
        {"the panel's window to go",
         [&] {
             if (IsWindow(panel_window)) return false;
             EXPECT_EQ(runtime.existing<panel::sub1>(), nullptr)
                 << "closed after the glide, not during it";
             EXPECT_TRUE(IsWindowVisible(sign_window));
             return true;
         }},
        {"the glide's arrival",
         [&] {
             if (gliding()) return false;
             took = glide_took();
             auto& sign = forms::global<display::main>();
             EXPECT_EQ(sign.Picture1.Top.value(), static_cast<float>(display::frame_position(71)));
             const panel::sub1* reloaded = runtime.existing<panel::sub1>();
             EXPECT_NE(reloaded, nullptr) << "the arrival did not load the panel again";
             if (reloaded) {
                 EXPECT_FALSE(reloaded->visible());
                 EXPECT_EQ(reloaded->Label1.Caption.value(), "71");
             }
             EXPECT_EQ(FindWindowW(kFormClass, kPanelCaption), nullptr)
                 << "the hidden panel got a window";
             EXPECT_EQ(form_windows(), std::vector<HWND>{sign_window});
             return close(sign_window);
         }},
    });
    EXPECT_EQ(code, 0) << "the hidden panel kept the program alive";
    expect_glide_took(took, kGlide, 0.01);
    EXPECT_FALSE(IsWindow(sign_window));
    EXPECT_TRUE(form_windows().empty());
}

// A form's window destroyed by something else than the window system closes its form, as its
// close box does: the panel first, then the sign window, which ends the program.
TEST_F(Win32Windows, WindowDestroyedFromOutsideClosesItsForm) {
    const int code = run({
        {"the panel's window destroyed", [&] { return DestroyWindow(panel_window) != FALSE; }},
        {"the panel closed",
         [&] {
             if (runtime.existing<panel::sub1>()) return false;
             EXPECT_TRUE(runtime.running());
             EXPECT_EQ(form_windows(), std::vector<HWND>{sign_window});
             return DestroyWindow(sign_window) != FALSE;
         }},
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(runtime.forms().empty());
    EXPECT_TRUE(form_windows().empty());
}

// The loop's timer handed out without the right to set it: the wait's own timeout wakes the loop
// for the ticks instead, neither stalling it nor letting it spin.
class Win32WindowsOnATimerThatCannotBeSet : public Win32Windows {
  protected:
    Win32WindowsOnATimerThatCannotBeSet()
        : Win32Windows([] { return CreateWaitableTimerExW(nullptr, nullptr, 0, SYNCHRONIZE); }) {}
};

TEST_F(Win32WindowsOnATimerThatCannotBeSet, GlideStillArrivesOnTimeWithoutSpinning) {
    constexpr auto kGlide = 1684ms;
    request_frame_12();
    forms::Time took{};
    int wakes = 0;
    const int code = run({
        {"the glide to start", [&] { return gliding(); }},
        {"the glide's arrival",
         [&] {
             ++wakes;
             if (gliding()) return false;
             took = glide_took();
             return close(sign_window);
         }},
    });
    EXPECT_EQ(code, 0);
    expect_glide_took(took, kGlide, 0.05);
    // The loop wakes once a picture while ticks run: far fewer wakes than ticks.
    EXPECT_LT(wakes, 1684) << "the loop spun";
}

// A glide of 1684 ticks of 1 ms wakes the loop about once a picture, not once a tick, and still
// delivers every tick and arrives on time.
TEST_F(Win32Windows, GlideWakesTheLoopAboutOnceAPictureWithEveryTickOnTime) {
    constexpr auto kGlide = 1684ms;
    constexpr int kTicks = 1684;
    auto& sign = forms::global<display::main>();
    int ticks = 0;
    sign.Timer1.on_timer = [&ticks, glide = sign.Timer1.on_timer] {
        ++ticks;
        glide();
    };
    request_frame_12();
    int passes_before = 0, glide_passes = 0;
    forms::Time took{};
    const int code = run({
        {"the glide to start",
         [&] {
             passes_before = passes;
             return gliding();
         }},
        {"the glide's arrival",
         [&] {
             if (gliding()) return false;
             took = glide_took();
             glide_passes = passes - passes_before;
             return close(sign_window);
         }},
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ticks, kTicks);
    expect_glide_took(took, kGlide, 0.01);
    // About 105 pictures; the display's "WAIT" and the arrival's paints add a few wakes. Waking
    // every 4 ms would take 421, every tick 1684.
    const int pictures = static_cast<int>(kGlide / forms::Runtime::kPicturePace) + 1;
    EXPECT_LE(glide_passes, 2 * pictures) << "the loop woke for nothing to see";
}

// A runtime error and the text its box must show.
struct ErrorCase {
    const char* name;
    std::function<void(forms::Runtime&, panel::sub1&)> cause;
    const wchar_t* shown;
};

// Names the case in test listings.
void PrintTo(const ErrorCase& error, std::ostream* out) {
    *out << error.name;
}

class Win32WindowsErrorBox : public Win32Windows,
                             public ::testing::WithParamInterface<ErrorCase> {};

// A runtime error stops the program: the loop shows the box once the failing handler has unwound
// and the runtime has come back to it, its text as the runtime reports it, however far from ASCII;
// no window of the program takes a click while it is up; then the program ends with status 1.
TEST_P(Win32WindowsErrorBox, ShowsTheReportModalToEveryWindowThenEndsNonZero) {
    GetParam().cause(runtime, panel());
    // The box is modal: it is read and dismissed from another thread.
    const DWORD loop_thread = GetCurrentThreadId();
    std::wstring shown;
    int boxes = 0;
    std::vector<HWND> enabled_under_the_box;
    std::atomic<bool> stop{false};
    std::thread dismisser([&] {
        while (!stop) {
            if (HWND box = FindWindowW(L"#32770", kSignCaption)) {
                wchar_t text[256] = {};
                GetDlgItemTextW(box, 0xFFFF, text, 256);  // the message box's text
                shown = text;
                ++boxes;
                for (HWND form : form_windows(loop_thread))
                    if (IsWindowEnabled(form)) enabled_under_the_box.push_back(form);
                SendMessageW(box, WM_COMMAND, IDOK, 0);
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    const int code = run({});
    stop = true;
    dismisser.join();
    EXPECT_EQ(shown, GetParam().shown);
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(enabled_under_the_box.empty()) << "a window took clicks under the box";
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(runtime.running());
}

INSTANTIATE_TEST_SUITE_P(
    , Win32WindowsErrorBox,
    ::testing::Values(
        ErrorCase{"FailedAccessInATick",
                  [](forms::Runtime& runtime, panel::sub1& keys) {
                      forms::testing::fail_access(runtime, "main.Picture1", "Top",
                                                  forms::Access::Write);
                      runtime.post_click(keys.Koma[0]);
                  },
                  L"Run-time error '440':\n\nMethod 'Top' of object 'main.Picture1' failed"},
        ErrorCase{"TextBeyondAscii",
                  [](forms::Runtime& runtime, panel::sub1& keys) {
                      keys.Command2.on_click = [](std::int16_t) {
                          throw forms::RuntimeError(forms::errors::overflow, "Überlauf im 操作盤");
                      };
                      runtime.post_click(keys.Command2);
                  },
                  L"Run-time error '6':\n\nÜberlauf im 操作盤"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

struct FindChild {
    const forms::Control* control;
    HWND found;
};

BOOL CALLBACK match_child(HWND hwnd, LPARAM search) {
    auto* find = reinterpret_cast<FindChild*>(search);
    if (GetWindowLongPtrW(hwnd, GWLP_USERDATA) != reinterpret_cast<LONG_PTR>(find->control))
        return TRUE;
    find->found = hwnd;
    return FALSE;
}

// The child window that shows a control.
HWND child(HWND top, const forms::Control& control) {
    FindChild find{&control, nullptr};
    EnumChildWindows(top, match_child, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

// A child window's area in its parent's client area.
RECT area(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::wstring text_of(HWND hwnd) {
    wchar_t text[64] = {};
    GetWindowTextW(hwnd, text, 64);
    return text;
}

// A window's pixel as painted now.
COLORREF pixel(HWND hwnd, int x, int y) {
    UpdateWindow(hwnd);
    HDC dc = GetDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
}

LONG font_height(HWND hwnd) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfHeight;
}

// The colours a label's parent hands it for its text and background.
std::pair<COLORREF, COLORREF> label_colours(HWND label) {
    HDC dc = CreateCompatibleDC(nullptr);
    SendMessageW(GetParent(label), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(label));
    std::pair<COLORREF, COLORREF> colours{GetTextColor(dc), GetBkColor(dc)};
    DeleteDC(dc);
    return colours;
}

// Every property a window shows reaches its window when the program writes it, one row per kind
// of control and member. A form's Enabled and a timer's Interval show nothing.
TEST_F(Win32Windows, EachShownPropertyReachesItsWindow) {
    auto& sign = forms::global<display::main>();
    auto& keys = panel();
    HWND frame = child(sign_window, sign.Frame1);
    HWND film = child(sign_window, sign.Picture1);
    HWND label = child(panel_window, keys.Label1);
    HWND key = child(panel_window, keys.Command2);
    ASSERT_TRUE(frame && film && label && key);
    const std::uint8_t* corner = assets::sign_box().pixel(0, 0);
    const COLORREF sign_box_corner = RGB(corner[0], corner[1], corner[2]);
    testing_support::expect_each_member_shown({
        {"form's place", forms::Member::Placement, [&] { sign.Left = 1500; },
         [&] {
             POINT origin{0, 0};
             ClientToScreen(sign_window, &origin);
             return origin.x == 100;
         }},
        {"form's caption", forms::Member::Caption, [&] { sign.Caption = "Sign"; },
         [&] { return text_of(sign_window) == L"Sign"; }},
        {"form's picture", forms::Member::Picture, [&] { keys.Picture = display::kSignBoxPicture; },
         [&] { return pixel(panel_window, 0, 0) == sign_box_corner; }},
        {"frame's place", forms::Member::Placement, [&] { sign.Frame1.Top = 1500; },
         [&] { return area(frame).top == 100; }},
        {"frame's colour", forms::Member::BackColor,
         [&] {
             sign.Frame1.BackColor = forms::Color{1, 2, 3};
         },
         [&] { return pixel(frame, 600, 0) == RGB(1, 2, 3); }},
        {"picture box's place", forms::Member::Placement, [&] { sign.Picture1.Left = 150; },
         [&] { return area(film).left == 10; }},
        {"picture box's picture", forms::Member::Picture,
         [&] {
             sign.Picture1.Top = 0;
             sign.Picture1.Picture = display::kSignBoxPicture;
         },
         [&] { return pixel(film, 0, 0) == sign_box_corner; }},
        {"picture box's colour", forms::Member::BackColor,
         [&] {
             sign.Picture1.Picture = "";
             sign.Picture1.BackColor = forms::Color{4, 5, 6};
         },
         [&] { return pixel(film, 0, 0) == RGB(4, 5, 6); }},
        {"label's place", forms::Member::Placement, [&] { keys.Label1.Width = 300; },
         [&] { return area(label).right - area(label).left == 20; }},
        {"label's caption", forms::Member::Caption, [&] { keys.Label1.Caption = "34"; },
         [&] { return text_of(label) == L"34"; }},
        {"label's colour", forms::Member::BackColor,
         [&] {
             keys.Label1.BackColor = forms::Color{7, 8, 9};
         },
         [&] { return label_colours(label).second == RGB(7, 8, 9); }},
        {"label's text colour", forms::Member::ForeColor,
         [&] {
             keys.Label1.ForeColor = forms::Color{10, 11, 12};
         },
         [&] { return label_colours(label).first == RGB(10, 11, 12); }},
        {"label's font", forms::Member::Font,
         [&] {
             keys.Label1.Font = forms::StdFont{"IPAGothic", 30};
         },
         [&] { return font_height(label) == -40; }},
        {"key's place", forms::Member::Placement, [&] { keys.Command2.Height = 600; },
         [&] { return area(key).bottom - area(key).top == 40; }},
        {"key's caption", forms::Member::Caption, [&] { keys.Command2.Caption = "C"; },
         [&] { return text_of(key) == L"C"; }},
        {"key's font", forms::Member::Font,
         [&] {
             keys.Command2.Font = forms::StdFont{"IPAGothic", 15};
         },
         [&] { return font_height(key) == -20; }},
    });
}

// What a window shows of the film, read back from its pixels as they stand.
enum class FilmShown { Blank, FrameZero, Other };

std::ostream& operator<<(std::ostream& out, FilmShown shown) {
    return out << (shown == FilmShown::Blank       ? "blank"
                   : shown == FilmShown::FrameZero ? "frame 0"
                                                   : "something else");
}

FilmShown film_shown(HWND film_window, const forms::PictureBox& box) {
    RECT client;
    GetClientRect(film_window, &client);
    const int width = client.right, height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC window_dc = GetDC(film_window);
    HDC copy = CreateCompatibleDC(window_dc);
    HBITMAP bitmap = CreateDIBSection(copy, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(copy, bitmap);
    BitBlt(copy, 0, 0, width, height, window_dc, 0, 0, SRCCOPY);
    // The window covers the film window from its top-left corner; the film stands where its
    // box's place puts it.
    const forms::PixelArea at = forms::to_pixels(box);
    const forms::Picture& film = assets::film();
    bool blank = true, frame_zero = true;
    const auto* pixel = static_cast<const std::uint32_t*>(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, ++pixel) {
            const std::uint8_t* want = film.pixel(x - at.left, y - at.top);
            blank = blank && (*pixel & 0xFFFFFF) == 0xFFFFFF;
            frame_zero = frame_zero && (*pixel & 0xFFFFFF) == (std::uint32_t{want[0]} << 16 |
                                                               std::uint32_t{want[1]} << 8 |
                                                               want[2]);
        }
    SelectObject(copy, old);
    DeleteObject(bitmap);
    DeleteDC(copy);
    ReleaseDC(film_window, window_dc);
    return blank ? FilmShown::Blank : frame_zero ? FilmShown::FrameZero : FilmShown::Other;
}

// The program's windows before its film is decoded.
class Win32WindowsBeforeTheFilm : public Win32Windows {
  protected:
    Win32WindowsBeforeTheFilm() : Win32Windows({}, Film::Later) {}
};

// The program builds its windows while the film decodes on a thread of its own: until the film
// reaches the loop the film window shows blank, the frame's white, then frame 0, and nothing
// else on the way.
TEST_F(Win32WindowsBeforeTheFilm, FilmWindowShowsBlankUntilTheFilmComesThenFrameZero) {
    const forms::PictureBox& box = forms::global<display::main>().Picture1;
    HWND film_window = child(sign_window, box);
    ASSERT_TRUE(film_window);
    EXPECT_EQ(film_shown(film_window, box), FilmShown::Blank);
    std::vector<FilmShown> seen;
    app::FilmDecode film([&] { windows.post([&] { film.add(runtime); }); });
    const int code = run({
        {"frame 0 in the film window",
         [&] {
             const FilmShown now = film_shown(film_window, box);
             if (seen.empty() || seen.back() != now) seen.push_back(now);
             return now == FilmShown::FrameZero && close(sign_window);
         }},
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), FilmShown::Other), 0)
        << "shown on the way: " << ::testing::PrintToString(seen);
}

// At the film's end the film window shrinks to the part of the film its frame still shows. It is
// drawn whole there and then, with the part of the frame it no longer covers: nothing is left to
// paint a second time, or only after the loop wakes once more.
TEST_F(Win32Windows, FilmWindowShrunkAtTheFilmsEndIsPaintedWithTheFrameAtOnce) {
    auto& sign = forms::global<display::main>();
    HWND frame = child(sign_window, sign.Frame1);
    HWND film = child(sign_window, sign.Picture1);
    ASSERT_TRUE(frame && film);
    UpdateWindow(sign_window);  // what the start left to paint
    const RECT before = area(film);
    RECT inside;
    GetClientRect(frame, &inside);
    // The film's last rows in the top half of the frame.
    const int film_rows = forms::to_pixels(sign.Picture1).height;
    sign.Picture1.Top = static_cast<float>(-(film_rows - inside.bottom / 2)) * forms::kTwipsPerPixel;
    const RECT after = area(film);
    ASSERT_LT(after.bottom, before.bottom) << "the film window did not shrink";
    EXPECT_FALSE(GetUpdateRect(film, nullptr, FALSE)) << "the film window waits to be painted again";
    EXPECT_FALSE(GetUpdateRect(frame, nullptr, FALSE)) << "the frame waits to be painted";
    const forms::Color back = sign.Frame1.BackColor.value();
    EXPECT_EQ(pixel(frame, (after.left + after.right) / 2, after.bottom + 1),
              RGB(back.red, back.green, back.blue));
    // The film's last row, at its place in the frame.
    const forms::PixelArea at = forms::to_pixels(sign.Picture1);
    const forms::Picture& pictures = assets::film();
    const int row = at.top + pictures.height - 1;
    ASSERT_TRUE(row >= after.top && row < after.bottom) << "the film's end is out of sight";
    const std::uint8_t* last = pictures.pixel(after.left - at.left, pictures.height - 1);
    EXPECT_EQ(pixel(film, 0, row - after.top), RGB(last[0], last[1], last[2]));
}

// ---- setting up and tearing down --------------------------------------------------------

// The window system cannot be set up without its timer: it says which call failed and why,
// rather than leave the loop to spin on a missing timer later.
TEST(Win32WindowSystemSetUp, TimerThatCannotBeMadeIsReportedWithItsCause) {
    forms::SteadyClock clock;
    forms::Runtime runtime(clock);
    std::optional<std::string> reported;
    try {
        forms::win32::Win32WindowSystem windows(runtime, [] {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        });
    } catch (const forms::win32::SetupError& e) {
        reported = e.what();
    }
    ASSERT_TRUE(reported) << "no error";
    EXPECT_TRUE(reported->starts_with("CreateWaitableTimerExW failed: ")) << *reported;
    EXPECT_TRUE(reported->ends_with(" (error 8)")) << *reported;
    EXPECT_GT(reported->size(), std::string("CreateWaitableTimerExW failed:  (error 8)").size())
        << "no reason given";
    EXPECT_EQ(reported->find('\n'), std::string::npos) << "not one line";
    EXPECT_TRUE(form_windows().empty());
}

// Every window the window system built goes with it, also an owner built for the window it owns
// and never shown; an owned window waits for its owner to be on the screen; and the windows go
// without a hide to wait for: an owner destroyed first would hide the windows it owns.
TEST(Win32WindowSystemSetUp, GoingDestroysEveryWindowItBuiltWithoutStalling) {
    for (bool owner_shown : {false, true}) {
        SCOPED_TRACE(owner_shown ? "owner shown" : "owner never shown");
        forms::SteadyClock clock;
        forms::Runtime runtime(clock);
        std::optional<forms::win32::Win32WindowSystem> windows(std::in_place, runtime);
        forms::Form owner("owner"), owned("owned"), apart("apart");
        for (forms::Form* form : {&owner, &owned, &apart}) form->Caption.design(form->name());
        windows->show_form(owned, &owner);
        windows->show_form(apart, nullptr);
        if (owner_shown) windows->show_form(owner, nullptr);
        HWND owner_window = FindWindowW(kFormClass, L"owner");
        HWND owned_window = FindWindowW(kFormClass, L"owned");
        ASSERT_TRUE(owner_window && owned_window && FindWindowW(kFormClass, L"apart"));
        EXPECT_EQ(GetWindow(owned_window, GW_OWNER), owner_window);
        EXPECT_EQ(IsWindowVisible(owner_window) != FALSE, owner_shown);
        EXPECT_EQ(IsWindowVisible(owned_window) != FALSE, owner_shown)
            << "the owned window is on the screen without its owner";
        const forms::Time before = clock.now();
        windows.reset();
        EXPECT_LT(clock.now() - before, kNoStall) << milliseconds(clock.now() - before) << " ms";
        EXPECT_TRUE(form_windows().empty());
    }
}

}  // namespace

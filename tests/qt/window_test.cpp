// The Qt window system offscreen: windows and keys where the designs put them, the film pixel for
// pixel, the closing of windows and the error box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include "app/artwork.hpp"
#include "assets/assets.hpp"
#include "display/film.hpp"
#include "display/main.hpp"
#include "forms/qt/picture_decoding.hpp"
#include "forms/qt/widgets.hpp"
#include "forms/qt/window_system.hpp"
#include "forms/runtime.hpp"
#include "forms/units.hpp"
#include "panel/sub1.hpp"
#include "support/shown_members.hpp"

namespace {

using display::frame_position;

constexpr QRect kFrameArea{72, 64, 601, 177};  // Frame1 in the sign window's client area
constexpr int kFilmColumns = 600;              // Picture1's width: the film's columns that show
constexpr int kFramePixels = 187;
constexpr int kFrameTopInWindow = 8;  // film rows above Frame1's top at every frame

class QtWindows : public ::testing::Test {
  protected:
    // The windows are built with the film already decoded, or while it still is.
    explicit QtWindows(bool film_decoded = true) {
        if (film_decoded)
            app::add_artwork(runtime);
        else
            runtime.add_picture(display::kSignBoxPicture, assets::sign_box());
        runtime.start<display::main>();
    }

    display::main& sign() { return forms::global<display::main>(); }
    panel::sub1& panel() { return forms::global<panel::sub1>(); }

    QWidget& widget(const forms::Control& control) {
        QWidget* w = windows.widget(control);
        if (!w) throw std::runtime_error("no widget for " + control.path());
        return *w;
    }
    QImage grab(const forms::Form& form) {
        windows.apply_moves();  // what the screen shows once the pending moves have been shown
        return widget(form).grab().toImage().convertToFormat(QImage::Format_RGB888);
    }

    // Runs the event loop as the program does, calling `step` every few milliseconds until the
    // runtime ends it; a program that never ends fails after a generous bound.
    int run(const std::function<void()>& step) {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, step);
        poll.start(5);
        bool timed_out = false;
        QTimer::singleShot(20000, [&] {
            timed_out = true;
            QApplication::closeAllWindows();
            QCoreApplication::exit(99);
        });
        const int code = windows.exec();
        EXPECT_FALSE(timed_out) << "the program did not end";
        return code;
    }

    // Runs the event loop until `done` holds, or fails after a generous bound.
    static void loop_until(const std::function<bool()>& done) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done()) loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    forms::SteadyClock clock;
    forms::Runtime runtime{clock};
    forms::qt::QtWindowSystem windows{runtime};
};

// Counts the events of one type a widget receives.
class EventCounter : public QObject {
  public:
    EventCounter(QEvent::Type type, int& count) : type_(type), count_(count) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++count_;
        return false;
    }

  private:
    QEvent::Type type_;
    int& count_;
};

QRgb film_pixel(int x, int y) {
    const std::uint8_t* p = assets::film().pixel(x, y);
    return qRgb(p[0], p[1], p[2]);
}

QRgb sign_box_pixel(int x, int y) {
    const std::uint8_t* p = assets::sign_box().pixel(x, y);
    return qRgb(p[0], p[1], p[2]);
}

// What Frame1's area must show with frame n in the window: film rows 187n+8 onwards in the
// columns Picture1 covers, Picture1's colour below the film's end, Frame1's white elsewhere.
QRgb expected_in_frame(int frame, int x, int y) {
    const int film_row = kFramePixels * frame + kFrameTopInWindow + y;
    const int picture_rows = forms::to_pixels(200000);
    if (x >= kFilmColumns || film_row >= picture_rows) return qRgb(255, 255, 255);
    if (film_row >= assets::film().height) return qRgb(212, 208, 200);
    return film_pixel(x, film_row);
}

// Expects the sign window to show the sign box pixel for pixel, and in Frame1's area frame n, or
// nothing but the frame's white while the film is not there.
void expect_sign_window(const QImage& shot, std::optional<int> frame) {
    ASSERT_EQ(shot.size(), QSize(753, 313))
        << "the sign box's bottom 3 rows lie outside the window";
    int wrong = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QPoint at(x, y);
            QRgb expected = sign_box_pixel(x, y);
            if (kFrameArea.contains(at))
                expected =
                    frame ? expected_in_frame(*frame, x - kFrameArea.left(), y - kFrameArea.top())
                          : qRgb(255, 255, 255);
            if (shot.pixel(at) != expected && ++wrong <= 5)
                ADD_FAILURE() << (frame ? "frame " + std::to_string(*frame) : "no film") << " at ("
                              << x << "," << y << "): " << std::hex << shot.pixel(at)
                              << " instead of " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

class FilmInWindow : public QtWindows, public ::testing::WithParamInterface<int> {};

TEST_P(FilmInWindow, ShowsTheFrameAndTheSignBoxPixelForPixel) {
    const int frame = GetParam();
    sign().Picture1.Top = static_cast<float>(frame_position(frame));
    expect_sign_window(grab(sign()), frame);
}

INSTANTIATE_TEST_SUITE_P(Frames, FilmInWindow, ::testing::Values(0, 12, 70, 71));

// The windows are built and shown while the film is still being decoded.
class FilmStillDecoding : public QtWindows {
  protected:
    FilmStillDecoding() : QtWindows(false) {}

    // The film decoded on a thread of its own, which ends only once `decoded` is set, and
    // handed to the runtime.
    std::unique_ptr<forms::qt::PictureDecoding> decode_film() {
        auto film = std::make_unique<forms::qt::PictureDecoding>(
            [held = held_.get_future().share()]() -> const forms::Picture& {
                held.wait();
                return assets::film();
            });
        film->add_to(runtime, display::kFilmPicture);
        return film;
    }
    void decoded() { held_.set_value(); }

  private:
    std::promise<void> held_;
};

// Until the film comes its window shows the frame's white, never the picture box's grey nor any
// frame; then frame 0, where the film stands at start.
TEST_F(FilmStillDecoding, FilmWindowIsWhiteUntilTheFilmComesThenShowsFrameZero) {
    expect_sign_window(grab(sign()), std::nullopt);
    runtime.add_picture(display::kFilmPicture, assets::film());
    expect_sign_window(grab(sign()), 0);
}

TEST_F(FilmStillDecoding, FilmDecodedOnItsOwnThreadReachesTheWindowFromTheEventLoop) {
    const auto film = decode_film();
    expect_sign_window(grab(sign()), std::nullopt);
    decoded();
    loop_until([&] { return runtime.picture(display::kFilmPicture) != nullptr; });
    expect_sign_window(grab(sign()), 0);
}

// The program ends while the film is still being decoded: the thread is waited for, and nothing
// reaches the runtime afterwards, not even a hand-over already posted.
TEST_F(FilmStillDecoding, DecodingOutlivedByNoHandOver) {
    {
        const auto film = decode_film();
        decoded();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(runtime.picture(display::kFilmPicture), nullptr);
    expect_sign_window(grab(sign()), std::nullopt);
}

TEST_F(QtWindows, FrameSeventyOneShowsThePictureBoxColourAboveWhite) {
    sign().Picture1.Top = static_cast<float>(frame_position(71));
    const QImage shot = grab(sign());
    for (int y = 0; y < kFrameArea.height(); ++y) {
        const QRgb expected = y < 48 ? qRgb(212, 208, 200) : qRgb(255, 255, 255);
        for (int x : {0, 300, 599})
            ASSERT_EQ(shot.pixel(kFrameArea.left() + x, kFrameArea.top() + y), expected)
                << x << "," << y;
        ASSERT_EQ(shot.pixel(kFrameArea.right(), kFrameArea.top() + y), qRgb(255, 255, 255));
    }
}

TEST_F(QtWindows, PictureMovesByTopInPixelsRoundedInsideTheFrame) {
    struct Case {
        float top;
        int pixel_top;
    };
    for (Case c : {Case{-120, -8}, {-130, -9}, {-140, -9}, {-160, -11}, {-2925, -195}, {0, 0}}) {
        sign().Picture1.Top = c.top;
        windows.apply_moves();
        const QWidget& picture = widget(sign().Picture1);
        EXPECT_EQ(picture.geometry(), QRect(0, c.pixel_top, 600, 13333)) << c.top;
        EXPECT_EQ(picture.parentWidget(), &widget(sign().Frame1));
    }
}

// Moves made outside the loop's passes (here, by the test) wait for a pass of their own, which
// shows only the latest: it arrives without anything else happening.
TEST_F(QtWindows, PictureMovesWaitForThePassThatShowsTheLatestOnly) {
    QWidget& picture = widget(sign().Picture1);
    const QRect before = picture.geometry();
    int moves = 0;
    EventCounter counter(QEvent::Move, moves);
    picture.installEventFilter(&counter);
    for (float top : {-140.f, -160.f, -2925.f}) sign().Picture1.Top = top;
    EXPECT_EQ(picture.geometry(), before) << "each tick moved the widget";

    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (picture.geometry().top() == -195) loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(picture.geometry(), QRect(0, -195, 600, 13333))
        << "the last position never reached the screen";
    EXPECT_EQ(moves, 1) << "the positions between were shown too";
}

TEST_F(QtWindows, WindowsStandAtTheirClientPositionsPanelOwnedByTheSignWindow) {
    EXPECT_EQ(widget(sign()).geometry(), QRect(37, 141, 753, 313));
    EXPECT_EQ(widget(panel()).geometry(), QRect(699, 175, 124, 222));
    EXPECT_EQ(widget(sign()).windowTitle(), "Vostrelin");
    EXPECT_EQ(widget(panel()).windowTitle(), "操作盤");
    EXPECT_TRUE(widget(sign()).isVisible());
    EXPECT_TRUE(widget(panel()).isVisible());
    // The panel belongs to the sign window, so a window manager keeps it in front.
    ASSERT_NE(widget(panel()).windowHandle(), nullptr);
    EXPECT_EQ(widget(panel()).windowHandle()->transientParent(), widget(sign()).windowHandle());
}

TEST_F(QtWindows, KeysStandAtTheirDesignedRectanglesWithTheirCaptions) {
    struct Key {
        const forms::CommandButton* key;
        QRect rect;
        const char* caption;
        int pixel_size;
    };
    panel::sub1& p = panel();
    const Key keys[] = {
        {&p.Command1[1], {16, 40, 33, 33}, "1", 29},
        {&p.Command1[2], {48, 40, 33, 33}, "2", 29},
        {&p.Command1[3], {80, 40, 33, 33}, "3", 29},
        {&p.Command1[4], {16, 72, 33, 33}, "4", 29},
        {&p.Command1[5], {48, 72, 33, 33}, "5", 29},
        {&p.Command1[6], {80, 72, 33, 33}, "6", 29},
        {&p.Command1[7], {16, 104, 33, 33}, "7", 29},
        {&p.Command1[8], {48, 104, 33, 33}, "8", 29},
        {&p.Command1[9], {80, 104, 33, 33}, "9", 29},
        {&p.Command1[0], {48, 136, 33, 33}, "0", 29},
        {&p.Command2, {16, 136, 33, 33}, "CL", 19},
        {&p.Command3, {16, 168, 97, 25}, "行先SET", 13},
        {&p.Koma[0], {16, 192, 49, 25}, "  ↑コマ", 11},
        {&p.Koma[1], {64, 192, 49, 25}, "送り↓  ", 11},
    };
    for (const Key& k : keys) {
        auto* button = qobject_cast<QPushButton*>(&widget(*k.key));
        ASSERT_NE(button, nullptr) << k.key->path();
        EXPECT_EQ(button->geometry(), k.rect) << k.key->path();
        EXPECT_EQ(button->text(), QString::fromUtf8(k.caption)) << k.key->path();
        EXPECT_EQ(QFontInfo(button->font()).family(), "IPAPGothic") << k.key->path();
        EXPECT_EQ(button->font().pixelSize(), k.pixel_size) << k.key->path();
    }
}

TEST_F(QtWindows, DisplayShowsItsCaptionGreenOnBlackInAHeavyGothic) {
    auto* display = qobject_cast<QLabel*>(&widget(panel().Label1));
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->geometry(), QRect(16, 8, 97, 33));
    EXPECT_EQ(QFontInfo(display->font()).family(), "Noto Sans CJK JP");
    EXPECT_GE(QFontInfo(display->font()).weight(), QFont::Bold);
    EXPECT_EQ(display->font().pixelSize(), 27);

    panel().Label1.Caption = "Error";
    EXPECT_EQ(display->text(), "Error");
    const QImage shot = display->grab().toImage();
    int green = 0, other = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            if (c == qRgb(0, 255, 0))
                ++green;
            else if (qRed(c) != 0 || qBlue(c) != 0)
                ++other;
        }
    EXPECT_GT(green, 50) << "the caption is drawn in the display's green";
    EXPECT_EQ(other, 0) << "nothing but green on black";
}

// Every property a window shows reaches its widget when the program writes it, one row per kind
// of control and member. A form's Enabled and a timer's Interval show nothing.
TEST_F(QtWindows, EachShownPropertyReachesItsWidget) {
    auto colour_of = [](const QWidget& w, QPalette::ColorRole role) {
        return w.palette().color(role);
    };
    auto pixel_of = [this](const forms::Control& c) {
        windows.apply_moves();
        return widget(c).grab().toImage().pixelColor(0, 0);
    };
    const QRgb sign_box_corner = sign_box_pixel(0, 0);
    testing_support::expect_each_member_shown({
        {"form's place", forms::Member::Placement, [&] { sign().Left = 1500; },
         [&] { return widget(sign()).geometry().x() == 100; }},
        {"form's caption", forms::Member::Caption, [&] { sign().Caption = "Sign"; },
         [&] { return widget(sign()).windowTitle() == "Sign"; }},
        {"form's picture", forms::Member::Picture,
         [&] { panel().Picture = display::kSignBoxPicture; },
         [&] { return pixel_of(panel()).rgb() == sign_box_corner; }},
        {"frame's place", forms::Member::Placement, [&] { sign().Frame1.Top = 1500; },
         [&] { return widget(sign().Frame1).y() == 100; }},
        {"frame's colour", forms::Member::BackColor,
         [&] {
             sign().Frame1.BackColor = forms::Color{1, 2, 3};
         },
         [&] { return colour_of(widget(sign().Frame1), QPalette::Window) == QColor(1, 2, 3); }},
        {"picture box's place", forms::Member::Placement, [&] { sign().Picture1.Left = 150; },
         [&] { return windows.apply_moves(), widget(sign().Picture1).x() == 10; }},
        {"picture box's picture", forms::Member::Picture,
         [&] {
             sign().Picture1.Top = 0;
             sign().Picture1.Picture = display::kSignBoxPicture;
         },
         [&] { return pixel_of(sign().Picture1).rgb() == sign_box_corner; }},
        {"picture box's colour", forms::Member::BackColor,
         [&] {
             sign().Picture1.Picture = "";
             sign().Picture1.BackColor = forms::Color{4, 5, 6};
         },
         [&] { return pixel_of(sign().Picture1) == QColor(4, 5, 6); }},
        {"label's place", forms::Member::Placement, [&] { panel().Label1.Width = 300; },
         [&] { return widget(panel().Label1).width() == 20; }},
        {"label's caption", forms::Member::Caption, [&] { panel().Label1.Caption = "34"; },
         [&] { return qobject_cast<QLabel*>(&widget(panel().Label1))->text() == "34"; }},
        {"label's colour", forms::Member::BackColor,
         [&] {
             panel().Label1.BackColor = forms::Color{7, 8, 9};
         },
         [&] { return colour_of(widget(panel().Label1), QPalette::Window) == QColor(7, 8, 9); }},
        {"label's text colour", forms::Member::ForeColor,
         [&] {
             panel().Label1.ForeColor = forms::Color{10, 11, 12};
         },
         [&] {
             return colour_of(widget(panel().Label1), QPalette::WindowText) == QColor(10, 11, 12);
         }},
        {"label's font", forms::Member::Font,
         [&] {
             panel().Label1.Font = forms::StdFont{"IPAGothic", 30};
         },
         [&] { return widget(panel().Label1).font().pixelSize() == 40; }},
        {"key's place", forms::Member::Placement, [&] { panel().Command2.Height = 600; },
         [&] { return widget(panel().Command2).height() == 40; }},
        {"key's caption", forms::Member::Caption, [&] { panel().Command2.Caption = "C"; },
         [&] { return qobject_cast<QPushButton*>(&widget(panel().Command2))->text() == "C"; }},
        {"key's font", forms::Member::Font,
         [&] {
             panel().Command2.Font = forms::StdFont{"IPAGothic", 15};
         },
         [&] { return widget(panel().Command2).font().pixelSize() == 20; }},
    });
}

TEST_F(QtWindows, DisabledPanelKeepsItsLook) {
    const QImage before = grab(panel());
    panel().Enabled = false;
    EXPECT_EQ(grab(panel()), before);
    for (const auto& key : panel().Command1) EXPECT_TRUE(widget(*key).isEnabled());
}

// Tab walks the keys by TabIndex and wraps round; the display and the sign window take no
// focus; the focus starts on "0"; Space presses the focused key.
TEST_F(QtWindows, KeysTakeTheFocusInTabIndexOrderStartingOnZeroAndSpacePressesThem) {
    panel::sub1& p = panel();
    const std::vector<const forms::Control*> designed = {
        &p.Command1[0], &p.Command1[1], &p.Command1[2], &p.Command1[3], &p.Command1[4],
        &p.Command1[5], &p.Command1[6], &p.Command1[7], &p.Command1[8], &p.Command1[9],
        &p.Command2,    &p.Command3,    &p.Koma[0],     &p.Koma[1]};
    QWidget& first = widget(p.Command1[0]);
    std::vector<const QWidget*> walked;
    QWidget* w = &first;
    do {
        if (w->focusPolicy() & Qt::TabFocus) walked.push_back(w);
        w = w->nextInFocusChain();
    } while (w != &first && walked.size() <= designed.size());
    std::vector<const QWidget*> expected;
    for (const forms::Control* key : designed) expected.push_back(&widget(*key));
    EXPECT_EQ(walked, expected) << "one round of Tab from \"0\"";

    EXPECT_EQ(widget(p).focusWidget(), &first);
    EXPECT_EQ(widget(p.Label1).focusPolicy(), Qt::NoFocus);
    for (const QWidget* shown : widget(sign()).findChildren<QWidget*>())
        EXPECT_EQ(shown->focusPolicy(), Qt::NoFocus) << shown->objectName().toStdString();
    EXPECT_EQ(widget(sign()).focusPolicy(), Qt::NoFocus);

    for (bool enabled : {false, true}) {
        p.Enabled = enabled;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
        QApplication::sendEvent(&first, &press);
        QApplication::sendEvent(&first, &release);
        runtime.run_pending();
        EXPECT_EQ(p.Label1.Caption.value(), enabled ? "0" : "")
            << (enabled ? "Space presses the focused key" : "a disabled panel takes no key press");
    }
}

// ---- the event loop: closing windows and runtime errors --------------------------------------

TEST_F(QtWindows, ClosingBothWindowsEndsTheProgram) {
    int step = 0;
    const int code = run([&] {
        if (step++ == 0) {
            widget(panel()).close();
            widget(sign()).close();
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(runtime.existing<display::main>(), nullptr);
}

TEST_F(QtWindows, GlideArrivingAfterThePanelClosedReloadsItUnshown) {
    panel::sub1* reloaded = nullptr;
    bool closed_panel = false;
    const int code = run([&] {
        if (!closed_panel) {
            runtime.post_click(panel().Koma[0]);  // one frame up: a glide of 141 ticks
            widget(panel()).close();
            closed_panel = true;
            return;
        }
        panel::sub1* p = runtime.existing<panel::sub1>();
        if (!p || sign().Picture1.Top.value() != static_cast<float>(frame_position(1))) return;
        reloaded = p;
        EXPECT_FALSE(p->visible());
        EXPECT_EQ(windows.widget(*p), nullptr) << "a form reloaded unshown has no window";
        EXPECT_EQ(p->Label1.Caption.value(), "1");
        widget(sign()).close();
    });
    EXPECT_NE(reloaded, nullptr);
    EXPECT_EQ(code, 0) << "the hidden panel does not keep the program alive";
}

// The sign window lives for the whole run: closing it ends the program, mid-glide too, and the
// panel's window goes with it.
TEST_F(QtWindows, ClosingTheSignWindowMidGlideEndsTheProgramWithThePanel) {
    const float start = sign().Picture1.Top.value();
    bool clicked = false, closed_sign = false;
    const int code = run([&] {
        if (!clicked) {
            // Frame 71: a glide of ten seconds.
            for (forms::CommandButton* key :
                 {&panel().Command1[7], &panel().Command1[1], &panel().Command3})
                runtime.post_click(*key);
            clicked = true;
        } else if (!closed_sign && sign().Picture1.Top.value() != start) {
            widget(sign()).close();
            closed_sign = true;
        }
    });
    EXPECT_TRUE(closed_sign) << "the film never moved";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(runtime.forms().empty());
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<forms::qt::FormWindow*>(window), nullptr)
            << window->objectName().toStdString() << " outlived the sign window";
}

// A glide in real windows: the loop wakes about once a picture, not once a tick, and each
// wake-up delivers every tick due since the last, each its own event, then moves the film once.
TEST_F(QtWindows, GlideWakesTheLoopOnceAPictureWithEveryTickAndMovesTheFilmOnceAWakeUp) {
    struct Tick {
        forms::Time due, delivered;
    };
    std::vector<Tick> ticks;
    forms::Timer& timer = sign().Timer1;
    timer.on_timer = [&, glide = timer.on_timer] {
        // The schedule moves on before the handler runs: this tick fell due an interval earlier.
        ticks.push_back(
            {timer.next_due() - std::chrono::milliseconds(timer.Interval.value()), clock.now()});
        glide();
    };
    int moves = 0;
    EventCounter counter(QEvent::Move, moves);
    widget(sign().Picture1).installEventFilter(&counter);
    bool clicked = false, arrived = false;
    run([&] {
        if (!std::exchange(clicked, true)) {
            runtime.post_click(panel().Command1[3]);
            runtime.post_click(panel().Command3);
        } else if (!arrived && !timer.Enabled.value() && panel().Label1.Caption.value() == "3") {
            arrived = true;
            EXPECT_EQ(sign().Picture1.Top.value(), static_cast<float>(frame_position(3)));
            EXPECT_EQ(widget(sign().Picture1).geometry(), forms::qt::to_qrect(sign().Picture1))
                << "the last move waits for something else to happen";
            widget(sign()).close();
        }
    });
    ASSERT_TRUE(arrived);
    EXPECT_EQ(ticks.size(), 422u);

    // A wake-up delivers the ticks due when it began: a tick due after the first delivery of a
    // wake-up belongs to a later one.
    int wake_ups = 0;
    forms::Time woke{};
    for (const Tick& tick : ticks)
        if (wake_ups == 0 || tick.due > woke) ++wake_ups, woke = tick.delivered;
    // About 27 at the pace of pictures; a wake-up a tick makes about 422.
    EXPECT_LE(wake_ups, static_cast<int>(ticks.size()) / 4);
    EXPECT_LE(moves, wake_ups) << "the film moved more often than the loop woke";
}

TEST_F(QtWindows, RuntimeErrorShowsItsNumberAndTextThenEndsNonZero) {
    forms::testing::fail_access(runtime, "main.Picture1", "Top", forms::Access::Write);
    QString shown;
    bool clicked = false;
    const int code = run([&] {
        if (!clicked) {
            runtime.post_click(panel().Koma[0]);
            clicked = true;
        }
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    EXPECT_EQ(shown, "Run-time error '440':\n\nMethod 'Top' of object 'main.Picture1' failed");
    EXPECT_EQ(code, 1);
}

// Through X shared memory every picture of a glide waited for a round trip to the server; the
// program opens the display without it (the speed itself is measured in bench/).
TEST(OpenApplication, LeavesXSharedMemoryOffForTheGlidesRepaints) {
    EXPECT_TRUE(qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
}

}  // namespace

int main(int argc, char** argv) {
    // Rendering is compared pixel for pixel: no display, no scaling, the designs' 96 dpi.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_SCALE_FACTOR");
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> app = forms::qt::open_application(argc, argv);
    if (!app) return 1;
    return RUN_ALL_TESTS();
}

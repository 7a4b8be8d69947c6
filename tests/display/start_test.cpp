// Start-up, the design values of both forms, and the texts Fuki and Wait put on the display.
#include <gtest/gtest.h>

#include "support/program.hpp"
#include "support/quiet_window_system.hpp"

namespace {

using testing_support::Program;
using testing_support::ProgramTest;

class StartTest : public ProgramTest {};

TEST_F(StartTest, ProgramStartsAtFrameZeroWithThePanelShownFirstAndEmpty) {
    std::vector<std::string> shown_order;
    struct Recorder final : testing_support::QuietWindowSystem {
        std::vector<std::string>* order;
        void show_form(forms::Form& f, forms::Form*) override { order->push_back(f.name()); }
    } recorder;
    // The recorder's pointer is set before it is installed, because show_form writes through it as
    // soon as start() shows a form.
    recorder.order = &shown_order;
    runtime.set_window_system(&recorder);
    start();
    // Detached right after start-up, so that only the showings made by start() are recorded and
    // the local recorder is not left installed.
    runtime.set_window_system(nullptr);

    // The panel "sub1" shows before the sign window "main". The failure test at the end of this
    // file relies on this order: a failed panel Show leaves the sign window unshown.
    EXPECT_EQ(shown_order, (std::vector<std::string>{"sub1", "main"}));
    EXPECT_EQ(sign().No(), 0);
    // At frame 0 the film rests at -120, the design Top that the next test checks on Picture1.
    EXPECT_EQ(top(), -120.0f);
    EXPECT_FALSE(sign().Timer1.Enabled.value());
    EXPECT_FALSE(sign().Timer2.Enabled.value());
    EXPECT_TRUE(sign().move_target().is_empty());
    EXPECT_EQ(display_text(), "");
    EXPECT_EQ(panel().key_count(), 0);
    EXPECT_TRUE(panel_enabled());
    EXPECT_TRUE(runtime.running());
}

TEST_F(StartTest, SignWindowStartsWithItsDesignedCaptionPlacesColourAndTimers) {
    start();
    display::main& m = sign();
    EXPECT_EQ(m.Caption.value(), "Vostrelin");
    EXPECT_EQ(m.LinkTopic, "Form1");
    // The four placement values are compared as one array, so a single failure reports all of them
    // together.
    EXPECT_EQ((std::array{m.Left.value(), m.Top.value(), m.Width.value(), m.Height.value()}),
              (std::array{555.0f, 2115.0f, 11295.0f, 4695.0f}));
    EXPECT_EQ(m.Frame1.BackColor.value(), (forms::Color{255, 255, 255}));
    EXPECT_EQ((std::array{m.Frame1.Left.value(), m.Frame1.Top.value(), m.Frame1.Width.value(),
                          m.Frame1.Height.value()}),
              (std::array{1080.0f, 960.0f, 9015.0f, 2655.0f}));
    // The film's container is Frame1, not the form itself.
    EXPECT_EQ(m.Picture1.container(), &m.Frame1);
    EXPECT_EQ((std::array{m.Picture1.Left.value(), m.Picture1.Top.value(), m.Picture1.Width.value(),
                          m.Picture1.Height.value()}),
              (std::array{0.0f, -120.0f, 9000.0f, 200000.0f}));
    // Both timers are designed with Interval 1 and start switched off.
    for (forms::Timer* t : {&m.Timer1, &m.Timer2}) {
        EXPECT_EQ(t->Interval.value(), 1);
        EXPECT_FALSE(t->Enabled.value());
    }
}

TEST_F(StartTest, PanelStartsWithItsDesignedCaptionPlacesFontsAndKeyOrder) {
    start();
    panel::sub1& p = panel();
    EXPECT_EQ(p.Caption.value(), "操作盤");
    EXPECT_EQ((std::array{p.Left.value(), p.Top.value(), p.Width.value(), p.Height.value()}),
              (std::array{10485.0f, 2625.0f, 1860.0f, 3330.0f}));
    EXPECT_EQ(p.Label1.BackColor.value(), (forms::Color{0, 0, 0}));
    EXPECT_EQ(p.Label1.ForeColor.value(), (forms::Color{0, 255, 0}));
    EXPECT_EQ(p.Label1.Font.value(), (forms::StdFont{"HGP創英角ｺﾞｼｯｸUB", 20.25f, 400, 128}));

    // Each row gives a key control and the caption, place, size, font size and tab index it must
    // have. Of the Command1 array, only digits 1, 5, 9 and 0 are sampled here.
    struct Key {
        forms::CommandButton* key;
        const char* caption;
        float left, top, width, height, font_size;
        int tab_index;
    } keys[] = {
        {&p.Command1[1], "1", 240, 600, 495, 495, 21.75f, 2},
        {&p.Command1[5], "5", 720, 1080, 495, 495, 21.75f, 6},
        {&p.Command1[9], "9", 1200, 1560, 495, 495, 21.75f, 10},
        {&p.Command1[0], "0", 720, 2040, 495, 495, 21.75f, 1},
        {&p.Command2, "CL", 240, 2040, 495, 495, 14.25f, 11},
        {&p.Command3, "行先SET", 240, 2520, 1455, 375, 9.75f, 12},
        {&p.Koma[0], "  ↑コマ", 240, 2880, 735, 375, 8.25f, 13},
        {&p.Koma[1], "送り↓  ", 960, 2880, 735, 375, 8.25f, 14},
    };
    for (const Key& k : keys) {
        // Each failure is tagged with the row's caption, so a mismatch names its key.
        SCOPED_TRACE(k.caption);
        EXPECT_EQ(k.key->Caption.value(), k.caption);
        EXPECT_EQ((std::array{k.key->Left.value(), k.key->Top.value(), k.key->Width.value(),
                              k.key->Height.value()}),
                  (std::array{k.left, k.top, k.width, k.height}));
        // Every key shares the same face and the same last two font fields; only the size differs
        // from row to row.
        EXPECT_EQ(k.key->Font.value(), (forms::StdFont{"ＭＳ Ｐゴシック", k.font_size, 400, 128}));
        EXPECT_EQ(k.key->TabIndex, k.tab_index);
    }
    // Every Command1 index from 0 to 9 carries its own digit as its caption, which also covers the
    // digits the table skips.
    for (std::int16_t i = 0; i <= 9; ++i)
        EXPECT_EQ(p.Command1[i].Caption.value(), std::to_string(i));
}

TEST_F(StartTest, FukiWritesTheFrameNumberOverWhateverTheDisplayHeld) {
    start();
    // Each case gives the value put into No, the text the display held before Fuki and the text
    // expected after it.
    struct Case {
        double no;
        const char* before;
        const char* after;
    } cases[] = {{0, "WAIT", "0"}, {7, "", "7"}, {71, "Error", "71"}, {12, "123", "12"}};
    for (const Case& c : cases) {
        panel().Label1.Caption = c.before;
        sign().No(c.no);
        // Fuki replaces the whole text rather than appending to it: "123" with No 12 becomes "12",
        // and "WAIT" with No 0 becomes "0".
        sign().Fuki();
        EXPECT_EQ(display_text(), c.after) << c.no;
    }
    // Fuki leaves KeyCount and the panel's enabled state as they were.
    EXPECT_EQ(panel().key_count(), 0);
    EXPECT_TRUE(panel_enabled());
}

TEST_F(StartTest, WaitWritesWaitAndTouchesNothingElse) {
    start();
    // One digit is keyed first, so that there is a KeyCount of 1 for Wait to leave alone.
    keys("4");
    panel().Wait();
    EXPECT_EQ(display_text(), "WAIT");
    EXPECT_EQ(panel().key_count(), 1);
    EXPECT_TRUE(panel_enabled());
    // Although Wait writes "WAIT", it neither disables the panel nor starts a glide.
    EXPECT_FALSE(gliding());
    EXPECT_EQ(sign().No(), 0);
}

// No is a plain store with no range check: negative, above-71, fractional and huge values all read
// back unchanged.
TEST_F(StartTest, NoStoresWhateverItIsGiven) {
    start();
    for (double v : {-1.0, 72.0, 71.5, 1e9}) {
        sign().No(v);
        EXPECT_EQ(sign().No(), v);
    }
}

// The panel is shown from the sign window's Load, so when that fails the sign window never shows.
TEST(StartFailure, FailedShowOfThePanelStopsStartUpWithTheSignWindowUnshown) {
    // The state after: Top, MoveTarget, No, display, KeyCount, panel enabled, Timer1 on, Timer2 on,
    // sign window shown.
    testing_support::expect_each_failure_stops_the_run({
        {"the panel's Show fails",
         nullptr,
         {"sub1", "Show", forms::Access::Call},
         [](Program& p) { p.start(); },
         {-120, {}, 0, "", 0, true, false, false, false}},
    });
}

}  // namespace

// Form sub1: the panel's design, its keys' checks and the "WAIT" and "Error" displays.
#include "panel/sub1.hpp"

#include <string>

#include "display/film.hpp"
#include "display/main.hpp"
#include "forms/convert.hpp"
#include "forms/runtime.hpp"

namespace panel {

using display::kFirstFrame;
using display::kLastFrame;
using display::main;
using forms::global;

namespace {

// KeyCount at this value makes Command1_Click ignore digits, so the display holds at most two.
// Refuse sets it too, so "Error" cannot have digits appended, and only Command2_Click resets it to
// 0.
constexpr std::int16_t kLockedCount = 2;  // no more digits until the clear key
// These are indices in the Koma control array: Koma_Click calls UpMove for kStepUp and DownMove
// for any other index.
constexpr std::int16_t kStepUp = 0;
constexpr std::int16_t kStepDown = 1;

const forms::StdFont kDisplayFont{"HGP創英角ｺﾞｼｯｸUB", 20.25f, 400, 128};
forms::StdFont key_font(float size) {
    return {"ＭＳ Ｐゴシック", size, 400, 128};
}

// One key's design. index is the key's place in a control array and is unused (-1) for the single
// Command2 and Command3 buttons.
struct KeyDesign {
    std::int16_t index;
    const char* caption;
    float left, top, width, height, font_size;
    std::int16_t tab_index;
};

// The keypad, row by row from the top: "1" to "9", then "CL" and "0".
constexpr KeyDesign kDigitKeys[] = {
    {1, "1", 240, 600, 495, 495, 21.75f, 2},    {2, "2", 720, 600, 495, 495, 21.75f, 3},
    {3, "3", 1200, 600, 495, 495, 21.75f, 4},   {4, "4", 240, 1080, 495, 495, 21.75f, 5},
    {5, "5", 720, 1080, 495, 495, 21.75f, 6},   {6, "6", 1200, 1080, 495, 495, 21.75f, 7},
    {7, "7", 240, 1560, 495, 495, 21.75f, 8},   {8, "8", 720, 1560, 495, 495, 21.75f, 9},
    {9, "9", 1200, 1560, 495, 495, 21.75f, 10}, {0, "0", 720, 2040, 495, 495, 21.75f, 1},
};
constexpr KeyDesign kClearKey{-1, "CL", 240, 2040, 495, 495, 14.25f, 11};
constexpr KeyDesign kSetKey{-1, "行先SET", 240, 2520, 1455, 375, 9.75f, 12};
constexpr KeyDesign kStepKeys[] = {
    {kStepUp, "  ↑コマ", 240, 2880, 735, 375, 8.25f, 13},
    {kStepDown, "送り↓  ", 960, 2880, 735, 375, 8.25f, 14},
};

// Every key shares one font face; only the size comes from the design.
void design(forms::CommandButton& key, const KeyDesign& d) {
    key.Caption.design(d.caption);
    key.place(d.left, d.top, d.width, d.height);
    key.Font.design(key_font(d.font_size));
    key.TabIndex = d.tab_index;
}

}  // namespace

sub1::sub1() : forms::Form("sub1") {
    Caption.design("操作盤");
    LinkTopic = "Form2";
    place(10485, 2625, 1860, 3330);
    Enabled.design(true);

    Label1.BackColor.design({0, 0, 0});
    Label1.ForeColor.design({0, 255, 0});
    Label1.place(240, 120, 1455, 495);
    Label1.Font.design(kDisplayFont);
    Label1.TabIndex = 0;

    // Each digit key's array index is its own digit, which is what lets Command1_Click append
    // Index as the keyed text.
    for (const KeyDesign& d : kDigitKeys) design(Command1.add(d.index), d);
    design(Command2, kClearKey);
    design(Command3, kSetKey);
    for (const KeyDesign& d : kStepKeys) design(Koma.add(d.index), d);

    // Arrays take their handler through a call and single buttons by assignment. Both pass an
    // index, which the single buttons ignore.
    Command1.on_click([this](std::int16_t index) { Command1_Click(index); });
    Command2.on_click = [this](std::int16_t) { Command2_Click(); };
    Command3.on_click = [this](std::int16_t) { Command3_Click(); };
    Koma.on_click([this](std::int16_t index) { Koma_Click(index); });
}

void sub1::Wait() {
    forms::Label& display = Label1;
    display.Caption = kWaitText;
}

// Pressing 1 then 2 shows "12" with KeyCount 2; a third digit is dropped until the clear key.
void sub1::Command1_Click(std::int16_t Index) {
    if (KeyCount >= kLockedCount) return;
    std::string shown = Label1.Caption;
    std::string digit = forms::to_text(Index);
    Label1.Caption = shown + digit;
    KeyCount = forms::add16(KeyCount, 1);
}

void sub1::Command2_Click() {
    Label1.Caption = "";
    KeyCount = 0;
}

// The display is read anew for every test; nothing runs in between, so all reads agree.
void sub1::Command3_Click() {
    // The tests run in order: empty display, text that is not a number, a value above kLastFrame,
    // then a value equal to the frame main already shows. Any failure shows "Error" and locks the
    // digit keys; Refuse returns void, so `return Refuse()` ends the handler.
    if (std::string(Label1.Caption).empty()) return Refuse();

    std::string text = Label1.Caption;
    if (!forms::holds_number(text)) return Refuse();
    if (forms::Int(forms::to_double(text)) > kLastFrame) return Refuse();

    text = Label1.Caption;
    double in_window = global<main>().No();
    if (forms::to_double(text) == in_window) return Refuse();

    text = Label1.Caption;
    // Only a value that passed every test reaches main. No is set first, then WAIT is shown, and
    // SetMove is called last.
    global<main>().No(forms::to_double(text));
    Wait();
    global<main>().SetMove();
}

void sub1::Koma_Click(std::int16_t Index) {
    double no = global<main>().No();
    // Refuses stepping down from kFirstFrame or up from kLastFrame. Otherwise WAIT is shown before
    // main's move is called.
    if (Index == kStepDown && no == kFirstFrame) return Refuse();
    no = global<main>().No();
    if (Index == kStepUp && no == kLastFrame) return Refuse();

    Wait();
    if (Index == kStepUp)
        global<main>().UpMove();
    else
        global<main>().DownMove();
}

// A request that cannot be served: "Error", and the digit keys locked until the clear key.
void sub1::Refuse() {
    Label1.Caption = kErrorText;
    KeyCount = kLockedCount;
}

}  // namespace panel

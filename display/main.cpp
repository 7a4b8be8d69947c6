// Form main: start-up, the three ways of starting a move, and the glide on the two timers.
#include "display/main.hpp"

#include "display/film.hpp"
#include "forms/convert.hpp"
#include "forms/runtime.hpp"
#include "panel/sub1.hpp"

namespace display {

using forms::global;
using panel::sub1;

main::main() : forms::Form("main") {
    Caption.design("Vostrelin");
    LinkTopic = "Form1";
    place(555, 2115, 11295, 4695);
    Picture.design(kSignBoxPicture);

    Frame1.Caption.design("Frame1");
    Frame1.BackColor.design({255, 255, 255});
    Frame1.place(1080, 960, 9015, 2655);
    Frame1.TabIndex = 0;

    Picture1.set_container(Frame1);
    Picture1.Picture.design(kFilmPicture);
    Picture1.BackColor.design({212, 208, 200});  // shows only past the film's end, at frame 71
    Picture1.place(0, -120, 9000, 200000);
    Picture1.TabIndex = 1;

    for (forms::Timer* timer : {&Timer1, &Timer2}) {
        timer->Enabled.design(false);
        timer->Interval.design(1);
    }
    Timer1.on_timer = [this] { Timer1_Timer(); };
    Timer2.on_timer = [this] { Timer2_Timer(); };
}

void main::Form_Load() {
    global<sub1>().Show();
    No_ = 0;
}

void main::Fuki() {
    sub1& panel = global<sub1>();
    forms::Label& display = panel.Label1;
    std::string text = forms::to_text(No_);
    display.Caption = text;
}

void main::UpMove() {
    StepMove(Timer1, -kFramePitch, +kFrameStep);
}

void main::DownMove() {
    StepMove(Timer2, +kFramePitch, -kFrameStep);
}

// One frame from wherever the film stands: the stop position comes from Top, never from No.
void main::StepMove(forms::Timer& timer, float pitch, double change) {
    float top = Picture1.Top;
    float stop = forms::checked(top + pitch);
    MoveTarget = stop;
    global<sub1>().Enabled = false;
    timer.Enabled = true;
    No_ = No_ + change;
    forms::checked(No_);
}

void main::SetMove() {
    bool below = No_ < kFirstFrame;
    bool above = No_ > kLastFrame;
    if (below || above) return;
    double stop = forms::checked(No_ * -kFramePitch - kFrameOffset);
    std::int32_t target = forms::to_int32(stop);
    MoveTarget = target;
    global<sub1>().Enabled = false;
    if (MoveTarget < Picture1.Top) {
        Timer1.Enabled = true;
        return;
    }
    if (MoveTarget > Picture1.Top) {
        Timer2.Enabled = true;
        return;
    }
    // The film already stands on the stop position. A glide still runs, so that its arrival
    // gives the panel back and replaces "WAIT": its first tick snaps the film back at once.
    Timer1.Enabled = true;
}

void main::Timer1_Timer() {
    Glide(Timer1, -kGlideStep);
}

void main::Timer2_Timer() {
    Glide(Timer2, +kGlideStep);
}

// One tick: up for a negative step (the stop test Top + 10 <= target), down for a positive one
// (Top - 10 >= target). The test works on Top as read back after the write.
void main::Glide(forms::Timer& timer, float step) {
    bool up = step < 0;
    float top = Picture1.Top;
    float moved = forms::checked(top + step);
    Picture1.Top = moved;
    float reached = Picture1.Top;
    float tested = forms::checked(up ? reached + kStopMargin : reached - kStopMargin);
    bool arrived = up ? tested <= MoveTarget : tested >= MoveTarget;
    if (!arrived) return;
    Picture1.Top = forms::to_single(MoveTarget);
    timer.Enabled = false;
    global<sub1>().Enabled = true;
    Fuki();
}

}  // namespace display

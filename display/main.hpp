// Form main: the sign window, its film, the frame number and the moves that glide the film.
#pragma once

#include "forms/controls.hpp"
#include "forms/variant.hpp"

namespace display {

// Names of the pictures the sign window shows.
inline constexpr const char* kSignBoxPicture = "signbox";
inline constexpr const char* kFilmPicture = "film";

class main final : public forms::Form {
  public:
    main();

    // In the order of the form's interface, as every form declares its controls.
    forms::Timer Timer2{*this, "Timer2"};
    forms::Timer Timer1{*this, "Timer1"};
    forms::Frame Frame1{*this, "Frame1"};
    forms::PictureBox Picture1{*this, "Picture1"};

    // The frame in the window, or the one a running glide brings into it.
    double No() const { return No_; }
    void No(double value) { No_ = value; }

    void UpMove();
    void DownMove();
    void SetMove();
    void Fuki();

    void Form_Load() override;
    void Timer1_Timer();
    void Timer2_Timer();

    // The running or last glide's stop position, for inspection.
    const forms::Variant& move_target() const { return MoveTarget; }

  private:
    void StepMove(forms::Timer& timer, float pitch, double change);
    void Glide(forms::Timer& timer, float step);

    double No_ = 0;
    forms::Variant MoveTarget;
};

}  // namespace display

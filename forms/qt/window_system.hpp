// The Qt window system: windows built from the forms' designs, native clicks and real time fed to
// the runtime.
#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>

#include "forms/runtime.hpp"

namespace forms::qt {

class FormWindow;

// Opens the application on the platform Qt finds (the classic "Windows" look, 96 dpi fonts).
// With no display to open windows on, says so in one line on standard error and returns null.
std::unique_ptr<QApplication> open_application(int& argc, char** argv);

class QtWindowSystem final : public WindowSystem {
  public:
    explicit QtWindowSystem(Runtime& runtime);
    ~QtWindowSystem() override;
    QtWindowSystem(const QtWindowSystem&) = delete;
    QtWindowSystem& operator=(const QtWindowSystem&) = delete;

    void show_form(Form& form, Form* owner) override;
    void destroy_form(Form& form) override;
    void property_changed(Control& control, Member member) override;
    void wake() override;

    // Runs Qt's event loop until the runtime stops; the program's exit code.
    int exec();

    // The widget that shows a control (a form's window for a form); null when it has none.
    QWidget* widget(const Control& control) const;

    // Puts the picture boxes' latest positions on the screen now. They otherwise follow at the
    // end of the loop's next pass: a glide moves the film every millisecond, far more often than
    // any screen shows a new picture, and the loop wakes once a picture.
    void apply_moves();

  private:
    class NativeEvents;

    // What this window system keeps for each control it shows.
    struct Record {
        QWidget* widget = nullptr;  // a form's window, or a control's widget owned by its parent
        // A form's own: its window, and the form whose window it belongs to (from show_form).
        std::unique_ptr<FormWindow> window;
        Form* owner = nullptr;
        bool opened = false;        // shown at least once: a later showing only shows it again
        bool move_pending = false;  // a picture box whose new place waits for the pass's end
    };

    FormWindow& build(Form& form, Form* owner);
    QWidget& build(Control& control, FormWindow& window);
    // Mirror one stored property of a control in the widget that shows it.
    void apply(Control& control, Member member);
    void apply(Form& form, Member member);
    void apply(Timer&, Member) {}  // no widget
    void apply(Frame& frame, Member member);
    void apply(PictureBox& box, Member member);
    void apply(Label& label, Member member);
    void apply(CommandButton& key, Member member);
    // The X window manager has taken over a form's window, or something outside destroyed it.
    void managed(WId window);
    void destroyed(WId window);
    Form* form_of(WId window) const;
    void post_pump();
    void pump();
    void arm();
    int finish();

    Runtime& runtime_;
    QObject context_;  // receives the queued calls of this window system
    QTimer wake_timer_;
    std::map<const Control*, Record> records_;
    std::unique_ptr<NativeEvents> native_events_;  // null off X
    bool pumping_ = false;
    bool pump_posted_ = false;
    bool finished_ = false;
};

}  // namespace forms::qt

// The Win32 window system: native windows built from the forms' designs, clicks and a precise clock
// fed to the runtime.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "forms/runtime.hpp"

namespace forms::win32 {

// The window system could not be set up, or a window could not be built: the call that failed
// and the system's reason, in one line of UTF-8.
class SetupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// No window can be opened at all: there is no display (under Wine, no X server to talk to).
class NoDisplay : public SetupError {
  public:
    NoDisplay() : SetupError("no display to open windows on (a window could not be created)") {}
};

// Makes the waitable timer the loop sleeps on: a HANDLE, or null with the reason left in
// GetLastError(). Empty, the window system makes its own; tests hand in one that fails.
using TimerMaker = std::function<void*()>;

// Text as the runtime and the program hold it (UTF-8), in the UTF-16 the Win32 calls take.
std::wstring widen(std::string_view utf8);

class Win32WindowSystem final : public WindowSystem {
  public:
    // Throws SetupError (NoDisplay when there is no display) when it cannot be set up.
    explicit Win32WindowSystem(Runtime& runtime, TimerMaker make_timer = {});
    ~Win32WindowSystem() override;
    Win32WindowSystem(const Win32WindowSystem&) = delete;
    Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

    void show_form(Form& form, Form* owner) override;
    void destroy_form(Form& form) override;
    void property_changed(Control& control, Member member) override;
    void wake() override;

    // Runs `task` on the loop, soon: work done on another thread handed back to the thread the
    // runtime and the windows belong to. The one call other threads may make.
    void post(std::function<void()> task);

    // Runs the message loop, delivering clicks and timer ticks on time, until the runtime
    // stops (or, for a benchmark, `until` says so); the program's exit code. A window that
    // cannot be built meanwhile throws SetupError.
    int run(const std::function<bool()>& until = {});

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace forms::win32

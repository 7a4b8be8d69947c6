// The Win32 window system: native windows built from the forms' designs, clicks and a precise clock
// fed to the runtime.
#pragma once

#include <functional>
#include <memory>

#include "forms/runtime.hpp"

namespace forms::win32 {

class Win32WindowSystem final : public WindowSystem {
  public:
    explicit Win32WindowSystem(Runtime& runtime);
    ~Win32WindowSystem() override;
    Win32WindowSystem(const Win32WindowSystem&) = delete;
    Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

    void show_form(Form& form, Form* owner) override;
    void destroy_form(Form& form) override;
    void property_changed(Control& control, Member member) override;
    void wake() override;

    // Runs the message loop, delivering clicks and timer ticks on time, until the runtime
    // stops (or, for a benchmark, `until` says so); the program's exit code.
    int run(const std::function<bool()>& until = {});

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace forms::win32

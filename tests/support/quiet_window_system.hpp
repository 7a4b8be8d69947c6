// A window system that shows nothing: a test derives from it and overrides only what it watches.
#pragma once

#include "forms/runtime.hpp"

namespace testing_support {

struct QuietWindowSystem : forms::WindowSystem {
    void show(forms::Form&) override {}
    void unload(forms::Form&) override {}
    void changed(forms::Control&, forms::Member) override {}
    void schedule_changed() override {}
    void show_error(const forms::RuntimeError&) override {}
};

}  // namespace testing_support

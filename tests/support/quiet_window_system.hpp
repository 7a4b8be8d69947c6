// A window system that shows nothing: a test derives from it and overrides only what it watches.
#pragma once

#include "forms/runtime.hpp"

namespace testing_support {

struct QuietWindowSystem : forms::WindowSystem {
    void show_form(forms::Form&, forms::Form*) override {}
    void destroy_form(forms::Form&) override {}
    void property_changed(forms::Control&, forms::Member) override {}
    void wake() override {}
};

}  // namespace testing_support

// The vostrelin program: starts the forms runtime with the sign window as its startup form.
#include "display/main.hpp"

#include <iostream>

#include "forms/runtime.hpp"

int main() {
    forms::SteadyClock clock;
    forms::Runtime runtime(clock);
    std::cout << "vostrelin: no window system in this build; running headless\n";
    runtime.start<display::main>();
    runtime.run_pending();
    return runtime.exit_code();
}

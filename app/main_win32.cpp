// The Vostrelin program on Windows: the runtime with the sign window as startup form, native
// windows, the film decoded meanwhile.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

#include "app/artwork.hpp"
#include "display/main.hpp"
#include "forms/runtime.hpp"
#include "forms/win32/window_system.hpp"

namespace {

// One line on standard error, which reaches the terminal that started the program.
void say(const char* what) {
    std::fprintf(stderr, "vostrelin: %s\n", what);
    std::fflush(stderr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        forms::SteadyClock clock;
        forms::Runtime runtime(clock);
        forms::win32::Win32WindowSystem windows(runtime);
        // The windows stand while the film decodes; the film window shows blank until it comes.
        app::FilmDecode film([&] { windows.post([&] { film.add(runtime); }); });
        app::add_sign_box(runtime);
        runtime.start<display::main>();
        return windows.run();
    } catch (const forms::win32::NoDisplay& e) {
        // Nowhere to show a box: the line on standard error is all there is.
        say(e.what());
        return 1;
    } catch (const std::exception& e) {
        // A window system that cannot be set up, or artwork that does not decode (a broken
        // build): say so rather than vanish.
        say(e.what());
        MessageBoxW(nullptr, forms::win32::widen(e.what()).c_str(), L"Vostrelin",
                    MB_OK | MB_ICONERROR);
        return 1;
    }
}

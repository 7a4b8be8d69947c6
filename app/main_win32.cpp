// The Vostrelin program on Windows: the artwork, the runtime with the sign window as startup form,
// native windows.
#include <windows.h>

#include <exception>
#include <string>

#include "app/artwork.hpp"
#include "display/main.hpp"
#include "forms/runtime.hpp"
#include "forms/win32/window_system.hpp"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        forms::SteadyClock clock;
        forms::Runtime runtime(clock);
        app::add_artwork(runtime);
        forms::win32::Win32WindowSystem windows(runtime);
        runtime.start<display::main>();
        return windows.run();
    } catch (const std::exception& e) {
        // Only a broken build gets here (artwork that does not decode); say so rather than vanish.
        std::string what = e.what();
        MessageBoxW(nullptr, std::wstring(what.begin(), what.end()).c_str(), L"Vostrelin",
                    MB_OK | MB_ICONERROR);
        return 1;
    }
}

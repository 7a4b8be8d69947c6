// The pictures the program carries, handed to the runtime under the names the sign window's design uses.
#pragma once

#include "assets/assets.hpp"
#include "display/main.hpp"
#include "forms/runtime.hpp"

namespace app {

inline void add_artwork(forms::Runtime& runtime, const forms::Picture& film = assets::film()) {
    runtime.add_picture(display::kSignBoxPicture, assets::sign_box());
    runtime.add_picture(display::kFilmPicture, film);
}

}  // namespace app

// The built-in artwork, decoded on first use and kept for the life of the program.
#include "assets/assets.hpp"

#include "assets/embedded.hpp"

namespace assets {

const forms::Picture& sign_box() {
    static const forms::Picture picture = decode_png(embedded::signbox_png());
    return picture;
}

const forms::Picture& film() {
    static const forms::Picture picture = decode_png(embedded::film_png());
    return picture;
}

std::span<const std::uint8_t> icon_file() {
    return embedded::vostrelin_ico();
}

}  // namespace assets

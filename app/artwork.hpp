// The pictures the program carries, handed to the runtime under the names the sign window's design uses.
#pragma once

#include <functional>
#include <future>

#include "assets/assets.hpp"
#include "display/main.hpp"
#include "forms/runtime.hpp"

namespace app {

// The sign window's own picture: its first showing needs it.
inline void add_sign_box(forms::Runtime& runtime) {
    runtime.add_picture(display::kSignBoxPicture, assets::sign_box());
}

// The film may come once the windows stand: the film window shows nothing until then.
inline void add_film(forms::Runtime& runtime, const forms::Picture& film) {
    runtime.add_picture(display::kFilmPicture, film);
}

inline void add_artwork(forms::Runtime& runtime, const forms::Picture& film = assets::film()) {
    add_sign_box(runtime);
    add_film(runtime, film);
}

// The film decoded on a thread of its own while the windows are built and shown, the longest
// decode of the start-up. `decoded` runs on that thread once the decode has ended, well or not;
// the thread is joined when this goes, on every path.
class FilmDecode {
  public:
    explicit FilmDecode(std::function<void()> decoded)
        : film_(std::async(std::launch::async, [decoded = std::move(decoded)] {
              // Told also when the decode throws: the error reaches the runtime's thread by add().
              struct Tell {
                  const std::function<void()>& decoded;
                  ~Tell() { decoded(); }
              } tell{decoded};
              return &assets::film();
          })) {}

    // Once `decoded` has run, on the runtime's thread: hands the film to the runtime, which
    // shows it at once; throws what the decode threw.
    void add(forms::Runtime& runtime) { add_film(runtime, *film_.get()); }

  private:
    std::future<const forms::Picture*> film_;
};

}  // namespace app

// A picture decoded on a thread of its own while the windows are built and shown, handed to the
// runtime on the GUI thread once it is ready.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "forms/picture.hpp"
#include "forms/runtime.hpp"

namespace forms::qt {

class PictureDecoding {
  public:
    // Starts decoding at once; the application need not exist yet.
    explicit PictureDecoding(std::function<const Picture&()> decode);
    // Waits for the decoding to end; nothing is handed over from then on.
    ~PictureDecoding();
    PictureDecoding(const PictureDecoding&) = delete;
    PictureDecoding& operator=(const PictureDecoding&) = delete;

    // Adds the picture to the runtime under `name`, on this thread: now if it is decoded,
    // otherwise from the event loop as soon as it is. Called once, with the application running.
    void add_to(Runtime& runtime, std::string name);

  private:
    void decoded(const Picture& picture);  // on the decoding thread
    void hand_over();                      // on the GUI thread

    std::mutex mutex_;
    const Picture* picture_ = nullptr;  // once decoded
    Runtime* runtime_ = nullptr;        // from add_to() until the destructor
    std::string name_;
    // Made by add_to() while the picture is still being decoded; receives the hand-over.
    std::unique_ptr<QObject> receiver_;
    std::thread thread_;  // last: it starts once the members above stand
};

}  // namespace forms::qt

// A picture decoded on a thread of its own while the windows are built and shown, handed to the
// runtime on the GUI thread once it is ready.
#include "forms/qt/picture_decoding.hpp"

#include <utility>

namespace forms::qt {

PictureDecoding::PictureDecoding(std::function<const Picture&()> decode)
    : thread_([this, decode = std::move(decode)] { decoded(decode()); }) {}

PictureDecoding::~PictureDecoding() {
    {
        // Under the lock the decoding thread is not posting to the receiver, and will not once
        // it is gone; a hand-over already posted goes with it.
        std::lock_guard lock(mutex_);
        runtime_ = nullptr;
        receiver_.reset();
    }
    thread_.join();
}

void PictureDecoding::add_to(Runtime& runtime, std::string name) {
    {
        std::lock_guard lock(mutex_);
        runtime_ = &runtime;
        name_ = std::move(name);
        if (!picture_) {
            receiver_ = std::make_unique<QObject>();
            return;
        }
    }
    hand_over();
}

void PictureDecoding::decoded(const Picture& picture) {
    std::lock_guard lock(mutex_);
    picture_ = &picture;
    // The runtime and the windows belong to the GUI thread: the picture reaches them from its
    // event loop.
    if (receiver_)
        QMetaObject::invokeMethod(
            receiver_.get(), [this] { hand_over(); }, Qt::QueuedConnection);
}

void PictureDecoding::hand_over() {
    const Picture* picture = nullptr;
    Runtime* runtime = nullptr;
    {
        std::lock_guard lock(mutex_);
        picture = picture_;
        runtime = runtime_;
    }
    // Outside the lock: the runtime tells the window system, which repaints.
    if (picture && runtime) runtime->add_picture(name_, *picture);
}

}  // namespace forms::qt

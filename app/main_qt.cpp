// The vostrelin program on Qt: the artwork, the runtime with the sign window as startup form, real
// windows.
#include <QBuffer>
#include <QIcon>
#include <QImageReader>

#include "assets/assets.hpp"
#include "display/main.hpp"
#include "forms/qt/picture_decoding.hpp"
#include "forms/qt/window_system.hpp"
#include "forms/runtime.hpp"

namespace {

// Every size the icon file holds, so that each place that shows the icon picks its own.
QIcon program_icon() {
    const std::span<const std::uint8_t> file = assets::icon_file();
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                               static_cast<qsizetype>(file.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    for (int i = 0, n = std::max(reader.imageCount(), 1); i < n; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace

int main(int argc, char** argv) {
    forms::SteadyClock clock;
    forms::Runtime runtime(clock);
    std::unique_ptr<QApplication> app;  // outlives the film's hand-over
    // The film takes longer to decode than Qt takes to open the display and show the windows:
    // they stand meanwhile, its window blank, and it shows once it is decoded.
    forms::qt::PictureDecoding film([]() -> const forms::Picture& { return assets::film(); });
    app = forms::qt::open_application(argc, argv);
    if (!app) return 1;
    QApplication::setApplicationName("Vostrelin");

    forms::qt::QtWindowSystem windows(runtime);
    runtime.add_picture(display::kSignBoxPicture, assets::sign_box());
    film.add_to(runtime, display::kFilmPicture);
    runtime.start<display::main>();
    // The icon's sizes take milliseconds to decode, and the windows need not wait for them.
    QMetaObject::invokeMethod(
        app.get(), [] { QApplication::setWindowIcon(program_icon()); }, Qt::QueuedConnection);
    return windows.exec();
}

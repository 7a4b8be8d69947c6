// The vostrelin program on Qt: the artwork, the runtime with the sign window as startup form, real
// windows.
#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <future>

#include "app/artwork.hpp"
#include "assets/assets.hpp"
#include "display/main.hpp"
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
    // The film takes longer to decode than Qt takes to open the display: both at once.
    std::future<const forms::Picture*> film =
        std::async(std::launch::async, [] { return &assets::film(); });
    std::unique_ptr<QApplication> app = forms::qt::open_application(argc, argv);
    if (!app) return 1;
    QApplication::setApplicationName("Vostrelin");
    QApplication::setWindowIcon(program_icon());

    forms::SteadyClock clock;
    forms::Runtime runtime(clock);
    app::add_artwork(runtime, *film.get());
    forms::qt::QtWindowSystem windows(runtime);
    runtime.start<display::main>();
    return windows.exec();
}

// The Qt widgets a form is built from, and the conversions from the runtime's units, colours and
// fonts.
#include "forms/qt/widgets.hpp"

#include <QCloseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <string_view>

#include "forms/units.hpp"

namespace forms::qt {

namespace {

// Faces the designs name that a Linux desktop lacks, and the installed faces closest to them.
struct Substitute {
    std::string_view designed;
    const char* installed;
    QFont::Weight weight;
};
constexpr Substitute kSubstitutes[] = {
    {"ＭＳ Ｐゴシック", "IPAPGothic", QFont::Normal},
    {"ＭＳ ゴシック", "IPAGothic", QFont::Normal},
    {"MS UI Gothic", "IPAPGothic", QFont::Normal},
    // An ultra-bold display gothic: the heaviest Japanese gothic installed (fontconfig falls back
    // from Black to Bold when the heavier cut is missing).
    {"HGP創英角ｺﾞｼｯｸUB", "Noto Sans CJK JP", QFont::Black},
    {"HG創英角ｺﾞｼｯｸUB", "Noto Sans CJK JP", QFont::Black},
};

}  // namespace

QRect to_qrect(const Placed& placed) {
    const PixelArea area = to_pixels(placed);
    return {area.left, area.top, area.width, area.height};
}

QColor to_qcolor(Color color) {
    return QColor(color.red, color.green, color.blue);
}

QFont to_qfont(const StdFont& font) {
    // Registered once, without asking which faces are installed: that question loads the whole
    // font database (fontconfig), the slowest step before the windows could be shown. Qt tries a
    // family's substitutes only when it lacks the family itself.
    static const bool substituted = [] {
        for (const Substitute& s : kSubstitutes)
            QFont::insertSubstitution(
                QString::fromUtf8(s.designed.data(), static_cast<qsizetype>(s.designed.size())),
                QString::fromUtf8(s.installed));
        return true;
    }();
    (void)substituted;
    const QString family = QString::fromStdString(font.Name);
    QFont::Weight weight = font.Bold || font.Weight >= 600 ? QFont::Bold : QFont::Normal;
    // The ultra-bold designed face asks for the heaviest cut: its substitute's, or its only one.
    for (const Substitute& s : kSubstitutes)
        if (s.designed == font.Name) weight = std::max(weight, s.weight);
    QFont q(family);
    // Pixel sizes keep the design's 96 dpi whatever the screen reports; Qt scales logical
    // pixels on high-density screens.
    q.setPixelSize(points_to_pixels(font.Size));
    q.setWeight(weight);
    q.setItalic(font.Italic);
    q.setUnderline(font.Underline);
    q.setStrikeOut(font.Strikethrough);
    return q;
}

QImage to_qimage(const Picture& picture) {
    // Rows are width * 3 bytes, not padded to four: the constructor taking bytesPerLine says so.
    // The const pointer makes the image read-only, so Qt never writes to (or detaches from) it.
    const uchar* bytes = picture.rgb.data();
    return QImage(bytes, picture.width, picture.height, static_cast<qsizetype>(picture.width) * 3,
                  QImage::Format_RGB888);
}

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted here: Qt need not clear first, and can scroll the window's
    // contents when the view moves instead of repainting it whole.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureView::set_picture(const Picture* picture) {
    image_ = picture ? to_qimage(*picture) : QImage();
    update();
}

void PictureView::set_back_color(QColor color) {
    if (color == back_color_) return;
    back_color_ = color;
    update();
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    const QRect shown = area & image_.rect();
    if (!shown.isEmpty()) painter.drawImage(shown.topLeft(), image_, shown);
    for (const QRect& rest : QRegion(area) - QRegion(shown)) painter.fillRect(rest, back_color_);
}

FormWindow::FormWindow() : PictureView(nullptr) {
    set_back_color(palette().color(QPalette::Window));
}

void FormWindow::closeEvent(QCloseEvent* event) {
    // The runtime decides: it unloads the form, and the window goes with it.
    event->ignore();
    if (on_close) on_close();
}

}  // namespace forms::qt

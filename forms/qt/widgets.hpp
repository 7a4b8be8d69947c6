// The Qt widgets a form is built from, and the conversions from the runtime's units, colours and
// fonts.
#pragma once

#include <QFont>
#include <QImage>
#include <QWidget>
#include <functional>

#include "forms/controls.hpp"
#include "forms/picture.hpp"

namespace forms::qt {

// A control's place in logical pixels (forms::to_pixels), as Qt takes it.
QRect to_qrect(const Placed& placed);
QColor to_qcolor(Color color);
// The designed face, or an installed one that looks like it; sizes are points at 96 dpi.
QFont to_qfont(const StdFont& font);
// The picture's pixels seen as a QImage: no copy, so the picture must outlive the image.
QImage to_qimage(const Picture& picture);

// A picture drawn at its own size from the top-left corner over a plain colour. Only the part
// Qt asks for is painted, so a tall picture moving inside a clipping parent costs only the
// strip that comes into view.
class PictureView : public QWidget {
  public:
    explicit PictureView(QWidget* parent);
    void set_picture(const Picture* picture);
    void set_back_color(QColor color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
    QColor back_color_{Qt::white};
};

// A form's window: its client area shows the form's picture; closing it asks the runtime.
class FormWindow final : public PictureView {
  public:
    FormWindow();
    std::function<void()> on_close;

  protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace forms::qt

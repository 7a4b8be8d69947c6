// Draws the sign box, the film (from legends.tsv) and the icon, and composes the screenshot.
//   vostrelin_draw_assets <assets-dir> <screenshot.png>
#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// The sign box: a navy field, and a black panel round the white window the film shows through.
constexpr int box_width = 753;
constexpr int box_height = 316;
constexpr QRect panel_outer(62, 55, 619, 195);   // columns 62-680, rows 55-249
constexpr QRect window_white(66, 59, 611, 187);  // columns 66-676, rows 59-245
const QColor navy(0, 0, 128);

// The film: one legend a 187-row frame; the last frame is a row short.
constexpr int film_width = 611;
constexpr int frame_height = 187;
constexpr int frame_count = 71;
constexpr int film_height = frame_count * frame_height - 1;
constexpr QRect legend_box(21, 21, 560, 163);  // where a legend may draw, within its frame

// Where the window system shows frame 0 at rest: the frame control at client (72,64),
// 601 x 177, with the film's rows 8 on in it, 600 columns wide.
constexpr int client_height = 313;
constexpr QPoint frame_at(72, 64);
constexpr QSize frame_size(601, 177);
constexpr int rest_row = 8;
constexpr int film_view_width = 600;

const QString legend_family = QStringLiteral("Noto Sans CJK JP");

[[noreturn]] void die(const QString& why) {
    std::fprintf(stderr, "vostrelin_draw_assets: %s\n", qPrintable(why));
    std::exit(1);
}

// Corners are cut by a staircase rather than drawn as arcs, so the sign box keeps exactly
// three colours. Each list gives, row by row from the corner, how many pixels are cut.
constexpr std::array<int, 4> window_corner = {4, 2, 1, 1};    // 8 pixels a corner
constexpr std::array<int, 5> panel_corner = {5, 3, 2, 1, 1};  // 12 pixels a corner

template <std::size_t N>
void fill_rounded(QImage& image, QRect r, QColor colour, QColor corner_colour,
                  const std::array<int, N>& cut) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) image.setPixelColor(x, y, colour);
    for (std::size_t row = 0; row < N; ++row) {
        for (int i = 0; i < cut[row]; ++i) {
            const int dy = static_cast<int>(row);
            image.setPixelColor(r.left() + i, r.top() + dy, corner_colour);
            image.setPixelColor(r.right() - i, r.top() + dy, corner_colour);
            image.setPixelColor(r.left() + i, r.bottom() - dy, corner_colour);
            image.setPixelColor(r.right() - i, r.bottom() - dy, corner_colour);
        }
    }
}

QImage draw_sign_box() {
    QImage image(box_width, box_height, QImage::Format_RGB888);
    image.fill(navy);
    fill_rounded(image, panel_outer, Qt::black, navy, panel_corner);
    fill_rounded(image, window_white, Qt::white, Qt::black, window_corner);
    return image;
}

// Colours that roll signs commonly print; the table may also give #rrggbb. Every channel is a
// multiple of 17, so that posterizing the film (see below) leaves flat areas exactly as named.
QColor colour_named(const QString& name) {
    static const std::map<QString, QColor> colours = {
        {"white", QColor(255, 255, 255)},      {"black", QColor(0, 0, 0)},
        {"red", QColor(221, 0, 17)},           {"blue", QColor(0, 85, 170)},
        {"green", QColor(0, 153, 68)},         {"orange", QColor(238, 119, 0)},
        {"purple", QColor(119, 51, 153)},      {"skyblue", QColor(0, 153, 221)},
        {"yellowgreen", QColor(136, 187, 51)}, {"yellow", QColor(255, 204, 0)},
        {"navy", QColor(0, 51, 102)},
    };
    if (name.startsWith('#')) {
        const QColor c = QColor::fromString(name);
        if (!c.isValid()) die("bad colour " + name);
        return c;
    }
    const auto it = colours.find(name);
    if (it == colours.end()) die("unknown colour " + name);
    return it->second;
}

struct Legend {
    int frame = 0;
    QString style, band, legend, romaji;
    QColor band_paper, band_ink, legend_ink, paper;
};

std::vector<Legend> read_legends(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) die("cannot read " + path);
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    std::vector<Legend> legends;
    bool header_seen = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (!header_seen) {  // the column names
            header_seen = true;
            continue;
        }
        const QStringList f = line.split('\t');
        if (f.size() != 9) die("expected 9 columns: " + line);
        auto text = [](const QString& s) { return s == "-" ? QString() : s; };
        auto colour = [](const QString& s) {
            return s == "-" ? QColor(Qt::white) : colour_named(s);
        };
        Legend l;
        l.frame = f[0].toInt();
        l.style = f[1];
        l.band = text(f[2]);
        l.band_paper = colour(f[3]);
        l.band_ink = colour(f[4]);
        l.legend = text(f[5]);
        l.legend_ink = colour(f[6]);
        l.romaji = text(f[7]);
        l.paper = colour(f[8]);
        if (l.frame != static_cast<int>(legends.size()))
            die("frames must run 0, 1, 2... in order: " + line);
        if (l.style != "blank" && l.style != "plain" && l.style != "side" && l.style != "top")
            die("unknown style " + l.style);
        legends.push_back(l);
    }
    if (legends.size() != frame_count)
        die(QString("the table must list all %1 frames").arg(frame_count));
    return legends;
}

// Draws one line of text as large as `rect` is tall, centred on its ink. A line too long for
// the width is condensed, as sign makers do, rather than shrunk. Short names are spaced out.
void draw_line(QPainter& p, const QRectF& rect, const QString& text, QColor ink) {
    constexpr double reference_px = 200;
    QFont font(legend_family);
    font.setPixelSize(static_cast<int>(reference_px));
    font.setWeight(QFont::Bold);
    const QFontMetricsF metrics(font);

    const qsizetype n = text.size();
    const bool ideographic = !text.isEmpty() && text.at(0).unicode() >= 0x3000;
    const double spacing = ideographic && n == 2 ? 0.45 : ideographic && n == 3 ? 0.15 : 0.0;
    QPainterPath path;
    double x = 0;
    for (qsizetype i = 0; i < n; ++i) {
        path.addText(x, 0, font, QString(text.at(i)));
        x += metrics.horizontalAdvance(text.at(i)) + spacing * reference_px;
    }
    const QRectF ink_rect = path.boundingRect();
    if (ink_rect.isEmpty()) return;

    // Lines of kana and kanji fill the height with their em box; Latin fills it with its caps.
    const double em = ideographic ? reference_px : metrics.capHeight() * 1.25;
    double sy = rect.height() / em;
    if (ink_rect.height() * sy > rect.height()) sy = rect.height() / ink_rect.height();
    double sx = sy;
    if (ink_rect.width() * sx > rect.width()) sx = rect.width() / ink_rect.width();

    p.save();
    p.translate(rect.center());
    p.scale(sx, sy);
    p.translate(-ink_rect.center());
    p.fillPath(path, ink);
    p.restore();
}

// Splits `rect` into equal rows, one a line of `text` ("/" separates lines), leaving `gap` between.
void draw_lines(QPainter& p, const QRectF& rect, const QString& text, QColor ink, double gap) {
    const QStringList lines = text.split('/');
    const double h = (rect.height() - gap * (lines.size() - 1)) / lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i)
        draw_line(p, QRectF(rect.left(), rect.top() + i * (h + gap), rect.width(), h), lines[i],
                  ink);
}

// The legend and its romaji beneath, within `area`.
void draw_name(QPainter& p, const QRectF& area, const Legend& l) {
    if (l.romaji.isEmpty()) {
        draw_lines(p, area.adjusted(0, 6, 0, -6), l.legend, l.legend_ink, 8);
        return;
    }
    const double romaji_height = std::max(24.0, std::round(area.height() * 0.22));
    draw_lines(
        p, QRectF(area.left(), area.top() + 4, area.width(), area.height() - romaji_height - 12),
        l.legend, l.legend_ink, 6);
    draw_line(p,
              QRectF(area.left(), area.bottom() - romaji_height - 2, area.width(), romaji_height),
              l.romaji, l.legend_ink);
}

void draw_legend(QPainter& p, int top, const Legend& l) {
    const QRectF box = legend_box.translated(0, top);
    p.save();
    p.setClipRect(box);  // nothing may reach outside the legend box
    p.fillRect(box, l.paper);
    if (l.style == "plain") {
        draw_name(p, box.adjusted(10, 4, -10, -4), l);
    } else if (l.style == "side") {
        const QRectF band(box.left(), box.top(), 150, box.height());
        p.fillRect(band, l.band_paper);
        draw_lines(p, band.adjusted(10, 10, -10, -10), l.band, l.band_ink, 8);
        draw_name(p,
                  QRectF(band.right() + 20, box.top() + 4, box.right() - band.right() - 30,
                         box.height() - 8),
                  l);
    } else if (l.style == "top") {
        const QRectF band(box.left(), box.top(), box.width(), 44);
        p.fillRect(band, l.band_paper);
        draw_line(p, band.adjusted(40, 5, -40, -5), l.band, l.band_ink);
        draw_name(p,
                  QRectF(box.left() + 12, band.bottom() + 4, box.width() - 24,
                         box.bottom() - band.bottom() - 6),
                  l);
    }
    p.restore();
}

// Anti-aliased edges blend ink into paper in thousands of shades, which is most of what the
// film file stores. Sixteen levels a channel cannot be told apart at this size and halve the file.
QImage posterize(QImage image) {
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < image.width() * 3; ++x)
            row[x] = static_cast<std::uint8_t>((row[x] + 8) / 17 * 17);
    }
    return image;
}

QImage draw_film(const std::vector<Legend>& legends) {
    QImage image(film_width, film_height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (const Legend& l : legends)
        if (l.style != "blank") draw_legend(p, l.frame * frame_height, l);
    p.end();
    return posterize(image.convertToFormat(QImage::Format_RGB888));
}

// --- the icon -------------------------------------------------------------------------------
// A plain window with a title bar. Windows wants classic 1- and 4-bit images in it, which
// Qt does not write, so the .ico is put together here byte by byte.

constexpr int transparent = -1;

// Indices into the standard 16-colour palette.
enum Vga : int { black = 0, dark_grey = 8, vga_navy = 4, silver = 7, vga_white = 15 };

constexpr std::array<std::array<std::uint8_t, 3>, 16> vga_palette = {{
    {0, 0, 0},
    {128, 0, 0},
    {0, 128, 0},
    {128, 128, 0},
    {0, 0, 128},
    {128, 0, 128},
    {0, 128, 128},
    {192, 192, 192},
    {128, 128, 128},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

struct IconImage {
    int size = 0;
    int bits = 0;             // 1 or 4
    std::vector<int> pixels;  // palette index or `transparent`, rows from the top
};

struct WindowShape {
    QRect frame;     // the window's outline
    int title_rows;  // title bar height inside the outline
    QRect button;    // the close box in the title bar, or empty
};

IconImage draw_icon(int size, int bits, const WindowShape& w) {
    const bool mono = bits == 1;
    IconImage icon{size, bits,
                   std::vector<int>(static_cast<std::size_t>(size * size), transparent)};
    auto set = [&](int x, int y, int c) {
        icon.pixels[static_cast<std::size_t>(y * size + x)] = c;
    };
    const QRect f = w.frame;
    if (!mono) {  // a drop shadow one pixel right and down
        for (int y = f.top() + 1; y <= f.bottom() + 1; ++y) set(f.right() + 1, y, dark_grey);
        for (int x = f.left() + 1; x <= f.right() + 1; ++x) set(x, f.bottom() + 1, dark_grey);
    }
    for (int y = f.top(); y <= f.bottom(); ++y) {
        for (int x = f.left(); x <= f.right(); ++x) {
            const bool edge = x == f.left() || x == f.right() || y == f.top() || y == f.bottom();
            const bool title = y <= f.top() + w.title_rows;
            int c = mono ? 1 : vga_white;
            if (edge)
                c = black;
            else if (title)
                c = mono ? 0 : vga_navy;
            set(x, y, c);
        }
    }
    for (int y = w.button.top(); y <= w.button.bottom(); ++y)
        for (int x = w.button.left(); x <= w.button.right(); ++x) set(x, y, mono ? 1 : silver);
    return icon;
}

void put_16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_16(out, v & 0xFFFF);
    put_16(out, v >> 16);
}

// One icon image as Windows stores it: BITMAPINFOHEADER (twice the height, for the two
// bitmaps), palette, colour bitmap, then the AND mask; both bitmaps bottom-up, rows padded to 4
// bytes.
std::vector<std::uint8_t> icon_resource(const IconImage& icon) {
    const int colours = 1 << icon.bits;
    const int xor_stride = (icon.size * icon.bits + 31) / 32 * 4;
    const int and_stride = (icon.size + 31) / 32 * 4;
    std::vector<std::uint8_t> out;
    put_32(out, 40);
    put_32(out, static_cast<std::uint32_t>(icon.size));
    put_32(out, static_cast<std::uint32_t>(icon.size * 2));
    put_16(out, 1);
    put_16(out, static_cast<unsigned>(icon.bits));
    put_32(out, 0);
    put_32(out, static_cast<std::uint32_t>((xor_stride + and_stride) * icon.size));
    put_32(out, 0);
    put_32(out, 0);
    put_32(out, 0);
    put_32(out, 0);
    for (int i = 0; i < colours; ++i) {
        const auto& c = icon.bits == 1 ? (i == 0 ? vga_palette[black] : vga_palette[vga_white])
                                       : vga_palette[i];
        out.insert(out.end(), {c[2], c[1], c[0], 0});
    }
    for (int y = icon.size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(xor_stride), 0);
        for (int x = 0; x < icon.size; ++x) {
            const int c = icon.pixels[static_cast<std::size_t>(y * icon.size + x)];
            const int index =
                c == transparent ? 0 : c;  // black under a transparent mask leaves the screen as is
            const int bit = x * icon.bits;
            row[static_cast<std::size_t>(bit / 8)] |=
                static_cast<std::uint8_t>(index << (8 - icon.bits - bit % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = icon.size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(and_stride), 0);
        for (int x = 0; x < icon.size; ++x)
            if (icon.pixels[static_cast<std::size_t>(y * icon.size + x)] == transparent)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::vector<std::uint8_t> icon_file(const std::vector<IconImage>& images) {
    std::vector<std::uint8_t> out;
    put_16(out, 0);
    put_16(out, 1);  // an icon, not a cursor
    put_16(out, static_cast<unsigned>(images.size()));
    std::vector<std::vector<std::uint8_t>> resources;
    for (const IconImage& i : images) resources.push_back(icon_resource(i));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t k = 0; k < images.size(); ++k) {
        out.push_back(static_cast<std::uint8_t>(images[k].size));
        out.push_back(static_cast<std::uint8_t>(images[k].size));
        out.push_back(static_cast<std::uint8_t>(1 << images[k].bits));
        out.push_back(0);
        put_16(out, 1);
        put_16(out, static_cast<unsigned>(images[k].bits));
        put_32(out, static_cast<std::uint32_t>(resources[k].size()));
        put_32(out, offset);
        offset += static_cast<std::uint32_t>(resources[k].size());
    }
    for (const auto& r : resources) out.insert(out.end(), r.begin(), r.end());
    return out;
}

std::vector<std::uint8_t> draw_icons() {
    const WindowShape large{QRect(1, 3, 29, 26), 6, QRect(24, 5, 4, 3)};
    const WindowShape small{QRect(0, 1, 15, 14), 3, QRect(11, 2, 2, 2)};
    return icon_file({draw_icon(32, 1, large), draw_icon(32, 4, large), draw_icon(16, 4, small)});
}

// --- writing ------------------------------------------------------------------------------

// PNG written here rather than by Qt, to choose the row filter: on these pictures one filter
// for every row compresses better than libpng's row-by-row guess. Truecolour, 8 bits a channel.
std::uint32_t crc32(const QByteArray& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (char ch : bytes) {
        c ^= static_cast<std::uint8_t>(ch);
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

void append_32(QByteArray& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>((v >> shift) & 0xFF));
}

void append_chunk(QByteArray& out, const char* type, const QByteArray& data) {
    append_32(out, static_cast<std::uint32_t>(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    append_32(out, crc32(body));
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

QByteArray filtered_rows(const QImage& image, int filter) {
    const int stride = image.width() * 3;
    QByteArray out;
    out.reserve((stride + 1) * image.height());
    const std::vector<std::uint8_t> zero(static_cast<std::size_t>(stride), 0);
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.constScanLine(y);
        const std::uint8_t* up = y == 0 ? zero.data() : image.constScanLine(y - 1);
        out.append(static_cast<char>(filter));
        for (int x = 0; x < stride; ++x) {
            const int a = x >= 3 ? row[x - 3] : 0, b = up[x], c = x >= 3 ? up[x - 3] : 0;
            const int predictor = filter == 1   ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? paeth(a, b, c)
                                                : 0;
            out.append(static_cast<char>((row[x] - predictor) & 0xFF));
        }
    }
    return out;
}

void save_png(const QImage& picture, const QString& path) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray best;
    for (int filter = 0; filter <= 4; ++filter) {
        const QByteArray z =
            qCompress(filtered_rows(image, filter), 9).mid(4);  // drop Qt's length prefix
        if (best.isEmpty() || z.size() < best.size()) best = z;
    }
    QByteArray header;
    append_32(header, static_cast<std::uint32_t>(image.width()));
    append_32(header, static_cast<std::uint32_t>(image.height()));
    header.append("\x08\x02\x00\x00\x00",
                  5);  // 8 bits, truecolour, deflate, standard filters, not interlaced
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    append_chunk(file, "IHDR", header);
    append_chunk(file, "IDAT", best);
    append_chunk(file, "IEND", QByteArray());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        die("cannot write " + path);
}

void save_bytes(const std::vector<std::uint8_t>& bytes, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        die("cannot write " + path);
}

// What the sign window shows at rest: the sign box's client area with frame 0 in the window.
QImage compose_screenshot(const QImage& box, const QImage& film) {
    QImage shot = box.copy(0, 0, box_width, client_height).convertToFormat(QImage::Format_RGB888);
    QPainter p(&shot);
    p.fillRect(QRect(frame_at, frame_size), Qt::white);
    p.drawImage(frame_at, film, QRect(0, rest_row, film_view_width, frame_size.height()));
    return shot;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) die("usage: vostrelin_draw_assets <assets-dir> <screenshot.png>");
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString screenshot = QString::fromLocal8Bit(argv[2]);

    if (!QFontDatabase::families().contains(legend_family))
        die(legend_family + " is not installed (Debian: fonts-noto-cjk)");

    save_png(draw_sign_box(), dir + "/signbox.png");
    save_png(draw_film(read_legends(dir + "/legends.tsv")), dir + "/film.png");
    save_bytes(draw_icons(), dir + "/vostrelin.ico");

    // Compose from the files just written, so the screenshot shows what the program embeds.
    const QImage box(dir + "/signbox.png"), film(dir + "/film.png");
    if (box.isNull() || film.isNull()) die("cannot read back the pictures");
    save_png(compose_screenshot(box, film), screenshot);
    return 0;
}

// PNG decoding: chunks, inflate and row unfiltering, every read checked against the end of its
// input.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "assets/assets.hpp"

namespace assets {
namespace {

[[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error("PNG: " + why);
}

// A forged header must not make us allocate gigabytes; the film is about 8 million pixels.
constexpr std::uint64_t max_pixels = std::uint64_t{1} << 26;

constexpr std::array<std::uint32_t, 256> crc_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) c = crc_table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
    std::uint32_t a = 1, b = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // 5552 bytes is the most that can be summed before b may overflow 32 bits.
        const std::size_t end = std::min(bytes.size(), i + 5552);
        for (; i < end; ++i) {
            a += bytes[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

std::uint32_t big_endian_32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// Deflate reads bits from the least significant end of each byte.
class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}

    unsigned bit() {
        if (bits_left_ == 0) {
            current_ = byte();
            bits_left_ = 8;
        }
        const unsigned b = current_ & 1u;
        current_ >>= 1;
        --bits_left_;
        return b;
    }

    unsigned bits(int count) {
        unsigned value = 0;
        for (int i = 0; i < count; ++i) value |= bit() << i;
        return value;
    }

    void align() { bits_left_ = 0; }

    std::uint8_t byte() {
        if (pos_ >= data_.size()) fail("compressed data ends early");
        return data_[pos_++];
    }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    unsigned current_ = 0;
    int bits_left_ = 0;
};

constexpr int max_code_bits = 15;

// A canonical Huffman code: how many codes of each length, and the symbols in code order.
struct Huffman {
    std::array<std::uint16_t, max_code_bits + 1> count{};
    std::array<std::uint16_t, 320> symbol{};
};

// Returns 0 for a complete code, a positive number for an incomplete one, negative when
// over-subscribed.
int build(Huffman& h, std::span<const std::uint8_t> lengths) {
    h.count.fill(0);
    for (std::uint8_t len : lengths) ++h.count[len];
    if (h.count[0] == lengths.size()) return 0;  // no codes: decoding anything with it fails
    int left = 1;
    for (int len = 1; len <= max_code_bits; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0) return left;
    }
    std::array<std::uint16_t, max_code_bits + 1> offset{};
    for (int len = 1; len < max_code_bits; ++len) offset[len + 1] = offset[len] + h.count[len];
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) h.symbol[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    return left;
}

int decode(BitReader& in, const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= max_code_bits; ++len) {
        code |= static_cast<int>(in.bit());
        const int count = h.count[len];
        if (code - count < first) return h.symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    fail("invalid Huffman code");
}

constexpr std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> distance_base = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> distance_extra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class Inflater {
  public:
    Inflater(std::span<const std::uint8_t> data, std::size_t limit) : in_(data), limit_(limit) {
        out_.reserve(std::min<std::size_t>(limit, std::size_t{32} << 20));
    }

    std::vector<std::uint8_t> run() {
        bool last = false;
        while (!last) {
            last = in_.bit() == 1;
            switch (in_.bits(2)) {
                case 0:
                    stored();
                    break;
                case 1:
                    fixed();
                    break;
                case 2:
                    dynamic();
                    break;
                default:
                    fail("invalid deflate block type");
            }
        }
        in_.align();
        return std::move(out_);
    }

    BitReader& input() { return in_; }

  private:
    void put(std::uint8_t b) {
        if (out_.size() >= limit_) fail("image data longer than the picture");
        out_.push_back(b);
    }

    void stored() {
        in_.align();
        const unsigned len = in_.byte() | (unsigned{in_.byte()} << 8);
        const unsigned nlen = in_.byte() | (unsigned{in_.byte()} << 8);
        if (len != (~nlen & 0xFFFFu)) fail("stored block length check fails");
        for (unsigned i = 0; i < len; ++i) put(in_.byte());
    }

    void fixed() {
        static const auto codes = [] {
            std::array<std::uint8_t, 288 + 30> lengths{};
            std::fill(lengths.begin(), lengths.begin() + 144, 8);
            std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
            std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
            std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
            std::fill(lengths.begin() + 288, lengths.end(), 5);
            std::pair<Huffman, Huffman> c;
            build(c.first, std::span(lengths).first(288));
            build(c.second, std::span(lengths).subspan(288));
            return c;
        }();
        decode_block(codes.first, codes.second);
    }

    void dynamic() {
        static constexpr std::array<std::uint8_t, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
        const unsigned nlen = in_.bits(5) + 257;
        const unsigned ndist = in_.bits(5) + 1;
        const unsigned ncode = in_.bits(4) + 4;
        if (nlen > 286 || ndist > 30) fail("too many length or distance codes");

        std::array<std::uint8_t, 19> code_lengths{};
        for (unsigned i = 0; i < ncode; ++i)
            code_lengths[order[i]] = static_cast<std::uint8_t>(in_.bits(3));
        Huffman lencode, distcode;
        if (build(lencode, code_lengths) != 0) fail("incomplete code length code");

        std::array<std::uint8_t, 286 + 30> lengths{};
        unsigned index = 0;
        while (index < nlen + ndist) {
            int symbol = decode(in_, lencode);
            if (symbol < 16) {
                lengths[index++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t repeated = 0;
            unsigned times = 0;
            if (symbol == 16) {
                if (index == 0) fail("repeat with no previous length");
                repeated = lengths[index - 1];
                times = 3 + in_.bits(2);
            } else if (symbol == 17) {
                times = 3 + in_.bits(3);
            } else {
                times = 11 + in_.bits(7);
            }
            if (index + times > nlen + ndist) fail("code lengths overrun");
            while (times-- > 0) lengths[index++] = repeated;
        }
        if (lengths[256] == 0) fail("no end-of-block code");

        // An incomplete code is allowed only when it holds a single code.
        const auto lit = std::span(lengths).first(nlen);
        const auto dist = std::span(lengths).subspan(nlen, ndist);
        int err = build(lencode, lit);
        if (err < 0 || (err > 0 && nlen - lencode.count[0] != 1)) fail("bad literal/length code");
        err = build(distcode, dist);
        if (err < 0 || (err > 0 && ndist - distcode.count[0] != 1)) fail("bad distance code");
        decode_block(lencode, distcode);
    }

    void decode_block(const Huffman& lencode, const Huffman& distcode) {
        for (;;) {
            int symbol = decode(in_, lencode);
            if (symbol < 256) {
                put(static_cast<std::uint8_t>(symbol));
                continue;
            }
            if (symbol == 256) return;
            symbol -= 257;
            if (symbol >= 29) fail("invalid length symbol");
            const std::size_t len = length_base[symbol] + in_.bits(length_extra[symbol]);
            const int dsym = decode(in_, distcode);
            if (dsym >= 30) fail("invalid distance symbol");
            const std::size_t dist = distance_base[dsym] + in_.bits(distance_extra[dsym]);
            if (dist > out_.size()) fail("distance reaches before the start");
            if (len > limit_ - out_.size()) fail("image data longer than the picture");
            // The source may overlap what this copy writes, so go byte by byte.
            const std::size_t from = out_.size() - dist;
            for (std::size_t i = 0; i < len; ++i) out_.push_back(out_[from + i]);
        }
    }

    BitReader in_;
    std::size_t limit_;
    std::vector<std::uint8_t> out_;
};

std::vector<std::uint8_t> zlib_decompress(std::span<const std::uint8_t> data,
                                          std::size_t expected) {
    if (data.size() < 2) fail("image data ends early");
    const unsigned cmf = data[0], flg = data[1];
    if ((cmf * 256 + flg) % 31 != 0) fail("bad zlib header check");
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7) fail("not deflate data");
    if (flg & 0x20) fail("zlib preset dictionary");
    Inflater inflater(data.subspan(2), expected);
    std::vector<std::uint8_t> out = inflater.run();
    std::uint32_t stored_adler = 0;
    for (int i = 0; i < 4; ++i) stored_adler = (stored_adler << 8) | inflater.input().byte();
    if (stored_adler != adler32(out)) fail("image data checksum mismatch");
    if (out.size() != expected) fail("image data shorter than the picture");
    return out;
}

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// Undoes the per-row filters in place; rows are left packed one after another without filter bytes.
std::vector<std::uint8_t> unfilter(const std::vector<std::uint8_t>& raw, std::size_t rows,
                                   std::size_t stride, std::size_t bpp) {
    std::vector<std::uint8_t> out(rows * stride);
    const std::vector<std::uint8_t> zero_row(stride, 0);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* src = &raw[y * (stride + 1) + 1];
        std::uint8_t* row = &out[y * stride];
        const std::uint8_t* up = y == 0 ? zero_row.data() : row - stride;
        for (std::size_t x = 0; x < stride; ++x) {
            const int a = x >= bpp ? row[x - bpp] : 0;
            const int b = up[x];
            const int c = x >= bpp ? up[x - bpp] : 0;
            int predictor = 0;
            switch (filter) {
                case 0:
                    predictor = 0;
                    break;
                case 1:
                    predictor = a;
                    break;
                case 2:
                    predictor = b;
                    break;
                case 3:
                    predictor = (a + b) / 2;
                    break;
                case 4:
                    predictor = paeth(a, b, c);
                    break;
                default:
                    fail("unknown row filter " + std::to_string(filter));
            }
            row[x] = static_cast<std::uint8_t>(src[x] + predictor);
        }
    }
    return out;
}

}  // namespace

forms::Picture decode_png(std::span<const std::uint8_t> file) {
    static constexpr std::array<std::uint8_t, 8> signature = {0x89, 'P',  'N',  'G',
                                                              '\r', '\n', 0x1A, '\n'};
    if (file.size() < signature.size() ||
        !std::equal(signature.begin(), signature.end(), file.begin()))
        fail("not a PNG file");

    std::uint32_t width = 0, height = 0;
    int depth = 0, colour = -1;
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::vector<std::uint8_t> idat;
    bool ended = false;
    std::size_t pos = signature.size();
    while (!ended) {
        if (file.size() - pos < 12) fail("file ends inside a chunk");
        const std::uint32_t length = big_endian_32(&file[pos]);
        if (length > 0x7FFFFFFFu || length > file.size() - pos - 12)
            fail("chunk length runs past the end");
        const auto type_and_data = file.subspan(pos + 4, 4 + std::size_t{length});
        const auto data = type_and_data.subspan(4);
        if (big_endian_32(&file[pos + 8 + length]) != crc32(type_and_data))
            fail("chunk CRC mismatch");
        const std::string type(type_and_data.begin(), type_and_data.begin() + 4);
        const bool first = pos == signature.size();
        pos += 12 + std::size_t{length};

        if (first != (type == "IHDR")) fail("IHDR must come first, once");
        if (type == "IHDR") {
            if (length != 13) fail("bad IHDR length");
            width = big_endian_32(&data[0]);
            height = big_endian_32(&data[4]);
            depth = data[8];
            colour = data[9];
            if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
                fail("bad picture size");
            if (std::uint64_t{width} * height > max_pixels) fail("picture too large");
            const bool supported =
                (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                ((colour == 2 || colour == 4 || colour == 6) && depth == 8);
            if (!supported) fail("unsupported colour type or bit depth");
            if (data[10] != 0 || data[11] != 0) fail("unknown compression or filter method");
            if (data[12] != 0) fail("interlaced pictures are not supported");
        } else if (type == "PLTE") {
            if (length == 0 || length % 3 != 0 || length / 3 > 256) fail("bad palette length");
            palette.clear();
            for (std::size_t i = 0; i < length; i += 3)
                palette.push_back({data[i], data[i + 1], data[i + 2]});
        } else if (type == "IDAT") {
            idat.insert(idat.end(), data.begin(), data.end());
        } else if (type == "IEND") {
            ended = true;
        } else if (!(type[0] & 0x20)) {
            fail("unknown critical chunk " + type);
        }
    }
    if (idat.empty()) fail("no image data");
    if (colour == 3 && palette.empty()) fail("palette picture without a palette");

    const std::size_t channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const std::size_t bits_per_pixel = channels * static_cast<std::size_t>(depth);
    const std::size_t stride = (std::size_t{width} * bits_per_pixel + 7) / 8;
    const std::size_t bpp = std::max<std::size_t>(1, bits_per_pixel / 8);
    const std::vector<std::uint8_t> rows =
        unfilter(zlib_decompress(idat, std::size_t{height} * (stride + 1)), height, stride, bpp);

    forms::Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.rgb.resize(std::size_t{width} * height * 3);
    std::uint8_t* out = picture.rgb.data();
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = &rows[y * stride];
        for (std::size_t x = 0; x < width; ++x, out += 3) {
            if (depth == 8) {
                const std::uint8_t* p = row + x * channels;
                if (colour == 3) {
                    if (*p >= palette.size()) fail("palette index out of range");
                    std::copy(palette[*p].begin(), palette[*p].end(), out);
                } else if (channels >= 3) {
                    std::copy(p, p + 3, out);
                } else {
                    out[0] = out[1] = out[2] = *p;
                }
                continue;
            }
            // Sub-byte samples are packed from the most significant bit.
            const std::size_t bit = x * static_cast<std::size_t>(depth);
            const unsigned mask = (1u << depth) - 1;
            const unsigned sample = (row[bit / 8] >> (8 - depth - bit % 8)) & mask;
            if (colour == 3) {
                if (sample >= palette.size()) fail("palette index out of range");
                std::copy(palette[sample].begin(), palette[sample].end(), out);
            } else {
                out[0] = out[1] = out[2] = static_cast<std::uint8_t>(sample * 255 / mask);
            }
        }
    }
    return picture;
}

}  // namespace assets

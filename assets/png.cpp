// PNG decoding: chunks, inflate and row unfiltering, every read checked against the end of its
// input and every write against the end of the picture.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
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

std::uint64_t little_endian_64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof v);
    } else {
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    }
    return v;
}

// The zlib checksum, fed piece by piece.
class Adler32 {
  public:
    void update(const std::uint8_t* p, std::size_t n) {
        // Sixteen bytes a step, as two 64-bit words each split into four 16-bit lanes of even
        // and four of odd bytes, so that one addition sums four bytes into their own lanes. A
        // lane holds 256 steps of 255. With the sum of every byte position over a run of steps,
        // and the running total before each step, the run's effect on b is known without
        // adding the bytes one after another.
        constexpr std::uint64_t bytes = 0x00FF00FF00FF00FFu;
        while (n >= 16) {
            const std::size_t steps = std::min<std::size_t>(n / 16, 256);
            std::uint64_t even0 = 0, odd0 = 0, even1 = 0, odd1 = 0;
            std::uint64_t total = 0, running = 0;
            for (std::size_t s = 0; s < steps; ++s, p += 16) {
                const std::uint64_t w0 = little_endian_64(p), w1 = little_endian_64(p + 8);
                const std::uint64_t e0 = w0 & bytes, o0 = (w0 >> 8) & bytes;
                const std::uint64_t e1 = w1 & bytes, o1 = (w1 >> 8) & bytes;
                even0 += e0;
                odd0 += o0;
                even1 += e1;
                odd1 += o1;
                // The four lanes of the step's sum, at most 1020 each, added into the top lane.
                total += ((e0 + o0 + e1 + o1) * 0x0001000100010001u) >> 48;
                running += total;
            }
            // Within a step, byte j is added into b 16 - j times; the running totals count
            // every byte 16 times for each later step and its own.
            std::uint64_t ahead = 0;  // sum of j times the sum at position j
            for (unsigned k = 0; k < 4; ++k) {
                const unsigned shift = 16 * k;
                ahead += (2 * k) * ((even0 >> shift) & 0xFFFF) +
                         (2 * k + 1) * ((odd0 >> shift) & 0xFFFF) +
                         (8 + 2 * k) * ((even1 >> shift) & 0xFFFF) +
                         (9 + 2 * k) * ((odd1 >> shift) & 0xFFFF);
            }
            const std::uint64_t length = steps * 16;
            b_ = static_cast<std::uint32_t>((b_ + length * a_ + 16 * running - ahead) % 65521);
            a_ = static_cast<std::uint32_t>((a_ + total) % 65521);
            n -= length;
        }
        for (; n > 0; --n) {
            a_ += *p++;
            b_ += a_;
        }
        a_ %= 65521;
        b_ %= 65521;
    }

    std::uint32_t value() const { return (b_ << 16) | a_; }

  private:
    std::uint32_t a_ = 1, b_ = 0;
};

std::uint32_t big_endian_32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// Deflate reads bits from the least significant end of each byte. The reader keeps up to 63 of
// them in a 64-bit buffer, refilled eight bytes at a time while the input has that many left.
// Past the end it adds zero bytes so that a code may be looked up whole, and counts them: taking
// any of those bits means the data ended early.
class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}

    // Afterwards at least 56 bits are buffered: one length code with its extra bits and one
    // distance code with its extra bits need at most 48.
    void refill() {
        if (data_.size() - pos_ >= 8) {
            buffer_ |= little_endian_64(data_.data() + pos_) << count_;
            pos_ += (63 - count_) >> 3;
            count_ |= 56;
        } else {
            refill_at_end();
        }
    }

    std::uint64_t peek() const { return buffer_; }

    void consume(unsigned n) {
        buffer_ >>= n;
        count_ -= n;
    }

    // Takes up to 32 bits; the caller has refilled for them.
    unsigned take(unsigned n) {
        const auto value = static_cast<unsigned>(buffer_ & ((std::uint64_t{1} << n) - 1));
        consume(n);
        return value;
    }

    // Takes up to 32 bits, refilling first if needed.
    unsigned bits(unsigned n) {
        if (count_ < n) refill();
        return take(n);
    }

    // Drops the bits up to the next byte boundary and hands the buffered whole bytes back to the
    // input, so that the next read is straight from the bytes.
    void align() {
        consume(count_ % 8);
        check();
        pos_ -= (count_ - padding_) / 8;
        buffer_ = 0;
        count_ = 0;
        padding_ = 0;
    }

    // Only after align().
    std::span<const std::uint8_t> bytes(std::size_t n) {
        if (data_.size() - pos_ < n) fail("compressed data ends early");
        const auto out = data_.subspan(pos_, n);
        pos_ += n;
        return out;
    }

  private:
    void check() const {
        if (count_ < padding_) fail("compressed data ends early");
    }

    void refill_at_end() {
        check();
        while (count_ <= 56) {
            if (pos_ < data_.size()) {
                buffer_ |= std::uint64_t{data_[pos_++]} << count_;
            } else {
                padding_ += 8;
            }
            count_ += 8;
        }
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;  // the next byte to buffer
    std::uint64_t buffer_ = 0;
    unsigned count_ = 0;    // bits buffered, the padding included
    unsigned padding_ = 0;  // zero bits buffered past the end of the data, at the top
};

constexpr unsigned max_code_bits = 15;

// A decoding table entry packs what a code means, so that one lookup gives it:
//   bits 0-3    how many bits the code takes (0: no code starts with these bits)
//   bits 4-7    how many extra bits follow it, or for a link, the bits the linked table indexes
//   bits 8-11   the kind of entry
//   bits 16-31  the literal or symbol, the base of a length or distance, or where a link leads
enum Kind : std::uint32_t {
    kSymbol = 0,  // a literal byte, or a code length symbol
    kEndOfBlock = 1,
    kBase = 2,       // a length or distance: base plus extra bits
    kBadSymbol = 3,  // a symbol the code has room for but deflate never uses
    kLink = 4,       // codes longer than the first table's bits continue in a second table
};

constexpr std::uint32_t entry(Kind kind, std::uint32_t value, unsigned extra = 0) {
    return (value << 16) | (std::uint32_t{kind} << 8) | (extra << 4);
}
constexpr unsigned code_bits(std::uint32_t e) {
    return e & 0xF;
}
constexpr unsigned extra_bits(std::uint32_t e) {
    return (e >> 4) & 0xF;
}
constexpr unsigned kind(std::uint32_t e) {
    return (e >> 8) & 0xF;
}
constexpr unsigned value(std::uint32_t e) {
    return e >> 16;
}

// How many bits the first tables index: most literal/length and distance codes fit, and the
// tables stay small enough to build for every block.
constexpr unsigned literal_length_bits = 10;
constexpr unsigned distance_bits = 8;
constexpr unsigned code_length_bits = 7;

// A canonical Huffman code as a table indexed by the next `bits` input bits, with second-level
// tables behind it for longer codes.
struct HuffmanTable {
    unsigned bits = 0;
    std::vector<std::uint32_t> entries;
};

// Builds the table from code lengths; meaning(symbol) gives the entry without its code length.
// Returns 0 for a complete code, a positive number for an incomplete one, negative when
// over-subscribed.
// bits is at most literal_length_bits.
template <typename Meaning>
int build(HuffmanTable& t, std::span<const std::uint8_t> lengths, unsigned bits, Meaning meaning) {
    std::array<unsigned, max_code_bits + 1> count{};
    for (std::uint8_t len : lengths) ++count[len];
    t.bits = bits;
    t.entries.assign(std::size_t{1} << bits, 0);
    if (count[0] == lengths.size()) return 0;  // no codes: decoding anything with it fails
    int left = 1;
    for (unsigned len = 1; len <= max_code_bits; ++len) {
        left <<= 1;
        left -= static_cast<int>(count[len]);
        if (left < 0) return left;
    }
    std::array<unsigned, max_code_bits + 2> next{};
    for (unsigned len = 1; len <= max_code_bits; ++len)
        next[len + 1] = (next[len] + count[len]) << 1;

    // Codes are stored bit-reversed, since the first bit read is the code's top bit.
    auto reversed = [](unsigned code, unsigned len) {
        unsigned r = 0;
        for (unsigned i = 0; i < len; ++i, code >>= 1) r = (r << 1) | (code & 1);
        return r;
    };
    std::array<unsigned, 288> codes{};  // no code has more symbols than the fixed one
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = reversed(next[lengths[s]]++, lengths[s]);

    // Long codes sharing their first `bits` bits share a second table, as large as the longest
    // of them needs.
    const unsigned first_mask = (1u << bits) - 1;
    std::array<std::uint8_t, std::size_t{1} << literal_length_bits> longest{};
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] > bits) {
            std::uint8_t& l = longest[codes[s] & first_mask];
            l = std::max(l, lengths[s]);
        }
    for (std::size_t prefix = 0; prefix < (std::size_t{1} << bits); ++prefix)
        if (longest[prefix] != 0) {
            const unsigned sub_bits = longest[prefix] - bits;
            t.entries[prefix] =
                entry(kLink, static_cast<std::uint32_t>(t.entries.size()), sub_bits) | bits;
            t.entries.resize(t.entries.size() + (std::size_t{1} << sub_bits), 0);
        }

    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const unsigned len = lengths[s];
        if (len == 0) continue;
        const std::uint32_t e = meaning(static_cast<unsigned>(s));
        if (len <= bits) {
            for (std::size_t i = codes[s]; i < (std::size_t{1} << bits); i += std::size_t{1} << len)
                t.entries[i] = e | len;
        } else {
            const std::uint32_t link = t.entries[codes[s] & first_mask];
            const std::size_t start = value(link);
            const unsigned sub_bits = extra_bits(link);
            for (std::size_t i = codes[s] >> bits; i < (std::size_t{1} << sub_bits);
                 i += std::size_t{1} << (len - bits))
                t.entries[start + i] = e | (len - bits);
        }
    }
    return left;
}

// Decodes one code; the reader must hold at least 15 bits (or padding).
std::uint32_t decode(BitReader& in, const HuffmanTable& t) {
    std::uint32_t e = t.entries[static_cast<std::size_t>(in.peek() & ((1u << t.bits) - 1))];
    if (kind(e) == kLink) {
        in.consume(t.bits);
        e = t.entries[value(e) + static_cast<std::size_t>(in.peek() & ((1u << extra_bits(e)) - 1))];
    }
    if (code_bits(e) == 0) fail("invalid Huffman code");
    in.consume(code_bits(e));
    return e;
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

std::uint32_t literal_length_meaning(unsigned symbol) {
    if (symbol < 256) return entry(kSymbol, symbol);
    if (symbol == 256) return entry(kEndOfBlock, 0);
    if (symbol - 257 < length_base.size())
        return entry(kBase, length_base[symbol - 257], length_extra[symbol - 257]);
    return entry(kBadSymbol, symbol);
}

std::uint32_t distance_meaning(unsigned symbol) {
    if (symbol < distance_base.size())
        return entry(kBase, distance_base[symbol], distance_extra[symbol]);
    return entry(kBadSymbol, symbol);
}

std::uint32_t code_length_meaning(unsigned symbol) {
    return entry(kSymbol, symbol);
}

// Inflates into a buffer of exactly the size the picture needs; a stream that would write past
// its end is refused at that point.
class Inflater {
  public:
    Inflater(std::span<const std::uint8_t> data, std::span<std::uint8_t> out)
        : in_(data), out_(out.data()), limit_(out.size()) {}

    // Returns how many bytes the stream held.
    std::size_t run() {
        bool last = false;
        while (!last) {
            last = in_.bits(1) == 1;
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
        return pos_;
    }

    BitReader& input() { return in_; }

  private:
    void stored() {
        in_.align();
        const auto header = in_.bytes(4);
        const unsigned len = header[0] | (unsigned{header[1]} << 8);
        const unsigned nlen = header[2] | (unsigned{header[3]} << 8);
        if (len != (~nlen & 0xFFFFu)) fail("stored block length check fails");
        // Whatever of the block fits is copied before a block too long for the picture is
        // refused, as when the bytes come one at a time.
        const auto data = in_.bytes(len);
        const std::size_t fits = std::min<std::size_t>(len, limit_ - pos_);
        std::memcpy(out_ + pos_, data.data(), fits);
        pos_ += fits;
        if (fits < len) fail("image data longer than the picture");
    }

    void fixed() {
        static const auto codes = [] {
            std::array<std::uint8_t, 288 + 30> lengths{};
            std::fill(lengths.begin(), lengths.begin() + 144, 8);
            std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
            std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
            std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
            std::fill(lengths.begin() + 288, lengths.end(), 5);
            std::pair<HuffmanTable, HuffmanTable> c;
            build(c.first, std::span(lengths).first(288), literal_length_bits,
                  literal_length_meaning);
            build(c.second, std::span(lengths).subspan(288), distance_bits, distance_meaning);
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
        if (build(lencode_, code_lengths, code_length_bits, code_length_meaning) != 0)
            fail("incomplete code length code");

        std::array<std::uint8_t, 286 + 30> lengths{};
        unsigned index = 0;
        while (index < nlen + ndist) {
            in_.refill();
            const unsigned symbol = value(decode(in_, lencode_));
            if (symbol < 16) {
                lengths[index++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t repeated = 0;
            unsigned times = 0;
            if (symbol == 16) {
                if (index == 0) fail("repeat with no previous length");
                repeated = lengths[index - 1];
                times = 3 + in_.take(2);
            } else if (symbol == 17) {
                times = 3 + in_.take(3);
            } else {
                times = 11 + in_.take(7);
            }
            if (index + times > nlen + ndist) fail("code lengths overrun");
            while (times-- > 0) lengths[index++] = repeated;
        }
        if (lengths[256] == 0) fail("no end-of-block code");

        // An incomplete code is allowed only when it holds a single code.
        const auto lit = std::span(lengths).first(nlen);
        const auto dist = std::span(lengths).subspan(nlen, ndist);
        auto used = [](std::span<const std::uint8_t> l) {
            return l.size() - static_cast<std::size_t>(std::count(l.begin(), l.end(), 0));
        };
        int err = build(lencode_, lit, literal_length_bits, literal_length_meaning);
        if (err < 0 || (err > 0 && used(lit) != 1)) fail("bad literal/length code");
        err = build(distcode_, dist, distance_bits, distance_meaning);
        if (err < 0 || (err > 0 && used(dist) != 1)) fail("bad distance code");
        decode_block(lencode_, distcode_);
    }

    void decode_block(const HuffmanTable& lencode, const HuffmanTable& distcode) {
        for (;;) {
            in_.refill();
            std::uint32_t e = decode(in_, lencode);
            if (kind(e) == kSymbol) {
                if (pos_ == limit_) fail("image data longer than the picture");
                out_[pos_++] = static_cast<std::uint8_t>(value(e));
                continue;
            }
            if (kind(e) == kEndOfBlock) return;
            if (kind(e) != kBase) fail("invalid length symbol");
            const std::size_t len = value(e) + in_.take(extra_bits(e));
            e = decode(in_, distcode);
            if (kind(e) != kBase) fail("invalid distance symbol");
            const std::size_t dist = value(e) + in_.take(extra_bits(e));
            if (dist > pos_) fail("distance reaches before the start");
            if (len > limit_ - pos_) fail("image data longer than the picture");
            copy_match(out_ + pos_, dist, len, limit_ - pos_);
            pos_ += len;
        }
    }

    // Copies len bytes from dist bytes back; the source may overlap what the copy writes.
    // room: bytes from dst to the end of the buffer, at least len.
    static void copy_match(std::uint8_t* dst, std::size_t dist, std::size_t len, std::size_t room) {
        const std::uint8_t* src = dst - dist;
        if (dist == 1) {
            std::memset(dst, *src, len);
            return;
        }
        constexpr std::size_t chunk = 16;
        if (room - len < chunk) {  // at the very end of the picture: no room to overshoot
            for (std::size_t i = 0; i < len; ++i) dst[i] = src[i];
            return;
        }
        // Copy in whole chunks, which may write up to chunk - 1 bytes past the match; they are
        // inside the buffer and later output overwrites them.
        if (dist >= chunk) {
            for (std::size_t i = 0; i < len; i += chunk) std::memcpy(dst + i, src + i, chunk);
            return;
        }
        // A short distance repeats a pattern (a run of one colour, say): lay down one chunk of
        // it byte by byte, then store that chunk again at each whole number of repeats that
        // fits in a chunk, without reading back what was just written.
        const std::size_t first = std::min(len, chunk);
        for (std::size_t i = 0; i < first; ++i) dst[i] = src[i];
        std::uint8_t pattern[chunk];
        std::memcpy(pattern, dst, chunk);
        const std::size_t step = chunk / dist * dist;
        for (std::size_t i = step; i < len; i += step) std::memcpy(dst + i, pattern, chunk);
    }

    BitReader in_;
    std::uint8_t* out_;
    std::size_t limit_;
    std::size_t pos_ = 0;
    HuffmanTable lencode_, distcode_;
};

// Inflates a zlib stream into out, which it must fill exactly. Returns the stream's checksum,
// which the caller checks as it reads the bytes anyway.
std::uint32_t zlib_decompress(std::span<const std::uint8_t> data, std::span<std::uint8_t> out) {
    if (data.size() < 2) fail("image data ends early");
    const unsigned cmf = data[0], flg = data[1];
    if ((cmf * 256 + flg) % 31 != 0) fail("bad zlib header check");
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7) fail("not deflate data");
    if (flg & 0x20) fail("zlib preset dictionary");
    Inflater inflater(data.subspan(2), out);
    const std::size_t size = inflater.run();
    const std::uint32_t stored_adler = big_endian_32(inflater.input().bytes(4).data());
    if (size != out.size()) {
        Adler32 adler;
        adler.update(out.data(), size);
        if (adler.value() != stored_adler) fail("image data checksum mismatch");
        fail("image data shorter than the picture");
    }
    return stored_adler;
}

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// Undoes the per-row filters in place: each row moves down over the filter bytes before it,
// leaving the rows packed one after another. Row y's output starts y + 1 bytes before its input,
// so every byte is read before anything overwrites it, and the row above is already final.
// Each row is checksummed just before, while it is in the cache.
void unfilter(std::uint8_t* data, std::size_t rows, std::size_t stride, std::size_t bpp,
              std::uint32_t stored_adler) {
    Adler32 adler;
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* src = data + y * (stride + 1);
        adler.update(src, stride + 1);
        const std::uint8_t filter = *src++;
        std::uint8_t* row = data + y * stride;
        const std::uint8_t* up = y > 0 ? row - stride : nullptr;  // used only when y > 0
        const std::size_t lead = std::min(bpp, stride);
        switch (filter) {
            case 0:
                std::memmove(row, src, stride);
                break;
            case 1:
                for (std::size_t x = 0; x < lead; ++x) row[x] = src[x];
                for (std::size_t x = lead; x < stride; ++x)
                    row[x] = static_cast<std::uint8_t>(src[x] + row[x - bpp]);
                break;
            case 2:
                if (y == 0) {
                    std::memmove(row, src, stride);
                } else {
                    for (std::size_t x = 0; x < stride; ++x)
                        row[x] = static_cast<std::uint8_t>(src[x] + up[x]);
                }
                break;
            case 3:
                if (y == 0) {
                    for (std::size_t x = 0; x < lead; ++x) row[x] = src[x];
                    for (std::size_t x = lead; x < stride; ++x)
                        row[x] = static_cast<std::uint8_t>(src[x] + row[x - bpp] / 2);
                } else {
                    for (std::size_t x = 0; x < lead; ++x)
                        row[x] = static_cast<std::uint8_t>(src[x] + up[x] / 2);
                    for (std::size_t x = lead; x < stride; ++x)
                        row[x] = static_cast<std::uint8_t>(src[x] + (row[x - bpp] + up[x]) / 2);
                }
                break;
            case 4:
                if (y == 0) {  // with zeros above, Paeth always takes the left byte
                    for (std::size_t x = 0; x < lead; ++x) row[x] = src[x];
                    for (std::size_t x = lead; x < stride; ++x)
                        row[x] = static_cast<std::uint8_t>(src[x] + row[x - bpp]);
                } else {
                    for (std::size_t x = 0; x < lead; ++x)
                        row[x] = static_cast<std::uint8_t>(src[x] + up[x]);
                    for (std::size_t x = lead; x < stride; ++x)
                        row[x] = static_cast<std::uint8_t>(src[x] +
                                                           paeth(row[x - bpp], up[x], up[x - bpp]));
                }
                break;
            default: {
                // Damaged data is reported as such, not as whatever its damage looks like;
                // this row and the rest are still as inflated.
                const std::uint8_t* rest = src + stride;
                adler.update(rest, (rows - y - 1) * (stride + 1));
                if (adler.value() != stored_adler) fail("image data checksum mismatch");
                fail("unknown row filter " + std::to_string(filter));
            }
        }
    }
    if (adler.value() != stored_adler) fail("image data checksum mismatch");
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
    std::vector<std::span<const std::uint8_t>> idat_chunks;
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
            if (length > 0) idat_chunks.push_back(data);
        } else if (type == "IEND") {
            ended = true;
        } else if (!(type[0] & 0x20)) {
            fail("unknown critical chunk " + type);
        }
    }
    if (idat_chunks.empty()) fail("no image data");
    if (colour == 3 && palette.empty()) fail("palette picture without a palette");

    // The stream is read where it lies when it is in one chunk, as in most files.
    std::vector<std::uint8_t> joined;
    std::span<const std::uint8_t> idat = idat_chunks.front();
    if (idat_chunks.size() > 1) {
        for (const auto& chunk : idat_chunks)
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        idat = joined;
    }

    const std::size_t channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const std::size_t bits_per_pixel = channels * static_cast<std::size_t>(depth);
    const std::size_t stride = (std::size_t{width} * bits_per_pixel + 7) / 8;
    const std::size_t bpp = std::max<std::size_t>(1, bits_per_pixel / 8);
    std::vector<std::uint8_t> rows(std::size_t{height} * (stride + 1));
    const std::uint32_t adler = zlib_decompress(idat, rows);
    unfilter(rows.data(), height, stride, bpp, adler);
    rows.resize(std::size_t{height} * stride);

    forms::Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    if (colour == 2) {  // already three bytes a pixel: the rows are the picture
        picture.rgb = std::move(rows);
        return picture;
    }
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

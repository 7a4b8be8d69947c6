// The runtime's conversions between numbers and texts, and its arithmetic checks.
#include "forms/convert.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "forms/error.hpp"
#include "forms/variant.hpp"

namespace forms {

std::string to_text(double v) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

std::string to_text(std::int16_t v) {
    return std::to_string(v);
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The number part of a text, blanks around it removed; empty when the text holds no number.
std::string_view number_part(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return {};
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return {};
    }
    return i == text.size() ? text : std::string_view{};
}

}  // namespace

bool holds_number(std::string_view text) {
    return !number_part(text).empty();
}

double to_double(std::string_view text) {
    std::string_view number = number_part(text);
    if (number.empty()) throw RuntimeError::type_mismatch();
    // strtod rather than from_chars: it takes the leading '+' that from_chars refuses.
    std::string copy(number);
    errno = 0;
    double v = std::strtod(copy.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(v)) throw RuntimeError::overflow();
    return v;
}

double Int(double v) {
    return std::floor(v);
}

std::int32_t to_int32(double v) {
    double rounded = std::nearbyint(v);  // the default rounding mode: to nearest, halves to even
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
          rounded <= std::numeric_limits<std::int32_t>::max()))
        throw RuntimeError::overflow();
    return static_cast<std::int32_t>(rounded);
}

std::int16_t add16(std::int16_t a, std::int16_t b) {
    int sum = a + b;
    if (sum < std::numeric_limits<std::int16_t>::min() ||
        sum > std::numeric_limits<std::int16_t>::max())
        throw RuntimeError::overflow();
    return static_cast<std::int16_t>(sum);
}

double checked(double v) {
    if (!std::isfinite(v)) throw RuntimeError::overflow();
    return v;
}

float checked(float v) {
    if (!std::isfinite(v)) throw RuntimeError::overflow();
    return v;
}

float to_single(const Variant& v) {
    return checked(static_cast<float>(v.number()));
}

}  // namespace forms

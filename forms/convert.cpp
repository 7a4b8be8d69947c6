// The runtime's conversions between numbers and texts, and its arithmetic checks.
#include "forms/convert.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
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

// Whether a number's text (as number_part leaves it, not zero) stands for a magnitude of at least
// one: the digits before the first non-zero one, and the exponent, decide.
bool magnitude_at_least_one(std::string_view number) {
    std::size_t i = number.find_first_of("123456789");
    const std::size_t point = number.find('.');
    const std::size_t exponent_at = number.find_first_of("eE");
    const std::size_t mantissa_end = std::min({point, exponent_at, number.size()});
    // The power of ten of the first non-zero digit, before the exponent.
    long long power = i < mantissa_end ? static_cast<long long>(mantissa_end - i - 1)
                                        : -static_cast<long long>(i - point);
    if (exponent_at != std::string_view::npos) {
        std::string_view e = number.substr(exponent_at + 1);
        bool negative = !e.empty() && e.front() == '-';
        if (!e.empty() && (e.front() == '-' || e.front() == '+')) e.remove_prefix(1);
        long long exponent = 0;
        for (char c : e) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        power += negative ? -exponent : exponent;
    }
    return power >= 0;
}

}  // namespace

bool holds_number(std::string_view text) {
    return !number_part(text).empty();
}

double to_double(std::string_view text) {
    std::string_view number = number_part(text);
    if (number.empty()) throw RuntimeError::type_mismatch();
    // from_chars reads the same whatever the process locale says a decimal point is (strtod
    // follows LC_NUMERIC, which a toolkit may set from the user's locale). It refuses the
    // leading '+' that a number may carry.
    if (number.front() == '+') number.remove_prefix(1);
    double v = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (error == std::errc::result_out_of_range) {
        // Too large overflows; too small for a double is zero.
        if (magnitude_at_least_one(number)) throw RuntimeError::overflow();
        return number.front() == '-' ? -0.0 : 0.0;
    }
    if (error != std::errc() || end != number.data() + number.size())
        throw RuntimeError::type_mismatch();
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

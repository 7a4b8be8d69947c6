// The runtime's conversions between numbers and texts, and its arithmetic checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace forms {

// Shortest decimal text that reads back as the same double, with no leading blank ("12", "-1",
// "0.5").
std::string to_text(double v);
// A 16-bit integer as text ("5").
std::string to_text(std::int16_t v);

// Whether a text holds a number: optional blanks around an optional sign, digits with at most one
// decimal point, and an optional exponent. Never raises.
bool holds_number(std::string_view text);
// The number a text holds; a type mismatch if it holds none, an overflow if it is out of range.
double to_double(std::string_view text);

// The greatest integer not above v.
double Int(double v);
// A double rounded to the nearest 32-bit integer (halves to even); an overflow outside the range.
std::int32_t to_int32(double v);
// 16-bit signed addition; an overflow outside the range.
std::int16_t add16(std::int16_t a, std::int16_t b);

// The check after a floating-point computation: an invalid operation, a division by zero or an
// overflow leaves a NaN or an infinity, which raises the overflow error.
double checked(double v);
float checked(float v);

}  // namespace forms

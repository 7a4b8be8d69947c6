// Variant: empty, a 32-bit float or a 32-bit signed integer, compared exactly as numbers.
#pragma once

#include <cstdint>
#include <variant>

#include "forms/error.hpp"

namespace forms {

class Variant {
  public:
    Variant() = default;
    Variant(float v) : value_(v) {}
    Variant(std::int32_t v) : value_(v) {}

    bool is_empty() const { return std::holds_alternative<std::monostate>(value_); }
    bool is_single() const { return std::holds_alternative<float>(value_); }
    bool is_long() const { return std::holds_alternative<std::int32_t>(value_); }

    // The held number; both kinds are exact in a double. Empty is a type mismatch.
    double number() const {
        if (const float* f = std::get_if<float>(&value_)) return *f;
        if (const std::int32_t* i = std::get_if<std::int32_t>(&value_)) return *i;
        throw RuntimeError::type_mismatch();
    }

    bool operator==(const Variant&) const = default;

  private:
    std::variant<std::monostate, float, std::int32_t> value_;
};

// A variant that holds a number, as a 32-bit float.
float to_single(const Variant& v);

// Numeric comparisons of a variant with a number: exact, and a type mismatch when it is empty.
inline bool operator<(const Variant& a, double b) {
    return a.number() < b;
}
inline bool operator<=(const Variant& a, double b) {
    return a.number() <= b;
}
inline bool operator>(const Variant& a, double b) {
    return a.number() > b;
}
inline bool operator>=(const Variant& a, double b) {
    return a.number() >= b;
}
inline bool operator<(double a, const Variant& b) {
    return a < b.number();
}
inline bool operator<=(double a, const Variant& b) {
    return a <= b.number();
}
inline bool operator>(double a, const Variant& b) {
    return a > b.number();
}
inline bool operator>=(double a, const Variant& b) {
    return a >= b.number();
}

}  // namespace forms

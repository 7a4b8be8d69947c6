// Runtime errors: what a failed access, conversion or computation raises and the runtime reports.
#pragma once

#include <stdexcept>
#include <string>

namespace forms {

// Error numbers in the platform's usual numbering.
namespace errors {
inline constexpr int overflow = 6;
inline constexpr int division_by_zero = 11;
inline constexpr int type_mismatch = 13;
inline constexpr int method_failed = 440;
}  // namespace errors

class RuntimeError : public std::runtime_error {
  public:
    RuntimeError(int number, const std::string& description)
        : std::runtime_error(description), number_(number) {}

    int number() const { return number_; }
    std::string description() const { return what(); }
    // What the user is told, headless or in a message box: "Run-time error '6':\n\nOverflow".
    std::string report() const {
        return "Run-time error '" + std::to_string(number_) + "':\n\n" + description();
    }

    static RuntimeError overflow() { return {errors::overflow, "Overflow"}; }
    static RuntimeError type_mismatch() { return {errors::type_mismatch, "Type mismatch"}; }

  private:
    int number_;
};

}  // namespace forms

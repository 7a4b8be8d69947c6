// The runtime's conversions, variants and arithmetic checks.
#include "forms/convert.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "forms/variant.hpp"

namespace {

using forms::RuntimeError;

// Runs f and returns the number of the RuntimeError it throws, or 0 if f returns normally; any
// other exception passes through to the test.
int error_number(const std::function<void()>& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return 0;
}

// "Shortest" means 0.1 prints as "0.1", not as a longer digit expansion of the nearest double.
TEST(NumberText, IsTheShortestDecimalTextWithNoLeadingBlank) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{0, "0"},     {7, "7"},         {71, "71"},   {-1, "-1"},
                 {0.5, "0.5"}, {12.25, "12.25"}, {0.1, "0.1"}, {199275, "199275"}};
    for (const auto& c : cases) EXPECT_EQ(forms::to_text(c.value), c.text) << c.value;
}

TEST(Int16Text, IsTheDigitsWithNoLeadingBlank) {
    EXPECT_EQ(forms::to_text(std::int16_t{5}), "5");
    EXPECT_EQ(forms::to_text(std::int16_t{0}), "0");
    // -32768, the lowest int16_t, checks that the minus sign is placed correctly at the edge of
    // the range.
    EXPECT_EQ(forms::to_text(std::int16_t{-32768}), "-32768");
}

// Surrounding blanks are accepted but an inner blank is not; an exponent needs digits on both
// sides; a lone sign or point is not a number.
TEST(HoldsNumber, AcceptsNumbersAndNeverRaises) {
    struct Case {
        const char* text;
        bool holds;
    } cases[] = {{"", false},  {"Error", false}, {"WAIT", false}, {"07", true},
                 {"0", true},  {"9999", true},   {" 12 ", true},  {"1.5", true},
                 {"-3", true}, {"1e3", true},    {"e3", false},   {"1e", false},
                 {".", false}, {"-", false},     {"12a", false},  {"1 2", false}};
    // "1e999" and "-1e999" lie outside double's range, so to_double raises overflow on them, yet
    // holds_number must still answer without throwing.
    for (const auto& c : cases)
        EXPECT_EQ(forms::holds_number(c.text), c.holds) << '"' << c.text << '"';
    // Texts whose conversion raises an overflow.
    for (const char* huge : {"1e999", "-1e999"}) EXPECT_NO_THROW(forms::holds_number(huge)) << huge;
}

TEST(TextToDouble, ReadsTheValueAndRaisesOnTextsWithoutANumber) {
    EXPECT_EQ(forms::to_double("07"), 7);
    EXPECT_EQ(forms::to_double("0"), 0);
    EXPECT_EQ(forms::to_double("9999"), 9999);
    EXPECT_EQ(forms::to_double("+1.5"), 1.5);
    // A text without a number raises type mismatch, while an out-of-range number raises overflow:
    // the two failures carry different error numbers.
    EXPECT_EQ(error_number([] { forms::to_double("Error"); }), forms::errors::type_mismatch);
    EXPECT_EQ(error_number([] { forms::to_double(""); }), forms::errors::type_mismatch);
    EXPECT_EQ(error_number([] { forms::to_double("1e999"); }), forms::errors::overflow);
}

TEST(Int, IsTheGreatestIntegerNotAbove) {
    EXPECT_EQ(forms::Int(71.9), 71);
    EXPECT_EQ(forms::Int(72), 72);
    // Int floors rather than truncates: -0.5 gives -1, where truncation would give 0.
    EXPECT_EQ(forms::Int(-0.5), -1);
    EXPECT_EQ(forms::Int(-3), -3);
}

// Halves go to the even neighbour (2.5 gives 2, 3.5 gives 4, -2.5 gives -2), and both ends of the
// int32 range are accepted exactly.
TEST(DoubleToInt32, RoundsHalvesToEvenAndRaisesOverflowOutsideTheRange) {
    struct Case {
        double value;
        std::int32_t result;
    } cases[] = {{-199275, -199275},
                 {-120, -120},
                 {2.5, 2},
                 {3.5, 4},
                 {-2.5, -2},
                 {0.4, 0},
                 {2147483647.0, 2147483647},
                 {-2147483648.0, std::numeric_limits<std::int32_t>::min()}};
    for (const auto& c : cases) EXPECT_EQ(forms::to_int32(c.value), c.result) << c.value;
    // One past each end, a far value and NaN all raise overflow instead of producing some wrapped
    // value.
    for (double bad : {2147483648.0, -2147483649.0, 1e300, std::nan("")})
        EXPECT_EQ(error_number([bad] { forms::to_int32(bad); }), forms::errors::overflow) << bad;
}

TEST(Add16, RaisesOverflowPastTheRange) {
    EXPECT_EQ(forms::add16(1, 1), 2);
    // 32766 + 1 is the last sum that fits in int16; one more past either end raises overflow.
    EXPECT_EQ(forms::add16(32766, 1), 32767);
    EXPECT_EQ(error_number([] { forms::add16(32767, 1); }), forms::errors::overflow);
    EXPECT_EQ(error_number([] { forms::add16(-32768, -1); }), forms::errors::overflow);
}

TEST(FloatingPointCheck, RaisesOverflowForInfinitiesAndNaN) {
    float big = std::numeric_limits<float>::max();
    // float's maximum doubled is +infinity, which checked refuses with overflow.
    EXPECT_EQ(error_number([big] { forms::checked(big * 2.0f); }), forms::errors::overflow);
    EXPECT_EQ(error_number([] { forms::checked(std::nan("")); }), forms::errors::overflow);
    // A finite value passes through unchanged.
    EXPECT_EQ(forms::checked(-2805.0f), -2805.0f);
}

TEST(Variant, ReplacesValueAndTypeAndComparesExactly) {
    forms::Variant v;
    EXPECT_TRUE(v.is_empty());
    // An empty Variant can be neither compared nor converted; both raise type mismatch.
    EXPECT_EQ(error_number([&] { (void)(v < 1.0); }), forms::errors::type_mismatch);
    EXPECT_EQ(error_number([&] { forms::to_single(v); }), forms::errors::type_mismatch);

    v = -16950.0f;
    EXPECT_TRUE(v.is_single());
    // The comparison with a double is exact, so -16950 <= holds while < does not.
    EXPECT_TRUE(v <= -16950.0);
    EXPECT_FALSE(v < -16950.0);

    // Assigning an int32 replaces both the value and the type. -33780 is exactly representable as
    // a float, so the conversion and the mixed comparisons lose nothing.
    v = std::int32_t{-33780};
    EXPECT_TRUE(v.is_long());
    EXPECT_EQ(forms::to_single(v), -33780.0f);
    EXPECT_TRUE(-33780.0f >= v);
    EXPECT_TRUE(-33779.5f > v);
}

}  // namespace

namespace {

// The conversions give the same results whatever the process locale says a decimal point is: a
// toolkit may set LC_NUMERIC from the user's locale at start.
TEST(Conversions, AreTheSameUnderALocaleWithADecimalComma) {
    // Tries POSIX and Windows spellings in turn and uses the first that setlocale accepts.
    const char* found = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "German"})
        if (std::setlocale(LC_NUMERIC, name)) {
            found = name;
            break;
        }
    // The test fails rather than skips when no decimal-comma locale exists.
    ASSERT_NE(found, nullptr) << "no locale with a decimal comma is installed";
    // Puts LC_NUMERIC back to "C" on every exit, including a failed ASSERT below, so that later
    // tests in the process see the C locale.
    struct Restore {
        ~Restore() { std::setlocale(LC_NUMERIC, "C"); }
    } restore;
    // Confirms the comma really is the decimal point, so a locale-sensitive parser would misread
    // the cases below.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << found;

    struct Case {
        const char* text;
        double value;
    } cases[] = {{"1.5", 1.5}, {"+2.25", 2.25}, {" -0.125 ", -0.125}, {"1e3", 1000},
                 {"12", 12},   {".5", 0.5},     {"7.", 7},            {"1e-400", 0}};
    // The cases include ".5" and "7.", which must be accepted, and "1e-400", which reads as 0
    // instead of raising like an overflow.
    for (const Case& c : cases) {
        EXPECT_TRUE(forms::holds_number(c.text)) << c.text;
        EXPECT_EQ(forms::to_double(c.text), c.value) << c.text;
    }
    // The comma is never taken as a decimal point, even under this locale.
    EXPECT_FALSE(forms::holds_number("1,5"));
    EXPECT_EQ(error_number([] { forms::to_double("1,5"); }), forms::errors::type_mismatch);
    EXPECT_EQ(error_number([] { forms::to_double("-1e999"); }), forms::errors::overflow);
    // Text output still uses a point under this locale.
    EXPECT_EQ(forms::to_text(0.5), "0.5");
    EXPECT_EQ(forms::to_text(-1234.75), "-1234.75");
}

}  // namespace

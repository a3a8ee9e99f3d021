/*
 * Checks the conversion between text and double in both directions, with the second test reading
 * the output of shortest_text back through the parser that the first test covers.
 */
#include "numerics/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <string_view>

namespace ratiolab {
namespace {

TEST(ParseFiniteNumber, AcceptsWholeFiniteTextsAndNamesTheReasonOtherwise) {
  struct Case {
    std::string_view text;
    double value;  // when accepted
    const char* problem;  // empty: accepted
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"1.5", 1.5, ""},
      {"-0", -0.0, ""},
      {"1e-300", 1e-300, ""},
      {"", 0, "a number is required, got an empty text"},
      {" 1", 0, "\" 1\" is not a number"},
      {"1 ", 0, "\"1 \" is not a number"},
      {"3x", 0, "\"3x\" is not a number"},
      {"1\0garbage"sv, 0, "is not a number"},  // a NUL ends no number
      {"nan", 0, "\"nan\" is not a finite number"},
      {"inf", 0, "\"inf\" is not a finite number"},
      {"1e999", 0, "\"1e999\" is too large for a double"},
      {"1e-999", 0, "\"1e-999\" is too small for a double"},
  };
  for (const auto& c : cases) {
    std::string problem;
    const auto value = parse_finite_number(c.text, &problem);
    // An empty problem marks an accepting row; in the refused rows the value 0 is a filler that is
    // not compared.
    if (*c.problem == '\0') {
      ASSERT_TRUE(value.has_value()) << c.text << ": " << problem;
      EXPECT_EQ(*value, c.value);
      // -0.0 == 0.0 is true, so the line above alone would let the lost sign of "-0" pass.
      EXPECT_EQ(std::signbit(*value), std::signbit(c.value)) << c.text;
    } else {
      EXPECT_FALSE(value.has_value()) << c.text;
      // A fragment is enough: problem is a const char*, so it could not hold the NUL that the
      // quoted text of that row contains.
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

TEST(ShortestText, ReadsBackAsTheSameDouble) {
  // The list includes a subnormal (-2.5e-310), a value near the largest double and a negative
  // zero.
  for (double x : {0.1, 1.0 / 3, -2.5e-310, 1e308, 3.0253440, -0.0}) {
    const std::string text = shortest_text(x);
    const auto back = parse_finite_number(text, nullptr);
    ASSERT_TRUE(back.has_value()) << text;
    // Bits are compared because == cannot tell -0.0 from 0.0.
    EXPECT_EQ(std::bit_cast<unsigned long long>(*back), std::bit_cast<unsigned long long>(x))
        << text;
  }
  EXPECT_EQ(shortest_text(0.1), "0.1");
  // NaN stays out of the round trip above: the parser refuses "nan" as not finite.
  EXPECT_EQ(shortest_text(std::nan("")), "nan");
}

}  // namespace
}  // namespace ratiolab

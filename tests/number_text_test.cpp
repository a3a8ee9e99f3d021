#include "cli/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace {

using ratiolab::cli::append_general;
using ratiolab::cli::append_shortest;
using ratiolab::cli::general_text;

// What the data files have always held: a default-state stream's text.
std::string stream_text(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

TEST(NumberText, GeneralMatchesTheStreamOnAwkwardValues) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {
      0.0, -0.0, 1.0, -1.0, inf, -inf, nan, -nan,
      // the switch to exponent notation, on both sides
      1e5, 1e6, 1e7, 999999.0, 999999.4, 999999.5, 999999.6, 9999995.0, 123456.5, 1234565.0,
      0.0001, 0.00001, 1e-5, 0.000099999949, 0.00009999995, 0.000123456789,
      // rounding up a digit, carries through the nines
      0.9999995, 9.9999949, 9.9999951, 1.2345649999, 1.2345651, 2.5, 0.5, 1.5e-300,
      // ties in the seventh digit, exact in binary or not
      1.234565, 1.0000005, 8.0000005, 0.1000005, 1000000.5, 2097152.5,
      // extremes
      std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
      std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(), 1.5e-323, 1e-320, 2.2250738585072009e-308,
      -1.2345678e-310, 1e-310,
      1e308, 1e-308, 1e100, 1e-100, 123456789012345678.0,
      // values the fronts print
      2.718281828459045, 3.1415926535897931, 0.1, 0.2, 0.30000000000000004, 1.005, 2.31,
      100.0, 99.999, 4.0, 0.01, 0.001};
  for (double value : values) {
    EXPECT_EQ(general_text(value), stream_text(value)) << std::bit_cast<std::uint64_t>(value);
  }
}

TEST(NumberText, GeneralAppendsToWhatIsThere) {
  std::string text = "x ";
  append_general(text, 0.5);
  text += ' ';
  append_general(text, -1e-7);
  EXPECT_EQ(text, "x 0.5 -1e-07");
}

// A million doubles: random bit patterns (every exponent, subnormals, NaN
// payloads) and random decimal-like values near the notation switch.
TEST(NumberText, GeneralMatchesTheStreamOnAMillionRandomDoubles) {
  std::mt19937_64 random(20261216);
  std::uniform_int_distribution<int> digits(1, 9);
  std::uniform_int_distribution<int> power(-9, 9);
  std::uniform_int_distribution<std::int64_t> mantissa(0, 99'999'999);
  int mismatches = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    double value = 0;
    if (i % 2 == 0) {
      value = std::bit_cast<double>(random());
    } else if (i % 10 == 1) {
      // Subnormals, small ones most often.
      value = std::bit_cast<double>(random() >> (12 + i % 50));
    } else {
      // Few significant digits, a half in the seventh place now and then.
      const std::int64_t m = mantissa(random) / static_cast<std::int64_t>(std::pow(10, digits(random) - 1));
      value = (static_cast<double>(m) + (i % 6 == 1 ? 0.5 : 0.0)) * std::pow(10.0, power(random));
    }
    const std::string expected = stream_text(value);
    const std::string got = general_text(value);
    if (got != expected && ++mismatches <= 10) {
      ADD_FAILURE() << std::bit_cast<std::uint64_t>(value) << ": " << got << " != " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(NumberText, ShortestReadsBackAsTheSameDouble) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 100'000; ++i) {
    const double value = std::bit_cast<double>(random());
    std::string text;
    append_shortest(text, value);
    if (std::isnan(value)) {
      EXPECT_EQ(text, "nan");
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)),
                std::bit_cast<std::uint64_t>(value))
          << text;
    }
  }
  std::string text;
  append_shortest(text, -std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(text, "nan");
}

}  // namespace

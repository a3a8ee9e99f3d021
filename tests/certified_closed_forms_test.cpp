#include "ratiolab/certified_closed_forms.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "ratiolab/closed_forms.hpp"

namespace ratiolab {
namespace {

// What the registry promises: a relative error below 1e-7.
constexpr double kPromised = 1e-7;

// The distance goes to the nearer end and is divided by the tested value: for [2, 3] and x = 4 it
// is 1/4 = 0.25.
double relative_miss(const Enclosure& e, double x) {
  if (e.contains(x)) return 0;
  return std::min(std::abs(x - e.lo), std::abs(x - e.hi)) / std::abs(x);
}

// The registry's values against the proofs, where the model's formulas are
// at their worst: next to e, next to -1/e, at subnormal and huge arguments.
TEST(CertifiedClosedForms, TheRegistrysValuesKeepTheirPromiseAgainstTheProof) {
  struct Case {
    std::string_view name;
    int branch;
    double x;
  };
  // The next double above e, where the two solutions of y e^(1/y) = x almost coincide and rounding
  // weighs most.
  const double above_e = std::nextafter(2.718281828459045, 3.0);
  const Case cases[] = {
      {"lambert-w", 0, -0.36787944117144}, {"lambert-w", -1, -0.36787944117144},
      {"lambert-w", -1, -1e-320},          {"lambert-w", -1, -5e-324},
      {"lambert-w", 0, 1e300},             {"ybot", 0, above_e},
      {"ytop", 0, above_e},                {"contiguous", 0, above_e},
      {"ybot", 0, 2.71828182846},          {"contiguous", 0, 3.0253},
      {"ybot", 0, DBL_MAX},                {"ytop", 0, DBL_MAX},
      {"contiguous", 0, DBL_MAX},
  };
  for (const auto& c : cases) {
    const ClosedForm& form = *find_closed_form(c.name);
    const auto proof = certified_closed_form(form, c.x, c.branch);
    // Fatal on purpose, because the optional is dereferenced right after.
    ASSERT_TRUE(proof.has_value()) << c.name;
    EXPECT_LE(relative_miss(*proof, evaluate(form, c.x, c.branch)), kPromised)
        << c.name << " " << c.x << ": [" << proof->lo << ", " << proof->hi << "]";
  }
}

// The accurate R0 is the proof's to the last bit: inside the enclosure, or
// next to it when the enclosure is narrower than the spacing of doubles.
TEST(CertifiedClosedForms, TheAccurateR0LiesWithinOneUlpOfItsProof) {
  const ClosedForm& form = *find_closed_form("r0-accurate");
  const Enclosure proof = *certified_closed_form(form, 0);
  const double value = evaluate(form, 0);
  EXPECT_LE(proof.width(), 4 * (std::nextafter(proof.hi, 4.0) - proof.hi));
  EXPECT_GE(value, std::nextafter(proof.lo, 0.0));
  EXPECT_LE(value, std::nextafter(proof.hi, 4.0));
  EXPECT_FALSE(proof.contains(evaluate(*find_closed_form("r0"), 0))) << "the bisection's value";
}

TEST(CertifiedClosedForms, OnlyTheFormsWithAProofHaveOne) {
  for (const ClosedForm& form : closed_forms()) {
    const bool has = form.name == "lambert-w" || form.name == "ybot" || form.name == "ytop" ||
                     form.name == "contiguous" || form.name == "r0-accurate";
    EXPECT_EQ(certified_closed_form(form, 3).has_value(), has) << form.name;
  }
  EXPECT_THROW(certified_closed_form(*find_closed_form("ybot"), 2), std::invalid_argument);
}

}  // namespace
}  // namespace ratiolab

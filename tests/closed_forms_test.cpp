/*
 * Checks the registry of closed forms from lookup by name through domain refusal to the computed
 * value. Where the model's own formula is accurate, the registry must return the model's bits;
 * where that formula loses digits, the value is held against high-precision references instead.
 * Arguments at the edges of the double range are then run through the forms, which must either
 * refuse them or give a usable number. The last test drives the same path through a request
 * object, whose validation message and thrown message must be the same text.
 */
#include "ratiolab/closed_forms.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "closed_forms/accurate_forms.hpp"
#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/lambert_w.hpp"
#include "ratiolab/pareto.hpp"
#include "ratiolab/property_check.hpp"
#include "support/closed_form_cases.hpp"

namespace ratiolab {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// This double lies just below the real e, so it and its upper neighbour straddle the bound R >= e.
constexpr double kE = 2.718281828459045;
// What the registry promises everywhere it gives a value.
constexpr double kPromised = 1e-7;
// The accurate routines: within a few ulps of the truth.
constexpr double kFewUlps = 4 * DBL_EPSILON;

// Comparing bit patterns is stricter than ==: 0.0 and -0.0 differ, and a NaN equals a NaN with the
// same payload.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// A misspelt name throws with the name in the message instead of dereferencing null. The result
// refers to the registry's own entry.
const ClosedForm& form(std::string_view name) {
  const ClosedForm* found = find_closed_form(name);
  if (found == nullptr) throw std::logic_error("no closed form " + std::string(name));
  return *found;
}

TEST(ClosedFormRegistry, EveryEntryGivesTheModelsValueInsideItsDomainAndRefusesOutside) {
  std::set<std::string_view> covered;
  for (const auto& c : testing::closed_form_cases()) {
    const ClosedForm& f = form(c.name);
    // Records the registry's own name, because a lookup also accepts the Python spelling.
    covered.insert(f.name);
    for (double x : c.inside) {
      EXPECT_FALSE(closed_form_refusal(f, x, c.branch)) << c.name << " " << x;
      EXPECT_EQ(bits(evaluate(f, x, c.branch)), bits(c.model(x))) << c.name << " " << x;
    }
    for (double x : c.outside) {
      ASSERT_TRUE(closed_form_refusal(f, x, c.branch)) << c.name << " " << x;
      try {
        evaluate(f, x, c.branch);
        ADD_FAILURE() << c.name << " " << x << ": accepted";
      } catch (const DomainError& e) {
        // rfind with start position 0 can match only at the beginning, so this is a starts-with
        // test on the argument's name.
        EXPECT_EQ(std::string(e.what()).rfind(std::string(f.argument) + " = ", 0), 0u)
            << e.what();
        EXPECT_NE(std::string(e.what()).find(" lies outside " + std::string(f.domain(c.branch))),
                  std::string::npos)
            << e.what();
      }
    }
  }
  // A form added to the registry without cases fails here. Both spellings must also lead to the
  // same entry, compared by address.
  for (const ClosedForm& f : closed_forms()) {
    EXPECT_TRUE(covered.count(f.name)) << f.name << " has no cases here";
    EXPECT_EQ(find_closed_form(f.python_name), &f);
  }
}

TEST(ClosedFormRegistry, WhereTheModelLosesItsDigitsTheValueIsComputedAnotherWay) {
  // True values at the double arguments, from mpmath at 400 bits.
  struct Reference {
    std::string_view name;
    int branch;
    double x;
    double truth;
  };
  const Reference references[] = {
      {"revert-exp-integral", 0, 1.0000000001, 2.0000001653474086428e-10},
      {"revert-exp-integral", 0, 1.0000000000000002, 4.4408920985006255e-16},
      {"revert-exp-integral", 0, 1.00001, 1.9999866667908790037e-05},
      {"revert-exp-integral", 0, 1.01, 0.0198677677980972114},
      {"revert-exp-integral", 0, 1.0624999999999998, 0.120048419252028019},
      {"revert-exp-integral", 0, 2.6e305, 709.80896067256578561},
      {"revert-exp-integral", 0, 1.7e308, 716.30093727534331376},
      {"revert-exp-integral", 0, 1.0715086071862673e+301, 699.69782912911855664},
      {"ytop", 0, 1e305, 1e305},  // R - 1 - 1/(2R) + ...
      {"ytop", 0, DBL_MAX, DBL_MAX},
      {"lambert-w", -1, -1e-320, -743.43852697285448036},
      {"lambert-w", -1, -5e-324, -751.0615595398790806},
      {"lambert-w", -1, -1e-310, -720.38115928798790928},
      {"r0-accurate", 0, 0, 3.0253439809263135111},
  };
  for (const auto& r : references) {
    // The tolerance scales with the value: for the truth 4.44e-16 it is about 3.9e-31, so a result
    // of 0 would fail.
    EXPECT_NEAR(evaluate(form(r.name), r.x, r.branch), r.truth, kFewUlps * std::abs(r.truth))
        << r.name << " " << r.x;
  }
  EXPECT_EQ(evaluate(form("revert-exp-integral"), 1), 0);
  // The model's formulas there, for the record: half the value near 1, and
  // 1.3e-4 off at a subnormal argument.
  EXPECT_GT(std::abs(revert_exp_integral(1.0000000001) / 2.0000001653474086428e-10 - 1), 0.4);
  // The model numbers the lower branch 1, while the registry calls it -1.
  EXPECT_GT(std::abs(lambert_w(-1e-320, 1, 0) / -743.43852697285448036 - 1), 1e-4);
  EXPECT_EQ(ytop(DBL_MAX), kInf);
  // R0 to the last bit: the double nearest the truth (mpmath at 160 bits),
  // where the model's bisection is 1e-9 off.
  EXPECT_EQ(evaluate(form("r0-accurate"), 0), 0x1.833e78b89d4ebp+1);
  EXPECT_GT(std::abs(compute_R0() / 3.0253439809263135111 - 1), 1e-10);
}

TEST(ClosedFormRegistry, AcceptedArgumentsGiveValuesWithinThePromise) {
  // Hostile arguments for every entry: each is refused, or gives a value that
  // is finite (for a finite argument) and, where the model is used, within the
  // promise of the accurate routines near the switches.
  const double hostile[] = {-kInf, -DBL_MAX, -1, -0.36787944117144233, -DBL_MIN, -4.9e-324,
                            -0.0, 0, 4.9e-324, DBL_MIN, 1e-4, 1, 1.0625, kE,
                            std::nextafter(kE, 3.0), 4, std::ldexp(1.0, 1000), DBL_MAX, kInf,
                            kNaN};
  for (const ClosedForm& f : closed_forms()) {
    for (int branch : {0, -1}) {
      // A form without branches ignores the argument, so a second pass would only repeat the
      // first.
      if (!f.takes_branch && branch != 0) continue;
      for (double x : hostile) {
        // evaluate throws on a refused argument, so refusals must be skipped before the call.
        if (closed_form_refusal(f, x, branch)) continue;
        const double value = evaluate(f, x, branch);
        EXPECT_FALSE(std::isnan(value)) << f.name << " " << x;
        // An infinite argument may give an infinite value, but never NaN.
        if (std::isfinite(x)) {
          EXPECT_TRUE(std::isfinite(value)) << f.name << " " << x;
        }
      }
    }
  }
  // Both sides of the switches agree within the promise.
  const ClosedForm& revert = form("revert-exp-integral");
  // The double just below each switch is compared with the switch itself, for example
  // 1.0624999999999998 with 1.0625.
  for (double at : {1.0625, std::ldexp(1.0, 1000)}) {
    const double below = evaluate(revert, std::nextafter(at, 0.0));
    const double above = evaluate(revert, at);
    EXPECT_NEAR(below, above, kPromised * above) << at;
  }
  const ClosedForm& w = form("lambert-w");
  // The neighbour of -DBL_MIN towards zero is subnormal, so this pair straddles the change to
  // subnormal arguments. W is about -715 there, which makes the absolute tolerance about 6.4e-13.
  EXPECT_NEAR(evaluate(w, -DBL_MIN, -1), evaluate(w, std::nextafter(-DBL_MIN, 0.0), -1),
              kFewUlps * 715);
}

TEST(ClosedFormRegistry, ABranchOtherThanZeroOrMinusOneIsRefused) {
  // 1 is the model's number for the lower branch, so passing it on unchanged must be refused
  // rather than taken as -1.
  EXPECT_EQ(closed_form_branch_refusal(form("lambert-w"), 1), "branch: must be 0 or -1, got 1");
  EXPECT_THROW(evaluate(form("lambert-w"), 1, 1), std::invalid_argument);
  EXPECT_FALSE(closed_form_branch_refusal(form("ybot"), 7)) << "a form without branches";
}

TEST(CalcRequest, IsValidNamesWhatIsRefusedAndRunRaisesIt) {
  struct Case {
    CalcRequest request;
    const char* reason;
  };
  // Each reason is only the start of the expected message, so the list of names after "ybot," can
  // grow without breaking the first case.
  const Case cases[] = {
      {{"gamma", 1, 0}, "name \"gamma\" is not one of lambert-w, ybot,"},
      {{"lambert-w", 1, 2}, "branch: must be 0 or -1, got 2"},
      {{"lambert-w", -0.5, 0}, "x = -0.5 lies outside the domain of branch 0"},
      {{"ybot", 2, 0}, "R = 2 lies outside the finite robustness bounds R >= e"},
      {{"revert_exp_integral", 0.5, 0}, "x = 0.5 lies outside the finite x >= 1"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(c.request.is_valid(&reason)) << c.request.name;
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    try {
      run(c.request);
      ADD_FAILURE() << c.request.name << ": ran";
    } catch (const std::exception& e) {  // invalid_argument or DomainError
      // Here the whole text must match, not just its start: run raises exactly what is_valid
      // reported.
      EXPECT_EQ(std::string(e.what()), reason);
    }
  }
  const CalcRequest good{"lambert-w", -0.1, -1};
  EXPECT_TRUE(good.is_valid());
  const CalcResult result = run(good);
  // The request used the hyphenated name and this lookup the underscored one; both must reach the
  // same entry.
  EXPECT_EQ(result.form, find_closed_form("lambert_w"));
  EXPECT_EQ(result.value, lambert_w(-0.1, 1, 0));
}

}  // namespace
}  // namespace ratiolab

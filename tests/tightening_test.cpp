#include "ratiolab/tightening.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ratiolab/certified.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/smooth_sequence.hpp"

namespace ratiolab {
namespace {

using Parameter = Narrowing::Parameter;

constexpr double kEps = 1e-6;        // build tight's default tolerance
constexpr double kFrontEps = 1e-4;  // the separated front's construction tolerance

void expect_same_intervals(const Sequence& a, const Sequence& b) {
  ASSERT_EQ(a.intervals.size(), b.intervals.size());
  for (std::size_t i = 0; i < a.intervals.size(); ++i) {
    EXPECT_EQ(a.intervals[i].lower, b.intervals[i].lower) << i;
    EXPECT_EQ(a.intervals[i].upper, b.intervals[i].upper) << i;
  }
}

double& value_of(std::vector<double>& parameters, std::vector<double>& gaps, const Narrowing& n) {
  if (n.parameter == Parameter::width) return parameters[n.index + 1];
  return n.index == 0 ? parameters[1] : gaps[n.index - 1];
}

// The proven supremum, on the stretch of targets that narrowing n lowers,
// of the held strategy with n's parameter at x: b lowers the prefix range,
// v1 and u1 the prefix bid [-a, 0], v_i and u_i separated interval i - 1.
double proven_top_at(const BoundedTightStrategy& held, double R, const Narrowing& n, double x) {
  std::vector<double> parameters = held.parameters;
  std::vector<double> gaps = held.gaps;
  value_of(parameters, gaps, n) = x;
  const Sequence s = separated_sequence(R, parameters, gaps);
  const Interval range = n.index == 0   ? s.robustness_ranges[0].first
                         : n.index == 1 ? s.intervals[2]
                                        : s.robustness_ranges[n.index - 1].first;
  return certified_sup(s, range.lower, range.upper).hi;
}

// A held strategy keeps its bound over every target of its span, proven,
// with the value printed as exact (within 4 ulps) at most R too; it is the
// separated strategy of its parameters and gaps; and each parameter moved
// as little as the doubles allow: one double back toward where it was, and
// the targets it lowers are above R again (but where it went as far as it
// can, 0, or ln 2 - a for b, which is not enough alone).
void expect_held_within(double R, const BoundedTightStrategy& held) {
  ASSERT_TRUE(held.held()) << *held.failure;
  EXPECT_LE(held.robustness.hi, R);
  const RatioProfile profile(held.sequence);
  EXPECT_LE(certified_sup(held.sequence, profile.lower_bound(), profile.upper_bound()).hi, R);
  EXPECT_LE(guaranteed_sup(profile, profile.lower_bound(), profile.upper_bound()).value, R);
  expect_same_intervals(held.sequence, separated_sequence(R, held.parameters, held.gaps));
  for (const Narrowing& n : held.narrowed) {
    EXPECT_GT(n.excess, 0);
    EXPECT_GE(n.to, 0);
    const bool widened_b = n.parameter == Parameter::gap && n.index == 0 && n.to > n.from;
    if (widened_b) {
      EXPECT_LT(held.parameters[0] + n.to, std::numbers::ln2) << "b widens only below ln 2 - a";
    } else {
      EXPECT_LT(n.to, n.from);
    }
    if (n.to == 0 || (widened_b && n.to == std::numbers::ln2 - held.parameters[0])) continue;
    EXPECT_GT(proven_top_at(held, R, n, std::nextafter(n.to, n.from)), R)
        << static_cast<int>(n.parameter) << " " << n.index;
  }
}

// Random parameters from the front's search box, for the bounds a user
// builds for: every construction the model accepts comes out with exact
// robustness at most R over every target, narrowed as little as the
// doubles allow.
TEST(Tightening, StrategiesBuiltForRAreAtMostR) {
  std::mt19937_64 rng(2104);
  std::uniform_real_distribution<double> prefix(1, 5);
  std::uniform_real_distribution<double> width(1e-4, 2);
  int built = 0;
  int narrowed = 0;
  for (const double R : {3.5, 4.0, 4.504}) {
    for (std::size_t k = 1; k <= 3; ++k) {
      for (int trial = 0; trial < 400; ++trial) {
        std::vector<double> P{prefix(rng), width(rng)};
        for (std::size_t i = 0; i < k; ++i) P.push_back(width(rng));
        TightSeparatedResult construction;
        try {
          construction = tight_separated_construction(R, P, kEps);
        } catch (const std::invalid_argument&) {
          continue;  // refused by the model: above R from the start
        }
        ++built;
        SCOPED_TRACE(::testing::Message() << "R " << R << " k " << k << " trial " << trial);
        const BoundedTightStrategy held = hold_to_bound(R, P, construction);
        if (narrowed < 5 || held.narrowed.empty()) {
          expect_held_within(R, held);
        } else {
          ASSERT_TRUE(held.held()) << *held.failure;
          ASSERT_LE(held.robustness.hi, R);
        }
        if (held.narrowed.empty()) {
          expect_same_intervals(held.sequence, construction.sequence);
          EXPECT_EQ(held.gaps, construction.gaps);
          continue;
        }
        ++narrowed;
      }
    }
  }
  // The construction's tolerance does let strategies pass R: the draw shows it.
  EXPECT_GT(built, 20);
  EXPECT_GT(narrowed, 10);
}

// The default front's first value at k = 8, R = e^1.005: its search put the
// first separated interval right after the prefix bid (gap v1 = 0), where
// the ratio at 0, the end of the prefix bid and the start of that
// interval, exceeds R by 5.6e-5, which no gap after it can lower. The hold
// narrows that interval's width u1, then u2, whose interval the first one's
// narrowing pushed over R with no gap before it either, then the gaps.
TEST(Tightening, AWidthIsNarrowedWhereTheGapBeforeTheNextBidIsAlreadyNone) {
  const double R = 2.731907272825927;
  const std::vector<double> P = {1.0978928917721746, 0.001,
                                 1.0996408534949738, 1.1002011637123301,
                                 1.1003861075073669, 1.1000633485708686,
                                 1.0974205012764995, 1.0855445776669983,
                                 1.0350873088518227, 0.8105960110327193};
  const TightSeparatedResult built = tight_separated_construction(R, P, kFrontEps);
  ASSERT_EQ(built.gaps[0], 0);
  ASSERT_EQ(built.gaps[1], 0);
  const BoundedTightStrategy held = hold_to_bound(R, P, built);
  expect_held_within(R, held);
  ASSERT_GE(held.narrowed.size(), 2u);
  const Narrowing& u1 = held.narrowed[0];
  EXPECT_EQ(u1.parameter, Parameter::width);
  EXPECT_EQ(u1.index, 1u);
  EXPECT_NEAR(u1.excess, 5.6e-5, 1e-6);
  EXPECT_EQ(held.parameters[2], u1.to);
  EXPECT_EQ(held.narrowed[1].parameter, Parameter::width);
  EXPECT_EQ(held.narrowed[1].index, 2u);
  // The prefix is left as it was.
  EXPECT_EQ(held.parameters[0], P[0]);
  EXPECT_EQ(held.parameters[1], P[1]);
  // What the hold costs: the consistency of the strategy held, a little above.
  Sequence as_built = built.sequence;
  Sequence evaluated = held.sequence;
  const double before = as_built.get_consistency(kEps);
  const double after = evaluated.get_consistency(kEps);
  EXPECT_GT(after, before);
  EXPECT_LT(after, before * (1 + 1e-5));
}

// Constructions that the gaps alone cannot hold: separated points found by
// the front's search (tolerance 1e-4) whose first gap is none, where widths
// are narrowed (after a gap brought to 0 for two of them), and narrow
// prefixes (a + b < ln 2, build's tolerance 1e-6) whose ratio falls as the
// prefix gap widens. Each comes out proven within R over every target.
TEST(Tightening, ConstructionsThatNeedWidthsOrAWiderPrefixGapAreHeld) {
  struct Case {
    double R;
    std::vector<double> P;
    double eps;
    Narrowing first;           // parameter and index of the first narrowing
    bool gap_to_none = false;  // a gap brought to 0, then the width after it
  };
  const Case cases[] = {
      {2.871975153901346,
       {1.3167425954025873, 0.020997080835363294, 1.3519541556368324, 1.3591193157909278,
        1.3587030117991885, 1.3480851985919449, 1.3053608687703244, 1.164738771360577,
        0.3564823736477575},
       kFrontEps,
       {Parameter::width, 1},
       true},
      {3.1740234175276,
       {1.5114930913973685, 0.07748601525546199, 1.6362058909617114, 1.651765399709074,
        1.6493217796439397, 1.6306251557320885, 1.5837316306096305, 1.4584197798631922,
        1.1141316503183671, 0.0001043458256241213},
       kFrontEps,
       {Parameter::width, 1}},
      {2.871975153901346,
       {1.3167425954025873, 0.020997080835363294, 1.352347962856451, 1.3594418572439002,
        1.3637552559240373, 1.3660867729040105, 1.366036917182278, 1.3626263100216653,
        1.3487272184431078, 1.3052267726530027, 1.1634460277729495, 0.35687566470295895},
       kFrontEps,
       {Parameter::width, 1},
       true},
      {3.5078383743425827,
       {1.6362932033777904, 0.1428083903839214, 1.8615082008588266, 1.8842299785541745,
        1.8883728361611927, 1.8892212411259517, 1.8866725464293967, 1.880264616441297,
        1.866004515773279, 1.8322194486541568, 1.759963271794389, 1.5949477900145135,
        1.1916226253078208, 0.00010386295611033004},
       kFrontEps,
       {Parameter::width, 1}},
      {4.0567476697402078, {0.032298070632874987, 0.50173341348002198, 0.77669782702089429},
       kEps,
       {Parameter::gap, 0}},
      {3.6738201168474189,
       {0.17265514284728087, 0.51558578644602826, 0.7757867464622451, 1.2457367240894441},
       kEps,
       {Parameter::gap, 0}},
      {3.7795507913687443,
       {0.11537904918113667, 0.55685099785386027, 1.0402722579891484, 0.97042421603306017,
        0.18623670484120161},
       kEps,
       {Parameter::gap, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "R " << c.R << " k " << c.P.size() - 2);
    const BoundedTightStrategy held = bounded_tight_construction(c.R, c.P, c.eps);
    expect_held_within(c.R, held);
    ASSERT_FALSE(held.narrowed.empty());
    EXPECT_EQ(held.narrowed[0].parameter, c.first.parameter);
    EXPECT_EQ(held.narrowed[0].index, c.first.index);
    if (c.first.parameter == Parameter::gap) {
      EXPECT_GT(held.parameters[1], c.P[1]) << "b widened";
    }
    bool gap_to_none = false;
    for (std::size_t i = 1; i < held.narrowed.size(); ++i) {
      const Narrowing& before = held.narrowed[i - 1];
      const Narrowing& n = held.narrowed[i];
      gap_to_none = gap_to_none || (before.parameter == Parameter::gap && before.to == 0 &&
                                    n.parameter == Parameter::width && n.index == before.index);
    }
    EXPECT_EQ(gap_to_none, c.gap_to_none);
  }
}

// The k = 1 front point at R = 4.5041536...: its prefix, which no gap of the
// construction reaches, exceeds R at the end of its second bid; the prefix
// gap b is narrowed, and the later ranges stay within R.
TEST(Tightening, APrefixAboveTheBoundNarrowsThePrefixGap) {
  const double R = 4.504153630288486;
  const std::vector<double> P = {1.507344693119321, 0.516683532242664, 0.00010386295611033004};
  const BoundedTightStrategy held = bounded_tight_construction(R, P, kFrontEps);
  expect_held_within(R, held);
  ASSERT_EQ(held.narrowed.size(), 1u);
  const Narrowing& n = held.narrowed.front();
  EXPECT_EQ(n.parameter, Parameter::gap);
  EXPECT_EQ(n.index, 0u);
  EXPECT_EQ(n.from, P[1]);
  EXPECT_EQ(held.parameters[1], n.to);
  EXPECT_NEAR(n.excess, 2.65e-7, 1e-9);
  EXPECT_NEAR(n.from - n.to, 6.94e-8, 1e-9);
  // Only b moved.
  EXPECT_EQ(held.parameters[0], P[0]);
  EXPECT_EQ(held.parameters[2], P[2]);
}

// A strategy that cannot be held is an outcome, not an error: a narrow
// prefix whose gap b already sits where its ratio is least (a + b = ln 2),
// with R between what the construction's search finds there and the
// proven supremum. The hold says where and why, and gives the strategy as
// built with its proven robustness; the construction's last separated
// interval, which no gap or width after it controls, likewise. A strategy
// that is not the one of its parameters is refused.
TEST(Tightening, AStrategyThatCannotBeHeldIsReportedAsBuilt) {
  {
    const double R = 3.5129450375318814;
    const std::vector<double> P = {0.26555166642410943, 0.42730681071533649,
                                   0.87064189002985926};
    const TightSeparatedResult built = tight_separated_construction(R, P, kEps);
    const BoundedTightStrategy held = hold_to_bound(R, P, built);
    ASSERT_FALSE(held.held());
    EXPECT_EQ(*held.failure,
              "the tight strategy for R = 3.5129450375318814 cannot be held to R: on the prefix "
              "its ratio's proven supremum is up to 3.5129464280773526, above R, even with the "
              "gap between its bids where that ratio is least");
    expect_same_intervals(held.sequence, built.sequence);
    EXPECT_EQ(held.parameters, P);
    EXPECT_EQ(held.gaps, built.gaps);
    EXPECT_TRUE(held.narrowed.empty());
    EXPECT_GT(held.robustness.hi, R);
  }
  {
    // Gaps 0 and u2 so wide that the last interval is above 4 (the
    // construction refuses to start from it; the hold takes any layout).
    const std::vector<double> P = {1.75, 1, 0, 2.75};
    const TightSeparatedResult start{separated_sequence(4, P, {0.0, 0.0}), {0.0, 0.0}};
    const BoundedTightStrategy held = hold_to_bound(4, P, start);
    ASSERT_FALSE(held.held());
    EXPECT_NE(held.failure->find("on separated interval 2 its ratio's proven supremum is up to "),
              std::string::npos)
        << *held.failure;
    EXPECT_NE(held.failure->find("the final bids after it, of the width R fixes, touch it"),
              std::string::npos)
        << *held.failure;
    EXPECT_THROW(hold_to_bound(3.9, P, start), std::invalid_argument);
  }
}

}  // namespace
}  // namespace ratiolab

#include "ratiolab/tightening.hpp"

#include <algorithm>
#include <cstddef>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "numerics/number_text.hpp"
#include "ratiolab/certified.hpp"
#include "ratiolab/separated_construction.hpp"

namespace ratiolab {

namespace {

using Parameter = Narrowing::Parameter;

constexpr const char* kNotTheLayoutMessage =
    "hold_to_bound: the strategy is not the separated strategy of R, its parameters and its gaps";

// The prefix bid [-a, 0]: the third interval of a separated strategy.
constexpr std::size_t kPrefixBid = 2;

// A parameter the hold may move, numbered as Narrowing numbers them.
struct Control {
  Parameter parameter;
  std::size_t index;
};

// The strategy the hold works on: its parameters and gaps, rebuilt as
// the separated family builds them.
struct Layout {
  double R;
  std::vector<double> parameters;
  std::vector<double> gaps;

  Sequence build() const { return separated_sequence(R, parameters, gaps); }
  double& at(const Control& c) {
    if (c.parameter == Parameter::width) return parameters[c.index + 1];
    return c.index == 0 ? parameters[1] : gaps[c.index - 1];
  }
};

// A stretch of targets held to R: a robustness range, or the prefix bid,
// which carries none but whose ratio the construction tests to choose its
// first gap. Its ratio depends on the bids up to the one after it, and
// falls as the gap before that bid or that bid's width narrows: those are
// its controls, moved in this order (the gap first, as the construction
// would, the width once the gap is 0). The prefix range's control is the
// prefix gap b, the gap before the prefix bid. The last separated interval
// and the final interval have none: the bids after them are the final ones,
// of the width R fixes, and touch them.
struct Target {
  std::string name;
  std::optional<std::size_t> range;  // none: the prefix bid
  std::vector<Control> controls;
  const char* beyond;  // why it stays above R with every control where it lowers it most
};

constexpr const char* kNextBidAtAPoint =
    "even with the next bid moved against it and narrowed to a point";

// The targets of a strategy of n separated intervals, in the order held:
// each one's ratio depends only on the bids before it, its own and the
// next, so that what holds one does not move the ratio of those before it.
std::vector<Target> targets_of(std::size_t n) {
  std::vector<Target> t;
  t.push_back({"the prefix", 0, {{Parameter::gap, 0}},
               "even with the gap between its bids where that ratio is least"});
  if (n == 0) {
    t.push_back({"the prefix bid [-a, 0]", std::nullopt, {},
                 "and the final bids after it, of the width R fixes, touch it"});
  } else {
    t.push_back({"the prefix bid [-a, 0]", std::nullopt,
                 {{Parameter::gap, 1}, {Parameter::width, 1}}, kNextBidAtAPoint});
  }
  for (std::size_t i = 1; i <= n; ++i) {
    Target s{"separated interval " + std::to_string(i), i, {}, kNextBidAtAPoint};
    if (i < n) {
      s.controls = {{Parameter::gap, i + 1}, {Parameter::width, i + 1}};
    } else {
      s.beyond = "and the final bids after it, of the width R fixes, touch it";
    }
    t.push_back(std::move(s));
  }
  t.push_back({"the final interval", n + 1, {},
               "and the bid after it, of the width R fixes, touches it"});
  return t;
}

Interval where(const Sequence& s, const Target& t) {
  return t.range ? s.robustness_ranges.at(*t.range).first : s.intervals.at(kPrefixBid);
}

// The proven upper end of the supremum on a target of the layout's strategy.
double proven_top(const Layout& layout, const Target& t) {
  const Sequence s = layout.build();
  const Interval range = where(s, t);
  return certified_sup(s, range.lower, range.upper).hi;
}

// The proven supremum over every target of a strategy: its robustness
// ranges and the prefix bid. The ratio elsewhere in its span is no larger:
// the first bid repeats the prefix range's ratios (the implicit bids before
// it make the prefix periodic), and over a gap the ratio falls from its
// value at the end of the bid before.
Enclosure proven_over_every_target(const Sequence& s) {
  const Enclosure ranges = certified_sup(s, s.robustness_ranges);
  const Interval& bid = s.intervals.at(kPrefixBid);
  const Enclosure prefix_bid = certified_sup(s, bid.lower, bid.upper);
  return {std::max(ranges.lo, prefix_bid.lo), std::max(ranges.hi, prefix_bid.hi)};
}

bool same_intervals(const Sequence& a, const Sequence& b) {
  if (a.intervals.size() != b.intervals.size()) return false;
  for (std::size_t i = 0; i < a.intervals.size(); ++i) {
    if (a.intervals[i].lower != b.intervals[i].lower ||
        a.intervals[i].upper != b.intervals[i].upper) {
      return false;
    }
  }
  return true;
}

// The value of control c at which the ratio it controls is least: 0 for a
// gap or a width (the next bid against the range, or a point). For the
// prefix gap b, the prefix range's supremum, phi(a) e^(a + 2b) / (e^(a + b)
// - 1) at its end, is least where e^(a + b) = 2: b = ln 2 - a when a < ln 2
// (a narrow prefix, whose ratio falls as b widens toward it), else 0.
double least_at(const Layout& layout, const Control& c) {
  if (c.parameter == Parameter::gap && c.index == 0) {
    return std::max(0.0, std::numbers::ln2 - layout.parameters[0]);
  }
  return 0;
}

// The value of control c nearest its own, between it and least_at, at
// which the proven supremum on target t is at most R, by bisection down to
// adjacent doubles; the control is left there, and the proven supremum
// there returned. When even least_at leaves t above R, the control stays
// there.
double move(Layout& layout, const Control& c, const Target& t, double R) {
  double& value = layout.at(c);
  double above = value;
  double within = least_at(layout, c);
  value = within;
  double top_within = proven_top(layout, t);
  if (!(top_within <= R)) {
    return top_within;
  }
  for (;;) {
    const double mid = within + (above - within) / 2;
    if (!(std::min(within, above) < mid && mid < std::max(within, above))) {
      break;
    }
    value = mid;
    const double top = proven_top(layout, t);
    if (top <= R) {
      within = mid;
      top_within = top;
    } else {
      above = mid;
    }
  }
  value = within;
  return top_within;
}

std::string failure_text(double R, const Target& t, double top) {
  return "the tight strategy for R = " + shortest_text(R) + " cannot be held to R: on " + t.name +
         " its ratio's proven supremum is up to " + shortest_text(top) + ", above R, " + t.beyond;
}

BoundedTightStrategy as_built(const std::vector<double>& P, const TightSeparatedResult& built,
                              std::string failure) {
  BoundedTightStrategy result;
  result.sequence = built.sequence;
  result.parameters = P;
  result.gaps = built.gaps;
  result.robustness = proven_over_every_target(result.sequence);
  result.failure = std::move(failure);
  return result;
}

}  // namespace

BoundedTightStrategy hold_to_bound(double R, const std::vector<double>& P,
                                   const TightSeparatedResult& built) {
  Layout layout{R, P, built.gaps};
  if (!same_intervals(layout.build(), built.sequence)) {
    throw std::invalid_argument(kNotTheLayoutMessage);
  }
  std::vector<Narrowing> narrowed;
  for (const Target& t : targets_of(built.gaps.size())) {
    const double top = proven_top(layout, t);
    double now = top;
    for (const Control& c : t.controls) {
      if (now <= R) break;
      const double from = layout.at(c);
      if (from == least_at(layout, c)) continue;
      const double excess = now - R;
      now = move(layout, c, t, R);
      narrowed.push_back({c.parameter, c.index, from, layout.at(c), excess});
    }
    if (!(now <= R)) {
      return as_built(P, built, failure_text(R, t, top));
    }
  }
  BoundedTightStrategy result;
  result.sequence = layout.build();
  result.robustness = proven_over_every_target(result.sequence);
  if (!(result.robustness.hi <= R)) {
    // Each target was proven within R as the later ones were held, and what
    // holds a target leaves those before it unchanged: not reached.
    return as_built(P, built,
                    "the tight strategy for R = " + shortest_text(R) +
                        " cannot be held to R: its ratio's proven supremum is up to " +
                        shortest_text(result.robustness.hi) + ", above R");
  }
  result.parameters = std::move(layout.parameters);
  result.gaps = std::move(layout.gaps);
  result.narrowed = std::move(narrowed);
  return result;
}

BoundedTightStrategy bounded_tight_construction(double R, const std::vector<double>& P,
                                                double eps) {
  return hold_to_bound(R, P, tight_separated_construction(R, P, eps));
}

}  // namespace ratiolab

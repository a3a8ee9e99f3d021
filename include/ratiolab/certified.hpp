#pragma once

#include <memory>
#include <vector>

#include "ratiolab/enclosure.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/sequence.hpp"

namespace ratiolab {

// Proven enclosures of the model's quantities, computed in ball arithmetic
// (rigorous exp, log and Lambert W) on the mathematical formulas, every
// double argument and interval bound read as the exact binary number it is.
// The result is a closed interval [lo, hi] of doubles, rounded outwards,
// proven to contain the true value; the precision is raised until it is a
// few ulps wide or a cap is reached (the interval then stays proven, only
// wider).
//
// These prove the mathematical values, not the double results of the model:
// compute_ratio, the profile's extremes and ybot and the rest lie within
// their own rounding error of the enclosure (RatioProfile documents that of
// the ratio; lambert_w is within 1e-14 relative away from the branch point).
//
// Threads: every function is pure and may run on any number of threads at
// once.

// W0(x) (branch 0) or W-1(x) (any other branch). std::invalid_argument
// outside the branch's domain: x < -1/e, and x >= 0 on the lower branch.
// Exactly -1/e is no double, so no argument sits on the branch point.
Enclosure certified_lambert_w(double x, int branch);
// -1 / W-1(-1/x) and -1 / W0(-1/x): the solutions of y e^(1/y) = x, for
// x > e (the double nearest e lies below e: refused, std::invalid_argument).
Enclosure certified_ybot(double x);
Enclosure certified_ytop(double x);
// The contiguous strategy's ratio for the bound x > e: ybot + 1 where
// ytop - ybot >= 1, else ytop e^t with t the root of next_cost(ybot, t) = ytop.
Enclosure certified_contiguous_ratio(double x);
// The bound R0 where ytop - ybot = 1: y e^(1/y) at the root y of
// 1 / (y (y + 1)) = ln(1 + 1/y).
Enclosure certified_r0();

// e^w / w: the ratio, at every target, of an endless run of touching
// randomized bids of width w > 0 (std::invalid_argument otherwise).
Enclosure certified_contiguous_run_ratio(double width);

// The ratio of the sequence at target x, and its supremum and infimum over
// [a, b]: the mathematical values for the sequence's intervals. The
// sequence is refused as RatioProfile refuses it, and the range as
// RatioProfile::sup refuses it (std::invalid_argument). [+inf, +inf] when
// the first two bids share a position.
Enclosure certified_ratio(const Sequence& sequence, double x);
Enclosure certified_sup(const Sequence& sequence, double a, double b);
Enclosure certified_inf(const Sequence& sequence, double a, double b);
// The same over every range of a list (robustness_ranges, consistency_ranges):
// the largest supremum, the smallest infimum. An empty list is refused.
Enclosure certified_sup(const Sequence& sequence, const std::vector<RangeEntry>& ranges);
Enclosure certified_inf(const Sequence& sequence, const std::vector<RangeEntry>& ranges);

// The enclosures of the running costs of a profile's strategy (what has
// been paid before every 64th bid), at the first precision the guaranteed
// extremes below try, each computed once, when a call first needs it (a
// lock orders the calls that add some). Given to guaranteed_sup or
// guaranteed_inf, their ball arithmetic starts at the last of them before
// the range instead of at the strategy's first bid, so that a call costs the
// pieces of its range (and at most 63 bids before it) rather than every bid
// before it, with the same bits; it keeps one ball per 64 bids. It belongs
// to the profile it was made with, which must outlive it; any number of
// threads may use it at once.
class CostEnclosures {
 public:
  explicit CostEnclosures(const RatioProfile& profile);
  ~CostEnclosures();
  CostEnclosures(const CostEnclosures&) = delete;
  CostEnclosures& operator=(const CostEnclosures&) = delete;

  const RatioProfile& profile() const { return profile_; }
  // The balls, defined in the certified library's source.
  struct Table;
  Table& table() const { return *table_; }

 private:
  const RatioProfile& profile_;
  std::unique_ptr<Table> table_;
};

// The supremum and infimum of the ratio over [a, b] (or over a range list)
// with a value within 4 ulps of the true extreme: the profile's own where
// its error bound is at most 4 ulps, otherwise the correctly rounded
// extreme from the enclosure above (its error then the distance to the
// enclosure's farther end, about half an ulp), with the target where that
// one is reached. Refused as the profile refuses the range. The value the
// command line and the Python module print as exact. `costs`, when given,
// must be the profile's (std::invalid_argument otherwise): the same results
// at the cost of the range's pieces alone. Over several ranges without
// `costs`, the ranges share cost enclosures of their own, made for the call.
Extreme guaranteed_sup(const RatioProfile& profile, double a, double b,
                       const CostEnclosures* costs = nullptr);
Extreme guaranteed_inf(const RatioProfile& profile, double a, double b,
                       const CostEnclosures* costs = nullptr);
Extreme guaranteed_sup(const RatioProfile& profile, const std::vector<RangeEntry>& ranges,
                       const CostEnclosures* costs = nullptr);
Extreme guaranteed_inf(const RatioProfile& profile, const std::vector<RangeEntry>& ranges,
                       const CostEnclosures* costs = nullptr);
// The extreme over each range of a list, in its order (eval's ranges).
std::vector<Extreme> guaranteed_sup_each(const RatioProfile& profile,
                                         const std::vector<RangeEntry>& ranges,
                                         const CostEnclosures* costs = nullptr);
std::vector<Extreme> guaranteed_inf_each(const RatioProfile& profile,
                                         const std::vector<RangeEntry>& ranges,
                                         const CostEnclosures* costs = nullptr);

}  // namespace ratiolab

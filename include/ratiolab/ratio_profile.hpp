#pragma once

#include <cstddef>
#include <vector>

#include "ratiolab/interval.hpp"
#include "ratiolab/sequence.hpp"

namespace ratiolab {

// The extreme of the ratio on a range of targets.
struct Extreme {
  // The supremum (or infimum) of the ratio on the range.
  double value;
  // Where it is reached.
  double target;
  // True: the ratio at `target` is `value`. False: `value` is the limit of
  // the ratio from the right of `target` (it jumps up just above a point bid),
  // approached by the targets just above it but not reached.
  bool attained;
  // Bound on the rounding error: |value - true extreme| <= error, where the
  // true extreme is that of the mathematical ratio of the same intervals
  // (their bounds read as exact numbers); and every compute_ratio(x) with x
  // in the range lies within error of the true ratio at x, so no sample of
  // the range exceeds a supremum's value + error nor falls below an
  // infimum's value - error. +inf when the ratio is.
  double error;
};

// The ratio of a sequence as analytic pieces, and its exact extremes.
//
// Between two consecutive bid positions l_k < x <= l_(k+1) the ratio is
//   (C_k + J_(k+1)(s_k(x))) e^-x,
// C_k the cost paid up to bid k, s_k the level below which bid k misses x,
// J_(k+1) the cost of bid k + 1 up to that level. Inside a randomized bid k,
// with g = width of bid k + 1 over width of bid k, that is
// P e^-x + Q e^((g - 1) x) (or (A + B x) e^-x when bid k + 1 is a point);
// beyond it, and after a point bid, P e^-x. Each piece thus has at most one
// stationary point, in closed form, and the extremes on a range come from
// the range's ends, the ends of the pieces (with the limit just above a
// point bid, where the ratio jumps up), the end of a randomized bid and the
// stationary points: no search and no tolerance. docs/ratio-pieces.md gives
// the formulas and the error analysis.
//
// Arithmetic: value(x) is compute_ratio(x) bit for bit (the same costs, the
// same operations in the same order), and so is each extreme's value at its
// target; a one-sided limit is the piece's formula at its target. Against
// the mathematical ratio, to first order in u = 2^-53 and with exp and log
// within one ulp, compute_ratio on the piece of bid k errs by at most the
// fraction 2 (e_C + e_I + 4u):
//   e_C, of the cost paid before bid k + 1: (7 (1 + 1/w) + 1 + w) u per
//     randomized bid of width w (7u for a point), the largest over bids
//     0..k, plus u per addition, and for the initial cost
//     u (2 (1 + 1/gap) + 4 + gap) more;
//   e_I, of the part of bid k + 1 = [l', l' + w'] played:
//     (7 + 5 w') u max(1, e^l' / (w' C_k)) for a randomized one, 5u for a
//     point.
// For bids wider than about 0.1, up to a thousand of them, this is below
// 1e-12 relative; a randomized bid of width w costs accuracy as 1 / w, in
// compute_ratio as here. `Extreme::error` is twice the largest bound of the
// pieces the range meets, times the value; the stationary point's own
// rounding moves the value there by a second-order amount only.
//
// The sequence's degenerate cases keep their meaning: a second bid at the
// first bid's position (infinite initial cost) makes every ratio +inf; bids
// at equal positions leave an empty piece and a jump; a sequence of one
// interval has no ratio and is refused as compute_ratio refuses it.
//
// Threads: a built profile is read-only; its methods may run on any number
// of threads at once. Building reads the sequence and fills no cache of it.
class RatioProfile {
 public:
  // Refuses an empty sequence and a sequence of one interval with
  // compute_ratio's errors, and with std::invalid_argument: intervals that
  // are not finite, reversed or overlapping, bounds outside the first and
  // last positions, and costs beyond the range of doubles.
  explicit RatioProfile(const Sequence& sequence);

  // The targets at which the ratio is defined.
  double lower_bound() const { return lower_bound_; }
  double upper_bound() const { return upper_bound_; }

  // The ratio at x, equal to compute_ratio(x) of the sequence bit for bit.
  // std::invalid_argument outside the bounds. Cost: constant for bids spread
  // evenly over the positions (a bucket of positions, then a search in it),
  // a binary search at worst.
  double value(double x) const;

  // Supremum and infimum of the ratio over [a, b]; lower_bound <= a <= b <=
  // upper_bound, else std::invalid_argument. Cost: a binary search, then
  // linear in the number of pieces the range meets.
  Extreme sup(double a, double b) const;
  Extreme inf(double a, double b) const;

  // The largest supremum over the ranges [first.lower, first.upper] of the
  // entries (robustness_ranges, say), and the smallest infimum (over
  // consistency_ranges); the flags play no part. The error is the largest
  // of the ranges'. std::invalid_argument for an empty list or a range
  // refused by sup and inf.
  Extreme sup(const std::vector<RangeEntry>& ranges) const;
  Extreme inf(const std::vector<RangeEntry>& ranges) const;

  // Number of non-empty pieces between the first and last bid positions.
  std::size_t piece_count() const { return pieces_.size(); }

 private:
  // A point of a piece where an extreme may lie, with the ratio there.
  struct Candidate {
    double x;
    double value;
    bool attained;
  };
  // The targets (x0, x1] between bid k and bid k + 1; its candidates are
  // candidates_[first, last), in increasing x.
  struct Piece {
    double x0;
    double x1;
    std::size_t k;
    std::size_t first;
    std::size_t last;
    std::size_t highest;  // candidate of the largest value
    std::size_t lowest;   // candidate of the smallest value
  };

  // The ratio on piece k's formula at x, the level of bid k being s(x).
  double piece_formula(std::size_t k, double x, double s) const;
  // The level of bid k at x > l_k (a point bid is passed: 1).
  double level_above(std::size_t k, double x) const;
  // Index of bid k for target x, as compute_ratio finds it.
  std::size_t bid_of(double x) const;
  // Fills next_positions_ and the buckets.
  void index_positions();
  // The bucket of positions x falls in, a non-decreasing function of x.
  std::size_t bucket_of(double x) const;
  void check_range(double a, double b) const;
  template <class Better>
  Extreme extreme(double a, double b, Better better) const;
  template <class Better>
  Extreme extreme(const std::vector<RangeEntry>& ranges, Better better) const;

  std::vector<Interval> intervals_;
  // For bid_of: the lower ends of the bids from the second on, and, for each
  // bucket b of positions, how many of them lie in the buckets before b (an
  // extra entry at the end: all of them). Bucket b holds the positions x with
  // floor((x - bucket_origin_) * bucket_scale_) = b, clamped to the buckets.
  std::vector<double> next_positions_;
  std::vector<std::size_t> bucket_starts_;
  double bucket_origin_ = 0;
  double bucket_scale_ = 0;
  std::vector<double> paid_;         // initial cost + running cost of bids 0..k
  std::vector<double> lower_costs_;  // e^lower of each bid
  std::vector<double> relative_errors_;  // of the formula of each piece k, as a fraction
  std::vector<Piece> pieces_;
  std::vector<Candidate> candidates_;
  double lower_bound_;
  double upper_bound_;
  bool infinite_ = false;  // two first bids at one position: every ratio +inf
};

}  // namespace ratiolab

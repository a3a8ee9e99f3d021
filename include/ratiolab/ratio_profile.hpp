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
  // (their bounds read as exact numbers). +inf when the ratio is, or when
  // the double arithmetic cannot bound it.
  double error;
};

namespace detail {

// A double and a bound on its relative error in units of u = 2^-53, to
// first order: |value - true value| <= error u |true value|.
struct Bounded {
  double value;
  double error;
};

}  // namespace detail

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
// same operations in the same order), with compute_ratio's cancellations.
// The extremes are evaluated another way, with no cancellation: every cost
// relative to e^x, e^w - 1 as expm1, the running cost as a compensated sum
// kept relative to e^n for an integer n near the bid (so that every
// exponential has an exact argument and a strategy near 708 evaluates where
// its ratios are finite). Each extreme carries a bound on its own rounding
// error: a few tens of ulps (about a hundred at most on hostile strategies:
// bids a few ulps wide), larger only where the stationary point of a piece
// that is not flat cannot be placed. certified.hpp gives the extreme within
// 4 ulps whatever the bound.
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
  // are not finite, reversed or overlapping, and bounds outside the first
  // and last positions. Where the ratio passes the largest double, the
  // extremes there are +inf, with an error of +inf.
  explicit RatioProfile(const Sequence& sequence);

  // The targets at which the ratio is defined.
  double lower_bound() const { return lower_bound_; }
  double upper_bound() const { return upper_bound_; }

  // The ratio at x, equal to compute_ratio(x) of the sequence bit for bit
  // (+inf or NaN where compute_ratio's costs overflow). std::invalid_argument
  // outside the bounds. Cost: constant for bids spread evenly over the
  // positions (a bucket of positions, then a search in it), a binary search
  // at worst.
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

  // The sequence's intervals, as the profile read them.
  const std::vector<Interval>& intervals() const { return intervals_; }

 private:
  using Bounded = detail::Bounded;

  // What the extremes need of a bid: its position as n + f, n an integer
  // and |f| <= 1/2, and its width and growth (e^w - 1) / w (1 for a point).
  struct BidTerms {
    double scale;           // n
    Bounded exp_fraction;   // e^f
    Bounded width;          // upper - lower
    Bounded growth;         // (e^w - 1) / w
  };
  // A point of a piece where an extreme may lie, with the ratio there and
  // the bound on its rounding error (relative, in units of u).
  struct Candidate {
    double x;
    double value;
    double error;
    bool attained;
  };
  // The targets (x0, x1] between bid k and bid k + 1; its candidates are
  // candidates_[first, last), in increasing x. `error_high` (`error_low`)
  // bounds, relative and in units of u, the distance from a supremum
  // (infimum) taken over the piece's candidates to the true one.
  struct Piece {
    double x0;
    double x1;
    std::size_t k;
    std::size_t first;
    std::size_t last;
    std::size_t highest;  // candidate of the largest value
    std::size_t lowest;   // candidate of the smallest value
    double error_high;
    double error_low;
  };
  // Where randomized bid k's piece is stationary on the stretch of targets
  // while the bid is played: at l_k + offset, `inside` the stretch; `error`
  // (relative, units of u) what the stationary point may add to the
  // piece's extreme beyond the candidates, where it is not placed exactly.
  struct Stationary {
    double offset;
    bool inside;
    double error;
    bool maximum;  // it may be a maximum of the piece
    bool minimum;  // or a minimum
  };

  // The ratio at x as compute_ratio computes it, bid k at level s.
  double compute_ratio_arithmetic(std::size_t k, double x, double s) const;
  // The ratio on piece k at x, bid k at `level`, without cancellation.
  Bounded accurate_ratio(std::size_t k, double x, Bounded level) const;
  // The same at l_k + y, y read as exact (a target that need not be a double).
  Bounded accurate_ratio_at_offset(std::size_t k, double y, Bounded level) const;
  // The level of bid k at x (stochastic_limit), with its error.
  Bounded level_at(std::size_t k, double x) const;
  // The level of bid k just above x (a point bid is passed: 1).
  Bounded level_above(std::size_t k, double x) const;
  Stationary stationary(std::size_t k, double start, double end) const;
  // Index of bid k for target x, as compute_ratio finds it.
  std::size_t bid_of(double x) const;
  // Fills next_positions_ and the buckets.
  void index_positions();
  // The bucket of positions x falls in, a non-decreasing function of x.
  std::size_t bucket_of(double x) const;
  void check_range(double a, double b) const;
  void compute_scaled_costs();
  void add_piece(std::size_t k);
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
  std::vector<double> paid_;         // compute_ratio's initial + running cost of bids 0..k
  std::vector<double> lower_costs_;  // compute_ratio's e^lower of each bid
  std::vector<BidTerms> terms_;
  std::vector<Bounded> scaled_paid_;  // initial + running cost of bids 0..k over e^(scale of k)
  std::vector<Piece> pieces_;
  std::vector<Candidate> candidates_;
  double lower_bound_;
  double upper_bound_;
  bool infinite_ = false;  // two first bids at one position: every ratio +inf
};

}  // namespace ratiolab

#include "ratiolab/certified.hpp"

#include <arb.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "certified/arb_values.hpp"
#include "ratiolab/ratio_profile.hpp"

namespace ratiolab {

namespace {

constexpr const char* kLambertDomainMessage =
    "certified_lambert_w: argument outside the domain of the branch";
constexpr const char* kBoundMessage = "certified closed forms need a bound above e";
constexpr const char* kNoRangeMessage = "no range of targets to evaluate the ratio on";
constexpr const char* kRunWidthMessage =
    "certified_contiguous_run_ratio: the width must be positive and finite";
constexpr const char* kContiguousMessage =
    "certified_contiguous_ratio: the root of the cost equation is not bracketed";

constexpr slong kStartPrecision = 96;  // bits
constexpr slong kMaxPrecision = 4096;
constexpr int kTargetUlps = 4;  // width at which an enclosure is tight enough
// A double extreme whose own error bound is within this many ulps is kept.
constexpr double kGuaranteedUlps = 4;
constexpr int kRootBisections = 80;
constexpr double kRootBracket = 1.1;  // the contiguous ratio's root lies in [0, 1.1]
constexpr double kR0RootLow = 0.6;  // ybot(R0), about 0.65, lies in [0.6, 0.7]
constexpr double kR0RootHigh = 0.7;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The ball's bounds rounded outwards to doubles; the whole line when the
// ball is not finite.
Enclosure to_enclosure(arb_srcptr x, slong precision) {
  if (!arb_is_finite(x)) {
    return {-kInfinity, kInfinity};
  }
  Bound lo;
  Bound hi;
  arb_get_lbound_arf(lo, x, precision);
  arb_get_ubound_arf(hi, x, precision);
  return {arf_get_d(lo, ARF_RND_FLOOR), arf_get_d(hi, ARF_RND_CEIL)};
}

bool tight(const Enclosure& e) {
  if (e.lo == e.hi) {
    return true;
  }
  if (!std::isfinite(e.lo) || !std::isfinite(e.hi)) {
    return false;
  }
  const double m = std::max(std::abs(e.lo), std::abs(e.hi));
  return e.hi - e.lo <= kTargetUlps * (std::nextafter(m, kInfinity) - m);
}

// Runs compute(precision) at rising precisions until its enclosure is tight
// or the cap is reached.
template <class Compute>
Enclosure refine(Compute compute) {
  for (slong precision = kStartPrecision;; precision *= 2) {
    const Enclosure e = compute(precision);
    if (tight(e) || precision >= kMaxPrecision) {
      return e;
    }
  }
}

// Whether x > e, decided at a precision that separates them (e is no double).
bool above_e(double x) {
  for (slong precision = kStartPrecision; precision <= kMaxPrecision; precision *= 2) {
    Ball e;
    arb_const_e(e, precision);
    Ball difference(x);
    arb_sub(difference, difference, e, precision);
    if (arb_is_positive(difference)) {
      return true;
    }
    if (arb_is_negative(difference)) {
      return false;
    }
  }
  return false;
}

// W of the branch (0: W0, else W-1) at the ball x, into result.
void lambert_w_ball(arb_ptr result, arb_srcptr x, int branch, slong precision) {
  arb_lambertw(result, x, branch == 0 ? 0 : 1, precision);
}

// -1 / W(-1/x) for the branch.
Enclosure solution_of_bound(double x, int branch) {
  if (!above_e(x)) {
    throw std::invalid_argument(kBoundMessage);
  }
  return refine([&](slong precision) {
    Ball y(x);
    arb_inv(y, y, precision);
    arb_neg(y, y);
    lambert_w_ball(y, y, branch, precision);
    arb_inv(y, y, precision);
    arb_neg(y, y);
    return to_enclosure(y, precision);
  });
}

// ---- The ratio of a sequence ----

// The first bid from the second on that x does not pass, minus one: the bid
// played at target x, as compute_ratio finds it (the bids' lower ends rise,
// so a binary search finds the bid a walk from the second would).
std::size_t bid_of(const std::vector<Interval>& bids, double x) {
  if (bids.size() < 2) {
    return 0;
  }
  const auto last = bids.end() - 1;
  const auto passed = std::lower_bound(bids.begin() + 1, last, x, [](const Interval& bid, double t) {
    return t > bid.lower;
  });
  return static_cast<std::size_t>(passed - bids.begin()) - 1;
}

// Which quantity a pass over the pieces encloses.
enum class Fold { at_a, largest, smallest };

// The running extreme of the enclosures of the candidates, with the
// candidate that reaches it: for a supremum [largest lower bound, largest
// upper bound], and the reverse for an infimum. A candidate takes the place
// of the one found so far when it is certainly beyond it, or when the two
// overlap and it is reached where the other is only approached.
class Extremes {
 public:
  Extremes(Fold fold, slong precision) : fold_(fold), precision_(precision) {}

  void add(arb_srcptr value, double x, bool attained) {
    Bound lo;
    Bound hi;
    if (arb_is_finite(value)) {
      arb_get_lbound_arf(lo, value, precision_);
      arb_get_ubound_arf(hi, value, precision_);
    } else {
      arf_neg_inf(lo);
      arf_pos_inf(hi);
    }
    const bool smallest = fold_ == Fold::smallest;
    if (empty_) {
      arf_set(lo_, lo);
      arf_set(hi_, hi);
    } else if (smallest) {
      if (arf_cmp(lo, lo_) < 0) arf_set(lo_, lo);
      if (arf_cmp(hi, hi_) < 0) arf_set(hi_, hi);
    } else {
      if (arf_cmp(lo, lo_) > 0) arf_set(lo_, lo);
      if (arf_cmp(hi, hi_) > 0) arf_set(hi_, hi);
    }
    const bool beyond = smallest ? arf_cmp(hi, best_lo_) < 0 : arf_cmp(lo, best_hi_) > 0;
    const bool behind = smallest ? arf_cmp(lo, best_hi_) > 0 : arf_cmp(hi, best_lo_) < 0;
    if (empty_ || beyond || (!behind && attained && !attained_)) {
      arf_set(best_lo_, lo);
      arf_set(best_hi_, hi);
      target_ = x;
      attained_ = attained;
    }
    empty_ = false;
  }

  // The bounds rounded outwards to doubles.
  Enclosure enclosure() const {
    return {arf_get_d(lo_, ARF_RND_FLOOR), arf_get_d(hi_, ARF_RND_CEIL)};
  }
  arf_srcptr lo() const { return lo_; }
  arf_srcptr hi() const { return hi_; }
  double target() const { return target_; }
  bool attained() const { return attained_; }

 private:
  Fold fold_;
  slong precision_;
  bool empty_ = true;
  Bound lo_;
  Bound hi_;
  Bound best_lo_;
  Bound best_hi_;
  double target_ = 0;
  bool attained_ = true;
};

// e^lower, or e^lower (e^w - 1) / w: the expected cost of the whole bid.
void total_cost(arb_ptr result, const Interval& iv, slong precision) {
  Ball lower(iv.lower);
  arb_exp(result, lower, precision);
  if (iv.deterministic) {
    return;
  }
  Ball width(iv.upper);
  arb_sub(width, width, lower, precision);
  Ball grown;
  arb_expm1(grown, width, precision);
  arb_mul(result, result, grown, precision);
  arb_div(result, result, width, precision);
}

// Evaluates the pieces of one sequence at one precision.
class Pieces {
 public:
  Pieces(const std::vector<Interval>& bids, slong precision) : s_(bids), precision_(precision) {}

  // The ratio on the piece of bid k at target x, bid k at level s:
  // (paid + cost of bid k + 1 up to level s) e^-x.
  void ratio(arb_ptr result, std::size_t k, arb_srcptr paid, arb_srcptr x, arb_srcptr level) {
    const Interval& next = s_[k + 1];
    Ball lower(next.lower);
    Ball played;
    arb_exp(played, lower, precision_);
    if (next.deterministic) {
      arb_mul(played, played, level, precision_);
    } else {
      Ball width(next.upper);
      arb_sub(width, width, lower, precision_);
      Ball grown;
      arb_mul(grown, level, width, precision_);
      arb_expm1(grown, grown, precision_);
      arb_mul(played, played, grown, precision_);
      arb_div(played, played, width, precision_);
    }
    arb_add(result, paid, played, precision_);
    Ball decay;
    arb_neg(decay, x);
    arb_exp(decay, decay, precision_);
    arb_mul(result, result, decay, precision_);
  }

  // The level of bid k at the exact target x: stochastic_limit's rule.
  void level(arb_ptr result, std::size_t k, double x) {
    const Interval& bid = s_[k];
    if (bid.deterministic) {
      arb_set_ui(result, bid.lower < x ? 1 : 0);
    } else if (bid.upper <= x) {
      arb_one(result);
    } else {
      ball_level(result, k, Ball(x));
    }
  }

  // (x - lower) / width of randomized bid k at the ball x.
  void ball_level(arb_ptr result, std::size_t k, arb_srcptr x) {
    const Interval& bid = s_[k];
    Ball lower(bid.lower);
    Ball width(bid.upper);
    arb_sub(width, width, lower, precision_);
    arb_sub(result, x, lower, precision_);
    arb_div(result, result, width, precision_);
  }

  // The ratio at the exact target x on piece k.
  void ratio_at(arb_ptr result, std::size_t k, arb_srcptr paid, double x) {
    Ball level_x;
    level(level_x, k, x);
    ratio(result, k, paid, Ball(x), level_x);
  }

  // Sets where to the targets of [p, end] at which randomized bid k's piece
  // may be stationary; false when it cannot be.
  bool stationary(arb_ptr where, std::size_t k, arb_srcptr paid, double p, double end) {
    const Interval& bid = s_[k];
    const Interval& next = s_[k + 1];
    Ball lower(bid.lower);
    Ball width(bid.upper);
    arb_sub(width, width, lower, precision_);
    Ball next_cost;
    Ball next_lower(next.lower);
    arb_exp(next_cost, next_lower, precision_);
    bool whole = false;
    if (next.deterministic) {
      // x = l + 1 - C w / e^l'.
      arb_mul(where, paid, width, precision_);
      arb_div(where, where, next_cost, precision_);
      arb_sub_ui(where, where, 1, precision_);
      arb_sub(where, lower, where, precision_);
    } else {
      // x = l + ln((C / A - 1) / (g - 1)) w / w', A = e^l' / w', g = w' / w.
      Ball next_width(next.upper);
      arb_sub(next_width, next_width, next_lower, precision_);
      Ball growth;
      arb_div(growth, next_width, width, precision_);
      arb_sub_ui(growth, growth, 1, precision_);
      if (arb_is_zero(growth)) {
        return false;  // P e^-x + constant: monotone
      }
      Ball r;
      arb_mul(r, paid, next_width, precision_);
      arb_div(r, r, next_cost, precision_);
      arb_sub_ui(r, r, 1, precision_);
      arb_div(r, r, growth, precision_);
      if (arb_is_finite(r) && arb_is_positive(r)) {
        arb_log(where, r, precision_);
        arb_mul(where, where, width, precision_);
        arb_div(where, where, next_width, precision_);
        arb_add(where, where, lower, precision_);
      } else {
        Bound top;
        arb_get_ubound_arf(top, r, precision_);
        Bound one;
        arf_one(one);
        if (arb_is_finite(r) && arf_cmp(top, one) <= 0) {
          return false;  // at or before the bid's start
        }
        whole = true;  // undecided at this precision: take the whole stretch
      }
    }
    Bound lo;
    Bound hi;
    if (whole || !arb_is_finite(where)) {
      arf_set_d(lo, p);
      arf_set_d(hi, end);
    } else {
      arb_get_lbound_arf(lo, where, precision_);
      arb_get_ubound_arf(hi, where, precision_);
      Bound limit;
      arf_set_d(limit, p);
      if (arf_cmp(lo, limit) < 0) {
        arf_set(lo, limit);
      }
      arf_set_d(limit, end);
      if (arf_cmp(hi, limit) > 0) {
        arf_set(hi, limit);
      }
      if (arf_cmp(lo, hi) > 0) {
        return false;
      }
    }
    arb_set_interval_arf(where, lo, hi, precision_);
    return true;
  }

 private:
  const std::vector<Interval>& s_;
  slong precision_;
};

// Initial cost: total cost of the first bid over e^gap - 1.
void initial_cost(arb_ptr initial, const std::vector<Interval>& bids, slong precision) {
  total_cost(initial, bids[0], precision);
  Ball gap(bids[1].lower);
  Ball first(bids[0].lower);
  arb_sub(gap, gap, first, precision);
  arb_expm1(gap, gap, precision);
  arb_div(initial, initial, gap, precision);
}

// Adds bid k's total cost to the running cost of the bids before it.
void add_cost(arb_ptr running, const std::vector<Interval>& bids, std::size_t k,
              slong precision) {
  Ball cost;
  total_cost(cost, bids[k], precision);
  arb_add(running, running, cost, precision);
}

}  // namespace

// The initial cost, and the running cost before every kStride-th bid, as
// enclose computes them at kStartPrecision: filled as far as the calls have
// needed, each checkpoint from the one before it, under a lock.
struct CostEnclosures::Table {
  static constexpr std::size_t kStride = 64;  // bids between checkpoints

  explicit Table(const std::vector<Interval>& intervals) : bids(intervals) {}

  // Sets `initial` and `running` to the initial cost and the running cost
  // before the last checkpointed bid at or before bid k, which it returns.
  std::size_t start(std::size_t k, arb_ptr initial_cost_out, arb_ptr running_out) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (checkpoints.empty()) {
      initial_cost(initial, bids, kStartPrecision);
      checkpoints.emplace_back();  // nothing paid before the first bid
    }
    const std::size_t wanted = k / kStride;
    while (checkpoints.size() <= wanted) {
      const std::size_t from = (checkpoints.size() - 1) * kStride;
      Ball& next = checkpoints.emplace_back();
      arb_set(next, checkpoints[checkpoints.size() - 2]);
      for (std::size_t j = from; j < from + kStride; ++j) {
        add_cost(next, bids, j, kStartPrecision);
      }
    }
    arb_set(initial_cost_out, initial);
    arb_set(running_out, checkpoints[wanted]);
    return wanted * kStride;
  }

  const std::vector<Interval>& bids;
  std::mutex mutex;
  Ball initial;
  std::deque<Ball> checkpoints;  // a deque: a Ball never moves
};

namespace {

// Folds into `extremes` the value at a (Fold::at_a) or the candidates of
// the extreme over [a, b] of the mathematical ratio, at one precision. The
// first two bids are at distinct positions. The pieces before a's bid hold
// no candidate: with `costs` (at its precision) the pass starts at the
// table's checkpoint before that bid, with the very ball it would reach
// there.
void enclose(const std::vector<Interval>& bids, double a, double b, Fold fold, slong precision,
             Extremes& extremes, CostEnclosures::Table* costs = nullptr) {
  const std::size_t n = bids.size();
  Pieces pieces(bids, precision);
  const std::size_t k_a = bid_of(bids, a);
  const std::size_t k_b = bid_of(bids, b);
  Ball initial;
  Ball running;  // total cost of bids 0..k
  std::size_t first = 0;
  if (costs != nullptr) {
    first = costs->start(k_a, initial, running);
  } else {
    initial_cost(initial, bids, precision);
  }
  Ball paid;  // initial + running
  Ball value;
  Ball where;
  Ball level;
  // The pieces after bid k_b lie beyond b.
  for (std::size_t k = first; k + 1 < n && k <= k_b; ++k) {
    add_cost(running, bids, k, precision);
    arb_add(paid, initial, running, precision);
    if (k == k_a) {
      pieces.ratio_at(value, k, paid, a);
      extremes.add(value, a, true);
      if (fold == Fold::at_a) {
        return;
      }
    }
    if (k == k_b) {
      pieces.ratio_at(value, k, paid, b);
      extremes.add(value, b, true);
    }
    const Interval& bid = bids[k];
    const double x0 = bid.lower;
    const double x1 = bids[k + 1].lower;
    if (!(x1 > x0 && x1 > a && x0 < b)) {
      continue;  // an empty piece, or one outside (a, b]
    }
    const double p = std::max(a, x0);
    const double q = std::min(b, x1);
    if (x0 >= a) {
      // The limit just above the piece's start (the value there when the
      // ratio does not jump).
      arb_set_ui(level, bid.deterministic ? 1 : 0);
      pieces.ratio(value, k, paid, Ball(x0), level);
      const bool jumps = bid.deterministic || (k > 0 && bids[k - 1].lower == x0);
      extremes.add(value, x0, !jumps);
    }
    if (x1 <= b) {
      pieces.ratio_at(value, k, paid, x1);
      extremes.add(value, x1, true);
    }
    if (bid.deterministic) {
      continue;
    }
    if (p < bid.upper && bid.upper < q) {
      pieces.ratio_at(value, k, paid, bid.upper);
      extremes.add(value, bid.upper, true);
    }
    const double end = std::min(bid.upper, q);
    if (p < end && pieces.stationary(where, k, paid, p, end)) {
      pieces.ball_level(level, k, where);
      pieces.ratio(value, k, paid, where, level);
      extremes.add(value, arf_get_d(arb_midref(static_cast<arb_srcptr>(where)), ARF_RND_NEAR),
                   true);
    }
  }
}

bool infinite_ratio(const std::vector<Interval>& bids) { return bids[1].lower == bids[0].lower; }

// The enclosure of the value at a or of the extreme over [a, b], refined
// until it is a few ulps wide.
Enclosure enclosure(const std::vector<Interval>& bids, double a, double b, Fold fold) {
  if (infinite_ratio(bids)) {
    return {kInfinity, kInfinity};  // no gap before the first bid: infinite initial cost
  }
  return refine([&](slong precision) {
    Extremes extremes(fold, precision);
    enclose(bids, a, b, fold, precision, extremes);
    return extremes.enclosure();
  });
}

// An ulp of x: the distance to the next double away from zero.
double ulp(double x) {
  const double m = std::abs(x);
  return std::nextafter(m, kInfinity) - m;
}

// The extreme over [a, b] from the ball arithmetic: its enclosure refined
// until both ends round to the same double, which is then the correctly
// rounded extreme (at the precision cap, the double nearest the middle);
// the error the distance from it to the farther end.
Extreme rounded_extreme(const std::vector<Interval>& bids, double a, double b, Fold fold,
                        const CostEnclosures* costs) {
  for (slong precision = kStartPrecision;; precision *= 2) {
    Extremes extremes(fold, precision);
    enclose(bids, a, b, fold, precision, extremes,
            costs != nullptr && precision == kStartPrecision ? &costs->table() : nullptr);
    const double lo = arf_get_d(extremes.lo(), ARF_RND_NEAR);
    const double hi = arf_get_d(extremes.hi(), ARF_RND_NEAR);
    if (lo == hi || precision >= kMaxPrecision) {
      Ball whole;
      arb_set_interval_arf(whole, extremes.lo(), extremes.hi(), precision);
      const double value =
          lo == hi ? lo : arf_get_d(arb_midref(static_cast<arb_srcptr>(whole)), ARF_RND_NEAR);
      // max(value - lo, hi - value), rounded up.
      Bound below;
      Bound above;
      Bound v;
      arf_set_d(v, value);
      arf_sub(below, v, extremes.lo(), 64, ARF_RND_UP);
      arf_sub(above, extremes.hi(), v, 64, ARF_RND_UP);
      const double error = std::max(arf_get_d(below, ARF_RND_UP), arf_get_d(above, ARF_RND_UP));
      return {value, extremes.target(), extremes.attained(), std::max(error, 0.0)};
    }
  }
}

// Whether the profile's double is trusted as it is: its bound within
// kGuaranteedUlps ulps.
bool within_guarantee(const Extreme& e) {
  return e.error <= kGuaranteedUlps * ulp(e.value);
}

template <class Profiled>
Extreme guaranteed(const RatioProfile& profile, double a, double b, Fold fold, Profiled profiled,
                   const CostEnclosures* costs) {
  if (costs != nullptr && &costs->profile() != &profile) {
    throw std::invalid_argument("the cost enclosures given belong to another ratio profile");
  }
  const Extreme e = profiled(a, b);  // refuses what the profile refuses
  if (within_guarantee(e) || infinite_ratio(profile.intervals())) {
    return e;
  }
  return rounded_extreme(profile.intervals(), a, b, fold, costs);
}

// The extreme over each range by single(a, b, costs): with the caller's
// cost enclosures, or over several ranges with enclosures made for them, so
// that the running costs are summed once.
template <class Single>
std::vector<Extreme> each_range(const RatioProfile& profile, const std::vector<RangeEntry>& ranges,
                                const CostEnclosures* costs, Single single) {
  std::optional<CostEnclosures> shared;
  if (costs == nullptr && ranges.size() > 1) {
    costs = &shared.emplace(profile);
  }
  std::vector<Extreme> extremes;
  extremes.reserve(ranges.size());
  for (const RangeEntry& range : ranges) {
    extremes.push_back(single(range.first.lower, range.first.upper, costs));
  }
  return extremes;
}

// The outermost of the ranges' extremes; the error the largest of theirs.
Extreme outermost(const std::vector<Extreme>& extremes, bool highest) {
  if (extremes.empty()) {
    throw std::invalid_argument(kNoRangeMessage);
  }
  Extreme best = extremes.front();
  for (std::size_t i = 1; i < extremes.size(); ++i) {
    const Extreme& e = extremes[i];
    const double error = std::max(best.error, e.error);
    const bool better = highest ? e.value > best.value : e.value < best.value;
    if (better || (e.value == best.value && e.attained && !best.attained)) {
      best = e;
    }
    best.error = error;
  }
  return best;
}

}  // namespace

Enclosure certified_lambert_w(double x, int branch) {
  if (std::isnan(x) || (branch != 0 && !(x < 0))) {
    throw std::invalid_argument(kLambertDomainMessage);
  }
  // x >= -1/e, decided at a precision that separates them.
  bool decided = false;
  for (slong precision = kStartPrecision; precision <= kMaxPrecision && !decided;
       precision *= 2) {
    Ball shifted;
    arb_const_e(shifted, precision);
    arb_inv(shifted, shifted, precision);
    arb_add(shifted, shifted, Ball(x), precision);
    if (arb_is_negative(shifted)) {
      throw std::invalid_argument(kLambertDomainMessage);
    }
    decided = arb_is_positive(shifted);
  }
  if (!decided) {
    throw std::invalid_argument(kLambertDomainMessage);
  }
  return refine([&](slong precision) {
    Ball w;
    lambert_w_ball(w, Ball(x), branch, precision);
    return to_enclosure(w, precision);
  });
}

Enclosure certified_ybot(double x) { return solution_of_bound(x, 1); }

Enclosure certified_ytop(double x) { return solution_of_bound(x, 0); }

Enclosure certified_contiguous_ratio(double x) {
  if (!above_e(x)) {
    throw std::invalid_argument(kBoundMessage);
  }
  return refine([&](slong precision) {
    Ball top;
    Ball bottom;
    {
      Ball u(x);
      arb_inv(u, u, precision);
      arb_neg(u, u);
      lambert_w_ball(top, u, 0, precision);
      lambert_w_ball(bottom, u, 1, precision);
      arb_inv(top, top, precision);
      arb_neg(top, top);
      arb_inv(bottom, bottom, precision);
      arb_neg(bottom, bottom);
    }
    Ball gap;  // ytop - ybot - 1
    arb_sub(gap, top, bottom, precision);
    arb_sub_ui(gap, gap, 1, precision);
    Ball result;
    Ball separated;  // ybot + 1
    arb_add_ui(separated, bottom, 1, precision);
    if (!arb_is_negative(gap)) {
      arb_set(result, separated);
      if (arb_is_nonnegative(gap)) {
        return to_enclosure(result, precision);
      }
    }
    // next_cost(ybot, t) = (ybot + (e^t - 1) / t) / e^t, falling in t from
    // ybot + 1 at t = 0; bisect for the t where it meets ytop.
    const auto above_top = [&](double t) -> int {
      Ball tb(t);
      Ball v;
      arb_expm1(v, tb, precision);
      arb_div(v, v, tb, precision);
      arb_add(v, v, bottom, precision);
      arb_neg(tb, tb);
      arb_exp(tb, tb, precision);
      arb_mul(v, v, tb, precision);
      arb_sub(v, v, top, precision);
      return arb_is_positive(v) ? 1 : arb_is_negative(v) ? -1 : 0;
    };
    if (above_top(kRootBracket) != -1) {
      throw std::invalid_argument(kContiguousMessage);
    }
    double lo = 0;
    double hi = kRootBracket;
    for (int i = 0; i < kRootBisections; ++i) {
      const double mid = lo + (hi - lo) / 2;
      if (!(lo < mid && mid < hi)) {
        break;
      }
      const int side = above_top(mid);
      if (side == 0) {
        break;
      }
      (side > 0 ? lo : hi) = mid;
    }
    Bound t_lo;
    Bound t_hi;
    arf_set_d(t_lo, lo);
    arf_set_d(t_hi, hi);
    Ball root;
    arb_set_interval_arf(root, t_lo, t_hi, precision);
    Ball dichotomy;
    arb_exp(dichotomy, root, precision);
    arb_mul(dichotomy, dichotomy, top, precision);
    if (arb_is_negative(gap)) {
      arb_set(result, dichotomy);
    } else {
      // Undecided at the threshold, where the two formulas meet: both.
      arb_union(result, result, dichotomy, precision);
    }
    return to_enclosure(result, precision);
  });
}

Enclosure certified_r0() {
  return refine([&](slong precision) {
    // y = ybot(R0) is the root of g(y) = 1 / (y (y + 1)) - ln(1 + 1/y),
    // which falls through 0 on [0.6, 0.7]; bisect on the sign of g.
    const auto sign_of_g = [&](double y) -> int {
      Ball yb(y);
      Ball g;
      arb_add_ui(g, yb, 1, precision);
      arb_mul(g, g, yb, precision);
      arb_inv(g, g, precision);
      Ball log_term;
      arb_inv(log_term, yb, precision);
      arb_log1p(log_term, log_term, precision);
      arb_sub(g, g, log_term, precision);
      return arb_is_positive(g) ? 1 : arb_is_negative(g) ? -1 : 0;
    };
    double lo = kR0RootLow;
    double hi = kR0RootHigh;
    for (int i = 0; i < kRootBisections; ++i) {
      const double mid = lo + (hi - lo) / 2;
      if (!(lo < mid && mid < hi)) {
        break;
      }
      const int side = sign_of_g(mid);
      if (side == 0) {
        break;
      }
      (side > 0 ? lo : hi) = mid;
    }
    Bound y_lo;
    Bound y_hi;
    arf_set_d(y_lo, lo);
    arf_set_d(y_hi, hi);
    Ball y;
    arb_set_interval_arf(y, y_lo, y_hi, precision);
    Ball r0;  // y e^(1/y)
    arb_inv(r0, y, precision);
    arb_exp(r0, r0, precision);
    arb_mul(r0, r0, y, precision);
    return to_enclosure(r0, precision);
  });
}

Enclosure certified_contiguous_run_ratio(double width) {
  if (!(width > 0 && std::isfinite(width))) {
    throw std::invalid_argument(kRunWidthMessage);
  }
  return refine([&](slong precision) {
    Ball w(width);
    Ball ratio;
    arb_exp(ratio, w, precision);
    arb_div(ratio, ratio, w, precision);
    return to_enclosure(ratio, precision);
  });
}

Enclosure certified_ratio(const Sequence& sequence, double x) {
  const RatioProfile profile(sequence);  // refuses what the profile refuses
  static_cast<void>(profile.value(x));
  return enclosure(sequence.intervals, x, x, Fold::at_a);
}

Enclosure certified_sup(const Sequence& sequence, double a, double b) {
  const RatioProfile profile(sequence);
  static_cast<void>(profile.sup(a, b));
  return enclosure(sequence.intervals, a, b, Fold::largest);
}

Enclosure certified_inf(const Sequence& sequence, double a, double b) {
  const RatioProfile profile(sequence);
  static_cast<void>(profile.inf(a, b));
  return enclosure(sequence.intervals, a, b, Fold::smallest);
}

Enclosure certified_sup(const Sequence& sequence, const std::vector<RangeEntry>& ranges) {
  const RatioProfile profile(sequence);
  static_cast<void>(profile.sup(ranges));
  Enclosure result{-kInfinity, -kInfinity};
  for (const RangeEntry& range : ranges) {
    const Enclosure e = enclosure(sequence.intervals, range.first.lower, range.first.upper,
                                  Fold::largest);
    result = {std::max(result.lo, e.lo), std::max(result.hi, e.hi)};
  }
  return result;
}

Enclosure certified_inf(const Sequence& sequence, const std::vector<RangeEntry>& ranges) {
  const RatioProfile profile(sequence);
  static_cast<void>(profile.inf(ranges));
  Enclosure result{kInfinity, kInfinity};
  for (const RangeEntry& range : ranges) {
    const Enclosure e = enclosure(sequence.intervals, range.first.lower, range.first.upper,
                                  Fold::smallest);
    result = {std::min(result.lo, e.lo), std::min(result.hi, e.hi)};
  }
  return result;
}

CostEnclosures::CostEnclosures(const RatioProfile& profile)
    : profile_(profile), table_(std::make_unique<Table>(profile.intervals())) {}

CostEnclosures::~CostEnclosures() = default;

Extreme guaranteed_sup(const RatioProfile& profile, double a, double b,
                       const CostEnclosures* costs) {
  return guaranteed(
      profile, a, b, Fold::largest, [&](double x, double y) { return profile.sup(x, y); },
      costs);
}

Extreme guaranteed_inf(const RatioProfile& profile, double a, double b,
                       const CostEnclosures* costs) {
  return guaranteed(
      profile, a, b, Fold::smallest, [&](double x, double y) { return profile.inf(x, y); },
      costs);
}

std::vector<Extreme> guaranteed_sup_each(const RatioProfile& profile,
                                         const std::vector<RangeEntry>& ranges,
                                         const CostEnclosures* costs) {
  return each_range(profile, ranges, costs, [&](double a, double b, const CostEnclosures* c) {
    return guaranteed_sup(profile, a, b, c);
  });
}

std::vector<Extreme> guaranteed_inf_each(const RatioProfile& profile,
                                         const std::vector<RangeEntry>& ranges,
                                         const CostEnclosures* costs) {
  return each_range(profile, ranges, costs, [&](double a, double b, const CostEnclosures* c) {
    return guaranteed_inf(profile, a, b, c);
  });
}

Extreme guaranteed_sup(const RatioProfile& profile, const std::vector<RangeEntry>& ranges,
                       const CostEnclosures* costs) {
  return outermost(guaranteed_sup_each(profile, ranges, costs), true);
}

Extreme guaranteed_inf(const RatioProfile& profile, const std::vector<RangeEntry>& ranges,
                       const CostEnclosures* costs) {
  return outermost(guaranteed_inf_each(profile, ranges, costs), false);
}

}  // namespace ratiolab

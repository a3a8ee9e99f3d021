#include "ratiolab/ratio_profile.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace ratiolab {

namespace {

using detail::Bounded;

// The same texts as the refusals of compute_ratio.
constexpr const char* kEmptyMessage = "Interval list is empty, cannot compute inital cost";
constexpr const char* kOneIntervalMessage =
    "vector::_M_range_check: __n (which is 1) >= this->size() (which is 1)";
constexpr const char* kIntervalsMessage =
    "ratio profile needs finite intervals in increasing order, each starting at or after the "
    "end of the one before";
constexpr const char* kBoundsMessage =
    "ratio profile needs the sequence bounds between its first and last bid positions";
constexpr const char* kValueMessage = "argument of RatioProfile::value not in the sequence bound";
constexpr const char* kRangeMessage =
    "range of RatioProfile::sup or inf must lie within the sequence bounds, lower end first";

constexpr const char* kNoRangeMessage = "no range of targets to evaluate the ratio on";

constexpr double kUnit = 0x1p-53;  // unit roundoff of double
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// exp, expm1 and log within one ulp, which is at most 2u of the value.
constexpr double kLibm = 2;

bool well_formed(const Interval& iv) {
  if (!std::isfinite(iv.lower) || !std::isfinite(iv.upper)) {
    return false;
  }
  return iv.deterministic ? iv.lower == iv.upper : iv.upper > iv.lower;
}

// ---- Doubles with their error bounds (relative, in units of u) ----

Bounded exact(double x) { return {x, 0}; }

Bounded times(Bounded a, Bounded b) { return {a.value * b.value, a.error + b.error + 1}; }

Bounded over(Bounded a, Bounded b) { return {a.value / b.value, a.error + b.error + 1}; }

// The sum of two terms >= 0: no cancellation, so its error is that of the
// terms weighted by their shares, and the rounding of the sum.
Bounded plus(Bounded a, Bounded b) {
  const double sum = a.value + b.value;
  if (!(sum > 0)) {
    return {sum, std::max(a.error, b.error)};
  }
  return {sum, a.error * (a.value / sum) + b.error * (b.value / sum) + 1};
}

// b - a, exact (error 0) when Knuth's two-sum finds no rounding error.
Bounded difference(double b, double a) {
  const double d = b - a;
  const double b_part = d - b;
  const double a_part = d - b_part;
  const double rounding = (b - a_part) + (-a - b_part);
  return {d, rounding == 0 ? 0.0 : 1.0};
}

// e^x of an x held exactly: libm's rounding alone; e^0 is 1 exactly.
Bounded exp_exact(double x) { return x == 0 ? Bounded{1, 0} : Bounded{std::exp(x), kLibm}; }

// e^z - 1 for z >= 0: z's error grows by z e^z / (e^z - 1) <= 1 + z.
Bounded expm1_of(Bounded z) {
  if (z.value == 0) {
    return {0, 0};
  }
  return {std::expm1(z.value), z.error * (1 + z.value) + kLibm};
}

// A ratio past the largest double as +inf with no bound (an overflow times
// an underflow would be NaN).
Bounded beyond_doubles_as_infinite(Bounded r) {
  if (r.value <= std::numeric_limits<double>::max()) return r;
  return {kInfinity, kInfinity};
}

// |x - true| for a Bounded x, as an absolute bound.
double absolute(Bounded x) { return std::abs(x.value) * x.error * kUnit; }

// The reported error of an extreme: the first-order bound, with the
// second-order terms of a chain of roundings ((1 + u)^n - 1 <= nu / (1 - nu)).
double reported_error(double relative_units, double value) {
  const double relative = relative_units * kUnit;
  if (!(relative < 1)) {
    return kInfinity;
  }
  return relative / (1 - relative) * std::abs(value);
}

}  // namespace

RatioProfile::RatioProfile(const Sequence& sequence)
    : lower_bound_(sequence.lower_bound), upper_bound_(sequence.upper_bound) {
  const std::size_t n = sequence.intervals.size();
  if (n == 0) {
    throw std::invalid_argument(kEmptyMessage);
  }
  if (n == 1) {
    throw std::out_of_range(kOneIntervalMessage);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Interval& iv = sequence.intervals[i];
    if (!well_formed(iv) || (i > 0 && !(iv.lower >= sequence.intervals[i - 1].upper))) {
      throw std::invalid_argument(kIntervalsMessage);
    }
  }
  if (!(sequence.intervals.front().lower <= lower_bound_ && lower_bound_ <= upper_bound_ &&
        upper_bound_ <= sequence.intervals.back().lower)) {
    throw std::invalid_argument(kBoundsMessage);
  }

  // The costs compute_ratio would use, for value(): the sequence's caches
  // where they are ready, else computed by the sequence's own routines, in
  // its order.
  intervals_ = sequence.intervals;
  index_positions();
  Sequence work;
  const bool costs_ready = sequence.cumulative_ready && sequence.cumulative_costs.size() == n &&
                           sequence.lower_costs.size() == n;
  if (!costs_ready || !sequence.initial_cost_ready) {
    work.intervals = intervals_;
    if (costs_ready) {
      work.cumulative_costs = sequence.cumulative_costs;
      work.lower_costs = sequence.lower_costs;
      work.cumulative_ready = true;
    } else {
      work.compute_cumulative();
    }
    if (sequence.initial_cost_ready) {
      work.initial_cost = sequence.initial_cost;
    } else {
      work.compute_initial_cost();
    }
  }
  const Sequence& costs = costs_ready && sequence.initial_cost_ready ? sequence : work;
  lower_costs_ = costs.lower_costs;
  paid_.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    paid_.push_back(costs.initial_cost + costs.cumulative_costs[k]);
  }
  infinite_ = intervals_[1].lower == intervals_[0].lower;
  if (infinite_) {
    return;  // every ratio is +inf: no piece to analyse
  }

  compute_scaled_costs();
  pieces_.reserve(n - 1);
  candidates_.reserve(3 * (n - 1));
  for (std::size_t k = 0; k + 1 < n; ++k) {
    add_piece(k);
  }
}

void RatioProfile::compute_scaled_costs() {
  const std::size_t n = intervals_.size();
  terms_.reserve(n);
  for (const Interval& iv : intervals_) {
    BidTerms t{};
    t.scale = std::nearbyint(iv.lower);
    t.exp_fraction = exp_exact(iv.lower - t.scale);  // |lower - scale| <= 1/2: exact
    if (iv.deterministic) {
      t.width = exact(0);
      t.growth = exact(1);
    } else {
      t.width = difference(iv.upper, iv.lower);
      // (e^w - 1) / w moves by w (d/dw) ln((e^w - 1) / w) <= w times the
      // relative error of w.
      const double w = t.width.value;
      t.growth = {std::expm1(w) / w, t.width.error * w + kLibm + 1};
    }
    terms_.push_back(t);
  }

  // The cost paid up to bid k over e^(scale of k): the first bid's over
  // 1 - e^-gap (its own cost and the implicit copies before it), then
  // Q_k = Q_(k-1) e^(scale of k-1 - scale of k) + e^f_k growth_k, a sum of
  // positive terms. Neumaier's compensated sum keeps the error of many
  // additions at 2u; `budget` is the absolute error, in units of u, of the
  // terms and of the rescalings (the scale moves by whole numbers: e^m has
  // an exact argument).
  scaled_paid_.reserve(n);
  const Bounded gap = difference(intervals_[1].lower, intervals_[0].lower);
  // 1 - e^-gap moves by gap e^-gap / (1 - e^-gap) <= 1 times gap's error.
  const Bounded missed = {-std::expm1(-gap.value), gap.error + kLibm};
  const Bounded first =
      over(times(terms_[0].exp_fraction, terms_[0].growth), missed);
  double sum = first.value;
  double compensation = 0;
  double budget = first.value * first.error;
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) {
      const double rescale = terms_[k - 1].scale - terms_[k].scale;
      if (rescale != 0) {
        const Bounded factor = exp_exact(rescale);
        sum *= factor.value;
        compensation *= factor.value;
        budget = budget * factor.value + (sum + std::abs(compensation)) * (factor.error + 1);
      }
      const Bounded term = times(terms_[k].exp_fraction, terms_[k].growth);
      const double next = sum + term.value;
      compensation += std::abs(sum) >= std::abs(term.value) ? (sum - next) + term.value
                                                            : (term.value - next) + sum;
      sum = next;
      budget += term.value * term.error;
    }
    // Past the doubles the cost is +inf, and so are the ratios on it.
    const double paid = std::isnan(sum + compensation) ? kInfinity : sum + compensation;
    // The compensated sum's own 2u, its second-order term and the last rounding.
    scaled_paid_.push_back(
        {paid, budget / paid + 3 + 2 * static_cast<double>(k + 1) * kUnit});
  }
}

void RatioProfile::add_piece(std::size_t k) {
  const Interval& bid = intervals_[k];
  const Interval& next = intervals_[k + 1];
  const double x0 = bid.lower;
  const double x1 = next.lower;
  if (!(x1 > x0)) {
    return;  // bids at one position: no target between them
  }
  Piece piece{x0, x1, k, candidates_.size(), 0, 0, 0, 0, 0};
  const auto add = [&](double x, Bounded level, bool attained) {
    const Bounded r = beyond_doubles_as_infinite(accurate_ratio(k, x, level));
    candidates_.push_back({x, r.value, r.error, attained});
  };
  // Just above a point bid, or above bids sharing a position, the ratio
  // jumps up: its limit there is approached, not reached.
  if (bid.deterministic || (k > 0 && intervals_[k - 1].lower == x0)) {
    add(x0, level_above(k, x0), false);
  }
  double above = 0;  // what a stationary maximum may add to the supremum
  double below = 0;  // and a minimum to the infimum
  if (!bid.deterministic) {
    const double inner_end = std::min(bid.upper, x1);
    const Stationary st = stationary(k, x0, inner_end);
    above = st.maximum ? st.error : 0;
    below = st.minimum ? st.error : 0;
    if (st.inside) {
      // The ratio at l + y itself: a double near it would miss a sharp
      // stationary point by its distance squared.
      const Bounded r = beyond_doubles_as_infinite(
          accurate_ratio_at_offset(k, st.offset, over(exact(st.offset), terms_[k].width)));
      candidates_.push_back({x0 + st.offset, r.value, r.error, true});
    }
    // Past the end of bid k the ratio only falls: its end is a kink.
    if (bid.upper < x1) {
      add(bid.upper, exact(1), true);
    }
  }
  add(x1, level_at(k, x1), true);
  piece.last = candidates_.size();
  piece.highest = piece.first;
  piece.lowest = piece.first;
  double largest_error = 0;
  for (std::size_t c = piece.first; c < piece.last; ++c) {
    const Candidate& candidate = candidates_[c];
    largest_error = std::max(largest_error, candidate.error);
    if (candidate.value > candidates_[piece.highest].value) {
      piece.highest = c;
    }
    if (candidate.value < candidates_[piece.lowest].value) {
      piece.lowest = c;
    }
  }
  piece.error_high = largest_error + above;
  piece.error_low = largest_error + below;
  pieces_.push_back(piece);
}

RatioProfile::Bounded RatioProfile::level_at(std::size_t k, double x) const {
  const Interval& bid = intervals_[k];
  if (bid.deterministic) {
    return exact(bid.lower < x ? 1.0 : 0.0);
  }
  if (bid.upper <= x) {
    return exact(1);  // (upper - lower) / (upper - lower) at the end itself
  }
  return over(difference(x, bid.lower), terms_[k].width);
}

RatioProfile::Bounded RatioProfile::level_above(std::size_t k, double x) const {
  return intervals_[k].deterministic ? exact(1) : level_at(k, x);
}

RatioProfile::Bounded RatioProfile::accurate_ratio(std::size_t k, double x, Bounded level) const {
  // x = n + f with n an integer and |f| <= 1/2 (exact); the paid cost and the
  // played part of bid k + 1 relative to e^x:
  //   (Q_k e^(n_k - n) + e^(f_(k+1)) e^(n_(k+1) - n) J) e^-f,
  // J = s for a point bid k + 1, (e^(s w') - 1) / w' for a randomized one.
  const double scale = std::nearbyint(x);
  const double fraction = x - scale;
  const BidTerms& next = terms_[k + 1];
  const Bounded paid = times(scaled_paid_[k], exp_exact(terms_[k].scale - scale));
  Bounded played = exact(0);
  if (level.value > 0) {
    Bounded part = level;
    if (!intervals_[k + 1].deterministic) {
      part = level.value == 1 && level.error == 0
                 ? next.growth
                 : over(expm1_of(times(level, next.width)), next.width);
    }
    played = times(times(next.exp_fraction, exp_exact(next.scale - scale)), part);
  }
  return times(plus(paid, played), exp_exact(-fraction));
}

RatioProfile::Bounded RatioProfile::accurate_ratio_at_offset(std::size_t k, double y,
                                                            Bounded level) const {
  // x = l_k + y, y held exact: the paid cost and the played part of bid
  // k + 1 relative to e^x, e^-x = e^-n_k e^-f_k e^-y:
  //   (Q_k + e^(f_(k+1)) e^(n_(k+1) - n_k) J) e^-f_k e^-y.
  const BidTerms& bid = terms_[k];
  const BidTerms& next = terms_[k + 1];
  Bounded played = exact(0);
  if (level.value > 0) {
    Bounded part = level;
    if (!intervals_[k + 1].deterministic) {
      part = over(expm1_of(times(level, next.width)), next.width);
    }
    played = times(times(next.exp_fraction, exp_exact(next.scale - bid.scale)), part);
  }
  const Bounded decay =
      times(exp_exact(bid.scale - intervals_[k].lower), exp_exact(-y));
  return times(plus(scaled_paid_[k], played), decay);
}

RatioProfile::Stationary RatioProfile::stationary(std::size_t k, double start,
                                                  double end) const {
  // Randomized bid k = [l, l + w] is played on (start, end); y = x - l. The
  // stationary point is placed at y to within `delta` (or, not placed,
  // anywhere in the stretch); `curvature` bounds |R''| / R within delta of
  // it, so that the ratio at y (evaluated at l + y itself, not at a double
  // near it) or at an end of the stretch misses the extreme by at most
  // curvature delta^2 / 2 of it.
  const Interval& next = intervals_[k + 1];
  const BidTerms& t = terms_[k];
  const BidTerms& t_next = terms_[k + 1];
  const double l = intervals_[k].lower;
  const double w = t.width.value;
  const Stationary none{0, false, 0, false, false};
  // C / e^l' = Q_k e^(n_k - n') / e^f'.
  const Bounded paid_over_next =
      over(times(scaled_paid_[k], exp_exact(t.scale - t_next.scale)), t_next.exp_fraction);
  double y = 0;
  double delta = end - start;
  bool placed = false;
  double curvature = 0;
  // R'' has the sign of g - 1 there (a point bid next: g = 0): a maximum
  // below 1, a minimum above; either where w - w' may have either sign.
  bool maximum = true;
  bool minimum = false;
  if (next.deterministic) {
    // (C + e^l' y / w) e^-x is stationary at y = 1 - q, q = w C / e^l': a
    // maximum, where R'' = -R; within delta of it |R''| <= (1 + 2 e^delta) R.
    const Bounded q = times(t.width, paid_over_next);
    y = 1 - q.value;
    delta = absolute(q) + kUnit * std::abs(y);
    placed = true;
    curvature = 1 + 2 * std::exp(delta);
  } else {
    // (C + e^l' (e^(g y) - 1) / w') e^-x, g = w' / w, is stationary where
    // e^(g y) = 1 + z, z = (1 - q) w' / (w - w'): y = ln(1 + z) / g, which
    // tends to the point bid's 1 - q as w' does. Within delta of it
    // |R''| <= |g - 1| (1 + delta) e^((1 + g) delta) R (R'' there is
    // (g - 1) R, and the two terms of R'' nearly cancel when g is small).
    // Where the spread of w - w' hides its sign (g near 1), z is bounded
    // instead.
    const double w_next = t_next.width.value;
    const Bounded q = times(t.width, paid_over_next);
    const double one_minus_q = 1 - q.value;
    const double one_minus_q_spread = absolute(q) + kUnit * std::abs(one_minus_q);
    const double widths = w - w_next;
    const double widths_spread =
        absolute(t.width) + absolute(t_next.width) + kUnit * std::abs(widths);
    const double g_high = w_next / w * (1 + 4 * kUnit);
    const double y_end = (end - l) * (1 + 4 * kUnit);
    maximum = !(widths < -widths_spread);
    minimum = !(widths > widths_spread);
    if (std::abs(widths) > widths_spread) {
      const double factor = w_next / widths;
      const double z = one_minus_q * factor;
      const double z_spread =
          one_minus_q_spread * std::abs(factor) +
          std::abs(z) * (t_next.width.error + 2) * kUnit +
          std::abs(z) * widths_spread / (std::abs(widths) - widths_spread);
      if (z + z_spread <= 0) {
        return none;  // y <= 0: at or before the bid's start, or nowhere
      }
      if (z - z_spread > -0.5) {
        const double log = std::log1p(z);
        y = log * w / w_next;
        delta = (z_spread / (1 + z - z_spread) +
                 std::abs(log) * (t.width.error + t_next.width.error + 3 + kLibm) * kUnit) *
                (w / w_next);
        placed = true;
      }
    } else if (std::abs(one_minus_q) > one_minus_q_spread) {
      // |z| >= smallest: z <= -1 leaves no stationary point, and z >= 1
      // puts it at y >= ln 2 / g, past the stretch when that lies beyond.
      const double smallest = (std::abs(one_minus_q) - one_minus_q_spread) * w_next /
                              (std::abs(widths) + widths_spread) * (1 - 4 * kUnit);
      if (smallest >= 1 && std::log1p(smallest) * (1 - 4 * kUnit) / g_high >= y_end) {
        return none;
      }
    }
    if (!placed) {
      delta = end - start;
    }
    const double g_gap = (std::abs(widths) + widths_spread) / w * (1 + 4 * kUnit);
    curvature = g_gap * (1 + delta) * std::exp((1 + g_high) * delta);
  }
  const double y_start = start - l;
  const double y_stop = end - l;
  if (placed && !(y + delta > y_start && y - delta < y_stop)) {
    return none;  // wholly outside the stretch
  }
  Stationary result{y, placed && y_start < y && y < y_stop,
                    curvature * delta * delta / 2 / kUnit, maximum, minimum};
  if (!(result.error >= 0)) {
    result.error = kInfinity;
  }
  return result;
}

double RatioProfile::compute_ratio_arithmetic(std::size_t k, double x, double s) const {
  // compute_ratio's arithmetic, in its order.
  const double played = intervals_[k + 1].integral(0, s, lower_costs_[k + 1]);
  return (paid_[k] + played) / std::exp(x);
}

void RatioProfile::index_positions() {
  next_positions_.reserve(intervals_.size() - 1);
  for (std::size_t i = 1; i < intervals_.size(); ++i) {
    next_positions_.push_back(intervals_[i].lower);
  }
  // One bucket per position over their span, when the span can be scaled;
  // else one bucket, and bid_of searches all positions.
  const std::size_t m = next_positions_.size();
  const double span = next_positions_.back() - next_positions_.front();
  std::size_t buckets = 1;
  if (span > 0 && std::isfinite(span) &&
      std::isfinite(static_cast<double>(m) / span)) {
    buckets = m;
    bucket_origin_ = next_positions_.front();
    bucket_scale_ = static_cast<double>(m) / span;
  }
  bucket_starts_.assign(buckets + 1, 0);
  for (const double position : next_positions_) {
    ++bucket_starts_[bucket_of(position) + 1];
  }
  for (std::size_t b = 1; b <= buckets; ++b) {
    bucket_starts_[b] += bucket_starts_[b - 1];
  }
}

std::size_t RatioProfile::bucket_of(double x) const {
  const std::size_t last = bucket_starts_.size() - 2;
  const double t = (x - bucket_origin_) * bucket_scale_;
  if (!(t >= 0)) return 0;  // below the first position, and NaN
  if (!(t < static_cast<double>(last))) return last;
  return static_cast<std::size_t>(t);
}

std::size_t RatioProfile::bid_of(double x) const {
  // The first bid from the second on that x does not pass, as compute_ratio
  // scans for it; the bid played is the one before. bucket_of does not
  // decrease with x, so every position in an earlier bucket than x's lies
  // below x and every one in a later bucket above it: x's bid is found among
  // the positions of its own bucket.
  const std::size_t b = bucket_of(x);
  const auto first = next_positions_.begin() + static_cast<std::ptrdiff_t>(bucket_starts_[b]);
  const auto last = next_positions_.begin() + static_cast<std::ptrdiff_t>(bucket_starts_[b + 1]);
  const auto next = std::partition_point(first, last, [x](double lower) { return x > lower; });
  return static_cast<std::size_t>(next - next_positions_.begin());
}

double RatioProfile::value(double x) const {
  if (lower_bound_ > x || x > upper_bound_ || std::isnan(x)) {
    throw std::invalid_argument(kValueMessage);
  }
  const std::size_t k = bid_of(x);
  return compute_ratio_arithmetic(k, x, intervals_[k].stochastic_limit(x));
}

void RatioProfile::check_range(double a, double b) const {
  if (!(lower_bound_ <= a && a <= b && b <= upper_bound_)) {
    throw std::invalid_argument(kRangeMessage);
  }
}

template <class Better>
Extreme RatioProfile::extreme(double a, double b, Better better) const {
  check_range(a, b);
  if (infinite_) {
    return {kInfinity, a, true, kInfinity};
  }
  const Bounded at_a =
      beyond_doubles_as_infinite(accurate_ratio(bid_of(a), a, level_at(bid_of(a), a)));
  Extreme best{at_a.value, a, true, 0};
  double relative_error = at_a.error;
  // Strictly better wins; on a tie a reached value beats a limit.
  const auto consider = [&](double x, double value, bool attained) {
    if (better(value, best.value) || (value == best.value && attained && !best.attained)) {
      best.value = value;
      best.target = x;
      best.attained = attained;
    }
  };
  // The pieces meeting (a, b]: the first ending after a, up to the last
  // starting before b.
  auto piece = std::partition_point(pieces_.begin(), pieces_.end(),
                                    [a](const Piece& p) { return !(p.x1 > a); });
  const bool highest = better(1.0, 0.0);
  for (; piece != pieces_.end() && piece->x0 < b; ++piece) {
    relative_error = std::max(relative_error, highest ? piece->error_high : piece->error_low);
    if (a <= piece->x0 && piece->x1 <= b) {
      const Candidate& c = candidates_[highest ? piece->highest : piece->lowest];
      consider(c.x, c.value, c.attained);
      continue;
    }
    for (std::size_t i = piece->first; i < piece->last; ++i) {
      const Candidate& c = candidates_[i];
      if (a <= c.x && c.x <= b) {
        consider(c.x, c.value, c.attained);
      }
    }
    if (b < piece->x1) {
      const Bounded at_b =
          beyond_doubles_as_infinite(accurate_ratio(piece->k, b, level_at(piece->k, b)));
      relative_error = std::max(relative_error, at_b.error);
      consider(b, at_b.value, true);
    }
  }
  best.error = reported_error(relative_error, best.value);
  return best;
}

template <class Better>
Extreme RatioProfile::extreme(const std::vector<RangeEntry>& ranges, Better better) const {
  if (ranges.empty()) {
    throw std::invalid_argument(kNoRangeMessage);
  }
  Extreme best = extreme(ranges.front().first.lower, ranges.front().first.upper, better);
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    const Extreme e = extreme(ranges[i].first.lower, ranges[i].first.upper, better);
    const double error = std::max(best.error, e.error);
    if (better(e.value, best.value) || (e.value == best.value && e.attained && !best.attained)) {
      best = e;
    }
    best.error = error;
  }
  return best;
}

namespace {
constexpr auto kHigher = [](double x, double y) { return x > y; };
constexpr auto kLower = [](double x, double y) { return x < y; };
}  // namespace

Extreme RatioProfile::sup(double a, double b) const { return extreme(a, b, kHigher); }

Extreme RatioProfile::inf(double a, double b) const { return extreme(a, b, kLower); }

Extreme RatioProfile::sup(const std::vector<RangeEntry>& ranges) const {
  return extreme(ranges, kHigher);
}

Extreme RatioProfile::inf(const std::vector<RangeEntry>& ranges) const {
  return extreme(ranges, kLower);
}

}  // namespace ratiolab

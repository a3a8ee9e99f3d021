#include "ratiolab/ratio_profile.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace ratiolab {

namespace {

// The same texts as the refusals of compute_ratio.
constexpr const char* kEmptyMessage = "Interval list is empty, cannot compute inital cost";
constexpr const char* kOneIntervalMessage =
    "vector::_M_range_check: __n (which is 1) >= this->size() (which is 1)";
constexpr const char* kIntervalsMessage =
    "ratio profile needs finite intervals in increasing order, each starting at or after the "
    "end of the one before";
constexpr const char* kBoundsMessage =
    "ratio profile needs the sequence bounds between its first and last bid positions";
constexpr const char* kCostsMessage =
    "ratio profile cannot evaluate this sequence: its bid costs lie beyond the range of doubles";
constexpr const char* kValueMessage = "argument of RatioProfile::value not in the sequence bound";
constexpr const char* kRangeMessage =
    "range of RatioProfile::sup or inf must lie within the sequence bounds, lower end first";

constexpr const char* kNoRangeMessage = "no range of targets to evaluate the ratio on";

constexpr double kUnit = 0x1p-53;  // unit roundoff of double

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool well_formed(const Interval& iv) {
  if (!std::isfinite(iv.lower) || !std::isfinite(iv.upper)) {
    return false;
  }
  return iv.deterministic ? iv.lower == iv.upper : iv.upper > iv.lower;
}

// 1 / (1 - e^-w) for w > 0, bounded above by 1 + 1 / w: how much of the
// accuracy of e^w the difference e^w - 1 keeps.
double cancellation(double w) { return 1 + 1 / w; }

// Relative error of a bid's total cost: e^lower, or e^lower (e^w - 1) / w,
// whose width w = upper - lower is itself rounded, moving e^w by w u.
double cost_error(const Interval& iv) {
  if (iv.deterministic) {
    return 7 * kUnit;
  }
  const double w = iv.upper - iv.lower;
  return (7 * cancellation(w) + 1 + w) * kUnit;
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

  // The costs compute_ratio would use: the sequence's caches where they are
  // ready, else computed by the sequence's own routines, in its order.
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
  infinite_ = costs.initial_cost == kInfinity;
  paid_.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    paid_.push_back(costs.initial_cost + costs.cumulative_costs[k]);
    if (!(lower_costs_[k] > 0) || !std::isfinite(lower_costs_[k]) ||
        !std::isfinite(costs.cumulative_costs[k]) || std::isnan(paid_[k])) {
      throw std::invalid_argument(kCostsMessage);
    }
  }
  if (infinite_) {
    return;  // every ratio is +inf: no piece to analyse
  }

  // First-order error bounds, see the header: of the running costs, then of
  // each piece's formula.
  const double gap = intervals_[1].lower - intervals_[0].lower;
  const double initial_error =
      kUnit * (2 * cancellation(gap) + 4 + gap) + cost_error(intervals_[0]);
  double largest_cost_error = 0;
  double next_cost_error = cost_error(intervals_[0]);
  relative_errors_.resize(n - 1);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    largest_cost_error = std::max(largest_cost_error, next_cost_error);
    next_cost_error = cost_error(intervals_[k + 1]);
    const double paid_error =
        std::max(initial_error, largest_cost_error + static_cast<double>(k) * kUnit) + kUnit;
    const Interval& next = intervals_[k + 1];
    double played_error = 0;
    if (intervals_[k].deterministic) {
      played_error = next.deterministic ? 2 * kUnit : next_cost_error;
    } else if (next.deterministic) {
      played_error = 5 * kUnit;
    } else {
      const double w = next.upper - next.lower;
      const double scale = std::max(1.0, lower_costs_[k + 1] / (w * paid_[k]));
      played_error = std::max((7 + 5 * w) * kUnit * scale, next_cost_error);
    }
    relative_errors_[k] = 2 * (paid_error + played_error + 4 * kUnit);
  }

  pieces_.reserve(n - 1);
  candidates_.reserve(3 * (n - 1));
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const Interval& bid = intervals_[k];
    const Interval& next = intervals_[k + 1];
    const double x0 = bid.lower;
    const double x1 = next.lower;
    if (!(x1 > x0)) {
      continue;  // bids at one position: no target between them
    }
    Piece piece{x0, x1, k, candidates_.size(), 0, 0, 0};
    // compute_ratio's arithmetic at x, given e^x; the whole next bid, at
    // level 1, is costed once.
    const double whole_next = next.integral(0, 1, lower_costs_[k + 1]);
    const auto add = [&](double x, double s, double exp_x, bool attained) {
      const double played = s == 1 ? whole_next : next.integral(0, s, lower_costs_[k + 1]);
      candidates_.push_back({x, (paid_[k] + played) / exp_x, attained});
    };
    // Just above a point bid, or above bids sharing a position, the ratio
    // jumps up: its limit there is approached, not reached.
    if (bid.deterministic || (k > 0 && intervals_[k - 1].lower == x0)) {
      add(x0, level_above(k, x0), lower_costs_[k], false);
    }
    if (!bid.deterministic) {
      const double w = bid.upper - bid.lower;
      const double inner_end = std::min(bid.upper, x1);
      // The stationary point while bid k is being played.
      double stationary = std::numeric_limits<double>::quiet_NaN();
      if (next.deterministic) {
        // (C + e^l' (x - l) / w) e^-x: at x = l + 1 - C w / e^l'.
        stationary = bid.lower + (1 - paid_[k] * w / lower_costs_[k + 1]);
      } else {
        // (C - A) e^-x + A e^(g (x - l) - x), A = e^l' / w', g = w' / w:
        // at g (x - l) = ln((C / A - 1) / (g - 1)).
        const double next_width = next.upper - next.lower;
        const double growth = next_width / w;
        const double scale = lower_costs_[k + 1] / next_width;
        if (growth != 1) {
          const double r = (paid_[k] / scale - 1) / (growth - 1);
          // ln r <= 0 puts it at or before the bid's start: no logarithm.
          if (r > 1) {
            stationary = bid.lower + std::log(r) * w / next_width;
          }
        }
      }
      if (x0 < stationary && stationary < inner_end) {
        add(stationary, bid.stochastic_limit(stationary), std::exp(stationary), true);
      }
      // Past the end of bid k the ratio only falls: its end is a kink.
      if (bid.upper < x1) {
        add(bid.upper, bid.stochastic_limit(bid.upper), std::exp(bid.upper), true);
      }
    }
    add(x1, bid.stochastic_limit(x1), lower_costs_[k + 1], true);
    piece.last = candidates_.size();
    piece.highest = piece.first;
    piece.lowest = piece.first;
    for (std::size_t c = piece.first; c < piece.last; ++c) {
      const Candidate& candidate = candidates_[c];
      if (std::isnan(candidate.value)) {
        throw std::invalid_argument(kCostsMessage);
      }
      if (candidate.value > candidates_[piece.highest].value) {
        piece.highest = c;
      }
      if (candidate.value < candidates_[piece.lowest].value) {
        piece.lowest = c;
      }
    }
    pieces_.push_back(piece);
  }
}

double RatioProfile::piece_formula(std::size_t k, double x, double s) const {
  // compute_ratio's arithmetic, in its order.
  const double played = intervals_[k + 1].integral(0, s, lower_costs_[k + 1]);
  return (paid_[k] + played) / std::exp(x);
}

double RatioProfile::level_above(std::size_t k, double x) const {
  const Interval& bid = intervals_[k];
  return bid.deterministic ? 1.0 : bid.stochastic_limit(x);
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
  return piece_formula(k, x, intervals_[k].stochastic_limit(x));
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
  const std::size_t k_a = bid_of(a);
  Extreme best{piece_formula(k_a, a, intervals_[k_a].stochastic_limit(a)), a, true, 0};
  double relative_error = relative_errors_[k_a];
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
  for (; piece != pieces_.end() && piece->x0 < b; ++piece) {
    relative_error = std::max(relative_error, relative_errors_[piece->k]);
    if (a <= piece->x0 && piece->x1 <= b) {
      const Candidate& c = candidates_[better(1.0, 0.0) ? piece->highest : piece->lowest];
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
      consider(b, piece_formula(piece->k, b, intervals_[piece->k].stochastic_limit(b)), true);
    }
  }
  best.error = 2 * relative_error * std::abs(best.value);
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

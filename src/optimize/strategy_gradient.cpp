#include "optimize/strategy_gradient.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "ratiolab/ratio_profile.hpp"

namespace ratiolab::detail {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Below this width the slope of (e^w - 1) / w is taken from its series.
constexpr double kSeriesWidth = 1e-2;

// (e^w - 1) / w, the cost of a randomized bid of width w over e^lower.
double cost_factor(double w) { return std::expm1(w) / w; }

// d/dw of (e^w - 1) / w: (e^w (w - 1) + 1) / w^2, or its series
// 1/2 + w/3 + w^2/8 + w^3/30 + w^4/144 where that difference cancels.
double cost_factor_slope(double w) {
  if (std::abs(w) < kSeriesWidth) {
    return 0.5 + w * (1.0 / 3 + w * (1.0 / 8 + w * (1.0 / 30 + w / 144)));
  }
  return (std::exp(w) * (w - 1) + 1) / (w * w);
}

// The finite sequence's costs and how its positions and widths move with the
// parameters. Index j runs over the sequence: the copy of bid 0 (0), the
// bids (1 ... m), the two tail bids.
class Layout {
 public:
  Layout(const StrategyParameters& parameters, const Sequence& s) : n_(parameters.size()) {
    const std::size_t count = s.intervals.size();
    lower_.resize(count);
    upper_.resize(count);
    width_.resize(count);
    exp_lower_.resize(count);
    cost_.resize(count);
    cost_slope_.resize(count);
    before_.resize(count);
    width_parameter_.assign(count, kNone);
    for (std::size_t j = 0; j < count; ++j) {
      const Interval& iv = s.intervals[j];
      lower_[j] = iv.lower;
      upper_[j] = iv.upper;
      width_[j] = iv.deterministic ? 0 : iv.upper - iv.lower;
      exp_lower_[j] = std::exp(iv.lower);
      cost_[j] = iv.deterministic ? exp_lower_[j] : exp_lower_[j] * cost_factor(width_[j]);
      cost_slope_[j] = iv.deterministic ? 0 : exp_lower_[j] * cost_factor_slope(width_[j]);
    }
    const std::size_t bids = parameters.bid_count();
    for (std::size_t b = 0; b < bids; ++b) {
      before_[b + 1] = parameters.width_index(b);
      if (parameters.randomized(b)) {
        width_parameter_[b + 1] = parameters.width_index(b);
      }
    }
    for (std::size_t j = bids + 1; j < count; ++j) {
      before_[j] = n_;
    }
    width_parameter_[0] = width_parameter_[1];
    copy_parameters_ = {width_parameter_[1], parameters.gap_index(0)};
    // The initial cost T_0 / (e^G - 1), G = l_1 - l_0, and its slopes.
    const double period = lower_[1] - lower_[0];
    per_cost_ = 1 / std::expm1(period);
    period_slope_ = -cost_[0] * std::exp(period) * per_cost_ * per_cost_;
    paid_.resize(count);
    double running = cost_[0] * per_cost_;
    for (std::size_t j = 0; j < count; ++j) {
      running += cost_[j];
      paid_[j] = running;
    }
  }

  // The value of the extreme of `kind` on bid k's piece at target x, and
  // its gradient in the parameters (into gradient, when not null).
  double extreme(ExtremeKind kind, std::size_t k, double x, std::vector<double>* gradient) const {
    const std::size_t count = lower_.size();
    std::vector<double> by_lower(count, 0.0);  // d value / d l_j
    std::vector<double> by_width(count, 0.0);  // d value / d w_j
    const double decay = std::exp(-x);
    // The cost paid up to bid k: the initial cost and the costs of bids 0..k.
    for (std::size_t j = 0; j <= k; ++j) {
      by_lower[j] += decay * cost_[j];
      by_width[j] += decay * cost_slope_[j];
    }
    by_lower[0] += decay * cost_[0] * per_cost_;
    by_width[0] += decay * cost_slope_[0] * per_cost_;
    by_lower[1] += decay * period_slope_;
    by_lower[0] -= decay * period_slope_;
    double paid = paid_[k];
    const std::size_t next = k + 1;
    const auto whole_next = [&] {
      paid += cost_[next];
      by_lower[next] += decay * cost_[next];
      by_width[next] += decay * cost_slope_[next];
    };
    switch (kind) {
      case ExtremeKind::kBidPosition:
        break;
      case ExtremeKind::kJump:
        if (width_[k] == 0) {
          whole_next();
        }
        break;
      case ExtremeKind::kBidEnd:
        whole_next();
        break;
      case ExtremeKind::kStationary: {
        // Bid k played up to level s; the next bid paid up to the same level.
        const double s = (x - lower_[k]) / width_[k];
        double played = 0;
        double by_level = 0;
        if (width_[next] == 0) {
          played = s * exp_lower_[next];
          by_level = exp_lower_[next];
        } else {
          const double u = s * width_[next];
          played = exp_lower_[next] * std::expm1(u) / width_[next];
          by_level = exp_lower_[next] * std::exp(u);
          by_width[next] += decay * exp_lower_[next] * s * s * cost_factor_slope(u);
        }
        paid += played;
        by_lower[next] += decay * played;
        by_lower[k] -= decay * by_level / width_[k];
        by_width[k] -= decay * by_level * s / width_[k];
        break;
      }
    }
    const double value = paid * decay;
    // The target moves with the bid it sits on; a stationary point's does
    // not count, the slope there being 0.
    if (kind == ExtremeKind::kBidPosition || kind == ExtremeKind::kJump) {
      by_lower[k] -= value;
    } else if (kind == ExtremeKind::kBidEnd) {
      by_lower[k] -= value;
      by_width[k] -= value;
    }
    if (gradient != nullptr) {
      to_parameters(by_lower, by_width, *gradient);
    }
    return value;
  }

  const std::vector<double>& lower() const { return lower_; }
  const std::vector<double>& upper() const { return upper_; }
  const std::vector<double>& width() const { return width_; }

 private:
  // The chain rule through the positions (l_j moves with every width and gap
  // of the bids before it; the copy's with bid 0's width and gap, backwards)
  // and the widths.
  void to_parameters(const std::vector<double>& by_lower, const std::vector<double>& by_width,
                     std::vector<double>& gradient) const {
    gradient.assign(n_, 0.0);
    // Sum of by_lower over the intervals whose position moves with parameter p.
    double moving = 0;
    std::size_t j = lower_.size();
    for (std::size_t p = n_; p-- > 0;) {
      while (j > 1 && before_[j - 1] > p) {
        --j;
        moving += by_lower[j];
      }
      gradient[p] += moving;
    }
    for (const std::size_t p : copy_parameters_) {
      if (p != kNone) {
        gradient[p] -= by_lower[0];
      }
    }
    for (std::size_t i = 0; i < lower_.size(); ++i) {
      if (width_parameter_[i] != kNone) {
        gradient[width_parameter_[i]] += by_width[i];
      }
    }
  }

  std::size_t n_;
  std::vector<double> lower_;
  std::vector<double> upper_;
  std::vector<double> width_;
  std::vector<double> exp_lower_;
  std::vector<double> cost_;
  std::vector<double> cost_slope_;  // d cost_j / d w_j
  std::vector<double> paid_;        // initial cost + costs of 0..j
  std::vector<std::size_t> before_;  // parameters of the bids before interval j
  std::vector<std::size_t> width_parameter_;
  std::array<std::size_t, 2> copy_parameters_{kNone, kNone};
  double per_cost_ = 0;      // 1 / (e^G - 1)
  double period_slope_ = 0;  // d initial cost / d G
};

// The first interval at position x.
std::size_t first_at(const std::vector<double>& lower, double x) {
  return static_cast<std::size_t>(std::lower_bound(lower.begin(), lower.end(), x) - lower.begin());
}

SensitiveExtreme sensitive(const Layout& layout, const Extreme& e, ExtremeKind kind,
                           std::size_t bid, bool with_gradient) {
  SensitiveExtreme result{e.value, e.error, e.target, kind, bid, {}};
  if (with_gradient) {
    layout.extreme(kind, bid, e.target, &result.gradient);
  }
  return result;
}

// Every local maximum of the ratio, each with the closed form it follows:
// the value at each bid position; on the piece after a point bid the limit
// just above it (beyond, the ratio only falls); on the piece of a randomized
// bid its stationary point when that is a maximum, and the bid's end (the
// ratio falls past it). Their largest is the supremum; apart, each is smooth
// where the supremum switches from one to another.
std::vector<SensitiveExtreme> local_maxima(const RatioProfile& profile, const Layout& layout,
                                           bool with_gradients) {
  const std::vector<double>& lower = layout.lower();
  const std::vector<double>& width = layout.width();
  std::vector<SensitiveExtreme> maxima;
  maxima.reserve(3 * lower.size());
  for (std::size_t j = 0; j < lower.size(); ++j) {
    if (j == 0 || lower[j] > lower[j - 1]) {
      maxima.push_back(sensitive(layout, profile.sup(lower[j], lower[j]),
                                 ExtremeKind::kBidPosition, j, with_gradients));
    }
  }
  for (std::size_t k = 0; k + 1 < lower.size(); ++k) {
    const double x0 = lower[k];
    const double x1 = lower[k + 1];
    if (!(x1 > x0)) {
      continue;  // bids at one position: no target between them
    }
    const bool jump = width[k] == 0 || (k > 0 && lower[k - 1] == x0);
    if (jump) {
      const Extreme e = profile.sup(x0, x1);
      if (!e.attained) {
        maxima.push_back(sensitive(layout, e, ExtremeKind::kJump, k, with_gradients));
      }
    }
    if (width[k] > 0) {
      // The bid ends at or before the next one starts.
      const double end = layout.upper()[k];
      const Extreme e = profile.sup(x0, end);
      if (e.attained && x0 < e.target && e.target < end) {
        maxima.push_back(sensitive(layout, e, ExtremeKind::kStationary, k, with_gradients));
      }
      maxima.push_back(
          sensitive(layout, profile.sup(end, end), ExtremeKind::kBidEnd, k, with_gradients));
    }
  }
  return maxima;
}

}  // namespace

StrategyParameters::StrategyParameters(const GeneralStrategy& shape, double min_width,
                                       double max_parameter)
    : bound_(shape.bound) {
  for (std::size_t i = 0; i < shape.bids.size(); ++i) {
    const bool randomized = shape.bids[i].randomized();
    randomized_.push_back(randomized);
    first_.push_back(lower_.size());
    if (randomized) {
      lower_.push_back(min_width);
      upper_.push_back(max_parameter);
    }
    // A point bid first needs a gap: its copies would share its position.
    lower_.push_back(i == 0 && !randomized ? min_width : 0.0);
    upper_.push_back(max_parameter);
  }
}

std::vector<double> StrategyParameters::values(const GeneralStrategy& strategy) const {
  std::vector<double> theta;
  theta.reserve(size());
  for (std::size_t i = 0; i < strategy.bids.size(); ++i) {
    if (randomized_[i]) {
      theta.push_back(strategy.bids[i].width);
    }
    theta.push_back(strategy.bids[i].gap);
  }
  return theta;
}

GeneralStrategy StrategyParameters::strategy(const std::vector<double>& theta) const {
  GeneralStrategy strategy;
  strategy.bound = bound_;
  strategy.bids.reserve(randomized_.size());
  for (std::size_t i = 0; i < randomized_.size(); ++i) {
    const double width = randomized_[i] ? theta[first_[i]] : 0.0;
    strategy.bids.push_back({width, theta[gap_index(i)]});
  }
  return strategy;
}

StrategyEvaluation evaluate_strategy(const StrategyParameters& parameters,
                                     const std::vector<double>& theta, bool with_gradients) {
  StrategyEvaluation evaluation{parameters.strategy(theta).sequence(), {}, {}, {}};
  const Sequence& s = evaluation.sequence;
  const RatioProfile profile(s);
  const Layout layout(parameters, s);
  const std::vector<double>& lower = layout.lower();
  evaluation.local_maxima = local_maxima(profile, layout, with_gradients);
  evaluation.robustness = profile.sup(s.lower_bound, s.upper_bound);

  const Extreme lowest = profile.inf(s.lower_bound, s.upper_bound);
  const std::size_t at = first_at(lower, lowest.target);
  ExtremeKind kind = ExtremeKind::kBidPosition;
  std::size_t bid = at;
  if (at == lower.size() || lower[at] != lowest.target) {
    bid = at - 1;  // inside bid at - 1's piece
    const double end = layout.upper()[bid];
    kind = layout.width()[bid] > 0 && lowest.target == end ? ExtremeKind::kBidEnd
                                                           : ExtremeKind::kStationary;
  }
  evaluation.consistency = sensitive(layout, lowest, kind, bid, with_gradients);
  return evaluation;
}

}  // namespace ratiolab::detail

#include "ratiolab/bound_proof.hpp"

#include <arb.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "certified/arb_values.hpp"

namespace ratiolab {

namespace {

constexpr const char* kSizes =
    "prove_consistency_bound: the certificate needs n + 1 atoms and n densities, offsets and "
    "slopes for a grid of n + 1 points, n >= 2";
constexpr const char* kGrid =
    "prove_consistency_bound: the grid must increase, hold 0 and reach both sides of it";
constexpr const char* kNotFinite =
    "prove_consistency_bound: every number of the certificate must be finite";

// Every input is a double, every quantity a few sums and products of them
// and of exponentials of grid points: 128 bits keep the balls far narrower
// than a double's spacing.
constexpr slong kPrecision = 128;

bool all_finite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

void check(const BoundCertificate& c) {
  const std::size_t points = c.grid.size();
  if (points < 3 || c.atoms.size() != points || c.densities.size() != points - 1 ||
      c.offsets.size() != points - 1 || c.slopes.size() != points - 1) {
    throw std::invalid_argument(kSizes);
  }
  if (!all_finite(c.grid) || !all_finite(c.atoms) || !all_finite(c.densities) ||
      !all_finite(c.offsets) || !all_finite(c.slopes) || !std::isfinite(c.top) ||
      !std::isfinite(c.R)) {
    throw std::invalid_argument(kNotFinite);
  }
  for (std::size_t k = 1; k < points; ++k) {
    if (!(c.grid[k - 1] < c.grid[k])) throw std::invalid_argument(kGrid);
  }
  if (!(c.grid.front() < 0 && c.grid.back() > 0) ||
      std::find(c.grid.begin(), c.grid.end(), 0.0) == c.grid.end()) {
    throw std::invalid_argument(kGrid);
  }
}

// The certificate's functions at the corners of the cells, as balls: the
// price e^g of every grid point, the weight A of the targets above a bid at
// either end of each cell (the right end as the limit from inside the cell),
// and the potential there.
class Corners {
 public:
  explicit Corners(const BoundCertificate& c)
      : n_(static_cast<std::size_t>(c.cells())),
        price_(n_ + 1),
        weight_(2 * n_),
        potential_(2 * n_) {
    for (std::size_t k = 0; k <= n_; ++k) {
      arb_set_d(price_[k], c.grid[k]);
      arb_exp(price_[k], price_[k], kPrecision);
    }
    const std::size_t zero = static_cast<std::size_t>(c.prediction_cell());
    // Above a bid in cell i: the targets of the cells past it with their
    // atoms, the atom g_n, and on cell i the density's part past the bid.
    Ball above(std::max(c.atoms[n_], 0.0));
    Ball part;
    for (std::size_t i = n_; i-- > 0;) {
      const double density = std::max(c.densities[i], 0.0);
      arb_sub(part, price_[i + 1], price_[i], kPrecision);
      arb_mul(part, part, Ball(density), kPrecision);  // the cell's whole density
      const double before_zero = i < zero ? 1 : 0;
      arb_add(weight_[2 * i + 1], above, Ball(before_zero), kPrecision);
      arb_add(weight_[2 * i], weight_[2 * i + 1], part, kPrecision);
      arb_add(above, above, part, kPrecision);
      arb_add(above, above, Ball(std::max(c.atoms[i], 0.0)), kPrecision);
      for (std::size_t end = 0; end < 2; ++end) {
        arb_mul(potential_[2 * i + end], price_[i + end], Ball(c.slopes[i]), kPrecision);
        arb_add(potential_[2 * i + end], potential_[2 * i + end], Ball(c.offsets[i]), kPrecision);
      }
    }
    arb_add_ui(below_weight_, above, 1, kPrecision);
    arb_set_d(top_, c.top);
  }

  // e^(g_k).
  arb_srcptr price_at(std::size_t k) const { return price_[k]; }
  // Corner `end` (0: g_i, 1: g_(i+1)) of cell i.
  arb_srcptr price(std::size_t i, int end) const {
    return price_[i + static_cast<std::size_t>(end)];
  }
  arb_srcptr weight(std::size_t i, int end) const {
    return weight_[2 * i + static_cast<std::size_t>(end)];
  }
  arb_srcptr potential(std::size_t i, int end) const {
    return potential_[2 * i + static_cast<std::size_t>(end)];
  }
  // Below the window every target lies above the bid, and so does 0.
  arb_srcptr below_weight() const { return below_weight_; }
  arb_srcptr top() const { return top_; }

 private:
  std::size_t n_;
  Balls price_;
  Balls weight_;
  Balls potential_;
  Ball below_weight_;
  Ball top_;
};

// Lower bounds of the lengths of the steps, taken at the corners, where a
// bilinear function of (e^s, e^t) over a box or a triangle is least.
class StepLengths {
 public:
  explicit StepLengths(const Corners& corners) : corners_(corners) {}

  // price(t) weight(s) + potential(s) - potential(t), rounded down, into result.
  void corner(arf_ptr result, arb_srcptr price_t, arb_srcptr weight_s, arb_srcptr potential_s,
              arb_srcptr potential_t) {
    arb_mul(value_, price_t, weight_s, kPrecision);
    arb_add(value_, value_, potential_s, kPrecision);
    arb_sub(value_, value_, potential_t, kPrecision);
    arb_get_lbound_arf(result, value_, kPrecision);
  }

  // From a bid in cell i (or below the window, i < 0) to one in cell j (or
  // past the window, j = n).
  void between(arf_ptr result, int i, int j, int n) {
    arf_pos_inf(result);
    for (int s_end = 0; s_end < (i < 0 ? 1 : 2); ++s_end) {
      for (int t_end = 0; t_end < (j == n ? 1 : 2); ++t_end) {
        const auto ui = static_cast<std::size_t>(i);
        const auto uj = static_cast<std::size_t>(j);
        arb_srcptr price_t = j == n ? corners_.price_at(uj) : corners_.price(uj, t_end);
        arb_srcptr potential_t = j == n ? corners_.top() : corners_.potential(uj, t_end);
        arb_srcptr weight_s = i < 0 ? corners_.below_weight() : corners_.weight(ui, s_end);
        corner(length_, price_t, weight_s, i < 0 ? zero_ : corners_.potential(ui, s_end),
               potential_t);
        arf_min(result, result, length_);
      }
    }
  }

  // Inside cell i: the length at (g_i, g_(i+1)), the only vertex of the
  // triangle s < t at which it may be negative (it is at least 0 on the
  // diagonal), rounded down.
  void within(arf_ptr result, int i) {
    const auto ui = static_cast<std::size_t>(i);
    corner(result, corners_.price(ui, 1), corners_.weight(ui, 0), corners_.potential(ui, 0),
           corners_.potential(ui, 1));
  }

 private:
  const Corners& corners_;
  Ball value_;
  Ball zero_;
  Bound length_;
};

}  // namespace

int BoundCertificate::prediction_cell() const {
  const auto zero = std::find(grid.begin(), grid.end(), 0.0);
  return static_cast<int>(zero - grid.begin());
}

BoundProof prove_consistency_bound(const BoundCertificate& c) {
  check(c);
  const int n = c.cells();
  const Corners corners(c);
  StepLengths steps(corners);
  BoundProof proof{0, {}};
  // A short step, to report (not part of the proof): below -kShortStep e^t.
  const auto short_below = [](arf_srcptr length, double later_bid) {
    return arf_get_d(length, ARF_RND_DOWN) < -kShortStep * std::exp(later_bid);
  };

  // shortest[j]: a lower bound of the least total length of the steps from
  // below the window to a bid in cell j.
  Bounds shortest(static_cast<std::size_t>(n));
  Bound length;
  Bound candidate;
  for (int j = 0; j <= n; ++j) {
    arf_ptr best = j < n ? shortest[static_cast<std::size_t>(j)] : candidate;
    Bound least;
    steps.between(least, kBelowWindow, j, n);
    const double later = c.grid[static_cast<std::size_t>(j)];
    if (short_below(least, later)) proof.short_steps.push_back({kBelowWindow, j});
    for (int i = 0; i < j; ++i) {
      steps.between(length, i, j, n);
      if (short_below(length, later)) proof.short_steps.push_back({i, j});
      arf_add(length, length, shortest[static_cast<std::size_t>(i)], kPrecision, ARF_RND_FLOOR);
      arf_min(least, least, length);
    }
    if (j < n) {
      // Several bids in cell j: their steps together are at least the one
      // step from the first to the last (leaving out a bid between them
      // never adds to the sum, docs/bounds.md), so at least the least step.
      steps.within(length, j);
      if (arf_sgn(length) < 0) {
        if (short_below(length, c.grid[static_cast<std::size_t>(j) + 1])) {
          proof.short_steps.push_back({j, j});
        }
        arf_add(least, least, length, kPrecision, ARF_RND_FLOOR);
      }
    }
    arf_set(best, least);
  }

  // top + (shortest path to past the window) - R ∫ e^x dλ.
  Ball integral;
  Ball term;
  const auto cells = static_cast<std::size_t>(n);
  for (std::size_t k = 0; k <= cells; ++k) {
    arb_mul(term, corners.price_at(k), Ball(std::max(c.atoms[k], 0.0)), kPrecision);
    arb_add(integral, integral, term, kPrecision);
    if (k == cells) break;
    // The density's part: ∫ e^x · e^x over the cell, (e^(2 g_(k+1)) - e^(2 g_k)) / 2.
    Ball square_hi;
    Ball square_lo;
    arb_sqr(square_hi, corners.price_at(k + 1), kPrecision);
    arb_sqr(square_lo, corners.price_at(k), kPrecision);
    arb_sub(term, square_hi, square_lo, kPrecision);
    arb_mul(term, term, Ball(std::max(c.densities[k], 0.0)), kPrecision);
    arb_mul_2exp_si(term, term, -1);
    arb_add(integral, integral, term, kPrecision);
  }
  Ball value;
  arb_mul(value, integral, Ball(c.R), kPrecision);
  arb_neg(value, value);
  arb_add(value, value, corners.top(), kPrecision);
  Ball path;
  arb_set_arf(path, candidate);
  arb_add(value, value, path, kPrecision);
  Bound lower;
  arb_get_lbound_arf(lower, value, kPrecision);
  proof.bound = arf_get_d(lower, ARF_RND_FLOOR);
  std::sort(proof.short_steps.begin(), proof.short_steps.end(),
            [](const BoundStep& x, const BoundStep& y) {
              return x.from != y.from ? x.from < y.from : x.to < y.to;
            });
  return proof;
}

}  // namespace ratiolab

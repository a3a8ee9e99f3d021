#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/sequence.hpp"

namespace ratiolab {

// A strategy of the model with free parameters, whole over every target:
//
//   ... copies of bid 0 | bid 0, bid 1, ..., bid m-1 | tail, tail, ...
//
// Bid i is a point bid (width 0) or a randomized bid of positive width; a gap
// of at least 0 follows it, before the next bid or, after the last, before
// the tail. Bid 0 starts at 0 (the ratio does not change when every bid moves
// by the same amount). To the left the model's initial cost plays: copies of
// bid 0 repeated every l_1 - l_0, where l_1 is the next bid's position (the
// tail's with a single bid). To the right the tail: contiguous randomized bids
// of width tail_width(R), on for ever. docs/optimal-strategies.md shows that
// on the tail the ratio is e^w / w + D e^-x, w the tail width and D the cost
// paid before the tail minus e^S / w (S the tail's start): monotone, so the
// ratio over every target is known from a finite sequence.
//
// Threads: plain values; every function is pure.

// One bid and the gap after it.
struct StrategyBid {
  double width;  // 0: a point bid
  double gap;
  bool randomized() const { return width != 0; }
};

// Every position of the built sequences is a multiple of this (2^-40), so
// that the copy before bid 0 is bid 0 moved by exactly l_1 - l_0 and the two
// tail bids have exactly the tail width: the finite sequence is then the
// whole strategy to the bit. snap() puts the widths and gaps on it.
inline constexpr double kPositionGrid = 0x1p-40;
// Largest span from the copy to the tail's end: every position lies within
// it of 0, so that every sum of positions on the grid is exact (2^10 with
// 2^-40: 50 bits) and every cost e^x, x below 700, a double far from
// overflow (e^709.78 is the largest).
inline constexpr double kMaxStrategySpan = 700;

struct GeneralStrategy {
  double bound = 0;  // R > e: the tail's width is tail_width(R)
  std::vector<StrategyBid> bids;

  // The first rule the strategy breaks, or an empty text: the bound above e
  // and finite; at least one bid; widths and gaps finite and at least 0; the
  // first bid leaving room before the next (its width plus gap above 0); the
  // span at most kMaxStrategySpan.
  std::string problem() const;
  bool is_valid(std::string* reason = nullptr) const;

  // Position of bid i, and of the tail's start (i = bids.size()).
  double position(std::size_t i) const;

  // The finite sequence that carries the strategy's ratio over every target:
  // the copy of bid 0 just before it, the bids, and two tail bids. Its range
  // lists hold its whole range of targets (robustness) and nothing else.
  // std::invalid_argument unless is_valid.
  Sequence sequence() const;

  // The widths and gaps rounded to the nearest multiples of kPositionGrid;
  // point bids stay points, randomized bids keep a width of at least one
  // grid step.
  GeneralStrategy snapped() const;
};

// The tail's width for bound R: the smallest multiple of kPositionGrid at or
// above 1 / ytop(R), the narrower of the two widths w with e^w / w = R.
// e^w / w falls with w below 1, so the tail's own ratio is at most R (just
// below, by about 1e-12); tail_ratio gives it.
double tail_width(double R);
// e^w / w, the ratio of an endless contiguous run of bids of width w.
double tail_ratio(double width);

// The extremes of a strategy's ratio over every target, in double: the
// profile's exact extremes over the finite sequence's whole range, and the
// tail's e^w / w, which the ratio approaches as the target grows. The
// supremum is the larger; the infimum over the range is at most the tail's
// ratio whenever the supremum is, so it is the range's.
struct StrategyExtremes {
  Extreme robustness;
  Extreme consistency;
};
StrategyExtremes strategy_extremes(const GeneralStrategy& strategy);

// The general strategy of a tight separated strategy for bound R (a
// separated_sequence, as the tight construction builds it or as held to R):
// the prefix bids [-2a - b, -a - b] and [-a, 0], the separated bids with
// their gaps, then the tail in place of its two final bids. Widths below
// min_width become point bids.
GeneralStrategy general_strategy_of_tight(double R, const Sequence& tight, double min_width);
// The same for the strategy a tight separated point describes as built (the
// parameters a, b, u1..uk that `front separated` reports, its sequence
// tight_separated_construction(R, parameters, precision)).
GeneralStrategy general_strategy_of_tight(double R, const std::vector<double>& parameters,
                                          double precision, double min_width);

}  // namespace ratiolab

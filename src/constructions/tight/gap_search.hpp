#pragma once

// The tight construction's search of its gaps, and what one evaluation of the
// objective keeps for the next.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "ratiolab/sequence.hpp"

namespace ratiolab::detail {

// Tolerance of the whole-sequence robustness and consistency evaluations.
inline constexpr double kSequenceEps = 1e-6;
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Why a tight construction gave no sequence. The public constructions raise
// the message of each; the objective only needs to know that there is none,
// and a refusal is common enough there that a thrown exception would cost
// more than many of the evaluations it replaces.
enum class Refusal { kNone, kNonPositiveEpsilon, kInitialRobustness, kUnboundedGap };

// One gap of a construction, as the search of the next gap finds things: its
// final value, the value the sequence was last built with, the one gap (or
// none, n) whose final value the sequence does not hold yet (the first test
// of the next gap runs without it), and the next gap's test range.
struct GapRecord {
  double final_gap;
  double built_gap;
  std::size_t pending;
  double from;
  double to;
};

// What one evaluation of the objective leaves for the next. Each result of a
// construction depends on a leading part of the parameters only:
//  - the initial robustness check of range j (the prefix range, then the
//    separated intervals, then the final interval) on the parameters before
//    index initial_range_span(j, n): every target of a range lies within it
//    and reaches at most the interval just after it;
//  - gap i, with the test range of gap i + 1, on the parameters before i + 3
//    (the interval just after gap i is separated interval i);
// so an evaluation whose leading parameters have the very same bits as the
// previous one's takes those results as they are. The coordinate search
// changes one parameter at a time: the results before it are kept.
struct PrefixRecord {
  std::vector<double> parameters;
  std::vector<double> range_maxima;  // known for ranges [0, size)
  std::vector<GapRecord> gaps;       // known for gaps [0, size)
  bool complete = false;             // every step ran: value is the objective's
  double value = 0;

  void clear() {
    parameters.clear();
    range_maxima.clear();
    gaps.clear();
    complete = false;
  }
};

// Number of leading parameters the initial check of range j depends on, with
// n separated intervals: (a, b) for the prefix range; up to the width of the
// next separated interval for separated range j - 1; all of them for the last
// separated range and the final range (the next interval is the final one).
inline std::size_t initial_range_span(std::size_t j, std::size_t n) {
  return j == 0 ? 2 : std::min(j + 3, n + 2);
}

// The reuse above holds only while every target of a search stays within its
// range: ((a + a) + b) / 3 and ((b + b) + a) / 3 cannot round past the ends
// of a range at least 2 eps wide whose ends are below eps * 2^50 in
// magnitude. Beyond that nothing is recorded.
inline bool within_reuse_bound(double from, double to, double eps) {
  const double bound = std::ldexp(std::min(eps, kSequenceEps), 50);
  return std::abs(from) <= bound && std::abs(to) <= bound;
}

// Same bits, so that the results recorded for one are those of the other.
inline bool same_bits(double x, double y) {
  return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

// The state one construction works in: the exponential cache, the sequence's
// storage and the record of the previous evaluation. The objective lends one
// to each call; the public constructions use a fresh one.
struct Workspace {

  ExponentialCache cache;
  bool large_cache = false;
  Sequence sequence;
  std::vector<double> gaps;
  PrefixRecord record;
};

// Where the tight construction may start from the previous evaluation's
// results, and what it records for the next; absent for the public
// constructions, which raise every error with its message.
struct Reuse {
  // Leading parameters whose bits are those of the record's; the record holds
  // only what they determine.
  std::size_t shared = 0;
  // A refusal of the initial check ends it at the first range above r.
  bool stop_at_refusal = true;
};

// Chooses the gaps one after the other, each as wide as bound r allows on the
// interval just before it. The widths are widths[first], ...; the result is
// left in work.sequence. With reuse, the parameter list is widths itself
// (first = 2) and the work's record is brought up to date.
Refusal tight_separated(double r, double a, double b, const std::vector<double>& widths,
                        std::size_t first, double eps, Workspace& work, const Reuse* reuse);

}  // namespace ratiolab::detail

#pragma once

#include <optional>
#include <string>

#include "ratiolab/sequence.hpp"

namespace ratiolab {

// When the ratio of a strategy over every target is known from its range.
//
// Left of its first bid the model plays copies of the first interval, one
// every l_1 - l_0 (the initial cost); when the second interval is the first
// moved by exactly that period, every piece there is a copy, scaled, of the
// first piece [l_0, l_1]. Right of its last position the strategy goes on
// with copies of its last interval, each touching the one before (what
// extend_right adds, for ever); when that interval is randomized, of width
// w, the ratio beyond is e^w / w + D e^-x (D the cost paid before the last
// interval less e^(l_last) / w), monotone towards e^w / w. So, for such a
// sequence, the supremum over every target is the larger of the supremum
// over [l_0, l_last] and e^w / w, and the infimum the smaller of the
// infimum there and e^w / w (proven_over_every_target,
// ratiolab/optimize_request.hpp). docs/optimal-strategies.md gives the proof.
//
// Threads: a pure function.

// Why the ratio of s over every target is not known from its range, or
// nothing: fewer than two intervals, bounds other than [l_0, l_last], a
// second interval that is not the first moved by l_1 - l_0 exactly (as real
// numbers), or a last interval that is a point bid or whose width is not a
// double.
std::optional<std::string> every_target_refusal(const Sequence& s);

}  // namespace ratiolab

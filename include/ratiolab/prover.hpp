#pragma once

#include <optional>
#include <vector>

#include "ratiolab/enclosure.hpp"
#include "ratiolab/request.hpp"
#include "ratiolab/sequence.hpp"

namespace ratiolab {

// Proven enclosures for the requests that ask for them (front's verify with
// certify, eval's certify). The core computes in doubles only; the certified
// library (ratiolab::certified, built with Arb) gives its routines as a
// Prover (certified_prover(), ratiolab/certified_prover.hpp), and a front end
// built with it hands that to the requests. A request asked to certify with
// no prover refuses.
struct Prover {
  // The supremum and infimum of the ratio over [a, b].
  Enclosure (*sup)(const Sequence& sequence, double a, double b);
  Enclosure (*inf)(const Sequence& sequence, double a, double b);
  // The largest supremum over the ranges of a list.
  Enclosure (*sup_over)(const Sequence& sequence, const std::vector<RangeEntry>& ranges);
};

// The refusal of certify asked for with no prover ("certify: needs the Arb
// library, ..."), or nothing.
std::optional<Refusal> prover_problem(bool certify, const Prover* prover);

}  // namespace ratiolab

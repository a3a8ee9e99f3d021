#pragma once

#include <optional>
#include <vector>

#include "ratiolab/enclosure.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/request.hpp"
#include "ratiolab/sequence.hpp"
#include "ratiolab/tight_construction.hpp"

namespace ratiolab {

// What the requests take from ball arithmetic: proven enclosures (front's
// verify with certify, eval's certify), the extremes given as exact within
// 4 ulps, and tight strategies held to their bound. The core computes in
// doubles only; the certified library (ratiolab::certified, built with Arb)
// gives its routines as a Prover (certified_prover(),
// ratiolab/certified_prover.hpp), and a front end built with it hands that
// to the requests. A request asked to certify with no prover refuses;
// without one the exact extremes are the profile's doubles (with their
// bound) and a tight strategy stays as built.
struct Prover {
  // The supremum and infimum of the ratio over [a, b].
  Enclosure (*sup)(const Sequence& sequence, double a, double b);
  Enclosure (*inf)(const Sequence& sequence, double a, double b);
  // The largest supremum over the ranges of a list.
  Enclosure (*sup_over)(const Sequence& sequence, const std::vector<RangeEntry>& ranges);
  // The extremes within 4 ulps of the true ones (guaranteed_sup and
  // guaranteed_inf): over [a, b], the outermost over a range list, and
  // over each range of a list in its order (the running costs' balls
  // summed once for them all). A prover without them (null) leaves the
  // profile's own.
  Extreme (*exact_sup)(const RatioProfile& profile, double a, double b) = nullptr;
  Extreme (*exact_inf)(const RatioProfile& profile, double a, double b) = nullptr;
  Extreme (*exact_sup_over)(const RatioProfile& profile,
                            const std::vector<RangeEntry>& ranges) = nullptr;
  Extreme (*exact_inf_over)(const RatioProfile& profile,
                            const std::vector<RangeEntry>& ranges) = nullptr;
  std::vector<Extreme> (*exact_sup_each)(const RatioProfile& profile,
                                         const std::vector<RangeEntry>& ranges) = nullptr;
  std::vector<Extreme> (*exact_inf_each)(const RatioProfile& profile,
                                         const std::vector<RangeEntry>& ranges) = nullptr;
  // The tight construction's strategy `built` for bound R and parameters P
  // held to R (hold_to_bound); null: the strategy stays as built.
  TightHold hold = nullptr;
  // e^w / w, the ratio of an endless run of touching randomized bids of
  // width w (the tail of an optimized strategy); null in a prover that
  // cannot prove one, which optimize then refuses.
  Enclosure (*run_ratio)(double width) = nullptr;
};

// The refusal of certify asked for with no prover ("certify: needs the Arb
// library, ..."), or nothing.
std::optional<Refusal> prover_problem(bool certify, const Prover* prover);

// The extremes a request gives as exact: the prover's, within 4 ulps, or
// without them the profile's own, with their bound.
Extreme exact_sup(const RatioProfile& profile, double a, double b, const Prover* prover);
Extreme exact_inf(const RatioProfile& profile, double a, double b, const Prover* prover);
Extreme exact_sup(const RatioProfile& profile, const std::vector<RangeEntry>& ranges,
                  const Prover* prover);
Extreme exact_inf(const RatioProfile& profile, const std::vector<RangeEntry>& ranges,
                  const Prover* prover);
// Over each range of a list, in its order.
std::vector<Extreme> exact_sup_each(const RatioProfile& profile,
                                    const std::vector<RangeEntry>& ranges, const Prover* prover);
std::vector<Extreme> exact_inf_each(const RatioProfile& profile,
                                    const std::vector<RangeEntry>& ranges, const Prover* prover);

}  // namespace ratiolab

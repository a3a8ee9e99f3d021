#pragma once

// The exact extremes that eval, build and front report, and their proven
// enclosures when the program is built with Arb.

#include <string>
#include <string_view>
#include <vector>

#include "ratiolab/certified.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/sequence.hpp"

namespace ratiolab::cli {

// How an extreme is reached, as the outputs write it: "attained" at its
// target, or "approached" from the right of it (just above a point bid).
std::string reached_text(const Extreme& extreme);

// True when this program was built with the certified enclosures.
bool certification_available();
// Refuses `option` (--certify) when certification_available() is false.
void require_certification(std::string_view option);

// Proven enclosures of the supremum and infimum of the ratio over [a, b] and
// over a range list; std::logic_error without certification (callers check
// require_certification first).
Enclosure proven_sup(const Sequence& sequence, double a, double b);
Enclosure proven_inf(const Sequence& sequence, double a, double b);
Enclosure proven_sup(const Sequence& sequence, const std::vector<RangeEntry>& ranges);

}  // namespace ratiolab::cli

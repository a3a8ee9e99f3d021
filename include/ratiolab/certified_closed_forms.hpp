#pragma once

#include <optional>

#include "ratiolab/certified.hpp"
#include "ratiolab/closed_forms.hpp"

namespace ratiolab {

// The proven enclosure of a closed form of the registry (ratiolab/closed_forms.hpp)
// at x on branch, for the forms that have one: lambert-w, ybot, ytop,
// contiguous, r0-accurate. Nothing for the others. The certified routine's own refusals
// propagate (std::invalid_argument: e itself is no double, so ybot, ytop and
// contiguous need x above it).
std::optional<Enclosure> certified_closed_form(const ClosedForm& form, double x, int branch = 0);

}  // namespace ratiolab

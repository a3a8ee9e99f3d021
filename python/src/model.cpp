#include "model.hpp"

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include <ratiolab/strategy_rules.hpp>

#include "arguments.hpp"

namespace ratiolab::python {

namespace {

std::string interval_at(const Sequence& s, std::size_t i) {
  return "intervals[" + std::to_string(i) + "] = " +
         pair_text(s.intervals[i].lower, s.intervals[i].upper);
}

// Why the sequence has no ratio to evaluate: intervals a construction laid
// out out of order (Python builds its own in order, from finite bids), then
// the core's rules, as eval and build refuse a strategy.
std::optional<std::string> evaluation_problem(const Sequence& s) {
  const std::size_t n = s.intervals.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Interval& iv = s.intervals[i];
    if (!std::isfinite(iv.lower) || !std::isfinite(iv.upper)) {
      return interval_at(s, i) + " is not finite";
    }
    if (!(iv.lower <= iv.upper)) return interval_at(s, i) + " ends before it starts";
    if (i > 0 && !(iv.lower >= s.intervals[i - 1].upper)) {
      return interval_at(s, i) + " starts before intervals[" + std::to_string(i - 1) + "] ends";
    }
  }
  return evaluability_problem(s);
}

}  // namespace

const RatioProfile& SequenceState::profile() const {
  std::call_once(built_, [this] {
    if (const auto problem = evaluation_problem(sequence_)) {
      refusal_ = "sequence: " + *problem;
      return;
    }
    try {
      profile_ = std::make_unique<const RatioProfile>(sequence_);
    } catch (const std::logic_error& e) {  // the profile's own refusals
      refusal_ = std::string("sequence: ") + e.what();
    }
  });
  if (refusal_) throw pybind11::value_error(*refusal_);
  return *profile_;
}

}  // namespace ratiolab::python

#include "model.hpp"

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <ratiolab/strategy_rules.hpp>

namespace ratiolab::python {

const RatioProfile& SequenceState::profile() const {
  std::call_once(built_, [this] {
    // The core's rules, as eval and build refuse a strategy: the module's
    // own sequences are in order, a construction's are checked again here.
    if (const auto problem = evaluability_problem(sequence_)) {
      refusal_ = "sequence: " + *problem;
      return;
    }
    try {
      profile_ = std::make_unique<const RatioProfile>(sequence_);
#ifdef RATIOLAB_PYTHON_CERTIFIED
      costs_ = std::make_unique<const CostEnclosures>(*profile_);
#endif
    } catch (const std::logic_error& e) {  // the profile's own refusals
      refusal_ = std::string("sequence: ") + e.what();
    }
  });
  if (refusal_) throw pybind11::value_error(*refusal_);
  return *profile_;
}

#ifdef RATIOLAB_PYTHON_CERTIFIED
const CostEnclosures& SequenceState::cost_enclosures() const {
  profile();
  return *costs_;
}
#endif

}  // namespace ratiolab::python

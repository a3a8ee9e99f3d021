// The model's drawing entry point, kept for its callers.

#include "ratiolab/plot.hpp"

namespace ratiolab {

// Drawing is done by the front ends from the points themselves; here there is
// nothing to hand over, so nothing is built.
void Plot::display() const {}

}  // namespace ratiolab

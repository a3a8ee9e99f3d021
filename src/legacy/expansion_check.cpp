// The model's expansion check: the residual as one line of text.

#include <ostream>

#include "ratiolab/property_check.hpp"

namespace ratiolab {

void check_RC_expansion(double x, std::ostream& out) { out << expansion_residual(x) << '\n'; }

}  // namespace ratiolab

#pragma once

#include <iostream>
#include <ostream>

namespace ratiolab {

// Prints the residual (e - C) / sqrt(x) - K of the best smooth consistency C
// at r = (1 + x) e against its expansion e - K sqrt(x).
void check_RC_expansion(double x, std::ostream& out = std::cout);

}  // namespace ratiolab

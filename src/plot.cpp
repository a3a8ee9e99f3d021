#include "plot.hpp"

namespace ratiolab {}  // namespace ratiolab

#include "interval.hpp"

namespace ratiolab {}  // namespace ratiolab

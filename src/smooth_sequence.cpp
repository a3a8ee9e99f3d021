#include "smooth_sequence.hpp"

namespace ratiolab {}  // namespace ratiolab

#include "sequence.hpp"

namespace ratiolab {}  // namespace ratiolab

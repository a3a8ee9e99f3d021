#include "lambert_w.hpp"

namespace ratiolab {}  // namespace ratiolab

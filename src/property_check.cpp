#include "property_check.hpp"

namespace ratiolab {}  // namespace ratiolab

#include "powell.hpp"

namespace ratiolab {}  // namespace ratiolab

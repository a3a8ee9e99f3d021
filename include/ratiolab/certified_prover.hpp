#pragma once

#include "ratiolab/prover.hpp"

namespace ratiolab {

// The certified routines as the requests take them: certified_sup and
// certified_inf (ratiolab/certified.hpp).
const Prover& certified_prover();

}  // namespace ratiolab

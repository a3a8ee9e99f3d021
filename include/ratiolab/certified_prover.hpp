#pragma once

#include "ratiolab/prover.hpp"

namespace ratiolab {

// The certified routines as the requests take them: certified_sup and
// certified_inf, guaranteed_sup and guaranteed_inf, certified_contiguous_run_ratio
// (ratiolab/certified.hpp), and hold_to_bound (ratiolab/tightening.hpp).
const Prover& certified_prover();

}  // namespace ratiolab

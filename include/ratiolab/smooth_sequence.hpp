#pragma once

// The model's sequence constructions under their unit's name: the smooth,
// separated and tight separated families, each in a header of its own.
#include "ratiolab/separated_construction.hpp"
#include "ratiolab/smooth_construction.hpp"
#include "ratiolab/tight_construction.hpp"

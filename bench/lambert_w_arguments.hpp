#pragma once

// Arguments of the Lambert W benchmarks: eight inside one case range of the
// evaluator each, cycled through so that the branch predictor sees a
// realistic mix of values.

#include <array>
#include <cstddef>

namespace ratiolab::bench {

constexpr std::size_t kArgumentCount = 8;
using Arguments = std::array<double, kArgumentCount>;

constexpr Arguments kW0Small = {1e-300, -1e-10, 1e-6, -1e-4, 3e-4, -7e-4, 1e-3, 0.00123};
constexpr Arguments kBranchPoint = {-0.3678794411714, -0.36787, -0.36785, -0.3678,
                                    -0.3677,          -0.36775, -0.36770, -0.367669};
constexpr Arguments kW0Middle = {-0.36, -0.3, -0.1, -0.002, 0.002, 0.5, 2, 19.5};
constexpr Arguments kW0Large = {20.5, 100, 1e3, 1e5, 1e10, 1e50, 1e150, 1e300};
constexpr Arguments kWm1Middle = {-0.3676, -0.36, -0.3, -0.2, -0.1, -0.01, -1e-3, -0.000124};
constexpr Arguments kWm1Small = {-1.2e-4, -1e-5, -1e-8, -1e-20, -1e-50, -1e-100, -1e-200, -1e-300};

}  // namespace ratiolab::bench

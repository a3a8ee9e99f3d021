#pragma once

// The reference extremes of hostile strategies, data/ratio_extremes_reference.txt
// (written by data/make_ratio_extremes_reference.py with mpmath at 60
// digits): each strategy with the supremum and infimum of its ratio on
// ranges of targets.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/sequence.hpp"

namespace ratiolab::testing {

// The reference as the tests hold it, in a long double (64 bits): within
// this much of the 30 digits, relative.
inline constexpr double kReferenceRounding = 0x1p-63;

struct ReferenceExtreme {
  std::string strategy;
  bool sup;
  double a;
  double b;
  long double value;  // the 30 digits, to the precision of long double
  long double target;
  bool attained;
  bool unique;  // no other place within 1e-12 of it: target and flag are determined
};

struct ReferenceTable {
  std::map<std::string, Sequence> strategies;
  std::vector<ReferenceExtreme> extremes;
};

inline ReferenceTable read_reference_table(const char* path) {
  ReferenceTable table;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind;
    std::string name;
    fields >> kind >> name;
    if (kind == "strategy") {
      Sequence s;
      for (std::string lo, up; fields >> lo >> up;) {
        // strtod reads the shortest round-trip form back to the same double.
        s.add_interval(
            Interval(std::strtod(lo.c_str(), nullptr), std::strtod(up.c_str(), nullptr)));
      }
      table.strategies.emplace(name, std::move(s));
    } else {
      std::string which, a, b, value, target, reached, unique;
      fields >> which >> a >> b >> value >> target >> reached >> unique;
      table.extremes.push_back({name, which == "sup", std::strtod(a.c_str(), nullptr),
                                std::strtod(b.c_str(), nullptr),
                                std::strtold(value.c_str(), nullptr),
                                std::strtold(target.c_str(), nullptr), reached == "attained",
                                unique == "unique"});
    }
  }
  return table;
}

// An ulp of x: the distance to the next double away from zero.
inline double ulp(double x) {
  const double m = std::abs(x);
  return std::nextafter(m, INFINITY) - m;
}

// |x - reference| in ulps of the double nearest the reference.
inline double ulps_from(double x, long double reference) {
  return static_cast<double>(std::abs(static_cast<long double>(x) - reference) /
                             ulp(static_cast<double>(reference)));
}

inline std::string label(const ReferenceExtreme& r) {
  return r.strategy + (r.sup ? " sup " : " inf ") + std::to_string(r.a) + " " + std::to_string(r.b);
}

// The extreme within its error of the reference, and reached where the
// reference is, with the same flag, where that place is determined.
inline void expect_meets_reference(const Extreme& e, const ReferenceExtreme& r) {
  EXPECT_LE(ulps_from(e.value, r.value) * ulp(e.value),
            e.error + kReferenceRounding * std::abs(e.value));
  if (r.unique) {
    EXPECT_EQ(e.attained, r.attained);
    EXPECT_NEAR(e.target, static_cast<double>(r.target), 1e-9 * (1 + std::abs(e.target)));
  }
}

}  // namespace ratiolab::testing

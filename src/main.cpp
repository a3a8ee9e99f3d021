#include <cstdlib>
#include <iostream>

#include "pareto.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: ratiolab C  (C: the real number whose uniform-separated parameters are searched)\n";
    return 2;
  }
  // Converted as strtod does: the longest numeric prefix, 0 when there is none.
  ratiolab::uniform_separated_parameters(std::strtod(argv[1], nullptr));
  return 0;
}

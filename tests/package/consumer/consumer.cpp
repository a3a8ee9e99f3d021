#include <iostream>

#include <ratiolab/pareto.hpp>
#include <ratiolab/sequence.hpp>

int main() {
  std::cout << "ratiolab consumer: ";
  const double ratio = ratiolab::uniform_separated_ratio(2.0);
  // A header reached by its project prefix brings its own includes along.
  const ratiolab::Sequence none;
  return ratio > 3 && none.count == 0 ? 0 : 1;
}

#include <iostream>

#include <pareto.hpp>

int main() {
  std::cout << "ratiolab consumer: ";
  const double ratio = ratiolab::uniform_separated_ratio(2.0);
  return ratio > 3 ? 0 : 1;
}

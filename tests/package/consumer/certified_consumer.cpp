/*
 * Exits with 0 only if the certified enclosure contains the constant and is narrow.
 */
#include <ratiolab/certified.hpp>

// W0(1), the omega constant 0.5671432904097838...
int main() {
  const ratiolab::Enclosure w = ratiolab::certified_lambert_w(1.0, 0);
  return w.contains(0.5671432904097838) && w.width() < 1e-15 ? 0 : 1;
}

/*
 * Words how an extreme is reached and gives access to the proven enclosures. The build decides
 * which half is compiled: with Arb the proven functions forward to the certified ones, without it
 * they throw. Callers therefore go through require_certification first, which turns a missing
 * library into a refusal.
 */
#include "cli/io/extremes.hpp"

#include <stdexcept>

#include "cli/io/numbers.hpp"

namespace ratiolab::cli {

namespace {

// Starts in mid-sentence because Refused puts the option and a colon before it.
constexpr const char* kNoCertificationMessage =
    "needs the Arb library, and this ratiolab was built without it (scripts/install-deps.sh "
    "installs it; then configure and build again)";

}  // namespace

std::string reached_text(const Extreme& extreme) {
  return extreme.attained ? "attained" : "approached";
}

#ifdef RATIOLAB_HAVE_CERTIFIED

bool certification_available() { return true; }

Enclosure proven_sup(const Sequence& sequence, double a, double b) {
  return certified_sup(sequence, a, b);
}
Enclosure proven_inf(const Sequence& sequence, double a, double b) {
  return certified_inf(sequence, a, b);
}
Enclosure proven_sup(const Sequence& sequence, const std::vector<RangeEntry>& ranges) {
  return certified_sup(sequence, ranges);
}

#else

namespace {

constexpr const char* kNoCertificationLogicMessage =
    "certified enclosure asked for in a program built without Arb";

// Marked noreturn so that the stubs below need no return value.
[[noreturn]] void no_certification() { throw std::logic_error(kNoCertificationLogicMessage); }

}  // namespace

bool certification_available() { return false; }

Enclosure proven_sup(const Sequence&, double, double) { no_certification(); }
Enclosure proven_inf(const Sequence&, double, double) { no_certification(); }
Enclosure proven_sup(const Sequence&, const std::vector<RangeEntry>&) { no_certification(); }

#endif

void require_certification(std::string_view option) {
  require(certification_available(), option, kNoCertificationMessage);
}

}  // namespace ratiolab::cli

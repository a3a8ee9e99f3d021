#pragma once

// The module's side of the core's requests (ratiolab/request.hpp): keyword
// arguments go into a request, a refused field is raised as ValueError under
// the argument's name, results come back as the package's NamedTuples.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <ratiolab/prover.hpp>
#include <ratiolab/request.hpp>

namespace ratiolab::python {

// A request field whose argument is named otherwise ("params" is P), or one
// element of it that is an argument of its own ("params"[0] is b).
struct ArgumentName {
  std::string_view field;
  std::string_view argument;
  std::optional<std::size_t> index = std::nullopt;
};

// The refusal as Python names it: "P[2]: must not be negative, got -1".
std::string argument_text(const Refusal& refusal, std::span<const ArgumentName> renamed);

// ValueError with that text.
[[noreturn]] void raise_refusal(const Refusal& refusal, std::span<const ArgumentName> renamed);
inline void raise_if(const std::optional<Refusal>& refusal, std::span<const ArgumentName> renamed) {
  if (refusal) raise_refusal(*refusal, renamed);
}

// f(), with a RequestRefused it raises turned into that ValueError.
template <class F>
auto refusing(std::span<const ArgumentName> renamed, F f) -> decltype(f()) {
  try {
    return f();
  } catch (const RequestRefused& e) {
    raise_refusal(e.refusal(), renamed);
  }
}

// The seed of a search's random starts from Python's int: at least 0, else
// ValueError naming seed.
std::uint64_t seed_argument(std::int64_t seed);

// The proven enclosures of this build: the certified routines when the module
// was built with Arb, else none (and certify is refused).
const Prover* module_prover();

// The package's result type of this name (ratiolab.Front, ...), defined in
// ratiolab/__init__.py, which has been imported by the time a user calls.
pybind11::object result_type(const char* name);

// Warns that the keyword r= is deprecated in favour of R=.
void warn_r_keyword();

}  // namespace ratiolab::python

#pragma once

// The command line's side of the core's requests (ratiolab/request.hpp): a
// refused field named by its option, and the defaults as option texts.

#include <span>
#include <string>
#include <string_view>

#include "ratiolab/prover.hpp"
#include "ratiolab/request.hpp"

namespace ratiolab::cli {

// A request field whose option is not --field with its underscores as
// dashes ("log_R_from" is --from, "R" is --r, "strategy" the file name).
struct OptionName {
  std::string_view field;
  std::string_view option;
};

// The option of a refused field.
std::string option_of(std::string_view field, std::span<const OptionName> renamed);

// Refused(option, reason) for a refusal.
[[noreturn]] void refuse(const Refusal& refusal, std::span<const OptionName> renamed);
// The same unless there is no refusal.
void refuse_if(const std::optional<Refusal>& refusal, std::span<const OptionName> renamed);

// f(), with a RequestRefused it raises turned into Refused.
template <class F>
auto refusing(std::span<const OptionName> renamed, F f) -> decltype(f()) {
  try {
    return f();
  } catch (const RequestRefused& e) {
    refuse(e.refusal(), renamed);
  }
}

// A request's default as its option's text in the help: the shortest digits
// that read back as it, in the notation of %g.
std::string default_text(double value);

// The proven enclosures of this program: the certified routines when it was
// built with Arb, else none (and the requests refuse certify).
const Prover* program_prover();

}  // namespace ratiolab::cli

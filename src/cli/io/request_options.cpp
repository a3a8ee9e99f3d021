/*
 * Turns a refused request field into an error naming its command-line option, writes numeric
 * defaults as text, and selects the prover this build has. Both refusal functions find the option
 * through option_of().
 */
#include "cli/io/request_options.hpp"

#include <algorithm>
#include <charconv>

#include "cli/io/numbers.hpp"
#ifdef RATIOLAB_HAVE_CERTIFIED
#include "ratiolab/certified_prover.hpp"
#endif

namespace ratiolab::cli {

std::string option_of(std::string_view field, std::span<const OptionName> renamed) {
  // The first matching entry wins and is returned as it stands, so it must carry its own dashes.
  for (const OptionName& name : renamed) {
    if (name.field == field) return std::string(name.option);
  }
  std::string option = "--";
  option += field;
  std::replace(option.begin(), option.end(), '_', '-');
  return option;
}

void refuse(const Refusal& refusal, std::span<const OptionName> renamed) {
  throw Refused(option_of(refusal.field, renamed), refusal.reason);
}

void refuse_if(const std::optional<Refusal>& refusal, std::span<const OptionName> renamed) {
  if (refusal) refuse(*refusal, renamed);
}

std::string default_text(double value) {
  // The shortest digits that read back, in %g's notation (fixed down to
  // exponent -4), as the help always showed them.
  char text[64];
  // to_chars writes no terminating null, so the string is built from the range it filled.
  return {text, std::to_chars(text, text + sizeof text, value, std::chars_format::general).ptr};
}

const Prover* program_prover() {
#ifdef RATIOLAB_HAVE_CERTIFIED
  return &certified_prover();
#else
  return nullptr;
#endif
}

}  // namespace ratiolab::cli

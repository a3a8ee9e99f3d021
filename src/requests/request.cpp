/*
 * Carries a refusal from the check that found it to the caller, either as text with a false result
 * or as a thrown RequestRefused.
 */
#include "ratiolab/request.hpp"

#include <utility>


namespace ratiolab {

std::string Refusal::text() const {
  std::string text = field;
  if (index) {
    text += '[';
    text += std::to_string(*index);
    text += ']';
  }
  text += ": ";
  text += reason;
  return text;
}

// The base class is built first, so text() reads the refusal before it is moved into the member.
RequestRefused::RequestRefused(Refusal refusal)
    : std::invalid_argument(refusal.text()), refusal_(std::move(refusal)) {}

bool valid_unless(const std::optional<Refusal>& refusal, std::string* reason) {
  if (refusal && reason != nullptr) *reason = refusal->text();
  return !refusal;
}

void refuse_if(const std::optional<Refusal>& refusal) {
  if (refusal) throw RequestRefused(*refusal);
}

}  // namespace ratiolab

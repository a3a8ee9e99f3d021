#include "ratiolab/request.hpp"

#include <utility>

#include "ratiolab/prover.hpp"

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

RequestRefused::RequestRefused(Refusal refusal)
    : std::invalid_argument(refusal.text()), refusal_(std::move(refusal)) {}

bool valid_unless(const std::optional<Refusal>& refusal, std::string* reason) {
  if (refusal && reason != nullptr) *reason = refusal->text();
  return !refusal;
}

void refuse_if(const std::optional<Refusal>& refusal) {
  if (refusal) throw RequestRefused(*refusal);
}

std::optional<Refusal> prover_problem(bool certify, const Prover* prover) {
  if (!certify || prover != nullptr) return std::nullopt;
  return Refusal{"certify", std::nullopt,
                 "needs the Arb library, and this ratiolab was built without it "
                 "(scripts/install-deps.sh installs it; then configure and build again)"};
}

}  // namespace ratiolab

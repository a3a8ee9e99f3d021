// The number parsers of the options: whatever the text, a finite number that
// reads back, or a refusal with a short printable line.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/io/numbers.hpp"
#include "numerics/steps.hpp"

namespace {

using namespace ratiolab::cli;

void check(bool condition) {
  if (!condition) std::abort();
}

// An error line holds no control character and stays short.
void check_message(const Refused& refused) {
  const std::string_view text = refused.what();
  check(text.size() < 1000);
  for (const char c : text) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int selector = data[0] % 6;
  // A command-line argument ends at its first NUL.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.substr(0, text.find('\0'));
  try {
    switch (selector) {
      case 0: {
        const double value = parse_number("--x", text);
        check(std::isfinite(value));
        check(parse_number("--x", exact(value)) == value);
        break;
      }
      case 1: {
        const int value = parse_int("--n", text);
        check(parse_int("--n", std::to_string(value)) == value);
        break;
      }
      case 2: {
        const auto [a, b] = parse_range("--range", text);
        check(std::isfinite(a) && std::isfinite(b) && a <= b);
        break;
      }
      case 3: {
        for (const double value : parse_number_list("--list", text)) check(std::isfinite(value));
        break;
      }
      case 4: {
        // "from to step": the count of an accumulating loop, bounded here so
        // that one input stays quick.
        const std::size_t first = text.find(' ');
        const std::size_t second = text.find(' ', first == std::string::npos ? first : first + 1);
        if (first == std::string::npos || second == std::string::npos) return 0;
        const double from = parse_number("--from", text.substr(0, first));
        const double to = parse_number("--to", text.substr(first + 1, second - first - 1));
        const double step = parse_number("--step", text.substr(second + 1));
        std::string problem;
        const auto count = ratiolab::count_steps(from, to, step, true, 10000, &problem);
        if (count) {
          check(*count <= 10001);
        } else {
          check_message(Refused("--step", problem));
        }
        break;
      }
      default: {
        const std::string quoted = in_quotes(text);
        check(quoted.size() <= ratiolab::kMostQuotedBytes + 8);
        for (const char c : quoted) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
        break;
      }
    }
  } catch (const Refused& refused) {
    check_message(refused);
  }
  return 0;
}

// The command-line dispatch up to parsing: argument vectors made of the
// input's NUL-separated pieces. Parsing accepts or refuses; it never crashes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli.hpp"

namespace {

constexpr std::size_t kMostArguments = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"ratiolab"};
  std::string word;
  for (std::size_t i = 0; i < size && words.size() < kMostArguments; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (!word.empty() && words.size() < kMostArguments) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  if (argc > 1) ratiolab::cli::is_command_word(argv[1]);
  const int status = ratiolab::cli::parse_only(argc, argv.data());
  if (status != 0 && status != 2) std::abort();
  return 0;
}

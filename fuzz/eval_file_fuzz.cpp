// eval on a strategy file: the input is written to a temporary file and the
// subcommand runs in-process, its curve included. It ends with a status of
// 0, 1 or 2, never a crash, and prints no inf or nan.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/cli.hpp"

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "ratiolab-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string strategy = (scratch() / "strategy.txt").string();
  const std::string output = (scratch() / "out.dat").string();
  {
    std::ofstream file(strategy, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::filesystem::remove(output);
  std::vector<std::string> words = {"ratiolab", "eval", strategy, "--curve", "--format", "csv",
                                    "-o", output};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int status = ratiolab::cli::run(static_cast<int>(words.size()), argv.data());
  if (status != 0 && status != 1 && status != 2) std::abort();
  if (status == 0) {
    std::ifstream in(output);
    const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (written.find("inf") != std::string::npos || written.find("nan") != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}

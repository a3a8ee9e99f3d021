#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ratiolab::cli {

// A file written whole or not at all: the bytes go to a temporary file beside
// the target, renamed onto it by commit(). Missing parent directories are
// created, and writing there is tried, at construction, so that an unwritable
// path is refused before any computation; a temporary file is removed unless
// committed.
class OutputFile {
 public:
  // `option` names the command-line option in error lines.
  OutputFile(std::string option, std::filesystem::path target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::filesystem::path& target() const { return target_; }
  // Where another program (gnuplot) may write the content before commit();
  // made on first use.
  const std::filesystem::path& temporary();

  // Writes `content` to the temporary file and renames it onto the target.
  void write_and_commit(std::string_view content);
  // Renames the temporary file, as filled by another program, onto the target.
  void commit();

 private:
  // Creates a fresh temporary file; refuses (exit status 2) or fails.
  void create_temporary(bool refuse);

  std::string option_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

// Where a subcommand's data goes: standard output (path empty or "-") or a file.
class DataDestination {
 public:
  DataDestination(std::string option, const std::string& path);
  // Writes the whole text to standard output or to the file.
  void write(std::string_view content);

 private:
  std::optional<OutputFile> file_;  // empty for standard output
};

// One CSV field, quoted when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view text);

}  // namespace ratiolab::cli

#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ratiolab::cli {

// A file written whole or not at all, by the rules of docs/command-line.md:
// - a path that does not exist yet, or a regular file with one link, gets a
//   temporary file beside it (".ratiolab-XXXXXX.tmp") renamed onto it by
//   commit(); a replaced file keeps its mode, and its owner where permitted;
// - a symbolic link is followed and its final target written so;
// - a regular file with several hard links is rewritten in place, so that
//   every link keeps showing the content;
// - anything else (a device, a FIFO, /dev/stdout) is opened and written
//   directly, every write checked.
// Missing parent directories are created, and writing there is tried, at
// construction, so that an unwritable path is refused before any
// computation; the temporary file, and the directories created, are removed
// unless committed, also when SIGINT, SIGTERM or SIGHUP ends the run.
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

  // Writes `content` to the target by the rules above.
  void write_and_commit(std::string_view content);
  // Moves the temporary file, as filled by another program, to the target.
  void commit();

 private:
  enum class Way { replace, in_place, direct };

  // Creates a fresh temporary file; refuses (exit status 2) or fails.
  void create_temporary(bool refuse);
  void create_parent_directories(const std::filesystem::path& directory);
  // Opens the target for writing in place or directly.
  int open_destination() const;

  std::string option_;
  std::filesystem::path target_;    // as given
  std::filesystem::path resolved_;  // the links followed
  Way way_ = Way::replace;
  std::optional<struct stat> existing_;  // the regular file replaced
  std::filesystem::path temporary_;
  int temporary_slot_ = -1;
  std::vector<std::filesystem::path> created_directories_;  // outermost first
  std::vector<int> directory_slots_;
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

// Gives a closed standard descriptor (0, 1, 2) an unwritable /dev/null, so
// that no file opened later takes its number and receives what was meant for
// it; a write to a closed standard output then still fails. std::cout then
// writes through a buffer that keeps the reason of its first failed write.
void guard_standard_descriptors();

// Flushes standard output; throws std::runtime_error "cannot write to
// standard output: reason" when any write to it failed.
void finish_standard_output();

// One CSV field, quoted when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view text);

}  // namespace ratiolab::cli

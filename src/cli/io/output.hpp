#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ratiolab::cli {

// A file written whole or not at all, by the rules of docs/command-line.md:
// - a path that does not exist yet, or a regular file with one link that the
//   user may write and whose owner and group the replacement keeps, gets a
//   temporary file beside it (".ratiolab-XXXXXX.tmp") renamed onto it by
//   commit(); a replaced file keeps its mode, owner and group;
// - a symbolic link is followed and its final target written so;
// - a regular file with several hard links, or one whose owner or group a
//   replacement could not keep (another user's file), or that could not be
//   renamed onto (another user's file in a sticky directory), or with no
//   room for a temporary beside it (a directory the user may not write), is
//   rewritten in place, so that every link and the ownership stay;
// - anything else (a device, a FIFO, /dev/stdout, /proc/PID/fd/N) is opened
//   and written directly, every write checked; a file another process opened
//   for appending is appended to, this process's own descriptors are written
//   as they stand.
// An existing target the user may not write (checked as the real user) is
// refused. Missing parent directories are created, and writing there is
// tried, at construction, so that an unwritable path is refused before any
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
  const std::string& option() const { return option_; }
  // True when `other` writes the same regular file (or creates the same name).
  bool same_file_as(const OutputFile& other) const;
  // True when the target is the regular file open as descriptor `fd`.
  bool is_open_as(int fd) const;

  // A descriptor into which another program (gnuplot) writes the content
  // before commit(): the temporary file beside the target, or for a target
  // written in place or directly a file in memory; made on first use.
  int content_descriptor();

  // Writes `content` to the target by the rules above.
  void write_and_commit(std::string_view content);
  // Puts the content written into content_descriptor() in place.
  void commit();

 private:
  enum class Way { replace, in_place, direct };

  // Creates a fresh temporary file beside the target, with the mode, owner
  // and group it is to have; refuses (exit status 2) or fails. Returns false
  // when the owner or group of the file replaced cannot be given to it.
  bool create_temporary(bool refuse);
  void create_parent_directories(const std::filesystem::path& directory);
  // Chooses in place over a replacement that would change the file's owner
  // or group, or whose rename the directory forbids.
  void choose_way_for_existing_file();
  // Opens the target for writing in place or directly.
  int open_destination() const;

  std::string option_;
  std::filesystem::path target_;    // as given
  std::filesystem::path resolved_;  // the links followed
  Way way_ = Way::replace;
  std::optional<struct stat> existing_;  // the regular file replaced
  struct stat identity_ {};              // the existing target, followed
  bool exists_ = false;
  std::string new_name_;  // a target to create: its real directory and name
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
  // Refuses `other` (a figure) when it would write the same regular file,
  // the data's file or the file standard output is.
  void require_apart_from(const OutputFile& other) const;

 private:
  std::optional<OutputFile> file_;  // empty for standard output
};

// Gives a closed standard descriptor (0, 1, 2) an unwritable /dev/null, so
// that no file opened later takes its number and receives what was meant for
// it; a write to a closed standard output then still fails. std::cout then
// writes through a buffer that keeps the reason of its first failed write.
void guard_standard_descriptors();

// Ignores SIGXFSZ, so that a write past the file-size limit fails with
// EFBIG ("File too large") and the run can report it and remove its
// temporary file instead of being killed in the write.
void ignore_file_size_signal();

// Flushes standard output; throws std::runtime_error "cannot write to
// standard output: reason" when any write to it failed.
void finish_standard_output();

// One CSV field, quoted when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view text);

}  // namespace ratiolab::cli

#include "cli/io/output.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "cli/io/interrupt_cleanup.hpp"
#include "cli/io/numbers.hpp"

namespace ratiolab::cli {

namespace {

// Followed as the kernel does (it gives up after 40).
constexpr int kMostLinks = 40;
// Obviously this program's, obviously stale once no run is going on.
constexpr const char* kTemporaryPattern = ".ratiolab-XXXXXX.tmp";
constexpr int kTemporarySuffix = 4;  // ".tmp"

std::string describe(const std::filesystem::path& path) { return in_quotes(path.string()); }

std::string system_reason(int error) { return std::generic_category().message(error); }

std::filesystem::path directory_of(const std::filesystem::path& path) {
  std::filesystem::path directory = path.parent_path();
  return directory.empty() ? "." : directory;
}

// The real directory of `path`, or empty when it cannot be resolved.
std::string real_directory(const std::filesystem::path& path) {
  char buffer[PATH_MAX];
  if (::realpath(directory_of(path).c_str(), buffer) == nullptr) return {};
  return buffer;
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process whose descriptor table a /proc/PID/fd or /proc/PID/task/TID/fd
// directory lists, or -1 for any other directory.
long descriptor_table_owner(std::string_view directory) {
  constexpr std::string_view kProc = "/proc/";
  if (!directory.starts_with(kProc) || !directory.ends_with("/fd")) return -1;
  std::string_view middle = directory.substr(kProc.size(), directory.size() - kProc.size() - 3);
  const std::size_t slash = middle.find('/');
  const std::string_view pid = middle.substr(0, slash);
  if (!all_digits(pid)) return -1;
  if (slash != std::string_view::npos) {
    constexpr std::string_view kTask = "/task/";
    const std::string_view rest = middle.substr(slash);
    if (!rest.starts_with(kTask) || !all_digits(rest.substr(kTask.size()))) return -1;
  }
  return std::stol(std::string(pid));
}

// The descriptor N a /proc/<this process>/fd/N entry (/dev/stdout,
// /dev/fd/1, /proc/thread-self/fd/1) names, or -1. Such an entry is a link
// only in name: it stands for the open file itself, a pipe or a terminal as
// well as a file.
int own_descriptor(const std::filesystem::path& path) {
  if (descriptor_table_owner(real_directory(path)) != ::getpid()) return -1;
  const std::string name = path.filename().string();
  return all_digits(name) ? std::stoi(name) : -1;
}

// Whether the /proc/PID/fd/N entry `path` names a descriptor its process
// opened for appending (the "flags:" line of its fdinfo, in octal).
bool opened_for_appending(const std::filesystem::path& path) {
  const std::string directory = real_directory(path);
  if (descriptor_table_owner(directory) < 0) return false;
  const std::string info =
      directory.substr(0, directory.size() - 2) + "fdinfo/" + path.filename().string();
  std::ifstream in(info);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("flags:", 0) == 0) {
      return (std::strtol(line.c_str() + 6, nullptr, 8) & O_APPEND) != 0;
    }
  }
  return false;
}

bool under_proc(const std::filesystem::path& path) {
  return real_directory(path).rfind("/proc/", 0) == 0;
}

[[noreturn]] void fail_to_write(const std::filesystem::path& shown, int error) {
  throw std::runtime_error("cannot write " + describe(shown) + ": " + system_reason(error));
}

void write_all(int fd, std::string_view content, const std::filesystem::path& shown) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fail_to_write(shown, written < 0 ? errno : ENOSPC);
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void close_checked(int fd, const std::filesystem::path& shown) {
  if (::close(fd) != 0 && errno != EINTR) fail_to_write(shown, errno);
}

// Everything written into the descriptor, read from its start.
std::string read_whole(int fd, const std::filesystem::path& shown) {
  std::string content;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      throw std::runtime_error("cannot read back the content for " + describe(shown) + ": " +
                               system_reason(error));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return content;
}

mode_t creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Whether the directory lets this process rename onto `file` in it: a
// sticky directory lets only the owner of the file or of the directory.
bool rename_allowed(const std::filesystem::path& directory, const struct stat& file) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0 || (status.st_mode & S_ISVTX) == 0) return true;
  const uid_t self = ::geteuid();
  return self == 0 || status.st_uid == self || file.st_uid == self;
}

}  // namespace

OutputFile::OutputFile(std::string option, std::filesystem::path target)
    : option_(std::move(option)), target_(std::move(target)) {
  require(!target_.empty(), option_, "the path is empty");
  require(target_.has_filename(), option_, describe(target_) + " names a directory");
  const auto refuse_with = [this](int error) {
    throw Refused(option_, "cannot write " + describe(target_) + ": " + system_reason(error));
  };
  try {
    // Links are followed one at a time, so that a dangling one still names
    // the file to create.
    std::filesystem::path path = target_;
    struct stat status {};
    for (int links = 0;; ++links) {
      require(links < kMostLinks, option_,
              describe(target_) + ": too many levels of symbolic links");
      if (::lstat(path.c_str(), &status) != 0) {
        // Missing: to be created (a part that is not a directory is named
        // when its directories are made). Anything else (a name too long,
        // no search permission, a loop) cannot be written.
        if (const int error = errno; error != ENOENT && error != ENOTDIR) refuse_with(error);
        break;
      }
      if (!S_ISLNK(status.st_mode)) {
        exists_ = true;
        break;
      }
      if (under_proc(path)) {
        if (::stat(path.c_str(), &status) != 0) refuse_with(errno);
        exists_ = true;
        break;
      }
      std::error_code error;
      const std::filesystem::path link = std::filesystem::read_symlink(path, error);
      require(!error, option_, "cannot read the link " + describe(path) + ": " + error.message());
      path = link.is_absolute() ? link : path.parent_path() / link;
    }
    resolved_ = path;
    if (!exists_) {
      way_ = Way::replace;
      require(resolved_.has_filename(), option_, describe(resolved_) + " names a directory");
      create_parent_directories(directory_of(resolved_));
      new_name_ = real_directory(resolved_) + "/" + resolved_.filename().string();
    } else if (S_ISDIR(status.st_mode)) {
      throw Refused(option_, describe(target_) + " is a directory");
    } else {
      identity_ = status;
      if (S_ISREG(status.st_mode) && !under_proc(resolved_)) {
        way_ = status.st_nlink > 1 ? Way::in_place : Way::replace;
        existing_ = status;
      } else {
        way_ = Way::direct;
      }
      // As the shell's > would: only what the real user may write.
      if (own_descriptor(resolved_) < 0 && ::access(resolved_.c_str(), W_OK) != 0) {
        refuse_with(errno);
      }
    }
    if (way_ == Way::replace) choose_way_for_existing_file();
  } catch (...) {
    committed_ = true;  // nothing written: only the directories made go
    for (auto it = created_directories_.rbegin(); it != created_directories_.rend(); ++it) {
      ::rmdir(it->c_str());
    }
    for (int slot : directory_slots_) InterruptCleanup::forget(slot);
    throw;
  }
}

void OutputFile::choose_way_for_existing_file() {
  // Refused now rather than after a long computation; the temporary file is
  // made again when the content is ready, so that an interrupted computation
  // leaves nothing behind. A file the user may write in a directory where
  // nothing can be made beside it is written in place, as > would.
  bool owner_kept = false;
  try {
    owner_kept = create_temporary(true);
  } catch (const Refused&) {
    if (!existing_) throw;
    way_ = Way::in_place;
    return;
  }
  ::close(fd_);
  fd_ = -1;
  ::unlink(temporary_.c_str());
  InterruptCleanup::forget(temporary_slot_);
  temporary_slot_ = -1;
  temporary_.clear();
  if (existing_ && (!owner_kept || !rename_allowed(directory_of(resolved_), *existing_))) {
    way_ = Way::in_place;
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty() && !committed_) ::unlink(temporary_.c_str());
  InterruptCleanup::forget(temporary_slot_);
  if (!committed_) {
    for (auto it = created_directories_.rbegin(); it != created_directories_.rend(); ++it) {
      ::rmdir(it->c_str());  // only when empty: nothing else is touched
    }
  }
  for (int slot : directory_slots_) InterruptCleanup::forget(slot);
}

bool OutputFile::same_file_as(const OutputFile& other) const {
  if (exists_ != other.exists_) return false;
  if (!exists_) return new_name_ == other.new_name_;
  return S_ISREG(identity_.st_mode) && identity_.st_dev == other.identity_.st_dev &&
         identity_.st_ino == other.identity_.st_ino;
}

bool OutputFile::is_open_as(int fd) const {
  struct stat open {};
  return exists_ && S_ISREG(identity_.st_mode) && ::fstat(fd, &open) == 0 &&
         open.st_dev == identity_.st_dev && open.st_ino == identity_.st_ino;
}

void OutputFile::create_parent_directories(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> missing;  // innermost first
  struct stat status {};
  for (std::filesystem::path d = directory; !d.empty() && d != d.root_path();
       d = d.parent_path()) {
    if (::lstat(d.c_str(), &status) == 0 || errno != ENOENT) break;
    missing.push_back(d);
  }
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::lstat(it->c_str(), &status) != 0) break;
    created_directories_.push_back(*it);
    directory_slots_.push_back(InterruptCleanup::add(it->string(), true));
  }
  require(!error, option_,
          "cannot create the directory " + describe(directory) + ": " + error.message());
}

bool OutputFile::create_temporary(bool refuse) {
  // Beside the target, so that the final rename stays on one file system.
  const std::filesystem::path directory = directory_of(resolved_);
  std::string name = (directory / kTemporaryPattern).string();
  fd_ = ::mkostemps(name.data(), kTemporarySuffix, O_CLOEXEC);
  if (fd_ < 0) {
    const std::string reason =
        "cannot write in " + describe(directory) + ": " + system_reason(errno);
    if (refuse) throw Refused(option_, reason);
    throw std::runtime_error(reason);
  }
  temporary_ = name;
  temporary_slot_ = InterruptCleanup::add(name, false);
  if (!existing_) {
    ::fchmod(fd_, creation_mode());
    return true;
  }
  // The owner first: a change of owner clears the set-user-ID bits.
  const bool owner_kept = ::fchown(fd_, existing_->st_uid, existing_->st_gid) == 0;
  ::fchmod(fd_, existing_->st_mode & 07777);
  return owner_kept;
}

int OutputFile::content_descriptor() {
  if (fd_ >= 0) return fd_;
  if (way_ == Way::replace) {
    create_temporary(false);
  } else {
    // Gathered in memory and written in at commit(): no directory needed.
    fd_ = ::memfd_create("ratiolab-content", MFD_CLOEXEC);
    if (fd_ < 0) {
      const int error = errno;
      throw std::runtime_error("cannot hold the content for " + describe(target_) + ": " +
                               system_reason(error));
    }
  }
  return fd_;
}

int OutputFile::open_destination() const {
  // Standard output as it stands: what the shell opened (> or >>) is kept.
  const int own = own_descriptor(resolved_);
  if (own >= 0) {
    const int fd = ::fcntl(own, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) fail_to_write(target_, errno);
    return fd;
  }
  // A regular file reached in place is rewritten whole; one another process
  // holds open for appending (reached through /proc) is appended to.
  struct stat status {};
  const bool regular = ::stat(resolved_.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  const bool appending = regular && opened_for_appending(resolved_);
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY |
                    (appending ? O_APPEND : regular ? O_TRUNC : 0);
  const int fd = ::open(resolved_.c_str(), flags);
  if (fd < 0) fail_to_write(target_, errno);
  return fd;
}

void OutputFile::write_and_commit(std::string_view content) {
  if (way_ != Way::replace) {
    const int fd = open_destination();
    try {
      write_all(fd, content, target_);
    } catch (...) {
      ::close(fd);
      throw;
    }
    close_checked(fd, target_);
    committed_ = true;
    return;
  }
  write_all(content_descriptor(), content, target_);
  commit();
}

void OutputFile::commit() {
  const int fd = content_descriptor();
  fd_ = -1;
  if (way_ != Way::replace) {
    std::string content;
    try {
      content = read_whole(fd, target_);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    write_and_commit(content);
    return;
  }
  close_checked(fd, target_);
  if (std::rename(temporary_.c_str(), resolved_.c_str()) != 0) {
    const int error = errno;
    throw std::runtime_error("cannot replace " + describe(target_) + ": " + system_reason(error));
  }
  committed_ = true;
  InterruptCleanup::forget(temporary_slot_);
  temporary_slot_ = -1;
}

DataDestination::DataDestination(std::string option, const std::string& path) {
  if (!path.empty() && path != "-") file_.emplace(std::move(option), path);
}

void DataDestination::require_apart_from(const OutputFile& other) const {
  const bool same = file_ ? file_->same_file_as(other) : other.is_open_as(STDOUT_FILENO);
  require(!same, other.option(),
          describe(other.target()) + " is the file the data goes to" +
              (file_ ? " (" + file_->option() + ")" : " (standard output)") +
              ": give the two different files");
}

void DataDestination::write(std::string_view content) {
  if (file_) {
    file_->write_and_commit(content);
    return;
  }
  std::cout << content;
  finish_standard_output();
}

namespace {

// Standard output's buffer: written with write(2), so that the reason of the
// first failed write is kept for the final check instead of being lost in
// errno by the time the stream reports it.
class CheckedOutputBuffer : public std::streambuf {
 public:
  CheckedOutputBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const char* data = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_, buffer_ + sizeof buffer_);
    if (error_ != 0) return false;
    while (left > 0) {
      const ssize_t written = ::write(STDOUT_FILENO, data, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error_ = written < 0 ? errno : EIO;
        return false;
      }
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    return true;
  }

  char buffer_[1 << 16];
  int error_ = 0;
};

// Never destroyed: the streams flush it at exit.
CheckedOutputBuffer* standard_output_buffer = nullptr;

}  // namespace

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

void guard_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  if (standard_output_buffer == nullptr) {
    std::cout.flush();
    standard_output_buffer = new CheckedOutputBuffer;
    std::cout.rdbuf(standard_output_buffer);
  }
}

void finish_standard_output() {
  std::cout.flush();
  int error = standard_output_buffer != nullptr ? standard_output_buffer->error() : 0;
  if (std::fflush(stdout) != 0 && error == 0) error = errno;
  if (error != 0 || !std::cout || std::ferror(stdout)) {
    throw std::runtime_error("cannot write to standard output" +
                             (error != 0 ? ": " + system_reason(error) : std::string()));
  }
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

}  // namespace ratiolab::cli

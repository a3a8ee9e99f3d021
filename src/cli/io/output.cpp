#include "cli/io/output.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// The descriptor a /proc/<this process>/fd/N entry (/dev/stdout, /dev/fd/1)
// names, or -1. Such an entry is a link only in name: it stands for the open
// file itself, a pipe or a terminal as well as a file.
int own_descriptor(const std::filesystem::path& path) {
  const std::string directory = real_directory(path);
  if (directory != "/proc/" + std::to_string(::getpid()) + "/fd") return -1;
  const std::string name = path.filename().string();
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoi(name);
}

bool under_proc(const std::filesystem::path& path) {
  return real_directory(path).rfind("/proc/", 0) == 0;
}

void write_all(int fd, std::string_view content, const std::filesystem::path& shown) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : ENOSPC;
      throw std::runtime_error("cannot write " + describe(shown) + ": " + system_reason(error));
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void close_checked(int fd, const std::filesystem::path& shown) {
  if (::close(fd) != 0 && errno != EINTR) {
    throw std::runtime_error("cannot write " + describe(shown) + ": " + system_reason(errno));
  }
}

std::string read_whole(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + describe(path) + ": " + system_reason(errno));
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw std::runtime_error("cannot read " + describe(path) + ": " + system_reason(error));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

mode_t creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::string option, std::filesystem::path target)
    : option_(std::move(option)), target_(std::move(target)) {
  require(!target_.empty(), option_, "the path is empty");
  require(target_.has_filename(), option_, describe(target_) + " names a directory");
  try {
    // Links are followed one at a time, so that a dangling one still names
    // the file to create.
    std::filesystem::path path = target_;
    bool exists = false;
    struct stat status {};
    for (int links = 0;; ++links) {
      require(links < kMostLinks, option_,
              describe(target_) + ": too many levels of symbolic links");
      if (::lstat(path.c_str(), &status) != 0) break;
      if (!S_ISLNK(status.st_mode)) {
        exists = true;
        break;
      }
      if (under_proc(path)) {
        exists = ::stat(path.c_str(), &status) == 0;
        require(exists, option_, "cannot write " + describe(target_) + ": " +
                                     system_reason(errno));
        break;
      }
      std::error_code error;
      const std::filesystem::path link = std::filesystem::read_symlink(path, error);
      require(!error, option_, "cannot read the link " + describe(path) + ": " + error.message());
      path = link.is_absolute() ? link : path.parent_path() / link;
    }
    resolved_ = path;
    if (!exists) {
      way_ = Way::replace;
      require(resolved_.has_filename(), option_, describe(resolved_) + " names a directory");
      create_parent_directories(directory_of(resolved_));
    } else if (S_ISDIR(status.st_mode)) {
      throw Refused(option_, describe(target_) + " is a directory");
    } else if (S_ISREG(status.st_mode) && !under_proc(resolved_)) {
      way_ = status.st_nlink > 1 ? Way::in_place : Way::replace;
      existing_ = status;
    } else {
      way_ = Way::direct;
    }
    if (way_ == Way::replace) {
      // Refused now rather than after a long computation; the temporary file
      // is made again when the content is ready, so that an interrupted
      // computation leaves nothing behind.
      create_temporary(true);
      ::close(fd_);
      fd_ = -1;
      ::unlink(temporary_.c_str());
      InterruptCleanup::forget(temporary_slot_);
      temporary_slot_ = -1;
      temporary_.clear();
    } else if (own_descriptor(resolved_) < 0) {
      require(::access(resolved_.c_str(), W_OK) == 0, option_,
              "cannot write " + describe(target_) + ": " + system_reason(errno));
    }
  } catch (...) {
    committed_ = true;  // nothing written: only the directories made go
    for (auto it = created_directories_.rbegin(); it != created_directories_.rend(); ++it) {
      ::rmdir(it->c_str());
    }
    for (int slot : directory_slots_) InterruptCleanup::forget(slot);
    throw;
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty() && (!committed_ || way_ != Way::replace)) ::unlink(temporary_.c_str());
  InterruptCleanup::forget(temporary_slot_);
  if (!committed_) {
    for (auto it = created_directories_.rbegin(); it != created_directories_.rend(); ++it) {
      ::rmdir(it->c_str());  // only when empty: nothing else is touched
    }
  }
  for (int slot : directory_slots_) InterruptCleanup::forget(slot);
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

void OutputFile::create_temporary(bool refuse) {
  // Beside the target, so that the final rename stays on one file system;
  // a device's content is gathered in the temporary directory.
  const std::filesystem::path directory =
      way_ == Way::direct ? std::filesystem::temp_directory_path() : directory_of(resolved_);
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
  if (way_ != Way::replace) return;
  if (existing_) {
    // Where the owner cannot be given (not root), the file becomes ours.
    if (::fchown(fd_, existing_->st_uid, existing_->st_gid) != 0) {
    }
    ::fchmod(fd_, existing_->st_mode & 07777);
  } else {
    ::fchmod(fd_, creation_mode());
  }
}

const std::filesystem::path& OutputFile::temporary() {
  if (temporary_.empty()) create_temporary(false);
  return temporary_;
}

int OutputFile::open_destination() const {
  // Standard output as it stands: what the shell opened (> or >>) is kept.
  const int own = own_descriptor(resolved_);
  // A regular file reached in place, or through /proc, is rewritten whole.
  struct stat status {};
  const bool regular = ::stat(resolved_.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  const int fd = own >= 0 ? ::fcntl(own, F_DUPFD_CLOEXEC, 3)
                          : ::open(resolved_.c_str(),
                                   O_WRONLY | O_CLOEXEC | O_NOCTTY | (regular ? O_TRUNC : 0));
  if (fd < 0) {
    throw std::runtime_error("cannot write " + describe(target_) + ": " + system_reason(errno));
  }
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
  temporary();
  write_all(fd_, content, target_);
  commit();
}

void OutputFile::commit() {
  if (fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    close_checked(fd, target_);
  }
  if (way_ != Way::replace) {
    write_and_commit(read_whole(temporary_));
    return;
  }
  if (std::rename(temporary_.c_str(), resolved_.c_str()) != 0) {
    throw std::runtime_error("cannot replace " + describe(target_) + ": " + system_reason(errno));
  }
  committed_ = true;
  InterruptCleanup::forget(temporary_slot_);
  temporary_slot_ = -1;
}

DataDestination::DataDestination(std::string option, const std::string& path) {
  if (!path.empty() && path != "-") file_.emplace(std::move(option), path);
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

/*
 * Sends finished text to a file or to standard output and raises an exception when that fails. An
 * output file is probed at construction by making and deleting a temporary file; the content later
 * goes into a second one, which takes the target's name at the end. The open descriptor and the
 * temporary path carry the state between the calls, and the destructor uses them to clean up after
 * a failure.
 */
#include "cli/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "cli/numbers.hpp"

namespace ratiolab::cli {

namespace {

std::string describe(const std::filesystem::path& path) { return in_quotes(path.string()); }

std::string system_reason(int error) { return std::generic_category().message(error); }

}  // namespace

OutputFile::OutputFile(std::string option, std::filesystem::path target)
    : option_(std::move(option)), target_(std::move(target)) {
  require(!target_.empty(), option_, "the path is empty");
  require(target_.has_filename(), option_, describe(target_) + " names a directory");
  std::filesystem::path directory = target_.parent_path();
  if (directory.empty()) directory = ".";
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  require(!error, option_,
          "cannot create the directory " + describe(directory) + ": " + error.message());
  require(!std::filesystem::is_directory(target_, error), option_,
          describe(target_) + " is a directory");
  // Refused now rather than after a long computation; the temporary file is
  // made again when the content is ready, so that an interrupted computation
  // leaves nothing behind.
  create_temporary(true);
  ::close(fd_);
  // Both members go back to unset: create_temporary() loops only while fd_ is negative, and
  // temporary() makes a file only while the path is empty.
  fd_ = -1;
  ::unlink(temporary_.c_str());
  temporary_.clear();
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::create_temporary(bool refuse) {
  std::filesystem::path directory = target_.parent_path();
  if (directory.empty()) directory = ".";
  // Beside the target, so that the final rename stays on one file system.
  std::string stem(1, '.');
  stem += target_.filename().string();
  stem += ".tmp" + std::to_string(getpid());
  // For the target out/a.csv and process 42 the names tried are out/.a.csv.tmp42-0, then -1, up to
  // -99. Only a name already taken leads to another try.
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temporary_ = directory / (stem + "-" + std::to_string(attempt));
    // Mode 0666 leaves the permissions to the umask, and the rename carries them over to the
    // target.
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno != EEXIST || attempt == 99)) {
      const std::string reason =
          "cannot write in " + describe(directory) + ": " + system_reason(errno);
      // Cleared so that the destructor does not unlink a file this object did not create.
      temporary_.clear();
      if (refuse) throw Refused(option_, reason);
      throw std::runtime_error(reason);
    }
  }
}

const std::filesystem::path& OutputFile::temporary() {
  if (temporary_.empty()) create_temporary(false);
  return temporary_;
}

void OutputFile::write_and_commit(std::string_view content) {
  temporary();
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd_, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      throw std::runtime_error("cannot write " + describe(target_) + ": " + system_reason(errno));
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  commit();
}

// Needs an earlier temporary() call, which sets the path to rename. The descriptor is closed first
// because close() can still report a failed write, and the target then keeps its old content.
void OutputFile::commit() {
  if (fd_ >= 0) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
      throw std::runtime_error("cannot write " + describe(target_) + ": " + system_reason(errno));
    }
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw std::runtime_error("cannot replace " + describe(target_) + ": " + system_reason(errno));
  }
  committed_ = true;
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
  // Flushed here so that a failure on buffered bytes shows in the stream state tested next.
  std::cout.flush();
  if (!std::cout) throw std::runtime_error("cannot write to standard output");
}

// Inner quotes are doubled: a "b" becomes "a ""b""". Text with none of the special characters
// comes back unchanged.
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

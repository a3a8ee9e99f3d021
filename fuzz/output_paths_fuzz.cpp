// The rules of -o on a layout of files, directories and links the input
// builds in a scratch directory, written by an ordinary user (nobody) when
// the target runs as root:
// - a refusal or a failure leaves the layout as it was and gives a reason
//   (never "Success");
// - a success leaves the content at the path, followed through its links;
// - no file the user may not write changes, and no file changes owner or
//   group;
// - no temporary file stays behind;
// - two outputs are "the same file" exactly when their paths lead to one.
// Every name and link target is relative and has no "..", so nothing
// outside the scratch directory is ever reached.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/io/numbers.hpp"
#include "cli/io/output.hpp"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr const char* kContent = "written by the run\n";
constexpr std::size_t kMostOperations = 24;

// Names the broken rule (the line of the check) before the fuzzer keeps the input.
void check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "output_paths: the check of line %d failed\n", line);
  std::abort();
}

const fs::path& scratch() {
  static const fs::path directory = [] {
    std::string pattern = (fs::temp_directory_path() / "ratiolab-output-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  static const bool removed_at_exit = std::atexit([] {
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
  }) == 0;
  static_cast<void>(removed_at_exit);
  return directory;
}

// Reads the input a byte at a time; 0 once it is used up.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

  // One name: a few common ones, so that paths meet, or bytes up to a NUL.
  std::string name() {
    static const char* const kCommon[] = {"a", "b", "out.dat", "fig.svg", "d", "."};
    const std::uint8_t pick = byte();
    if (pick < 200) return kCommon[pick % std::size(kCommon)];
    std::string text;
    for (std::uint8_t c = byte(); c != 0 && text.size() < 300; c = byte()) {
      text += c == '/' ? '_' : static_cast<char>(c);
    }
    if (text.empty() || text == "..") text = "n";
    return text;
  }

  // A relative path of one to three names.
  std::string path() {
    std::string text = name();
    for (int parts = byte() % 3; parts > 0; --parts) text += "/" + name();
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Everything of an entry a run may not change unasked.
struct Entry {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  ino_t inode = 0;
  std::string content;  // a regular file's, a link's target
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, Entry> layout() {
  std::map<std::string, Entry> entries;
  for (const auto& item : fs::recursive_directory_iterator(scratch())) {
    struct stat status {};
    if (::lstat(item.path().c_str(), &status) != 0) continue;
    Entry entry{status.st_mode, status.st_uid, status.st_gid, status.st_ino, {}};
    if (S_ISREG(status.st_mode)) entry.content = read_file(item.path());
    if (S_ISLNK(status.st_mode)) entry.content = fs::read_symlink(item.path()).string();
    entries[item.path().lexically_relative(scratch()).string()] = entry;
  }
  return entries;
}

bool writable_by_nobody(const Entry& e) {
  if (e.owner == kNobody) return (e.mode & S_IWUSR) != 0;
  if (e.group == kNobody) return (e.mode & S_IWGRP) != 0;
  return (e.mode & S_IWOTH) != 0;
}

// Builds what the input asks for, as root, in the empty scratch directory.
void build_layout(Input& in) {
  for (std::size_t i = 0; i < kMostOperations && !in.empty(); ++i) {
    const fs::path path = scratch() / in.path();
    const std::uint8_t how = in.byte();
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    switch (how % 5) {
      case 0:
      case 1: {
        static const mode_t kModes[] = {0644, 0444, 0666, 0600, 0640, 0664, 0400, 0222};
        std::ofstream(path) << "old " << i << "\n";
        ::chmod(path.c_str(), kModes[in.byte() % std::size(kModes)]);
        if (how & 0x40) (void)::chown(path.c_str(), kNobody, (how & 0x80) ? 0 : kNobody);
        break;
      }
      case 2:
        fs::create_directories(path, ignored);
        ::chmod(path.c_str(), (how & 0x80) ? 01777 : (how & 0x40) ? 0755 : 0777);
        break;
      case 3:
        fs::create_symlink(in.path(), path, ignored);
        break;
      case 4:
        fs::create_hard_link(scratch() / in.path(), path, ignored);
        break;
    }
  }
  ::chmod(scratch().c_str(), 0777);
}

// Where a path leads, links followed one at a time as the kernel would,
// a missing end kept as a name in its real directory.
std::optional<std::string> destination_of(fs::path path) {
  for (int links = 0; links < 40; ++links) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      char directory[PATH_MAX];
      if (::realpath(path.parent_path().c_str(), directory) == nullptr) return std::nullopt;
      if (path.filename() == "." || path.filename().empty()) return std::nullopt;
      return std::string(directory) + "/" + path.filename().string();
    }
    const fs::path target = fs::read_symlink(path);
    path = path.parent_path() / target;
  }
  return std::nullopt;
}

// Runs `body` as nobody when the target runs as root, then returns to root
// (and to a process that may be inspected, for the leak checker). Nothing
// may abort inside: the fuzzer would write its finding as nobody.
template <class Body>
void as_ordinary_user(Body body) {
  const bool root = ::geteuid() == 0;
  if (root) {
    check(::setresgid(kNobody, kNobody, 0) == 0);
    check(::setresuid(kNobody, kNobody, 0) == 0);
  }
  body();
  if (root) {
    check(::setresuid(0, 0, 0) == 0);
    check(::setresgid(0, 0, 0) == 0);
    check(::prctl(PR_SET_DUMPABLE, 1) == 0);
  }
}

// A refusal or failure ends with its reason: never none, never "Success"
// (a name in the message may hold any text).
bool has_reason(const std::string& message) {
  return !message.empty() && !message.ends_with(": Success");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code ignored;
  for (const auto& item : fs::directory_iterator(scratch())) fs::remove_all(item.path(), ignored);
  Input in(data, size);
  build_layout(in);
  const std::string target = (scratch() / in.path()).string();
  const std::string other = (scratch() / in.path()).string();
  const std::map<std::string, Entry> before = layout();
  const bool root = ::geteuid() == 0;

  bool written = false;
  bool reasons = true;
  std::optional<bool> same;
  as_ordinary_user([&] {
    try {
      ratiolab::cli::OutputFile file("--output", target);
      try {
        const ratiolab::cli::OutputFile second("--plot", other);
        same = file.same_file_as(second);
      } catch (const ratiolab::cli::Refused& e) {
        reasons = reasons && has_reason(e.reason());
      }
      file.write_and_commit(kContent);
      written = true;
    } catch (const ratiolab::cli::Refused& e) {
      reasons = has_reason(e.reason());
    } catch (const std::runtime_error& e) {
      reasons = has_reason(e.what());
    }
  });
  check(reasons);

  const std::map<std::string, Entry> after = layout();
  // The file written (its directories made by then).
  const std::optional<std::string> destination = destination_of(target);
  for (const auto& [name, entry] : after) {
    // A temporary of the run, not a file of the layout, nor the target or a
    // directory made for it, that bears the name.
    const auto here = destination_of(scratch() / name);
    const bool on_the_way = written && destination && here &&
                            (*destination == *here || destination->starts_with(*here + "/"));
    check(before.count(name) == 1 || on_the_way ||
          fs::path(name).filename().string().rfind(".ratiolab-", 0) != 0);
  }
  if (!written) {
    check(after.size() == before.size());
    for (const auto& [name, entry] : before) {
      const auto found = after.find(name);
      check(found != after.end() && found->second.content == entry.content &&
            found->second.mode == entry.mode && found->second.owner == entry.owner);
    }
    return 0;
  }
  check(read_file(target) == kContent);
  for (const auto& [name, entry] : before) {
    const auto found = after.find(name);
    if (found == after.end()) continue;  // no run removes a file: it cannot be missing
    const Entry& now = found->second;
    check(now.owner == entry.owner && now.group == entry.group);
    if (S_ISREG(entry.mode) && now.content != entry.content) {
      // Only the file written, and only where the user could write it.
      check(now.content == kContent);
      check(!root || writable_by_nobody(entry));
    }
  }
  for (const auto& [name, entry] : before) check(after.count(name) == 1);
  if (same) {
    const auto first = destination_of(target);
    const auto second = destination_of(other);
    if (first && second) {
      struct stat a {}, b {};
      const bool both_exist = ::stat(first->c_str(), &a) == 0 && ::stat(second->c_str(), &b) == 0;
      const bool one_file =
          both_exist ? (S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
                     : *first == *second;
      check(*same == one_file);
    }
  }
  return 0;
}

/*
 * Keeps a process-wide pointer to the sharing cluster, reads a launcher's traces from the
 * environment, and turns results into bytes and back. The pointer is stored without ownership or
 * locking. Packed bytes are a 64-bit count, that many doubles, then text to the end, all in the
 * machine's own representation, which both sides must share.
 */
#include "dist/cluster.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ratiolab::dist {

namespace {

constexpr const char* kBadPacket = "a value's result arrived damaged";

Cluster* sharing = nullptr;

// A whole non-negative decimal number in the variable, or -1.
long number_in_environment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return -1;
  const char* const end = text + std::strlen(text);
  long value = -1;
  const auto [stop, error] = std::from_chars(text, end, value);
  // Blanks, a plus sign or trailing text are refused: "12" gives 12, while "", "12x" and "-3" give
  // -1.
  return error == std::errc() && stop == end && value >= 0 ? value : -1;
}

}  // namespace

StoppedOnAnotherRank::StoppedOnAnotherRank(int status, std::string line)
    : std::runtime_error(line), status_(status), line_(std::move(line)) {}

Cluster* sharing_cluster() { return sharing; }

void set_sharing_cluster(Cluster* cluster) { sharing = cluster; }

Launch launch_from_environment() {
  Launch launch;
  // Presence is enough here: a variable with an unusable value still marks a launcher.
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE", "PMI_RANK"}) {
    launch.by_launcher = launch.by_launcher || std::getenv(name) != nullptr;
  }
  for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK"}) {
    if (launch.rank < 0) launch.rank = number_in_environment(name);
  }
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE"}) {
    if (launch.size < 0) launch.size = number_in_environment(name);
  }
  return launch;
}

std::string pack(const Packet& packet) {
  const std::uint64_t count = packet.numbers.size();
  std::string bytes(reinterpret_cast<const char*>(&count), sizeof count);
  if (count > 0) {
    bytes.append(reinterpret_cast<const char*>(packet.numbers.data()), count * sizeof(double));
  }
  return bytes + packet.text;
}

Packet unpack(std::string_view bytes) {
  std::uint64_t count = 0;
  if (bytes.size() < sizeof count) throw std::runtime_error(kBadPacket);
  std::memcpy(&count, bytes.data(), sizeof count);
  // Dividing the bytes left, rather than multiplying count, cannot overflow on a huge damaged
  // count. With 20 bytes, 12 are left, room for one double, so a count of 2 is refused.
  if ((bytes.size() - sizeof count) / sizeof(double) < count) throw std::runtime_error(kBadPacket);
  Packet packet;
  packet.numbers.resize(count);
  // An empty vector's data() may be null, which memcpy must not get even for zero bytes.
  if (count > 0) {
    std::memcpy(packet.numbers.data(), bytes.data() + sizeof count, count * sizeof(double));
  }
  packet.text = std::string(bytes.substr(sizeof count + count * sizeof(double)));
  return packet;
}

}  // namespace ratiolab::dist

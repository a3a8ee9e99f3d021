/*
 * Turns an exception into bytes and back, so that an error can cross between ranks and keep its
 * kind. encode writes one kind byte and then the text, and raise reads that byte to choose the
 * type to throw. The two must agree on the layout, and command_error_codec hands them out as a
 * pair.
 */
#include "cli/io/error_codec.hpp"

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/io/numbers.hpp"
#include "cli/io/plot_gnuplot.hpp"
#include "ratiolab/lambert_w.hpp"

namespace ratiolab::cli {

namespace {

constexpr const char* kUnknownError = "unknown error";
constexpr const char* kUnreadable = "an error from another rank arrived damaged";

// The first byte names the kind; a refusal's option ends at the first NUL
// (no command-line argument holds one).
enum Kind : char { kRefused = 'R', kNoGnuplot = 'G', kDomain = 'D', kFailed = 'F' };

std::string encode(const std::exception_ptr& error) {
  try {
    // Rethrowing is the way to see the type behind the pointer. The handler for std::exception
    // must follow the specific ones, or it would catch a Refused first.
    std::rethrow_exception(error);
  } catch (const Refused& e) {
    // Option "--k" with reason "bad" becomes R--k, a NUL, then bad.
    return std::string(1, kRefused) + e.option() + '\0' + e.reason();
  } catch (const GnuplotMissing& e) {
    return std::string(1, kNoGnuplot) + e.what();
  } catch (const DomainError& e) {
    return std::string(1, kDomain) + e.what();
  } catch (const std::exception& e) {
    return std::string(1, kFailed) + e.what();
  } catch (...) {
    return std::string(1, kFailed) + kUnknownError;
  }
}

[[noreturn]] void raise(std::string_view bytes) {
  if (bytes.empty()) throw std::runtime_error(kUnreadable);
  const std::string_view text = bytes.substr(1);
  switch (bytes.front()) {
    case kRefused: {
      const auto end = text.find('\0');
      if (end == std::string_view::npos) throw std::runtime_error(kUnreadable);
      // Only the first NUL separates, so later ones stay in the reason.
      throw Refused(text.substr(0, end), text.substr(end + 1));
    }
    case kNoGnuplot:
      throw GnuplotMissing(std::string(text));
    case kDomain:
      throw DomainError(std::string(text));
    case kFailed:
      throw std::runtime_error(std::string(text));
    default:
      throw std::runtime_error(kUnreadable);
  }
}

}  // namespace

dist::ErrorCodec command_error_codec() { return {encode, raise}; }

}  // namespace ratiolab::cli

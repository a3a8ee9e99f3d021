#include "cli/io/error_codec.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "cli/io/numbers.hpp"
#include "cli/io/plot_gnuplot.hpp"
#include "ratiolab/lambert_w.hpp"

namespace ratiolab::cli {
namespace {

enum class Kind { refused, no_gnuplot, domain, failed };

// What arrives on the other rank: the kind the exit status comes from, and
// the message of the error line.
struct Raised {
  Kind kind;
  std::string what;
  std::string option;  // a refusal's
  std::string reason;
};

Raised raised_from(const std::string& bytes) {
  const dist::ErrorCodec codec = command_error_codec();
  try {
    codec.raise(bytes);
  } catch (const Refused& e) {
    return {Kind::refused, e.what(), e.option(), e.reason()};
  } catch (const GnuplotMissing& e) {
    return {Kind::no_gnuplot, e.what(), "", ""};
  } catch (const DomainError& e) {
    return {Kind::domain, e.what(), "", ""};
  } catch (const std::runtime_error& e) {
    return {Kind::failed, e.what(), "", ""};
  }
  ADD_FAILURE() << "raise returned";
  return {};
}

Raised across_ranks(const std::exception_ptr& error) {
  return raised_from(command_error_codec().encode(error));
}

TEST(ErrorCodec, AnErrorIsRaisedAgainWithItsKindAndMessage) {
  // A reason with ": " in it, and an empty one: the option is kept apart,
  // never found again in the text.
  const Raised refused = across_ranks(std::make_exception_ptr(
      Refused("--output", "cannot write \"a: b\": Permission denied")));
  EXPECT_EQ(refused.kind, Kind::refused);
  EXPECT_EQ(refused.option, "--output");
  EXPECT_EQ(refused.reason, "cannot write \"a: b\": Permission denied");
  EXPECT_EQ(refused.what, "--output: cannot write \"a: b\": Permission denied");
  const Raised bare = across_ranks(std::make_exception_ptr(Refused("FAMILY", "")));
  EXPECT_EQ(bare.kind, Kind::refused);
  EXPECT_EQ(bare.what, "FAMILY: ");

  const Raised gnuplot =
      across_ranks(std::make_exception_ptr(GnuplotMissing("gnuplot: not found")));
  EXPECT_EQ(gnuplot.kind, Kind::no_gnuplot);
  EXPECT_EQ(gnuplot.what, "gnuplot: not found");

  // A closed form outside its domain is refused (status 2) on every rank;
  // another std::domain_error is a failure.
  const Raised domain = across_ranks(std::make_exception_ptr(DomainError("ybot: 1")));
  EXPECT_EQ(domain.kind, Kind::domain);
  EXPECT_EQ(domain.what, "ybot: 1");
  const Raised other = across_ranks(std::make_exception_ptr(std::domain_error("other: 1")));
  EXPECT_EQ(other.kind, Kind::failed);
  EXPECT_EQ(other.what, "other: 1");

  const Raised unknown = across_ranks(std::make_exception_ptr(42));
  EXPECT_EQ(unknown.kind, Kind::failed);
  EXPECT_EQ(unknown.what, "unknown error");
}

TEST(ErrorCodec, DamagedBytesAreAFailureNeverARefusal) {
  for (const std::string& bytes : {std::string(), std::string("R--k without its end"),
                                   std::string("Xwhat kind"), std::string(1, '\0')}) {
    const Raised r = raised_from(bytes);
    EXPECT_EQ(r.kind, Kind::failed) << bytes;
    EXPECT_EQ(r.what, "an error from another rank arrived damaged") << bytes;
  }
}

}  // namespace
}  // namespace ratiolab::cli

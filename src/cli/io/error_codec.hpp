#pragma once

#include "dist/cluster.hpp"

namespace ratiolab::cli {

// The errors of the commands as they cross between ranks: a Refused keeps its
// option and reason, a GnuplotMissing and a DomainError (a closed form outside
// its domain) their message, any other error its
// message (raised again as std::runtime_error); each so that cli.cpp gives
// it the exit status and the error line it gives on the rank that raised it.
dist::ErrorCodec command_error_codec();

}  // namespace ratiolab::cli

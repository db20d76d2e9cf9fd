// The matches a search selects from a directory's listing, apart from the search itself, so that
// tests can hand it a listing as a file server gives it: without entry types.
#pragma once

#include "platform/platform.h"
#include "platform/posix/resolve.h"

#include <string>

namespace platform {
namespace posix {

/// Appends to record.matches (and record.matchKindsKnown) every visible entry of the listing of
/// `directory` that the pattern selects, in byte order, among the ordinary files: a pattern
/// without wildcards selects every name equal to it ignoring case. Entries the listing gives
/// without a type are examined until one ordinary file is among the matches; later ones are
/// added with their kind not known.
void collectListedMatches(int directory, const DirectoryListing &listing,
                          const std::string &pattern, FindRecord &record);

} // namespace posix
} // namespace platform

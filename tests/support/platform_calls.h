// Calls of the platform's own services, in the forms the platform tests of every system compare.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

/// Every name findFirst and findNext give for the specification, in their order.
std::vector<std::string> findAll(const std::string &specification);

/// The content of the file the platform opens for the path, read through readFile; "(no open)"
/// when openDenyAll refuses it.
std::string contentThrough(const std::string &path);

/// The platform's text for the last failure, for comparisons.
std::string lastError();

} // namespace testing_support

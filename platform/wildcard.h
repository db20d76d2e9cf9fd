// Which file names a DOS wildcard pattern selects. Shared by every platform variant and the test
// fake, so a pattern finds the same names everywhere.
#pragma once

namespace platform {

/// True when `name` (one path component) matches `pattern` (one component that may hold "?" and
/// "*"), ignoring ASCII letter case.
///
/// "*" matches any run of characters, dots included. "?" matches one character; in a run of "?"
/// right before a "." or at the end of the pattern it may also match nothing, so "A?.TXT" selects
/// A.TXT and AB.TXT, and "A??" selects A, AB and ABC. A pattern that ends in ".*" also selects
/// names without a dot ("*.*" selects every name), and a pattern that ends in "." selects only
/// names without a dot ("*." selects README).
bool matchesWildcard(const char *pattern, const char *name);

/// True when the text holds "?" or "*".
bool hasWildcard(const char *text);

} // namespace platform

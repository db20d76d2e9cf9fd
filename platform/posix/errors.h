// How the POSIX variant keeps the reason of its last failure: every service turns errno into text
// at the call that failed, before anything else can change it.
#pragma once

namespace platform {
namespace posix {

/// Keeps the system's text for `error` (an errno value) as lastErrorText, and leaves it in errno.
/// Always returns 1, so a service can end with `return failWith(errno);`.
int failWith(int error);

/// Keeps a text of the program's own as lastErrorText, for a failure the system does not name
/// (it answered success but did something else), with `error` left in errno. Always returns 1.
int failWithText(int error, const char *text);

} // namespace posix
} // namespace platform

// Standard output and standard error as text streams. Standard output has a buffer of its own
// over handle 1, so that the reason of the first write that failed is kept for the end of the
// run: it is written in blocks when redirected and line by line on a terminal.
#include "platform/platform.h"

#include "platform/posix/errors.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <streambuf>
#include <unistd.h>

namespace platform {
namespace {

/// A program may be started with handle 0, 1 or 2 closed. The first file opened would then take
/// its number, and the report or a message would be written into a file being stamped, by one
/// worker while another holds it open. Each closed one is given the null device, open for
/// reading only, so that it still fails every write as a closed handle does ("Bad file
/// descriptor") and reads as an empty input.
bool keepStandardHandles() {
  for (int handle = STDIN_FILENO; handle <= STDERR_FILENO; ++handle) {
    if (fcntl(handle, F_GETFD) != -1 || errno != EBADF)
      continue;
    const int placeholder = open("/dev/null", O_RDONLY);
    if (placeholder >= 0 && placeholder != handle) {
      dup2(placeholder, handle);
      close(placeholder);
    }
  }
  return true;
}

// Before main, so before any file is opened.
const bool standardHandlesKept = keepStandardHandles();

class OutputBuffer : public std::streambuf {
public:
  OutputBuffer() : lineByLine(isatty(STDOUT_FILENO) != 0) {
    // A reader that goes away ("mervik ... | head") must not end the run part way, leaving the
    // rest of the files unstamped without a word: the failed write is reported at the end.
    std::signal(SIGPIPE, SIG_IGN);
    // On a terminal every character goes through overflow, which writes at each line end.
    if (!lineByLine)
      setp(buffer, buffer + sizeof buffer);
  }
  ~OutputBuffer() override { sync(); }

  /// The errno of the first write that failed, 0 while none has.
  int failure() const { return firstFailure; }

protected:
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof()))
      return sync() == 0 ? traits_type::not_eof(character) : traits_type::eof();
    if (lineByLine) {
      buffer[pending++] = traits_type::to_char_type(character);
      if (character == '\n' || pending == sizeof buffer)
        writePending();
      return character;
    }
    writePending();
    *pptr() = traits_type::to_char_type(character);
    pbump(1);
    return character;
  }

  int sync() override {
    writePending();
    return firstFailure == 0 ? 0 : -1;
  }

private:
  /// Writes what the buffer holds. After a failure the rest of the output is dropped: it could
  /// only fail again, and the first reason is the one to report.
  void writePending() {
    const char *begin = buffer;
    const char *end = lineByLine ? buffer + pending : pptr();
    while (begin < end && firstFailure == 0) {
      const ssize_t written = write(STDOUT_FILENO, begin, static_cast<std::size_t>(end - begin));
      if (written > 0)
        begin += written;
      else if (written == 0)
        firstFailure = EIO; // a handle that takes nothing would never take the rest
      else if (errno != EINTR)
        firstFailure = errno;
    }
    pending = 0;
    if (!lineByLine)
      setp(buffer, buffer + sizeof buffer);
  }

  char buffer[8192];
  std::size_t pending = 0; ///< characters held on a terminal, where the put area stays empty
  bool lineByLine;
  int firstFailure = 0;
};

OutputBuffer &outputBuffer() {
  static OutputBuffer instance;
  return instance;
}

} // namespace

std::ostream &standardOutput() {
  static std::ostream stream(&outputBuffer());
  return stream;
}

std::ostream &standardError() {
  return std::cerr;
}

int finishStandardOutput() {
  standardOutput().flush();
  const int failure = outputBuffer().failure();
  return failure == 0 ? 0 : posix::failWith(failure);
}

} // namespace platform

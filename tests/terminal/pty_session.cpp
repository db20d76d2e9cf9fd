// A child on a pseudo-terminal: openpty and fork, so the test reads the terminal's settings
// before the child can change them, and login_tty to make the slave the child's controlling
// terminal.
#include "tests/terminal/pty_session.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

namespace terminal_testing {
namespace {

// How often to look at the terminal's mode while no output comes; not a limit on anything.
constexpr int lookIntervalMilliseconds = 10;

enum class ReadResult { Data, Nothing, Closed };

ReadResult readAvailable(PtySession &session, int waitMilliseconds) {
  pollfd terminal{session.master, POLLIN, 0};
  const int ready = poll(&terminal, 1, waitMilliseconds);
  if (ready < 0 && errno == EINTR)
    return ReadResult::Nothing;
  if (ready <= 0)
    return ready == 0 ? ReadResult::Nothing : ReadResult::Closed;
  char buffer[4096];
  const ssize_t count = read(session.master, buffer, sizeof buffer);
  if (count < 0 && errno == EINTR)
    return ReadResult::Nothing;
  // Linux answers EIO on the master once every slave descriptor is closed.
  if (count <= 0)
    return ReadResult::Closed;
  session.output.append(buffer, static_cast<std::size_t>(count));
  return ReadResult::Data;
}

bool hasEnded(PtySession &session) {
  if (session.ended)
    return true;
  int status = 0;
  if (waitpid(session.child, &status, WNOHANG) != session.child)
    return false;
  session.ended = true;
  session.waitStatus = status;
  return true;
}

// Reads until the terminal reports that no process holds its slave side any more, which comes
// only after the last byte written to it.
void readToClose(PtySession &session) {
  while (readAvailable(session, lookIntervalMilliseconds) != ReadResult::Closed) {
  }
}

} // namespace

PtySession::~PtySession() {
  if (child > 0 && !ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  if (master >= 0)
    close(master);
}

bool startOnTerminal(PtySession &session, unsigned short rows, unsigned short columns,
                     const std::function<int()> &body) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;
  int slave = -1;
  if (openpty(&session.master, &slave, nullptr, nullptr, &size) != 0)
    return false;
  tcgetattr(session.master, &session.initial);
  // Output the test has buffered must not be written a second time by the child.
  std::fflush(nullptr);
  session.child = fork();
  if (session.child < 0) {
    close(slave);
    return false;
  }
  if (session.child == 0) {
    close(session.master);
    if (login_tty(slave) != 0)
      _exit(125);
    _exit(body());
  }
  close(slave);
  return true;
}

termios terminalSettings(const PtySession &session) {
  termios settings{};
  tcgetattr(session.master, &settings);
  return settings;
}

bool isInKeyMode(const PtySession &session) {
  return (terminalSettings(session).c_lflag & ICANON) == 0;
}

bool readUntilKeyWaitOrEnd(PtySession &session) {
  for (;;) {
    if (readAvailable(session, lookIntervalMilliseconds) == ReadResult::Data)
      continue;
    if (isInKeyMode(session) && !hasEnded(session))
      return true;
    if (hasEnded(session)) {
      readToClose(session);
      return false;
    }
  }
}

bool readUntilEndsWith(PtySession &session, const std::string &text) {
  auto endsWithText = [&] {
    return session.output.size() >= text.size() &&
           session.output.compare(session.output.size() - text.size(), text.size(), text) == 0;
  };
  while (!endsWithText()) {
    const ReadResult result = readAvailable(session, lookIntervalMilliseconds);
    if (result == ReadResult::Closed || (result == ReadResult::Nothing && hasEnded(session))) {
      readToClose(session);
      return endsWithText();
    }
  }
  return true;
}

void typeKeys(PtySession &session, const std::string &keys) {
  std::size_t sent = 0;
  while (sent < keys.size()) {
    const ssize_t count = write(session.master, keys.data() + sent, keys.size() - sent);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      return;
    sent += static_cast<std::size_t>(count);
  }
}

void answerKeyWait(PtySession &session, const std::string &keys) {
  const std::size_t before = session.output.size();
  typeKeys(session, keys);
  while (session.output.size() == before && isInKeyMode(session) && !hasEnded(session))
    readAvailable(session, lookIntervalMilliseconds);
}

int finish(PtySession &session) {
  readToClose(session);
  if (!session.ended) {
    int status = 0;
    while (waitpid(session.child, &status, 0) < 0 && errno == EINTR) {
    }
    session.ended = true;
    session.waitStatus = status;
  }
  return session.waitStatus;
}

int exitCodeOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

} // namespace terminal_testing

// Test support: a child process on a pseudo-terminal of its own, the way a user's terminal runs
// a program, with everything it writes to the terminal collected.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <termios.h>

namespace terminal_testing {

/// One child on one pseudo-terminal. The child's controlling terminal, standard input, output
/// and error are the terminal's slave side; the test holds the master side. Ending the session
/// kills a child that is still running.
struct PtySession {
  int master = -1;
  pid_t child = -1;
  std::string output;  ///< every byte the child wrote to the terminal so far
  termios initial{};   ///< the terminal's settings before the child started
  bool ended = false;  ///< the child has exited or was killed
  int waitStatus = -1; ///< its wait status once ended

  PtySession() = default;
  PtySession(const PtySession &) = delete;
  PtySession &operator=(const PtySession &) = delete;
  ~PtySession();
};

/// Starts `body` in a child on a new terminal of the given size (0 rows and columns: a terminal
/// that does not know its size). The child ends with _exit(body()); a body that execs a program
/// never returns. false when no pseudo-terminal or process could be made.
bool startOnTerminal(PtySession &session, unsigned short rows, unsigned short columns,
                     const std::function<int()> &body);

/// The terminal's current settings, as the child sees them.
termios terminalSettings(const PtySession &session);

/// True while the terminal is out of canonical mode, the sign of a child waiting for one key.
bool isInKeyMode(const PtySession &session);

/// Collects output until the child waits for a key (true) or has ended (false).
bool readUntilKeyWaitOrEnd(PtySession &session);

/// Collects output until it ends with the text; false when the child ends before.
bool readUntilEndsWith(PtySession &session, const std::string &text);

/// Types the bytes on the terminal's keyboard.
void typeKeys(PtySession &session, const std::string &keys);

/// Types the keys while the child waits for one, then collects output until the child has taken
/// them: it left the key wait, wrote something more, or ended. Only then can a key wait seen
/// afterwards be a new one.
void answerKeyWait(PtySession &session, const std::string &keys);

/// Collects the rest of the output and waits for the child; its wait status.
int finish(PtySession &session);

/// The exit code of a child that exited normally; -1 for any other end.
int exitCodeOf(int waitStatus);

} // namespace terminal_testing

// The real program on a share: sshfs shows a folder that an sshd of the test's own serves on
// 127.0.0.1. A folder sshfs has listed once it lists again from its cache without entry types,
// so the search examines entries only until it has found one ordinary file and leaves the kind
// of the later ones to the stamping job, and a folder on a share gets more workers. None of that
// may show: the report must read as the same command's on a local twin of the folder, and every
// file it names must carry its stamp in the folder underneath, with nothing else changed.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace testing_support;

namespace {

using Clock = std::chrono::steady_clock;

/// Starts the command with standard input and output on the null device and standard error
/// appended to `log` (or thrown away when it is empty). The child's id, or -1.
pid_t startCommand(const std::vector<std::string> &command, const std::string &log,
                   bool privateRun = false) {
  std::vector<char *> argv;
  for (const std::string &word : command)
    argv.push_back(const_cast<char *>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child != 0)
    return child;
  const int nothing = open("/dev/null", O_RDWR);
  const int errors =
      log.empty() ? nothing : open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  dup2(nothing, 0);
  dup2(nothing, 1);
  dup2(errors, 2);
  if (privateRun && geteuid() == 0 && access("/run/sshd", F_OK) != 0) {
    // sshd running as root insists on its empty privilege separation folder, which only its
    // service creates at start, so a machine without an init system (a container, a chroot) has
    // none. It gets one on a /run of its own, in a mount namespace of its own, so that the
    // machine's /run stays as it was. Where no such namespace can be made (in a chroot, whose
    // "/" is no mount point, mounts cannot be kept private), it gets the folder the service
    // would have made: empty, owned by root, on /run, which the next boot clears.
    const bool privateMounts = unshare(CLONE_NEWNS) == 0 &&
                               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (privateMounts)
      mount("tmpfs", "/run", "tmpfs", 0, "mode=0755");
    mkdir("/run/sshd", 0755);
  }
  execv(argv[0], argv.data());
  _exit(127);
}

/// Waits for the child until the deadline: its exit status, or -1 when it could not be started,
/// ended by a signal, or was still running at the deadline (it is killed then).
int waitFor(pid_t child, Clock::time_point deadline) {
  if (child < 0)
    return -1;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR)
      return -1;
    if (Clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

/// Runs the command to its end, for at most `seconds`: its exit status, or -1.
int runCommand(const std::vector<std::string> &command, const std::string &log = "",
               int seconds = 30) {
  return waitFor(startCommand(command, log), Clock::now() + std::chrono::seconds(seconds));
}

/// A port of 127.0.0.1 that nothing listens on just now, or 0.
int freePort() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0)
    return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(probe);
  return port;
}

/// True when an SSH server answers on the port with its greeting within a second.
bool greets(int port) {
  const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0)
    return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<unsigned short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  if (connect(connection, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
    pollfd waiting{connection, POLLIN, 0};
    char greeting[4] = {};
    answered = poll(&waiting, 1, 1000) == 1 && read(connection, greeting, 4) == 4 &&
               std::string(greeting, 4) == "SSH-";
  }
  close(connection);
  return answered;
}

/// An sshd of the test's own on 127.0.0.1, with host and user keys made in `folder`, that lets
/// in only the holder of that user key, as the user the test runs as, and serves SFTP with its
/// sftp-server, which writes every request it answers to sftp.log. Stopped however the test
/// ends.
struct SshServer {
  std::string folder;
  std::string user;
  int port = 0;
  pid_t process = -1;
  std::string failure; ///< why it is not running, for the test's message

  explicit SshServer(const std::string &where) : folder(where) {
    const passwd *account = getpwuid(getuid());
    user = account != nullptr ? account->pw_name : "root";
    for (const char *key : {"host_key", "user_key"}) {
      if (runCommand({SSH_KEYGEN_EXECUTABLE, "-q", "-t", "ed25519", "-N", "", "-f", at(key)},
                     at("keygen.log")) != 0) {
        failure = "ssh-keygen failed: " + readFile(at("keygen.log"));
        return;
      }
    }
    writeFile(at("authorized_keys"), readFile(at("user_key.pub")));
    // Another program may take the port between the probe and sshd's bind: then sshd ends at
    // once, and another port is tried.
    for (int attempt = 0; attempt < 3 && process < 0; ++attempt)
      start();
  }

  ~SshServer() {
    if (process < 0)
      return;
    kill(process, SIGTERM);
    if (waitFor(process, Clock::now() + std::chrono::seconds(5)) < 0)
      waitFor(process, Clock::now());
  }

  SshServer(const SshServer &) = delete;
  SshServer &operator=(const SshServer &) = delete;

  std::string at(const std::string &name) const { return folder + "/" + name; }

  void start() {
    port = freePort();
    std::ostringstream config;
    config << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << at("host_key")
           << "\nAuthorizedKeysFile " << at("authorized_keys") << "\nPidFile " << at("sshd.pid")
           << "\nPubkeyAuthentication yes\nPasswordAuthentication no\n"
              "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\nUsePAM no\n"
              "StrictModes no\nSubsystem sftp " SFTP_SERVER_EXECUTABLE " -e -l INFO 2>>"
           << at("sftp.log") << "\nLogLevel ERROR\n";
    writeFile(at("sshd_config"), config.str());
    const pid_t child =
        startCommand({SSHD_EXECUTABLE, "-D", "-e", "-f", at("sshd_config")}, at("sshd.log"), true);
    if (child < 0) {
      failure = "sshd could not be started";
      return;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        failure = "sshd ended: " + readFile(at("sshd.log"));
        return;
      }
      if (greets(port)) {
        process = child;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child, SIGKILL);
    waitFor(child, Clock::now());
    failure = "sshd did not answer within 15 s: " + readFile(at("sshd.log"));
  }
};

dev_t deviceOf(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

/// An sshfs mount, with its default options, of a folder the server gives, taken down however
/// the test ends, before the server stops and the temporary folder is removed.
struct SshfsMount {
  std::string point;
  bool mounted = false;
  std::string failure;

  SshfsMount(const SshServer &server, const std::string &source, const std::string &target)
      : point(target) {
    // What connecting needs, and no question asked, so that a refused key fails at once.
    const int status =
        runCommand({SSHFS_EXECUTABLE, "-p", std::to_string(server.port), "-o",
                    "IdentityFile=" + server.at("user_key"), "-o", "StrictHostKeyChecking=no", "-o",
                    "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o", "LogLevel=ERROR",
                    server.user + "@127.0.0.1:" + source, target},
                   server.at("sshfs.log"));
    mounted = status == 0;
    if (!mounted)
      failure =
          "sshfs failed: " + readFile(server.at("sshfs.log")) + readFile(server.at("sshd.log"));
    else if (deviceOf(target) == deviceOf(source))
      failure = "sshfs said it mounted, but nothing is mounted";
  }

  ~SshfsMount() {
    if (!mounted)
      return;
    // The file system may stay busy for a moment after the program that used it has ended.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (runCommand({FUSERMOUNT_EXECUTABLE, "-u", point}, "", 10) == 0)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Detached at least, so that removing the temporary folder cannot go through the mount.
    runCommand({FUSERMOUNT_EXECUTABLE, "-u", "-z", point}, "", 10);
  }

  SshfsMount(const SshfsMount &) = delete;
  SshfsMount &operator=(const SshfsMount &) = delete;
};

/// The folder's entries as a listing gives them, with the entry types it gives.
std::map<std::string, unsigned char> listedTypes(const std::string &folder) {
  std::map<std::string, unsigned char> types;
  DIR *listing = opendir(folder.c_str());
  if (listing == nullptr)
    return types;
  while (const dirent *entry = readdir(listing))
    types[entry->d_name] = entry->d_type;
  closedir(listing);
  return types;
}

void setAccessed(const std::string &path, long long seconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

/// A file of its own date, 01:02:04 on a day that follows the number, and an access time of its
/// own in 1985, in whole seconds as SFTP carries them, long before any date the test gives.
void makeFile(const std::string &path, int number) {
  writeFile(path, path.substr(path.rfind('/') + 1));
  setModified(path, 1990 + number % 20, 1 + number % 12, 1 + number % 28, 1, 2, 4);
  setAccessed(path, 486979200LL + 61 * number);
}

void makeLink(const std::string &target, const std::string &path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

/// The files every case has, in byte order; `*.*` and `*` select them and nothing else.
const std::vector<std::string> everyFile = {"X.DAT", "a.txt", "d.txt", "e.lnk", "f"};

std::string manyName(int number, const char *extension) {
  char name[32];
  std::snprintf(name, sizeof name, "m%03d.%s", number, extension);
  return name;
}

/// The same tree at every place: folders before the first file and after it, a folder named
/// like a file but for its case, links to a folder and to a file (relative, so that on the
/// mount they lead to the mount), one that leads nowhere, a hidden file and one without an
/// extension, and, with `many`, `many` files more with folders and links to folders among them.
void buildTree(const std::string &root, int many) {
  makeFolder(root);
  makeFolder(root + "/0.dir");
  makeFile(root + "/0.dir/inside.txt", 1);
  makeFile(root + "/X.DAT", 2);
  makeFile(root + "/a.txt", 3);
  makeFolder(root + "/b.dir");
  makeFile(root + "/b.dir/inside.txt", 4);
  makeLink("b.dir", root + "/c.lnk");
  makeFile(root + "/d.txt", 5);
  makeLink("d.txt", root + "/e.lnk");
  // A link that leads nowhere, listed after the first file: never a match, as on a local folder.
  makeLink("nowhere", root + "/h.lnk");
  makeFile(root + "/f", 6);
  makeFolder(root + "/g.dir");
  makeFile(root + "/.hidden.txt", 7);
  makeFile(root + "/.hidden", 8);
  makeFolder(root + "/x.dat");
  for (int i = 0; i < many; ++i) {
    makeFile(root + "/" + manyName(i, "dat"), 10 + i);
    if (i % 20 == 7)
      makeFolder(root + "/" + manyName(i, "dir"));
    if (i % 20 == 13)
      makeLink(manyName(i - 6, "dir"), root + "/" + manyName(i, "lnk"));
  }
  // Folders' own times, once their entries are made, the same in every tree.
  for (const auto &entry : listedTypes(root))
    if (entry.second == DT_DIR && entry.first != "..")
      setModified(root + "/" + entry.first, 1999, 9, 9, 9, 9, 9);
}

/// What can be seen of an entry beneath the folder: its kind, where a link leads, a file's size
/// and both its times to the nanosecond, a folder's modification time. Neither a folder's nor a
/// link's access time: listing and following them may set it.
struct Seen {
  std::string kind;
  std::string target;
  long long size = 0;
  timespec accessed{};
  timespec modified{};
};

bool operator==(const Seen &a, const Seen &b) {
  return a.kind == b.kind && a.target == b.target && a.size == b.size &&
         a.accessed.tv_sec == b.accessed.tv_sec && a.accessed.tv_nsec == b.accessed.tv_nsec &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

std::ostream &operator<<(std::ostream &out, const Seen &seen) {
  return out << seen.kind << (seen.target.empty() ? "" : " -> " + seen.target) << " size "
             << seen.size << " accessed " << seen.accessed.tv_sec << "." << seen.accessed.tv_nsec
             << " modified " << seen.modified.tv_sec << "." << seen.modified.tv_nsec;
}

void look(const std::string &root, const std::string &relative, std::map<std::string, Seen> &seen) {
  for (const auto &entry : listedTypes(root + "/" + relative)) {
    if (entry.first == "." || entry.first == "..")
      continue;
    const std::string name = relative.empty() ? entry.first : relative + "/" + entry.first;
    const std::string path = root + "/" + name;
    struct stat status {};
    lstat(path.c_str(), &status);
    Seen &what = seen[name];
    if (S_ISLNK(status.st_mode)) {
      char target[256] = {};
      what.kind = "link";
      what.target.assign(target, static_cast<std::size_t>(
                                     std::max<ssize_t>(0, readlink(path.c_str(), target, 255))));
    } else if (S_ISDIR(status.st_mode)) {
      what.kind = "folder";
      what.modified = status.st_mtim;
      look(root, name, seen);
    } else {
      what.kind = S_ISREG(status.st_mode) ? "file" : "other";
      what.size = status.st_size;
      what.accessed = status.st_atim;
      what.modified = status.st_mtim;
    }
  }
}

std::map<std::string, Seen> everythingIn(const std::string &root) {
  std::map<std::string, Seen> seen;
  look(root, "", seen);
  return seen;
}

/// Columns: what is run, the files the report must name in byte order (the `many` ones added),
/// whether "Could not find: " must follow, the stamp every named file gets ("" for its own date
/// with the time 12:34:56).
struct Case {
  std::vector<std::string> arguments;
  std::vector<std::string> reported;
  bool notFound;
  const char *stamp;
};

class SshfsTest : public ::testing::Test {
protected:
  TempFolder folder;
  std::unique_ptr<SshServer> server;
  std::unique_ptr<SshfsMount> mount;
  int casesRun = 0;

  void SetUp() override {
    makeFolder(folder.at("ssh"));
    makeFolder(folder.at("served"));
    makeFolder(folder.at("local"));
    makeFolder(folder.at("mount"));
    server = std::make_unique<SshServer>(folder.at("ssh"));
    ASSERT_GE(server->process, 0) << server->failure;
    mount = std::make_unique<SshfsMount>(*server, folder.at("served"), folder.at("mount"));
    ASSERT_TRUE(mount->mounted && mount->failure.empty()) << mount->failure;
  }

  void TearDown() override {
    // The mount first, then the server, then (by the members' order) the folder.
    mount.reset();
    server.reset();
  }

  /// Checks one run's report against what the case expects and the folder it ran on against
  /// how it was before: the names' files carry the stamp, nothing else changed.
  void checkRun(const Case &c, const std::vector<std::string> &files, const std::string &root,
                const std::map<std::string, Seen> &before, const RunResult &result) {
    ASSERT_EQ(result.output.compare(0, reportStart().size(), reportStart()), 0) << result.output;
    std::istringstream lines(result.output.substr(reportStart().size()));
    std::string line;
    std::vector<std::string> named;
    bool notFound = false;
    std::map<std::string, Seen> expected = before;
    const std::map<std::string, Seen> after = everythingIn(root);
    while (std::getline(lines, line)) {
      SCOPED_TRACE(line);
      if (line.compare(0, 16, "Could not find: ") == 0) {
        EXPECT_FALSE(notFound);
        notFound = true;
        continue;
      }
      ASSERT_TRUE(line.size() > 21 && line.compare(19, 2, "  ") == 0) << "no file's line";
      const std::string stamp = line.substr(0, 19);
      const std::string name = line.substr(21);
      named.push_back(name);
      // A link's line is its target's stamp.
      const std::string reached =
          before.count(name) != 0 && before.at(name).kind == "link" ? before.at(name).target : name;
      ASSERT_EQ(before.count(reached), 1u);
      ASSERT_EQ(after.count(reached), 1u);
      EXPECT_EQ(stamp,
                *c.stamp != '\0'
                    ? std::string(c.stamp)
                    : modifiedText(before.at(reached).modified.tv_sec).substr(0, 10) + " 12:34:56");
      EXPECT_EQ(modified(root + "/" + name), stamp);
      // Checked above to the second; the rest must be as it was.
      expected[reached].modified = after.at(reached).modified;
    }
    EXPECT_EQ(named, files);
    EXPECT_EQ(notFound, c.notFound);
    EXPECT_EQ(after.size(), expected.size());
    for (const auto &entry : expected) {
      SCOPED_TRACE(entry.first);
      ASSERT_EQ(after.count(entry.first), 1u);
      EXPECT_EQ(after.at(entry.first), entry.second);
    }
  }

  static std::string modifiedText(time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &local);
    return text;
  }

  /// Runs the case on a tree beneath the mount and on its twin in a local folder, with
  /// MERVIK_JOBS unset and set to 1, and compares the two.
  void expectSameReport(const Case &c, int many) {
    std::vector<std::string> files = c.reported;
    for (int i = 0; i < many && !files.empty(); ++i)
      files.push_back(manyName(i, "dat"));
    std::sort(files.begin(), files.end());
    for (const char *jobs : {"", "1"}) {
      SCOPED_TRACE(std::string("MERVIK_JOBS=") + (*jobs != '\0' ? jobs : "(unset)"));
      const std::string name = std::to_string(++casesRun);
      const std::string served = folder.at("served/" + name);
      const std::string local = folder.at("local/" + name);
      const std::string shown = folder.at("mount/" + name);
      buildTree(served, many);
      buildTree(local, many);
      const std::map<std::string, Seen> servedBefore = everythingIn(served);
      ASSERT_EQ(servedBefore, everythingIn(local));
      // sshfs gives entry types only the first time it lists a folder, from the server's
      // answer; afterwards it lists from its cache, without them.
      listedTypes(shown);
      ASSERT_EQ(listedTypes(shown)["a.txt"], DT_UNKNOWN)
          << "sshfs listed with entry types: the entries the search leaves to the stamping "
             "job are not reached";

      std::vector<std::string> environment;
      const char *previous = std::getenv("MERVIK_JOBS");
      const std::string kept = previous != nullptr ? previous : "";
      if (*jobs != '\0')
        environment.push_back(std::string("MERVIK_JOBS=") + jobs);
      else
        unsetenv("MERVIK_JOBS");
      const RunResult onShare = runProgram(c.arguments, shown, environment);
      const RunResult onDisk = runProgram(c.arguments, local, environment);
      if (previous != nullptr)
        setenv("MERVIK_JOBS", kept.c_str(), 1);

      EXPECT_EQ(onShare.exitCode, onDisk.exitCode);
      EXPECT_EQ(onShare.output, onDisk.output);
      EXPECT_EQ(onShare.errors, onDisk.errors);
      EXPECT_EQ(onShare.errors, "");
      {
        SCOPED_TRACE("on the share");
        checkRun(c, files, served, servedBefore, onShare);
      }
      {
        SCOPED_TRACE("on the local folder");
        checkRun(c, files, local, servedBefore, onDisk);
      }
    }
  }
};

TEST_F(SshfsTest, ReportsAsOnALocalFolder) {
  const Case cases[] = {
      {{"/t:12:34:56", "/d:01/02/2003", "*.*"}, everyFile, false, "01/02/2003 12:34:56"},
      {{"/t:12:34:56", "*"}, everyFile, false, ""},
      // Only folders and a link to one match.
      {{"/d:01/02/2003", "*.DIR"}, {}, true, ""},
      {{"/t:12:34:56", "*.lnk"}, {"e.lnk"}, false, ""},
      // Folder names written exactly: one alone, and one with a file named alike but for case.
      {{"/t:12:34:56", "/d:01/02/2003", "b.dir"}, {}, true, ""},
      {{"/t:12:34:56", "/d:01/02/2003", "x.dat"}, {"X.DAT"}, false, "01/02/2003 12:34:56"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    expectSameReport(c, 0);
    if (HasFatalFailure())
      return;
  }
}

TEST_F(SshfsTest, ManyFilesOnWorkersReportAsOnALocalFolder) {
  const Case cases[] = {
      {{"/t:12:34:56", "/d:01/02/2003", "*.*"}, everyFile, false, "01/02/2003 12:34:56"},
      {{"/t:12:34:56", "*.*"}, everyFile, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    expectSameReport(c, 200);
    if (HasFatalFailure())
      return;
  }
}

} // namespace

namespace {

/// How many times the server opened the file of that name, as its log tells.
int serverOpens(const SshServer &server, const std::string &name) {
  const std::string log = readFile(server.at("sftp.log"));
  const std::string opened = "open \"";
  int count = 0;
  for (std::size_t at = log.find(opened); at != std::string::npos; at = log.find(opened, at + 1)) {
    const std::size_t end = log.find('"', at + opened.size());
    const std::string path = log.substr(at + opened.size(), end - at - opened.size());
    if (path.size() >= name.size() + 1 &&
        path.compare(path.size() - name.size() - 1, std::string::npos, "/" + name) == 0)
      ++count;
  }
  return count;
}

// On the share: a free file is stamped at its first attempt, one held under flock through the
// mount is refused after every attempt, and one the server will not let be written (immutable
// there) or that is gone from the server though the mount still lists it is refused at once,
// with no attempt after the first: the server's own log counts the opens.
TEST_F(SshfsTest, OnlyAHeldFileIsTriedAgain) {
  const std::string served = folder.at("served");
  for (const char *name : {"free.dat", "held.dat", "fixed.dat", "gone.dat"})
    makeFile(served + "/" + name, 1);
  ASSERT_EQ(runCommand({"/usr/bin/chattr", "+i", served + "/fixed.dat"}), 0);
  const std::string shown = folder.at("mount");
  // The mount lists and looks at every file, then one goes from the server behind its back.
  everythingIn(shown);
  ASSERT_EQ(unlink((served + "/gone.dat").c_str()), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int descriptor = open((shown + "/held.dat").c_str(), O_RDONLY);
    if (descriptor < 0 || flock(descriptor, LOCK_EX) != 0)
      _exit(1);
    pause();
    _exit(0);
  }
  bool locked = false;
  for (int tries = 0; tries < 200 && !locked; ++tries) {
    const int probe = open((shown + "/held.dat").c_str(), O_RDONLY);
    locked = probe >= 0 && flock(probe, LOCK_EX | LOCK_NB) != 0;
    close(probe);
    if (!locked)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const int heldBefore = serverOpens(*server, "held.dat");
  const RunResult result = runProgram(
      {"/t:10:20:30", "/d:01/02/2003", "free.dat", "held.dat", "fixed.dat", "gone.dat"}, shown);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  runCommand({"/usr/bin/chattr", "-i", served + "/fixed.dat"});
  ASSERT_TRUE(locked);
  const std::string report = result.output;
  // The file gone from the server is refused or not found, as the mount's cache has it.
  const std::string expected = reportStart() +
                               "01/02/2003 10:20:30  free.dat\nCould not open: held.dat\n"
                               "Could not open: fixed.dat\n";
  EXPECT_EQ(report.substr(0, expected.size()), expected);
  EXPECT_EQ(serverOpens(*server, "free.dat"), 1);
  EXPECT_EQ(serverOpens(*server, "held.dat") - heldBefore, 15);
  EXPECT_EQ(serverOpens(*server, "fixed.dat"), 1);
  // One attempt, one open: the name the search found is asked for once, never looked up again.
  EXPECT_LE(serverOpens(*server, "gone.dat"), 1);
}

} // namespace

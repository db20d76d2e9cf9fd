// The fake platform's state and its implementation of every service of platform/platform.h.
#include "tests/fake/fake_platform.h"

#include "platform/host_path.h"
#include "platform/wildcard.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

namespace fake {
namespace {

struct OpenFile {
  FakeFile *file = nullptr;
  std::size_t readPosition = 0;
};

struct State {
  std::map<std::string, std::unique_ptr<FakeFile>> files; // key: upper-cased "/"-joined path
  std::map<int, OpenFile> openFiles;
  int nextHandle = 3;
  platform::SystemDateTime clock;
  int pauses = 0;
  unsigned paused = 0;
  std::ostringstream output;
  std::ostringstream errors;
  std::string outputFailure;
  int consoleRows = 25;
  int keys = 0;
  std::string transcript;
  std::uint8_t attribute = 0x07;
  std::string lastError;
};

State &state() {
  static State instance;
  return instance;
}

std::string keyOf(const std::string &path) {
  const platform::HostPath split = platform::splitHostPath(path.c_str());
  std::string key;
  for (const std::string &component : split.components) {
    if (!key.empty())
      key += '/';
    for (char c : component)
      key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key;
}

std::string baseName(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int fail(const char *reason) {
  state().lastError = reason;
  return 1;
}

bool isHeld(const FakeFile *file) {
  for (const auto &entry : state().openFiles)
    if (entry.second.file == file)
      return true;
  return false;
}

OpenFile *openFileOf(platform::FileHandle handle) {
  auto found = state().openFiles.find(handle.value);
  return found == state().openFiles.end() ? nullptr : &found->second;
}

} // namespace

void reset() {
  State &s = state();
  s.files.clear();
  s.openFiles.clear();
  s.clock = platform::SystemDateTime();
  s.pauses = 0;
  s.paused = 0;
  s.output.str("");
  s.output.clear();
  s.errors.str("");
  s.errors.clear();
  s.outputFailure.clear();
  s.consoleRows = 25;
  s.keys = 0;
  s.transcript.clear();
  s.attribute = 0x07;
  s.lastError.clear();
}

FakeFile &addFile(const std::string &path, std::uint16_t time, std::uint16_t date) {
  auto file = std::make_unique<FakeFile>();
  file->path = path;
  file->time = time;
  file->date = date;
  FakeFile &added = *file;
  state().files[keyOf(path)] = std::move(file);
  return added;
}

FakeFile &addDirectory(const std::string &path) {
  FakeFile &directory = addFile(path);
  directory.directory = true;
  return directory;
}

FakeFile *findFile(const std::string &path) {
  auto found = state().files.find(keyOf(path));
  return found == state().files.end() ? nullptr : found->second.get();
}

void setClock(const platform::SystemDateTime &now) {
  state().clock = now;
}
int pauseCount() {
  return state().pauses;
}
unsigned pausedMilliseconds() {
  return state().paused;
}
std::string output() {
  return state().output.str();
}

std::string takeOutput() {
  std::string text = state().output.str();
  state().output.str("");
  return text;
}

std::string errorOutput() {
  return state().errors.str();
}
void failStandardOutput(const std::string &reason) {
  state().outputFailure = reason;
}
void setConsoleRows(int rows) {
  state().consoleRows = rows;
}
int keysRead() {
  return state().keys;
}
std::string consoleTranscript() {
  return state().transcript;
}
std::uint8_t consoleAttribute() {
  return state().attribute;
}

} // namespace fake

namespace platform {

using fake::state;

const char *lastErrorText() {
  return state().lastError.c_str();
}

int findFirst(const char *specification, FindRecord &record) {
  record.matches.clear();
  record.nextMatch = 0;
  const std::string trimmed = trimSpaces(specification);
  const HostPath split = splitHostPath(trimmed.c_str());
  if (split.components.empty() || split.endsInSeparator)
    return fake::fail("No such file or directory");
  const std::string pattern = split.components.back();
  std::string directoryKey;
  for (std::size_t i = 0; i + 1 < split.components.size(); ++i)
    directoryKey += (directoryKey.empty() ? "" : "/") + fake::keyOf(split.components[i]);
  for (const auto &entry : state().files) {
    const fake::FakeFile &file = *entry.second;
    const std::size_t slash = entry.first.find_last_of('/');
    const std::string fileDirectory =
        slash == std::string::npos ? std::string() : entry.first.substr(0, slash);
    const std::string name = fake::baseName(file.path);
    if (file.directory || file.hidden || name[0] == '.' || fileDirectory != directoryKey)
      continue;
    if (matchesWildcard(pattern.c_str(), name.c_str()))
      record.matches.push_back(name);
  }
  std::sort(record.matches.begin(), record.matches.end());
  return findNext(record);
}

int findNext(FindRecord &record) {
  if (record.nextMatch >= record.matches.size())
    return fake::fail("No more files");
  record.name = record.matches[record.nextMatch++];
  return 0;
}

int getFileAttributes(const char *path, FileAttributes &attributes) {
  const fake::FakeFile *file = fake::findFile(path);
  if (file == nullptr)
    return fake::fail("No such file or directory");
  attributes.readOnly = file->readOnly;
  return 0;
}

int openDenyAll(const char *path, AccessMode mode, FileHandle &handle) {
  fake::FakeFile *file = fake::findFile(path);
  if (file == nullptr)
    return fake::fail("No such file or directory");
  ++file->openAttempts;
  if (file->directory)
    return fake::fail("Is a directory");
  if (mode == AccessMode::ReadWrite && file->readOnly)
    return fake::fail("Permission denied");
  if (file->lockedAttempts > 0) {
    --file->lockedAttempts;
    return fake::fail("Resource temporarily unavailable");
  }
  if (fake::isHeld(file))
    return fake::fail("Resource temporarily unavailable");
  handle.value = state().nextHandle++;
  state().openFiles[handle.value] = fake::OpenFile{file, 0};
  return 0;
}

int readFile(FileHandle handle, char *buffer, std::size_t size, std::size_t &count) {
  count = 0;
  fake::OpenFile *open = fake::openFileOf(handle);
  if (open == nullptr)
    return fake::fail("Bad file descriptor");
  const std::string &content = open->file->content;
  count = std::min(size, content.size() - std::min(content.size(), open->readPosition));
  std::copy_n(content.data() + open->readPosition, count, buffer);
  open->readPosition += count;
  return 0;
}

int closeFile(FileHandle handle) {
  if (state().openFiles.erase(handle.value) == 0)
    return fake::fail("Bad file descriptor");
  return 0;
}

int getFileDateTime(FileHandle handle, std::uint16_t &time, std::uint16_t &date) {
  const fake::OpenFile *open = fake::openFileOf(handle);
  if (open == nullptr)
    return fake::fail("Bad file descriptor");
  time = open->file->time;
  date = open->file->date;
  return 0;
}

int setFileDateTime(FileHandle handle, std::uint16_t time, std::uint16_t date) {
  fake::OpenFile *open = fake::openFileOf(handle);
  if (open == nullptr)
    return fake::fail("Bad file descriptor");
  if (open->file->refusesStamp)
    return fake::fail("Operation not permitted");
  open->file->time = time;
  open->file->date = date;
  ++open->file->stampWrites;
  return 0;
}

void getSystemDateTime(SystemDateTime &now) {
  now = state().clock;
}

void pauseMilliseconds(unsigned milliseconds) {
  ++state().pauses;
  state().paused += milliseconds;
}

int consoleRows() {
  return state().consoleRows;
}

void consoleSetAttribute(std::uint8_t attribute) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "<attr %02X>", attribute);
  state().transcript += tag;
  state().attribute = attribute;
}

void consoleWriteChar(char character) {
  state().transcript += character;
}
void consoleWriteString(const char *text) {
  state().transcript += text;
}
void consoleClearWindow() {
  state().transcript += "<clear>";
}
void consoleClearToEndOfLine() {
  state().transcript += "<eol>";
}

void consoleReadKey() {
  ++state().keys;
  state().transcript += "<key>";
}

std::ostream &standardOutput() {
  return state().output;
}
std::ostream &standardError() {
  return state().errors;
}

int finishStandardOutput() {
  if (state().outputFailure.empty())
    return 0;
  return fake::fail(state().outputFailure.c_str());
}

} // namespace platform

// One specification: split, search, and a job for every match.
#include "stamp/specification.h"

#include "stamp/pipeline.h"
#include "support/letter_case.h"

#include <new>
#include <string>

namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// The text that a matched file's path is built from: the specification's drive (letter and
/// colon) and directory (up to and including the last "\\" or "/"), leading spaces skipped. It
/// is kept whole: a directory cut to fit a buffer would name a different directory. Both parts
/// stand next to each other in the specification, so they are one stretch of it.
struct MatchPrefix {
  const char *start = nullptr;
  std::size_t length = 0;
};

MatchPrefix matchPrefixOf(const char *specification) {
  const char *cursor = specification;
  while (*cursor == ' ')
    ++cursor;
  MatchPrefix prefix;
  prefix.start = cursor;
  if (isLetter(cursor[0]) && cursor[1] == ':') {
    prefix.length = 2;
    cursor += 2;
  }
  for (const char *scan = cursor; *scan != '\0'; ++scan)
    if (isSeparator(*scan))
      prefix.length = static_cast<std::size_t>(scan - prefix.start + 1);
  return prefix;
}

/// The directory part already ends in its separator, and an empty one adds none, so "C:A.TXT"
/// stays relative and a bare name never moves to the root. `path` keeps its room from one
/// match to the next.
void buildMatchedPath(const MatchPrefix &prefix, const std::string &name, std::string &path) {
  path.assign(prefix.start, prefix.length);
  path += name;
}

} // namespace

void stampSpecification(const char *specification, const FileStamp &currentStamp,
                        platform::FindRecord &search, Pipeline &pipeline) {
  // The search gets the spelling as typed, so that of two folders differing only in case the one
  // typed is searched; the report shows the target in upper case.
  std::string shown;
  int found = 1;
  // A search that ran short of memory tells nothing of the files: it is tried again in the
  // memory of one worker, and short once more, the run ends rather than report them missing.
  withRoomOfOneWorker(pipeline, [&] {
    shown.assign(specification);
    found = platform::findFirst(specification, search);
    if (found != 0 && platform::lastFailureForWantOfMemory())
      throw std::bad_alloc();
  });
  upperCaseInPlace(&shown[0]);
  const MatchPrefix prefix = matchPrefixOf(shown.c_str());
  if (found != 0) {
    reportInTurn(pipeline, std::string("Could not find: ").append(shown) += '\n');
    return;
  }
  // On a share every call waits for the server, so more files in flight at once pay.
  if (search.onSharedFileSystem)
    allowMoreWorkers(pipeline, pipeline.workersOnShares);
  std::string path;
  std::string shownPath;
  bool firstMatch = true;
  bool everyKindKnown = true;
  do {
    withRoomOfOneWorker(pipeline, [&] {
      path.assign(search.directory).append(search.name);
      buildMatchedPath(prefix, search.name, shownPath);
    });
    everyKindKnown = everyKindKnown && search.kindKnown;
    stampInTurn(pipeline, path, shownPath, currentStamp, firstMatch, search.kindKnown,
                search.identity);
    firstMatch = false;
  } while (platform::findNext(search) == 0);
  // Matches the search did not examine may all turn out to be folders or devices; then the
  // specification named no file, as a search that looked would have said.
  if (!everyKindKnown)
    reportIfNoFileInTurn(pipeline, std::string("Could not find: ").append(shown) += '\n');
}

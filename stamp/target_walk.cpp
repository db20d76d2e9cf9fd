// Header, then each target as a specification or a list file.
#include "stamp/target_walk.h"

#include "platform/platform.h"
#include "stamp/list_file.h"
#include "stamp/specification.h"
#include "support/letter_case.h"

#include <cstring>
#include <ostream>

namespace {

void walkListTarget(const char *target, FileStamp &currentStamp, const ModeFlags &modeFlags) {
  std::ostream &output = platform::standardOutput();
  if (std::strlen(target) < 2) {
    output << "Command line error: " << target << '\n';
    return;
  }
  if (std::strpbrk(target, "?*") != nullptr) {
    output << "Wildcards not supported in filelist names" << '\n';
    return;
  }
  if (processListFile(target + 1, currentStamp, modeFlags) != 0)
    output << "Could not open: " << target + 1 << '\n';
}

} // namespace

int walkTargets(List<char *> &targetList, FileStamp &currentStamp, const ModeFlags &modeFlags) {
  platform::standardOutput() << "Date       Time      Filename" << '\n';
  // The command line's own search; a list file keeps another for its lines.
  platform::FindRecord search;
  Node<char *> *node = targetList.first();
  for (std::size_t taken = 0; taken < targetList.count; ++taken) {
    char *target = node->data;
    if (target[0] == '@') {
      walkListTarget(target, currentStamp, modeFlags);
    } else {
      upperCaseInPlace(target);
      stampSpecification(target, currentStamp, modeFlags, search);
    }
    node = targetList.next();
  }
  return 0;
}

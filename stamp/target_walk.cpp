// Header, then each target as a specification or a list file, the files stamped by the pipeline.
//
// The run gives the results of stamping one file after another, however many workers stamp
// them, because of these rules:
// - the clock and the master file are read before the walk begins, so before any job;
// - before a list file is opened, every earlier job is done: an earlier target may stamp the
//   list, and must not find it held open for reading, nor the list be read while it is stamped;
// - a list file stays open until every job of its lines is done (processListFile waits before
//   closing it), so a line that names the list itself is refused as it always was;
// - a job that finds its file, under the same name or another, held by another job of the run
//   waits for that job (stampInTurn), and the jobs waiting for one file take it in the walk's
//   order: one file named many times ends with the stamp each of its lines reports, and the run
//   never refuses a file because it held it itself;
// - a locked file's attempts happen in its own job, each pause scheduled, while other files go on;
// - every line takes its turn in the report in the walk's order, and the output is finished
//   only after the last job, so the exit status and the write-error rule are unchanged;
// - a walk short of memory goes on in the memory of one worker; short there too, it ends as the
//   program ends for want of memory, but only after every file stamped has its line.
#include "stamp/target_walk.h"

#include "platform/platform.h"
#include "stamp/list_file.h"
#include "stamp/pipeline.h"
#include "stamp/specification.h"

#include <cstring>
#include <new>
#include <ostream>
#include <string>

namespace {

void walkListTarget(const char *target, const FileStamp &currentStamp, Pipeline &pipeline) {
  if (std::strlen(target) < 2) {
    reportInTurn(pipeline, std::string("Command line error: ").append(target) += '\n');
    return;
  }
  if (std::strpbrk(target, "?*") != nullptr) {
    reportInTurn(pipeline, "Wildcards not supported in filelist names\n");
    return;
  }
  waitForEarlierPieces(pipeline);
  if (processListFile(target + 1, currentStamp, pipeline) != 0)
    reportInTurn(pipeline, std::string("Could not open: ").append(target + 1) += '\n');
}

} // namespace

int endAbnormally() {
  platform::standardError() << abnormalEndMessage << '\n';
  return abnormalEndStatus;
}

int walkTargets(List<char *> &targetList, const FileStamp &currentStamp, const ModeFlags &modeFlags,
                unsigned workers, unsigned workersOnShares) {
  platform::standardOutput() << "Date       Time      Filename" << '\n';
  Pipeline pipeline;
  startPipeline(pipeline, workers, modeFlags);
  pipeline.workersOnShares = workersOnShares;
  // The command line's own search; a list file keeps another for its lines.
  platform::FindRecord search;
  try {
    Node<char *> *node = targetList.first();
    for (std::size_t taken = 0; taken < targetList.count; ++taken) {
      char *target = node->data;
      if (target[0] == '@') {
        walkListTarget(target, currentStamp, pipeline);
      } else {
        stampSpecification(target, currentStamp, search, pipeline);
      }
      node = targetList.next();
    }
    waitForEarlierPieces(pipeline);
  } catch (const std::bad_alloc &) {
    endForWantOfMemory(pipeline);
    return endAbnormally();
  }
  stopPipeline(pipeline);
  return 0;
}

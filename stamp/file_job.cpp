// The per-file job: checks, open attempts, the half the file keeps, the write and its line.
#include "stamp/file_job.h"

#include <cstdio>
#include <mutex>
#include <ostream>

namespace {

JobStep giveUp(FileJob &job) {
  job.line.assign("Could not open: ").append(job.shownPath) += '\n';
  return JobStep::Done;
}

/// Standard error is for one thread at a time, and the workers of a run meet refused stamps
/// side by side.
std::mutex standardErrorInUse;

/// The report says "Could not open: " of a file whose stamp was refused, which users read as a
/// file left as it was: one that carries a stamp of neither the run nor its own must be named.
void tellStampLeftChanged(const std::string &shownPath, const platform::SystemDateTime &carried) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d:%02d", carried.month, carried.day,
                carried.year, carried.hours, carried.minutes, carried.seconds);
  std::lock_guard<std::mutex> guard(standardErrorInUse);
  platform::standardError() << "mervik: " << shownPath << " now carries " << stamp
                            << ": its file system kept neither the stamp nor the file's own\n";
}

/// After a stamp the system refused. A file that another program took while the stamp was
/// written (the run held up past the time the system lets a waiting open wait) is held, and
/// tried again after a pause as a file refused at its open would be.
JobStep refuseStamp(FileJob &job) {
  platform::StampRefusal refusal;
  platform::getStampRefusal(refusal);
  if (refusal.held) {
    ++job.attemptsMade;
    return JobStep::TryLater;
  }
  if (!refusal.leftAsItWas)
    tellStampLeftChanged(job.shownPath, refusal.carried);
  return giveUp(job);
}

} // namespace

void prepareJob(FileJob &job, std::string &path, std::string &shownPath, const FileStamp &stamp,
                bool kindKnown, const platform::FileIdentity &identity) {
  job.path.swap(path);
  job.shownPath.swap(shownPath);
  job.stamp = stamp;
  job.kindKnown = kindKnown;
  job.identity = kindKnown ? identity : platform::FileIdentity{};
  job.attemptsMade = 0;
  job.checked = false;
  job.line.clear();
}

JobStep checkFile(FileJob &job) {
  job.checked = true;
  // The search's listing named a regular file: whether it is still there, still one, and may be
  // written, the open and its status tell, refusing it with the message a check would give.
  if (job.identity.known)
    return JobStep::Checked;
  platform::FileAttributes attributes;
  // A file gone since the search, or one that may not be written, is refused without an attempt.
  // An entry the search did not examine that is a link leading nowhere was never a match: a
  // search that looked would not have selected it.
  if (platform::getFileAttributes(job.path.c_str(), attributes, platform::PathWords::Found) != 0) {
    if (!job.kindKnown && !attributes.ordinaryFile) {
      job.line.clear();
      return JobStep::Done;
    }
    return giveUp(job);
  }
  if (!attributes.ordinaryFile) {
    // An entry the search did not examine is no match when it is a folder, a FIFO or a device,
    // as it would not have been had the search looked. One the search took for a file and that
    // is something else now cannot be opened as one, and waiting would not change that.
    if (!job.kindKnown) {
      job.line.clear();
      return JobStep::Done;
    }
    return giveUp(job);
  }
  if (attributes.readOnly)
    return giveUp(job);
  job.identity = attributes.identity;
  return JobStep::Checked;
}

JobStep attemptFile(FileJob &job, const ModeFlags &modeFlags) {
  if (job.attemptsMade >= openAttempts)
    return giveUp(job);
  platform::FileHandle handle;
  if (platform::openDenyAll(job.path.c_str(), platform::AccessMode::ReadWrite, handle,
                            platform::PathWords::Found) != 0) {
    // Only another program's hold of the file may be gone after a pause. A refusal that no wait
    // changes (the file is gone, may not be written, or is no ordinary file any more) is the
    // answer of the checks before the first attempt, given at once.
    if (!platform::lastFailureIsHeld())
      return giveUp(job);
    ++job.attemptsMade;
    return JobStep::TryLater;
  }
  const bool givesTime = modeFlags.has(ModeFlags::Time);
  const bool givesDate = modeFlags.has(ModeFlags::Date);
  FileStamp stamp = job.stamp;
  if (givesTime != givesDate) {
    // The half that was not given is the file's own, read on this open: no second open, and no
    // other program can change it between the reading and the writing.
    FileStamp own;
    if (platform::getOpenedDateTime(handle, own.time, own.date) != 0) {
      platform::closeFile(handle);
      return giveUp(job);
    }
    if (givesTime)
      takeDate(stamp, own);
    else
      takeTime(stamp, own);
  }
  // The system's answer decides: a stamp it refused, or one the file system did not keep, must
  // never appear in the report, and waiting would not change either; only a file another
  // program took meanwhile is tried again.
  const int status = platform::setFileDateTime(handle, stamp.time, stamp.date);
  platform::closeFile(handle);
  if (status != 0)
    return refuseStamp(job);
  formatStamp(stamp, job.line);
  job.line.append("  ").append(job.shownPath) += '\n';
  return JobStep::Done;
}

void stampFileInLine(FileJob &job, const ModeFlags &modeFlags) {
  if (!job.checked && checkFile(job) == JobStep::Done)
    return;
  while (attemptFile(job, modeFlags) == JobStep::TryLater)
    platform::pauseMilliseconds(pauseBetweenAttempts);
}

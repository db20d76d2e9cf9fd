// The ring of pieces, the workers that take its jobs, and the writer that keeps the walk's order.
#include "stamp/pipeline.h"

#include "platform/platform.h"
#include "stamp/specification.h"

#include <functional>
#include <ostream>

namespace {

// Pieces in flight at most: enough to keep every worker busy past a locked file's 0.75 s of
// attempts, few enough that a list of a million lines runs in the memory of a thousand.
constexpr std::size_t windowSize = 4096;

// A worker is started only when this many jobs wait for one, so a run over a few files stamps
// them on the walk's own thread, as fast as ever, and starts none.
constexpr std::size_t jobsWaitingForAWorker = 16;

// Jobs that wait before a sleeping worker is woken for them.
constexpr std::size_t jobsPerWakeUp = 8;

// Jobs a worker takes at once when many wait.
constexpr std::size_t maximumBatch = 32;

using Guard = std::unique_lock<std::mutex>;

PipelineSlot &slotOf(Pipeline &pipeline, std::uint64_t sequence) {
  return pipeline.ring[sequence % pipeline.ring.size()];
}

/// Writes the oldest lines that are known, in order, and frees their slots.
void writeKnownLines(Pipeline &pipeline) {
  std::ostream &output = platform::standardOutput();
  bool wrote = false;
  while (pipeline.nextToWrite < pipeline.nextSequence) {
    PipelineSlot &slot = slotOf(pipeline, pipeline.nextToWrite);
    if (!slot.done)
      break;
    output << slot.line;
    slot.done = false;
    ++pipeline.nextToWrite;
    wrote = true;
  }
  if (wrote && pipeline.walkWaiting)
    pipeline.pieceWritten.notify_one();
}

void makeReady(Pipeline &pipeline, std::uint64_t sequence) {
  pipeline.ready.push_back(sequence);
}

/// Waking a worker costs a system call, more than a file's own work, so sleepers are woken for
/// several jobs at once. Fewer wait only until more come or the walk itself waits, when it
/// stamps them.
void wakeWorkers(Pipeline &pipeline) {
  for (std::size_t waiting = pipeline.ready.size(), woken = 0;
       woken < pipeline.idleWorkers && waiting >= jobsPerWakeUp; ++woken, waiting -= jobsPerWakeUp)
    pipeline.workWaiting.notify_one();
}

/// Marks a job done, lets the next job for its path go, and writes what is known.
void finishJob(Pipeline &pipeline, std::uint64_t sequence) {
  PipelineSlot &slot = slotOf(pipeline, sequence);
  slot.done = true;
  const auto latest = pipeline.latestJobOfPath.find(slot.pathKey);
  if (latest != pipeline.latestJobOfPath.end() && latest->second == sequence)
    pipeline.latestJobOfPath.erase(latest);
  if (slot.successor != 0) {
    makeReady(pipeline, slot.successor);
    slot.successor = 0;
  }
}

/// Takes the oldest ready jobs, a few at a time while many wait so that the lock is taken once
/// for several files, and stamps their files with the lock let go meanwhile. Each job's line is
/// handed back as soon as the lock is free, and all of them before this returns.
void runReadyJobs(Pipeline &pipeline, Guard &guard) {
  std::size_t count = pipeline.ready.size() / (2 * pipeline.workersAllowed);
  count = count < 1 ? 1 : (count > maximumBatch ? maximumBatch : count);
  std::uint64_t batch[maximumBatch];
  for (std::size_t i = 0; i < count; ++i) {
    batch[i] = pipeline.ready.front();
    pipeline.ready.pop_front();
  }
  // No one else touches a running slot, so its path, stamp and line are the job's own.
  guard.unlock();
  std::size_t finished = 0;
  for (std::size_t i = 0; i < count; ++i) {
    PipelineSlot &slot = slotOf(pipeline, batch[i]);
    stampFile(slot.path, slot.shownPath, slot.stamp, pipeline.modeFlags, slot.line);
    if (i + 1 < count && guard.try_lock()) {
      for (; finished <= i; ++finished)
        finishJob(pipeline, batch[finished]);
      writeKnownLines(pipeline);
      guard.unlock();
    }
  }
  guard.lock();
  for (; finished < count; ++finished)
    finishJob(pipeline, batch[finished]);
  writeKnownLines(pipeline);
}

void work(Pipeline &pipeline) {
  Guard guard(pipeline.lock);
  for (;;) {
    if (!pipeline.ready.empty()) {
      runReadyJobs(pipeline, guard);
      continue;
    }
    if (pipeline.stopping)
      return;
    ++pipeline.idleWorkers;
    pipeline.workWaiting.wait(guard);
    --pipeline.idleWorkers;
  }
}

/// Starts a worker for every few jobs that wait while none is idle, up to the number allowed: a
/// run over many locked files has every worker waiting on one of them.
void startWorkersIfNeeded(Pipeline &pipeline) {
  while (pipeline.idleWorkers == 0 && pipeline.workers.size() < pipeline.workersAllowed &&
         pipeline.ready.size() >= jobsWaitingForAWorker &&
         pipeline.workers.size() < pipeline.ready.size() / jobsPerWakeUp)
    pipeline.workers.emplace_back(work, std::ref(pipeline));
}

/// Waits, stamping ready files itself, until `done` holds.
template <typename Condition> void waitUntil(Pipeline &pipeline, Guard &guard, Condition done) {
  while (!done()) {
    if (!pipeline.ready.empty()) {
      startWorkersIfNeeded(pipeline);
      runReadyJobs(pipeline, guard);
      continue;
    }
    pipeline.walkWaiting = true;
    pipeline.pieceWritten.wait(guard);
    pipeline.walkWaiting = false;
  }
}

/// The next slot, once the window has room for it.
PipelineSlot &takeSlot(Pipeline &pipeline, Guard &guard) {
  waitUntil(pipeline, guard, [&pipeline] {
    return pipeline.nextSequence - pipeline.nextToWrite < pipeline.ring.size();
  });
  return slotOf(pipeline, pipeline.nextSequence);
}

/// Puts a job in its slot: ready, or after the earlier job for the same path.
void placeJob(Pipeline &pipeline, PendingPiece &piece, std::uint64_t sequence) {
  PipelineSlot &slot = slotOf(pipeline, sequence);
  slot.path.swap(piece.path);
  slot.shownPath.swap(piece.shownPath);
  slot.stamp = piece.stamp;
  slot.pathKey = std::hash<std::string>()(slot.path);
  slot.successor = 0;
  const auto inserted = pipeline.latestJobOfPath.emplace(slot.pathKey, sequence);
  if (!inserted.second) {
    // The same file is named again while its earlier job is not done: this one follows it, so
    // the run never finds the file held by itself.
    slotOf(pipeline, inserted.first->second).successor = sequence;
    inserted.first->second = sequence;
    return;
  }
  makeReady(pipeline, sequence);
}

/// Puts the pieces the walk gathered in the ring, in their order, waiting for room as needed.
/// While nothing is in flight and too few jobs wait for a worker, the walk does the pieces
/// itself, in order, as with one worker: a run over a few files makes no ring.
bool doPendingOnTheWalk(Pipeline &pipeline) {
  if (!pipeline.workers.empty() || pipeline.nextToWrite != pipeline.nextSequence)
    return false;
  std::size_t jobs = 0;
  for (std::size_t i = 0; i < pipeline.pendingCount; ++i)
    jobs += pipeline.pending[i].isJob ? 1 : 0;
  if (jobs >= jobsWaitingForAWorker)
    return false;
  std::ostream &output = platform::standardOutput();
  for (std::size_t i = 0; i < pipeline.pendingCount; ++i) {
    PendingPiece &piece = pipeline.pending[i];
    if (piece.isJob)
      stampFile(piece.path, piece.shownPath, piece.stamp, pipeline.modeFlags, piece.line);
    output << piece.line;
  }
  pipeline.pendingCount = 0;
  return true;
}

void handOverPending(Pipeline &pipeline) {
  if (pipeline.pendingCount == 0 || doPendingOnTheWalk(pipeline))
    return;
  if (pipeline.ring.empty())
    pipeline.ring.resize(windowSize);
  Guard guard(pipeline.lock);
  for (std::size_t i = 0; i < pipeline.pendingCount; ++i) {
    PendingPiece &piece = pipeline.pending[i];
    PipelineSlot &slot = takeSlot(pipeline, guard);
    const std::uint64_t sequence = pipeline.nextSequence++;
    if (piece.isJob) {
      placeJob(pipeline, piece, sequence);
    } else {
      slot.line.swap(piece.line);
      slot.done = true;
    }
  }
  pipeline.pendingCount = 0;
  writeKnownLines(pipeline);
  wakeWorkers(pipeline);
  startWorkersIfNeeded(pipeline);
}

} // namespace

void startPipeline(Pipeline &pipeline, unsigned workers, const ModeFlags &modeFlags) {
  pipeline.workersAllowed = workers < 1 ? 1 : workers;
  pipeline.modeFlags = modeFlags;
}

void allowMoreWorkers(Pipeline &pipeline, unsigned workers) {
  if (workers > maximumWorkers)
    workers = maximumWorkers;
  if (workers <= pipeline.workersAllowed)
    return;
  // Workers read the number under the lock; with one allowed none has started yet.
  Guard guard(pipeline.lock);
  pipeline.workersAllowed = workers;
}

void reportInTurn(Pipeline &pipeline, const std::string &line) {
  if (pipeline.workersAllowed == 1) {
    platform::standardOutput() << line;
    return;
  }
  PendingPiece &piece = pipeline.pending[pipeline.pendingCount++];
  piece.isJob = false;
  piece.line = line;
  // A message is written as soon as the lines before it are, not when more pieces come.
  handOverPending(pipeline);
}

void stampInTurn(Pipeline &pipeline, const std::string &path, const std::string &shownPath,
                 const FileStamp &stamp) {
  if (pipeline.workersAllowed == 1) {
    std::string line;
    stampFile(path, shownPath, stamp, pipeline.modeFlags, line);
    platform::standardOutput() << line;
    return;
  }
  PendingPiece &piece = pipeline.pending[pipeline.pendingCount++];
  piece.isJob = true;
  piece.path = path;
  piece.shownPath = shownPath;
  piece.stamp = stamp;
  if (pipeline.pendingCount == piecesPerHandOver)
    handOverPending(pipeline);
}

void waitForEarlierPieces(Pipeline &pipeline) {
  if (pipeline.workersAllowed == 1)
    return;
  handOverPending(pipeline);
  Guard guard(pipeline.lock);
  waitUntil(pipeline, guard, [&pipeline] { return pipeline.nextToWrite == pipeline.nextSequence; });
}

void stopPipeline(Pipeline &pipeline) {
  waitForEarlierPieces(pipeline);
  {
    Guard guard(pipeline.lock);
    pipeline.stopping = true;
  }
  pipeline.workWaiting.notify_all();
  for (std::thread &worker : pipeline.workers)
    worker.join();
  pipeline.workers.clear();
}

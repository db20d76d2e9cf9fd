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
    if (slot.state != PipelineSlot::State::Done)
      break;
    output << slot.line;
    slot.state = PipelineSlot::State::Free;
    ++pipeline.nextToWrite;
    wrote = true;
  }
  if (wrote && pipeline.walkWaiting)
    pipeline.pieceWritten.notify_one();
}

void makeReady(Pipeline &pipeline, std::uint64_t sequence) {
  slotOf(pipeline, sequence).state = PipelineSlot::State::Ready;
  pipeline.ready.push_back(sequence);
  if (pipeline.idleWorkers > 0)
    pipeline.workWaiting.notify_one();
}

/// Takes the oldest ready job and stamps its file with the lock let go meanwhile.
void runReadyJob(Pipeline &pipeline, Guard &guard) {
  const std::uint64_t sequence = pipeline.ready.front();
  pipeline.ready.pop_front();
  PipelineSlot &slot = slotOf(pipeline, sequence);
  slot.state = PipelineSlot::State::Running;
  // No one else touches a running slot, so its path, stamp and line are the job's own.
  guard.unlock();
  stampFile(slot.path, slot.shownPath, slot.stamp, pipeline.modeFlags, slot.line);
  guard.lock();
  slot.state = PipelineSlot::State::Done;
  const auto latest = pipeline.latestJobOfPath.find(slot.pathKey);
  if (latest != pipeline.latestJobOfPath.end() && latest->second == sequence)
    pipeline.latestJobOfPath.erase(latest);
  if (slot.successor != 0) {
    makeReady(pipeline, slot.successor);
    slot.successor = 0;
  }
  writeKnownLines(pipeline);
}

void work(Pipeline &pipeline) {
  Guard guard(pipeline.lock);
  for (;;) {
    if (!pipeline.ready.empty()) {
      runReadyJob(pipeline, guard);
      continue;
    }
    if (pipeline.stopping)
      return;
    ++pipeline.idleWorkers;
    pipeline.workWaiting.wait(guard);
    --pipeline.idleWorkers;
  }
}

void startWorkerIfNeeded(Pipeline &pipeline) {
  if (pipeline.idleWorkers > 0 || pipeline.workers.size() >= pipeline.workersAllowed ||
      pipeline.ready.size() < jobsWaitingForAWorker)
    return;
  pipeline.workers.emplace_back(work, std::ref(pipeline));
}

/// Waits, stamping ready files itself, until `done` holds.
template <typename Condition> void waitUntil(Pipeline &pipeline, Guard &guard, Condition done) {
  while (!done()) {
    if (!pipeline.ready.empty()) {
      runReadyJob(pipeline, guard);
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

} // namespace

void startPipeline(Pipeline &pipeline, unsigned workers, const ModeFlags &modeFlags) {
  pipeline.workersAllowed = workers < 1 ? 1 : workers;
  pipeline.modeFlags = modeFlags;
  if (pipeline.workersAllowed > 1)
    pipeline.ring.resize(windowSize);
}

void reportInTurn(Pipeline &pipeline, const std::string &line) {
  if (pipeline.workersAllowed == 1) {
    platform::standardOutput() << line;
    return;
  }
  Guard guard(pipeline.lock);
  PipelineSlot &slot = takeSlot(pipeline, guard);
  slot.line = line;
  slot.state = PipelineSlot::State::Done;
  ++pipeline.nextSequence;
  writeKnownLines(pipeline);
}

void stampInTurn(Pipeline &pipeline, const std::string &path, const std::string &shownPath,
                 const FileStamp &stamp) {
  if (pipeline.workersAllowed == 1) {
    std::string line;
    stampFile(path, shownPath, stamp, pipeline.modeFlags, line);
    platform::standardOutput() << line;
    return;
  }
  const std::size_t key = std::hash<std::string>()(path);
  Guard guard(pipeline.lock);
  PipelineSlot &slot = takeSlot(pipeline, guard);
  const std::uint64_t sequence = pipeline.nextSequence++;
  slot.path = path;
  slot.shownPath = shownPath;
  slot.stamp = stamp;
  slot.pathKey = key;
  slot.successor = 0;
  const auto inserted = pipeline.latestJobOfPath.emplace(key, sequence);
  if (!inserted.second) {
    // The same file is named again while its earlier job is not done: this one follows it, so
    // the run never finds the file held by itself.
    slotOf(pipeline, inserted.first->second).successor = sequence;
    inserted.first->second = sequence;
    slot.state = PipelineSlot::State::Blocked;
    return;
  }
  makeReady(pipeline, sequence);
  startWorkerIfNeeded(pipeline);
}

void waitForEarlierPieces(Pipeline &pipeline) {
  if (pipeline.workersAllowed == 1)
    return;
  Guard guard(pipeline.lock);
  waitUntil(pipeline, guard,
            [&pipeline] { return pipeline.nextToWrite == pipeline.nextSequence; });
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

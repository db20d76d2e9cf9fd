// The ring of pieces, the queues of ready and waiting jobs, the claims that keep two jobs off one
// file, the workers, and the one writer that keeps the walk's order.
#include "stamp/pipeline.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <new>
#include <ostream>

namespace {

// The texts of the pieces in flight at most, so that long paths (25,600 bytes is allowed) keep
// the run within a few MiB of one that stamps one file after another.
constexpr std::size_t windowBytes = std::size_t{4} << 20;

// Room a written slot keeps for each of its texts: a path of a usual length. At most 3 MiB over
// a full ring, counted against windowBytes while kept.
constexpr std::size_t keptTextRoom = 256;

// The room of the writer's text, kept for the whole run: it takes lines from their slots while
// they fit, then writes them.
constexpr std::size_t writeRoom = 16 * 1024;

// A worker is started only when this many jobs wait for one, so a run over a few files stamps
// them on the walk's own thread, as fast as ever, and starts none.
constexpr std::size_t jobsWaitingForAWorker = 16;

// Jobs that wait before a sleeping worker is woken for them.
constexpr std::size_t jobsPerWakeUp = 8;

// Jobs a worker takes at once when many wait.
constexpr std::size_t maximumBatch = 32;
static_assert(2 * maximumBatch <= keptOutcomes, "a batch and a run of one file's names fit");
static_assert((windowSlots & (windowSlots - 1)) == 0 && windowSlots % slotsPerChunk == 0 &&
                  slotsPerChunk >= piecesPerHandOver &&
                  (piecesPerHandOver & (piecesPerHandOver - 1)) == 0,
              "the ready jobs' ring takes sizes that are powers of two");

// The room a job's line takes besides its shown path: the stamp ("MM/DD/YYYY HH:MM:SS"), two
// spaces and the line end ("Could not open: " and the line end take less). It is given to the
// job before any attempt, so that a file is never stamped and then left without its line.
constexpr std::size_t lineRoomBesidesPath = 19 + 2 + 1;

// A done job's follower: the walk finds its file's earlier name done and places the next ready.
constexpr std::uint64_t finishedFollower = ~std::uint64_t{0};

using Guard = std::unique_lock<std::mutex>;

std::size_t ringIndexOf(const Pipeline &pipeline, std::uint64_t sequence) {
  return static_cast<std::size_t>(sequence - pipeline.ringBase) & (windowSlots - 1);
}

PipelineSlot &slotOf(Pipeline &pipeline, std::uint64_t sequence) {
  const std::size_t index = ringIndexOf(pipeline, sequence);
  return pipeline.ringChunks[index / slotsPerChunk][index % slotsPerChunk];
}

/// One worker allowed: the walk does each job whole, its pauses slept, before the next.
bool isInLine(const Pipeline &pipeline) {
  return pipeline.workersAllowed == 1;
}

// --- The ready jobs ---

void pushReady(Pipeline &pipeline, std::uint64_t sequence) {
  ReadyJobs &ready = pipeline.ready;
  ready.jobs[(ready.first + ready.count++) & (ready.jobs.size() - 1)] = sequence;
}

std::uint64_t popReady(Pipeline &pipeline) {
  ReadyJobs &ready = pipeline.ready;
  const std::uint64_t sequence = ready.jobs[ready.first];
  ready.first = (ready.first + 1) & (ready.jobs.size() - 1);
  --ready.count;
  return sequence;
}

/// A written slot keeps the room of a text of a usual length for the next piece in it, so that
/// most pieces need no allocation; a longer one's room is given back. What it keeps counts
/// against the window's bytes until the slot is taken again.
std::size_t giveBackRoom(std::string &text) {
  if (text.capacity() > keptTextRoom)
    std::string().swap(text);
  else
    text.clear();
  return text.capacity();
}

// --- Writing the report in the walk's order ---

/// Moves the oldest slot's line, when it is to be written, to the writer's text, and frees the
/// slot. The writer's text keeps its room for the whole run, so writing needs no memory: a line
/// that does not fit beside the lines taken already waits for the next round (false), and one
/// longer than the room is taken whole, its text swapped in.
bool takeLine(Pipeline &pipeline, PipelineSlot &slot) {
  FileJob &job = slot.job;
  std::string &toWrite = pipeline.toWrite;
  const bool firstOfMatches = slot.kind == PieceKind::Job && slot.firstMatch;
  bool writes = !job.line.empty();
  if (slot.kind == PieceKind::MessageIfNoFile)
    writes = !pipeline.matchesGaveLine;
  if (writes && toWrite.size() + job.line.size() > toWrite.capacity()) {
    if (!toWrite.empty())
      return false;
    toWrite.swap(job.line);
  } else if (writes) {
    toWrite += job.line;
  }
  if (firstOfMatches)
    pipeline.matchesGaveLine = false;
  if (slot.kind == PieceKind::Job && writes)
    pipeline.matchesGaveLine = true;
  slot.done = false;
  pipeline.bytesInFlight -= slot.bytes;
  slot.keptBytes = giveBackRoom(job.path) + giveBackRoom(job.shownPath) + giveBackRoom(job.line);
  pipeline.bytesKept += slot.keptBytes;
  ++pipeline.nextToWrite;
  return true;
}

/// Writes the oldest lines that are known, in order, with the lock let go while the output takes
/// them: a slow reader of the report stalls this thread only. One thread writes at a time; one
/// that finds another writing leaves its lines to it.
void writeKnownLines(Pipeline &pipeline, Guard &guard) {
  if (pipeline.writing)
    return;
  pipeline.writing = true;
  std::ostream &output = platform::standardOutput();
  while (pipeline.nextToWrite < pipeline.nextSequence &&
         slotOf(pipeline, pipeline.nextToWrite).done) {
    pipeline.toWrite.clear();
    while (pipeline.nextToWrite < pipeline.nextSequence) {
      PipelineSlot &slot = slotOf(pipeline, pipeline.nextToWrite);
      if (!slot.done || !takeLine(pipeline, slot))
        break;
    }
    if (pipeline.walkWaiting)
      pipeline.pieceWritten.notify_one();
    if (pipeline.toWrite.empty())
      continue;
    guard.unlock();
    output << pipeline.toWrite;
    guard.lock();
  }
  pipeline.toWrite.clear();
  pipeline.writing = false;
  if (pipeline.walkWaiting)
    pipeline.pieceWritten.notify_one();
}

bool isEverythingWritten(const Pipeline &pipeline) {
  return pipeline.nextToWrite == pipeline.nextSequence && !pipeline.writing;
}

// --- Claims: one job of the run at a time on one file ---

std::size_t bucketOf(const platform::FileIdentity &identity) {
  return static_cast<std::size_t>((identity.file * 31 + identity.device) % claimBuckets);
}

/// true: the job may go on, holding the file's claim when its identity is known. false: another
/// job holds the file; this one waits, parked with the claim, until that one is done. The jobs
/// parked for a file are kept in the walk's order, however the threads that checked them ran,
/// so the file's names are stamped one after another as the walk named them.
bool claimFile(Pipeline &pipeline, std::uint64_t sequence, PipelineSlot &slot) {
  const platform::FileIdentity &identity = slot.job.identity;
  if (!identity.known)
    return true;
  const std::size_t bucket = bucketOf(identity);
  std::lock_guard<std::mutex> guard(pipeline.claimLocks[bucket % claimStripes]);
  for (std::uint64_t holder = pipeline.claims[bucket]; holder != 0;
       holder = slotOf(pipeline, holder).nextHolder) {
    PipelineSlot &holding = slotOf(pipeline, holder);
    if (!platform::isSameFile(holding.job.identity, identity))
      continue;
    std::uint64_t *place = &holding.nextWaiting;
    while (*place != 0 && *place < sequence)
      place = &slotOf(pipeline, *place).nextWaiting;
    slot.nextWaiting = *place;
    *place = sequence;
    return false;
  }
  slot.nextHolder = pipeline.claims[bucket];
  slot.nextWaiting = 0;
  pipeline.claims[bucket] = sequence;
  slot.holdsClaim = true;
  return true;
}

/// The walk's order for a job whose file the search told, found as the job is put in its slot:
/// the last earlier name of the same file still in flight, 0 for none. The walk keeps, for each
/// bucket of identities, the last job it placed there, each job the one placed there before it;
/// a chain goes back in the walk's order, so it ends at the first job already written. Only the
/// walk reads and writes the chains, so they take no lock.
std::uint64_t earlierNameInFlight(Pipeline &pipeline, std::uint64_t sequence, PipelineSlot &slot) {
  const platform::FileIdentity &identity = slot.job.identity;
  std::uint64_t &last = pipeline.walkNames[static_cast<std::size_t>(
      (identity.file * 31 + identity.device) % walkNameBuckets)];
  std::uint64_t earlier = 0;
  for (std::uint64_t placed = last; placed >= pipeline.nextToWrite && placed != 0;
       placed = slotOf(pipeline, placed).placedBefore) {
    if (platform::isSameFile(slotOf(pipeline, placed).job.identity, identity)) {
      earlier = placed;
      break;
    }
  }
  slot.placedBefore = last;
  last = sequence;
  return earlier;
}

/// Parks the job behind the earlier name of its file: true while that one is not done, which
/// then runs this one itself; false when it is done already and this one is ready.
bool waitsBehind(Pipeline &pipeline, std::uint64_t earlier, std::uint64_t sequence) {
  std::uint64_t expected = 0;
  return slotOf(pipeline, earlier)
      .follower.compare_exchange_strong(expected, sequence, std::memory_order_acq_rel);
}

/// Gives up a done job's claim: to the oldest job waiting for the file, whose number comes back
/// and which takes the holder's place (0 when none waits).
std::uint64_t releaseFile(Pipeline &pipeline, std::uint64_t holder,
                          const platform::FileIdentity &identity) {
  const std::size_t bucket = bucketOf(identity);
  std::lock_guard<std::mutex> guard(pipeline.claimLocks[bucket % claimStripes]);
  std::uint64_t *place = &pipeline.claims[bucket];
  while (*place != holder)
    place = &slotOf(pipeline, *place).nextHolder;
  const PipelineSlot &holding = slotOf(pipeline, holder);
  const std::uint64_t next = holding.nextWaiting;
  if (next == 0) {
    *place = holding.nextHolder;
    return 0;
  }
  // The first waiting job holds the file now; the others wait on after it, as they were.
  slotOf(pipeline, next).nextHolder = holding.nextHolder;
  *place = next;
  return next;
}

// --- Running jobs ---

/// Runs a job as far as it goes now, with the lock let go. A job that leaves a file's claim
/// hands it to the job waiting for that file, which this thread then runs at once: one file's
/// many names follow each other without a hand-over between threads.
void handBack(Pipeline &pipeline, Guard &guard, JobOutcomes &outcomes);

void runJob(Pipeline &pipeline, Guard &guard, std::uint64_t sequence, JobOutcomes &outcomes,
            bool inLine) {
  for (;;) {
    PipelineSlot &slot = slotOf(pipeline, sequence);
    FileJob &job = slot.job;
    JobStep step = JobStep::Checked;
    if (!job.checked) {
      step = checkFile(job);
      // One job at a time runs in line, so it never meets another on its file. A job the walk
      // found the earlier names of its file for waited for them already.
      if (step == JobStep::Checked && !inLine && !slot.inWalkOrder &&
          !claimFile(pipeline, sequence, slot))
        return;
    }
    if (step == JobStep::Checked && inLine) {
      stampFileInLine(job, pipeline.modeFlags);
      step = JobStep::Done;
    } else if (step == JobStep::Checked) {
      step = attemptFile(job, pipeline.modeFlags);
    }
    if (step == JobStep::TryLater) {
      // The pause is scheduled, not slept: the thread goes on with other files. The clock
      // counts whole milliseconds, so one more keeps every pause at least as long as asked.
      slot.due = platform::elapsedMilliseconds() + pauseBetweenAttempts + 1;
      outcomes.later[outcomes.laterCount++] = sequence;
      return;
    }
    outcomes.done[outcomes.doneCount++] = sequence;
    // The file goes to its next name before the job is handed back: once handed back, the slot
    // may be written and taken for another piece.
    std::uint64_t next = 0;
    if (slot.inWalkOrder) {
      next = slot.follower.exchange(finishedFollower, std::memory_order_acq_rel);
    } else if (slot.holdsClaim) {
      slot.holdsClaim = false;
      next = releaseFile(pipeline, sequence, job.identity);
      if (next != 0)
        slotOf(pipeline, next).holdsClaim = true;
    }
    if (next == 0)
      return;
    // A long run of one file's names hands its lines back as it goes, not all at its end, and
    // waits for the lock rather than outgrow the room its outcomes have.
    if (outcomes.doneCount >= maximumBatch &&
        (guard.try_lock() || outcomes.doneCount + maximumBatch >= keptOutcomes)) {
      if (!guard.owns_lock())
        guard.lock();
      handBack(pipeline, guard, outcomes);
      guard.unlock();
    }
    sequence = next;
  }
}

/// Hands back, under the lock, what became of the jobs run since the last time, and writes the
/// lines that are known now.
void handBack(Pipeline &pipeline, Guard &guard, JobOutcomes &outcomes) {
  for (std::size_t i = 0; i < outcomes.doneCount; ++i)
    slotOf(pipeline, outcomes.done[i]).done = true;
  if (outcomes.laterCount > 0) {
    // A sleeping worker that had no due time to wake for is woken to take one.
    if (pipeline.waiting.empty() && pipeline.idleWorkers > 0)
      pipeline.workWaiting.notify_one();
    for (std::size_t i = 0; i < outcomes.laterCount; ++i) {
      const std::uint64_t sequence = outcomes.later[i];
      pipeline.waiting.push_back(DueJob{slotOf(pipeline, sequence).due, sequence});
      std::push_heap(pipeline.waiting.begin(), pipeline.waiting.end(), std::greater<DueJob>());
    }
  }
  outcomes.doneCount = 0;
  outcomes.laterCount = 0;
  writeKnownLines(pipeline, guard);
}

/// Moves the jobs whose next attempt is due to the ready ones.
void readyDueJobs(Pipeline &pipeline) {
  if (pipeline.waiting.empty())
    return;
  const std::uint64_t now = platform::elapsedMilliseconds();
  while (!pipeline.waiting.empty() && pipeline.waiting.front().due <= now) {
    std::pop_heap(pipeline.waiting.begin(), pipeline.waiting.end(), std::greater<DueJob>());
    pushReady(pipeline, pipeline.waiting.back().sequence);
    pipeline.waiting.pop_back();
  }
}

/// How long a thread with nothing ready may sleep before the earliest waiting job is due.
std::chrono::milliseconds untilEarliestDue(const Pipeline &pipeline) {
  const std::uint64_t now = platform::elapsedMilliseconds();
  const std::uint64_t due = pipeline.waiting.front().due;
  return std::chrono::milliseconds(due > now ? due - now : 0);
}

/// Takes the oldest ready jobs, a few at a time while many wait so that the lock is taken once
/// for several files, and runs them with the lock let go. What became of them is handed back as
/// soon as the lock is free, and all of it before this returns.
void runReadyJobs(Pipeline &pipeline, Guard &guard, JobOutcomes &outcomes) {
  const bool inLine = isInLine(pipeline);
  // On one worker no other thread waits for jobs or for the lock: the walk takes every ready job
  // (at most a hand-over's) and hands them back, their lines with them, once all are done, which
  // costs a tenth of a file's work less than handing each back on its own.
  std::size_t count =
      inLine ? pipeline.ready.count : pipeline.ready.count / (2 * pipeline.workersAllowed);
  count = count < 1 ? 1 : (count > maximumBatch ? maximumBatch : count);
  std::uint64_t batch[maximumBatch];
  for (std::size_t i = 0; i < count; ++i)
    batch[i] = popReady(pipeline);
  // No one else touches a running slot, so its job is this thread's own.
  guard.unlock();
  for (std::size_t i = 0; i < count; ++i) {
    runJob(pipeline, guard, batch[i], outcomes, inLine);
    if (!inLine && i + 1 < count && guard.try_lock()) {
      handBack(pipeline, guard, outcomes);
      guard.unlock();
    }
  }
  guard.lock();
  handBack(pipeline, guard, outcomes);
}

void work(void *argument) {
  Pipeline &pipeline = *static_cast<Pipeline *>(argument);
  JobOutcomes outcomes;
  Guard guard(pipeline.lock);
  for (;;) {
    readyDueJobs(pipeline);
    if (pipeline.ready.count > 0) {
      runReadyJobs(pipeline, guard, outcomes);
      continue;
    }
    if (pipeline.stopping)
      return;
    ++pipeline.idleWorkers;
    if (pipeline.waiting.empty())
      pipeline.workWaiting.wait(guard);
    else
      pipeline.workWaiting.wait_for(guard, untilEarliestDue(pipeline));
    --pipeline.idleWorkers;
  }
}

/// Waking a worker costs a system call, more than a file's own work, so sleepers are woken for
/// several jobs at once. Fewer wait only until more come or the walk itself waits, when it
/// stamps them.
void wakeWorkers(Pipeline &pipeline) {
  for (std::size_t waiting = pipeline.ready.count, woken = 0;
       woken < pipeline.idleWorkers && waiting >= jobsPerWakeUp; ++woken, waiting -= jobsPerWakeUp)
    pipeline.workWaiting.notify_one();
}

/// Starts a worker for every few jobs that wait while none is idle, up to the number allowed. A
/// worker the system will not start (a process cap, no memory) leaves the run with those it has,
/// or with the walk alone, which then does one file after another, its pauses slept, in the
/// memory of a run on one worker: the same work with the same report.
void startWorkersIfNeeded(Pipeline &pipeline) {
  while (!pipeline.workersRefused && pipeline.idleWorkers == 0 &&
         pipeline.workers.size() < pipeline.workersAllowed &&
         pipeline.ready.count >= jobsWaitingForAWorker &&
         pipeline.workers.size() < pipeline.ready.count / jobsPerWakeUp) {
    platform::ThreadHandle worker;
    if (platform::startThread(work, &pipeline, worker) != 0) {
      pipeline.workersRefused = true;
      if (pipeline.workers.empty()) {
        pipeline.workersAllowed = 1;
        pipeline.workersWithoutRoom = true;
      }
      return;
    }
    pipeline.workers.push_back(worker);
  }
}

/// Waits, stamping ready files itself and trying waiting ones when they are due, until `done`
/// holds.
template <typename Condition> void waitUntil(Pipeline &pipeline, Guard &guard, Condition done) {
  while (!done()) {
    readyDueJobs(pipeline);
    if (pipeline.ready.count > 0) {
      if (!isInLine(pipeline))
        startWorkersIfNeeded(pipeline);
      runReadyJobs(pipeline, guard, pipeline.walkOutcomes);
      continue;
    }
    // Lines the walk handed in itself may be all that is left to write.
    writeKnownLines(pipeline, guard);
    if (done())
      return;
    pipeline.walkWaiting = true;
    if (pipeline.waiting.empty())
      pipeline.pieceWritten.wait(guard);
    else
      pipeline.pieceWritten.wait_for(guard, untilEarliestDue(pipeline));
    pipeline.walkWaiting = false;
  }
}

// --- Handing pieces in ---

/// Whether the window has room for one more piece. The first piece always has room, however
/// long its texts.
bool hasRoom(const Pipeline &pipeline) {
  const std::uint64_t inFlight = pipeline.nextSequence - pipeline.nextToWrite;
  return inFlight < windowSlots &&
         (inFlight == 0 || pipeline.bytesInFlight + pipeline.bytesKept < windowBytes);
}

/// Whether the next piece's slot is there, taking its chunk where it is not. false when the
/// memory could not be had while pieces are in flight, whose writing gives some back; with none
/// in flight the walk has no room at all, and the failure goes on to its caller.
bool hasSlotRoom(Pipeline &pipeline) {
  std::unique_ptr<PipelineSlot[]> &chunk =
      pipeline.ringChunks[ringIndexOf(pipeline, pipeline.nextSequence) / slotsPerChunk];
  if (chunk)
    return true;
  try {
    chunk.reset(new PipelineSlot[slotsPerChunk]);
  } catch (const std::bad_alloc &) {
    if (pipeline.nextSequence == pipeline.nextToWrite)
      throw;
    return false;
  }
  return true;
}

/// Puts a job in its slot, ready, or waiting behind an earlier name of its file. One whose file
/// the search did not tell meets the claim of an earlier job on it once it has checked the file,
/// and waits for it there.
void placeJob(Pipeline &pipeline, PendingPiece &piece, PipelineSlot &slot, std::uint64_t sequence) {
  FileJob &job = slot.job;
  prepareJob(job, piece.path, piece.shownPath, piece.stamp, piece.kindKnown, piece.identity);
  // The room for the line, taken by the walk with the texts.
  job.line.swap(piece.line);
  slot.bytes =
      job.path.capacity() + job.shownPath.capacity() + job.line.capacity() + sizeof(PipelineSlot);
  slot.inWalkOrder = job.identity.known && pipeline.workersHaveRoom && !isInLine(pipeline);
  slot.follower.store(0, std::memory_order_relaxed);
  if (slot.inWalkOrder) {
    const std::uint64_t earlier = earlierNameInFlight(pipeline, sequence, slot);
    if (earlier != 0 && waitsBehind(pipeline, earlier, sequence))
      return;
  }
  pushReady(pipeline, sequence);
}

void placePiece(Pipeline &pipeline, PendingPiece &piece) {
  const std::uint64_t sequence = pipeline.nextSequence++;
  PipelineSlot &slot = slotOf(pipeline, sequence);
  slot.kind = piece.kind;
  slot.firstMatch = piece.firstMatch;
  // The room the slot kept goes to the piece handed in, or is counted with this one.
  pipeline.bytesKept -= slot.keptBytes;
  slot.keptBytes = 0;
  slot.holdsClaim = false;
  slot.inWalkOrder = false;
  slot.done = false;
  if (piece.kind == PieceKind::Job) {
    placeJob(pipeline, piece, slot, sequence);
  } else {
    slot.job.line.swap(piece.line);
    slot.bytes = slot.job.line.capacity() + slot.job.path.capacity() +
                 slot.job.shownPath.capacity() + sizeof(PipelineSlot);
    slot.done = true;
  }
  pipeline.bytesInFlight += slot.bytes;
}

/// Takes the room that workers work in besides what the window grows to: the claims and the
/// workers' handles, whatever their number. Without it the walk stamps every file itself.
void prepareWorkers(Pipeline &pipeline) {
  try {
    pipeline.claims.assign(claimBuckets, 0);
    pipeline.walkNames.assign(walkNameBuckets, 0);
    pipeline.workers.reserve(maximumWorkers);
    pipeline.workersHaveRoom = true;
  } catch (const std::bad_alloc &) {
    pipeline.workersWithoutRoom = true;
    pipeline.workersAllowed = 1;
  }
}

/// Whether the ready and waiting jobs have room for every piece in flight and one more, taking
/// more (twice as much, up to the window) where they have not: the walk takes it, under the
/// lock, so that a worker never needs memory to make a job ready or let it wait. false when the
/// memory could not be had: the walk then waits for pieces to be written, as for a full window.
/// On one worker every job of a hand-over is done before the next, so its room never grows.
bool hasBookkeepingRoom(Pipeline &pipeline) {
  const std::size_t needed =
      static_cast<std::size_t>(pipeline.nextSequence - pipeline.nextToWrite) + 1;
  ReadyJobs &ready = pipeline.ready;
  try {
    if (needed > ready.jobs.size()) {
      std::vector<std::uint64_t> grown(std::min(2 * ready.jobs.size(), windowSlots));
      for (std::size_t i = 0; i < ready.count; ++i)
        grown[i] = ready.jobs[(ready.first + i) & (ready.jobs.size() - 1)];
      ready.jobs.swap(grown);
      ready.first = 0;
    }
    if (!isInLine(pipeline) && needed > pipeline.waiting.capacity())
      pipeline.waiting.reserve(std::min(2 * needed, windowSlots));
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

/// Takes the room the run works in, at its first hand-over: the writer's text and, on one
/// worker, ready jobs for one hand-over (it does every job of one before the next). The ring's
/// chunks come as the pieces need them.
void prepareWindow(Pipeline &pipeline) {
  pipeline.toWrite.reserve(writeRoom);
  if (pipeline.ready.jobs.size() < piecesPerHandOver)
    pipeline.ready.jobs.resize(piecesPerHandOver);
  if (!isInLine(pipeline))
    prepareWorkers(pipeline);
  pipeline.windowTaken = true;
}

/// The pieces from `placed` on keep their turn, first among the pending ones, for the next
/// hand-over.
void keepUnplaced(Pipeline &pipeline, std::size_t placed) {
  if (placed == 0)
    return;
  for (std::size_t i = placed; i < pipeline.pendingCount; ++i)
    std::swap(pipeline.pending[i - placed], pipeline.pending[i]);
  pipeline.pendingCount -= placed;
}

/// Puts the pieces the walk gathered in the ring, in their order, waiting for room as needed.
/// With one worker allowed, the walk then does them; otherwise they wait for the workers, or for
/// the walk's next wait. Without memory for a slot, the pieces not placed stay pending.
void handOverPending(Pipeline &pipeline) {
  if (pipeline.pendingCount == 0)
    return;
  if (!pipeline.windowTaken)
    prepareWindow(pipeline);
  Guard guard(pipeline.lock);
  // With nothing in flight, no slot or claim is in use: the ring starts again at its first
  // slot, so that a run of short hand-overs lives in one chunk.
  if (pipeline.nextToWrite == pipeline.nextSequence)
    pipeline.ringBase = pipeline.nextSequence;
  std::size_t placed = 0;
  try {
    for (; placed < pipeline.pendingCount; ++placed) {
      waitUntil(pipeline, guard, [&pipeline] {
        return hasRoom(pipeline) && hasBookkeepingRoom(pipeline) && hasSlotRoom(pipeline);
      });
      placePiece(pipeline, pipeline.pending[placed]);
    }
  } catch (const std::bad_alloc &) {
    keepUnplaced(pipeline, placed);
    throw;
  }
  pipeline.pendingCount = 0;
  if (isInLine(pipeline)) {
    waitUntil(pipeline, guard, [&pipeline] { return isEverythingWritten(pipeline); });
    return;
  }
  writeKnownLines(pipeline, guard);
  readyDueJobs(pipeline);
  wakeWorkers(pipeline);
  startWorkersIfNeeded(pipeline);
}

/// Hands over the pending pieces once a hand-over's worth is gathered.
void handOverWhenFull(Pipeline &pipeline) {
  if (pipeline.pendingCount == piecesPerHandOver)
    withRoomOfOneWorker(pipeline, [&pipeline] { handOverPending(pipeline); });
}

/// A message of the walk's own, its text taken before it counts as pending.
void handInMessage(Pipeline &pipeline, PieceKind kind, const std::string &line) {
  withRoomOfOneWorker(pipeline, [&] { pipeline.pending[pipeline.pendingCount].line.assign(line); });
  PendingPiece &piece = pipeline.pending[pipeline.pendingCount++];
  piece.kind = kind;
  piece.firstMatch = false;
  piece.kindKnown = true;
  piece.identity = platform::FileIdentity{};
  // A message waits with the jobs for the next hand-over: a message every few names must not
  // keep the jobs between them from gathering for a worker.
  handOverWhenFull(pipeline);
}

/// Ends the workers once every piece is written; the pipeline may take new ones afterwards.
void endWorkers(Pipeline &pipeline) {
  {
    Guard guard(pipeline.lock);
    pipeline.stopping = true;
  }
  pipeline.workWaiting.notify_all();
  for (platform::ThreadHandle &worker : pipeline.workers)
    platform::joinThread(worker);
  pipeline.workers.clear();
  Guard guard(pipeline.lock);
  pipeline.stopping = false;
}

} // namespace

void startPipeline(Pipeline &pipeline, unsigned workers, const ModeFlags &modeFlags) {
  pipeline.workersAllowed = workers < 1 ? 1 : (workers > maximumWorkers ? maximumWorkers : workers);
  pipeline.modeFlags = modeFlags;
}

void allowMoreWorkers(Pipeline &pipeline, unsigned workers) {
  Guard guard(pipeline.lock);
  const unsigned capped = workers > maximumWorkers ? maximumWorkers : workers;
  if (capped <= pipeline.workersAllowed || pipeline.workersWithoutRoom)
    return;
  if (pipeline.windowTaken && !pipeline.workersHaveRoom)
    prepareWorkers(pipeline);
  if (!pipeline.workersWithoutRoom)
    pipeline.workersAllowed = capped;
}

void reportInTurn(Pipeline &pipeline, const std::string &line) {
  handInMessage(pipeline, PieceKind::Message, line);
}

void reportIfNoFileInTurn(Pipeline &pipeline, const std::string &line) {
  handInMessage(pipeline, PieceKind::MessageIfNoFile, line);
}

void stampInTurn(Pipeline &pipeline, const std::string &path, const std::string &shownPath,
                 const FileStamp &stamp, bool firstMatch, bool kindKnown,
                 const platform::FileIdentity &identity) {
  // Every room the job needs, its line's among it, is taken before it counts as pending.
  withRoomOfOneWorker(pipeline, [&] {
    PendingPiece &piece = pipeline.pending[pipeline.pendingCount];
    piece.path.assign(path);
    piece.shownPath.assign(shownPath);
    piece.line.clear();
    piece.line.reserve(shownPath.size() + lineRoomBesidesPath);
  });
  PendingPiece &piece = pipeline.pending[pipeline.pendingCount++];
  piece.kind = PieceKind::Job;
  piece.firstMatch = firstMatch;
  piece.kindKnown = kindKnown;
  piece.identity = identity;
  piece.stamp = stamp;
  handOverWhenFull(pipeline);
}

void waitForEarlierPieces(Pipeline &pipeline) {
  withRoomOfOneWorker(pipeline, [&pipeline] { handOverPending(pipeline); });
  if (!pipeline.windowTaken)
    return;
  Guard guard(pipeline.lock);
  waitUntil(pipeline, guard, [&pipeline] { return isEverythingWritten(pipeline); });
}

void stopPipeline(Pipeline &pipeline) {
  waitForEarlierPieces(pipeline);
  endWorkers(pipeline);
}

bool giveUpWorkersForRoom(Pipeline &pipeline) {
  if (!pipeline.windowTaken)
    return false;
  // The pieces in flight give their texts back once written, as one worker's would have been.
  bool gaveUp = pipeline.nextSequence != pipeline.nextToWrite;
  {
    Guard guard(pipeline.lock);
    waitUntil(pipeline, guard, [&pipeline] { return isEverythingWritten(pipeline); });
  }
  gaveUp = gaveUp || !pipeline.workers.empty() || !isInLine(pipeline);
  endWorkers(pipeline);
  Guard guard(pipeline.lock);
  pipeline.workersAllowed = 1;
  pipeline.workersWithoutRoom = true;
  std::vector<DueJob>().swap(pipeline.waiting);
  std::vector<std::uint64_t>().swap(pipeline.claims);
  std::vector<std::uint64_t>().swap(pipeline.walkNames);
  std::vector<platform::ThreadHandle>().swap(pipeline.workers);
  pipeline.workersHaveRoom = false;
  if (pipeline.ready.jobs.size() > piecesPerHandOver) {
    std::vector<std::uint64_t>(piecesPerHandOver).swap(pipeline.ready.jobs);
    pipeline.ready.first = 0;
    gaveUp = true;
  }
  // Nothing is in flight: the ring starts again in its first chunk, and the others go.
  pipeline.ringBase = pipeline.nextSequence;
  for (std::size_t i = 1; i < windowSlots / slotsPerChunk; ++i) {
    if (!pipeline.ringChunks[i])
      continue;
    for (std::size_t slot = 0; slot < slotsPerChunk; ++slot)
      pipeline.bytesKept -= pipeline.ringChunks[i][slot].keptBytes;
    pipeline.ringChunks[i].reset();
    gaveUp = true;
  }
  return gaveUp;
}

void endForWantOfMemory(Pipeline &pipeline) {
  pipeline.pendingCount = 0;
  if (pipeline.windowTaken) {
    Guard guard(pipeline.lock);
    waitUntil(pipeline, guard, [&pipeline] { return isEverythingWritten(pipeline); });
  }
  endWorkers(pipeline);
}

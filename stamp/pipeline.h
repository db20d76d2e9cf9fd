// Stamping matched files on several workers while the report keeps the order of the walk.
//
// The walk hands in, in its own order, two kinds of piece: a file to stamp (a job) and a line it
// already knows (a message such as "Could not find: "). Each piece takes the next slot of a ring
// bounded by slots and by bytes; jobs wait in a queue of ready jobs, and a job whose file another
// program holds waits for its next attempt in a queue ordered by due time, holding no thread.
// Workers, and the walk whenever it waits, take the jobs; one writer at a time writes every line
// as soon as it and all lines before it are known. With one worker allowed the walk does every
// job itself, one after another with its pauses slept, through the same ring and writer; with
// few jobs waiting no thread is started.
//
// The run's memory is bounded by the window whatever the number of workers: the walk takes
// every room a job needs (its line's among it, before the file is stamped), and a worker
// allocates nothing but its stack, so a worker can never fail half way for want of memory. The
// ring's slots are taken a chunk at a time as the pieces in flight first need them, so a run of
// one file pays for one chunk. When the walk runs short of memory, the run gives up its workers
// and the window's room and goes on as one worker would; short again, it ends, but only once
// every file stamped so far has its line written.
#pragma once

#include "platform/platform.h"
#include "stamp/file_job.h"
#include "stamp/file_stamp.h"
#include "stamp/mode_flags.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

/// The most workers a run may be given.
constexpr unsigned maximumWorkers = 64;

/// Pieces in flight at most: enough to keep every worker busy past a locked file's 0.75 s of
/// attempts, few enough that a list of a million lines runs in the memory of a thousand.
constexpr std::size_t windowSlots = 4096;

/// The ring's slots are taken this many at a time.
constexpr std::size_t slotsPerChunk = 32;

enum class PieceKind {
  Job,
  Message,         ///< a line of the walk's own
  MessageIfNoFile, ///< written only when no job since the last first match gave a line
};

struct PipelineSlot {
  PieceKind kind = PieceKind::Message;
  bool done = false;         ///< its line is known and not yet written
  bool firstMatch = false;   ///< a job that opens a specification's matches
  FileJob job;               ///< a message's line is job.line
  std::size_t bytes = 0;     ///< what the slot's texts count against the window
  std::size_t keptBytes = 0; ///< once written, the room its texts keep for the next piece
  std::uint64_t due = 0;     ///< a waiting job's next attempt, in elapsed milliseconds
  bool holdsClaim = false;   ///< its job holds its file's claim against the run's other jobs
  /// Under its claim stripe's lock: for a job holding a claim, the next holder in its bucket and
  /// the first job waiting for its file; for a waiting job, the next one waiting after it.
  std::uint64_t nextHolder = 0;
  std::uint64_t nextWaiting = 0;
  /// Its file told by the search, the walk placed it behind the earlier names of that file.
  bool inWalkOrder = false;
  /// The walk's own: the job it placed before this one in the same bucket of identities.
  std::uint64_t placedBefore = 0;
  /// The next name of its file, which this job runs once done; set by the walk, or taken by the
  /// job's thread when done (then finishedFollower), whichever comes first.
  std::atomic<std::uint64_t> follower{0};
};

/// A piece the walk has handed in but not yet put in the ring: it puts them there a few at a
/// time, so that the lock is taken once for several.
struct PendingPiece {
  PieceKind kind = PieceKind::Message;
  bool firstMatch = false;
  bool kindKnown = true;
  platform::FileIdentity identity; ///< the file, when the search told it
  std::string path;
  std::string shownPath;
  FileStamp stamp;
  std::string line; ///< a message's line; a job's room for its line
};

/// Pieces the walk gathers before it puts them in the ring.
constexpr std::size_t piecesPerHandOver = 32;

/// The files jobs of the run hold, by identity, for jobs whose file the search did not tell: a
/// table of buckets, each the first of a chain of holding jobs linked through their slots, with
/// the jobs waiting for a file linked from its holder in the walk's order. Nothing is allocated for
/// a claim, so a worker never needs memory for one. Bucket b is guarded by stripe b % claimStripes,
/// so that workers seldom meet on a lock.
constexpr std::size_t claimBuckets = 1024;
constexpr std::size_t claimStripes = 16;

/// The walk keeps the last job it placed for each of this many buckets of identities, so that a
/// job whose file the search told finds the earlier names of its file in flight.
constexpr std::size_t walkNameBuckets = 2048;

/// The ready jobs in the order they became ready, in a ring whose size is a power of two: room
/// for a hand-over's pieces on one worker, grown with the pieces in flight for workers.
struct ReadyJobs {
  std::vector<std::uint64_t> jobs;
  std::size_t first = 0;
  std::size_t count = 0;
};

/// A job waiting for its next attempt.
struct DueJob {
  std::uint64_t due = 0;
  std::uint64_t sequence = 0;
  bool operator>(const DueJob &other) const {
    return due != other.due ? due > other.due : sequence > other.sequence;
  }
};

/// Outcomes a thread keeps before it must hand them back.
constexpr std::size_t keptOutcomes = 64;

/// What became of the jobs a thread ran with the lock let go, until it takes the lock again:
/// done, or waiting for its next attempt (a job that waits for another job's file is neither).
/// Fixed room: a worker needs no memory of its own.
struct JobOutcomes {
  std::uint64_t done[keptOutcomes];
  std::size_t doneCount = 0;
  std::uint64_t later[keptOutcomes];
  std::size_t laterCount = 0;
};

struct Pipeline {
  unsigned workersAllowed = 1;
  /// Workers allowed once a search reaches a share (0: no more than workersAllowed).
  unsigned workersOnShares = 0;
  ModeFlags modeFlags;
  std::mutex lock;
  std::condition_variable workWaiting;  ///< a job became ready, or the pipeline stops
  std::condition_variable pieceWritten; ///< the oldest line was written
  /// The ring: piece n lies in slot (n - ringBase) % windowSlots, in chunks taken when first
  /// needed. A chunk never moves, as a running job keeps its slot with the lock let go; the ring
  /// starts again at its first slot whenever it is empty.
  std::unique_ptr<PipelineSlot[]> ringChunks[windowSlots / slotsPerChunk];
  std::uint64_t ringBase = 1;
  bool windowTaken = false;       ///< the room every run works in is taken
  std::uint64_t nextSequence = 1; ///< the number the next piece handed in will have
  std::uint64_t nextToWrite = 1;  ///< the oldest piece whose line is not written yet
  std::size_t bytesInFlight = 0;  ///< the texts of the pieces not yet written
  std::size_t bytesKept = 0;      ///< the room written slots keep for their next pieces
  ReadyJobs ready;
  std::vector<DueJob> waiting;          ///< a heap, the earliest due first
  std::vector<std::uint64_t> claims;    ///< claimBuckets buckets: the first holder, 0 for none
  std::vector<std::uint64_t> walkNames; ///< walkNameBuckets buckets: the walk's last job, or 0
  std::mutex claimLocks[claimStripes];
  PendingPiece pending[piecesPerHandOver]; ///< the walk's own, not under the lock
  std::size_t pendingCount = 0;
  std::vector<platform::ThreadHandle> workers;
  bool workersRefused = false;  ///< the system would start no more threads
  bool workersHaveRoom = false; ///< the room workers work in is taken
  /// The room for workers could not be had: the walk stamps every file itself.
  bool workersWithoutRoom = false;
  unsigned idleWorkers = 0;
  bool walkWaiting = false;
  bool writing = false;         ///< a thread is writing lines, with the lock let go
  bool matchesGaveLine = false; ///< the writer's: a job since the last first match gave a line
  bool stopping = false;
  std::string toWrite;      ///< the writer's: lines taken from their slots, being written
  JobOutcomes walkOutcomes; ///< the walk's, for the jobs it runs while it waits
};

/// Prepares the pipeline for a run with up to `workers` workers (1: the walk stamps every file
/// itself, one after another). Starts no thread: workers start when work is waiting for them.
void startPipeline(Pipeline &pipeline, unsigned workers, const ModeFlags &modeFlags);

/// Raises the number of workers the rest of the run may use to `workers` (a folder on a file
/// server pays for more than a local disk); never lowers it, never above maximumWorkers. The
/// caller leaves it alone when the user chose the number (MERVIK_JOBS).
void allowMoreWorkers(Pipeline &pipeline, unsigned workers);

/// Hands in a line of the walk's own, to be written after every piece handed in before it.
void reportInTurn(Pipeline &pipeline, const std::string &line);

/// Like reportInTurn, but the line is written only when none of the jobs handed in since the last
/// one marked `firstMatch` gave a line: "Could not find: " for a specification whose matches
/// all turned out not to be files.
void reportIfNoFileInTurn(Pipeline &pipeline, const std::string &line);

/// Hands in a file, reached by `path` and reported as `shownPath`, to stamp with `stamp` (whose
/// half the file keeps, with only one of Time and Date, is taken from the file itself).
/// `firstMatch` marks a specification's first match; `kindKnown` false, a match the search did
/// not examine, which gives no line when it is not an ordinary file; `identity`, the file when
/// the search told it (a regular file its listing named), which then needs no look before its
/// open. A job that finds its file (under this name or another) held by another job of the run
/// waits for it without spending attempts, so the file is never found held by the run itself;
/// a job whose identity is told here waits from the start, behind every earlier name of its
/// file, so the names of one file take it in the walk's order. Waits while the window is full.
void stampInTurn(Pipeline &pipeline, const std::string &path, const std::string &shownPath,
                 const FileStamp &stamp, bool firstMatch = false, bool kindKnown = true,
                 const platform::FileIdentity &identity = platform::FileIdentity{});

/// Returns when every piece handed in so far is done and its line written. The walk stamps
/// waiting files itself meanwhile.
void waitForEarlierPieces(Pipeline &pipeline);

/// Waits for every piece, then ends the workers.
void stopPipeline(Pipeline &pipeline);

/// For a walk that ran short of memory: waits for every piece handed over, gives up the workers
/// and the window's room, and stamps every file from here on itself, as one worker does. false
/// when there was nothing to give up: the run has no more memory than one worker's.
bool giveUpWorkersForRoom(Pipeline &pipeline);

/// Runs the walk's step; when it runs short of memory, gives up the workers and tries once more
/// in the memory of one worker. Short again, the failure goes on to the caller. The step must
/// change nothing before it has the memory it needs, so that trying it again repeats nothing.
template <typename Step> void withRoomOfOneWorker(Pipeline &pipeline, Step step) {
  try {
    step();
    return;
  } catch (const std::bad_alloc &) {
    if (!giveUpWorkersForRoom(pipeline))
      throw;
  }
  step();
}

/// Ends a run that has no memory to go on: the pieces not yet handed over are dropped (no file
/// of theirs was stamped), every line of those handed over is written, and the workers end.
void endForWantOfMemory(Pipeline &pipeline);

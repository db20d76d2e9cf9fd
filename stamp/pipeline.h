// Stamping matched files on several workers while the report keeps the order of the walk.
//
// The walk hands in, in its own order, two kinds of piece: a file to stamp (a job) and a line it
// already knows (a message such as "Could not find: "). Each piece takes the next slot of a ring
// as large as the window; workers take the jobs, and every line is written as soon as it and all
// lines before it are known. With one worker allowed, the walk stamps each file itself as it
// hands it in, and no thread is started.
#pragma once

#include "stamp/file_stamp.h"
#include "stamp/mode_flags.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

/// The most workers a run may be given.
constexpr unsigned maximumWorkers = 64;

struct PipelineSlot {
  bool done = false; ///< its line is known and not yet written
  std::string path;
  std::string shownPath;
  FileStamp stamp;
  std::size_t pathKey = 0;
  std::string line;            ///< the report line or message, once known
  std::uint64_t successor = 0; ///< the next job for the same path, held until this one is done
};

/// A piece the walk has handed in but not yet put in the ring: it puts them there a few at a
/// time, so that the lock is taken once for several.
struct PendingPiece {
  bool isJob = false;
  std::string path;
  std::string shownPath;
  FileStamp stamp;
  std::string line;
};

/// Pieces the walk gathers before it puts them in the ring.
constexpr std::size_t piecesPerHandOver = 32;

struct Pipeline {
  unsigned workersAllowed = 1;
  /// Workers allowed once a search reaches a share (0: no more than workersAllowed).
  unsigned workersOnShares = 0;
  ModeFlags modeFlags;
  std::mutex lock;
  std::condition_variable workWaiting;  ///< a job became ready, or the pipeline stops
  std::condition_variable pieceWritten; ///< the oldest line was written
  std::vector<PipelineSlot> ring;
  std::uint64_t nextSequence = 1; ///< the number the next piece handed in will have
  std::uint64_t nextToWrite = 1;  ///< the oldest piece whose line is not written yet
  std::deque<std::uint64_t> ready;
  /// For each path with a job not done yet, the latest such job (by the path's hash: two paths
  /// that share one only wait for each other, which changes no result).
  std::unordered_map<std::size_t, std::uint64_t> latestJobOfPath;
  PendingPiece pending[piecesPerHandOver]; ///< the walk's own, not under the lock
  std::size_t pendingCount = 0;
  std::vector<std::thread> workers;
  unsigned idleWorkers = 0;
  bool walkWaiting = false;
  bool stopping = false;
};

/// Prepares the pipeline for a run with up to `workers` workers (1: the walk stamps every file
/// itself). Starts no thread: workers start when work is waiting for them.
void startPipeline(Pipeline &pipeline, unsigned workers, const ModeFlags &modeFlags);

/// Raises the number of workers allowed to `workers` for the rest of the run, when it is more.
void allowMoreWorkers(Pipeline &pipeline, unsigned workers);

/// Hands in a line of the walk's own, to be written after every piece handed in before it.
void reportInTurn(Pipeline &pipeline, const std::string &line);

/// Hands in a file, reached by `path` and reported as `shownPath`, to stamp with `stamp` (whose
/// half the file keeps, with only one of Time and Date, is taken from the file itself). A job
/// for a path that an earlier job not yet done also names waits for that one, so the file is
/// never found held by the run itself. Waits while the window is full.
void stampInTurn(Pipeline &pipeline, const std::string &path, const std::string &shownPath,
                 const FileStamp &stamp);

/// Returns when every piece handed in so far is done and its line written. The walk stamps
/// waiting files itself meanwhile.
void waitForEarlierPieces(Pipeline &pipeline);

/// Waits for every piece, then ends the workers.
void stopPipeline(Pipeline &pipeline);

// How many workers a run stamps its files on: MERVIK_JOBS, or what the processors give.
#pragma once

/// More workers than this stop paying on the machines measured (bench/README.md: on 15
/// processors, 12 workers still stamp 10% to 23% faster than 8, and 15 no faster than 12), so the
/// default stays at it however many processors there are.
constexpr unsigned defaultWorkerCap = 12;

/// On a share (a file server, a FUSE daemon) every call waits for an answer, not for a
/// processor, so the number does not follow the processors. More calls in flight hide the
/// waiting until the server takes no more at once: sshfs answers at most 10 requests at a time,
/// and behind 1 ms and 5 ms each way 12 and 16 workers stamp as fast as 32 or 64, and 8 are 7%
/// to 13% slower (bench/README.md, part "share"). 16 keeps a margin over that while the walk
/// itself waits for the server.
constexpr unsigned shareWorkers = 16;

/// 0: `workers` holds the number to use, from MERVIK_JOBS when it is set and not empty,
/// otherwise the processor count capped at defaultWorkerCap; `workersOnShares` the number for
/// the files of a share: MERVIK_JOBS too when it is set, otherwise shareWorkers. 1: MERVIK_JOBS
/// is no whole number from 1 to maximumWorkers; the message is on standard error.
int chooseWorkerCount(unsigned &workers, unsigned &workersOnShares);

// How many workers a run stamps its files on: MERVIK_JOBS, or what the processors give.
#pragma once

/// The walk stamps files too whenever it waits for the workers, so the workers leave it a
/// processor: together they are as many threads as there are processors, never one more. Every
/// lease is set up and taken down under one lock of the whole system, and more threads than
/// twelve at it stop paying on the machines measured (bench/README.md: on 15 processors, in
/// periods when that lock collapses, 11 workers and the walk stamp 14% to 22% faster than 12
/// workers and the walk, and as fast in calm ones; 8 workers are slower than either), so the
/// default stays at this however many processors there are.
constexpr unsigned defaultWorkerCap = 11;

/// The fewest workers a default run takes on a machine of two processors or more: one worker is
/// the walk alone, which sleeps through a held file's pauses and holds up the files after it.
constexpr unsigned fewestDefaultWorkers = 2;

/// On a share (a file server, a FUSE daemon) every call waits for an answer, not for a
/// processor, so the number does not follow the processors. More calls in flight hide the
/// waiting until the server takes no more at once: sshfs answers at most 10 requests at a time,
/// and behind 1 ms and 5 ms each way 12 and 16 workers stamp as fast as 32 or 64, and 8 are 7%
/// to 13% slower (bench/README.md, part "share"). 16 keeps a margin over that while the walk
/// itself waits for the server.
constexpr unsigned shareWorkers = 16;

/// 0: `workers` holds the number to use, from MERVIK_JOBS when it is set and not empty,
/// otherwise one fewer than the processors, from fewestDefaultWorkers (1 on one processor) to
/// defaultWorkerCap; `workersOnShares` the number for the files of a share: MERVIK_JOBS too
/// when it is set, otherwise shareWorkers. 1: MERVIK_JOBS is no whole number from 1 to
/// maximumWorkers; the message is on standard error.
int chooseWorkerCount(unsigned &workers, unsigned &workersOnShares);

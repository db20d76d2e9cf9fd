// The full fault sweep, runnable by hand (tests/faults/run-fault-sweep.sh builds and runs it):
//
//   mervik_fault_sweep [--modes all|time-and-date,master,time-only] [--points] [--every]
//                      [--random 0.05,0.2,0.5] [--fiu 0.1,0.3] [--seeds N] [--matches 5,40]
//
// --points fails each call of each covered function once, one case per call number (every call
// of a run without failures is tried); --every fails every call of each function from the first
// on; --random fails each call of every covered function at each probability, N seeds each,
// and then only the calls of a matched file's own work (the ones workers make: a folder's
// readdir calls, many and early, otherwise fail most wide runs before any worker starts);
// --fiu does the same through libfiu's fiu-run on posix/io/*. --matches gives the plain files
// the wildcard matches, one sweep for each: 5 make the folder of ten files that a run stamps on
// its own thread, 40 are enough for the run to start workers (unless MERVIK_JOBS=1). Without
// options: everything, with 20 seeds, for 5 and 40 matches. One line per failed case, a summary
// per kind and width, exit 1 when any case failed.
#include "tests/faults/fault_case.h"

#include "tests/reliability/reliability_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace faults;

namespace {

std::vector<std::string> splitList(const std::string &text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ','))
    if (!item.empty())
      items.push_back(item);
  return items;
}

struct Tally {
  std::string kind;
  int cases = 0;
  int failed = 0;
  int injected = 0;
  int lostOutput = 0;
  int stamped = 0;
  int kept = 0;
  int unreached = 0; ///< shim cases in which no failure was made at all
};

void record(Tally &tally, const std::string &label, const Verdict &verdict) {
  ++tally.cases;
  tally.injected += verdict.injected > 0 ? verdict.injected : 0;
  tally.lostOutput += verdict.lostOutput ? 1 : 0;
  tally.stamped += verdict.reported;
  tally.kept += verdict.kept;
  tally.unreached += verdict.injected == 0 ? 1 : 0;
  if (!verdict.held) {
    ++tally.failed;
    std::printf("%s: %s\n", label.c_str(), describe(verdict).c_str());
    std::fflush(stdout);
  }
}

void summarise(const Tally &tally) {
  if (tally.cases == 0)
    return;
  // libfiu keeps no record of the failures it made.
  const std::string injected = tally.kind.rfind("libfiu", 0) == 0
                                   ? std::string("failures not counted")
                                   : std::to_string(tally.injected) + " failures injected (" +
                                         std::to_string(tally.unreached) + " cases made none)";
  std::printf("%-11s %5d cases, %5d failed; %s, %5d files stamped and reported, %5d kept with a "
              "message, %4d runs with output lost\n",
              tally.kind.c_str(), tally.cases, tally.failed, injected.c_str(), tally.stamped,
              tally.kept, tally.lostOutput);
}

/// One line before each kind of case starts, so that a sweep of minutes shows where it is.
void announce(const std::string &label, const char *what, std::size_t cases) {
  std::printf("%s: %s, %zu cases\n", label.c_str(), what, cases);
  std::fflush(stdout);
}

std::string preload() {
  return "LD_PRELOAD=" + shimPath();
}

FaultCase makeCase(Mode mode, int matches, std::vector<std::string> environment,
                   std::vector<std::string> prefix = {}) {
  return FaultCase{mode, std::move(environment), std::move(prefix), matches};
}

/// The calls of a matched file's own work: its attributes, the open and its sharing test, the stamp
/// read and set, the close.
const char *const fileWorkCalls = "openat,close,fstat,fstatat,fcntl,flock,futimens";

/// The kinds of one sweep, for one width of the wildcard.
struct Sweep {
  int matches;
  Tally points, every, random, randomFileWork, fiu;
  explicit Sweep(int wildcardMatches) : matches(wildcardMatches) {
    const std::string width = "/" + std::to_string(matches);
    points.kind = "points" + width;
    every.kind = "every" + width;
    random.kind = "random" + width;
    randomFileWork.kind = "file-work" + width;
    fiu.kind = "libfiu" + width;
  }
};

} // namespace

int main(int argumentCount, char **arguments) {
  std::vector<Mode> modes = {Mode::TimeAndDate, Mode::Master, Mode::TimeOnly};
  bool points = false;
  bool every = false;
  std::vector<std::string> probabilities;
  std::vector<std::string> fiuProbabilities;
  int seeds = 20;
  std::vector<int> widths = {fewMatches, matchesForWorkers};
  bool chosen = false;
  for (int i = 1; i < argumentCount; ++i) {
    const std::string option = arguments[i];
    const bool hasValue = i + 1 < argumentCount;
    if (option == "--points") {
      points = chosen = true;
    } else if (option == "--every") {
      every = chosen = true;
    } else if (option == "--random" && hasValue) {
      probabilities = splitList(arguments[++i]);
      chosen = true;
    } else if (option == "--fiu" && hasValue) {
      fiuProbabilities = splitList(arguments[++i]);
      chosen = true;
    } else if (option == "--seeds" && hasValue) {
      seeds = std::atoi(arguments[++i]);
    } else if (option == "--matches" && hasValue) {
      widths.clear();
      for (const std::string &width : splitList(arguments[++i]))
        widths.push_back(std::atoi(width.c_str()));
    } else if (option == "--modes" && hasValue) {
      if (std::strcmp(arguments[++i], "all") != 0) {
        modes.clear();
        for (const std::string &name : splitList(arguments[i])) {
          Mode mode;
          if (!modeNamed(name, mode)) {
            std::fprintf(stderr, "unknown mode %s\n", name.c_str());
            return 2;
          }
          modes.push_back(mode);
        }
      }
    } else {
      std::fprintf(stderr,
                   "usage: %s [--modes LIST] [--points] [--every] [--random PROBS] "
                   "[--fiu PROBS] [--seeds N] [--matches LIST]\n",
                   arguments[0]);
      return 2;
    }
  }
  if (!chosen) {
    points = every = true;
    probabilities = {"0.02", "0.1", "0.3", "0.6"};
    fiuProbabilities = {"0.05", "0.2", "0.5"};
  }
  if (!fiuProbabilities.empty() && !libfiuRunsHere()) {
    std::printf("fiu-run is not installed (Debian package fiu-utils), or the binary does not run "
                "under it (a sanitizer build): its cases are skipped\n");
    fiuProbabilities.clear();
  }

  std::vector<Sweep> sweeps;
  for (int matches : widths)
    sweeps.emplace_back(matches);
  for (Sweep &sweep : sweeps)
    for (Mode mode : modes) {
      const std::string label =
          std::string(modeName(mode)) + " among " + std::to_string(sweep.matches) + " matches";
      const std::map<std::string, unsigned long> counts = countCalls(mode, sweep.matches);
      std::printf("%s: calls without failures:", label.c_str());
      for (const std::string &name : shimFunctions())
        std::printf(" %s %lu", name.c_str(), counts.count(name) ? counts.at(name) : 0UL);
      std::printf("\n");
      std::fflush(stdout);
      unsigned long allCalls = 0;
      for (const std::string &name : shimFunctions())
        allCalls += counts.count(name) ? counts.at(name) : 0;
      if (points)
        announce(label, "each call failed once", allCalls);
      if (every)
        announce(label, "every call of each function failed", shimFunctions().size());
      for (const std::string &name : shimFunctions()) {
        const unsigned long calls = counts.count(name) ? counts.at(name) : 0;
        for (unsigned long call = 1; points && call <= calls; ++call) {
          const std::string fail = name + ":" + std::to_string(call);
          record(sweep.points, label + " " + fail,
                 runFaultCase(makeCase(mode, sweep.matches, {preload(), "MERVIK_FAIL=" + fail})));
        }
        if (every) {
          const std::string fail = name + ":*";
          record(sweep.every, label + " " + fail,
                 runFaultCase(makeCase(mode, sweep.matches, {preload(), "MERVIK_FAIL=" + fail})));
        }
      }
      if (!probabilities.empty())
        announce(label, "random failures of every call, then of a file's own work",
                 2 * probabilities.size() * static_cast<std::size_t>(seeds));
      for (const std::string &probability : probabilities)
        for (int seed = 1; seed <= seeds; ++seed) {
          const std::string randomCase = " p=" + probability + " seed=" + std::to_string(seed);
          const std::vector<std::string> environment = {preload(),
                                                        "MERVIK_FAIL_PROBABILITY=" + probability,
                                                        "MERVIK_FAIL_SEED=" + std::to_string(seed)};
          record(sweep.random, label + randomCase,
                 runFaultCase(makeCase(mode, sweep.matches, environment)));
          std::vector<std::string> fileWork = environment;
          fileWork.push_back(std::string("MERVIK_FAIL_CALLS=") + fileWorkCalls);
          record(sweep.randomFileWork, label + " " + fileWorkCalls + randomCase,
                 runFaultCase(makeCase(mode, sweep.matches, fileWork)));
        }
      if (!fiuProbabilities.empty())
        announce(label, "libfiu's random failures of posix/io/*",
                 fiuProbabilities.size() * static_cast<std::size_t>(seeds));
      for (const std::string &probability : fiuProbabilities)
        for (int seed = 1; seed <= seeds; ++seed)
          record(
              sweep.fiu, label + " fiu p=" + probability + " run " + std::to_string(seed),
              runFaultCase(makeCase(mode, sweep.matches, {},
                                    {"fiu-run", "-x", "-f", "", "-c",
                                     "enable_random name=posix/io/*,probability=" + probability})));
    }
  int failed = 0;
  for (const Sweep &sweep : sweeps)
    for (const Tally *tally :
         {&sweep.points, &sweep.every, &sweep.random, &sweep.randomFileWork, &sweep.fiu}) {
      summarise(*tally);
      failed += tally->failed;
    }
  std::printf(failed == 0 ? "fault sweep: every case held\n" : "fault sweep: %d cases failed\n",
              failed);
  return failed == 0 ? 0 : 1;
}

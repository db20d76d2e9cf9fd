// MERVIK_JOBS read and checked, or the defaults from the processor count and for shares.
#include "front/worker_count.h"

#include "platform/platform.h"
#include "stamp/pipeline.h"

#include <ostream>
#include <string>

namespace {

/// A whole number written in decimal digits alone, from 1 to maximumWorkers. Leading zeros are
/// allowed however many there are; the value stops growing once it is past the maximum, so a long
/// run of digits cannot wrap round to a small number.
bool parseWorkers(const std::string &text, unsigned &workers) {
  if (text.empty())
    return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    if (value <= maximumWorkers)
      value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > maximumWorkers)
    return false;
  workers = value;
  return true;
}

} // namespace

int chooseWorkerCount(unsigned &workers, unsigned &workersOnShares) {
  std::string text;
  if (platform::getEnvironmentVariable("MERVIK_JOBS", text) == 0 && !text.empty()) {
    if (parseWorkers(text, workers)) {
      workersOnShares = workers;
      return 0;
    }
    platform::standardError() << "mervik: MERVIK_JOBS must be a whole number from 1 to "
                              << maximumWorkers << ", not \"" << text << "\"\n";
    return 1;
  }
  const unsigned processors = platform::processorCount();
  workers = processors > 1 ? processors - 1 : 1;
  if (processors > 1 && workers < fewestDefaultWorkers)
    workers = fewestDefaultWorkers;
  if (workers > defaultWorkerCap)
    workers = defaultWorkerCap;
  workersOnShares = shareWorkers;
  return 0;
}

// Threads that stamp files side by side: a thread the system will not start (a process cap,
// no memory) is an answer of 1, never an abort.
#include "platform/platform.h"

#include "platform/posix/errors.h"

#include <pthread.h>

namespace platform {
namespace {

struct Started {
  pthread_t thread{};
  void (*work)(void *) = nullptr;
  void *argument = nullptr;
};

void *runWork(void *started) {
  const Started &own = *static_cast<const Started *>(started);
  own.work(own.argument);
  return nullptr;
}

} // namespace

int startThread(void (*work)(void *), void *argument, ThreadHandle &thread) {
  auto started = std::make_shared<Started>();
  started->work = work;
  started->argument = argument;
  const int status = pthread_create(&started->thread, nullptr, runWork, started.get());
  if (status != 0)
    return posix::failWith(status);
  thread.kept = started;
  return 0;
}

void joinThread(ThreadHandle &thread) {
  if (!thread.kept)
    return;
  pthread_join(std::static_pointer_cast<Started>(thread.kept)->thread, nullptr);
  thread.kept.reset();
}

} // namespace platform

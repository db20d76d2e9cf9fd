// Threads that stamp files side by side: a thread the system will not start (a job object's
// cap, no memory) is an answer of 1, never an abort.
#include "platform/win32/windows_support.h"

namespace platform {
namespace {

struct Started {
  HANDLE thread = nullptr;
  void (*work)(void *) = nullptr;
  void *argument = nullptr;
  ~Started() {
    if (thread != nullptr)
      CloseHandle(thread);
  }
};

DWORD WINAPI runWork(LPVOID started) {
  const Started &own = *static_cast<const Started *>(started);
  own.work(own.argument);
  return 0;
}

} // namespace

int startThread(void (*work)(void *), void *argument, ThreadHandle &thread) {
  auto started = std::make_shared<Started>();
  started->work = work;
  started->argument = argument;
  started->thread = CreateThread(nullptr, 0, runWork, started.get(), 0, nullptr);
  if (started->thread == nullptr)
    return win32::failWithLastError();
  thread.kept = started;
  return 0;
}

void joinThread(ThreadHandle &thread) {
  if (!thread.kept)
    return;
  WaitForSingleObject(std::static_pointer_cast<Started>(thread.kept)->thread, INFINITE);
  thread.kept.reset();
}

} // namespace platform

// The process's environment and the machine it runs on.
#include "platform/win32/windows_support.h"

#include <bitset>

namespace platform {

int getEnvironmentVariable(const char *name, std::string &value) {
  value.clear();
  std::wstring wideName;
  if (win32::widen(name, wideName) != 0)
    return 1;
  std::wstring wideValue(128, L'\0');
  for (;;) {
    // An empty value also answers 0, and leaves the last error as it was.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), &wideValue[0],
                                                 static_cast<DWORD>(wideValue.size()));
    if (length == 0) {
      const DWORD reason = GetLastError();
      if (reason != ERROR_SUCCESS)
        return win32::failWithSystemError(reason);
      return 0;
    }
    if (length < wideValue.size()) {
      wideValue.resize(length);
      break;
    }
    // Too small: the answer is the size needed, terminator included. Another thread may set
    // the variable meanwhile, so the read is simply tried again.
    wideValue.assign(length, L'\0');
  }
  // A variable that is set stays set, with U+FFFD for an unpaired surrogate: its caller refuses
  // a text it cannot use rather than taking it for one never given.
  value = win32::narrowReplacing(wideValue);
  return 0;
}

unsigned processorCount() {
  // A process limited to some processors (start /affinity, a job object) may run on those only.
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0 &&
      processMask != systemMask)
    return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(processMask).count());
  // Unlimited, it may run on every processor of every group, beyond the 64 one mask can hold.
  const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active == 0 ? 1u : static_cast<unsigned>(active);
}

} // namespace platform

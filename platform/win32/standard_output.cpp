// Standard output and standard error as text streams: a line feed reaches the handle as carriage
// return plus line feed. Output to a file or a pipe is written in blocks, to a device at once.
// On a console window the UTF-8 text is handed over in UTF-16, so names show correctly whatever
// the console's code page.
#include "platform/win32/windows_support.h"

#include <algorithm>
#include <ostream>
#include <streambuf>

namespace platform {
namespace {

constexpr std::size_t BlockSize = 4096;

/// The bytes at the end of `text` that begin a UTF-8 sequence still to be completed.
std::size_t incompleteTail(const std::string &text) {
  const std::size_t size = text.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) == 0x80)
      continue; // a continuation byte: the sequence began further back
    std::size_t length = 1;
    if ((byte & 0xE0) == 0xC0)
      length = 2;
    else if ((byte & 0xF0) == 0xE0)
      length = 3;
    else if ((byte & 0xF8) == 0xF0)
      length = 4;
    return length > back ? back : 0;
  }
  return 0;
}

/// One standard handle behind a text stream. The handle and its kind are looked up at the first
/// write, so the stream may be created before the program knows where its output goes.
class StandardHandleBuffer : public std::streambuf {
public:
  explicit StandardHandleBuffer(DWORD which) : which_(which) {}
  ~StandardHandleBuffer() override { flushPending(); }

  /// Writes bytes as they are, after everything buffered so far.
  void writeBytes(const char *text, std::size_t length) {
    flushPending();
    pending_.append(text, length);
    flushPending();
  }

  /// 0: everything reached the handle. 1: something was lost (recorded).
  int finish() {
    flushPending();
    if (lost_)
      return win32::failWithSystemError(lostReason_);
    return 0;
  }

protected:
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof()))
      return traits_type::not_eof(character);
    append(traits_type::to_char_type(character));
    finishWrite();
    return character;
  }

  std::streamsize xsputn(const char *text, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i)
      append(text[i]);
    finishWrite();
    return count;
  }

  int sync() override { return flushPending() == 0 ? 0 : -1; }

private:
  void open() {
    if (opened_)
      return;
    opened_ = true;
    handle_ = GetStdHandle(which_);
    DWORD mode = 0;
    isConsole_ = GetConsoleMode(handle_, &mode) != 0;
    // Standard error is never held back; standard output only when it is a file or a pipe.
    isImmediate_ = which_ != STD_OUTPUT_HANDLE || GetFileType(handle_) == FILE_TYPE_CHAR;
  }

  void append(char character) {
    if (character == '\n')
      pending_ += '\r';
    pending_ += character;
  }

  void finishWrite() {
    open();
    if (isImmediate_ || pending_.size() >= BlockSize)
      flushPending();
  }

  int flushPending() {
    open();
    if (pending_.empty())
      return lost_ ? 1 : 0;
    std::size_t length = pending_.size();
    if (isConsole_)
      length -= incompleteTail(pending_);
    if (!lost_ && !(isConsole_ ? writeConsole(length) : writeFile(length))) {
      lost_ = true;
      lostReason_ = GetLastError();
    }
    pending_.erase(0, length);
    return lost_ ? 1 : 0;
  }

  bool writeFile(std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 20));
      if (!WriteFile(handle_, pending_.data() + done, chunk, &written, nullptr))
        return false;
      if (written == 0) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
      }
      done += written;
    }
    return true;
  }

  bool writeConsole(std::size_t length) {
    if (length == 0)
      return true;
    std::wstring wide;
    // Invalid UTF-8 is shown as replacement characters rather than dropping the line.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(length), nullptr, 0);
    if (size <= 0)
      return false;
    wide.resize(static_cast<std::size_t>(size));
    MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(length), &wide[0], size);
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(handle_, wide.data() + done, chunk, &written, nullptr))
        return false;
      if (written == 0) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
      }
      done += written;
    }
    return true;
  }

  DWORD which_;
  bool opened_ = false;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool isConsole_ = false;
  bool isImmediate_ = false;
  std::string pending_;
  bool lost_ = false;
  DWORD lostReason_ = 0;
};

StandardHandleBuffer &outputBuffer() {
  static StandardHandleBuffer buffer(STD_OUTPUT_HANDLE);
  return buffer;
}

StandardHandleBuffer &errorBuffer() {
  static StandardHandleBuffer buffer(STD_ERROR_HANDLE);
  return buffer;
}

} // namespace

std::ostream &standardOutput() {
  static std::ostream stream(&outputBuffer());
  return stream;
}

std::ostream &standardError() {
  static std::ostream stream(&errorBuffer());
  return stream;
}

int finishStandardOutput() {
  standardOutput().flush();
  return outputBuffer().finish();
}

namespace win32 {

void writeStandardErrorBytes(const char *text, std::size_t length) {
  standardError().flush();
  errorBuffer().writeBytes(text, length);
}

} // namespace win32
} // namespace platform

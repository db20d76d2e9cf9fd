// Reading a list file piece by piece and stamping each line.
#include "stamp/list_file.h"

#include "platform/platform.h"
#include "stamp/held_file.h"
#include "stamp/pipeline.h"
#include "stamp/specification.h"
#include "support/letter_case.h"

#include <new>
#include <string_view>

namespace {

// A line is read in pieces of at most this many characters, each stamped as a line of its own.
constexpr std::size_t pieceLength = 79;
constexpr char endOfFileMark = 0x1A;                       // Ctrl-Z: nothing after it is read
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF"; // UTF-8's

struct ListReader {
  explicit ListReader(Pipeline &itsPipeline) : pipeline(itsPipeline) {}
  Pipeline &pipeline; ///< whose workers give up their room for a read short of memory
  platform::FileHandle handle;
  char buffer[4096];
  std::size_t position = 0;
  std::size_t filled = 0;
  bool ended = false;
  bool failed = false; ///< a read error ended the reading, so the lines after it were never seen
  bool shortOfMemory = false; ///< the error was the system's want of memory
};

/// Reads what follows into the buffer from `offset` on; the count read, 0 at the end of the file.
/// A read error ends the reading. A read refused for want of memory is tried once more in the
/// memory of one worker, as a search is: the workers' room must not cost the list its lines.
std::size_t readMore(ListReader &reader, std::size_t offset) {
  std::size_t count = 0;
  const auto read = [&reader, offset, &count] {
    return platform::readFile(reader.handle, reader.buffer + offset, sizeof reader.buffer - offset,
                              count) == 0;
  };
  bool done = read();
  if (!done && platform::lastFailureForWantOfMemory() && giveUpWorkersForRoom(reader.pipeline))
    done = read();
  if (!done) {
    // Told now, before the earlier lines' stamps may fail for reasons of their own.
    reader.shortOfMemory = platform::lastFailureForWantOfMemory();
    reader.ended = true;
    reader.failed = true;
    return 0;
  }
  reader.filled = offset + count;
  return count;
}

/// Makes bytes available at the reader's position; false at the end of the file or after a read
/// error.
bool fill(ListReader &reader) {
  if (reader.ended)
    return false;
  if (reader.position < reader.filled)
    return true;
  reader.position = 0;
  if (readMore(reader, 0) == 0) {
    reader.ended = true;
    return false;
  }
  return true;
}

/// Steps over a UTF-8 byte-order mark at the very start of the file, which editors that save
/// "UTF-8 with BOM" write before the first line: it is no part of the first name.
void skipByteOrderMark(ListReader &reader) {
  for (;;) {
    const std::string_view start(reader.buffer, reader.filled);
    if (start.size() >= byteOrderMark.size()) {
      if (start.compare(0, byteOrderMark.size(), byteOrderMark) == 0)
        reader.position = byteOrderMark.size();
      return;
    }
    // Fewer bytes than the mark so far: the next read tells, unless they already differ.
    if (byteOrderMark.compare(0, start.size(), start) != 0 || readMore(reader, reader.filled) == 0)
      return;
  }
}

/// One piece of a line as written, ended by a NUL after its `length` characters (it may hold
/// NULs of its own, read from the file).
struct Piece {
  char text[pieceLength + 1];
  std::size_t length = 0;
};

bool endPiece(Piece &piece, std::size_t length, bool endOfFile) {
  piece.text[length] = '\0';
  piece.length = length;
  return endOfFile;
}

/// Reads the next piece: up to a line feed (consumed, not kept) or pieceLength characters,
/// carriage returns dropped, nothing from a Ctrl-Z on. True when the end of the file was reached
/// meanwhile.
bool readPiece(ListReader &reader, Piece &piece) {
  std::size_t length = 0;
  while (length < pieceLength) {
    if (!fill(reader))
      return endPiece(piece, length, true);
    // The bytes at hand, as many as the piece still has room for.
    const char *from = reader.buffer + reader.position;
    const std::size_t room = pieceLength - length;
    const std::size_t available = reader.filled - reader.position;
    const std::size_t count = available < room ? available : room;
    for (std::size_t i = 0; i < count; ++i) {
      const char byte = from[i];
      // The three bytes that end or shorten a piece all lie at or below the end-of-file mark,
      // so most bytes take one comparison.
      if (static_cast<unsigned char>(byte) > endOfFileMark) {
        piece.text[length++] = byte;
        continue;
      }
      if (byte == endOfFileMark) {
        reader.position += i;
        reader.ended = true;
        return endPiece(piece, length, true);
      }
      if (byte == '\n') {
        reader.position += i + 1;
        return endPiece(piece, length, false);
      }
      if (byte != '\r')
        piece.text[length++] = byte;
    }
    reader.position += count;
  }
  return endPiece(piece, length, false);
}

/// True for a line whose first "/X" or "/x" stands in its comment, after the first ";".
bool isExcluded(std::string_view line, std::size_t comment) {
  for (std::size_t slash = line.find('/'); slash != std::string_view::npos;
       slash = line.find('/', slash + 1))
    if (slash + 1 < line.size() && upperCase(line[slash + 1]) == 'X')
      return slash > comment;
  return false;
}

} // namespace

int processListFile(const char *name, const FileStamp &currentStamp, Pipeline &pipeline) {
  ListReader reader(pipeline);
  bool opened = false;
  // A system short of memory says nothing of the list: calling it missing would pass over every
  // file it names, in a run that goes on as if nothing were lost. It is tried again in the
  // memory of one worker, and short once more, the run ends.
  withRoomOfOneWorker(pipeline, [&] {
    platform::FileAttributes attributes;
    opened = platform::getFileAttributes(name, attributes) == 0 &&
             openExclusive(name, platform::AccessMode::Read, reader.handle) == 0;
    if (!opened && platform::lastFailureForWantOfMemory())
      throw std::bad_alloc();
  });
  if (!opened)
    return 1;
  // The list's own search, so that its lines never disturb a search of the command line.
  platform::FindRecord search;
  skipByteOrderMark(reader);
  Piece piece;
  for (;;) {
    const bool endOfFile = readPiece(reader, piece);
    // The piece a read error cut short was never read whole: what it holds may be the start of
    // a longer name ("f*" of "f*1.txt") and must not be stamped as a specification of its own.
    if (reader.failed || (endOfFile && piece.length == 0))
      break;
    const std::string_view line(piece.text, piece.length);
    const std::size_t comment = line.find(';');
    if (comment != std::string_view::npos) {
      if (isExcluded(line, comment))
        continue;
      piece.text[comment] = '\0';
    }
    stampSpecification(piece.text, currentStamp, search, pipeline);
    if (endOfFile)
      break;
  }
  // Held until its lines' files are stamped: a line naming the list itself must find it held,
  // as it would if each file were stamped before the next line is read.
  waitForEarlierPieces(pipeline);
  platform::closeFile(reader.handle);
  if (reader.shortOfMemory)
    throw std::bad_alloc();
  // The lines after a read error are lost; the caller's message must say so, or the files they
  // name would silently keep their stamps.
  return reader.failed ? 1 : 0;
}

// The line services on outside bytes in random blocks: the first byte picks
// line-end conversion and the block sizes. Without conversion the lines and
// what is held add up to the input; with it no line ends in CR, and each
// ends in one LF.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/store/msglines.h"
#include "tests/fuzz/mail/fuzzcommon.h"

namespace {

struct Seen {
  std::string all;
  bool convert;
};

int Line(char* line, int32_t length, void* closure) {
  auto* seen = static_cast<Seen*>(closure);
  if (length <= 0) std::abort();
  const char last = line[length - 1];
  if (last != '\n' && last != '\r') std::abort();
  // With conversion "a\r\n" aborts; the length test lets a bare "\n" through without reading
  // before the line.
  if (seen->convert && (last != '\n' || (length > 1 && line[length - 2] == '\r'))) std::abort();
  seen->all.append(line, static_cast<size_t>(length));
  return 0;
}

int Block(char* block, int32_t length, void* closure) {
  static_cast<std::string*>(closure)->append(block, static_cast<size_t>(length));
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool convert = data[0] & 1;
  // Blocks are 1 to 32 bytes long: a second byte of 40 gives 1 + 40 % 32 = 9.
  const size_t step = 1 + data[1] % 32;
  data += 2;
  size -= 2;
  Seen seen{{}, convert};
  char* buffer = nullptr;
  // These carry over from call to call: held counts the bytes still waiting in buffer for a line
  // end.
  int32_t capacity = 0, held = 0;
  for (size_t at = 0; at < size; at += step) {
    const size_t n = size - at < step ? size - at : step;
    if (MSG_SplitIntoLines(reinterpret_cast<const char*>(data + at), static_cast<int32_t>(n), &buffer, &capacity, &held,
                           convert, Line, &seen) != 0)
      std::abort();
  }
  // The held bytes are a tail that Line never saw. Their length is passed explicitly because they
  // may contain NULs, and a null buffer counts as an empty tail.
  if (!convert && seen.all + std::string(buffer ? buffer : "", static_cast<size_t>(held)) !=
                      std::string(reinterpret_cast<const char*>(data), size))
    std::abort();
  std::free(buffer);

  // The second service starts with a buffer state of its own, as the first buffer has just been
  // freed.
  std::string blocks;
  buffer = nullptr;
  capacity = held = 0;
  for (size_t at = 0; at < size; at += step) {
    const size_t n = size - at < step ? size - at : step;
    if (MSG_ReBuffer(reinterpret_cast<const char*>(data + at), static_cast<int32_t>(n), 64, &buffer, &capacity, &held,
                     Block, &blocks) != 0)
      std::abort();
  }
  if (blocks + std::string(buffer ? buffer : "", static_cast<size_t>(held)) !=
      std::string(reinterpret_cast<const char*>(data), size))
    std::abort();
  std::free(buffer);

  const std::string text(reinterpret_cast<const char*>(data), size);
  std::free(MSG_QuoteText(text.c_str()));
  const char* subject = text.c_str();
  // The length stops at the first NUL, so only the text before it is offered for stripping.
  int32_t length = static_cast<int32_t>(std::strlen(subject));
  MSG_StripRe(&subject, &length);
  // Both subject and length may have been changed by the call; what remains must still end inside
  // text.
  if (length < 0 || subject + length > text.c_str() + text.size()) std::abort();
  return 0;
}

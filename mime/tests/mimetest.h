// Test harness of the MIME tree: a message streamed into a root message
// object in small pieces, the output collected in a string.
#pragma once

#include <functional>
#include <string>

#include "mime/mimeobj.h"

namespace mimetest {

struct Run {
  std::string out;
  std::string begun_type;
  int status = 0;
};

int Collect(const char* bytes, int32_t length, void* closure);

// Streams `message` (in pieces of `piece` bytes) through a message tree;
// `setup` adjusts the options, `inspect` sees the tree before it is freed.
Run Render(const std::string& message, const std::function<void(MimeViewOptions&)>& setup = {},
           const std::function<void(MimeObject*)>& inspect = {}, size_t piece = 7);

// The raw bytes of the part at `address`.
std::string PartBytes(const std::string& message, const char* address);

// Depth-first list of "address type" for every object under the root.
std::string Outline(MimeObject* root);

}  // namespace mimetest

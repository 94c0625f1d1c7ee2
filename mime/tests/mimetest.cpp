/*
 * Streams a message held in memory through a real MIME tree and returns what the tree wrote.
 * Render drives the root object itself, with begin, one take_buffer per piece, input_done and
 * finish, while Collect and Begin fill its local Run through the stream closure. PartBytes is the
 * same drive with HTML off and one part asked for. Outline needs a live tree, so it belongs in an
 * inspect callback: the tree is freed before Render returns.
 */
#include "mimetest.h"

#include <cstdlib>
#include <cstring>

namespace mimetest {

int Collect(const char* bytes, int32_t length, void* closure) {
  static_cast<Run*>(closure)->out.append(bytes, length);
  return 0;
}

namespace {
int Begin(const char* type, const char*, const char*, const char*, const char*, void* closure) {
  static_cast<Run*>(closure)->begun_type = type ? type : "";
  return 0;
}
}  // namespace

Run Render(const std::string& message, const std::function<void(MimeViewOptions&)>& setup,
           const std::function<void(MimeObject*)>& inspect, size_t piece) {
  Run run;
  MimeViewOptions o{};
  o.html_output = 1;
  o.output_write = Collect;
  o.output_begin = Begin;
  o.stream_closure = &run;
  o.message_url = strdup("mailbox:/tmp/f?id=1");
  if (setup) setup(o);
  MimeObject* root = MIME_NewObject(&mimeMessageClass, nullptr, "message/rfc822");
  if (!root) {
    run.status = -207;
    return run;
  }
  root->options = &o;
  run.status = root->clazz->begin(root);
  // A negative status stops the feeding and skips the two closing calls, so the first failure is
  // the one reported; inspect and the freeing still run.
  for (size_t at = 0; at < message.size() && run.status >= 0; at += piece) {
    std::string p = message.substr(at, piece);
    run.status = root->clazz->take_buffer(p.data(), static_cast<int32_t>(p.size()), root);
  }
  if (run.status >= 0) run.status = root->clazz->input_done(root, false);
  if (run.status >= 0) run.status = root->clazz->finish(root, false);
  if (inspect) inspect(root);
  MIME_FreeObject(root);
  free(o.message_url);
  // Released with free, so a setup that sets one of these must hand over a malloc'ed copy, as
  // PartBytes does with strdup.
  free(o.part_wanted);
  free(o.default_charset);
  return run;
}

std::string PartBytes(const std::string& message, const char* address) {
  return Render(message,
                [&](MimeViewOptions& o) {
                  o.html_output = 0;
                  o.part_wanted = strdup(address);
                })
      .out;
}

namespace {
void Walk(MimeObject* obj, std::string* out) {
  char* address = MIME_PartAddress(obj);
  *out += std::string(address ? address : "?") + " " + obj->clazz->class_name + "\n";
  free(address);
  if (MIME_IsA(obj, &mimeContainerClass)) {
    auto* c = static_cast<MimeContainer*>(obj);
    for (int32_t k = 0; k < c->child_count; ++k) Walk(c->children[k], out);
  }
}
}  // namespace

std::string Outline(MimeObject* root) {
  std::string out;
  Walk(root, &out);
  return out;
}

}  // namespace mimetest

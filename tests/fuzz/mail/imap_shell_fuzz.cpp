// BODYSTRUCTURE texts from a server into the body shell: the tree, its
// inline rules in both modes and the passes that need no connection. No
// crash, no hang, and a valid tree numbers every part.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mail/protocols/imap/imapshell.h"
#include "runtime/rtinit.h"

namespace {

void Walk(TIMAPBodypart* node, int depth) {
  if (!node || depth > 200) return;
  if (node->IsValid() && !*node->PartNumber()) abort();
  node->IsShownInline();
  node->AllPartsShownInline();
  if (node->NodeType() == kImapPartMultipart) {
    auto* multipart = static_cast<TIMAPBodypartMultipart*>(node);
    if (multipart->IsValid() && (!multipart->Boundary() || std::string(multipart->Boundary()).rfind("--", 0) != 0))
      abort();
    for (int32_t i = 0; i < multipart->ChildCount(); ++i) Walk(multipart->Child(i), depth + 1);
  } else if (TIMAPBodypartMessage* message = node->AsMessageNode()) {
    Walk(message->Headers(), depth + 1);
    Walk(message->Body(), depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  PR_Init("main", 24, 0, 0);
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();
  int32_t mode = (data[0] & 1) ? 1 : 2;
  TIMAPBodyShell* shell = new TIMAPBodyShell(nullptr, text.c_str(), 7, "INBOX", mode);
  if (TIMAPBodypartMessage* root = shell->Root()) {
    Walk(root, 0);
    root->Generate(false, true);
    root->Generate(false, false);
    for (const char* part : {"0", "1", "2", "1.1", "2.1"}) root->FindByPartNumber(part);
  }
  shell->Release();
  return 0;
}

// Outside text the search library reads: rules files, term texts, IMAP
// SEARCH answer lines and escaped news search text. The first byte picks
// the reader. A list read is written and read again, a term read is
// written, read again and encoded for IMAP, whose text must never hold a
// line end (it would end the command and start another).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/store/msgfilter.h"
#include "mail/store/msgsearch.h"
#include "mail/store/msgsearchframe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] % 4;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (mode) {
    case 0: {
      FILE* f = fmemopen(text.data(), text.size(), "rb");
      if (!f) return 0;
      MSG_FilterList list;
      list.Read(f);
      fclose(f);
      std::string written;
      if (list.Write(&written) != FilterError_Success) break;
      FILE* g = fmemopen(written.data(), written.size(), "rb");
      if (!g) break;
      MSG_FilterList again;
      again.Read(g);
      fclose(g);
      std::string rewritten;
      again.Write(&rewritten);
      break;
    }
    case 1: {
      MSG_SearchTerm term;
      std::string copy = text.c_str();
      if (term.ReadText(copy.data()) != SearchError_Success) break;
      char* out = nullptr;
      if (term.WriteText(&out, nullptr) == SearchError_Success && out) {
        MSG_SearchTerm back;
        std::string again = out;
        back.ReadText(again.data());
      }
      std::free(out);
      std::string imap;
      msg_EncodeImapTerm(&term, false, 1, 1, &imap);
      if (imap.find_first_of("\r\n") != std::string::npos) std::abort();
      msg_EncodeXpatTerm(&term);
      break;
    }
    case 2: msg_ParseImapSearchLine(text.c_str()); break;
    default: std::free(MSG_UnescapeSearchText(text.c_str())); break;
  }
  return 0;
}

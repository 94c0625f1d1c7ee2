// Outside clipboard data pasted into a bookmark and an address-book window,
// in the internal form and as text lines: no crash, and what was pasted
// copies out, undoes and redoes without harm.
#include <cstdint>
#include <cstdlib>

#include "history/bmtree.h"
#include "history/ghist.h"
#include "runtime/viewcontext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  for (uint32_t type : {uint32_t(VC_Bookmarks), uint32_t(VC_AddressBook)}) {
    for (bool internal : {true, false}) {
      ViewContext context{};
      context.type = type;
      if (BMK_InitWindow(&context) != 0) abort();
      // Something to paste after as well as into.
      BMK_Node* first = BMK_MakeLinkEntry("first", "http://h/", nullptr, 1);
      BMK_AppendChild(&context, BMK_Root(&context), first);
      BMK_PasteData(&context, data, static_cast<int32_t>(size), nullptr, internal);
      BMK_MarkSelected(&context, first, false, false, true);
      BMK_PasteData(&context, data, static_cast<int32_t>(size), nullptr, internal);
      BMK_SelectAll(&context, false);
      int32_t length = 0;
      free(BMK_SelectionData(&context, true, &length));
      free(BMK_SelectionData(&context, false, &length));
      BMK_Command(&context, BMK_CmdUndo);
      BMK_Command(&context, BMK_CmdRedo);
      BMK_Command(&context, BMK_CmdUndo);
      BMK_CloseWindow(&context);
    }
  }
  return 0;
}

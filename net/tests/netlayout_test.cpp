// The layout table: without layout no parser stream, no document and no
// width; each call names its slot.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "net/netlayout.h"

namespace {

// Empties the global layout table, checks the fallback answer of its slots through the table's
// members, and then puts the old slots back.
TEST(LayoutTable, EachSlotAnswersNothingAndNamesItself) {
  NET_LayoutOps saved = NET_Layout();
  NET_ResetLayoutOps();
  const NET_LayoutOps& l = NET_Layout();
  // The width and height cases want a negative number, so an answer of 0 would fail them; the
  // setter has no answer and yields true after the call.
  fetest::ExpectEveryCaseMissing(
      "net/netlayout.cpp", {
                               {"PARSE_HTMLConverter", [&] { return !l.htmlConverter(1, nullptr, nullptr, nullptr); }},
                               {"LO_WindowWidthInChars", [&] { return l.windowWidthInChars(nullptr) < 0; }},
                               {"LO_MainDocState", [&] { return !l.hasDocument(nullptr); }},
                               {"LO_DocumentHeight", [&] { return l.documentHeight(nullptr) < 0; }},
                               {"LO_FrameStillListed", [&] { return !l.frameStillListed(nullptr, nullptr); }},
                               {"LO_SetDocumentAddress", [&] { return l.setDocumentAddress(nullptr, "x"), true; }},
                           });
  // Restored only after the last case, because l refers to the table that is being tested.
  NET_InstallLayoutOps(saved);
}

}  // namespace

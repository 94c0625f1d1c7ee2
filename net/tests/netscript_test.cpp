// The scripting table: without document scripting no principals, nothing
// posted and no lock; each call names its slot. The wysiwyg: address
// helpers need no scripting.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include <cstdlib>

#include "net/netscript.h"

namespace {

// Two independent tests: one empties the scripting table and checks the fallback answers of its
// slots, the other checks the address helpers as pure text functions. The first changes a global
// table and must put the saved slots back at its end. The second touches no table, so it can run
// in any order.
TEST(ScriptTable, EachSlotAnswersNothingAndNamesItself) {
  NET_ScriptOps saved = NET_Script();
  NET_ResetScriptOps();
  const NET_ScriptOps& s = NET_Script();
  // The posting case needs a real request to point at; it lives on this stack frame, which
  // outlasts the cases.
  LkEvalRequest request{1, nullptr};
  // Pointer and yes/no slots must answer null or false; slots without an answer yield true once
  // the call returns.
  fetest::ExpectEveryCaseMissing(
      "net/netscript.cpp",
      {
          {"lk_NewScriptPrincipals", [&] { return !s.newScriptPrincipals(nullptr, nullptr, "http://a/"); }},
          {"lk_PostScriptEvaluation",
           [&] { return !s.postScriptEvaluation(nullptr, "1", &request, nullptr, nullptr); }},
          {"lk_WindowDecoder", [&] { return !s.windowDecoder(nullptr); }},
          {"lk_DecoderDocumentStream", [&] { return !s.decoderDocumentStream(nullptr); }},
          {"lk_ReleaseDecoder", [&] { return s.releaseDecoder(nullptr), true; }},
          {"lk_PostDocumentStream", [&] { return s.postDocumentStream(nullptr, nullptr, nullptr, false), true; }},
          // The handed-over buffer is freed, not lost.
          {"lk_PostScriptSource", [&] { return s.postScriptSource(nullptr, malloc(8), 8, "text/x", false, ""), true; }},
          {"lk_PostScriptSourceAbort", [&] { return s.postScriptSourceAbort(nullptr, -1), true; }},
          {"lk_TryLockScripting", [&] { return !s.tryLockScripting(nullptr, nullptr); }},
          {"lk_CancelLockCallback", [&] { return !s.cancelLockCallback(nullptr, nullptr); }},
          {"lk_UnlockScripting", [&] { return s.unlockScripting(), true; }},
          {"lk_PostDocumentEvent", [&] { return s.postDocumentEvent(nullptr, 1, nullptr, nullptr, 0, 0), true; }},
          {"lk_NewSourceStream", [&] { return !s.newSourceStream(nullptr, nullptr, "text/html", nullptr); }},
          {"lk_PostHelpEvent", [&] { return s.postHelpEvent(nullptr), true; }},
      });
  NET_InstallScriptOps(saved);
}

TEST(WysiwygAddresses, TheSourceFollowsTheWindowNumber) {
  EXPECT_STREQ(NET_WysiwygSourceAddress("wysiwyg://12/http://a/b"), "http://a/b");
  EXPECT_EQ(NET_WysiwygSourceAddress("wysiwyg://"), nullptr);
  EXPECT_EQ(NET_WysiwygSourceAddress("wysiwyg://12"), nullptr);
  EXPECT_STREQ(NET_StripWysiwygURL("wysiwyg://3/file:/x"), "file:/x");
  // An address without the prefix comes back with the same text, so callers need not test for it
  // first.
  EXPECT_STREQ(NET_StripWysiwygURL("http://a/"), "http://a/");
  EXPECT_EQ(NET_StripWysiwygURL(nullptr), nullptr);
}

}  // namespace

// The mail modules' table: without them a cached message is never taken as
// prepared and a mailto: form post is refused with nothing to free.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "net/netmessages.h"

namespace {

class MessageTable : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = NET_InstalledMessageOps();
    NET_ResetMessageOps();
  }
  void TearDown() override { NET_InstallMessageOps(saved_); }
  NET_MessageOps saved_{};
};

TEST_F(MessageTable, EachSlotRefusesAndNamesItself) {
  fetest::ExpectEveryCaseMissing(
      "net/netmessages.cpp",
      {
          {"NNTP_PrepareCachedArticle", [] { return NNTP_PrepareCachedArticle(nullptr) < 0; }},
          {"IMAP_PrepareCachedMessage", [] { return IMAP_PrepareCachedMessage(nullptr) < 0; }},
          {"IMAP_CachedMessageReplayed", [] { return IMAP_CachedMessageReplayed(nullptr), true; }},
          {"MSG_MakeFormPostMessage",
           [] {
             char* url = reinterpret_cast<char*>(1);
             char* headers = reinterpret_cast<char*>(1);
             int status = MSG_MakeFormPostMessage("mailto:a@example.com", nullptr, &url, &headers);
             return status < 0 && !url && !headers;
           }},
      });
}

}  // namespace

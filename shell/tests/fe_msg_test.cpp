/*
 * Looks up interface messages by id and checks which text wins. FE_MessageText adds 7000 to the
 * id, so 1164 becomes 8164, and asks the installed hook for a resource of that number before it
 * falls back to its own texts. An id with no text yields a "not found" string, whereas
 * fe_DefaultMessageText takes the number already raised and returns null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/fe_msg.h"

namespace {

class MessageCatalogue : public ::testing::Test {
 protected:
  // The hook outlives a test, so it is taken out here; otherwise a later lookup of 1164 would get
  // the German text.
  void TearDown() override { fe_SetMessageResourceHook(nullptr); }
};

TEST_F(MessageCatalogue, DefaultsThenBuiltinTable) {
  const struct {
    XPMessageId id;
    const char* text;
  } cases[] = {
      {1000, "End of List"},
      {1164, "No new messages."},
      {65536 + 1164, "No new messages."},  // only the low 16 bits count
      {1547, "500 unparsable command: %s"},
      {1007, "Error opening %.900s:"},
      {1119, nullptr},  // checked below: a long text
      {-12288,
       "Corvanis is unable to communicate securely with this site\nbecause the server does not support high-grade "
       "encryption."},
      {4, "interrupted system call"},
      {14313, "%lu"},
      {0, "XP_GetBuiltinString: 7000 not found"},
      {1002, "XP_GetBuiltinString: 8002 not found"},  // a hole of the front-end range
  };
  for (auto& c : cases)
    if (c.text) {
      EXPECT_EQ(std::string(FE_MessageText(c.id)), c.text) << c.id;
    }
  EXPECT_EQ(std::string(FE_MessageText(1119)).rfind("Visual 0x%02x is a%s %d bit %s visual.", 0), 0u);
  // Pointers are compared here, so both numbers must share one string.
  EXPECT_EQ(fe_DefaultMessageText(8550), fe_DefaultMessageText(8551));
  EXPECT_STREQ(fe_DefaultMessageText(8550), "200 executed command: %s(");
  EXPECT_EQ(fe_DefaultMessageText(8002), nullptr);
  EXPECT_EQ(fe_DefaultMessageText(7999), nullptr);
  EXPECT_EQ(fe_DefaultMessageText(8687), nullptr);
  EXPECT_NE(fe_DefaultMessageText(8559), nullptr);  // our own wording
}

TEST_F(MessageCatalogue, ResourceNamesAndOverride) {
  // The name reported belongs to the latest lookup, so each check needs its own call first; -12288
  // + 7000 gives -5288.
  FE_MessageText(-12288);
  EXPECT_STREQ(fe_MessageResourceName(), "Corvanis.strings.-5288");
  EXPECT_STREQ(fe_MessageResourceClass(), "Corvanis.Strings.Number");
  FE_MessageText(1164);
  EXPECT_STREQ(fe_MessageResourceName(), "Corvanis.strings.8164");

  fe_SetMessageResourceHook([](const char* name, const char*) -> const char* {
    return std::strcmp(name, "Corvanis.strings.8164") == 0 ? "Keine neuen Nachrichten." : nullptr;
  });
  EXPECT_STREQ(FE_MessageText(1164), "Keine neuen Nachrichten.");
  EXPECT_STREQ(FE_MessageText(1000), "End of List");  // no resource: the default
  EXPECT_STREQ(FE_MessageText(4), "interrupted system call");
}

}  // namespace

// Quoting of names and mailboxes and the joined route form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/store/msgaddr.h"

namespace {

std::string Join(const char* name, const char* mailbox) {
  char* s = MSG_JoinNameAndMailbox(name, mailbox);
  std::string out = s ? s : "(null)";
  std::free(s);
  return out;
}

TEST(Address, JoinQuotesWhereNeeded) {
  struct Case {
    const char* name;
    const char* mailbox;
    const char* joined;
  } cases[] = {
      {"John Smith", "john@example.com", "John Smith <john@example.com>"},
      {"John Q. Smith", "john@example.com", "\"John Q. Smith\" <john@example.com>"},
      {"Smith, John", "js@x.org", "\"Smith, John\" <js@x.org>"},
      {"Say \"hi\"", "a@b", "\"Say \\\"hi\\\"\" <a@b>"},
      {"", "john@example.com", "john@example.com"},
      {nullptr, "john smith@example.com", "\"john smith\"@example.com"},
      {"Ann", "\"ann lee\"@x.org", "Ann <\"ann lee\"@x.org>"},
      {"Ann", "", "(null)"},
      {"Ann", nullptr, "(null)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Join(c.name, c.mailbox), c.joined) << (c.name ? c.name : "-");
}

// What a join writes splits back into the one name and mailbox it joined,
// however odd the mailbox: a row read back is the row written.
TEST(Address, JoinedAddressSplitsBackAsOne) {
  // The last two hold quoted strings, which angle brackets would drop.
  const char* const lists[] = {"<@\tc", "<@ c>", "<a@b c>", "Ann <x@y z>", "john smith@example.com",
                               "<@>",   "<F:N>", "<a;b@c>", "\"\" \"",     "\"seed\\\"inOs:ed\""};
  for (const char* list : lists) {
    char *names = nullptr, *mailboxes = nullptr;
    int n = MSG_SplitAddressList(list, &names, &mailboxes);
    ASSERT_GE(n, 1) << list;
    const char *name = names, *box = mailboxes;
    for (int i = 0; i < n; ++i) {
      std::string joined = Join(name, box);
      char *names2 = nullptr, *boxes2 = nullptr;
      EXPECT_EQ(MSG_SplitAddressList(joined.c_str(), &names2, &boxes2), 1) << list << " -> " << joined;
      if (boxes2) {
        EXPECT_STREQ(boxes2, box) << list << " -> " << joined;
      }
      std::free(names2);
      std::free(boxes2);
      name += std::strlen(name) + 1;
      box += std::strlen(box) + 1;
    }
    std::free(names);
    std::free(mailboxes);
  }
}

}  // namespace

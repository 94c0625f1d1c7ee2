// Composition fields: slots, copies, options, and Newsgroups given as news URLs.
#include "mail/compose/tests/compose_fixture.h"

#include "mail/compose/msgbuild.h"
#include "mail/compose/msgcompfields.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feservice.h"

namespace composetest {
// Tests change the sender's identity by assigning these strings. The two functions below read them
// at each call, so a new value counts from the next header built.
std::string gEmail, gFullName;
}
// The pointer leads into gEmail itself, so it holds only until that string is next changed.
static const char* TestIdentityEmail() { return composetest::gEmail.c_str(); }
static const char* TestIdentityFullName() { return composetest::gFullName.c_str(); }

namespace composetest {
namespace {

TEST_F(Compose, FieldsReadEmptyWhenUnsetAndNullForUnknownIds) {
  MSG_CompositionFields f;
  EXPECT_STREQ(f.FieldText(MSG_FieldSubject), "");
  // An id that names no field answers null, while a known field that was never set answers an
  // empty string; storing under such an id still returns 0.
  EXPECT_EQ(f.FieldText(0x3), nullptr);
  EXPECT_EQ(f.FieldText(0x800000), nullptr);
  EXPECT_EQ(MSG_CompositionFields::FieldTextOf(nullptr, MSG_FieldTo), nullptr);
  EXPECT_EQ(f.StoreField(0x3, "x"), 0);
  ASSERT_EQ(f.SetSubjectText("hello"), 0);
  EXPECT_STREQ(f.SubjectText(), "hello");
  // Storing the pointer already held changes nothing.
  EXPECT_EQ(f.StoreField(MSG_FieldSubject, f.SubjectText()), 0);
  EXPECT_STREQ(f.SubjectText(), "hello");
  ASSERT_EQ(f.SetSubjectText(nullptr), 0);
  EXPECT_STREQ(f.SubjectText(), "");
}

TEST_F(Compose, OptionsBodyAndForwardList) {
  // The receipt preferences are written before f exists. Nothing below sets the receipt on f, so
  // the true and the 3 can only come from them.
  PREF_WriteBool("mail.request.return_receipt_on", true);
  PREF_WriteInt("mail.request.return_receipt", 3);
  MSG_CompositionFields f;
  EXPECT_TRUE(f.ReturnReceipt());
  EXPECT_EQ(f.ReceiptKind(), 3);
  // Option 5 lies past the last one, so SetFlag refuses it with -1.
  EXPECT_EQ(f.SetFlag(5, true), -1);
  for (int i = 1; i < 5; i++) EXPECT_FALSE(f.Flag(i));
  f.SetSign(true);
  f.SetForcePlainText(true);
  f.SetSendBothFormats(true);
  EXPECT_STREQ(f.BodyText(), "");
  f.AppendBodyText("one");
  f.AppendBodyText("");
  f.AppendBodyText(" two");
  EXPECT_STREQ(f.BodyText(), "one two");
  // An empty URL is refused and not counted: the total after the loop is exactly 25, with 24 as
  // the last valid index.
  EXPECT_EQ(f.AddForwardedMessageUrl(""), -1);
  for (int i = 0; i < 25; i++) ASSERT_EQ(f.AddForwardedMessageUrl(("mailbox:/f?id=" + std::to_string(i)).c_str()), 0);
  EXPECT_EQ(f.ForwardedMessageCount(), 25);
  EXPECT_STREQ(f.ForwardedMessageUrl(24), "mailbox:/f?id=24");
  EXPECT_EQ(f.ForwardedMessageUrl(25), nullptr);

  // A copy takes over signing, receipt kind, body and forward list, but the two format choices,
  // both true in f, start again as false.
  MSG_CompositionFields copy(f);
  EXPECT_TRUE(copy.Sign());
  EXPECT_EQ(copy.ReceiptKind(), 3);
  EXPECT_STREQ(copy.BodyText(), "one two");
  EXPECT_EQ(copy.ForwardedMessageCount(), 25);
  EXPECT_FALSE(copy.ForcePlainText());
  EXPECT_FALSE(copy.SendBothFormats());
}

TEST_F(Compose, NewsUrlsBecomeGroupsOnOneServer) {
  MSG_CompositionFields f;
  // The shared server moves into the post URL and only the group names stay, with their separator
  // kept: "x, y".
  ASSERT_EQ(f.SetNewsgroupsText("news://host.example/x, news://host.example/y"), 0);
  EXPECT_STREQ(f.NewsgroupsText(), "x, y");
  EXPECT_STREQ(f.NewsPostUrlText(), "news://host.example/");

  MSG_CompositionFields two;
  // Groups on two servers cannot share one post URL, so the text is stored as given and the call
  // still succeeds.
  const char* mixed = "news://a.example/x news://b.example/y";
  ASSERT_EQ(two.SetNewsgroupsText(mixed), 0);
  EXPECT_STREQ(two.NewsgroupsText(), mixed);

  MSG_CompositionFields bad;
  ASSERT_EQ(bad.SetNewsgroupsText("http://a.example/x"), 0);
  EXPECT_STREQ(bad.NewsgroupsText(), "http://a.example/x");
}

TEST_F(Compose, BuiltFieldsCarryEveryRow) {
  MSG_CompositionFields* f = MSG_BuildCompositionFields("a@example.com", nullptr, "b@example.com", nullptr, nullptr,
                                                        nullptr, "news://h.example/g", nullptr, "Org", "Subj", "<r@x>",
                                                        "X-A: 1\r\n", "High", nullptr, nullptr, true, false);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->FromText(), "a@example.com");
  // The builder splits a news URL just as SetNewsgroupsText does.
  EXPECT_STREQ(f->NewsgroupsText(), "g");
  EXPECT_STREQ(f->NewsPostUrlText(), "news://h.example/");
  EXPECT_STREQ(f->ExtraHeadersText(), "X-A: 1\r\n");
  EXPECT_TRUE(f->Encrypt());
  EXPECT_FALSE(f->Sign());
  // The caller owns what the builder returns and must release it with this call.
  MSG_FreeCompositionFields(f);
}

}  // namespace
}  // namespace composetest

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_IdentityOps ops = {};
    ops.identityEmail = TestIdentityEmail;
    ops.identityFullName = TestIdentityFullName;
    FE_InstallIdentityOps(ops);
  }
});

// The vCard display class: cards as HTML with consecutive layer numbers,
// the add-to-address-book form only with card buttons, nothing in a
// quotation, values escaped and only safe links.
#include <gtest/gtest.h>
#include "mime/tests/mimetest.h"

#include <cstdlib>
#include <string>

#include "mime/mimeobj.h"

namespace {

// The blank line after Content-Type ends the headers, so cards makes up the whole body of the
// message.
std::string Message(const std::string& cards) {
  return "From: a@b\nSubject: card\nMIME-Version: 1.0\nContent-Type: text/x-vcard\n\n" + cards;
}

const char kTwoCards[] =
    "begin:vcard\nfn:Ann Example\nemail;internet:ann@example.org\ntitle:Chief\ntel;work;fax:555 1234\n"
    "url:http://example.org/ann\nend:vcard\n"
    "begin:vcard\nfn:Bob\nend:vcard\n";

// Reads the number right behind the first layer tag at or after from. The searched text is 17
// bytes long, so atoi starts on the digits. The result is -1 with no tag and 0 when no digits
// follow, and the caller's ASSERT_GT turns both down.
int LayerNumber(const std::string& html, size_t from = 0) {
  size_t at = html.find("<LAYER NAME=basic", from);
  return at == std::string::npos ? -1 : atoi(html.c_str() + at + 17);
}

TEST(VCardDisplay, CardsButtonsAndLayers) {
  mimetest::Run run = mimetest::Render(Message(kTwoCards), [](MimeViewOptions& o) { o.card_buttons = 1; });
  ASSERT_GE(run.status, 0);
  const std::string& html = run.out;
  int first = LayerNumber(html);
  ASSERT_GT(first, 0) << html;
  // Searching from one byte past the first tag keeps it from matching again, so this reads the
  // second card's layer.
  EXPECT_EQ(LayerNumber(html, html.find("<LAYER NAME=basic") + 1), first + 1);
  EXPECT_NE(html.find("<A HREF=\"http://example.org/ann\" PRIVATE>Ann Example</A> "), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;<A HREF=\"mailto:ann@example.org\" PRIVATE>ann@example.org</A>&gt;"), std::string::npos);
  EXPECT_NE(html.find(" Work Fax: 555 1234"), std::string::npos);
  EXPECT_NE(html.find("ACTION=\"addbook:add\""), std::string::npos);
  EXPECT_NE(html.find("showAdvanced" + std::to_string(first) + "()"), std::string::npos);

  // Without card buttons: no forms, but the switching script still.
  mimetest::Run plain = mimetest::Render(Message(kTwoCards));
  EXPECT_EQ(plain.out.find("addbook:add"), std::string::npos);
  EXPECT_EQ(plain.out.find("<FORM"), std::string::npos);
  EXPECT_NE(plain.out.find("function showBasic"), std::string::npos);
}

TEST(VCardDisplay, QuotationsWriteNothingAndValuesAreEscaped) {
  mimetest::Run quoted = mimetest::Render(Message(kTwoCards), [](MimeViewOptions& o) { o.header_mode = 5; });
  EXPECT_EQ(quoted.out.find("Ann Example"), std::string::npos);
  EXPECT_EQ(quoted.out.find("LAYER"), std::string::npos);

  // The escaped name must appear and the raw bold tag must be missing too, since one escaped copy
  // would not rule out a second, unescaped one. The javascript values are looked for as attribute
  // values, so the test does not forbid them as plain text.
  mimetest::Run hostile = mimetest::Render(
      Message("begin:vcard\nfn:<b>Bold</b>\nurl:javascript:alert(1)\nphoto;url:javascript:x\nend:vcard\n"));
  EXPECT_NE(hostile.out.find("&lt;b&gt;Bold&lt;/b&gt;"), std::string::npos) << hostile.out;
  EXPECT_EQ(hostile.out.find("<b>"), std::string::npos);
  EXPECT_EQ(hostile.out.find("HREF=\"javascript"), std::string::npos);
  EXPECT_EQ(hostile.out.find("SRC=\"javascript"), std::string::npos);
}

}  // namespace

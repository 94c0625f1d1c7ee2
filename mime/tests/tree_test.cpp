// The MIME object tree, driven through a root message object with output to
// a string: class choice, boundaries, the multipart kinds, text, untyped
// bodies, leaves and boxes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mime/mimeobj.h"
#include "mimetest.h"

using mimetest::Outline;
using mimetest::PartBytes;
using mimetest::Render;

namespace {

// Turns literal header text into a header set the caller must release with MimeHeaderSet_Free.
// Every line in text has to end in a newline, because the loop advances by finding it. The bare
// newline added at the end stands for the blank line that closes a header block, so callers leave
// it out.
MimeHeaderSet* Headers(const std::string& text) {
  MimeHeaderSet* h = MimeHeaderSet_New();
  size_t at = 0;
  while (at < text.size()) {
    // e is one past the newline, so the length handed on includes the line end: for "A: b\n"
    // starting at 0, e is 5 and five bytes are added.
    size_t e = text.find('\n', at) + 1;
    MimeHeaderSet_AddLine(text.data() + at, static_cast<int32_t>(e - at), h);
    at = e;
  }
  MimeHeaderSet_AddLine("\n", 1, h);
  return h;
}

// The search resumes one character after the last hit, so overlapping matches count separately:
// "aa" occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Serves as the type_for_file hook. The result is a heap string, like those of the other string
// hooks here. The suffix test is case-sensitive and needs at least one character before ".gif".
// The fallback type counts as no answer: in the creation test x.bin keeps its
// application/octet-stream.
char* GuessType(const char* name, void*) {
  size_t n = strlen(name);
  if (n > 4 && strcmp(name + n - 4, ".gif") == 0) return strdup("image/gif");
  return strdup("application/x-unknown-content-type");
}

// Looks classes up without view options, so only the type, the headers and the exact flag decide.
// With exact false an unknown subtype falls back to a general class, as text/x-weird does to plain
// text; with exact true the same type yields null.
TEST(ClassChoice, Table) {
  struct Case {
    const char* type;
    const char* headers;
    bool exact;
    const char* expected;  // class name or null
  } cases[] = {
      {nullptr, "", false, "MimeUntypedText"},
      {"", "", false, "MimeUntypedText"},
      {"TEXT", "", false, "MimeUntypedText"},
      {"Text/HTML", "", false, "MimeInlineTextHTML"},
      {"text/plain", "", false, "MimeInlineTextPlain"},
      {"text/x-vcard", "", false, "MimeInlineTextVCard"},
      {"text/x-weird", "", false, "MimeInlineTextPlain"},
      {"text/x-weird", "", true, nullptr},
      {"multipart/alternative", "", false, "MimeMultipartAlternative"},
      {"multipart/related", "", false, "MimeMultipartRelated"},
      {"MULTIPART/DIGEST", "", false, "MimeMultipartDigest"},
      {"multipart/header-set", "", false, "MimeMultipartAppleDouble"},
      {"multipart/parallel", "", false, "MimeMultipartParallel"},
      {"multipart/signed", "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; micalg=sha1\n",
       false, "MimeMultipartMixed"},
      {"multipart/signed", "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"\n", true, nullptr},
      {"multipart/x-other", "", false, "MimeMultipartMixed"},
      {"message/rfc822", "", false, "MimeMessage"},
      {"message/news", "", false, "MimeMessage"},
      {"message/external-body", "", false, "MimeExternalBody"},
      {"message/partial", "", false, "MimeExternalObject"},
      {"message/x-other", "", false, "MimeInlineTextPlain"},
      {"image/PNG", "", false, "MimeInlineImage"},
      {"image/xbm", "", false, "MimeInlineImage"},
      {"application/x-pgp-message", "", false, "MimeInlineTextPlain"},
      {"x-sun-attachment", "", false, "MimeSunAttachment"},
      {"application/pdf", "", false, "MimeExternalObject"},
      {"application/pdf", "", true, nullptr},
  };
  for (const Case& c : cases) {
    // An empty headers string passes a null header set rather than an empty one, so most rows also
    // check that the lookup copes without headers.
    MimeHeaderSet* h = *c.headers ? Headers(c.headers) : nullptr;
    MimeObjectClass* k = MIME_ClassForType(c.type, h, nullptr, c.exact);
    // EXPECT_STREQ accepts two null pointers as equal, which is how the rows that expect no class
    // pass.
    EXPECT_STREQ(k ? k->class_name : nullptr, c.expected) << (c.type ? c.type : "(none)");
    MimeHeaderSet_Free(h);
  }
}

// Creation goes further than the class lookup. An octet-stream part is retyped from its file name,
// so x.gif becomes image/gif with the image class. An attachment disposition turns text/plain and
// message/rfc822 into external objects while content_type stays as it was; vCards and multiparts
// keep their own class.
TEST(ClassChoice, CreationLooksUpTypesAndHonoursDisposition) {
  MimeViewOptions o{};
  o.type_for_file = GuessType;
  struct Case {
    const char* type;
    const char* headers;
    const char* expectedClass;
    const char* expectedType;
  } cases[] = {
      {"application/octet-stream", "Content-Type: application/octet-stream; name=\"x.gif\"\n", "MimeInlineImage",
       "image/gif"},
      {"application/octet-stream", "Content-Type: application/octet-stream; name=\"x.bin\"\n", "MimeExternalObject",
       "application/octet-stream"},
      {"text/plain", "Content-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n",
       "MimeExternalObject", "text/plain"},
      {"text/plain", "Content-Type: text/plain\nContent-Disposition: inline\n", "MimeInlineTextPlain", "text/plain"},
      {"text/x-vcard", "Content-Type: text/x-vcard\nContent-Disposition: attachment\n", "MimeInlineTextVCard",
       "text/x-vcard"},
      {"multipart/mixed", "Content-Type: multipart/mixed\nContent-Disposition: attachment\n", "MimeMultipartMixed",
       "multipart/mixed"},
      {"message/rfc822", "Content-Type: message/rfc822\nContent-Disposition: attachment\n", "MimeExternalObject",
       "message/rfc822"},
  };
  for (const Case& c : cases) {
    MimeHeaderSet* h = Headers(c.headers);
    MimeObject* obj = MIME_CreateObject(c.type, h, &o);
    ASSERT_NE(obj, nullptr) << c.headers;
    EXPECT_STREQ(obj->clazz->class_name, c.expectedClass) << c.headers;
    EXPECT_STREQ(obj->content_type, c.expectedType) << c.headers;
    // The object goes first and the header set is freed separately afterwards, so the set still
    // belongs to the test after MIME_CreateObject.
    MIME_FreeObject(obj);
    MimeHeaderSet_Free(h);
  }
}

// With attachments_as_links set, looking up a class is not a pure query: the first unnamed
// text/plain is recorded in the render state and stays inline, and the next identical lookup gives
// an external object. The order of the two text/plain checks therefore matters. Multiparts are
// unaffected.
TEST(ClassChoice, AttachmentsAsLinksKeepsOnlyTheFirstText) {
  MimeViewOptions o{};
  MimeRenderState rs{};
  o.render_state = &rs;
  o.attachments_as_links = 1;
  MimeHeaderSet* h = Headers("Content-Type: text/plain\n");
  EXPECT_STREQ(MIME_ClassForType("text/plain", h, &o, false)->class_name, "MimeInlineTextPlain");
  EXPECT_STREQ(MIME_ClassForType("text/plain", h, &o, false)->class_name, "MimeExternalObject");
  EXPECT_STREQ(MIME_ClassForType("multipart/mixed", h, &o, false)->class_name, "MimeMultipartMixed");
  MimeHeaderSet_Free(h);
  // Clears the record of the first text, so that the next result can only come from the name
  // parameter: a named text becomes a link even when it is the first one.
  rs.first_text_seen = 0;
  MimeHeaderSet* named = Headers("Content-Type: text/plain; name=a.txt\n");
  EXPECT_STREQ(MIME_ClassForType("text/plain", named, &o, false)->class_name, "MimeExternalObject");
  MimeHeaderSet_Free(named);
}

TEST(ClassSetup, RootFirstAndInheritedSlots) {
  // Setup runs before the slot checks because they describe a class that is ready for use: the
  // digest has its own default_child_type but shares take_line with mimeMultipartClass.
  ASSERT_EQ(MIME_SetupClass(&mimeMultipartDigestClass), 0);
  EXPECT_STREQ(mimeMultipartDigestClass.default_child_type, "message/rfc822");
  EXPECT_EQ(mimeMultipartDigestClass.take_line, mimeMultipartClass.take_line);
  // The first argument is the candidate subclass and the second the ancestor, and the ancestor may
  // be several levels up. Swapping them gives false.
  EXPECT_TRUE(MIME_IsSubclass(&mimeMultipartDigestClass, &mimeContainerClass));
  EXPECT_FALSE(MIME_IsSubclass(&mimeContainerClass, &mimeMultipartDigestClass));
  // A class with nothing but a name and a superclass is refused: setup returns -1, and creating an
  // object of it gives null instead of a half-built object.
  MimeObjectClass broken{};
  broken.class_name = "Broken";
  broken.superclass = &mimeObjectClass;
  EXPECT_EQ(MIME_SetupClass(&broken), -1);
  EXPECT_EQ(MIME_NewObject(&broken, nullptr, nullptr), nullptr);
}

// Holds the delimiter edge cases in one message: blanks and a tab after "--b" still make a
// boundary, "--bx" is ordinary text, and "--b--" ends the multipart even with trailing blanks.
// Text lies before the first and after the last delimiter as well.
const char kTwoTexts[] =
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\n"
    "\n"
    "preamble\n"
    "--b  \t\n"
    "Content-Type: text/plain\n"
    "\n"
    "first <one>\n"
    "--bx not a boundary\n"
    "--b\n"
    "Content-Type: text/plain\n"
    "\n"
    "second\n"
    "--b--  \n"
    "epilogue\n";

TEST(Multipart, BoundariesAndSeparators) {
  // Render takes the message, a function that adjusts the view options and a function that
  // inspects the root object; an empty pair of braces leaves the options alone. In the outline the
  // root has address 0, its body 1, and the children of the body 1.1 and 1.2.
  mimetest::Run run = Render(kTwoTexts, {}, [](MimeObject* root) {
    EXPECT_EQ(Outline(root), "0 MimeMessage\n1 MimeMultipartMixed\n1.1 MimeInlineTextPlain\n1.2 MimeInlineTextPlain\n");
  });
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.begun_type, "text/html");
  // Two parts give exactly one rule, so the separator stands between parts and not before the
  // first or after the last. The next two checks fix its place.
  EXPECT_EQ(Count(run.out, "<HR WIDTH=\"90%\" SIZE=4>"), 1u);
  EXPECT_LT(run.out.find("first &lt;one&gt;"), run.out.find("<HR"));
  EXPECT_LT(run.out.find("<HR"), run.out.find("second"));
  EXPECT_NE(run.out.find("--bx not a boundary"), std::string::npos);
  EXPECT_EQ(run.out.find("preamble"), std::string::npos);
  EXPECT_EQ(run.out.find("epilogue"), std::string::npos);
  // The line end before a boundary belongs to the boundary.
  EXPECT_EQ(PartBytes(kTwoTexts, "1.2"), "second");
  EXPECT_EQ(PartBytes(kTwoTexts, "1.1"), "first <one>\n--bx not a boundary");
}

// An empty header block inside a digest makes the part a message. That inner message has a Subject
// but no MIME-Version or Content-Type, so its own body is untyped text, which holds a plain text
// child at 1.1.1.1.
TEST(Multipart, CrLfBodyAndDigestDefault) {
  std::string crlf =
      "Content-Type: multipart/digest; boundary=d\r\nMIME-Version: 1.0\r\n\r\n--d\r\n\r\n"
      "Subject: inner\r\n\r\nbody\r\n--d--\r\n";
  Render(crlf, {}, [](MimeObject* root) {
    EXPECT_EQ(Outline(root),
              "0 MimeMessage\n1 MimeMultipartDigest\n1.1 MimeMessage\n1.1.1 MimeUntypedText\n"
              "1.1.1.1 MimeInlineTextPlain\n");
  });
  // The CRLF inside the part comes out as a plain LF and the CRLF before the closing delimiter is
  // dropped, so "a\r\nb\r\n" yields "a\nb".
  std::string two = "Content-Type: multipart/mixed; boundary=b\n\n--b\n\na\r\nb\r\n--b--\n";
  EXPECT_EQ(PartBytes(two, "1.1"), "a\nb");
  // Without a boundary parameter nothing of the body is shown.
  mimetest::Run none = Render("Content-Type: multipart/mixed\n\n--b\n\nhidden\n");
  EXPECT_EQ(none.out.find("hidden"), std::string::npos);
}

// The octet-stream part comes last but cannot be displayed, so the HTML before it wins. Just the
// chosen part becomes a child, which is why the second part of the message has address 1.1.
TEST(Multipart, AlternativeShowsTheLastDisplayablePart) {
  std::string m =
      "Content-Type: multipart/alternative; boundary=a\n\n"
      "--a\nContent-Type: text/plain\n\nplain version\n"
      "--a\nContent-Type: text/html\n\n<b>html version</b>\n"
      "--a\nContent-Type: application/octet-stream\n\nbinary\n"
      "--a--\n";
  mimetest::Run run = Render(m, {}, [](MimeObject* root) {
    EXPECT_EQ(Outline(root), "0 MimeMessage\n1 MimeMultipartAlternative\n1.1 MimeInlineTextHTML\n");
  });
  EXPECT_NE(run.out.find("<b>html version</b>"), std::string::npos);
  EXPECT_EQ(run.out.find("plain version"), std::string::npos);
  EXPECT_EQ(run.out.find("binary"), std::string::npos);
}

TEST(Multipart, AttachmentMarkingAndLayerScript) {
  std::string m =
      "Content-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Type: text/plain\n\nbody\n"
      "--b\nContent-Type: image/gif\nContent-Transfer-Encoding: base64\n\nR0lGODlh\n"
      "--b--\n";
  mimetest::Run run = Render(
      m, [](MimeViewOptions& o) { o.attachment_layer = 3; },
      [](MimeObject* root) {
        // The first child of the root message is its multipart body. Both casts rely on the
        // message and the multipart being containers; the image has to mark the two levels above
        // it.
        auto* body = static_cast<MimeContainer*>(static_cast<MimeContainer*>(root)->children[0]);
        EXPECT_TRUE(root->holds_attachment);
        EXPECT_TRUE(body->holds_attachment);
      });
  // The layer number comes from attachment_layer. The script must appear once, although two nested
  // containers are marked as holding an attachment.
  EXPECT_EQ(Count(run.out, "window.document.layers[\"attach-3\"].visibility = \"show\";"), 1u);
}

// In an AppleDouble pair the first part is suppressed and the second is shown as the text it is,
// even though it carries a file name.
TEST(Multipart, AppleDoubleHidesTheHeaderPart) {
  std::string m =
      "Content-Type: multipart/appledouble; boundary=b\n\n"
      "--b\nContent-Type: application/applefile\n\nforkheader\n"
      "--b\nContent-Type: text/plain; name=doc.txt\n\ndata fork\n"
      "--b--\n";
  mimetest::Run run = Render(m);
  EXPECT_EQ(run.out.find("forkheader"), std::string::npos);
  EXPECT_NE(run.out.find("data fork"), std::string::npos);
}

// Builds an HTML root at 1.1 and an image at 1.2. The filler has no line end, so it joins the IMG
// tag in one long line. Callers should fill with a letter that appears nowhere else in the output,
// since it is counted there.
std::string RelatedMessage(const std::string& filler) {
  return "Content-Type: multipart/related; boundary=r\n\n"
         "--r\nContent-Type: text/html\n\n" +
         filler +
         "<IMG SRC=\"cid:pic@x\" ALT=x><A HREF=other.html>o</A>\n"
         "--r\nContent-Type: image/gif\nContent-ID: <pic@x>\nContent-Transfer-Encoding: base64\n\nR0lGODlh\n"
         "--r--\n";
}

TEST(Multipart, RelatedRewritesContentIds) {
  for (size_t filler : {size_t(0), size_t(60000)}) {
    mimetest::Run run = Render(RelatedMessage(std::string(filler, 'z')));
    ASSERT_EQ(run.status, 0) << filler;
    // The cid address is replaced by the address of the part with that Content-ID, and the
    // original quotes stay. The link that is not a cid is left alone. The filler count then shows
    // that rewriting neither loses nor repeats bytes, for an empty filler as well as for 60000
    // bytes.
    EXPECT_NE(run.out.find("<IMG SRC=\"mailbox:/tmp/f?id=1&part=1.2\" ALT=x>"), std::string::npos) << filler;
    EXPECT_NE(run.out.find("HREF=other.html>"), std::string::npos) << filler;
    EXPECT_EQ(Count(run.out, "z"), filler) << filler;
  }
}

// The start parameter makes the second part the root, so the image precedes the HTML that refers
// to it and its address is 1.1. The unquoted SRC value is rewritten without quotes being added.
TEST(Multipart, RelatedStartParameterNamesTheRoot) {
  std::string m =
      "Content-Type: multipart/related; boundary=r; start=\"<root@x>\"\n\n"
      "--r\nContent-Type: image/gif\nContent-ID: <pic@x>\n\nGIF\n"
      "--r\nContent-Type: text/html\nContent-ID: <root@x>\n\n<IMG SRC=cid:pic@x>\n"
      "--r--\n";
  mimetest::Run run = Render(m);
  EXPECT_NE(run.out.find("<IMG SRC=mailbox:/tmp/f?id=1&part=1.1>"), std::string::npos) << run.out;
}

// MIME-Version alone decides here: with it a body lacking a Content-Type is plain text, without it
// the body is untyped text, which puts the plain text one level lower at 1.1.
TEST(Message, TypeOfABodyWithoutContentType) {
  Render("MIME-Version: 1.0\nSubject: x\n\nhello\n", {},
         [](MimeObject* root) { EXPECT_EQ(Outline(root), "0 MimeMessage\n1 MimeInlineTextPlain\n"); });
  Render("Subject: x\n\nhello\n", {}, [](MimeObject* root) {
    EXPECT_EQ(Outline(root), "0 MimeMessage\n1 MimeUntypedText\n1.1 MimeInlineTextPlain\n");
  });
}

TEST(Message, HooksAroundTheHeaders) {
  mimetest::Run run = Render("Subject: x\nMIME-Version: 1.0\n\nbody\n", [](MimeViewOptions& o) {
    o.top_html = [](void*, void*, MimeHeaderSet*) { return strdup("[top]"); };
    o.after_headers_html = [](void*, void*, MimeHeaderSet*) { return strdup("[after]"); };
    o.bottom_html = [](void*, void*, MimeHeaderSet*) { return strdup("[bottom]"); };
  });
  size_t top = run.out.find("[top]"), after = run.out.find("[after]<P>"), body = run.out.find("body"),
         bottom = run.out.find("[bottom]");
  // Only bottom needs its own check. A missing top, after or body is npos, the largest value, and
  // fails its less-than test below; a missing bottom would pass the last one.
  ASSERT_NE(bottom, std::string::npos);
  EXPECT_LT(top, after);
  EXPECT_LT(after, body);
  EXPECT_LT(body, bottom);
}

// A text body given in large buffers goes to its leaf many lines at once;
// given a byte at a time, line by line. The HTML and the status must not
// tell the two apart: line ends of every kind (a CR and its LF in
// different buffers too), soft line breaks and escapes at buffer ends, a
// last line without an end, lines longer than the leaf's stack copy, 8-bit
// text and NUL bytes (one that starts a line stops the message).
TEST(Message, BodyInLargeBuffersRendersAsLineByLine) {
  // The "=" in the middle is followed by "xx", which is no valid escape, so the long lines also
  // test how a malformed escape is passed through.
  std::string longLine(3000, 'x');
  longLine[1500] = '=';
  std::string many;
  // Makes about 7 KB of CRLF lines, which spans several of the smaller buffers used below but fits
  // whole in the largest. Each "=3D" decodes to "=", and the angle brackets and ampersand need
  // HTML escaping.
  for (int i = 0; i < 300; ++i) many += "line " + std::to_string(i) + " a=3Db <c> & d\r\n";
  const std::string qp =
      "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\n"
      "Content-Transfer-Encoding: quoted-printable\n\n";
  const std::string crlfQp =
      "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
  const std::string raw = "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\n\n";
  // Strings with NUL bytes are built with an explicit length, 31 and 3, because construction from
  // a bare literal would stop at the first NUL. Those lengths must follow any change to the text.
  const std::string bodies[] = {
      qp + "caf=E9 soft=\nbreak =3D=20\n=\n=0D=0Aa=0Db=00c\nlast =",
      qp + "a =A",
      qp + "ends in =\r",
      qp + "x=\r\ny=\r\n\r\nz\r\r\nw\rv\n",
      crlfQp + many + "no end",
      qp + longLine + "\n" + longLine + "=\n" + longLine,
      raw + "caf\xe9\t\xa0\x0c<b>&amp;\n\n\r\n\rq\n" + std::string(1500, 'y') + "\n",
      raw + std::string("a\0b\nc\n\0starts with a NUL\nafter\n", 31),
      qp + many + std::string("\0x\n", 3) + many,
  };
  for (const std::string& message : bodies) {
    // One byte at a time is the reference that the other sizes are compared with. The size check
    // below it keeps two empty outputs from passing as equal.
    const mimetest::Run byByte = Render(message, {}, {}, 1);
    ASSERT_GT(byByte.out.size(), 20u);
    // Sizes 2 and 3 cut CRLF pairs and three-character escapes at shifting places, 1023 and 1025
    // lie on either side of 1024, and 100000 takes each message in a single piece.
    for (size_t piece : {2u, 3u, 64u, 1023u, 1025u, 4096u, 100000u}) {
      const mimetest::Run run = Render(message, {}, {}, piece);
      EXPECT_EQ(run.out, byByte.out) << "pieces of " << piece << " of " << testing::PrintToString(message);
      EXPECT_EQ(run.status, byByte.status) << "pieces of " << piece;
    }
  }
}

// The uuencoded block splits the body into three children: the text before, the file and the text
// after. The file's type comes from the hook by way of the name on its begin line. Decoding
// "#1TE&": "#" means 3 bytes, and the values 17, 52, 37 and 6 join to 0x47 0x49 0x46, "GIF".
TEST(Text, UntypedBodyWithAnEmbeddedFile) {
  std::string m =
      "Subject: pic\n\n"
      "some text\n"
      "begin 644 pic.gif\n"
      "#1TE&\n"
      "`\n"
      "end\n"
      "more text\n";
  mimetest::Run run = Render(
      m, [](MimeViewOptions& o) { o.type_for_file = GuessType; },
      [](MimeObject* root) {
        EXPECT_EQ(Outline(root),
                  "0 MimeMessage\n1 MimeUntypedText\n1.1 MimeInlineTextPlain\n1.2 MimeInlineImage\n"
                  "1.3 MimeInlineTextPlain\n");
        MimeObject* image = MIME_FindPart("1.2", root);
        ASSERT_NE(image, nullptr);
        EXPECT_STREQ(image->content_type, "image/gif");
        char* name = MIME_PartFileName("1.2", root);
        EXPECT_STREQ(name, "pic.gif");
        free(name);
      });
  // The children are sections of one untyped body, so no rule is drawn between them, unlike the
  // parts of a multipart.
  EXPECT_EQ(run.out.find("<HR"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("more text"), std::string::npos);
  EXPECT_EQ(PartBytes(m, "1.2"), "GIF");
}

// The marker line opens the block, the two 64-character lines keep it open, and the 7-character
// line ends it, so "after" starts a new text child at 1.3.
TEST(Text, BinHexBlockEndsAtAShortLine) {
  std::string line64(64, 'A');
  std::string m = "Subject: b\n\nintro\n(This file must be converted with BinHex 4.0)\n" + line64 + "\n" + line64 +
                  "\n:short:\nafter\n";
  Render(m, {}, [](MimeObject* root) {
    EXPECT_EQ(Outline(root),
              "0 MimeMessage\n1 MimeUntypedText\n1.1 MimeInlineTextPlain\n1.2 MimeExternalObject\n"
              "1.3 MimeInlineTextPlain\n");
  });
}

// X-Sun-Charset supplies the charset when the Content-Type has none; without either, the last case
// here expects US-ASCII. wrap_lines changes the opening tag from PRE to PRE WRAP.
TEST(Text, CharsetRot13AndPreForms) {
  std::string m = "MIME-Version: 1.0\nContent-Type: text/plain\nX-Sun-Charset: iso-8859-2\n\nUryyb <http://a.b/c>.\n";
  mimetest::Run run = Render(
      m,
      [](MimeViewOptions& o) {
        o.rot13 = 1;
        o.wrap_lines = 1;
      },
      [](MimeObject* root) {
        auto* text = static_cast<MimeInlineText*>(MIME_FindPart("1", root));
        EXPECT_STREQ(text->charset, "iso-8859-2");
      });
  // rot13 comes first, so the rotated address is no link
  EXPECT_NE(run.out.find("<PRE WRAP>Hello &lt;uggc://n.o/p&gt;."), std::string::npos) << run.out;
  // The link stops before the full stop that ends the sentence, and its ampersand is escaped in
  // the HREF as well as in the visible text.
  mimetest::Run plain = Render("MIME-Version: 1.0\n\nsee http://a.b/c?x&y. ok\n");
  EXPECT_NE(plain.out.find("<PRE>see <A HREF=\"http://a.b/c?x&amp;y\">http://a.b/c?x&amp;y</A>. ok"), std::string::npos)
      << plain.out;
  Render("MIME-Version: 1.0\nContent-Type: text/plain\n\nx\n", {}, [](MimeObject* root) {
    EXPECT_STREQ(static_cast<MimeInlineText*>(MIME_FindPart("1", root))->charset, "US-ASCII");
  });
}

TEST(Text, HtmlGetsItsLayerAndBase) {
  // Static so that the hook below can reach it without a capture, which a plain function pointer
  // does not allow. It outlives the test body, hence the clear for repeated runs.
  static std::string calls;
  calls.clear();
  mimetest::Run run =
      Render("MIME-Version: 1.0\nContent-Type: text/html\nContent-Base: \"http://x.y/ a/\"\n\n<p>hi</p>\n",
             [](MimeViewOptions& o) {
               o.html_state = [](void*, bool, bool start, bool) {
                 calls += start ? "[" : "]";
                 return 0;
               };
             });
  EXPECT_EQ(calls, "[]");
  // The quotes and the blank inside the Content-Base value are dropped, and the BASE tag is
  // written directly before the first HTML of the body.
  EXPECT_NE(run.out.find("<BASE HREF=\"http://x.y/a/\"><p>hi</p>"), std::string::npos) << run.out;
}

// Sun's own names are mapped to MIME ones before the class is chosen: gif-file becomes image/gif
// and uuencode becomes x-uuencode. A line of ten dashes starts each part.
TEST(Text, SunAttachmentTypes) {
  std::string m =
      "MIME-Version: 1.0\nContent-Type: x-sun-attachment\n\n"
      "----------\nX-Sun-Data-Type: gif-file\nX-Sun-Encoding-Info: uuencode\n\n"
      "begin 644 a.gif\n#1TE&\n`\nend\n"
      "----------\nX-Sun-Data-Type: text\n\nhello sun\n";
  mimetest::Run run = Render(m, {}, [](MimeObject* root) {
    MimeObject* gif = MIME_FindPart("1.1", root);
    ASSERT_NE(gif, nullptr);
    EXPECT_STREQ(gif->content_type, "image/gif");
    EXPECT_STREQ(gif->encoding, "x-uuencode");
    EXPECT_STREQ(gif->clazz->class_name, "MimeInlineImage");
  });
  EXPECT_NE(run.out.find("hello sun"), std::string::npos);
}

// The parts have addresses 1.1 for the image, 1.2 for the named PDF and 1.3 for the unnamed one.
// Names and addresses are escaped in the box, so "r&d.pdf" shows as "r&amp;d.pdf".
TEST(Leaf, ImagesAndBoxes) {
  std::string m =
      "Content-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Type: image/gif\n\nGIF\n"
      "--b\nContent-Type: application/pdf; name=\"r&d.pdf\"\n\n%PDF\n"
      "--b\nContent-Type: application/pdf\n\n%PDF\n"
      "--b--\n";
  // Without image hooks an image writes nothing and does not fail.
  mimetest::Run run = Render(m);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("GIF"), std::string::npos);
  EXPECT_NE(run.out.find(">r&amp;d.pdf</A>"), std::string::npos) << run.out;
  // The unnamed part is labelled by its address, which its link carries too.
  const std::string address = "1.3";
  EXPECT_NE(run.out.find("Part " + address), std::string::npos);
  EXPECT_NE(run.out.find("mailbox:/tmp/f?id=1&amp;part=" + address), std::string::npos);
  // With quoting an image and a box write nothing.
  mimetest::Run quoted = Render(m, [](MimeViewOptions& o) { o.quoting = 1; });
  EXPECT_EQ(quoted.out.find("pdf"), std::string::npos) << quoted.out;
}

// Each access type builds its link from other parameters. The FTP directory already ends in a
// slash, so none is added before the name; the mail server link takes its body from the text of
// the part; the blank inside the URL is removed.
TEST(Leaf, ExternalBodyLinks) {
  struct Case {
    const char* params;
    const char* body;
    const char* link;
  } cases[] = {
      {"access-type=anon-ftp; site=ftp.x.org; directory=/pub/; name=f.tar", "", "ftp://ftp.x.org/pub/f.tar"},
      {"access-type=mail-server; server=srv@x.org", "send it\n", "mailto:srv@x.org?body=send"},
      {"access-type=url; url=\"http://a.b/ c\"", "", "http://a.b/c"},
  };
  for (const Case& c : cases) {
    // The message has two header blocks: the outer one carries the access parameters, the second
    // describes the external document, and what follows that is the body text.
    std::string m = std::string("MIME-Version: 1.0\nContent-Type: message/external-body; ") + c.params +
                    "\n\nContent-Type: text/plain\n\n" + c.body;
    mimetest::Run run = Render(m);
    EXPECT_NE(run.out.find(c.link), std::string::npos) << run.out;
  }
  struct stat st;
  // The AFS checks need a machine without /afs, where the file cannot be reached and an
  // information box replaces it; elsewhere they are skipped.
  if (stat("/afs/.", &st) != 0) {
    mimetest::Run afs = Render("MIME-Version: 1.0\nContent-Type: message/external-body; access-type=afs; name=x\n\n\n");
    EXPECT_NE(afs.out.find("<B>Document Info:</B>"), std::string::npos);
    MimeHeaderSet* h = Headers("Content-Type: message/external-body; access-type=afs; name=x\n");
    EXPECT_FALSE(mimeExternalBodyClass.inline_shown(&mimeExternalBodyClass, h));
    MimeHeaderSet_Free(h);
  }
}

// Address 0 is the whole message and leaves the URL unchanged. With nest the address is appended
// to an existing part, so 1.3 and 2 give 1.3.2; without it the old part is replaced. In
// "mailbox:/f&part=2" there is no question mark, so "&part=2" belongs to the path and "?part=1.1"
// is added.
TEST(PartAddress, UrlsAndOptions) {
  struct UrlCase {
    const char* url;
    const char* address;
    bool nest;
    const char* expected;
  } urls[] = {
      {"mailbox:/f?id=1", "0", false, "mailbox:/f?id=1"},
      {"mailbox:/f", "0", false, "mailbox:/f"},
      {"mailbox:/f?id=1", "1.2", false, "mailbox:/f?id=1&part=1.2"},
      {"mailbox:/f?part=1.3&x=y", "2", true, "mailbox:/f?part=1.3.2&x=y"},
      {"mailbox:/f?part=1.3&x=y", "2", false, "mailbox:/f?part=2&x=y"},
      {"mailbox:/f&part=2", "1.1", false, "mailbox:/f&part=2?part=1.1"},
  };
  for (const UrlCase& c : urls) {
    char* url = MIME_PartUrl(c.url, c.address, c.nest);
    EXPECT_STREQ(url, c.expected) << c.url;
    free(url);
  }
  // For IMAP the section number is replaced by the second argument and the third is appended as
  // the part: section 2 becomes section=1.2 with part=1.3.
  char* imap = MIME_ImapPartUrl("IMAP://h/fetch>UID>/INBOX>5/;section=2", "1.2", "1.3");
  EXPECT_STREQ(imap, "IMAP://h/fetch>UID>/INBOX>5/;section=1.2&part=1.3");
  free(imap);
  // A bare part number above 1 is taken as a child of the body, so 3 becomes 1.3, while 1 stays
  // and 0 becomes 1. Short forms such as p, h and r work too, and "r=false" leaves rot13 off.
  struct OptionCase {
    const char* url;
    const char* part;
    int32_t headers;
    int rot13;
  } options[] = {
      {"x?part=3", "1.3", 1, 0},
      {"x?part=1", "1", 1, 0},
      {"x?part=0", "1", 1, 0},
      {"x?part=1.3", "1.3", 1, 0},
      {"x?p=3", "1.3", 1, 0},
      {"x?headers=micro", nullptr, 3, 0},
      {"x?headers=all&rot13", nullptr, 0, 1},
      {"x?h=cite&r=false", nullptr, 5, 0},
  };
  for (const OptionCase& c : options) {
    MimeViewOptions o{};
    // Starts from a nonzero mode so that "headers=all", which sets 0, shows as a change, and rows
    // without a headers option show that the mode is kept.
    o.header_mode = 1;
    ASSERT_EQ(MIME_ParseUrlOptions(c.url, &o), 0);
    EXPECT_STREQ(o.part_wanted, c.part) << c.url;
    EXPECT_EQ(o.header_mode, c.headers) << c.url;
    EXPECT_EQ(o.rot13, c.rot13) << c.url;
    free(o.part_wanted);
  }
}

// The suffix .uue names the encoding, which is undone on delivery, so it is removed from the file
// name. The line "#86)C" holds 3 bytes whose values 24, 22, 9 and 35 decode to "abc".
TEST(PartAddress, UuencodedFileNamesLoseTheirSuffix) {
  std::string m =
      "Content-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Type: application/octet-stream; name=doc.txt.uue\nContent-Transfer-Encoding: x-uuencode\n\n"
      "begin 644 doc.txt\n#86)C\n`\nend\n--b--\n";
  Render(m, {}, [](MimeObject* root) {
    char* name = MIME_PartFileName("1.1", root);
    EXPECT_STREQ(name, "doc.txt");
    free(name);
  });
  EXPECT_EQ(PartBytes(m, "1.1"), "abc");
}

TEST(SpillBuffer, MemoryThenFile) {
  MimePartBuffer* b = MimePartBuffer_New();
  std::string piece(1000, 'a');
  // 51 writes of 1000 bytes and one of 199 make 51199 bytes, which still stay in memory (1). The
  // single byte after them reaches 51200 and moves everything to a file (2).
  for (int i = 0; i < 51; ++i) ASSERT_EQ(MimePartBuffer_Write(b, piece.data(), 1000), 0);
  ASSERT_EQ(MimePartBuffer_Write(b, piece.data(), 199), 0);
  EXPECT_EQ(MimePartBuffer_Where(b), 1);
  ASSERT_EQ(MimePartBuffer_Write(b, "z", 1), 0);
  EXPECT_EQ(MimePartBuffer_Where(b), 2);
  // Copied because the name is needed after the reset, to see that the file is gone.
  std::string file = b->file_name;
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Reading twice shows that a read does not use up the buffer. The final "z" proves that the byte
  // which caused the move to the file was kept, in order, after the earlier ones.
  for (int round = 0; round < 2; ++round) {
    std::string back;
    ASSERT_EQ(MimePartBuffer_Read(
                  b,
                  [](const char* bytes, int32_t n, void* c) {
                    static_cast<std::string*>(c)->append(bytes, n);
                    return 0;
                  },
                  &back),
              0);
    EXPECT_EQ(back.size(), 51200u);
    EXPECT_EQ(back.back(), 'z');
  }
  // A nonzero result from the callback is returned to the caller unchanged.
  EXPECT_EQ(MimePartBuffer_Read(
                b, [](const char*, int32_t, void*) { return -9; }, nullptr),
            -9);
  // Reset deletes the file and leaves the buffer ready for new data, which starts in memory again.
  MimePartBuffer_Reset(b);
  EXPECT_NE(stat(file.c_str(), &st), 0);
  ASSERT_EQ(MimePartBuffer_Write(b, "again", 5), 0);
  EXPECT_EQ(MimePartBuffer_Where(b), 1);
  MimePartBuffer_Reset(b);
  // A single write above the limit goes to the file with no memory block left behind.
  std::string big(60000, 'b');
  ASSERT_EQ(MimePartBuffer_Write(b, big.data(), 60000), 0);
  EXPECT_EQ(MimePartBuffer_Where(b), 2);
  EXPECT_EQ(b->memory, nullptr);
  MimePartBuffer_Free(b);
  EXPECT_EQ(MimePartBuffer_Write(nullptr, "x", 1), -1);
}

}  // namespace

namespace {

struct Parts {
  std::string log;
};
// The hooks below are lambdas without captures, so they find the log through this pointer. It
// refers to a local of the running test and is valid only until that test clears it.
Parts* g_parts = nullptr;

TEST(Decomposition, PartsOfAMultipartBodyAreHandedOut) {
  Parts parts;
  g_parts = &parts;
  std::string m =
      "Subject: draft\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Type: text/plain\n\nbody line\n"
      "--b\nContent-Type: application/pdf; name=a.pdf\n\n%PDF\n"
      "--b--\n";
  mimetest::Run run = Render(m, [](MimeViewOptions& o) {
    o.html_output = 0;
    o.output_write = nullptr;  // the parts go out only through the part routines
    o.decompose = 1;
    o.headers_ready = [](void*, MimeHeaderSet* h) {
      char* s = MimeHeaderSet_Lookup(h, "Subject", false, false);
      g_parts->log += std::string("[headers ") + (s ? s : "") + "]";
      free(s);
      return 0;
    };
    o.part_begin = [](void*, MimeHeaderSet* h) {
      // With the third argument true the lookup returns the bare value without parameters, so the
      // log shows "application/pdf" and not "; name=a.pdf". The result is a heap string, null if
      // the header is absent.
      char* t = MimeHeaderSet_Lookup(h, "Content-Type", true, false);
      g_parts->log += std::string("[begin ") + (t ? t : "") + "]";
      free(t);
      return 0;
    };
    o.part_write = [](const char* bytes, int32_t n, void*) {
      // The bytes come with a length and must be appended by it, not read as a C string.
      g_parts->log.append(bytes, n);
      return 0;
    };
    o.part_end = [](void*) {
      g_parts->log += "[end]";
      return 0;
    };
  });
  EXPECT_EQ(run.status, 0);
  // The message headers are reported once, before the first part, and each part's data lies
  // between its own begin and end. Lines keep their line ends here, unlike the result of
  // PartBytes, which lacks the one before a boundary.
  EXPECT_EQ(parts.log, "[headers draft][begin text/plain]body line\n[end][begin application/pdf]%PDF\n[end]");
  // The checks above use EXPECT, which does not leave the test on failure, so this reset is still
  // reached and no pointer to the dead local remains.
  g_parts = nullptr;
}

// Quoting keeps plain text and HTML, the latter with its tags, and drops the vCard although its
// type is also text.
TEST(Output, QuotingShowsOnlyText) {
  std::string m =
      "Content-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Type: text/plain\n\nquoted text\n"
      "--b\nContent-Type: text/html\n\n<i>html</i>\n"
      "--b\nContent-Type: text/x-vcard\n\nBEGIN:VCARD\n"
      "--b--\n";
  mimetest::Run run = Render(m, [](MimeViewOptions& o) { o.quoting = 1; });
  EXPECT_NE(run.out.find("quoted text"), std::string::npos);
  EXPECT_NE(run.out.find("<i>html</i>"), std::string::npos);
  EXPECT_EQ(run.out.find("VCARD"), std::string::npos);
}

}  // namespace

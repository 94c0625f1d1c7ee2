// Transfer encoders and decoders: line rules, groups split across calls, and
// failures of the output routine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/mimecodec.h"

namespace {

int Append(const char* bytes, int32_t length, void* closure) {
  static_cast<std::string*>(closure)->append(bytes, length);
  return 0;
}
int Fail(const char*, int32_t, void*) { return -5; }

std::string Encode(MimeEncoder* (*make)(MimeConverterOutput, void*), const std::vector<std::string>& pieces) {
  std::string out;
  MimeEncoder* e = make(Append, &out);
  for (const std::string& p : pieces) EXPECT_EQ(MIME_EncodeBuffer(e, p.data(), static_cast<int32_t>(p.size())), 0);
  EXPECT_EQ(MIME_FinishEncoder(e, false), 0);
  return out;
}

std::string Decode(MimeDecoder* (*make)(MimeConverterOutput, void*), const std::vector<std::string>& pieces) {
  std::string out;
  MimeDecoder* d = make(Append, &out);
  for (std::string p : pieces) EXPECT_GE(MIME_DecodeBuffer(d, p.data(), static_cast<int32_t>(p.size())), 0);
  EXPECT_EQ(MIME_FreeDecoder(d, false), 0);
  return out;
}

TEST(Base64Encoder, LinesAndFinalGroup) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"M", "TQ=="},
      {"Ma", "TWE="},
      {"Man", "TWFu"},
      {std::string(54, 'x'), std::string(72, 'e') + "\r\n"},
      {std::string(57, 'x'), std::string(72, 'e') + "\r\n" + "eHh4"},
  };
  for (const Case& c : cases) {
    std::string out = Encode(MIME_MakeBase64Encoder, {c.input});
    if (c.input.size() < 50) {
      EXPECT_EQ(out, c.expected) << c.input;
    } else {
      // "xxx" encodes to "eHh4": check the shape and the last group.
      ASSERT_EQ(out.size(), c.expected.size());
      EXPECT_EQ(out.substr(72, 2), "\r\n");
      EXPECT_EQ(out.substr(0, 4), "eHh4");
      EXPECT_EQ(out.substr(out.size() - 4), c.input.size() == 57 ? "eHh4" : std::string("h4\r\n"));
    }
  }
}

TEST(Base64Encoder, PiecesGiveTheSameText) {
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7);
  std::string whole = Encode(MIME_MakeBase64Encoder, {data});
  std::vector<std::string> pieces;
  for (size_t i = 0; i < data.size(); i += 5) pieces.push_back(data.substr(i, 5));
  EXPECT_EQ(Encode(MIME_MakeBase64Encoder, pieces), whole);
  EXPECT_EQ(Decode(MIME_MakeBase64Decoder, {whole}), data);
}

TEST(QPEncoder, Rules) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"a \n", "a =\r\n\r\n"}, {"From here\n", "=46rom here\r\n"},
      {"Fro", "=46ro"},  // the rest may still be "m "
      {"Frog\n", "Frog\r\n"},  {".\n", "=2E\r\n"},
      {"a=b", "a=3Db"},        {"\xe9t\xe9", "=E9t=E9"},
      {"a\r\nb", "a\r\nb"},    {std::string(80, 'x'), std::string(73, 'x') + "=\r\n" + std::string(7, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(MIME_MakeQPEncoder, {c.input}), c.expected) << c.input;
  // A CR ending one call and an LF starting the next are one line end, and
  // a space ending one call is kept when the next starts with the line end.
  EXPECT_EQ(Encode(MIME_MakeQPEncoder, {"a\r", "\nb"}), "a\r\nb");
  EXPECT_EQ(Encode(MIME_MakeQPEncoder, {"a\r", "", "\nb"}), "a\r\nb");
  EXPECT_EQ(Encode(MIME_MakeQPEncoder, {"a\r", "\rb"}), "a\r\n\r\nb");
  EXPECT_EQ(Encode(MIME_MakeQPEncoder, {"a ", "\nb"}), "a =\r\n\r\nb");
  EXPECT_EQ(Encode(MIME_MakeQPEncoder, {"a ", "b\n"}), "a b\r\n");
}

// A body read block by block encodes as it does in one piece, whatever the
// block size: no blank line where a CR LF was cut, no bare trailing space.
TEST(QPEncoder, PiecesOfEverySizeGiveTheSameText) {
  std::string body = "abc\r\ndef\r\nend of line \r\ntab\t\nbare\rcr\n\r\n.dot=\xe9\r\n";
  body += std::string(100, 'x') + " \r\n\r\r\n\n";
  const std::string whole = Encode(MIME_MakeQPEncoder, {body});
  EXPECT_EQ(whole.substr(0, 10), "abc\r\ndef\r\n");
  for (size_t size = 1; size <= body.size(); ++size) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < body.size(); at += size) pieces.push_back(body.substr(at, size));
    EXPECT_EQ(Encode(MIME_MakeQPEncoder, pieces), whole) << "pieces of " << size;
  }
}

TEST(UUEncoder, FullLineWaitsForMoreInput) {
  std::string out;
  MimeEncoder* e = MIME_MakeUUEncoder("f.bin", Append, &out);
  std::string data(45, 'A');
  ASSERT_EQ(MIME_EncodeBuffer(e, data.data(), 45), 0);
  EXPECT_EQ(out, "begin 644 f.bin\r\n");
  ASSERT_EQ(MIME_FinishEncoder(e, false), 0);
  ASSERT_EQ(out.size(), 17u + 1 + 60 + 2 + 5);
  EXPECT_EQ(out[17], 'M');
  EXPECT_EQ(out.substr(out.size() - 5), "end\r\n");
  // Our own decoder reads it back.
  EXPECT_EQ(Decode(MIME_MakeUUDecoder, {out}), data);
}

TEST(UUEncoder, PassesOutputFailuresOn) {
  MimeEncoder* e = MIME_MakeUUEncoder(nullptr, Fail, nullptr);
  EXPECT_EQ(MIME_EncodeBuffer(e, "abc", 3), -5);
  EXPECT_EQ(MIME_FinishEncoder(e, false), -5);
}

TEST(Decoders, SplitInputTable) {
  struct Case {
    MimeDecoder* (*make)(MimeConverterOutput, void*);
    std::vector<std::string> pieces;
    std::string expected;
  } cases[] = {
      {MIME_MakeBase64Decoder, {"QU", "JD"}, "ABC"},
      {MIME_MakeBase64Decoder, {"QUJD\r\nREVG"}, "ABCDEF"},
      {MIME_MakeBase64Decoder, {"TQ=="}, "M"},
      {MIME_MakeBase64Decoder, {"TWE="}, "Ma"},
      {MIME_MakeBase64Decoder, {"QUJDRA"}, "ABCD"},    // two characters left: one byte
      {MIME_MakeBase64Decoder, {"QUJDREU"}, "ABCDE"},  // three left: two bytes
      {MIME_MakeBase64Decoder, {"Q!U*J D"}, "ABC"},
      {MIME_MakeQPDecoder, {"=4", "1"}, "A"},
      {MIME_MakeQPDecoder, {"=", "41"}, "A"},
      {MIME_MakeQPDecoder, {"a=\r\nx"}, "ax"},
      {MIME_MakeQPDecoder, {"a=\nx"}, "ax"},
      {MIME_MakeQPDecoder, {"a=\rx"}, "ax"},
      {MIME_MakeQPDecoder, {"a=", "\r", "\nx"}, "ax"},
      {MIME_MakeQPDecoder, {"=e9t=E9"}, "\xe9t\xe9"},
      {MIME_MakeQPDecoder, {"a=zz"}, "a=zz"},
      // a literal escape split across calls keeps all its characters
      {MIME_MakeQPDecoder, {"a=", "zz"}, "a=zz"},
      {MIME_MakeQPDecoder, {"a=z", "z"}, "a=zz"},
      {MIME_MakeQPDecoder, {"end="}, "end"},  // a soft break at the very end
      {MIME_MakeQPDecoder, {"a=4"}, "a=4"},
      {MIME_MakeUUDecoder, {"begin 644 x\n#86)C\nend\n"}, "abc"},
      {MIME_MakeUUDecoder, {"begin 644 x\r\n#86", ")C\r\n", "end\r\n", "#86)C\n"}, "abc"},
      // the count promises five bytes, the line holds three
      {MIME_MakeUUDecoder, {"begin 644 x\n%86)C\nend\n"}, std::string("abc\0\0", 5)},
      {MIME_MakeUUDecoder, {"no begin line\n#86)C\n"}, ""},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& p : c.pieces) joined += p + "|";
    EXPECT_EQ(Decode(c.make, c.pieces), c.expected) << joined;
  }
}

// Escapes after runs of every length a scan can step over, soft breaks
// among them, fed whole and in pieces: each escape is found where it is.
TEST(Decoders, QuotedPrintableEscapesAfterRunsOfAnyLength) {
  std::string text, want;
  for (int run : {0, 1, 15, 16, 17, 31, 63, 64, 65, 79, 80, 81, 300}) {
    std::string plain;
    for (int i = 0; i < run; ++i) plain += static_cast<char>('a' + (run + i) % 26);
    text += plain + "=3D" + plain + "=\n" + plain + "=E9\n" + "x= " + plain + "\n";
    want += plain + "=" + plain + plain + "\xe9\n" + "x= " + plain + "\n";  // "=" before no hex is itself
  }
  std::vector<size_t> sizes{text.size(), 64, 100};
  for (size_t size = 1; size <= 40; ++size) sizes.push_back(size);
  for (size_t size : sizes) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
    EXPECT_EQ(Decode(MIME_MakeQPDecoder, pieces), want) << "pieces of " << size;
  }
}

TEST(Decoders, StatusesOfACall) {
  std::string out;
  MimeDecoder* d = MIME_MakeBase64Decoder(Append, &out);
  char partial[] = "QU";
  EXPECT_EQ(MIME_DecodeBuffer(d, partial, 2), 1);  // nothing output yet
  MIME_FreeDecoder(d, true);
  EXPECT_EQ(out, "");  // aborting drops the group
  MimeDecoder* failing = MIME_MakeQPDecoder(Fail, nullptr);
  char text[] = "abc";
  EXPECT_EQ(MIME_DecodeBuffer(failing, text, 3), -5);
  MIME_FreeDecoder(failing, false);
  EXPECT_EQ(MIME_DecodeBuffer(nullptr, text, 3), -1);
  EXPECT_EQ(MIME_EncodeBuffer(nullptr, text, 3), -1);
}

}  // namespace

// Every byte value, base64 lines of our encoder with blanks and junk mixed
// in, fed in pieces of every size from 1 to 13: the same bytes come back.
TEST(Decoders, PiecesOfAnySizeGiveTheSameBytes) {
  std::string bytes;
  for (int round = 0; round < 7; ++round)
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>((c * 7 + round) & 0xff);
  std::string text = Encode(MIME_MakeBase64Encoder, {bytes});
  std::string noisy;
  for (size_t i = 0; i < text.size(); ++i) {
    noisy += text[i];
    if (i % 29 == 5) noisy += " ";
    if (i % 41 == 3) noisy += "*";
  }
  for (const std::string& input : {text, noisy})
    for (size_t size = 1; size <= 13; ++size) {
      std::vector<std::string> pieces;
      for (size_t at = 0; at < input.size(); at += size) pieces.push_back(input.substr(at, size));
      EXPECT_EQ(Decode(MIME_MakeBase64Decoder, pieces), bytes) << "pieces of " << size;
    }
}

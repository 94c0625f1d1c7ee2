// Escaping, sniffing, form submission and image-map clicks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/nethelpers.h"
#include "net/netmessages.h"
#include "net/neturl.h"

namespace {

// Takes over a heap string: copies it, frees it and returns the copy. Null becomes "(null)", so a
// call that failed shows up as a mismatch instead of a crash.
std::string Take(char* text) {
  std::string s = text ? text : "(null)";
  free(text);
  return s;
}

TEST(TextHelpers, Escaping) {
  EXPECT_EQ(Take(NET_HTMLEscapeCopy("a<b&c>")), "a&lt;b&amp;c&gt;");
  EXPECT_EQ(Take(NET_EscapeQuotes("say \"hi\"")), "say %22hi%22");
  // An ampersand is escaped just where a brace follows it, as that pair opens a script entity; the
  // one in "&c" stays.
  EXPECT_EQ(Take(NET_EscapeScriptEntities("a&{b}&c")), "a&amp;{b}&c");
  EXPECT_EQ(Take(NET_EscapeQuotesAndScriptEntities("\"&{x}")), "%22&amp;{x}");
  // The change is made in place, so the text must be a writable array. Each plus gives its own
  // space: "b++c" becomes "b  c".
  char text[] = "a+b++c";
  NET_PlusToSpace(text);
  EXPECT_STREQ(text, "a b  c");
  EXPECT_EQ(Take(NET_Base64EncodeText("foo", 3)), "Zm9v");
  EXPECT_EQ(Take(NET_Base64EncodeText("", 0)), "");
  // Long text: broken into the MIME encoder's lines, none after the last.
  std::string b64 = Take(NET_Base64EncodeText(std::string(96, 'x').c_str(), 96));
  EXPECT_NE(b64.find('\n'), std::string::npos);
  EXPECT_NE(b64.back(), '\n');
  std::string joined;
  for (char c : b64)
    if (c != '\r' && c != '\n') joined += c;
  std::string expected;
  // 96 bytes are 32 groups of "xxx", and each group encodes to "eHh4", which makes 128 characters
  // once the line breaks are taken out.
  for (int i = 0; i < 32; ++i) expected += "eHh4";
  EXPECT_EQ(joined, expected);
}

// An opening that marks a script, PostScript or a mail message rules HTML out, whatever tags
// follow. Otherwise a known tag has to appear whole, in either case; <hr> is not one that counts,
// and "<htm" is cut too short.
TEST(TextHelpers, LooksLikeHTML) {
  struct Case {
    std::string bytes;
    bool html;
  } cases[] = {
      {"#!/bin/sh\n<html>", false},
      {"%!PS <html>", false},
      {"From someone\n<html>", false},
      {">From x <title>", false},
      {"plain text then <TITLE>x</TITLE>", true},
      {"<h1>Head</h1>", true},
      {"only <hr> here", false},
      {"<FrameSet>", true},
      {"<htm", false},
      {std::string(1100, ' ') + "<html>", false},  // past the first kilobyte
  };
  for (const Case& c : cases)
    EXPECT_EQ(NET_LooksLikeHTML(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.html) << c.bytes;
}

// A form of text fields built from name/value pairs.
struct Form {
  // The strings own the text and the pointer lists refer into them, while data refers to the
  // pointer lists. A copied Form would have a data member that still points into the one it was
  // copied from, so forms are built in place and passed by address.
  std::vector<std::string> names, values;
  std::vector<char*> namePtrs, valuePtrs;
  std::vector<int> types;
  LO_FormSubmitData data{};

  Form(const char* action, const char* encoding, int method, std::vector<std::pair<std::string, std::string>> fields,
       std::vector<int> fieldTypes = {}) {
    for (auto& [n, v] : fields) {
      names.push_back(n);
      values.push_back(v);
    }
    // The pointers are taken in a second pass, after the last push_back. Growing a vector moves
    // its strings, and a short string holds its text inside the object, so pointers taken in the
    // first loop could dangle.
    for (size_t i = 0; i < names.size(); ++i) {
      namePtrs.push_back(names[i].data());
      valuePtrs.push_back(values[i].data());
      // Fields without a given type count as 0, plain text; the upload tests pass 15 for a file
      // field, whose value is then a path.
      types.push_back(i < fieldTypes.size() ? fieldTypes[i] : 0);
    }
    // The action and encoding are borrowed, not copied, so the caller's strings must outlive the
    // form. The cast is there because the struct's members are not const.
    data.action = const_cast<char*>(action);
    data.encoding = const_cast<char*>(encoding);
    data.method = method;
    data.elementCount = static_cast<int>(names.size());
    data.names = namePtrs.data();
    data.values = valuePtrs.data();
    data.types = types.data();
  }
};

// Binary mode keeps each CR LF as it is, so sizes taken from this text can be compared with a
// declared Content-Length. A file that does not open gives an empty string.
std::string FileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FormSubmit, GetAndIsindexBuildTheQuery) {
  Form get("http://h/s?old#f", nullptr, 0, {{"q", "a b"}, {"x", "&"}});
  URLRecord* r = NET_AllocURLRecord("http://h/s?old#f", 0);
  EXPECT_EQ(NET_PrepareFormSubmit(&get.data, r), 1);
  // The old query and the fragment are dropped before the new query goes on; a space in a value
  // becomes a plus and "&" becomes %26, so it cannot pass for a separator.
  EXPECT_STREQ(r->address, "http://h/s?q=a+b&x=%26");
  EXPECT_EQ(r->method, URL_GET);
  NET_ReleaseURLRecord(r);

  Form isindex("http://h/find", nullptr, 0, {{"ISINDEX", "a b"}});
  r = NET_AllocURLRecord("http://h/find", 0);
  EXPECT_EQ(NET_PrepareFormSubmit(&isindex.data, r), 1);
  // A single field named ISINDEX sends its value alone, without a name or an equals sign.
  EXPECT_STREQ(r->address, "http://h/find?a+b");
  NET_ReleaseURLRecord(r);
  EXPECT_EQ(NET_PrepareFormSubmit(nullptr, nullptr), 0);
}

TEST(FormSubmit, PostCarriesDataAndHeaders) {
  Form post("http://h/p", "application/x-www-form-urlencoded", 1, {{"n", "v"}});
  URLRecord* r = NET_AllocURLRecord("http://h/p", 0);
  // Headers already on the record must be replaced, not added to: the check below is for the whole
  // text, so "stale" anywhere in it would fail.
  r->postHeaders = strdup("stale");
  EXPECT_EQ(NET_PrepareFormSubmit(&post.data, r), 1);
  EXPECT_EQ(r->method, URL_POST);
  EXPECT_STREQ(r->postData, "n=v");
  EXPECT_EQ(r->postDataLength, 3);
  EXPECT_STREQ(r->postHeaders, "Content-type: application/x-www-form-urlencoded\r\nContent-length: 3\r\n");
  NET_ReleaseURLRecord(r);
}

TEST(FormSubmit, FormFilesArePrivateAndExact) {
  // The encoding is matched without regard to case, and it turns the form into a posting from a
  // file even though the method says 0.
  Form plain("http://h/p", "TEXT/PLAIN", 0, {{"a", "1"}, {"b", "2"}});
  URLRecord* r = NET_AllocURLRecord("http://h/p", 0);
  ASSERT_EQ(NET_PrepareFormSubmit(&plain.data, r), 1);
  EXPECT_EQ(r->method, URL_POST);
  ASSERT_TRUE(r->postDataIsFile);
  struct stat st;
  // With lstat a symbolic link would be reported as a link and fail the regular-file check; stat
  // would have followed it and hidden the difference.
  ASSERT_EQ(lstat(r->postData, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(strstr(r->postData, "zqform"), nullptr);
  EXPECT_EQ(FileText(r->postData),
            "Content-type: text/plain\r\nContent-Disposition: inline; form-data\r\n\r\na=1\r\nb=2\r\n");
  // The file is removed while the record still holds its path; releasing the record first would
  // leave nothing to name it by.
  unlink(r->postData);
  NET_ReleaseURLRecord(r);

  // mkstemp writes the name it chose over the X's, so this is an array and not a string constant,
  // and upload holds the real path afterwards.
  char upload[] = "/tmp/netuploadXXXXXX";
  int fd = mkstemp(upload);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "FILEBYTES", 9), 9);
  close(fd);
  Form multi("http://h/p", "multipart/form-data", 1, {{"n", "v"}, {"f", upload}}, {0, 15});
  r = NET_AllocURLRecord("http://h/p", 0);
  ASSERT_EQ(NET_PrepareFormSubmit(&multi.data, r), 1);
  std::string text = FileText(r->postData);
  size_t b = text.find("boundary=");
  ASSERT_NE(b, std::string::npos);
  // The boundary is read from the file and not assumed: it starts 9 characters on, past
  // "boundary=", and ends at the line break.
  std::string boundary = text.substr(b + 9, text.find("\r\n", b) - b - 9);
  ASSERT_EQ(boundary.rfind("---------------------------", 0), 0u);
  size_t cl = text.find("Content-Length: ");
  ASSERT_NE(cl, std::string::npos);
  size_t bodyStart = text.find("\r\n", cl) + 4;  // past the header line and the blank line's CR LF
  // 16 is the length of "Content-Length: ". The declared number has to equal the bytes from the
  // start of the body to the end of the file.
  long declared = atol(text.c_str() + cl + 16);
  EXPECT_EQ(declared, static_cast<long>(text.size() - bodyStart));
  std::string slash = strrchr(upload, '/') + 1;
  EXPECT_NE(text.find("name=\"f\"; filename=\"" + slash + "\"\r\n\r\nFILEBYTES"), std::string::npos);
  EXPECT_EQ(text.substr(bodyStart, 2 + boundary.size()), "--" + boundary);
  // The closing line takes the boundary plus 8 bytes: CR LF and two dashes before it, two dashes
  // and CR LF after it.
  EXPECT_EQ(text.substr(text.size() - boundary.size() - 8), "\r\n--" + boundary + "--\r\n");
  unlink(r->postData);
  NET_ReleaseURLRecord(r);

  // One text field n=v: the count is twice the boundary's length plus 57.
  Form one("http://h/p", "multipart/form-data", 1, {{"n", "v"}});
  r = NET_AllocURLRecord("http://h/p", 0);
  ASSERT_EQ(NET_PrepareFormSubmit(&one.data, r), 1);
  text = FileText(r->postData);
  b = text.find("boundary=");
  boundary = text.substr(b + 9, text.find("\r\n", b) - b - 9);
  // Outside the two boundaries: 4 bytes for the opening dashes and line end, 40 for the
  // disposition line with name="n", 4 for its line end and the blank line, 1 for "v" and 8 around
  // the closing boundary, 57 together.
  EXPECT_EQ(atol(text.c_str() + text.find("Content-Length: ") + 16), static_cast<long>(2 * boundary.size() + 57));
  unlink(r->postData);
  NET_ReleaseURLRecord(r);
  unlink(upload);
}

// A file field naming a folder or a missing file sends its part empty, and
// the length says so: a folder's size was counted, and the server waited
// for bytes that never came.
TEST(FormSubmit, AFileFieldThatIsNoFileSendsNothingAndCountsNothing) {
  char folder[] = "/tmp/netuploaddirXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string missing = std::string(folder) + "/missing";
  for (const std::string& chosen : {std::string(folder), missing}) {
    Form multi("http://h/p", "multipart/form-data", 1, {{"f", chosen}}, {15});
    URLRecord* r = NET_AllocURLRecord("http://h/p", 0);
    ASSERT_EQ(NET_PrepareFormSubmit(&multi.data, r), 1) << chosen;
    std::string text = FileText(r->postData);
    size_t cl = text.find("Content-Length: ");
    ASSERT_NE(cl, std::string::npos) << chosen;
    size_t bodyStart = text.find("\r\n", cl) + 4;
    EXPECT_EQ(atol(text.c_str() + cl + 16), static_cast<long>(text.size() - bodyStart)) << chosen;
    // Three line ends in a row mean an empty part: one ends the disposition line, one is the blank
    // line, and the third already belongs to the next boundary.
    EXPECT_NE(text.find("filename=\"" + chosen.substr(chosen.rfind('/') + 1) + "\"\r\n\r\n\r\n--"), std::string::npos)
        << text;
    unlink(r->postData);
    NET_ReleaseURLRecord(r);
  }
  rmdir(folder);
}

// A file whose name holds a quote or a line break is sent under that name
// with those escaped: raw, the quote ended the filename and the line break
// began a header of the part's own.
TEST(FormSubmit, AFileNamesQuotesAndLineBreaksStayInsideItsFilename) {
  char folder[] = "/tmp/netuploadnameXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // Unix file names may hold any byte but a slash and NUL, so this file can really be created with
  // its quotes and line break.
  const std::string chosen = std::string(folder) + "/my \"best\"\r\nX-Injected: yes.txt";
  FILE* f = fopen(chosen.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("BYTES", f);
  fclose(f);
  Form multi("http://h/p", "multipart/form-data", 1, {{"up\"load", chosen}}, {15});
  URLRecord* r = NET_AllocURLRecord("http://h/p", 0);
  ASSERT_EQ(NET_PrepareFormSubmit(&multi.data, r), 1);
  std::string text = FileText(r->postData);
  // A quote becomes %22 and the line break %0D%0A, in the field's name as well as the filename,
  // while the rest of the name is sent as it is.
  EXPECT_NE(text.find("Content-Disposition: form-data; name=\"up%22load\"; "
                      "filename=\"my %22best%22%0D%0AX-Injected: yes.txt\"\r\n\r\nBYTES"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\nX-Injected"), std::string::npos) << text;
  size_t cl = text.find("Content-Length: ");
  ASSERT_NE(cl, std::string::npos);
  EXPECT_EQ(atol(text.c_str() + cl + 16), static_cast<long>(text.size() - (text.find("\r\n", cl) + 4)));
  unlink(r->postData);
  NET_ReleaseURLRecord(r);
  unlink(chosen.c_str());
  rmdir(folder);
}

// Composition writes the posting's address and headers (its own tests check
// them); the form's record takes both and is marked for the mail question.
TEST(FormSubmit, MailFormsBecomeMailPostings) {
  // The message operations are shared by the whole process, so the installed set is kept here and
  // put back as the last step.
  NET_MessageOps saved = NET_InstalledMessageOps();
  NET_MessageOps ops{};
  // The operation is a plain function pointer, so the lambda captures nothing and makes its check
  // inside. Both results are handed over as heap strings.
  ops.makeFormPostMessage = [](const char* url, const char*, char** outUrl, char** outHeaders) {
    EXPECT_STREQ(url, "mailto:a@b?subject=Order");
    *outUrl = strdup("mailto:a@b");
    *outHeaders = strdup("To: a@b\r\nSubject: Order\r\n");
    return 0;
  };
  NET_InstallMessageOps(ops);
  Form mail("mailto:a@b?subject=Order", nullptr, 1, {{"n", "v"}});
  URLRecord* r = NET_AllocURLRecord("mailto:a@b?subject=Order", 0);
  EXPECT_GE(NET_PrepareFormSubmit(&mail.data, r), 0);
  EXPECT_TRUE(r->mailtoFormConfirm);
  EXPECT_STREQ(r->address, "mailto:a@b");
  ASSERT_NE(r->postHeaders, nullptr);
  EXPECT_NE(std::string(r->postHeaders).find("To: a@b\r\n"), std::string::npos);
  EXPECT_NE(std::string(r->postHeaders).find("Subject: Order\r\n"), std::string::npos);
  NET_ReleaseURLRecord(r);

  // A refused posting leaves the form unsent.
  ops.makeFormPostMessage = [](const char*, const char*, char** outUrl, char** outHeaders) {
    *outUrl = *outHeaders = nullptr;
    // The refusal's own code has to come back from NET_PrepareFormSubmit unchanged, so the caller
    // can tell why nothing was sent.
    return -267;
  };
  NET_InstallMessageOps(ops);
  r = NET_AllocURLRecord("mailto:?subject=x", 0);
  EXPECT_EQ(NET_PrepareFormSubmit(&mail.data, r), -267);
  NET_ReleaseURLRecord(r);
  NET_InstallMessageOps(saved);
}

TEST(MapClick, CoordinatesFollowTheAddress) {
  URLRecord* r = NET_AllocURLRecord("http://h/map", 0);
  EXPECT_EQ(NET_AppendMapClick(r, 10, 20), 1);
  EXPECT_STREQ(r->address, "http://h/map?10,20");
  NET_ReleaseURLRecord(r);
  void* slot = malloc(4);
  // The helper takes the address of the pointer, so it can clear the caller's variable as well as
  // free the block.
  NET_FreeAndNull(&slot);
  EXPECT_EQ(slot, nullptr);
}

}  // namespace

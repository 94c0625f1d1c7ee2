// Desktop drag types: URLs leave the program as small text files that the
// desktop's file manager can hold ("#CorvanisURL", an empty line, the URL),
// and such files (and the desktop's own web-jump files) are read back into
// URLs. A drag writes its files into a fresh private directory and removes
// them, and the directory, when it ends. Main thread only.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The first line of a URL file, and what the reader compares.
inline constexpr char kDesktopURLHeader[] = "#CorvanisURL";
inline constexpr char kWebJumpHeader[] = "#SGIWebJumpsite";

class VOR_DesktopType {
 public:
  VOR_DesktopType() = default;
  VOR_DesktopType(const VOR_DesktopType&) = delete;
  VOR_DesktopType& operator=(const VOR_DesktopType&) = delete;
  virtual ~VOR_DesktopType();
  virtual void removeFiles() {}
  const char* directory() const { return directory_; }

 protected:
  char* directory_ = nullptr;  // made by this object for its files
};

class VOR_URLDesktopType : public VOR_DesktopType {
 public:
  // One entry holding a copy of the text; none for null.
  explicit VOR_URLDesktopType(const char* url = nullptr);
  // Reads from the file's position (after the header line): one entry with
  // the first line whose scheme is known, none when there is none.
  explicit VOR_URLDesktopType(FILE* file);
  ~VOR_URLDesktopType() override;

  int count() const { return count_; }
  const char* url(int i) const { return In(i) ? urls_[i] : nullptr; }
  const char* title(int i) const { return In(i) ? titles_[i] : nullptr; }
  const char* fileName(int i) const { return In(i) ? fileNames_[i] : nullptr; }
  void setURL(int i, const char* text);
  void setTitle(int i, const char* text);
  void setCount(int n);
  const char* firstURL() const { return url(0); }
  // Gives every entry its file: with local paths a "file:" URL names its own
  // file; otherwise a URL file is written into a fresh drag directory. Once
  // per list.
  void writeFiles(bool useLocalPaths);
  // Unlinks the files written into the list's own directory, then the
  // directory.
  void removeFiles() override;

 private:
  bool In(int i) const { return i >= 0 && i < count_; }
  void freeEntries();

  int count_ = 0;
  char** urls_ = nullptr;
  char** titles_ = nullptr;
  char** fileNames_ = nullptr;
};

class VOR_WebJumperDesktopType : public VOR_DesktopType {
 public:
  // Reads from the file's position (after the header line).
  explicit VOR_WebJumperDesktopType(FILE* file);
  ~VOR_WebJumperDesktopType() override;
  const char* url() const { return url_; }

 private:
  char* url_ = nullptr;
};

// A fresh directory "$TMPDIR/zqdndXXXXXX" (mode 0700, /tmp without TMPDIR),
// or null.
char* makeDragDirectory();
// The file name for entry i (malloc'ed): the URL's last component, never a
// path: no "/" or NUL in it, and never empty, "." or "..".
char* fileNameForURL(const VOR_URLDesktopType* list, int i);
// The name an attachment of received mail is saved under for a drag: its
// last component (after "/" or "\\"), "/" and NUL as "_", "noname" for an
// empty, "." or ".." name. Null counts as empty.
std::string fe_CleanAttachmentName(const char* name, size_t length);
// True when path names an entry directly inside directory, nothing deeper
// and not the directory itself.
bool fe_PathDirectlyIn(const char* path, const char* directory);
// The URL held by the URL file (or, with acceptWebJump, the web-jump file)
// the text names as a path or "file:" URL; *url is malloc'ed.
bool fe_URLFromDesktopFile(const char* text, char** url, bool acceptWebJump);

// The directory scope of a search: one LDAP search on a connection the
// caller opened and bound, read a step at a time without waiting. Four
// modes: 1 the server's root entry (its capabilities), 2 an ordinary
// search, 3 a browse through the server's sorted virtual list view, 4 name
// completion (a search capped like 2).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct LdcConnection;
struct LdcMessage;

enum : int32_t {
  MSG_DirModeCapabilities = 1,
  MSG_DirModeSearch = 2,
  MSG_DirModeBrowse = 3,
  MSG_DirModeCompletion = 4,
};

// What a browse asks for; the server's target position and content count
// replace the asked ones when it answers.
struct MSG_DirectoryView {
  uint32_t beforeCount = 0;
  uint32_t afterCount = 0;
  std::string assertion;      // empty: position by target offset
  uint32_t targetOffset = 0;  // 1-based
  uint32_t contentCount = 0;  // the known total, 0 when unknown
  std::string searchSpec;     // "filter:sortkeys", e.g. "(sn=*):-sn"
};

struct MSG_DirectoryResult {
  std::string distName;
  std::vector<std::pair<std::string, std::string>> values;  // attribute, value
};

class MSG_DirectoryScope {
 public:
  MSG_DirectoryScope(LdcConnection* ld, int32_t mode, const char* base, const char* filter,
                     std::vector<std::string> attributes, int32_t sizeLimit, const MSG_DirectoryView* view);
  ~MSG_DirectoryScope();
  MSG_DirectoryScope(const MSG_DirectoryScope&) = delete;
  MSG_DirectoryScope& operator=(const MSG_DirectoryScope&) = delete;

  // Sends the request: 0, or the library's error code.
  int Start();
  // 0 while answers are awaited or more wait to be read, 1 when done
  // (ResultCode tells how), a negative value when the connection failed.
  int Step();
  void Abort();
  int32_t Mode() const { return mode_; }
  int ResultCode() const { return result_; }
  const std::vector<MSG_DirectoryResult>& Results() const { return results_; }
  const MSG_DirectoryView& View() const { return view_; }

 private:
  void TakeEntry(LdcMessage* entry);
  void TakeResult(LdcMessage* done);

  LdcConnection* ld_;
  int32_t mode_;
  std::string base_, filter_;
  std::vector<std::string> attributes_;
  int32_t sizeLimit_;
  MSG_DirectoryView view_;
  bool hasView_ = false;
  int messageId_ = -1;
  int result_ = -1;
  bool done_ = false;
  std::vector<MSG_DirectoryResult> results_;
};

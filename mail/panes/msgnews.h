// News hosts as the mail root keeps them: one record per server with its
// container in the folder tree and the newsgroup folders under it, the
// host list read from the newsrc file names, and the checks that names
// from clicked news URLs must pass before they become hosts or groups.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"

class MSG_FolderInfoNews;

// A container of the tree: the root, and news hosts' containers. Without
// a compare routine its children keep the order they were put in.
class MSG_FolderInfoContainer : public MSG_FolderInfo {
 public:
  // A server line has no counts of its own: it shows as such, not as a
  // folder whose counts are still unknown.
  MSG_FolderInfoContainer(const char* name, uint8_t depth) : MSG_FolderInfo(name, depth, nullptr) {
    fFlags |= folderflag::kDirectory;
    fUnread = 0;
  }
  int FolderKind() const override { return 3; }
  int RemoveFiles() override { return 0; }
  int MakeChildFolder(const char*, MSG_FolderInfo**, int*) override { return kMsgErrCannotCreateFolder; }
  bool HoldsMail() override { return false; }
  bool MayDelete() override { return false; }
  bool MayHaveChildren() override { return true; }
};

struct MSG_NewsHost {
  std::string name;
  bool secure = false;
  int32_t port = 0;
  std::string label;
  // The newsrc file's name part ("" for the default server's file).
  std::string newsrcName;
  MSG_FolderInfoContainer* container = nullptr;  // owned by the tree
  // What the news module learnt from the server.
  bool postingAllowed = false;
  bool extensionsKnown = false;
  std::set<std::string> extensions;
  std::map<std::string, std::string> properties;
  std::vector<std::string> xactive;
  // Groups and categories (name prefixes) marked as accepting HTML.
  std::set<std::string> htmlGroups;

  static int32_t DefaultPort(bool secure) { return secure ? 563 : 119; }
  MSG_FolderInfoNews* GroupFolderNamed(const char* group);
  // Makes the group's folder under the container (the existing one when
  // there is one); null without a container.
  MSG_FolderInfoNews* MakeGroupFolder(const char* group);
  // "news://host[:port]" or "snews://...".
  std::string ServerUrlPrefix() const;
  // Appends "group:" to the host's newsrc file; 0 or -1.
  int AppendNewsrcLine(const char* group);
  // The group's own mark, or that of a category it belongs to.
  bool GroupAcceptsHtml(const std::string& group) const;
};

class MSG_FolderInfoNews : public MSG_FolderInfo {
 public:
  MSG_FolderInfoNews(const char* group, MSG_NewsHost* host, uint8_t depth);
  ~MSG_FolderInfoNews() override;

  int FolderKind() const override { return 2; }
  int RemoveFiles() override { return 0; }
  int MakeChildFolder(const char*, MSG_FolderInfo**, int*) override { return kMsgErrCannotCreateFolder; }
  bool HoldsMail() override { return false; }
  bool MayDelete() override { return true; }

  MSG_NewsHost* Host() const { return host_; }
  bool Subscribed() const { return subscribed_; }
  void SetSubscribed(bool on) { subscribed_ = on; }
  // The counts the server last reported for the group.
  void UpdateCounts(int32_t unread, int32_t total) {
    fUnread = unread;
    fTotal = total;
  }
  bool MadeFromUrl() const { return madeFromUrl_; }
  void SetMadeFromUrl(bool on) { madeFromUrl_ = on; }
  // Kept in the obscured form; null clears.
  void SetUserName(const char* obscured);
  void SetPassword(const char* obscured);
  const char* UserName() const { return user_; }
  const char* Password() const { return password_; }

 private:
  MSG_NewsHost* host_;
  bool subscribed_ = false;
  bool madeFromUrl_ = false;
  char* user_ = nullptr;
  char* password_ = nullptr;
};

// The news host list: hosts in newsrc file order, the default one first.
class msg_NewsHostArray {
 public:
  // Null when the news directory cannot be read.
  static msg_NewsHostArray* Make();
  int32_t Count() const { return static_cast<int32_t>(hosts_.size()); }
  MSG_NewsHost* At(int32_t i) const { return hosts_[static_cast<size_t>(i)].get(); }
  MSG_NewsHost* DefaultHost() const;
  MSG_NewsHost* Add(const char* name, bool secure, int32_t port, const char* label);

 private:
  std::vector<std::unique_ptr<MSG_NewsHost>> hosts_;
};

// Host names from news URLs: letters, digits, '-' and '.', not empty, no
// empty label, at most 253 characters.
bool MSG_IsSafeNewsHostName(const char* name);
// Group names from news URLs: printable, no blanks, none of ",:!/", no
// "..", not empty, not starting or ending with '.'.
bool MSG_IsSafeNewsGroupName(const char* name);

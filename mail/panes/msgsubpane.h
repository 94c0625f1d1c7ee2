// The subscribe pane: the lines of one news host's groups (or one IMAP
// host's folders) with their subscribed marks, opened and closed level by
// level, searched by name, or limited to the groups new since the host's
// first-new date. Marks are kept as changes until commit (the newsrc, or
// the IMAP subscribe and unsubscribe addresses) or cancel. One pane exists
// at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mail/folders/msgnewshost.h"
#include "mail/panes/msglpane.h"

class MSG_Host;
class MSG_IMAPHost;
struct URLRecord;

// A folder of an IMAP host as its server listed it; parents the server did
// not list are made as implicit records first.
class msg_IMAPGroupRecord : public msg_GroupRecord {
 public:
  msg_IMAPGroupRecord(msg_GroupRecord* parent, const char* part, char delimiter, uint32_t boxFlags, bool implicit);
  bool IsGroup() const override { return !implicit_; }
  char Delimiter() const { return delimiter_; }
  bool Implicit() const { return implicit_; }
  void MakeReal(char delimiter, uint32_t boxFlags) {
    implicit_ = false;
    delimiter_ = delimiter;
    boxFlags_ = boxFlags;
  }
  bool ChildrenListed() const { return listed_; }
  void SetChildrenListed() { listed_ = true; }

 private:
  char delimiter_;
  uint32_t boxFlags_;
  bool implicit_;
  bool listed_ = false;
};

struct msg_SubscribeLine {
  msg_GroupRecord* record;
  int32_t count;  // postings: -1 not asked, 0 asked
  int16_t depth;
  uint8_t flags;   // bit 0 shown subscribed
  int32_t hidden;  // groups a closed level stands for
  bool HasHidden() const { return hidden > 0; }
  bool Subscribed() const { return flags & 1; }
  void SetSubscribed(bool on) { flags = on ? (flags | 1) : (flags & ~1); }
};

// One line as the window draws it.
struct MSG_SubscribeLineRecord {
  char name[128];
  uint8_t depth;
  uint32_t flags;  // 0x80 new, 0x40 subscribed, 0x40000 a level, 0x10 closed
  int32_t count;
};

// The window's two routines: the group list is missing (offer to fetch
// it), and the lines changed after a list load.
struct MSG_SubscribeCallbacks {
  void (*listWanted)(void* data);
  void (*listChanged)(void* data);
};

namespace subcmd {
inline constexpr int32_t kAskCounts = 2;
inline constexpr int32_t kToggle = 98;
inline constexpr int32_t kSubscribe = 99;
inline constexpr int32_t kUnsubscribe = 100;
inline constexpr int32_t kFetchList = 101;
inline constexpr int32_t kExpandAll = 102;
inline constexpr int32_t kCollapseAll = 103;
inline constexpr int32_t kClearNew = 104;
inline constexpr int32_t kGetNew = 105;
}  // namespace subcmd

class MSG_SubscribePane : public MSG_LinedPane {
 public:
  MSG_SubscribePane(ViewContext* context, MSG_Master* master, MSG_Host* host);
  ~MSG_SubscribePane() override;

  static MSG_SubscribePane* Current() { return current_; }
  bool Registered() const { return current_ == this; }

  int32_t PaneKind() override { return MSG_SUBSCRIBEPANE; }
  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override;
  MsgStatus QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled, int32_t* checkState,
                              const char** label, bool* secondFlag) override;
  void ToggleLine(int32_t line, int32_t* countChange) override;
  int32_t ToggleDelta(int32_t line) override;
  int32_t LineCount() override { return static_cast<int32_t>(lines_.size()); }

  void SetCallbacks(const MSG_SubscribeCallbacks* callbacks, void* data);
  int CommitChanges();
  int CancelChanges();
  MSG_Host* Host() const { return host_; }
  MSG_NewsHost* NewsHost() const;
  MSG_IMAPHost* ImapHost() const;
  int SetHost(MSG_Host* host);
  int Mode() const { return mode_; }
  int ShowMode(int mode, bool force, bool notify);
  int32_t RevealGroup(const char* name);
  // The first line whose name begins with the text, or -1.
  int32_t FindLineBeginning(const char* text);
  int Search(const char* pattern);
  bool FillLineRecords(int32_t first, int32_t count, MSG_SubscribeLineRecord* records);
  const msg_SubscribeLine* LineAt(int32_t line) const {
    return line >= 0 && static_cast<size_t>(line) < lines_.size() ? &lines_[static_cast<size_t>(line)] : nullptr;
  }
  // Changes pending, in the order they were made: (name, subscribe).
  std::vector<std::pair<std::string, bool>> PendingChanges() const;

  // The news module's calls for the lines' article counts and the list
  // loads' ends.
  int32_t PendingGroupCount();
  char* NextPendingGroup();
  void GroupStatusArrived(const char* group, int32_t count);
  void NewsHostRequestDone(int32_t status);
  void NewGroupsListed(int32_t status);
  bool ListingFlag() const { return mode_ != 0; }

  // The IMAP module's calls while the host's folders are listed.
  void AddImapFolder(const char* path, char delimiter, bool implicitParent, uint32_t boxFlags, bool subscribed,
                     bool rootLevel);
  void ImapChildListingDone();
  void ImapListingDone();

 private:
  struct Change {
    MSG_Host* host;
    std::string name;
    char delimiter;
    bool subscribe;
  };
  Change* FindChange(MSG_Host* host, const std::string& name);
  bool WantedState(const msg_GroupRecord* record) const;
  bool IsImapRecord(const msg_GroupRecord* record) const;
  void AppendTreeLines(msg_GroupRecord* parent, int depth, std::vector<msg_SubscribeLine>* out) const;
  msg_SubscribeLine MakeLine(msg_GroupRecord* record, int depth, int32_t hidden) const;
  bool MayChange(const msg_SubscribeLine& line) const;
  void ClearLines();
  void InsertLines(int32_t at, std::vector<msg_SubscribeLine>&& lines);
  void RedrawLine(int32_t line);
  MsgStatus MarkLines(int32_t command, const int32_t* lines, int32_t count);
  MsgStatus ExpandLines(const int32_t* lines, int32_t count);
  MsgStatus CollapseAll();
  MsgStatus FetchList();
  MsgStatus ListNewGroups();
  MsgStatus LoadNewsHostUrl();
  void AskCounts();
  void StopWindowLoads();
  msg_IMAPGroupRecord* ImapRecordFor(const std::string& path, char delimiter);
  void ClearImapRecords();
  std::string LineName(const msg_SubscribeLine& line) const;
  static void NewsHostUrlDone(URLRecord* record, int32_t status, ViewContext* context);
  static void NewGroupsUrlDone(URLRecord* record, int32_t status, ViewContext* context);
  static void ImapUrlDone(URLRecord* record, int32_t status, ViewContext* context);

  static MSG_SubscribePane* current_;

  MSG_Host* host_ = nullptr;
  int mode_ = 0;
  std::vector<msg_SubscribeLine> lines_;
  std::vector<Change> changes_;
  std::map<std::pair<MSG_Host*, std::string>, size_t> changeIndex_;
  std::map<std::string, msg_IMAPGroupRecord*> imapRecords_;
  msg_GroupRecord* imapRoot_ = nullptr;
  std::vector<std::string> imapSubscribed_;  // sorted
  std::string search_;
  int32_t cursor_ = 0;
  MSG_SubscribeCallbacks callbacks_{};
  void* callbackData_ = nullptr;
  std::string oneSubfolder_, subfolders_, groupsSuffix_;
  msg_IMAPGroupRecord* pendingImap_ = nullptr;
  MSG_NewsHost* listingHost_ = nullptr;  // a running new-groups request
  uint32_t listingTime_ = 0;
  bool askingCounts_ = false;
};

// The function interface of the subscription window.
MSG_Pane* MSG_NewSubscribePane(ViewContext* context, MSG_Master* master, MSG_Host* host);
// The news hosts, then the IMAP hosts that use subscriptions; the count
// (all of them, whatever the size).
int32_t MSG_ListSubscribableHosts(MSG_Master* master, MSG_Host** array, int32_t size);
int MSG_SubscribeSetCallbacks(MSG_Pane* pane, const MSG_SubscribeCallbacks* callbacks, void* data);
int MSG_SubscribeSetMode(MSG_Pane* pane, int mode);
int MSG_SubscribeMode(MSG_Pane* pane);
int MSG_SubscribeSetHost(MSG_Pane* pane, MSG_Host* host);
MSG_Host* MSG_SubscribePaneHost(MSG_Pane* pane);
bool MSG_HostIsNews(MSG_Host* host);
const char* MSG_HostLabel(MSG_Host* host);
int32_t MSG_SubscribeFindLine(MSG_Pane* pane, const char* text);
int32_t MSG_SubscribeRevealGroup(MSG_Pane* pane, const char* name);
int MSG_SubscribeSearch(MSG_Pane* pane, const char* text);
bool MSG_SubscribeLineInfo(MSG_Pane* pane, int32_t line, int32_t count, MSG_SubscribeLineRecord* records);
int MSG_SubscribeCommit(MSG_Pane* pane);
int MSG_SubscribeCancel(MSG_Pane* pane);
// The pane seen as a subscribe pane, or null.
MSG_SubscribePane* MSG_AsSubscribePane(MSG_Pane* pane);

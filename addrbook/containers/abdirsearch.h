// One search of a directory server for a directory container: the terms
// (the search library's, mail/store/msgsearch.h) become one LDAP filter, each
// operator but the server filter written by the search frame's directory
// encoder, the connection is opened and bound, the server's
// root entry is read first when a browse needs its capabilities, and the
// directory scope (mail/store/msgdirscope.h) is stepped from front-end
// timers, never waiting on the server. Results are kept as search
// attribute values until the search is freed.
//
// Kinds: 1, 2 an ordinary search, 3 a browse through the server's sorted
// virtual list view, 4 name completion. A browse that reads the root entry
// also looks for the server's stored view definitions (searches and their
// sort orders) and keeps them in the record. A result's photo can be
// replaced on the server. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mail/store/msgdirscope.h"
#include "mail/store/msgsearch.h"

struct LDIR_ServerRec;
struct LdcConnection;
struct ViewContext;
struct AB_VLVRequest;

enum : int32_t {
  AB_DirKindText1 = 1,
  AB_DirKindText = 2,
  AB_DirKindBrowse = 3,
  AB_DirKindCompletion = 4,
};

// Search attributes of terms and results.
enum : int32_t { AB_SearchAttribCommonName = 9, AB_SearchAttribDistName = 19, AB_SearchAttribOrganization = 12 };
// The server-filter operator: the record's filter template decides.
enum : int32_t { AB_SearchOpServerFilter = 12 };
// Interrupt with nothing running.
enum : int { AB_SearchNothingToInterrupt = 23 };

class AB_DirectorySearch {
 public:
  // What the search tells its owner; both come from a timer, never from
  // inside Start.
  class Owner {
   public:
    virtual void SearchResultsArrived(AB_DirectorySearch* search, uint32_t start, uint32_t count) = 0;
    virtual void SearchFinished(AB_DirectorySearch* search) = 0;

   protected:
    ~Owner() = default;
  };

  // A result: (search attribute, text) pairs, first value of each.
  using Result = std::vector<std::pair<int32_t, std::string>>;

  AB_DirectorySearch(ViewContext* context, LDIR_ServerRec* server, Owner* owner);
  ~AB_DirectorySearch();
  AB_DirectorySearch(const AB_DirectorySearch&) = delete;
  AB_DirectorySearch& operator=(const AB_DirectorySearch&) = delete;

  // The request is copied; its target offset and content count take the
  // server's answer when the browse ends.
  void SetParams(int32_t kind, const AB_VLVRequest* request);
  void AddTerm(int32_t attrib, int32_t op, const char* value, bool isAnd);
  // Stops what runs and forgets terms, parameters and results.
  void Reset();
  // True when the search started.
  bool Start();
  // AB_SearchNothingToInterrupt when no search runs, else 0.
  int Interrupt();
  bool Running() const { return running_; }
  int32_t Kind() const { return kind_; }
  AB_VLVRequest* Request() { return hasRequest_ ? request_ : nullptr; }
  uint32_t ResultCount() const { return static_cast<uint32_t>(results_.size()); }
  const Result* ResultAt(uint32_t index) const { return index < results_.size() ? &results_[index] : nullptr; }
  // The LDAP filter of the terms ("" when a term cannot be encoded).
  std::string Filter() const;
  // The last server answer code (0 success).
  int ResultCode() const { return code_; }
  // Replaces the photo of result `index` on the server with the bytes of
  // the file a "file://" URL names, binding with the record's or the
  // user's credentials; ends like a search (SearchFinished). 0 when the
  // change was sent for, 1 when the file cannot be read or the server not
  // reached, 5 without a distinguished name.
  int ModifyPhoto(uint32_t index, const char* fileUrl);

 private:
  enum class State { Idle, Lookup, Bind, Root, Definitions, Indexes, Search, Modify, Done };
  static void Tick(void* closure);
  void Arm(uint32_t milliseconds);
  void Step();
  // A photo change binds even when the record does not ask to.
  bool Connect(bool forceAuth = false);
  // The name and password to bind with, asked of the user when the record
  // lacks them; false when the user cancelled.
  bool Credentials();
  bool SendBind(const char* dn);
  void LookUpUser();
  void SaveCredentials();
  bool StartRoot();
  // The server's view definitions below its configuration tree.
  void StartDefinitions();
  void TakeDefinitions();
  void StartIndexes();
  void TakeIndexes();
  // A browse the server cannot serve as a view: an ordinary search for
  // its text, or the end when it has none.
  void RestartAsSearch();
  bool SendModify();
  void StepModify();
  // A search of the configuration tree: 0 while awaited, 1 done (code in
  // rawCode_), -1 when the connection failed.
  bool SendRaw(const std::string& base, int scope, const char* filter, const std::vector<std::string>& attrs);
  int PollRaw();
  bool StartSearch();
  void TakeResults();
  void Finish();
  void Close();
  void Fail(const char* what, int code);
  // A progress text for the window.
  void Status(const std::string& text);
  std::string TermFilter(const MSG_SearchTerm& term) const;
  // The first term's text becomes value (a browse searched as text).
  void ReplaceFirstValue(const char* value);

  ViewContext* context_;
  LDIR_ServerRec* server_;
  Owner* owner_;
  int32_t kind_ = AB_DirKindText;
  AB_VLVRequest* request_;
  bool hasRequest_ = false;
  MSG_SearchTermArray terms_;  // owned
  LdcConnection* ld_ = nullptr;
  MSG_DirectoryScope* scope_ = nullptr;
  State state_ = State::Idle;
  int bindId_ = -1;
  bool running_ = false;
  uint32_t timer_ = 0;
  uint32_t generation_ = 0;  // changes whenever a search ends or restarts
  int code_ = 0;
  size_t taken_ = 0;
  std::vector<int32_t> asked_;  // directory attribute ids
  std::string bindDn_;
  std::string userName_;
  char* password_ = nullptr;  // obscured, never plain
  std::vector<Result> results_;
  struct ViewDefinition {
    std::string name, filter, sorts;
  };
  std::vector<ViewDefinition> definitions_;
  size_t definition_ = 0;
  int rawId_ = -1;
  int rawCode_ = -1;
  std::vector<MSG_DirectoryResult> raw_;
  std::string photo_;  // the new photo's bytes while a change runs
  std::string photoDn_;
  int modifyId_ = -1;
};

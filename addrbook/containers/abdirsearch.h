// One search of a directory server for a directory container: the terms
// become one LDAP filter, the connection is opened and bound, the server's
// root entry is read first when a browse needs its capabilities, and the
// directory scope (mail/store/msgdirscope.h) is stepped from front-end
// timers, never waiting on the server. Results are kept as search
// attribute values until the search is freed.
//
// Kinds: 1, 2 an ordinary search, 3 a browse through the server's sorted
// virtual list view, 4 name completion. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct LDIR_ServerRec;
struct LdcConnection;
struct ViewContext;
struct AB_VLVRequest;
class MSG_DirectoryScope;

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

 private:
  enum class State { Idle, Lookup, Bind, Root, Search, Done };
  struct Term {
    int32_t attrib;
    int32_t op;
    std::string value;
    bool isAnd;
  };
  static void Tick(void* closure);
  void Arm(uint32_t milliseconds);
  void Step();
  bool Connect();
  // The name and password to bind with, asked of the user when the record
  // lacks them; false when the user cancelled.
  bool Credentials();
  bool SendBind(const char* dn);
  void LookUpUser();
  void SaveCredentials();
  bool StartRoot();
  bool StartSearch();
  void TakeResults();
  void Finish();
  void Close();
  void Fail(const char* what, int code);
  // A progress text for the window.
  void Status(const std::string& text);
  std::string TermFilter(const Term& term) const;

  ViewContext* context_;
  LDIR_ServerRec* server_;
  Owner* owner_;
  int32_t kind_ = AB_DirKindText;
  AB_VLVRequest* request_;
  bool hasRequest_ = false;
  std::vector<Term> terms_;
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
};

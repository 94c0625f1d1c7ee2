// The directory scope adapter; see abdiradapter.h. The directory search
// steps itself on front-end timers; the frame's steps only ask whether it
// still runs, so a frame stepped rarely loses nothing.
#include "addrbook/containers/abdiradapter.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "addrbook/containers/abdirsearch.h"
#include "addrbook/containers/ldirserver.h"
#include "mail/store/msgsearchframe.h"

namespace {

// Runs the directory scope of a mail search through an AB_DirectorySearch. ValidateTerms() has to
// succeed first, because it takes hold of the server record and builds the search; the first
// Search() call starts it and later calls only report whether it still runs. Results and the end
// of the search come back through the Owner callbacks, which turn them into elements of the frame.
class DirectoryAdapter : public msg_SearchAdapter, private AB_DirectorySearch::Owner {
 public:
  DirectoryAdapter(MSG_ScopeTerm* scope, MSG_SearchTermArray* terms) : msg_SearchAdapter(scope, terms) {}
  ~DirectoryAdapter() override {
    // The search goes first. Its destructor closes without calling SearchFinished(), so nothing
    // calls back into a half-destroyed adapter.
    delete search_;
    if (record_) LDIR_ReleaseServer(record_);
  }

  int32_t ValidateTerms() override {
    int32_t r = msg_SearchAdapter::ValidateTerms();
    if (r != SearchError_Success) return r;
    if (!Prepare()) return SearchError_OutOfMemory;
    // A term the directory cannot express leaves no filter to send.
    return search_->Filter().empty() ? SearchError_OutOfMemory : SearchError_Success;
  }

  int32_t Search() override {
    if (aborted_ || !search_) return SearchError_ScopeDone;
    if (!started_) {
      started_ = true;
      if (MSG_SearchFrame* frame = Frame()) frame->ShowStatus(scope_);
      // A failed start ends the scope through this return value; SearchFinished() is not called
      // for it.
      if (!search_->Start()) return SearchError_ScopeDone;
    }
    return search_->Running() ? SearchError_Success : SearchError_ScopeDone;
  }

  void Abort() override {
    // Interrupt() doesn't call SearchFinished(), so the progress timer has to be stopped here.
    if (search_) search_->Interrupt();
    msg_SearchAdapter::Abort();
    if (MSG_SearchFrame* frame = Frame()) frame->StopProgressTimer();
  }

 private:
  // The search with the frame's terms, for the scope's server.
  bool Prepare() {
    // A repeated validation keeps the record and rebuilds only the search.
    if (!record_) {
      const MSG_DirectoryServer& s = scope_->server;
      if (auto* given = static_cast<LDIR_ServerRec*>(s.record)) {
        // A record named by the scope is shared, so it needs a reference of its own to balance the
        // release in the destructor.
        LDIR_AcquireServer(given);
        record_ = given;
      } else if ((record_ = LDIR_NewServer(LDIR_DIRECTORY))) {
        auto set = [](char** field, const std::string& text) {
          // Drops whatever value the new record already holds before replacing it.
          std::free(*field);
          *field = strdup(text.c_str());
        };
        set(&record_->serverName, s.host);
        set(&record_->description, s.description);
        set(&record_->searchBase, s.searchBase);
        record_->port = s.port;
        record_->isSecure = s.secure;
        record_->maxHits = s.maxHits;
        record_->efficientWildcards = s.efficientWildcards;
      }
      if (!record_) return false;
    }
    MSG_SearchFrame* frame = Frame();
    delete search_;
    search_ = new (std::nothrow) AB_DirectorySearch(frame ? frame->Context() : nullptr, record_, this);
    if (!search_) return false;
    search_->SetParams(AB_DirKindText, nullptr);
    for (int i = 0; terms_ && i < terms_->Count(); ++i) {
      const MSG_SearchTerm* t = terms_->TermAt(i);
      search_->AddTerm(t->attribute, t->op, t->value.u.string, t->isAnd != 0);
    }
    // The rebuilt search has not run, so the next Search() must start it.
    started_ = false;
    return true;
  }

  void SearchResultsArrived(AB_DirectorySearch* search, uint32_t start, uint32_t count) override {
    MSG_SearchFrame* frame = Frame();
    // The range covers only the new results; without a frame the loop does nothing.
    for (uint32_t i = start; frame && i < start + count; ++i) {
      const AB_DirectorySearch::Result* found = search->ResultAt(i);
      if (!found) break;
      auto* result = new (std::nothrow) MSG_ResultElement(this);
      if (!result) break;
      for (const auto& [attribute, text] : *found) result->AddString(attribute, text.c_str());
      frame->AddResult(result);
    }
  }

  // The search has shown its own end (no matches, too many) already.
  void SearchFinished(AB_DirectorySearch*) override {
    if (MSG_SearchFrame* frame = Frame()) frame->StopProgressTimer();
  }

  // Holds one reference, released in the destructor.
  LDIR_ServerRec* record_ = nullptr;
  AB_DirectorySearch* search_ = nullptr;
  bool started_ = false;
};

}  // namespace

msg_SearchAdapter* AB_MakeDirectoryAdapter(MSG_ScopeTerm* scope, MSG_SearchTermArray* terms) {
  return scope ? new (std::nothrow) DirectoryAdapter(scope, terms) : nullptr;
}

void AB_RegisterDirectoryAdapter() { MSG_SetDirectoryAdapterMaker(AB_MakeDirectoryAdapter); }

/*
 * Runs a newsgroup listing in steps: ChooseHeaderRange picks the numbers, BeginHeaderLines opens a
 * pass, TakeHeaderLine takes its lines, and EndHeaderLines stores the results and closes the
 * summary. The steps share one summary, opened by the first that needs it and lent to the folder
 * until the end. Skipped numbers are found by comparing each arrival with lastReceived_, so lines
 * must come in rising order. The keys-only listing instead walks the stored keys beside the
 * arriving numbers.
 */
#include "mail/panes/msgnewslist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgpane.h"
#include "mail/store/articleset.h"
#include "mail/store/newsdb.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenews.h"
#include "runtime/viewcontext.h"

namespace {

ViewContext* ContextOf(MSG_Pane* pane) { return pane ? pane->WindowContext() : nullptr; }

void Status(MSG_Pane* pane, const char* text) {
  ViewContext* c = ContextOf(pane);
  if (c && c->ops && c->ops->showProgressText) c->ops->showProgressText(c, text);
}

void Percent(MSG_Pane* pane, int32_t percent) {
  ViewContext* c = ContextOf(pane);
  if (c && c->ops && c->ops->setProgressPercent) c->ops->setProgressPercent(c, percent);
}

bool BoolPref(const char* name, bool fallback) {
  bool value = fallback;
  return PREF_ReadBool(name, &value) >= 0 ? value : fallback;
}

int32_t IntPref(const char* name, int32_t fallback) {
  int32_t value = fallback;
  return PREF_ReadInt(name, &value) >= 0 ? value : fallback;
}

}  // namespace

ListNewsGroupState::ListNewsGroupState(MSG_FolderInfoNews* folder, MSG_Pane* pane) : folder_(folder), pane_(pane) {}

ListNewsGroupState::~ListNewsGroupState() {
  if (db_) {
    // The folder must let go of the summary before it is closed, but only if it still holds this
    // one.
    if (folder_ && folder_->OpenSummary() == db_) folder_->SetOpenSummary(nullptr);
    db_->Close(true);
  }
  delete known_;
}

int ListNewsGroupState::OpenSummary() {
  if (db_) return 0;
  if (!folder_) return -1;
  uint32_t error = 0;
  db_ = folder_->OpenNewsSummary(true, &error);
  if (!db_) return error == MsgErrOutOfMemory ? -207 : -1;
  folder_->SetOpenSummary(db_);
  return 0;
}

void ListNewsGroupState::MarkRead(int32_t from, int32_t to) {
  // Empty ranges are ignored, so callers may pass lastReceived_ + 1 to passLast_ even when nothing
  // is left over.
  if (db_ && db_->ReadSet() && from <= to && from > 0) db_->ReadSet()->AddRange(from, to);
}

int ListNewsGroupState::ChooseHeaderRange(int32_t first, int32_t last, int32_t maximum, int32_t* start, int32_t* end) {
  if (!start || !end) return -1;
  *start = *end = 0;
  if (int r = OpenSummary()) return r;
  if (!known_) {
    if (ArticleSet* read = db_->ReadSet()) read->SetLastMember(last);
    char* text = db_->KnownArticlesText();
    known_ = ArticleSet::CreateFromText(text ? text : "");
    free(text);
    if (!known_) return -207;
    known_->SetLastMember(last);
    // Articles the server no longer has leave the summary.
    if (first > 1 && db_->LowestKey() != 0 && db_->LowestKey() < static_cast<MessageKey>(first))
      db_->ExpireBelow(static_cast<MessageKey>(first), ContextOf(pane_));
    if (last > 0 && known_->IsMember(last)) Status(pane_, "No new messages in newsgroup");
  }
  if (maximum < 1 || last < first || last < 1) return 0;
  first_ = first;
  last_ = last;
  // A first run stops when the newest number is known, even if older gaps remain; a next-batch run
  // goes on to look for them.
  if (!nextBatch_ && known_->IsMember(last)) return 0;
  const bool ask = BoolPref("news.notify.on", true);
  if (!ask && !nextBatch_) maximum = 0x7fffffff;
  int32_t s = 0, e = 0;
  if (known_->LastMissingRange(first > 0 ? first : 1, last, &s, &e) < 0) return -1;
  if (s == 0 && e == 0) return 0;
  // With a gap of 1..500 and a maximum of 100, the batch branch below takes 401..500. Once the
  // user has answered, this block is also entered for smaller gaps, so that the chosen limit still
  // holds without a second question.
  if (e - s + 1 > maximum || (asked_ && !all_)) {
    if (asked_) {
      if (!all_ && toFetch_ > 0 && e - s + 1 > toFetch_) s = e - toFetch_ + 1;
    } else if (nextBatch_ || !ask) {
      if (!all_) s = e - maximum + 1;
    } else {
      bool all = false;
      asked_ = true;
      int answer = fe_AskNewsDownload(ContextOf(pane_), e - s + 1, &all, folder_);
      if (answer > 0) {
        all_ = all;
        toFetch_ = IntPref("news.max_articles", 0);
        if (!all_ && toFetch_ > 0 && e - s + 1 > toFetch_) {
          // Must come before s moves: for a gap of 1..500 and a limit of 200, 1..300 is marked
          // read and 301..500 is fetched.
          if (BoolPref("news.mark_old_read", false)) MarkRead(s, e - toFetch_);
          s = e - toFetch_ + 1;
        }
      } else if (answer == 0) {
        s = e = 0;
      } else {
        // Nobody to ask: the newest ones, as many as one batch holds.
        s = e - maximum + 1;
      }
    }
  }
  start_ = *start = s;
  end_ = *end = e;
  return 0;
}

int ListNewsGroupState::NoteKnownArticles(int32_t first, int32_t last) {
  if (OpenSummary() != 0) return -1;
  if (!known_) known_ = ArticleSet::Create();
  if (!known_) return -207;
  int r = known_->AddRange(first, last);
  if (char* text = known_->Output()) {
    db_->StoreKnownArticles(text);
    free(text);
  }
  return r;
}

int ListNewsGroupState::BeginHeaderLines(int32_t first, int32_t last) {
  if (OpenSummary() != 0) return -1;
  if (pane_) FE_NotifyPaneChange(pane_, false, 8, reinterpret_cast<uintptr_t>(folder_));
  // The tail of the previous pass that never arrived is settled before its bounds are overwritten.
  if (passSet_) MarkRead(lastReceived_ + 1, passLast_);
  passFirst_ = first;
  passLast_ = last;
  // Starting one below the range lets the first line show a gap: with first 100 and a first
  // arrival of 103, 100..102 is marked read.
  lastReceived_ = first - 1 > 0 ? first - 1 : 0;
  passSet_ = true;
  return 0;
}

int ListNewsGroupState::TakeHeaderLine(const char* line) {
  if (!line) return -1;
  if (OpenSummary() != 0) return -1;
  MessageKey key = 0;
  MsgError r = db_->AddXOverLine(line, &key);
  if (r == MsgErrOutOfMemory) return -207;
  if (r != 0) return 0;  // a line we cannot read is passed over, not fatal
  int32_t number = static_cast<int32_t>(key);
  if (number > lastReceived_ + 1) MarkRead(lastReceived_ + 1, number - 1);
  lastReceived_ = number;
  if (known_) known_->Add(number);
  // A number may fall outside the announced range; widening the pass keeps count at 1 or more.
  if (number < passFirst_) passFirst_ = number;
  if (number > passLast_) passLast_ = number;
  int32_t span = end_ - start_;
  int32_t count = lastReceived_ - passFirst_ + 1;
  if (passFirst_ < passLast_) {
    // The zero guard covers a one-number range, where end_ equals start_.
    Percent(pane_, span > 0 ? count * 100 / span : 0);
    if (passLast_ - passFirst_ <= 10 || count % 10 == 0 || count == span) {
      char text[96];
      snprintf(text, sizeof text, "Received %ld of %ld headers", static_cast<long>(count), static_cast<long>(span));
      Status(pane_, text);
    }
  }
  return 0;
}

int ListNewsGroupState::EndHeaderLines(int status) {
  // After a failure the rest is not marked read, because it may merely not have been sent yet.
  if (status >= 0 && passSet_) MarkRead(lastReceived_ + 1, passLast_);
  if (known_ && db_) {
    if (char* text = known_->Output()) {
      db_->StoreKnownArticles(text);
      free(text);
    }
  }
  if (db_) {
    db_->Commit(false);
    if (folder_ && folder_->OpenSummary() == db_) folder_->SetOpenSummary(nullptr);
    db_->Close(true);
    db_ = nullptr;
  }
  if (folder_) folder_->RefreshCounts();
  if (!pane_) return 0;
  MSG_Pane* pane = pane_;
  // Cleared before the notices go out, so a second call returns early and does not announce the
  // end twice.
  pane_ = nullptr;
  if (passSet_) {
    char text[96];
    snprintf(text, sizeof text, "Received %ld of %ld headers", static_cast<long>(lastReceived_ - first_ + 1),
             static_cast<long>(last_ - first_ + 1));
    Status(pane, text);
  }
  FE_NotifyPaneChange(pane, false, 3, reinterpret_cast<uintptr_t>(folder_));
  return 0;
}

ListNewsGroupArticleKeysState::ListNewsGroupArticleKeysState(MSG_FolderInfoNews* folder, MSG_Pane*) {
  known_ = ArticleSet::Create();
  uint32_t error = 0;
  db_ = folder ? folder->OpenNewsSummary(false, &error) : nullptr;
  if (db_) db_->ListAllKeys(&keys_);
}

ListNewsGroupArticleKeysState::~ListNewsGroupArticleKeysState() {
  if (db_) {
    db_->Commit(false);
    db_->Close(true);
  }
  delete known_;
}

int ListNewsGroupArticleKeysState::TakeArticleKey(int32_t number) {
  if (known_) known_->Add(number);
  if (!db_) return 0;
  // With stored keys 5, 7, 9 and arriving number 8, keys 5 and 7 are deleted and next_ stops at 9.
  // Keys above the last number to arrive are left alone.
  while (next_ < keys_.Count() && keys_.Item(next_) < static_cast<uint32_t>(number)) {
    db_->DeleteMessage(keys_.Item(next_), nullptr, false);
    ++next_;
  }
  if (next_ < keys_.Count() && keys_.Item(next_) == static_cast<uint32_t>(number)) ++next_;
  return 0;
}

/*
 * Serves one news article piece by piece, either from the body stored in the group's summary or as
 * a short page built from two message texts. The constructor decides which applies, and Read then
 * keeps the place between calls.
 */
#include "mail/folders/msgofflinenews.h"

#include <cstring>

#include "mail/folders/msgnewsfolder.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/newsdb.h"
#include "objdb/neoapp.h"
#include "runtime/fe_msg.h"

MSG_OfflineNewsArtState::MSG_OfflineNewsArtState(MSG_FolderInfoNews* folder, uint32_t key) {
  uint32_t error = 0;
  db_ = folder ? folder->OpenNewsSummary(false, &error) : nullptr;
  if (!db_) return;
  header_ = db_->GetNewsHdrForKey(key);
  if (!header_) return;
  stored_ = header_->FlagBits() & msgflag::kOffline;
  if (stored_) size_ = header_->OfflineBodySize(db_->Database());
}

MSG_OfflineNewsArtState::~MSG_OfflineNewsArtState() {
  // The header comes from the open summary, so it is released before the summary closes.
  if (header_) header_->release();
  if (db_) db_->Close(false);
}

int32_t MSG_OfflineNewsArtState::Read(char* buffer, int32_t length) {
  if (!header_) return -221;
  if (length <= 0) return 0;
  if (stored_) {
    if (position_ >= size_) return 0;
    NeoMakeDatabaseCurrent(db_->Database());
    int32_t n = header_->ReadOfflineBody(buffer, length, position_, db_->Database());
    if (n <= 0) return 0;
    // With a size_ of 5000 and a 4096-byte buffer, full reads give 4096, then 904, then 0.
    position_ += static_cast<uint32_t>(n);
    return n;
  }
  if (pageDone_) return 0;
  pageDone_ = true;
  const char* first = FE_MessageText(kMsgGoOnlineToViewMessage);
  const char* second = FE_MessageText(kMsgSelectForOfflineLater);
  std::string page = std::string(first ? first : "") + "<BR><BR>" + (second ? second : "") + "\n";
  int32_t n = static_cast<int32_t>(page.size()) < length ? static_cast<int32_t>(page.size()) : length;
  memcpy(buffer, page.data(), static_cast<size_t>(n));
  return n;
}

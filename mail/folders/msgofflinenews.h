// Offline news: an article served from the copy stored in its group's
// summary when the program works offline (or the copy is there), and the
// page that says the article was never downloaded.
#pragma once

#include <cstdint>
#include <string>

class MSG_FolderInfoNews;
class NewsGroupDB;
class NewsMessageHdr;

class MSG_OfflineNewsArtState {
 public:
  MSG_OfflineNewsArtState(MSG_FolderInfoNews* folder, uint32_t key);
  ~MSG_OfflineNewsArtState();
  MSG_OfflineNewsArtState(const MSG_OfflineNewsArtState&) = delete;
  MSG_OfflineNewsArtState& operator=(const MSG_OfflineNewsArtState&) = delete;
  // Bytes copied, 0 at the end, -221 when the article is not in the summary.
  int32_t Read(char* buffer, int32_t length);
  bool HasHeader() const { return header_ != nullptr; }

 private:
  NewsGroupDB* db_ = nullptr;
  NewsMessageHdr* header_ = nullptr;
  uint32_t position_ = 0;
  uint32_t size_ = 0;
  bool stored_ = false;
  bool pageDone_ = false;
};

// MSG_ProgressPane: a pane that runs new-mail and news downloads on behalf
// of another pane (its owner), in a context of its own such as the mail
// download window's. The owner is only remembered: every use checks that it
// is still a live pane, and a dead one is forgotten. The owner's "progress
// busy" flag is set for the pane's whole life, so the owner does not start
// the same download twice.
#pragma once

#include "mail/panes/msgpane.h"

class MSG_FolderInfoNews;

class MSG_ProgressPane : public MSG_Pane {
 public:
  MSG_ProgressPane(ViewContext* context, MSG_Master* master, MSG_Pane* owner);
  ~MSG_ProgressPane() override;

  MSG_Pane* OwnerPane() override;
  MSG_FolderInfo* ShownFolder() override;
  void NoticeBegin(int32_t code, int32_t first, int32_t count) override;
  void NoticeEnd(int32_t code, int32_t first, int32_t count) override;
  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override;
  void FolderCreated(MSG_FolderInfo* folder) override;

 private:
  // The group's new article headers, the next batch without a question.
  MsgStatus FetchNewArticles(MSG_FolderInfoNews* group, bool nextBatch);

  MSG_Pane* owner_;
};

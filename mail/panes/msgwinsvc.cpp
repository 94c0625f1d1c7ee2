// The calls the mail windows make of panes to load folders and messages,
// to read the shown message's attachments and to show a line's fields.
#include <cstdio>

#include "mail/panes/msgiface.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgpane.h"
#include "mail/store/msglines.h"
#include "mime/mimedisp.h"
#include "runtime/fe_msg.h"

int MSG_LoadFolder(MSG_Pane* pane, MSG_FolderInfo* folder) {
  if (!pane || pane->PaneKind() != MSG_THREADPANE || !folder) return -1;
  return pane->LoadFolder(folder, 0);
}

int MSG_LoadMessage(MSG_Pane* pane, MSG_FolderInfo* folder, MessageKey key) {
  if (!pane || pane->PaneKind() != MSG_MESSAGEPANE) return -1;
  return static_cast<MSG_MessagePane*>(pane)->ShowMessage(folder, key, nullptr);
}

int MSG_AttachmentList(MSG_Pane* pane, MimeAttachmentData** list, int32_t* count) {
  *list = nullptr;
  if (count) *count = 0;
  ViewContext* context = pane ? pane->WindowContext() : nullptr;
  if (!context) return 0;
  int status = MIME_AttachmentList(context, list);
  if (count)
    for (MimeAttachmentData* a = *list; a && a->url; ++a) ++*count;
  return status;
}

void MSG_FreeAttachmentList(MSG_Pane*, MimeAttachmentData* list) { MIME_FreeAttachmentList(list); }

const char* MSG_DateText(MSG_Pane* pane, uint32_t date) {
  if (date == 0) return "";
  const char* text = MSG_FormatDate(pane ? pane->WindowContext() : nullptr, static_cast<time_t>(date));
  return text ? text : "";
}

void MSG_PriorityLabel(uint32_t priority, char* buffer, int size) {
  if (size <= 0) return;
  // The names of "Lowest" .. "Highest" follow each other in the table.
  const char* text = priority >= 2 && priority <= 6 ? FE_MessageText(static_cast<XPMessageId>(15315 + priority)) : "";
  snprintf(buffer, static_cast<size_t>(size), "%s", text ? text : "");
}

// The line's answered and forwarded marks outrank its new and read states.
void MSG_StatusText(uint32_t flags, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  bool replied = flags & 0x2, forwarded = flags & 0x1000;
  const char* text = replied && forwarded ? "replied and forwarded"
                     : forwarded          ? "forwarded"
                     : replied            ? "replied"
                     : flags & 0x10000    ? "New"
                     : flags & 0x1        ? "read"
                                          : "";
  snprintf(buffer, static_cast<size_t>(size), "%s", text);
}

/*
 * Turns plain calls on opaque handles into method calls on the preferences object, the mail root
 * and the panes, and decides whether a URL belongs in another window. A preferences object holds
 * its master, and panes give access to both, so many entries walk from pane to master to
 * preferences. Several entries answer a neutral value for a null handle, but others, such as
 * MSG_GetLineOfKey and MSG_GetPaneFolder, call the pane at once and need a valid one. Results of
 * type MsgStatus mostly pass through MSG_StatusToErrorCode before they reach the caller. Methods
 * that belong to one kind of pane are reached by a cast made only after the pane's kind is
 * checked.
 */
#include "mail/panes/msgiface.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgmodule.h"
#include "mail/folders/msgundo.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msglpane.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgservices.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/msgdb.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgview.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"

MSG_Prefs* MSG_NewPrefs() { return new MSG_Prefs; }

void MSG_DisposePrefs(MSG_Prefs* prefs) { delete prefs; }

// The master is stored in the preferences, so a second call with the same object returns the first
// master. Callers share it, and one MSG_DisposeMaster ends it for them all.
MSG_Master* MSG_OpenMaster(MSG_Prefs* prefs) {
  if (!prefs) return nullptr;
  if (prefs->Master()) return prefs->Master();
  // The library's start registers the summary classes only when start-up
  // has not done so already.
  static bool summariesStarted = false;
  // The flag belongs to the process, not to one preferences object: a master opened for other
  // preferences, or after an earlier one was disposed of, does not run the module start again.
  if (!summariesStarted) {
    MSG_ModuleStart(nullptr);
    summariesStarted = true;
  }
  auto* master = new MSG_Master(prefs);
  prefs->SetMaster(master);
  return master;
}

void MSG_DisposeMaster(MSG_Master* master) {
  if (!master) return;
  // The link is cleared before the delete, or the next MSG_OpenMaster on these preferences would
  // return the freed master. The comparison leaves the link alone when the preferences already
  // hold a different master.
  if (MSG_Prefs* prefs = master->GetPrefs(); prefs && prefs->Master() == master) prefs->SetMaster(nullptr);
  delete master;
}

MSG_Master* msg_MasterOfPane(MSG_Pane* pane) { return pane->Master(); }

MSG_Prefs* msg_PrefsOfPane(MSG_Pane* pane) { return pane ? pane->PrefsObject() : nullptr; }

void MSG_DisposePane(MSG_Pane* pane) { delete pane; }

// The answer is the view just passed in, not the one it replaces; null means there was no pane.
void* MSG_AttachFrontEndView(MSG_Pane* pane, void* view) {
  if (!pane) return nullptr;
  pane->SetFrontEndView(view);
  return view;
}

void* MSG_FrontEndViewOf(MSG_Pane* pane) { return pane ? pane->FrontEndView() : nullptr; }

int32_t msg_PaneTypeCode(MSG_Pane* pane) { return pane ? pane->PaneKind() : 0; }

ViewContext* msg_ContextOfPane(MSG_Pane* pane) { return pane ? pane->WindowContext() : nullptr; }
// PaneExists must accept the pointer before the pane is called, so the order of the two tests
// matters.
bool msg_PaneWantsDsn(MSG_Pane* pane) { return MSG_Pane::PaneExists(pane) && pane->DsnRequested(); }
// A receipt goes with an empty reverse path, so that it can start no loop.
bool msg_PaneSendsReceipt(MSG_Pane* pane) { return MSG_Pane::PaneExists(pane) && pane->ReceiptRunning(); }

MSG_Pane* msg_LocatePane(ViewContext* context, int32_t type) { return MSG_Pane::FindPane(context, type, false); }

MSG_Pane* MSG_LocatePaneStrict(ViewContext* context, int32_t type) { return MSG_Pane::FindPane(context, type, true); }

MSG_Pane* MSG_FindPaneOfFolder(MSG_Master* master, MSG_FolderInfo* folder, int32_t type) {
  return master ? master->FindPaneOfFolder(folder, type) : nullptr;
}

// The pane given only supplies the master whose panes are searched; it need not be of the wanted
// type, and it can itself be the answer.
MSG_Pane* MSG_FindPaneForUrl(MSG_Pane* pane, const char* url, int32_t type) {
  MSG_Master* master = pane ? pane->Master() : nullptr;
  if (!master || !url) return nullptr;
  if (type == MSG_MESSAGEPANE) {
    size_t length = std::strlen(url);
    for (MSG_Pane* p = master->FirstPaneOfKind(MSG_MESSAGEPANE); p;
         p = master->NextPaneOfKind(p->NextPaneOfMaster(), MSG_MESSAGEPANE)) {
      URLRecord* record = p->MessageUrlRecord(MSG_MESSAGEKEYNONE);
      bool agrees = false;
      if (record && record->address) {
        // Only the shorter length is compared, so two addresses agree when one begins with the
        // other: "mailbox:/a?id=5" matches "mailbox:/a?id=5&part=2" over its 15 characters.
        size_t shorter = std::min(length, std::strlen(record->address));
        agrees = std::strncmp(url, record->address, shorter) == 0;
      }
      // The record made for this pane is released on each pass, match or not. The comparison has
      // to come first because it reads the record's address.
      if (record) NET_ReleaseURLRecord(record);
      if (agrees) return p;
    }
    return nullptr;
  }
  // The path is a separate string that must stay alive until the folder is resolved and is then
  // freed here. An empty path skips the lookup and gives null.
  char* path = NET_CopyURLParts(url, URL_PART_PATH);
  MSG_FolderInfo* folder = path && *path ? master->ResolveFolderUrl(path, false) : nullptr;
  std::free(path);
  return folder ? master->FindPaneOfFolder(folder, type) : nullptr;
}

int MSG_LoadUrlInPane(MSG_Pane* pane, URLRecord* record) {
  if (!pane || !record) return 0;
  return pane->RunUrl(record, false);
}

int MSG_WriteProfileAge() { return PREF_WriteInt("mailnews.profile_age", 13); }

const char* msg_GetMailDirectory(MSG_Prefs* prefs) { return prefs ? prefs->MailDirectory() : nullptr; }

void MSG_SetMailDirectory(MSG_Prefs* prefs, const char* path) {
  if (prefs) prefs->SetMailDirectory(path);
}

const char* MSG_GetPopServerName(MSG_Prefs* prefs) { return prefs ? prefs->PopServerName() : nullptr; }

uint8_t MSG_GetAutoQuote(MSG_Prefs* prefs) { return prefs && prefs->AutoQuote(); }

uint8_t MSG_GetAttachmentsAsLinks(MSG_Prefs* prefs) { return prefs && prefs->AttachmentsAsLinks(); }

// Without preferences the three outputs are not written, so callers should set them beforehand.
void MSG_GetCitationStyle(MSG_Prefs* prefs, int32_t* style, int32_t* size, const char** colour) {
  if (prefs) prefs->CitationStyle(style, size, colour);
}

char* MSG_PathOfSpecialFolder(MSG_Prefs* prefs, uint32_t flag, int32_t* out) {
  return prefs ? prefs->SpecialFolderLocation(flag, out) : nullptr;
}

int32_t MSG_GetImapSslPort(MSG_Pane* pane) {
  MSG_Master* master = pane ? pane->Master() : nullptr;
  MSG_Prefs* prefs = master ? master->GetPrefs() : nullptr;
  // 993, the registered port for IMAP over TLS, answers when the pane, its master or the
  // preferences are absent.
  return prefs ? prefs->ImapSSLPort() : 993;
}

int MSG_RunPaneCommand(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count) {
  if (!pane) return 0;
  int code = MSG_StatusToErrorCode(pane->RunCommand(command, lines, count));
  // Only codes below -1 raise an alert, and only when they have a text: -207 is looked up, while
  // -1 goes back silently. The code is returned either way, so a caller that also shows it would
  // alert the user twice.
  if (code < -1) {
    const char* text = FE_MessageText(code);
    if (text && *text) FE_ShowAlert(pane->WindowContext(), text);
  }
  return code;
}

bool MSG_GetUndoSelection(MSG_Pane* pane, MSG_FolderInfo** folder, MessageKey* key) {
  UndoManager* undo = pane && folder && key ? pane->UndoHistory() : nullptr;
  if (!undo) return false;
  // The popped key is held in 64 bits so that a negative answer can be told from a real key before
  // it is narrowed to MessageKey.
  const int64_t next = undo->PopSelectKey();
  *folder = undo->GetSelectFolder();
  // The folder has already been written at this point, so on a negative key the caller gets false
  // with a changed folder and an untouched key.
  if (next < 0) return false;
  *key = static_cast<MessageKey>(next);
  return true;
}

int MSG_AddAddressesToBook(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count, void* book) {
  return pane ? MSG_StatusToErrorCode(pane->AddToAddressBook(command, lines, count, book)) : 0;
}

namespace {
MSG_FolderPane* AsFolderPane(MSG_Pane* pane) {
  return pane && pane->PaneKind() == MSG_FOLDERPANE ? static_cast<MSG_FolderPane*>(pane) : nullptr;
}
}  // namespace

int MSG_MoveFolderLinesTo(MSG_Pane* pane, const int32_t* lines, int32_t count, MSG_FolderInfo* destination) {
  MSG_FolderPane* folders = AsFolderPane(pane);
  return MSG_StatusToErrorCode(folders ? folders->MoveFoldersOfLines(lines, count, destination, true) : eUNKNOWN);
}

int MSG_FolderDragEffect(MSG_Pane* pane, const int32_t* lines, int32_t count, MSG_FolderInfo* destination,
                         int32_t effects) {
  MSG_FolderPane* folders = AsFolderPane(pane);
  // The effects are a bit mask: 3 contains bit 2 and goes on to DropStatus, while 1 answers 0
  // without asking the folder pane.
  if (!folders || !(effects & 2)) return 0;
  return folders->DropStatus(lines, count, destination) == 0 ? 2 : 0;
}

int MSG_RenameFolder(MSG_Pane* pane, MSG_FolderInfo* folder, const char* name) {
  MSG_FolderPane* folders = AsFolderPane(pane);
  return MSG_StatusToErrorCode(folders ? folders->RenameFolder(folder, name) : eUNKNOWN);
}

int MSG_QueryCommandState(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                          int32_t* checkState, const char** label, bool* secondFlag) {
  // A null pane answers 0 and leaves the outputs unwritten, so a zero result alone does not prove
  // that they hold a state.
  if (!pane) return 0;
  return MSG_StatusToErrorCode(pane->QueryCommandState(command, lines, count, enabled, checkState, label, secondFlag));
}

int MSG_AskCommandState(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                        int32_t* checkState, const char** label, bool* secondFlag) {
  return MSG_QueryCommandState(pane, command, lines, count, enabled, checkState, label, secondFlag);
}

int MSG_ChangeToggleState(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count, int32_t wanted) {
  if (!pane) return 0;
  return MSG_StatusToErrorCode(pane->SetToggleState(command, lines, count, wanted));
}

int32_t MSG_QueryToggleState(MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count) {
  return pane ? pane->QueryToggleState(command, lines, count) : 0;
}

int MSG_QueryNavigation(MSG_Pane* pane, int32_t motion, int32_t line, bool* enabled, const char** label) {
  return MSG_StatusToErrorCode(pane->QueryNavigation(motion, line, enabled, label));
}

int MSG_NavigateLines(MSG_Pane* pane, int32_t motion, int32_t startLine, MessageKey* key, int32_t* line,
                      int32_t* threadLine, MSG_FolderInfo** folder) {
  // Cleared before the call, so the caller reads null unless Navigate stores a folder. Navigate's
  // result is returned as it is, without the error code conversion.
  if (folder) *folder = nullptr;
  return pane->Navigate(motion, startLine, key, line, threadLine, folder);
}

bool MSG_ShowsSentMail(MSG_Pane* pane) { return pane && pane->ShowsSentMail(); }

MSG_SpareRecord* MSG_GetPaneSpareRecord(MSG_Pane* pane) { return pane->SpareRecord(); }

int32_t MSG_GetLineOfKey(MSG_Pane* pane, MessageKey key) { return pane->LineOfKey(key); }

MsgStatus MSG_KeyOfMessageId(MSG_Pane* pane, const char* messageId, MessageKey* key) {
  return pane->KeyOfMessageId(messageId, key);
}

URLRecord* MSG_GetMessageUrlRecord(MSG_Pane* pane, MessageKey key) { return pane->MessageUrlRecord(key); }

// The pane may be null, as MSG_CreateFolder passes it, but the master is called directly and must
// be valid.
int MSG_CreateFolderWithOption(MSG_Pane* pane, MSG_Master* master, MSG_FolderInfo* parent, const char* name,
                               bool asDirectory) {
  return MSG_StatusToErrorCode(master->CreateFolder(pane, parent, name, asDirectory));
}

int MSG_CreateFolderInPane(MSG_Pane* pane, MSG_Master* master, MSG_FolderInfo* parent, const char* name) {
  return MSG_CreateFolderWithOption(pane, master, parent, name, false);
}

int MSG_CreateFolder(MSG_Master* master, MSG_FolderInfo* parent, const char* name) {
  return MSG_CreateFolderWithOption(nullptr, master, parent, name, false);
}

namespace {
// HasLines guards the downcast. The pane itself must not be null, which also holds for the three
// line entries below.
MSG_LinedPane* Lined(MSG_Pane* pane) { return pane->HasLines() ? static_cast<MSG_LinedPane*>(pane) : nullptr; }
}  // namespace

// The result is 0 whether or not a line was toggled; the change in rows comes back only through
// countChange, which stays unwritten for a pane without lines.
int32_t MSG_ToggleLineOpen(MSG_Pane* pane, int32_t line, int32_t* countChange) {
  MSG_LinedPane* lined = Lined(pane);
  if (!lined) return 0;
  lined->ToggleLine(line, countChange);
  return 0;
}

int32_t MSG_LineOpenDelta(MSG_Pane* pane, int32_t line) {
  MSG_LinedPane* lined = Lined(pane);
  return lined ? lined->ToggleDelta(line) : 0;
}

int32_t MSG_LineCount(MSG_Pane* pane) {
  MSG_LinedPane* lined = Lined(pane);
  return lined ? lined->LineCount() : 0;
}

MSG_Pane* MSG_OwnerPaneOf(MSG_Pane* pane) { return pane->OwnerPane(); }

MSG_FolderInfo* MSG_GetPaneFolder(MSG_Pane* pane) { return pane->ShownFolder(); }

MSG_FolderInfo* MSG_GetCurrentFolder(MSG_Pane* pane) { return pane->ShownFolder(); }

MsgStatus MSG_ShowFolderInPane(MSG_Pane* pane, MSG_FolderInfo* folder) {
  if (!pane) return eUNKNOWN;
  // The thread pane loads the folder; panes that show no folder have nothing to do.
  return pane->LoadFolder(folder, 0);
}

namespace {

bool IsMailFolder(MSG_FolderInfo* folder) { return folder && folder->FolderKind() == 0; }

bool StartsWithNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// The tests run in order and the first that applies decides, so moving one changes the outcome for
// URLs that fit several. Falling through to the end means the URL may load in this window.
bool MSG_UrlNeedsOtherWindow(ViewContext* context, const char* url, bool internalLoad) {
  if (!context) return true;
  if (!url) return false;
  uint32_t kind = context->type;
  // Windows of these kinds keep whatever URL they are given, which is why this comes before any
  // look at the URL's scheme.
  if (kind == 18 || kind == 14 || kind == 9) return false;
  if (StartsWithNoCase(url, "search-libmsg:")) return false;
  if (kind != 0 && MSG_UrlWantsBrowserWindow(url)) return true;
  if (kind == 12) return false;
  MSG_Pane* message = MSG_LocatePaneStrict(context, 6);
  MSG_Pane* thread = MSG_LocatePaneStrict(context, 5);
  MSG_Pane* folderPane = MSG_LocatePaneStrict(context, 4);
  // Lacking a folder pane is enough to send a folder-window URL elsewhere, whatever other panes
  // the window has.
  if (!folderPane && MSG_UrlWantsFolderWindow(url)) return true;
  MSG_FolderInfo* shown = thread ? thread->ShownFolder() : nullptr;
  bool newsWindow = MSG_UrlWantsNewsWindow(url);
  // A thread pane showing a mail folder is not reused for news.
  if (shown && IsMailFolder(shown) && newsWindow) return true;
  if (folderPane && !thread && newsWindow) return true;
  if (message && message->ShownFolder()) {
    bool newsUrl = NET_SchemeKind(url) == 6;
    if (!thread) {
      if (newsUrl && MSG_PaneTypeForUrl(url) == 5) return true;
    } else if (newsWindow) {
      // An article is settled here and skips the later tests: it stays when the thread pane shows
      // a folder of kind 2 or none, and leaves when the folder is of another kind.
      if (MSG_UrlIsNewsArticle(url)) return shown && shown->FolderKind() != 2;
      MSG_Master* master = message->Master();
      // Other news URLs stay only when they resolve to the very folder the thread pane shows.
      if (!shown || !master || master->FolderForUrl(url, true, context) != shown) return true;
    } else {
      MSG_Pane* showing = MSG_FindPaneForUrl(message, url, 5);
      // Another thread pane already shows the URL's folder, so the load goes there rather than
      // replacing this window's list.
      if (shown && showing && showing != thread) return true;
      if (!internalLoad && NET_SchemeKind(url) == 27 && MSG_PaneTypeForUrl(url) == 5) return true;
    }
  }
  // The two exemption lists differ: a window of kind 2 or 4 gives up mail-window URLs here but
  // passes the news test that follows, while kinds 1, 3 and 23 pass both.
  if (kind != 1 && kind != 3 && kind != 23 && MSG_UrlWantsMailWindow(url)) return true;
  if (kind != 1 && kind != 2 && kind != 3 && kind != 4 && kind != 23 && newsWindow) return true;
  if (!message && kind != 3 && MSG_UrlIsMessage(url)) return true;
  return false;
}

bool MSG_RequestNeedsOtherWindow(ViewContext* context, URLRecord* record) {
  if (!record) return false;
  // A load aimed at this target stays in the window whatever its address, so the test precedes
  // those on the URL.
  if (record->windowTarget && std::strcmp(record->windowTarget, "PostwrightStartPage") == 0) return false;
  const char* url = record->address ? record->address : "";
  // In a window of nonzero type an "about:" page goes elsewhere, unless the load is internal or
  // the page is one of the three named. Those exceptions are not settled yet: they still go
  // through MSG_UrlNeedsOtherWindow.
  if (context && context->type != 0 && StartsWithNoCase(url, "about:") && !record->internalLoad &&
      strcasecmp(url, "about:editfilenew") != 0 && strcasecmp(url, "about:document") != 0 &&
      strcasecmp(url, "about:security") != 0)
    return true;
  return MSG_UrlNeedsOtherWindow(context, url, record->internalLoad);
}

int MSG_MarkReadUpToDate(MSG_Pane* pane, uint32_t start, uint32_t end) {
  // The kind test must precede the cast to MSG_ThreadPane, since View is called through it.
  if (!pane || pane->PaneKind() != MSG_THREADPANE) return -1;
  MessageDBView* view = static_cast<MSG_ThreadPane*>(pane)->View();
  MessageDB* db = view ? view->Database() : nullptr;
  if (!db) return -1;
  // Any nonzero status is folded into -1, so the caller cannot tell a failed update from a pane
  // without a database.
  return db->MarkReadByDate(start, end, pane->WindowContext(), nullptr) == 0 ? 0 : -1;
}

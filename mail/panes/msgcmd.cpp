// What the base pane does for the command numbers every pane shares: the
// numbers that work on lines go to the pane's view, getting and sending
// mail start their loads; compacting and the trash are not started here
// yet.
#include "mail/panes/msgcmd.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/folders/msgundo.h"
#include "mail/panes/msgabcalls.h"
#include "mail/panes/msgcomposecalls.h"
#include "mail/panes/msghist.h"
#include "mail/panes/msgimapplay.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgnewsdownload.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgview.h"
#include "mail/store/newsdb.h"
#include "net/netload.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"

namespace {

// Carries out a pane's numbered commands, tells menus whether they are available and under what
// label, moves to other messages or folders, and vets folder deletions. RunCommand and
// QueryCommandState switch over the same numbers and have to be kept in step. The navigation
// methods come in pairs: the InView ones ask the message view first and fall back on the plain
// ones, which can only leave the folder. A line of -1 is how a search that found nothing is passed
// between them. The out pointers of the query and navigation methods may be null.
const char* Text(int id) {
  const char* t = FE_MessageText(id);
  return t ? t : "";
}

// The kind test is what makes the cast valid; a null folder or another kind gives null.
MSG_FolderInfoNews* AsNewsgroup(MSG_FolderInfo* folder) {
  return folder && folder->FolderKind() == 2 ? static_cast<MSG_FolderInfoNews*>(folder) : nullptr;
}

// The news host of a shown newsgroup or host container.
// Two groups of one host sharing their first name component.
bool SameNewsCategory(MSG_FolderInfo* a, MSG_FolderInfo* b) {
  MSG_FolderInfoNews* x = AsNewsgroup(a);
  MSG_FolderInfoNews* y = AsNewsgroup(b);
  // Anything that is not a pair of named groups on one host counts as different, mail folders
  // included.
  if (!x || !y || x->Host() != y->Host() || !x->FolderName() || !y->FolderName()) return false;
  std::string p = x->FolderName(), q = y->FolderName();
  // "comp.lang.c" and "comp.os" both give "comp". A name without a dot is compared whole, since
  // find then returns npos.
  return p.substr(0, p.find('.')) == q.substr(0, q.find('.'));
}

// The queue folder's message total. An Outbox whose summary is missing or
// out of date (written by another program, or the summary deleted) reads 0
// although its file holds messages; its summary is built from the file
// first, unless something is writing the folder right now.
int32_t QueuedTotal(MSG_FolderInfoMail* queue) {
  // A positive total is taken as it stands; only a zero is worth opening the summary for.
  if (queue->MessageTotal() > 0) return queue->MessageTotal();
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(queue->Path(), false, &db, false) == 0 && db) {
    // The summary opened, so the zero can be believed and nothing is rebuilt.
    db->Close(false);
    return queue->MessageTotal();
  }
  // Only its address matters: being static, it is a token no other lock holder shares.
  static char builder;  // holds the folder while its summary is built
  if (queue->AcquireCopyLock(&builder) != 0) return 0;
  if (MailDB::RecreateSummary(queue->Path(), &db) == 0 && db) {
    ParseMailboxState parser(queue->Path());
    parser.SetSummary(db);
    parser.SetQuiet(true);
    // The whole file is parsed in this one call, so the caller waits until it is done; the loop's
    // condition does all the work.
    if (parser.BeginOpenFolder() == kMsgParseContinue)
      while (parser.ParseMoreFolder() == kMsgParseContinue) {
      }
    parser.CloseFolder();
    db->Close(true);
  }
  // Reached whether or not the rebuild worked, so the folder is not left locked.
  queue->ReleaseCopyLock(&builder);
  // The folder still has its old count; it must be refreshed before the total is read again.
  queue->RecountAndAnnounce();
  return queue->MessageTotal();
}

}  // namespace

// Many commands that find nothing to act on answer eSUCCESS; eUNKNOWN stands for an unknown
// number, a selection that does not fit or work that failed.
MsgStatus MSG_Pane::RunCommand(int32_t command, const int32_t* lines, int32_t count) {
  switch (command) {
    case MSG_CMD_Undo:
    case MSG_CMD_Redo: {
      UndoManager* undo = UndoHistory();
      if (!undo) return eSUCCESS;
      // Having nothing to undo or redo is no error.
      if (!(command == MSG_CMD_Undo ? undo->CanUndo() : undo->CanRedo())) return eSUCCESS;
      // A step that could not act leaves the messages where they were.
      const int32_t done = command == MSG_CMD_Undo ? undo->Undo() : undo->Redo();
      return done == kUndoFailed ? eUNKNOWN : eSUCCESS;
    }
    case MSG_CMD_DeleteMessage:
    case MSG_CMD_DeleteNoTrash:
    case MSG_CMD_MarkMessagesRead:
    case MSG_CMD_MarkMessagesUnread:
    case MSG_CMD_ToggleMessageRead:
    case MSG_CMD_MarkMessages:
    case MSG_CMD_UnmarkMessages:
    case MSG_CMD_MarkThreadRead: {
      std::vector<int32_t> sorted(lines, lines + (lines && count > 0 ? count : 0));
      std::sort(sorted.begin(), sorted.end());
      // The bracket stands also when the work fails.
      NoticeBegin(0, 0, 0);
      ApplyToMessages(command, sorted.data(), static_cast<int32_t>(sorted.size()));
      NoticeEnd(0, 0, 0);
      return eSUCCESS;
    }
    case MSG_CMD_ForwardInline:
    case MSG_CMD_OpenMessageAsDraft: return ForwardOrEditMessages(lines, count, command == MSG_CMD_ForwardInline);
    case MSG_CMD_ManageMailAccount: return ManageMailAccount(ShownFolder());
    case MSG_CMD_NewNewsgroup: {
      MSG_FolderInfo* shown = ShownFolder();
      return RequestNewNewsgroup(shown, shown && shown->FolderKind() == 4);
    }
    case MSG_CMD_ModerateNewsgroup: return OpenModerationPage(ShownFolder());
    case MSG_CMD_CancelMessage: {
      if (!lines || count < 1) return eSUCCESS;
      // Only the first line is cancelled, however many are selected.
      const int32_t status = CancelArticle(lines[0]);
      return status < 0 ? eUNKNOWN : eSUCCESS;
    }
    case MSG_CMD_DeliverQueuedMessages: return SendQueuedMail();
    case MSG_CMD_CompressFolder: return ShownFolder() ? CompactFolder(ShownFolder()) : eUNKNOWN;
    case MSG_CMD_CompressAllFolders: return CompactAllFolders();
    case MSG_CMD_EmptyTrash: return EmptyTrash(ShownFolder());
    case MSG_CMD_MailNew:
      return MSG_Compose().startNewMessage(WindowContext()) ? eSUCCESS : static_cast<MsgStatus>(-207);
    case MSG_CMD_GetNewMail: {
      MSG_FolderInfo* shown = ShownFolder();
      // A shown folder that holds no mail, such as a newsgroup, ends here without a load. No shown
      // folder at all goes on with null.
      if (shown && !shown->AsMailFolder()) return eSUCCESS;
      return GetNewMailFor(this, shown, true);
    }
    case MSG_CMD_ToggleThreadKilled:
    case MSG_CMD_ToggleThreadWatched: {
      auto* view = static_cast<MessageDBView*>(MessageView());
      // These toggles work on exactly one line.
      if (!view || !lines || count != 1) return eUNKNOWN;
      NoticeBegin(0, 0, 0);
      const MsgError r = command == MSG_CMD_ToggleThreadKilled ? view->ToggleIgnoreRows(lines, count)
                                                               : view->ToggleWatchRows(lines, count);
      // Committed only after a toggle that worked.
      if (r == 0 && view->Database()) view->Database()->Commit(false);
      NoticeEnd(0, 0, 0);
      // Ignoring or watching a thread can change the folder's counts, so they are taken anew once
      // the notice bracket is closed.
      if (MSG_FolderInfo* shown = ShownFolder()) shown->RecountAndAnnounce();
      return static_cast<MsgStatus>(r);
    }
    case MSG_CMD_MarkAllRead: {
      auto* view = static_cast<MessageDBView*>(MessageView());
      if (!view || !view->Database()) return eSUCCESS;  // nothing to mark
      XPUint32Array keys;
      NoticeBegin(0, 0, 0);
      const MsgError r = view->Database()->MarkAllRead(WindowContext(), &keys);
      NoticeEnd(0, 0, 0);
      return static_cast<MsgStatus>(r);
    }
    case MSG_CMD_RetrieveMarkedMessages:
    case MSG_CMD_RetrieveSelectedMessages: {
      auto* view = static_cast<MessageDBView*>(MessageView());
      MSG_FolderInfo* shown = ShownFolder();
      MSG_FolderInfoNews* group = AsNewsgroup(shown);
      const bool imap = shown && shown->FolderKind() == 1;
      // Only newsgroups and IMAP folders can fetch message bodies for later reading; one of the
      // two must be shown, in a pane with a message view.
      if (!view || (!group && !imap)) return eUNKNOWN;
      XPUint32Array keys;
      if (command == MSG_CMD_RetrieveSelectedMessages) {
        // Lines outside the view are skipped, and a null array adds none.
        for (int32_t i = 0; lines && i < count; ++i)
          if (view->IsValidIndex(lines[i])) keys.Append(view->KeyAt(lines[i]));
        // Stops an empty selection here, because empty keys are what the marked variant passes on.
        if (keys.Count() == 0) return eUNKNOWN;
      }
      if (imap) {
        auto* folder = static_cast<MSG_IMAPFolderInfoMail*>(shown);
        return command == MSG_CMD_RetrieveMarkedMessages ? MSG_DownloadMarkedMessages(this, folder, &keys)
                                                         : MSG_DownloadMessages(this, folder, &keys);
      }
      // Null keys: the articles flagged in the group.
      const int r =
          MSG_DownloadArticlesToNewsDB(this, group, command == MSG_CMD_RetrieveMarkedMessages ? nullptr : &keys);
      // Codes of 0 and above count as started or done; a negative one goes back to the caller.
      return r == 101 || r >= 0 ? eSUCCESS : static_cast<MsgStatus>(r);
    }
    // A number no pane on the way knew: running it did nothing.
    default: return eUNKNOWN;
  }
}

// Adds the senders, or for other commands all addresses, of each line to the book. The first line
// that fails ends the loop and its status is returned.
MsgStatus MSG_Pane::AddToAddressBook(int32_t command, const int32_t* lines, int32_t count, void* book) {
  auto* view = static_cast<MessageDBView*>(MessageView());
  if (!view) return eNO_SUCH_FOLDER;
  MsgStatus status = eSUCCESS;
  for (int32_t i = 0; i < count && lines && status == eSUCCESS; ++i) {
    // Tells the view which call is the final one: with three lines the flag is false, false, true.
    // If an earlier line fails, no call gets true.
    const bool last = i + 1 == count;
    status = static_cast<MsgStatus>(
        command == MSG_CMD_AddSender
            ? view->AddressesOfRow(this, lines[i], last, ShowsSentMail(), book, MSG_AddressBook().addSender)
            : view->AllAddressesOfRow(this, lines[i], last, book, MSG_AddressBook().addSender));
  }
  return status;
}

// Only the two delete commands lead on from here; other numbers answer success once a view exists.
MsgStatus MSG_Pane::ApplyToMessages(int32_t command, const int32_t* lines, int32_t count) {
  if (!MessageView()) return eNO_SUCH_FOLDER;
  if (command == MSG_CMD_DeleteMessage) return DeleteMessages(lines, count);
  if (command == MSG_CMD_DeleteNoTrash) return DeleteMessagesNow(ShownFolder(), lines, count);
  return eSUCCESS;
}

MsgStatus MSG_Pane::DeleteMessages(const int32_t* lines, int32_t count) {
  MSG_FolderInfo* folder = ShownFolder();
  if (!folder) return eNO_SUCH_FOLDER;
  // Messages already in the Trash have nowhere further to go, so they take the path that skips it.
  if (folder->FlagWord() & folderflag::kTrash) return DeleteMessagesNow(folder, lines, count);
  return eSUCCESS;
}

MsgStatus MSG_Pane::DeleteMessagesNow(MSG_FolderInfo*, const int32_t*, int32_t) {
  if (!MessageView()) return eNO_SUCH_FOLDER;
  return eSUCCESS;
}

// The command starts out disabled, so a case that sets only a label leaves it that way. An unknown
// number also answers eSUCCESS, disabled and without a label; callers must look at the flag and
// not at the status.
MsgStatus MSG_Pane::QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                                      int32_t* checkState, const char** label, bool* secondFlag) {
  bool on = false;
  const char* text = nullptr;
  MSG_FolderInfo* shown = ShownFolder();
  MSG_FolderInfoNews* group = AsNewsgroup(shown);
  switch (command) {
    case MSG_CMD_ForwardInline:
    case MSG_CMD_OpenMessageAsDraft:
      on = MessageView() && lines && count > 0 && SelectionAvailable(lines, count);
      break;
    case MSG_CMD_GetNewMail:
      // No shown folder is treated like a mail folder. A newsgroup gets its own label, and any
      // other kind is enabled without one.
      if (!shown || shown->AsMailFolder()) {
        text = Text(14428);
        MSG_FolderInfo* inbox = FolderWithFlag(folderflag::kInbox);
        // Not while a copy holds the Inbox or a progress pane works for us.
        on = !(inbox && !inbox->HoldsCopyLock(nullptr)) && !progressBusy_;
      } else if (group) {
        text = Text(15105);
        on = true;
      } else {
        on = true;
      }
      break;
    case MSG_CMD_GetNextChunkMessages: on = group != nullptr; break;
    case MSG_CMD_DeliverQueuedMessages: {
      text = Text(14429);
      MSG_FolderInfo* queue = FolderWithFlag(folderflag::kQueue);
      MSG_FolderInfoMail* mail = queue ? queue->AsMailFolder() : nullptr;
      struct stat st;
      // The order matters: QueuedTotal may build a whole summary, so it is asked last and only for
      // a file that exists and is not empty.
      on = mail && mail->Path() && stat(mail->Path(), &st) == 0 && st.st_size > 0 && QueuedTotal(mail) > 0;
      break;
    }
    case MSG_CMD_CompressAllFolders:
      on = true;
      text = "Compact All Folders";
      break;
    case MSG_CMD_CompressFolder:
      on = shown && shown->HoldsMail();
      text = "Compact This Folder";
      break;
    case MSG_CMD_EmptyTrash:
      on = shown && CanEmptyTrash(shown);
      text = "Empty Trash Folder";
      break;
    case MSG_CMD_ManageMailAccount:
      // Also needs an account page address from the master, not just a mail folder.
      on = shown && shown->AsMailFolder() && Master() && Master()->AccountManagementUrl();
      text = "Manage Mail Account";
      break;
    case MSG_CMD_NewNewsgroup:
      on = HasNewGroupPage(shown);
      text = "New Newsgroup";
      break;
    case MSG_CMD_ModerateNewsgroup: on = HasModerationPage(shown); break;
    case MSG_CMD_Undo:
    case MSG_CMD_Redo: {
      UndoManager* undo = UndoHistory();
      on = undo && (command == MSG_CMD_Undo ? undo->CanUndo() : undo->CanRedo());
      break;
    }
    case MSG_CMD_CancelMessage: {
      auto* view = static_cast<MessageDBView*>(MessageView());
      // The cast yields null for any database that is not a newsgroup's, so mail messages cannot
      // be cancelled. One selected line and a connection are needed too.
      on = view && dynamic_cast<NewsGroupDB*>(view->Database()) && count == 1 && !NET_WorkingOffline();
      text = "Cancel Message";
      break;
    }
    case MSG_CMD_OpenAddrBook:
      on = true;
      text = "Address Book";
      break;
    case MSG_CMD_MailNew:
      on = true;
      text = "New Message";
      break;
    case MSG_CMD_MarkMessagesRead: text = "Mark Selected as Read"; break;
    case MSG_CMD_MarkMessagesUnread: text = "Mark Selected as Unread"; break;
    case MSG_CMD_MarkMessages: text = Text(14449); break;
    case MSG_CMD_UnmarkMessages: text = Text(14450); break;
    case MSG_CMD_RetrieveMarkedMessages:
    case MSG_CMD_RetrieveSelectedMessages:
      // The marked variant needs no selection, since the flags choose the messages; the selected
      // variant needs at least one line.
      on = MessageView() && (group || (shown && shown->FolderKind() == 1)) && !NET_WorkingOffline() &&
           (command == MSG_CMD_RetrieveMarkedMessages || (lines && count > 0));
      text = command == MSG_CMD_RetrieveMarkedMessages ? "Retrieve flagged messages" : "Retrieve selected messages";
      break;
    case MSG_CMD_MarkThreadRead: text = "Mark Thread as Read"; break;
    case MSG_CMD_ToggleThreadKilled:
    case MSG_CMD_ToggleThreadWatched: on = MessageView() && lines && count == 1; break;
    case MSG_CMD_MarkAllRead: text = "Mark All Read"; break;
    default:
      // The rest need a message view with lines.
      (void)lines;
      (void)count;
      break;
  }
  // Each result is written only if the caller asked for it; QueryToggleState, for one, passes null
  // for all but the state.
  if (enabled) *enabled = on;
  if (checkState) *checkState = 0;
  if (label) *label = text;
  if (secondFlag) *secondFlag = false;
  return eSUCCESS;
}

// 0 means no state is known, and the query in this class reports just that.
int32_t MSG_Pane::QueryToggleState(int32_t command, const int32_t* lines, int32_t count) {
  int32_t state = 0;
  MsgStatus status = QueryCommandState(command, lines, count, nullptr, &state, nullptr, nullptr);
  return status == eSUCCESS ? state : 0;
}

MsgStatus MSG_Pane::SetToggleState(int32_t command, const int32_t* lines, int32_t count, int32_t wanted) {
  int32_t state = QueryToggleState(command, lines, count);
  // Without a known state it is impossible to tell whether running the command would help, so
  // nothing is run.
  if (state == 0) return eUNKNOWN;
  // Must return before the command runs, because a toggle would switch the wanted state off again.
  if (state == wanted) return eSUCCESS;
  MsgStatus status = RunCommand(command, lines, count);
  if (status != eSUCCESS) return status;
  // Asks again afterwards, so success means that the state was really reached and not just that
  // the command ran.
  return QueryToggleState(command, lines, count) == wanted ? eSUCCESS : eUNKNOWN;
}

MsgStatus MSG_Pane::QueryNavigation(int32_t motion, int32_t, bool* enabled, const char** label) {
  bool on = false;
  if (label) *label = nullptr;
  // Without a message view nothing inside the folder can be reached; the
  // next unread folder still can.
  MSG_FolderInfo* shown = ShownFolder();
  if (NavigationMayLeaveFolder(motion) && motion != 14 && shown && Master()) {
    int32_t crosses = PrefsObject() ? PrefsObject()->NavCrossesFolders() : 0;
    // A crossing preference of 2 keeps motions inside the folder. The next unread group motion
    // ignores it, as leaving the folder is its whole purpose.
    if (motion == MSG_MOTION_NextUnreadGroup || crosses != 2) on = Master()->NextUnreadFolder(shown) != nullptr;
  }
  if (enabled) *enabled = on;
  return eSUCCESS;
}

MsgStatus MSG_Pane::Navigate(int32_t motion, int32_t, MessageKey* key, int32_t* line, int32_t* threadLine,
                             MSG_FolderInfo** folder) {
  MSG_FolderInfo* shown = ShownFolder();
  if (!shown) return static_cast<MsgStatus>(0xff00ffe1u);
  (void)key;
  (void)threadLine;
  // The group motion counts as 0 here, so it is neither blocked nor confirmed. Missing preferences
  // also count as 0.
  int32_t crosses = motion == MSG_MOTION_NextUnreadGroup ? 0 : (PrefsObject() ? PrefsObject()->NavCrossesFolders() : 0);
  // The caller must set the line to -1 to say that nothing was found in the folder. With a null or
  // other line the method changes nothing and answers success.
  if (line && *line == -1 && crosses != 2 && NavigationMayLeaveFolder(motion) && Master()) {
    MSG_FolderInfo* next = Master()->NextUnreadFolder(shown);
    // With a preference of 1 the user is asked only on leaving the category: going from
    // "comp.lang.c" to "comp.os" passes silently, going on to "rec.arts" brings the question.
    if (next && crosses == 1 && !SameNewsCategory(next, shown)) {
      ViewContext* context = WindowContext();
      char question[600];
      std::snprintf(question, sizeof question, Text(15315), next->BestDisplayName() ? next->BestDisplayName() : "");
      // A context that cannot ask counts as a refusal.
      bool agreed = context && context->ops && context->ops->askConfirm && context->ops->askConfirm(context, question);
      if (!agreed) next = nullptr;
    }
    // Null after a refusal or when no unread folder is left. The status is eSUCCESS all the same,
    // so the caller has to test the folder.
    if (folder) *folder = next;
  }
  return eSUCCESS;
}

MsgStatus MSG_Pane::QueryNavigationInView(MessageDBView* view, int32_t motion, int32_t line, bool* enabled,
                                          const char** label) {
  if (!view) return MSG_Pane::QueryNavigation(motion, line, enabled, label);
  bool possible = false;
  view->NavigateStatus(motion, line, &possible, label);
  if (!possible && NavigationMayLeaveFolder(motion)) {
    // The call below clears the label, so the view's own is kept and put back if no other was
    // supplied.
    const char* own = label ? *label : nullptr;
    MSG_Pane::QueryNavigation(motion, line, &possible, label);
    if (label && !*label) *label = own;
  }
  if (enabled) *enabled = possible;
  return eSUCCESS;
}

MsgStatus MSG_Pane::NavigateInView(MessageDBView* view, int32_t motion, int32_t startLine, MessageKey* key,
                                   int32_t* line, int32_t* threadLine, MSG_FolderInfo** folder) {
  // These motions are not searches within a view, so they bypass it, as does a pane without one.
  if (!view || motion == MSG_MOTION_NextUnreadGroup || motion == MSG_MOTION_NextFolder || motion == MSG_MOTION_Back ||
      motion == MSG_MOTION_Forward)
    return MSG_Pane::Navigate(motion, startLine, key, line, threadLine, folder);
  // Local results let the view write freely even where the caller passed null.
  MessageKey k = kMsgKeyNone;
  int32_t row = -1, threadRow = -1;
  MsgError r = view->Navigate(startLine, motion, &k, &row, &threadRow, true);
  if (key) *key = k;
  // Has to be stored before the fallback below, since Navigate reads -1 from it as the sign to
  // look for another folder.
  if (line) *line = row;
  if (threadLine) *threadLine = threadRow;
  // An error in the view must not be taken for an empty search and lead the user to another
  // folder.
  if (r != 0) return static_cast<MsgStatus>(r);
  if (row == -1 && NavigationMayLeaveFolder(motion))
    return MSG_Pane::Navigate(motion, startLine, key, line, threadLine, folder);
  return eSUCCESS;
}

bool MSG_Pane::SelectionAvailable(const int32_t*, int32_t) { return true; }

// Only decides; nothing is deleted here. The first objection anywhere in the subtree ends the
// check with eUNKNOWN, and without a context it does so silently.
MsgStatus MSG_Pane::CheckFolderDeletion(MSG_FolderInfo* folder, bool ask) {
  if (!folder) return eUNKNOWN;
  ViewContext* context = WindowContext();
  const char* name = folder->BestDisplayName() ? folder->BestDisplayName() : "";
  char text[1200];
  if (!folder->MayDelete()) {
    std::snprintf(text, sizeof text, Text(14936), name);
    if (context) FE_ShowAlert(context, text);
    return eUNKNOWN;
  }
  // Subfolders go first, each through the full check with its own question: for A containing B the
  // user is asked about B, then about A.
  for (int i = 0; i < folder->ChildCount(); ++i)
    if (MsgStatus r = CheckFolderDeletion(folder->ChildAt(i), ask); r != 0) return r;
  // An open pane would be left showing a folder that no longer exists.
  if (Master() && Master()->CountPanesOnFolder(folder) > 0) {
    std::snprintf(text, sizeof text, Text(-445), name);
    if (context) FE_ShowAlert(context, text);
    return eUNKNOWN;
  }
  // Only mail folders are confirmed. With no way to ask, the answer counts as no, so nothing is
  // deleted without consent.
  if (ask && folder->AsMailFolder()) {
    std::snprintf(text, sizeof text, Text(14632), name);
    bool yes = context && context->ops && context->ops->askConfirm && context->ops->askConfirm(context, text);
    if (!yes) return eUNKNOWN;
  }
  return 0;
}

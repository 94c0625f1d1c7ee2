#include "mail/panes/msgiface.h"

#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/store/msgregistry.h"
#include "prefs/prefapi.h"

MSG_Prefs* MSG_NewPrefs() { return new MSG_Prefs; }

void MSG_DisposePrefs(MSG_Prefs* prefs) { delete prefs; }

MSG_Master* MSG_OpenMaster(MSG_Prefs* prefs) {
  if (!prefs) return nullptr;
  if (prefs->Master()) return prefs->Master();
  static bool summariesStarted = false;
  if (!summariesStarted) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
    summariesStarted = true;
  }
  auto* master = new MSG_Master(prefs);
  prefs->SetMaster(master);
  return master;
}

void MSG_DisposeMaster(MSG_Master* master) {
  if (!master) return;
  if (MSG_Prefs* prefs = master->GetPrefs(); prefs && prefs->Master() == master) prefs->SetMaster(nullptr);
  delete master;
}

MSG_Master* MSG_MasterOfPane(MSG_Pane* pane) { return pane->Master(); }

MSG_Prefs* MSG_PrefsOfPane(MSG_Pane* pane) { return pane ? pane->PrefsObject() : nullptr; }

void MSG_DisposePane(MSG_Pane* pane) { delete pane; }

void* MSG_AttachFrontEndView(MSG_Pane* pane, void* view) {
  if (!pane) return nullptr;
  pane->SetFrontEndView(view);
  return view;
}

void* MSG_FrontEndViewOf(MSG_Pane* pane) { return pane ? pane->FrontEndView() : nullptr; }

int32_t MSG_PaneTypeCode(MSG_Pane* pane) { return pane ? pane->PaneKind() : 0; }

ViewContext* MSG_ContextOfPane(MSG_Pane* pane) { return pane ? pane->WindowContext() : nullptr; }

MSG_Pane* MSG_LocatePane(ViewContext* context, int32_t type) { return MSG_Pane::FindPane(context, type, false); }

MSG_Pane* MSG_LocatePaneStrict(ViewContext* context, int32_t type) { return MSG_Pane::FindPane(context, type, true); }

MSG_Pane* MSG_FindPaneOfFolder(MSG_Master* master, MSG_FolderInfo* folder, int32_t type) {
  return master ? master->FindPaneOfFolder(folder, type) : nullptr;
}

int MSG_LoadUrlInPane(MSG_Pane* pane, URLRecord* record) {
  if (!pane || !record) return 0;
  return pane->RunUrl(record, false);
}

int MSG_WriteProfileAge() { return PREF_WriteInt("mailnews.profile_age", 13); }

const char* MSG_GetMailDirectory(MSG_Prefs* prefs) { return prefs ? prefs->MailDirectory() : nullptr; }

void MSG_SetMailDirectory(MSG_Prefs* prefs, const char* path) {
  if (prefs) prefs->SetMailDirectory(path);
}

const char* MSG_GetPopServerName(MSG_Prefs* prefs) { return prefs ? prefs->PopServerName() : nullptr; }

uint8_t MSG_GetAutoQuote(MSG_Prefs* prefs) { return prefs && prefs->AutoQuote(); }

uint8_t MSG_GetAttachmentsAsLinks(MSG_Prefs* prefs) { return prefs && prefs->AttachmentsAsLinks(); }

void MSG_GetCitationStyle(MSG_Prefs* prefs, int32_t* style, int32_t* size, const char** colour) {
  if (prefs) prefs->CitationStyle(style, size, colour);
}

char* MSG_PathOfSpecialFolder(MSG_Prefs* prefs, uint32_t flag, int32_t* out) {
  return prefs ? prefs->SpecialFolderLocation(flag, out) : nullptr;
}

int32_t MSG_GetImapSslPort(MSG_Pane* pane) {
  MSG_Master* master = pane ? pane->Master() : nullptr;
  MSG_Prefs* prefs = master ? master->GetPrefs() : nullptr;
  return prefs ? prefs->ImapSSLPort() : 993;
}

// The defaults of the mail modules' table: each reports its name and
// refuses, so a replay or a form post never passes as prepared.
#include "net/netmessages.h"

#include "runtime/frontend/feservice.h"

namespace {

// Routes the network library's calls for replayed news and IMAP messages and for mailto: forms to
// functions supplied from outside. The public functions at the end forward to whatever g_ops
// holds. That table starts as a copy of kDefaults, an install overwrites the slots it is given,
// and a reset copies the defaults back, so the forwarders call without a null check.
int DefaultPrepareCachedArticle(ConnectionEntry*) {
  FE_ReportMissingSlot("NNTP_PrepareCachedArticle");
  return -1;
}
int DefaultPrepareCachedImapMessage(ConnectionEntry*) {
  FE_ReportMissingSlot("IMAP_PrepareCachedMessage");
  return -1;
}
void DefaultCachedImapMessageReplayed(ConnectionEntry*) { FE_ReportMissingSlot("IMAP_CachedMessageReplayed"); }
int DefaultMakeFormPostMessage(const char*, const char*, char** outUrl, char** outHeaders) {
  FE_ReportMissingSlot("MSG_MakeFormPostMessage");
  // Both results are cleared, so a caller that reads or frees them after the refusal finds null.
  if (outUrl) *outUrl = nullptr;
  if (outHeaders) *outHeaders = nullptr;
  return -1;
}

// The entries follow the field order of NET_MessageOps, and kSlotNames has to keep the same order.
constexpr NET_MessageOps kDefaults{DefaultPrepareCachedArticle, DefaultPrepareCachedImapMessage,
                                   DefaultCachedImapMessageReplayed, DefaultMakeFormPostMessage};
// Initialised at compile time, so an install made during another file's static initialisation
// cannot be overwritten afterwards.
constinit NET_MessageOps g_ops = kDefaults;

const char* const kSlotNames[] = {"NNTP_PrepareCachedArticle", "IMAP_PrepareCachedMessage",
                                  "IMAP_CachedMessageReplayed", "MSG_MakeFormPostMessage"};
FE_ServiceRecord g_record("NET_MessageOps", "net/netmessages.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void NET_InstallMessageOps(const NET_MessageOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void NET_ResetMessageOps() { g_ops = kDefaults; }
NET_MessageOps NET_InstalledMessageOps() { return g_ops; }

int NNTP_PrepareCachedArticle(ConnectionEntry* entry) { return g_ops.prepareCachedArticle(entry); }
int IMAP_PrepareCachedMessage(ConnectionEntry* entry) { return g_ops.prepareCachedImapMessage(entry); }
void IMAP_CachedMessageReplayed(ConnectionEntry* entry) { g_ops.cachedImapMessageReplayed(entry); }
int MSG_MakeFormPostMessage(const char* mailtoUrl, const char* postData, char** outUrl, char** outHeaders) {
  return g_ops.makeFormPostMessage(mailtoUrl, postData, outUrl, outHeaders);
}

// Writers of the IMAP command URLs (grammar in msgimapurl.h); the IMAP
// protocol module parses exactly this back. A builder checks every field
// before it writes: a ">" would move the fields the parser sees, so a field
// holding one gives no URL at all.
#include "mail/folders/msgimapurl.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Url {
  std::string text;
  bool bad = false;

  explicit Url(const char* server, const char* keyword) {
    // A "?" in the server would end it too early, since the keyword starts after the first one.
    // The text stays empty here; later fields still append to it, but Make discards the result.
    if (!server || strchr(server, '?') || strchr(server, '>')) bad = true;
    else text = std::string("IMAP://") + server + "?" + keyword;
  }
  // A null value still writes its ">", so the fields after it keep their places.
  Url& Field(const char* value) {
    if (!value) value = "";
    if (strchr(value, '>')) bad = true;
    text += '>';
    text += value;
    return *this;
  }
  // The delimiter is the first character of the field and the name follows directly. A 0 would cut
  // the field off at c_str(), and a ">" would make Field refuse the whole URL, so both are
  // replaced.
  Url& Folder(const char* name, char delimiter) {
    if (delimiter == 0 || delimiter == '>') delimiter = kImapNoDelimiter;
    std::string field(1, delimiter);
    field += name ? name : "";
    return Field(field.c_str());
  }
  Url& Ids(bool uids) { return Field(uids ? "UID" : "SEQUENCE"); }
  Url& Number(long value) { return Field(std::to_string(value).c_str()); }
  // A search text may hold ">" inside its double-quoted parts only.
  Url& Search(const char* value) {
    bool quoted = false;
    for (const char* p = value ? value : ""; *p; ++p) {
      // An escaped quote does not open or close a quoted part. In "a\">b" the ">" is therefore
      // still inside the quotes and accepted, while an unquoted a>b spoils the URL.
      if (*p == '\\' && p[1] == '"') {
        ++p;
        continue;
      }
      if (*p == '"') quoted = !quoted;
      else if (*p == '>' && !quoted) bad = true;
    }
    // Appended directly, because Field would refuse the quoted ">" that was just allowed.
    text += '>';
    text += value ? value : "";
    return *this;
  }
  // The copy comes from strdup, so the caller owns it and releases it with free().
  char* Make() const { return bad ? nullptr : strdup(text.c_str()); }
};

char* FolderCommand(const char* keyword, const char* server, const char* folder, char delimiter) {
  return Url(server, keyword).Folder(folder, delimiter).Make();
}

char* IdsCommand(const char* keyword, const char* server, const char* folder, char delimiter, const char* ids,
                 bool uids) {
  return Url(server, keyword).Ids(uids).Folder(folder, delimiter).Field(ids).Make();
}

// The flag bits are written as one decimal number: 0x0101 becomes ">257".
char* FlagsCommand(const char* keyword, const char* server, const char* folder, char delimiter, const char* ids,
                   uint16_t flags, bool uids) {
  return Url(server, keyword).Ids(uids).Folder(folder, delimiter).Field(ids).Number(flags).Make();
}

}  // namespace

char* MSG_MakeImapUrlBase(const char* server) { return Url(server, "").Make(); }

// Works on a finished URL and checks nothing in it; the suffix lands behind the last field, as in
// ">7&allparts".
char* MSG_ImapAllPartsUrl(const char* url) {
  if (!url) return nullptr;
  return strdup((std::string(url) + "&allparts").c_str());
}

// There is no UID or SEQUENCE field here, unlike in the other commands that take ids. Null ids
// leave an empty last field.
char* MSG_ImapSelectUrl(const char* server, const char* folder, char delimiter, const char* ids) {
  return Url(server, "select").Folder(folder, delimiter).Field(ids ? ids : "").Make();
}
char* MSG_ImapLiteSelectUrl(const char* s, const char* f, char d) { return FolderCommand("liteselect", s, f, d); }
char* MSG_ImapSelectNoopUrl(const char* s, const char* f, char d) { return FolderCommand("selectnoop", s, f, d); }
char* MSG_ImapExpungeUrl(const char* s, const char* f, char d) { return FolderCommand("expunge", s, f, d); }
char* MSG_ImapCreateFolderUrl(const char* s, const char* f, char d) { return FolderCommand("create", s, f, d); }
char* MSG_ImapDiscoverChildrenUrl(const char* s, const char* f, char d) {
  return FolderCommand("discoverchildren", s, f, d);
}
// The level comes before the folder, so this cannot go through FolderCommand.
char* MSG_ImapDiscoverLevelChildrenUrl(const char* server, const char* folder, char delimiter, int32_t level) {
  return Url(server, "discoverlevelchildren").Number(level).Folder(folder, delimiter).Make();
}
char* MSG_ImapDeleteFolderUrl(const char* s, const char* f, char d) { return FolderCommand("delete", s, f, d); }
char* MSG_ImapListFolderUrl(const char* s, const char* f, char d) { return FolderCommand("listfolder", s, f, d); }
char* MSG_ImapDeleteAllMessagesUrl(const char* s, const char* f, char d) {
  return FolderCommand("deleteallmsgs", s, f, d);
}
char* MSG_ImapOfflineToOnlineCopyUrl(const char* s, const char* f, char d) {
  return FolderCommand("offlinetoonlinecopy", s, f, d);
}
char* MSG_ImapSubscribeUrl(const char* s, const char* f, char d) { return FolderCommand("subscribe", s, f, d); }
char* MSG_ImapUnsubscribeUrl(const char* s, const char* f, char d) { return FolderCommand("unsubscribe", s, f, d); }
char* MSG_ImapRefreshAclUrl(const char* s, const char* f, char d) { return FolderCommand("refreshacl", s, f, d); }
char* MSG_ImapFolderStatusUrl(const char* s, const char* f, char d) { return FolderCommand("folderstatus", s, f, d); }
char* MSG_ImapRefreshFolderUrlsUrl(const char* s, const char* f, char d) {
  return FolderCommand("refreshfolderurls", s, f, d);
}
char* MSG_ImapListOneFolderUrl(const char* s, const char* f, char d) { return FolderCommand("list", s, f, d); }
char* MSG_ImapAppendFromFileUrl(const char* s, const char* f, char d, bool isDraft) {
  return FolderCommand(isDraft ? "appenddraftfromfile" : "appendmsgfromfile", s, f, d);
}

char* MSG_ImapRenameFolderUrl(const char* server, const char* oldName, char delimiter, const char* newLeafName) {
  std::string old = oldName ? oldName : "";
  // Only the part after the last "/" is replaced: "Work/Old" with the new leaf "New" gives
  // "Work/New", and a plain "Old" gives "New". The delimiter plays no part in the split; it is
  // only written in front of both names.
  size_t slash = old.rfind('/');
  std::string renamed =
      (slash == std::string::npos ? std::string() : old.substr(0, slash + 1)) + (newLeafName ? newLeafName : "");
  return Url(server, "rename").Folder(old.c_str(), delimiter).Folder(renamed.c_str(), delimiter).Make();
}

char* MSG_ImapMoveFolderHierarchyUrl(const char* server, const char* folder, char delimiter, const char* newParent,
                                     char newParentDelimiter) {
  Url url(server, "movefolderhierarchy");
  url.Folder(folder, delimiter);
  // Without a parent the last field is left wholly empty. Folder would put a delimiter character
  // in it, so the two cases stay distinct in the text.
  if (newParent && *newParent) url.Folder(newParent, newParentDelimiter);
  else url.Field("");
  return url.Make();
}

char* MSG_ImapBiffUrl(const char* server, const char* folder, char delimiter, uint32_t highestUid) {
  return Url(server, "biff").Folder(folder, delimiter).Number(static_cast<long>(highestUid)).Make();
}

char* MSG_ImapFetchUrl(const char* s, const char* f, char d, const char* ids, bool uids) {
  return IdsCommand("fetch", s, f, d, ids, uids);
}
char* MSG_ImapHeaderUrl(const char* s, const char* f, char d, const char* ids, bool uids) {
  return IdsCommand("header", s, f, d, ids, uids);
}
// The text goes through Search and not Field, so a quoted ">" survives; it must remain the last
// field.
char* MSG_ImapSearchUrl(const char* server, const char* folder, char delimiter, const char* searchText, bool uids) {
  return Url(server, "search").Ids(uids).Folder(folder, delimiter).Search(searchText).Make();
}
char* MSG_ImapDeleteMessagesUrl(const char* s, const char* f, char d, const char* ids, bool uids) {
  return IdsCommand("deletemsg", s, f, d, ids, uids);
}
char* MSG_ImapAddFlagsUrl(const char* s, const char* f, char d, const char* ids, uint16_t flags, bool uids) {
  return FlagsCommand("addmsgflags", s, f, d, ids, flags, uids);
}
char* MSG_ImapSubtractFlagsUrl(const char* s, const char* f, char d, const char* ids, uint16_t flags, bool uids) {
  return FlagsCommand("subtractmsgflags", s, f, d, ids, flags, uids);
}
char* MSG_ImapSetFlagsUrl(const char* s, const char* f, char d, const char* ids, uint16_t flags, bool uids) {
  return FlagsCommand("setmsgflags", s, f, d, ids, flags, uids);
}

// Source and destination each carry their own delimiter, and the ids stand between them: copying
// UID 4 from INBOX to Archive can read onlinecopy>UID>/INBOX>4>.Archive. Moving changes only the
// keyword.
char* MSG_ImapOnlineCopyUrl(const char* server, const char* folder, char delimiter, const char* ids,
                            const char* destination, char destinationDelimiter, bool uids, bool move) {
  return Url(server, move ? "onlinemove" : "onlinecopy")
      .Ids(uids)
      .Folder(folder, delimiter)
      .Field(ids)
      .Folder(destination, destinationDelimiter)
      .Make();
}

// A local destination has no server delimiter, but the placeholder still takes the first character
// of the field, so the path begins at the same place as a folder name. A path holding ">" gives
// null.
char* MSG_ImapOnlineToOfflineCopyUrl(const char* server, const char* folder, char delimiter, const char* ids,
                                     const char* localDestination, bool uids, bool move) {
  return Url(server, move ? "onlinetoofflinemove" : "onlinetoofflinecopy")
      .Ids(uids)
      .Folder(folder, delimiter)
      .Field(ids)
      .Folder(localDestination, kImapNoDelimiter)
      .Make();
}

char* MSG_ImapDiscoverAllBoxesUrl(const char* server) { return Url(server, "discoverallboxes").Make(); }
char* MSG_ImapDiscoverAllAndSubscribedBoxesUrl(const char* server) {
  return Url(server, "discoverallandsubscribedboxes").Make();
}
char* MSG_ImapRefreshAllAclsUrl(const char* server) { return Url(server, "refreshallacls").Field("/").Make(); }
char* MSG_ImapServerExtensionUrl(const char* server) { return Url(server, "corvanis").Make(); }
// The choice travels as a single character: ">." for subscribing to all, ">/" otherwise.
char* MSG_ImapUpgradeToSubscriptionUrl(const char* server, bool subscribeToAll) {
  return Url(server, "upgradetosubscription").Field(subscribeToAll ? "." : "/").Make();
}

// The NNTP client's group listings: every group of a server (LIST, or
// LIST XACTIVE where the server has it), the groups new since a date
// (NEWGROUPS), their pretty names, and the counts of the subscribed groups
// (a GROUP each).
#include <strings.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/protocols/mpservices.h"
#include "mail/protocols/nntpint.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace nntp {
namespace {

int ListLines(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  int r = TakeLines(e, [&](char* line) {
    std::string name(line, strcspn(line, " \t"));
    MSG_NewsGroupListed(cd->pane, cd->host, name.c_str(), 0, 0, "", false);
  });
  if (r != 2) return r;
  cd->next_state = MSG_NewsHostHasExtension(cd->host, "LISTPNAMES") ? NNTP_SEND_LIST_PRETTYNAMES : NNTP_SHOW_GROUPS;
  return 0;
}

int XactiveReply(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  if (cd->reply_code != 215) {
    cd->next_state = NNTP_SHOW_GROUPS;
    return 0;
  }
  int r = TakeLines(e, [&](char* line) {
    std::string name(line, strcspn(line, " "));
    long first = 0, second = 0;
    char flags[32] = {0};
    const char* rest = line + name.size();
    if (sscanf(rest, "%ld %ld %31s", &first, &second, flags) == 3)
      MSG_NewsGroupListed(cd->pane, cd->host, name.c_str(), static_cast<int32_t>(first), static_cast<int32_t>(second),
                          flags, true);
  });
  if (r != 2) return r;
  if (cd->request == kNewGroups && MSG_NewsHostHasExtension(cd->host, "XACTIVE")) {
    char* next = MSG_NextXactiveGroup(cd->host);
    if (next && !(cd->group && strcmp(next, cd->group) == 0)) {
      free(cd->group);
      cd->group = next;
      cd->next_state = NNTP_SEND_LIST_XACTIVE;
      return 0;
    }
    free(next);
  }
  cd->next_state = MSG_NewsHostHasExtension(cd->host, "LISTPNAMES") ? NNTP_SEND_LIST_PRETTYNAMES : NNTP_SHOW_GROUPS;
  return 0;
}

int NewgroupsLines(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  bool xactive = MSG_NewsHostHasExtension(cd->host, "XACTIVE");
  int r = TakeLines(e, [&](char* line) {
    std::string name(line, strcspn(line, " "));
    long first = 0, second = 0;
    char flags[32] = {0};
    sscanf(line + name.size(), "%ld %ld %31s", &first, &second, flags);
    MSG_NewsGroupListed(cd->pane, cd->host, name.c_str(), static_cast<int32_t>(second), static_cast<int32_t>(first),
                        flags, false);
    if (xactive) MSG_QueueXactiveGroup(cd->host, name.c_str());
  });
  if (r != 2) return r;
  if (xactive) {
    if (char* next = MSG_NextXactiveGroup(cd->host)) {
      free(cd->group);
      cd->group = next;
      cd->next_state = NNTP_SEND_LIST_XACTIVE;
      return 0;
    }
  }
  cd->next_state = NNTP_DONE;
  return 0;
}

}  // namespace

int ListingStep(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  switch (cd->next_state) {
    case NNTP_BEGIN_LIST:
      Progress(e, "Receiving newsgroups...");
      cd->next_state = NNTP_LIST_LINES;
      return 0;
    case NNTP_LIST_LINES: return ListLines(e);
    case NNTP_SHOW_GROUPS:
      PR_LOG(g_log, RT_LOG_DEBUG, ("about to display newsgroups. path: %s", e->record->address));
      cd->next_state = NNTP_DONE;
      return 1;
    case NNTP_SEND_LIST_XACTIVE:
      if (!Safe(cd->group, kRoom)) return kErrBadText;
      return SendCommand(e, std::string("LIST XACTIVE ") + cd->group, NNTP_XACTIVE_REPLY);
    case NNTP_XACTIVE_REPLY: return XactiveReply(e);
    case NNTP_SEND_LIST_PRETTYNAMES: {
      std::string pattern = cd->request == kPrettyNames && cd->group ? cd->group : "";
      return SendCommand(e, "LIST PRETTYNAMES " + pattern, NNTP_PRETTYNAMES_REPLY);
    }
    case NNTP_PRETTYNAMES_REPLY:
      if (cd->reply_code == 215) {
        int r = TakeLines(e, [&](char* line) {
          size_t n = strcspn(line, " \t");
          std::string name(line, n);
          const char* pretty = line + n;
          while (*pretty == ' ' || *pretty == '\t') ++pretty;
          MSG_SetNewsGroupPrettyName(cd->host, name.c_str(), pretty);
        });
        if (r != 2) return r;
      }
      cd->next_state = NNTP_SHOW_GROUPS;
      return 0;
    case NNTP_BEGIN_NEWGROUPS:
      Progress(e, "Receiving newsgroups...");
      cd->next_state = NNTP_NEWGROUPS_LINES;
      return 0;
    case NNTP_NEWGROUPS_LINES: return NewgroupsLines(e);
    case NNTP_REFRESH_NEXT: {
      if (!cd->refresh_started) {
        cd->refresh_started = true;
        cd->refresh_count = MSG_SubscribedGroupCount(cd->pane);
      }
      char* next = MSG_NextSubscribedGroup(cd->pane);
      if (!next) {
        ViewContext* c = e->context;
        if (cd->refresh_count > 0) {
          if (c && c->ops && c->ops->setProgressPercent) c->ops->setProgressPercent(c, -1);
        } else if (cd->reply_code == 215) {
          cd->next_state = NNTP_DONE;
          return -227;
        }
        cd->next_state = NNTP_DONE;
        return 0;
      }
      free(cd->conn->current_group);
      cd->conn->current_group = next;
      if (!Safe(next, kRoom)) return kErrBadText;
      cd->refresh_done += 1;
      ViewContext* c = e->context;
      if (cd->refresh_count > 0 && c && c->ops && c->ops->setProgressPercent)
        c->ops->setProgressPercent(c, cd->refresh_done * 100 / cd->refresh_count);
      if (cd->refresh_count <= 20 || cd->refresh_done % 20 == 0 || cd->refresh_done == cd->refresh_count) {
        char text[64];
        snprintf(text, sizeof text, "%" PRId32 " of %" PRId32, cd->refresh_done, cd->refresh_count);
        if (cd->refresh_count > 20) Progress(e, text);
      }
      return SendCommand(e, std::string("GROUP ") + next, NNTP_REFRESH_REPLY);
    }
    case NNTP_REFRESH_REPLY: {
      const char* group = cd->conn->current_group;
      if (cd->reply_code == 211) {
        long count = 0, first = 0, last = 0;
        char name[513] = {0};
        sscanf(cd->reply_text ? cd->reply_text : "", "%ld %ld %ld %512s", &count, &first, &last, name);
        MSG_NewsGroupCounts(cd->pane, cd->host, name[0] ? name : group, static_cast<int32_t>(first),
                            static_cast<int32_t>(last), static_cast<int32_t>(count), false);
      } else if (cd->reply_code == 411) {
        MSG_NewsGroupNotFound(cd->pane, cd->host, group, false);
      } else {
        MSG_NewsGroupCounts(cd->pane, cd->host, group, 0, 0, 0, false);
      }
      cd->next_state = NNTP_REFRESH_NEXT;
      return 0;
    }
    default: return -1;
  }
}

}  // namespace nntp

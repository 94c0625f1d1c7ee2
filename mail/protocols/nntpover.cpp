// The NNTP client's overview of a group: after GROUP, the article range in
// chunks the mail library chooses, each by XOVER or, on a server without
// it, one HEAD an article.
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

namespace nntp {
namespace {

int NextChunk(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  if (cd->chunk_first > 0 && cd->xover_state)
    MSG_OverviewChunkDone(cd->pane, cd->host, cd->group, cd->chunk_first, cd->chunk_last);
  if (cd->overview_lines < cd->overview_budget) {
    int32_t first = 0, last = 0;
    int s = MSG_NextOverviewChunk(cd->pane, &cd->xover_state, cd->host, cd->group, cd->group_first, cd->group_last,
                                  cd->overview_budget - cd->overview_lines, &first, &last);
    if (s < 0) return s;
    if (first > 0 && last >= first) {
      cd->chunk_first = first;
      cd->chunk_last = last;
      PR_LOG(g_log, RT_LOG_DEBUG, ("    Chunk will be (%" PRId32 "-%" PRId32 ")", first, last));
      cd->article_number = first;
      MSG_BeginOverviewChunk(cd->pane, cd->xover_state, first, last);
      cd->next_state = cd->conn->no_xover ? NNTP_SEND_HEAD : NNTP_SEND_XOVER;
      return 0;
    }
  }
  cd->next_state = NNTP_OVERVIEW_DONE;
  return 0;
}

}  // namespace

int OverviewStep(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  switch (cd->next_state) {
    case NNTP_GROUP_REPLY: {
      long count = 0, first = 0, last = 0;
      sscanf(cd->reply_text ? cd->reply_text : "", "%ld %ld %ld", &count, &first, &last);
      cd->group_first = static_cast<int32_t>(first);
      cd->group_last = static_cast<int32_t>(last);
      int s = MSG_NewsGroupCounts(cd->pane, cd->host, cd->group, cd->group_first, cd->group_last,
                                  static_cast<int32_t>(count), true);
      if (s < 0) return s;
      cd->overview_lines = 0;
      cd->overview_budget = g.maxArticles > 0 ? g.maxArticles : 1073741824;
      cd->chunk_first = 0;
      cd->next_state = NNTP_NEXT_CHUNK;
      return 0;
    }
    case NNTP_NEXT_CHUNK: return NextChunk(e);
    case NNTP_SEND_XOVER: {
      Progress(e, "Receiving articles...");
      char text[64];
      snprintf(text, sizeof text, "XOVER %" PRId32 "-%" PRId32, cd->chunk_first, cd->chunk_last);
      return SendCommand(e, text, NNTP_XOVER_REPLY);
    }
    case NNTP_XOVER_REPLY:
      if (cd->reply_code == 224) {
        cd->chunk_lines = 0;
        cd->next_state = NNTP_XOVER_LINES;
      } else {
        cd->conn->no_xover = true;
        cd->next_state = NNTP_SEND_HEAD;
      }
      return 0;
    case NNTP_XOVER_LINES: {
      int r = TakeLines(e, [&](char* line) {
        // One line for each article of the range asked for: lines of other
        // articles, or more than the range holds, would grow the group's
        // summary for as long as the server sends them.
        long number = strtol(line, nullptr, 10);
        if (number < cd->chunk_first || number > cd->chunk_last || cd->chunk_lines > cd->chunk_last - cd->chunk_first)
          return;
        cd->chunk_lines += 1;
        MSG_OverviewLine(cd->pane, line, cd->xover_state);
        cd->overview_lines += 1;
      });
      if (r == kErrServer) PR_LOG(g_log, RT_LOG_DEBUG, ("received unexpected TCP EOF!!!!  aborting!"));
      if (r != 2) return r;
      cd->next_state = NNTP_NEXT_CHUNK;
      return 0;
    }
    case NNTP_SEND_HEAD: {
      if (cd->article_number > cd->chunk_last) {
        cd->next_state = NNTP_NEXT_CHUNK;
        return 0;
      }
      char text[64];
      snprintf(text, sizeof text, "HEAD %" PRId32, cd->article_number);
      cd->article_number += 1;
      return SendCommand(e, text, NNTP_HEAD_REPLY);
    }
    case NNTP_HEAD_REPLY:
      if (cd->reply_code == 221) {
        MSG_OverviewHeaderLine(cd->pane, cd->reply_text, cd->xover_state);
        cd->next_state = NNTP_HEAD_LINES;
      } else {
        PR_LOG(g_log, RT_LOG_DEBUG, ("Bad group header found!"));
        cd->next_state = NNTP_SEND_HEAD;
      }
      return 0;
    case NNTP_HEAD_LINES: {
      int r = TakeLines(e, [&](char* line) {
        PR_LOG(g_log, RT_LOG_DEBUG, ("read_group_body: got line: %s|", line));
        MSG_OverviewHeaderLine(cd->pane, line, cd->xover_state);
      });
      if (r != 2) return r;
      cd->overview_lines += 1;
      cd->next_state = NNTP_SEND_HEAD;
      return 0;
    }
    case NNTP_OVERVIEW_DONE:
    case NNTP_OVERVIEW_DONE_2: {
      Progress(e, cd->group && strstr(cd->group, ".emacs") ? "Garbage collecting..." : "Sorting articles...");
      int s = MSG_FinishNewsOverview(cd->pane, cd->xover_state, 0);
      cd->xover_state = nullptr;
      cd->next_state = NNTP_DONE;
      return s < 0 ? s : 1;
    }
    default: return -1;
  }
}

}  // namespace nntp

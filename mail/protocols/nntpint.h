// Internal to the NNTP client: the per-load state and the helpers that the
// client's parts share (nntp.cpp runs the connection, the reply reader and
// the article and search requests; nntplist.cpp the group listings,
// nntpover.cpp a group's overview, nntppost.cpp posting and cancelling).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/rtlog.h"

struct ConnectAttempt;
struct ConnectionEntry;
struct NetStream;
class MSG_Pane;
class MSG_NewsHost;

struct NntpControlConn {
  char* host;
  int32_t socket;
  bool busy;
  bool reused;
  bool posting_allowed;
  bool is_default_host;
  bool no_xover;
  bool secure;
  char* current_group;
  int32_t last_used;
};

namespace nntp {

enum NntpState : int32_t {
  NNTP_READ_REPLY = 0,
  NNTP_CONNECT = 1,
  NNTP_CONNECT_FINISH = 2,
  NNTP_SEND_PROXY_CONNECT = 3,
  NNTP_PROXY_REPLY = 4,
  NNTP_PROXY_HEADERS = 5,
  NNTP_GREETING_REPLY = 6,
  NNTP_SEND_MODE_READER = 7,
  NNTP_MODE_READER_REPLY = 8,
  NNTP_SEND_LIST_EXTENSIONS = 9,
  NNTP_LIST_EXTENSIONS_REPLY = 10,
  NNTP_SEND_LIST_SEARCHES = 11,
  NNTP_LIST_SEARCHES_REPLY = 12,
  NNTP_SEND_LIST_SRCHFIELDS = 13,
  NNTP_LIST_SRCHFIELDS_REPLY = 14,
  NNTP_SEND_GET = 15,
  NNTP_GET_REPLY = 16,
  NNTP_SETUP_DONE = 17,
  NNTP_SEND_FIRST_COMMAND = 19,
  NNTP_FIRST_REPLY = 20,
  NNTP_DISPATCH = 21,
  NNTP_SEND_AUTHINFO_USER = 22,
  NNTP_AUTHINFO_USER_REPLY = 23,
  NNTP_AUTHINFO_PASS_REPLY = 24,
  NNTP_BEGIN_LIST = 25,
  NNTP_LIST_LINES = 26,
  NNTP_SHOW_GROUPS = 27,
  NNTP_BEGIN_NEWGROUPS = 28,
  NNTP_NEWGROUPS_LINES = 29,
  NNTP_BEGIN_ARTICLE = 30,
  NNTP_ARTICLE_LINES = 31,
  NNTP_GROUP_REPLY = 32,
  NNTP_NEXT_CHUNK = 33,
  NNTP_SEND_XOVER = 34,
  NNTP_XOVER_REPLY = 35,
  NNTP_XOVER_LINES = 36,
  NNTP_OVERVIEW_DONE = 37,
  NNTP_SEND_HEAD = 38,
  NNTP_HEAD_REPLY = 39,
  NNTP_HEAD_LINES = 40,
  NNTP_SEND_GROUP_FOR_ARTICLE = 41,
  NNTP_GROUP_FOR_ARTICLE_REPLY = 42,
  NNTP_PROFILE_ADD = 43,
  NNTP_PROFILE_NEW_REPLY = 44,
  NNTP_PROFILE_DELETE = 45,
  NNTP_PROFILE_REPLY = 46,
  NNTP_SEND_ARTICLE_NUMBER = 47,
  NNTP_OVERVIEW_DONE_2 = 48,
  NNTP_SEND_POST_DATA = 50,
  NNTP_POST_REPLY = 51,
  NNTP_STAT_REPLY = 52,
  NNTP_REFRESH_NEXT = 54,
  NNTP_REFRESH_REPLY = 55,
  NNTP_SEND_CANCEL_POST = 56,
  NNTP_CANCEL_POST = 57,
  NNTP_SEARCH_NEXT_TERM = 58,
  NNTP_SEARCH_TERM_REPLY = 59,
  NNTP_SEARCH_REPLY = 61,
  NNTP_SEARCH_LINES = 62,
  NNTP_SEND_LIST_PRETTYNAMES = 63,
  NNTP_PRETTYNAMES_REPLY = 64,
  NNTP_SEND_LIST_XACTIVE = 65,
  NNTP_XACTIVE_REPLY = 66,
  NNTP_SEND_LISTGROUP = 67,
  NNTP_LISTGROUP_REPLY = 68,
  NNTP_DONE = 69,
  NNTP_DONE_ERROR = 70,
  NNTP_ERROR = 71,
  NNTP_FREE = 72,
};

enum Request : int32_t {
  kListGroups = 0,
  kArticle = 1,
  kCancel = 2,
  kOpenGroup = 3,
  kPost = 4,
  kRefresh = 5,
  kNewGroups = 6,
  kSearch = 7,
  kPrettyNames = 8,
  kProfile = 9,
  kIdList = 10,
};

constexpr int kErrMemory = -207, kErrBadText = -209, kErrGreeting = -216, kErrServer = -217, kErrNoServer = -224,
              kErrReceive = -252, kErrSend = -236, kErrAuth = -260, kErrNntp = -304, kErrIncomplete = -305,
              kErrProxy = -309, kErrNotYours = -427, kErrCancelHead = -428, kErrNotCancelled = -429,
              kInterrupted = -201, kErrSearch = -217;
constexpr size_t kRoom = 512;
constexpr int32_t kCommandSize = 8192;

struct NntpConnState {
  MSG_Pane* pane;
  MSG_NewsHost* host;
  int32_t next_state;
  int32_t state_after_reply;
  int32_t request;
  int32_t reply_code;
  char* reply_text;
  bool pause_for_read;
  char* proxy;
  bool proxy_auth_needed;
  bool proxy_auth_sent;
  bool mode_reader_sent;
  NetStream* stream;
  NntpControlConn* conn;
  char* line_buffer;
  int32_t line_fill;
  char* message_id;
  char* group;
  int32_t chunk_first, chunk_last;
  int32_t group_first, group_last;
  int32_t overview_lines;
  int32_t overview_budget;
  // Overview lines taken for the current chunk.
  int32_t chunk_lines;
  char* cancel_from;
  char* cancel_newsgroups;
  char* cancel_distribution;
  char* cancel_message_id;
  char* cancel_file;
  int32_t cancel_status;
  bool graph_started;
  bool use_xactive;
  char* command;
  int32_t article_number;
  void* header_buffer;
  void* xover_state;
  int32_t progress_total;
  ConnectAttempt* connect_data;
  bool command_done;
  char* query;
  void* offline_reader;
  bool offline_kind;
  int32_t previous_code;
  // Ours: the parsed host text and secure flag, the query cursor of a
  // search, and the refresh counters.
  char* host_text;
  bool secure;
  const char* query_cursor;
  int32_t refresh_count;
  int32_t refresh_done;
  bool refresh_started;
  bool cancel_in_headers;
  bool offline_started;
};

struct NewsGlobals {
  std::vector<NntpControlConn*>* cache = nullptr;
  std::string user, userHost;
  char* password = nullptr;  // obscured
  std::string passwordHost;
  bool accepted = false;
  int32_t offlineLoads = 0;
  int32_t maxArticles = -1;
  std::string installedHost;  // "host:port" from the front end
  bool haveInstalledHost = false;
};

extern NewsGlobals g;
extern RtLogModule g_log;

NntpConnState* State(ConnectionEntry* e);
void SetError(ConnectionEntry* e, char* text);
// The reply's text under the code's message.
void SetReplyError(ConnectionEntry* e, int code);
// Text that fits a command's room and carries no line break.
bool Safe(const char* text, size_t room);
int SendCommand(ConnectionEntry* e, const std::string& command, int32_t afterReply);
int ReadData(ConnectionEntry* e, char** line);
void Progress(ConnectionEntry* e, const char* text);
// Into the load's stream, when it has one: 0 or the stream's status.
int PutStream(NntpConnState* cd, const std::string& text);
// The id in angle brackets.
std::string Bracketed(const char* id);

// Hands each line of multi-line data that has arrived to `take` (which may
// answer a negative status to stop). 2 once the closing "." was read;
// otherwise 0 to wait or a negative status, for the caller to return.
template <class Take>
int TakeLines(ConnectionEntry* e, Take take) {
  for (;;) {
    char* line = nullptr;
    int r = ReadData(e, &line);
    if (r != 1) return r;
    if constexpr (std::is_void_v<decltype(take(line))>) {
      take(line);
    } else if (int s = take(line); s < 0) {
      return s;
    }
  }
}

// The request-specific steps of the state machine, each for the states of
// its part: 0 to go on, 1 when the load is done, or a negative status.
int ListingStep(ConnectionEntry* e);
int OverviewStep(ConnectionEntry* e);
int PostingStep(ConnectionEntry* e);

}  // namespace nntp

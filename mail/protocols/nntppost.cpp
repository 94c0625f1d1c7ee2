// The NNTP client's posts: an article's data after POST (from memory or a
// file), the reply (a lost reply answered by STAT of the message id), and a
// cancel: the article's headers checked against the user, a confirmation,
// and a cancel message built by the mail library and posted.
#include <strings.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/protocols/mpservices.h"
#include "mail/protocols/mpwire.h"
#include "mail/protocols/nntpint.h"
#include "mail/store/msgaddr.h"
#include "net/neterror.h"
#include "net/nethelpers.h"
#include "net/netload.h"
#include "net/netsock.h"
#include "net/neturl.h"
#include "net/protocols/httpreq.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"

namespace nntp {
namespace {

void CancelBuilt(ViewContext*, void* closure, int status, const char*, const char* file) {
  auto* cd = static_cast<NntpConnState*>(closure);
  cd->cancel_status = status;
  free(cd->cancel_file);
  cd->cancel_file = file ? strdup(file) : nullptr;
}

int CancelChecks(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  PutStream(cd, "\r\n");
  if (!cd->cancel_from || !cd->cancel_newsgroups) return -1;
  if (!MSG_NewsHostHasExtension(cd->host, "CANCELCHK")) {
    char* own = MSG_OwnFullAddress();
    char* theirs = MSG_AddressListMailboxes(cd->cancel_from);
    char* mine = MSG_AddressListMailboxes(own ? own : "");
    bool same = theirs && mine && strcasecmp(theirs, mine) == 0;
    free(own);
    free(theirs);
    free(mine);
    if (!same) {
      SetError(e, strdup(FE_MessageText(kErrNotYours)));
      cd->next_state = NNTP_DONE_ERROR;
      return kErrNotYours;
    }
  }
  ViewContext* c = e->context;
  bool yes =
      c && c->ops && c->ops->askConfirm && c->ops->askConfirm(c, "Are you sure you want to cancel this message?");
  if (!yes) {
    SetError(e, strdup(FE_MessageText(kErrNotCancelled)));
    cd->next_state = NNTP_DONE_ERROR;
    return kErrNotCancelled;
  }
  return 0;
}

int CancelPost(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  // Without the server's go-ahead the cancel's lines would be read as
  // commands, and their replies taken for those of the next load.
  if (cd->reply_code != 340) {
    SetReplyError(e, kErrNntp);
    cd->next_state = NNTP_DONE_ERROR;
    return kErrNntp;
  }
  char* own = MSG_OwnFullAddress();
  const char* id = cd->cancel_message_id ? cd->cancel_message_id : (cd->message_id ? cd->message_id : "");
  std::string idText = Bracketed(id);
  std::string subject = "cancel " + idText;
  std::string other = "Control: cancel " + idText + "\r\n";
  if (cd->cancel_distribution) other += std::string("Distribution: ") + cd->cancel_distribution + "\r\n";
  MSG_CompositionFields* fields = MSG_Services().buildCompositionFields(
      own, nullptr, nullptr, nullptr, nullptr, nullptr, cd->cancel_newsgroups, nullptr, nullptr, subject.c_str(),
      idText.c_str(), other.c_str(), nullptr, nullptr, e->record->address, false, false);
  free(own);
  if (!fields) return kErrMemory;
  std::string body = std::string("This message was cancelled from within ") + kUserAgentName + ".\r\n";
  cd->cancel_status = -1;
  MSG_Services().buildMessageFile(MSG_MasterOfPane(cd->pane), e->context, fields, "text/plain", body.c_str(),
                                  static_cast<int32_t>(body.size()), CancelBuilt, cd);
  MSG_Services().freeCompositionFields(fields);
  if (!cd->cancel_file) return cd->cancel_status < 0 ? cd->cancel_status : -1;
  FILE* f = fopen(cd->cancel_file, "rb");
  std::string text;
  if (f) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
  }
  unlink(cd->cancel_file);
  if (!f) return -1;
  text += "\r\n.\r\n";
  if (NET_SendAll(e->socket, text.data(), static_cast<int32_t>(text.size())) < 0) return kErrSend;
  cd->state_after_reply = NNTP_POST_REPLY;
  cd->next_state = NNTP_READ_REPLY;
  cd->pause_for_read = true;
  return 0;
}

}  // namespace

int PostingStep(ConnectionEntry* e) {
  NntpConnState* cd = State(e);
  switch (cd->next_state) {
    case NNTP_SEND_POST_DATA: {
      if (e->record->postDataIsFile) {
        int n = NET_WritePostData(e->context, e->record, e->socket,
                                  reinterpret_cast<PostWriteState**>(&cd->header_buffer), false);
        if (n != 0) {
          cd->pause_for_read = true;
          return n < 0 ? n : 0;
        }
        cd->header_buffer = nullptr;
      } else {
        std::string wire = MP_WireCopy(e->record);
        if (NET_SendAll(e->socket, wire.data(), static_cast<int32_t>(wire.size())) < 0) return kErrSend;
      }
      // The file form leaves the last line open.
      if (NET_SendAll(e->socket, e->record->postDataIsFile ? "\r\n.\r\n" : ".\r\n", e->record->postDataIsFile ? 5 : 3) <
          0)
        return kErrSend;
      Progress(e, "Message sent; waiting for reply...");
      FE_UnwatchConnect(e->context, e->socket);
      e->connectSocket = -1;
      FE_WatchSocketRead(e->context, e->socket);
      cd->state_after_reply = NNTP_POST_REPLY;
      cd->next_state = NNTP_READ_REPLY;
      cd->pause_for_read = true;
      return 0;
    }
    case NNTP_POST_REPLY: {
      if (cd->reply_code == 240) {
        cd->next_state = NNTP_DONE_ERROR;
        return 1;
      }
      SetReplyError(e, kErrNntp);
      const char* id = MSG_PaneTypeCode(cd->pane) == 7 ? MSG_ComposePaneMessageId(cd->pane) : nullptr;
      if (cd->reply_code == 441 && id && Safe(id, kRoom)) {
        return SendCommand(e, std::string("STAT ") + id, NNTP_STAT_REPLY);
      }
      MSG_NewsPostFailed(cd->pane);
      cd->next_state = NNTP_DONE_ERROR;
      return kErrNntp;
    }
    case NNTP_STAT_REPLY:
      cd->next_state = NNTP_DONE_ERROR;
      if (cd->reply_code >= 220 && cd->reply_code <= 223) {
        free(e->record->errorText);
        e->record->errorText = nullptr;
        return 1;
      }
      MSG_NewsPostFailed(cd->pane);
      return kErrNntp;
    case NNTP_SEND_CANCEL_POST: {
      // Refusals come before POST: a cached connection must not be left
      // waiting for an article that never comes.
      int s = CancelChecks(e);
      if (s < 0) return s;
      return SendCommand(e, "POST", NNTP_CANCEL_POST);
    }
    case NNTP_CANCEL_POST: return CancelPost(e);
    default: return -1;
  }
}

}  // namespace nntp

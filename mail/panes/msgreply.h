// The composition URLs of the replies to a message, worked out from its
// headers when they arrive: to the sender, to all, to the newsgroups, and to
// sender and newsgroups. Reply-To stands for From and Followup-To for
// Newsgroups; a Followup-To of "poster" makes the newsgroup reply a mail
// reply to the sender.
#pragma once

class MSG_Pane;
struct MimeHeaderSet;

struct MSG_ReplyUrls {
  char* toSender = nullptr;
  char* toAll = nullptr;
  char* postReply = nullptr;
  char* postAndMailReply = nullptr;
  ~MSG_ReplyUrls();
};

// 0, or -207 when memory ran out (the URLs made so far stay). The news host
// text is that of the shown newsgroup (null outside newsgroups).
int MSG_BuildReplyUrls(MSG_Pane* pane, MimeHeaderSet* headers, const char* newsHost, bool encrypt, bool sign,
                       MSG_ReplyUrls* out);

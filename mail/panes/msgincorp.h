// New mail stored into a local mailbox: the POP3 client's delivery calls
// (mail/protocols/mpservices.h) write each downloaded message into the target
// folder (the Inbox, or the shown folder of a pane that holds a UIDL) with
// an envelope line, the program's status lines and the server's X-UIDL, and
// a new-mail parser files it into the folder's summary and runs the filter
// hook once a message. A message is durable (synced) before its end
// answers; a failed one is cut off the mailbox and never reaches the
// summary. The POP3 names map to the incorporation steps: BeginMailDelivery
// begins, BeginIncomingMessage opens a message, IncomingMessageData writes
// (a line as the message holds it: the client has taken the wire's dot
// stuffing off), EndIncomingMessage closes, AbortIncomingMessage aborts,
// EndMailDelivery and FinishMailDelivery end the download.
#pragma once

class ParseNewMailState;

// The parser made for each download; the filter code installs its own
// (null restores the plain one, which files every message into the target).
using MSG_NewMailParserMaker = ParseNewMailState* (*)(const char* mailboxPath);
void MSG_SetNewMailParserMaker(MSG_NewMailParserMaker maker);

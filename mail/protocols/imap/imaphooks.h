// The display hooks of a message an IMAP load shows: a zero-filled MIME
// display-options record that turns message references into IMAP addresses
// of the same folder, hands the message pane the shown message's headers
// and tells it about the parts it shows, and
// says whether the message came as a parts-on-demand shell. Main thread.
#pragma once

struct ConnectionEntry;
struct URLRecord;
struct MimeObject;
struct MimeViewOptions;

// 0; -1 when the entry's address is no valid IMAP URL or its record already
// has display options; -207 without memory.
int IMAP_InstallPartHooks(ConnectionEntry* entry);
// A new address for the message with that reference (one "<" and one ">"
// stripped) in the entry's folder, or null when the window's pane knows no
// such message.
char* IMAP_PartAddressForReference(const char* reference, ConnectionEntry* entry);
void IMAP_NotePartForMessagePane(MimeObject* part, ConnectionEntry* entry);

// The options hung on the record, or null. Taking them detaches them: the
// taker frees them with free(). Dropping frees them.
MimeViewOptions* IMAP_PartHooksOf(const URLRecord* record);
MimeViewOptions* IMAP_TakePartHooks(URLRecord* record);
void IMAP_DropPartHooks(URLRecord* record);

// Snapshots and rebuilding: the editor never patches a tree back. It
// writes the whole document as HTML and, when that state is wanted again,
// destroys the document and parses the text into a new one through the
// normal load path; the command log survives the rebuild.
#pragma once

#include <cstdint>

class CEditDocState;
class CEditDocument;
struct ViewContext;

int DocumentCharset(CEditDocument* document);
int OutputCharset(CEditDocument* document);
void SetOutputCharset(CEditDocument* document, int charset);

// Null when none can be made.
CEditDocState* TakeSnapshot(CEditDocument* document);
// The document is gone afterwards when the rebuild could start.
void RestoreFromSnapshot(CEditDocument* document, CEditDocState* snapshot);
// 0 when the text was parsed into a new document of the context (the old
// one is destroyed), negative when no rebuild could start (nothing changed).
int ReplaceDocumentText(CEditDocument* document, const char* text);
void ChangeCharset(CEditDocument* document, int charset);

// The rebuild hands the parser its text in pieces of this size.
inline constexpr int32_t kRebuildPiece = 32000;
// Feeds the text in pieces; stops at the first negative answer and gives it.
int FeedInPieces(const char* text, int32_t length, int (*put)(void* closure, const char* bytes, int32_t length),
                 void* closure);

// The parser's sink of a rebuild: every tag to the editor's tag hook. The
// tree is the document; layout failing on a tag (it lays the document out
// again from the tree afterwards) does not cut the text short.
struct PARSE_Stream;
struct PARSE_Tag;
int EditRebuildSink(PARSE_Stream* parser, PARSE_Tag* tag, int status);

void EDIT_ReplaceDocumentText(ViewContext* context, const char* text);
// Asks first (the change cannot be undone); when agreed the document takes
// the charset. Answers the user's choice.
bool EDIT_SetDocumentCharset(ViewContext* context, int charset);

// Text arriving in one piece (a paste of text, a drop) or as a stream
// written piece by piece (the mail composition quoting a message). A
// stream of HTML is collected and spliced in at the caret: the document is
// written out with the collected HTML at the caret and parsed again, so the
// inserted tags become elements exactly as loaded ones do.
#pragma once

#include <cstdint>
#include <string>

class CEditDocument;
class CConvertCSIDStreamOut;
struct ViewContext;

// Longer texts are refused with an alert.
inline constexpr int64_t kMaxInsertLength = 0x3FFFFFFF;

// The insertion stream of a document.
struct EditInsertStream {
  bool open = false;
  bool html = false;
  bool overflow = false;
  std::string collected;
  // Converts pieces in another charset into the collected text.
  CConvertCSIDStreamOut* converter = nullptr;
  int converterCharset = -1;
  EditInsertStream() = default;
  EditInsertStream(const EditInsertStream&) = delete;
  EditInsertStream& operator=(const EditInsertStream&) = delete;
  ~EditInsertStream();
  void DropConverter();
};
void FreeInsertStream(EditInsertStream* stream);

// 0 done, 3 a selection across a table boundary would be replaced.
int InsertText(CEditDocument* document, const char* text, bool typing);
int InsertTextCharset(CEditDocument* document, const char* text, bool typing, int charset);
int OpenInsertStream(CEditDocument* document, bool html);
int WriteInsertStreamCharset(CEditDocument* document, const char* text, int charset);
int WriteInsertStream(CEditDocument* document, const char* text);
// The document may be rebuilt (a new one of the same context) afterwards.
int CloseInsertStream(CEditDocument* document);

// ---- The editor's clipboard data: a header and the selected part of the
// tree as element-stream records (words in the machine's byte order) ----
inline constexpr uint32_t kClipboardMagic = 0xC43954AF;
inline constexpr int32_t kClipboardVersion = 0x40000;
class IStreamIn;
class IStreamOut;
struct CEditSelection;
void WriteClipboardData(CEditDocument* document, const CEditSelection& selection, IStreamOut* stream);
// 0, 2 nothing selected, 3 across a table boundary. The text is the
// selection's plain text; both buffers are new (caller frees).
int CopySelection(CEditDocument* document, char** text, int32_t* textLength, char** data, int32_t* dataLength);
int CutSelection(CEditDocument* document, char** text, int32_t* textLength, char** data, int32_t* dataLength);
// 0, 3 across a table boundary, 4 data of another version or charset
// (the user is told, nothing changes).
int PasteFromStream(CEditDocument* document, IStreamIn* stream);

// Each address goes in as a linked text run, named by its title (white
// space collapsed) or by itself; unlinked blanks before and after.
int PasteLinks(CEditDocument* document, const char* const* addresses, const char* const* titles, int32_t count);

// ---- Entries ----
int EDIT_PasteLinks(ViewContext* context, const char* const* addresses, const char* const* titles, int32_t count);
int EDIT_CopySelection(ViewContext* context, char** text, int32_t* textLength, char** data, int32_t* dataLength);
int EDIT_CutSelection(ViewContext* context, char** text, int32_t* textLength, char** data, int32_t* dataLength);
int EDIT_PasteClipboardData(ViewContext* context, const char* data, int32_t length);
int EDIT_InsertPlainText(ViewContext* context, const char* text);
int EDIT_OpenInsertStream(ViewContext* context, bool html);
int EDIT_WriteInsertStream(ViewContext* context, const char* text);
int EDIT_WriteInsertStreamCharset(ViewContext* context, const char* text, int charset);
int EDIT_CloseInsertStream(ViewContext* context);

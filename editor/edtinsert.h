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

// ---- Entries ----
int EDIT_InsertPlainText(ViewContext* context, const char* text);
int EDIT_OpenInsertStream(ViewContext* context, bool html);
int EDIT_WriteInsertStream(ViewContext* context, const char* text);
int EDIT_WriteInsertStreamCharset(ViewContext* context, const char* text, int charset);
int EDIT_CloseInsertStream(ViewContext* context);

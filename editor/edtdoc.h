// The edit document: the edit buffer of one editor context. It owns the
// element tree and everything kept beside it (page colours and title, META
// entries, shared links, the loader's state). Documents are found through a
// registry keyed by context; IsValidDocument answers from that registry, so
// a destroyed document is refused even while its memory is reachable.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/edtcolor.h"
#include "editor/edtele.h"
#include "editor/edtpath.h"
#include "editor/edtpos.h"

struct ViewContext;
struct EditHistory;
struct EditParseState;

// One META tag of the page: an http-equiv entry or a NAME entry.
struct EditMetaEntry {
  bool httpEquiv = false;
  char* name = nullptr;
  char* content = nullptr;
};
EditMetaEntry* NewMetaEntry(bool httpEquiv, const char* name, const char* content);
void FreeMetaEntry(EditMetaEntry* entry);

class CEditDocument {
 public:
  static constexpr uint32_t kMagic = 0xBAB3FAC3;

  // Null when memory is short; nothing is attached to the context then.
  static CEditDocument* Create(ViewContext* context, bool plainTextImport);
  // Also what deleting a document does.
  void Destroy();
  ~CEditDocument();
  CEditDocument(const CEditDocument&) = delete;
  CEditDocument& operator=(const CEditDocument&) = delete;

  static bool IsValidDocument(const CEditDocument* document);
  // The live document of a context, or null.
  static CEditDocument* OfContext(const ViewContext* context);

  bool IsLoaded() const { return loaded; }
  bool IsLoading() const { return loading; }
  bool IsModified() const;
  void MarkSaved();

  ViewContext* Context() const { return context; }
  CEditRootDocElement* Root() const { return root; }
  int Charset() const { return charset; }
  EditLinkTable* LinkTable() { return &linkTable; }
  EditHistory* History() const { return history; }
  bool IsPlainTextImport() const { return plainTextImport; }

  // The META table: a deleted entry leaves an empty slot; indexes count
  // only the entries there are.
  int32_t CountMetaEntries() const;
  int32_t IndexOfMetaEntry(bool httpEquiv, const char* name) const;
  EditMetaEntry* GetMetaEntry(int32_t index) const;
  void SetMetaEntry(const EditMetaEntry* entry);
  void DeleteMetaEntry(const EditMetaEntry* entry);

  // ---- Record (fields in the document's order) ----
  uint32_t magic = kMagic;
  ViewContext* context = nullptr;
  CEditRootDocElement* root = nullptr;
  CEditLeafElement* caretElement = nullptr;
  int32_t caretOffset = 0;
  bool caretStickyAfter = false;
  CEditElement* loadParent = nullptr;
  EditColor textColor, backgroundColor, linkColor, followedLinkColor, activeLinkColor;
  char* title = nullptr;
  char* backgroundImage = nullptr;
  bool backgroundNoSave = false;
  char* fontDefinition = nullptr;
  bool fontDefinitionNoSave = false;
  char* baseTarget = nullptr;
  char* extraBodyAttributes = nullptr;
  void* imageProbe = nullptr;  // the picture sizes asked for (edtprobe.cpp)
  void* saveInProgress = nullptr;
  bool convertText = true;
  int32_t desiredCaretX = -1;
  int32_t caretViewPosition = 0;
  bool caretDisplayRunning = false;
  bool loading = true;
  bool selectionUpdateRunning = false;
  bool relayoutSuppressed = false;
  int32_t preformattedColumn = 0;
  bool textSplittingRunning = false;
  uint8_t lastTagType = 255;
  bool lastTagWasEnd = false;
  CPrintState printState;
  EditLinkTable linkTable;
  std::vector<EditMetaEntry*> metaEntries;
  bool encrypted = false;
  std::vector<EditParseState*> parseStates;
  int32_t autosaveMinutes = 0;
  EditHistory* history = nullptr;
  bool typingRunOpen = false;
  CEditElement* selectionStartMarker = nullptr;
  CEditElement* selectionEndMarker = nullptr;
  bool startMarkerSticksAfter = false;
  bool endMarkerSticksAfter = false;
  bool layoutStale = true;
  int64_t fileTime = 0;
  // The result of the last save; cleared when a save starts.
  int32_t saveStatus = 0;
  // The running resize (editor/edtsizer.h), or null.
  struct EditSizer* dragResize = nullptr;
  bool relayoutWholeTables = true;
  bool loadFinishedNotified = false;
  bool loaded = false;
  int16_t charset = 2;
  bool outputCharsetOverrideSet = false;
  int16_t outputCharsetOverride = 0;
  bool plainTextImport = false;
  // The document's timers (editor/edtfinish.h), deleted first when it goes.
  class CRelayoutTimer* relayoutTimer = nullptr;
  class CAutoSaveTimer* autosaveTimer = nullptr;
  class CFinishLoadTimer* finishLoadTimer = nullptr;
  // A selection layout cannot show (nothing laid out), as character
  // indexes so that changes of the tree leave it valid: editor/edtcaret.h.
  IndexSelection heldSelection;
  bool hasHeldSelection = false;
  // Set when the end of the load found selection comments in the text.
  bool selectionRestored = false;
  // The insertion stream (editor/edtinsert.h), made when first opened.
  struct EditInsertStream* insertStream = nullptr;

 private:
  CEditDocument() = default;
};

// Lifetime entries of the editor's function interface.
CEditDocument* EDIT_CreateBuffer(ViewContext* context, bool plainText);
void EDIT_DestroyBuffer(ViewContext* context);
bool EDIT_IsEditorContext(ViewContext* context);
const char* EDIT_EmptyDocumentText();
bool EDIT_IsEncrypted(ViewContext* context);
bool EDIT_ToggleEncrypted(ViewContext* context);
void EDIT_SetEncrypted(ViewContext* context);
void EDIT_ClearEncrypted(ViewContext* context);

// The HTML writer of the edit document: the whole tree as HTML into a new
// buffer or a caller's stream, converted from the document charset to the
// output charset, with the document frame the root writes around the body.
#pragma once

#include <cstddef>
#include <cstdint>

class CEditDocument;
class CStreamOutMemory;
class IStreamOut;
struct CPrintState;
struct ViewContext;

int EditDocumentCharset(CEditDocument* doc);
int EditOutputCharset(CEditDocument* doc);
// Deletes what Reduce asks to delete, children before their parents.
void EditReduceTree(CEditDocument* doc);
// The length; *text is a new NUL-terminated buffer the caller frees.
int32_t EditWriteToBuffer(CEditDocument* doc, char** text);
// The stream's status after the write; the caller keeps the stream.
int32_t EditWriteToStream(CEditDocument* doc, IStreamOut* stream);
void EditWriteStreamBytes(CStreamOutMemory* from, IStreamOut* to);
void EditWriteDocumentStart(CPrintState* ps, CEditDocument* doc);
void EditWriteDocumentEnd(CPrintState* ps, CEditDocument* doc);
void EditWriteMetaEntries(CPrintState* ps, CEditDocument* doc);
void EditWriteMetaEntry(CPrintState* ps, CEditDocument* doc, size_t index);
bool EditHasContentTypeMeta(CEditDocument* doc);
void EditSetContentTypeMeta(CEditDocument* doc, int charset);
void EditSetGeneratorMeta(CEditDocument* doc);

// The end of a load: close the loader's levels, then complete, split and
// reduce the tree. EditFinishLoad also places the caret, sets the
// GENERATOR entry and marks the document loaded and saved.
void EditFinishLoadTree(CEditDocument* doc);
void EditFinishLoad(CEditDocument* doc);

// The document's HTML without selection markers: the length, or 0 with
// *text null when the context has no loaded document.
int32_t EDIT_WriteDocumentToBuffer(ViewContext* context, char** text);
// The document's HTML as plain text in a new source window.
void EDIT_ViewSource(ViewContext* context);

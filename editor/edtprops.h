// Property records the front end gets, fills and frees through the EDIT_
// entries: character formatting, a link, the page. Every string and colour
// in a record is the record's own.
#pragma once

#include <cstdint>

#include "editor/edtcolor.h"
#include "editor/edtpath.h"

class CEditDocument;
class CEditTextElement;
struct EditLinkRecord;
struct ViewContext;

struct EditCharProps {
  uint32_t mask = 0;    // the bits the record speaks for
  uint32_t values = 0;  // style values; for attribute bits, presence
  EditColor* color = nullptr;
  int32_t fontSize = 0;
  EditLinkProps* linkProps = nullptr;
  EditLinkRecord* sharedLink = nullptr;  // not owned
  char* fontFace = nullptr;
  int16_t fontWeight = 0;
  int16_t pointSize = 0;
};

struct EditPageProps {
  EditColor* backgroundColor = nullptr;
  EditColor* linkColor = nullptr;
  EditColor* textColor = nullptr;
  EditColor* followedLinkColor = nullptr;
  EditColor* activeLinkColor = nullptr;
  char* backgroundImage = nullptr;
  uint8_t backgroundNoSave = 0;
  char* fontDefinition = nullptr;
  uint8_t fontDefinitionNoSave = 0;
  char* title = nullptr;
  uint8_t keepImages = 1;
};

// ---- Document operations ----
EditCharProps* CollectCharProps(CEditDocument* document);
// The record of one text run: every bit in the mask.
EditCharProps* TextCharProps(CEditTextElement* text);
// Bits in which the two differ leave the mask of into.
void MergeCharProps(EditCharProps* into, const EditCharProps* other);
void ApplyCharPropsToText(CEditTextElement* text, const EditCharProps* props);
void ApplyCharProps(CEditDocument* document, const EditCharProps* props);
void SetLink(CEditDocument* document, const char* address, const char* extra);
EditPageProps* ReadPageProps(CEditDocument* document);
void ApplyPageProps(CEditDocument* document, const EditPageProps* props);

// ---- Entries ----
EditCharProps* EDIT_NewCharProps();
void EDIT_FreeCharProps(EditCharProps* props);
EditCharProps* EDIT_GetCharProps(ViewContext* context);
void EDIT_SetCharProps(ViewContext* context, const EditCharProps* props);
EditLinkProps* EDIT_NewLinkProps();
EditLinkProps* EDIT_CopyLinkProps(const EditLinkProps* props);
void EDIT_FreeLinkProps(EditLinkProps* props);
EditLinkProps* EDIT_GetLinkProps(ViewContext* context);
int EDIT_SetLinkProps(ViewContext* context, const EditLinkProps* props);
int EDIT_SetLink(ViewContext* context, const char* address);
bool EDIT_CanSetLink(ViewContext* context);
// With a selection: a single image that is a link, or text not all known
// to carry no link.
bool EDIT_SelectionHasLink(ViewContext* context);
const char* EDIT_GetLinkUrl(ViewContext* context);
EditPageProps* EDIT_NewPageProps();
void EDIT_FreePageProps(EditPageProps* props);
EditPageProps* EDIT_GetPageProps(ViewContext* context);
void EDIT_SetPageProps(ViewContext* context, const EditPageProps* props);

// Loading: parser tags into the element tree. The editor's tag hook hands
// every tag of an editor context's load to ParseTag, which answers 1 when
// layout sees the tag too and 2 when the editor consumed it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "layout/pa_parse.h"

class CEditDocument;
class CEditElement;
class CEditTextElement;
class CStreamOutMemory;

// The loader's state of one nesting level (a cell, a caption, a script).
struct EditParseState {
  bool lastWasSpace = true;
  bool inTitle = false;
  int32_t bodyState = 0;  // 0 head, 1 body, 2 after the body
  int8_t verbatimTag = 0;
  int32_t baseFontSize = 3;
  std::vector<int32_t> alignments;
  std::vector<int32_t> formatTags;
  std::vector<CEditTextElement*> formatElements;
  CEditTextElement* prototype = nullptr;
  CStreamOutMemory* headStream = nullptr;
  CStreamOutMemory* afterBodyStream = nullptr;
  // The cell or caption the level was pushed for; null for the base level
  // and verbatim blocks.
  CEditElement* owner = nullptr;
  // Each open A with an address: where it began, so that one closed with
  // nothing inside is kept as markup (no run would carry its link).
  struct OpenLink {
    CEditElement* parent;
    CEditElement* lastChild;
    std::string tagText;
    size_t depth;
  };
  std::vector<OpenLink> openLinks;
  // The base level's: start tags past the nesting limit, by tag type, that
  // opened nothing; their end tags close nothing.
  std::map<int, int32_t> unopened;
  // The base level's: the document title the loader grows in place, its
  // length and the size it was given (valid while it is the title).
  char* titleBuffer = nullptr;
  size_t titleLength = 0, titleCapacity = 0;

  EditParseState();
  ~EditParseState();
  EditParseState(const EditParseState&) = delete;
  EditParseState& operator=(const EditParseState&) = delete;
  bool InBody() const { return bodyState == 1; }
  // The after-body stream once the body has ended, else the head stream.
  CStreamOutMemory* TextStream();
  void Reset();
};

EditParseState* TopParseLevel(CEditDocument* document);
EditParseState* PushParseLevel(CEditDocument* document);
void PopParseLevel(CEditDocument* document);
void PopAllParseLevels(CEditDocument* document);
// The document's title was replaced other than by the loader.
void EditTitleReplaced(CEditDocument* document);

// Consumes nothing it answers 1 for; the caller frees a tag answered 2.
int EditParseTag(CEditDocument* document, PARSE_Tag* tag);

// The editor's front of layout's tag intake for editor contexts.
int EDIT_TakeParserTag(PARSE_Stream* parser, PARSE_Tag* tag, int status);
// The same for a document rebuilt from text it wrote itself, laid out from
// its tree as soon as the text is in: layout sees the head, the BODY tag
// and the parser's end, but not what the body holds (nothing would show
// it before the tree's own layout replaces it).
int EditTakeRebuildTag(PARSE_Stream* parser, PARSE_Tag* tag, int status);

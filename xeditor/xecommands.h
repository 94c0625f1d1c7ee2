// The editor's command objects: one list for the whole program, made when
// the first editor view is made, shared by every editor window and HTML
// composition body. Each command acts on its view's context through the
// editor core. The parameter vocabularies are tables, so that bindings,
// menus and toolbars name the same values.
#pragma once

#include <cstdint>

struct ViewContext;
class VOR_AbstractCommand;
class VOR_View;
class VOR_Frame;
class VOR_PopupMenu;
struct _WidgetRec;
struct VOR_CommandRequest;

struct EditorParamName {
  const char* name;
  int32_t value;
};
struct EditorParamTable {
  const EditorParamName* entries;
  int count;
};

// Tables of the vocabularies (first entry: the value when nothing matches).
extern const EditorParamTable kEditorParagraphStyles;
extern const EditorParamTable kEditorListTypes;
extern const EditorParamTable kEditorAlignments;
extern const EditorParamTable kEditorCharacterStyles;
extern const EditorParamTable kEditorFontSizeActions;
extern const EditorParamTable kEditorFontSizes;
extern const EditorParamTable kEditorLineBreaks;
extern const EditorParamTable kEditorCursorMoves;

// Splits the text at vertical bars and ORs the values of the pieces whose
// names equal a table name exactly; answers how many pieces matched. With
// none, *value is the table's first value.
int fe_EditorParseParam(const char* text, const EditorParamTable& table, int32_t* value);
// First entry whose name equals the text without regard to case; -1 none.
int fe_EditorFindParamName(const EditorParamTable& table, const char* text);
int fe_EditorFindParamValue(const EditorParamTable& table, int32_t value);

// The command list (made on first use) and a lookup by name.
VOR_AbstractCommand* fe_EditorFindCommand(const char* name);
// The number of commands the list holds (tests).
int fe_EditorCommandCount();
// The view's context menu for the frame's editor context (none for another
// kind of context): the items for the element at the caret, the table and
// the link there, the clipboard and, outside compositions, the chrome.
VOR_PopupMenu* fe_EditorMakePopupMenu(VOR_Frame* frame, _WidgetRec* parent);

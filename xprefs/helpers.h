// Helper applications as the preferences windows see them: the four fixed
// command rows, the listed content types with their row texts, and the text
// operations that turn an edit into the entry text of the user's mailcap
// and mime.types files. The records are the network library's type and
// viewer lists; nothing here writes a file. Main thread only.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

struct TypeRecord;
struct ViewerEntry;

// The personal files' modification times at the last registration (0: no
// check), kept by the content-type registration.
extern time_t fe_privateMimeTypesTime;
extern time_t fe_privateMailcapTime;
// Registers every converter and helper again (reads the helper files); the
// shell installs it, and until then it does nothing.
extern void (*fe_RegisterConverters)();

// The fixed rows.
int fe_HelperStaticRowCount();
std::string fe_HelperStaticLabel(int row);
std::string fe_HelperStaticCommand(int row);
void fe_HelperSetStaticCommand(int row, const std::string& command);

// Listed type records: a content type that is present, not empty and not
// deleted.
bool fe_HelperIsBrowserType(const char* type);
bool fe_HelperIsOctetStream(const char* type);
ViewerEntry* fe_HelperViewerForType(const char* type);
bool fe_HelperTypeIsDeleted(const TypeRecord* record);
TypeRecord* fe_HelperNthListedType(int n);
bool fe_HelperListedIndex(const TypeRecord* record, int* index);
TypeRecord* fe_HelperFindType(const TypeRecord* record, int* count);
// "left|right", or nothing when the type is not shown.
std::optional<std::string> fe_HelperRowText(TypeRecord* record, ViewerEntry* viewer);
// Every listed type's row text, in list order.
std::vector<std::string> fe_HelperTypeRows();

// Entry texts. A command is written with its ";" escaped as "\;", which the
// mailcap reader takes back; the field scans step over escaped characters.
std::string fe_HelperEscapeCommand(const std::string& command);
std::string fe_HelperNewMailcapText(const ViewerEntry* viewer, const std::string& type, const std::string& command,
                                    const char* handling);
std::optional<std::string> fe_HelperReplaceMailcapCommand(const std::string& text, const std::string& command);
std::optional<std::string> fe_HelperClearMailcapCommand(const std::string& text);
std::optional<std::string> fe_HelperReplaceParam(const std::string& text, const std::string& name,
                                                 const std::string& value, bool toSemicolon);
std::optional<std::string> fe_HelperAppendMailcapParam(const std::string& text, const std::string& name,
                                                       const std::string& value);
std::optional<std::string> fe_HelperRemoveParam(const std::string& text, const std::string& name, bool toSemicolon);
std::string fe_HelperAppendParam(const std::string* text, const std::string& name, const std::string& value,
                                 const std::string& trailer);
// The values of a type entry being written.
struct fe_HelperTypeValues {
  std::string type, description, encoding, language, altText, icon;
  std::vector<std::string> suffixes;
};
std::string fe_HelperNewTypeText(const fe_HelperTypeValues& values, bool oldStyle);
std::string fe_HelperRewriteTypeText(const std::string& oldText, const fe_HelperTypeValues& oldValues,
                                     const fe_HelperTypeValues& newValues);
// An entry of an old one-line file written anew: its comment lines stay.
std::string fe_HelperRewriteOldTypeText(const std::string& oldText, const fe_HelperTypeValues& values);
fe_HelperTypeValues fe_HelperValuesOf(const TypeRecord* record);
// True when the user's file in the type list is an old one-line file.
bool fe_HelperOldStyleTypes();

// Viewer entries.
ViewerEntry* fe_HelperAddViewer(const std::string& type, const std::string& text, const char* command,
                                const char* handling);
void fe_HelperSetHandling(const std::string& type, ViewerEntry* viewer, const std::string& handling);

// What a typed field may hold: no line break or NUL anywhere, and for a
// description, type or suffix no ";" or quote. The empty text when
// acceptable, else the reason.
std::string fe_HelperFieldProblem(const std::string& text, bool isCommand);

// Codes and small records shared by the address-book containers, panes and
// the plain function interface: status codes, entry attribute
// ids and their value kinds, value records, and the operations on entry
// values and on name and address texts.
//
// Value words are pointer-sized so that one record can hold an owned text;
// ids stay 32-bit. Texts handed out are heap texts the caller frees.
#pragma once

#include <cstdint>

struct ViewContext;

using AB_Status = int32_t;
enum : int32_t {
  AB_SUCCESS = 0,
  AB_FAILURE = 1,
  AB_INVALID_PANE = 2,
  AB_INVALID_CONTAINER = 3,
  AB_INVALID_ATTRIBUTE = 4,
  AB_OUT_OF_MEMORY = 5,
  AB_NOT_YET_AVAILABLE = 6,
  AB_INVALID_COMMAND = 7,
  AB_INVALID_ARGUMENT = 8,
  AB_INVALID_FLAG = 9,
  AB_NOT_IMPORTABLE = 10,
  AB_NAME_IN_USE = 11,
};

// The pane type codes of the address-book panes (10 to 14) are the mail
// panes' MSG_PaneType values.

using AB_AttribID = uint32_t;
enum : uint32_t {
  AB_attribUnknown = 0,
  AB_attribEntryType = 1,
  AB_attribEntryID = 2,
  AB_attribFullName = 3,
  AB_attribFullAddress = 4,
  AB_attribVCard = 5,
  AB_attribNickName = 6,
  AB_attribGivenName = 7,
  AB_attribMiddleName = 8,
  AB_attribFamilyName = 9,
  AB_attribCompanyName = 10,
  AB_attribLocality = 11,
  AB_attribRegion = 12,
  AB_attribEmailAddress = 13,
  AB_attribInfo = 14,
  AB_attribHTMLMail = 15,
  AB_attribExpandedName = 16,
  AB_attribTitle = 17,
  AB_attribPOAddress = 18,
  AB_attribStreetAddress = 19,
  AB_attribZipCode = 20,
  AB_attribCountry = 21,
  AB_attribWorkPhone = 22,
  AB_attribFaxPhone = 23,
  AB_attribHomePhone = 24,
  AB_attribDistName = 25,
  AB_attribSecurity = 26,
  AB_attribCoolAddress = 27,
  AB_attribUseServer = 28,
  AB_attribPager = 29,
  AB_attribCellularPhone = 30,
  AB_attribDisplayName = 31,
  AB_attribWinCSID = 32,
  AB_attribDepartmentName = 33,
  AB_attribCustom1 = 34,
  AB_attribCustom5 = 38,
  AB_attribEmployeeType = 39,
  AB_attribManager = 40,
  AB_attribObjectClass = 41,
  AB_attribSecretary = 42,
  AB_attribNotes = 43,
  AB_attribCarLicense = 44,
  AB_attribBusinessCategory = 45,
  AB_attribDepartmentNumber = 46,
  AB_attribModTime = 47,
  AB_attribHomeURL = 48,
  AB_attribLast = 49,  // first id without a column
};

enum class AB_ValueKind : uint8_t { kNone, kText, kInt32, kInt16, kBool };

// The value kind of an attribute id; kNone for 0 and ids from 49 up. The
// entry id (2) is a number kept by the store.
AB_ValueKind AB_AttributeValueKind(AB_AttribID id);
// The model's column name for an id, or null for 0, 4, 5 and 49 up.
const char* AB_AttributeColumnName(AB_AttribID id);

union AB_ValueWord {
  char* string;
  int32_t number;
  int16_t shortValue;
  uint8_t boolValue;
  intptr_t word;
};

struct AB_EntryValue {
  AB_AttribID attrib;
  AB_ValueWord u;
};

struct AB_ContainerPropertyValue {
  uint32_t property;
  AB_ValueWord u;
};

struct AB_ColumnInfo {
  AB_AttribID attribID;
  char* displayString;  // owned or null
  uint8_t sortable;
};

// Frees a one-record array.
AB_Status AB_ReleaseEntryValue(AB_EntryValue* value);
// Frees every text-kind record's text, then the array; 0 for a null array.
AB_Status AB_ReleaseEntryValues(AB_EntryValue* values, uint16_t count);
AB_Status AB_CopyEntryValue(int16_t sourceCharset, const AB_EntryValue* value, int16_t targetCharset,
                            AB_EntryValue* out);
AB_Status AB_DefaultEntryValue(AB_AttribID id, AB_EntryValue* out);
AB_EntryValue* AB_FindEntryValue(AB_AttribID id, AB_EntryValue* values, uint16_t count);
AB_Status AB_ReleaseContainerPropertyValue(AB_ContainerPropertyValue* value);
void AB_FreeColumnInfo(AB_ColumnInfo* info);

// Records of the earlier interface that some front-end dialogs still fill,
// in their own layout. The clear operations free every owned text, leave
// each pointer null and zero the numbers.
struct AB_LegacyPerson {
  char* texts[9];
  uint8_t flag;
  char* moreTexts[11];
  int16_t number;
  char* lastText;
  int16_t numbers[2];
};
struct AB_LegacyList {
  char* texts[4];
  int16_t number;
};
// Fixed buffers, reset to empty texts.
struct AB_LegacyFields {
  int32_t number;
  char first[256];
  char second[256];
  char third[128];
  char fourth[64];
  char fifth[128];
  char last[256];
};
void AB_ClearLegacyPerson(AB_LegacyPerson* person);
void AB_ClearLegacyList(AB_LegacyList* list);
void AB_ResetLegacyFields(AB_LegacyFields* fields);

// Name and address texts. Results are new heap texts, never null.
char* AB_FormatAddress(const char* typed, const char* expansion, const char* note);
// Splits the first address off a comma-separated list: *first gets a new
// text, the return points into the list past the comma, or null when none
// is left. Without an out pointer the list is returned as it is.
const char* AB_NextAddress(const char* list, char** first);
AB_Status AB_SplitFullName(const char* fullName, char** copy, char** familyName, int16_t charset);
AB_Status AB_MakeDisplayName(const char* given, const char* family, char** out, bool displayFlag);
AB_Status AB_GenerateDisplayName(const char* given, const char* family, char** out);
int16_t AB_WindowCharsetOfContext(ViewContext* context);

// The standard column-name table and the lookups between names and tokens.
#include "addrbook/model/abcolumn.h"

namespace {
// 109 standard names, ten reserved placeholders, then the end.
const char* const kColumnNames[] = {"isperson",
                                    "modtime",
                                    "fullname",
                                    "nickname",
                                    "middlename",
                                    "familyname",
                                    "companyname",
                                    "region",
                                    "email",
                                    "info",
                                    "htmlmail",
                                    "expandedname",
                                    "title",
                                    "address",
                                    "zip",
                                    "country",
                                    "workphone",
                                    "homephone",
                                    "security",
                                    "quoraddress",
                                    "useserver",
                                    "pager",
                                    "fax",
                                    "displayname",
                                    "sender",
                                    "subject",
                                    "body",
                                    "date",
                                    "priority",
                                    "msgstatus",
                                    "to",
                                    "cc",
                                    "toorcc",
                                    "commonname",
                                    "822address",
                                    "phonenumber",
                                    "organization",
                                    "orgunit",
                                    "locality",
                                    "streetaddress",
                                    "size",
                                    "anytext",
                                    "keywords",
                                    "distname",
                                    "objectclass",
                                    "jpegfile",
                                    "location",
                                    "messagekey",
                                    "ageindays",
                                    "givenname",
                                    "surname",
                                    "folderinfo",
                                    "custom1",
                                    "custom2",
                                    "custom3",
                                    "custom4",
                                    "custom5",
                                    "messageid",
                                    "homeurl",
                                    "workurl",
                                    "imapurl",
                                    "notifyurl",
                                    "prefurl",
                                    "pageremail",
                                    "parentphone",
                                    "gender",
                                    "postaladdress",
                                    "employeeid",
                                    "agent",
                                    "bbs",
                                    "bday",
                                    "calendar",
                                    "car",
                                    "carphone",
                                    "categories",
                                    "cell",
                                    "cellphone",
                                    "charset",
                                    "class",
                                    "geo",
                                    "gif",
                                    "key",
                                    "language",
                                    "logo",
                                    "modem",
                                    "msgphone",
                                    "n",
                                    "note",
                                    "xghostpager",
                                    "pgp",
                                    "photo",
                                    "rev",
                                    "role",
                                    "sound",
                                    "sortstring",
                                    "tiff",
                                    "tz",
                                    "uid",
                                    "version",
                                    "voice",
                                    "businesscategory",
                                    "manager",
                                    "departmentnumber",
                                    "carlicense",
                                    "secretary",
                                    "employeetype",
                                    "modifytimestamp",
                                    "datemodtime",
                                    "anyphone",
                                    "?col-name-108?",
                                    "?col-name-109?",
                                    "?col-name-110?",
                                    "?col-name-111?",
                                    "?col-name-112?",
                                    "?col-name-113?",
                                    "?col-name-114?",
                                    "?col-name-115?",
                                    "?col-name-116?",
                                    "?col-name-117?",
                                    nullptr};

// The 109 names, ten placeholders and the closing null make 120 entries, so an entry added or lost
// stops the build. Order is not checked here: an entry's place is its token's index, and moving
// one would make the constants in the header name another column.
static_assert(sizeof kColumnNames / sizeof kColumnNames[0] == 120);

// Folds only A to Z and does not depend on the locale; other characters, accented ones among them,
// pass unchanged and so must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Walks both strings together and gives up at the first pair that differs once folded.
bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (Lower(*a) != Lower(*b)) return false;
  // At least one string has ended here, so the two are equal only if both have. Comparing zip with
  // zipcode stops with the end of the first against c and gives false, which keeps a prefix from
  // counting as a match.
  return *a == *b;
}
}  // namespace

// Undoes AB_Column_Token and looks the name up by index: token 30 is 3 * 8 + 6, so it gives
// nickname. The result points into the constant table, so the caller must not free it.
const char* AB_ColumnTokenToName(ab_column_uid token) {
  // The low three bits of a standard token are 6. This turns away 0, the value
  // AB_ColumnNameToToken returns for no match.
  if (!AB_Column_IsStandardToken(token)) return nullptr;
  // Whole-number division drops the 6 in the low bits; 870 / 8 gives 108, the index of anyphone,
  // the last standard name.
  uint32_t index = token / 8;
  // Guards the array bound and also hides the placeholders: token 878 has index 109, which exists
  // in the table but yields null.
  if (index >= AB_Column_kStandardCount) return nullptr;
  return kColumnNames[index];
}

// Tries the table in order, so the work grows with the index of the name, and returns the token of
// the first match. Placeholder names match too, and their tokens, 878 to 950, are ones
// AB_ColumnTokenToName answers with null.
ab_column_uid AB_ColumnNameToToken(const char* name) {
  // A null name gets the same answer as an unknown one. 0 cannot be taken for a column, as the
  // smallest token is 6.
  if (!name) return 0;
  // The closing null entry ends the loop, so it must stay last in the table.
  for (uint32_t i = 0; kColumnNames[i]; ++i)
    if (SameNoCase(kColumnNames[i], name)) return AB_Column_Token(i);
  return 0;
}

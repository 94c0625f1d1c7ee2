// Column tokens: every cell of a row is keyed by a token, index * 8 + 6, into
// one built-in table of standard column names.
#pragma once

#include <cstdint>

typedef uint32_t ab_column_uid;

constexpr ab_column_uid AB_Column_Token(uint32_t index) { return index * 8 + 6; }
constexpr bool AB_Column_IsStandardToken(uint32_t token) { return (token & 7) == 6; }

// Standard tokens by name, for the code that builds rows and records.
enum : ab_column_uid {
  AB_Column_kIsPerson = AB_Column_Token(0),
  AB_Column_kModTime = AB_Column_Token(1),
  AB_Column_kFullName = AB_Column_Token(2),
  AB_Column_kNickname = AB_Column_Token(3),
  AB_Column_kMiddleName = AB_Column_Token(4),
  AB_Column_kFamilyName = AB_Column_Token(5),
  AB_Column_kCompanyName = AB_Column_Token(6),
  AB_Column_kRegion = AB_Column_Token(7),
  AB_Column_kEmail = AB_Column_Token(8),
  AB_Column_kInfo = AB_Column_Token(9),
  AB_Column_kHtmlMail = AB_Column_Token(10),
  AB_Column_kExpandedName = AB_Column_Token(11),
  AB_Column_kTitle = AB_Column_Token(12),
  AB_Column_kAddress = AB_Column_Token(13),
  AB_Column_kZip = AB_Column_Token(14),
  AB_Column_kCountry = AB_Column_Token(15),
  AB_Column_kWorkPhone = AB_Column_Token(16),
  AB_Column_kHomePhone = AB_Column_Token(17),
  AB_Column_kSecurity = AB_Column_Token(18),
  AB_Column_kQuorAddress = AB_Column_Token(19),
  AB_Column_kUseServer = AB_Column_Token(20),
  AB_Column_kPager = AB_Column_Token(21),
  AB_Column_kFax = AB_Column_Token(22),
  AB_Column_kDisplayName = AB_Column_Token(23),
  AB_Column_kCommonName = AB_Column_Token(33),
  AB_Column_kOrganization = AB_Column_Token(36),
  AB_Column_kOrgUnit = AB_Column_Token(37),
  AB_Column_kLocality = AB_Column_Token(38),
  AB_Column_kStreetAddress = AB_Column_Token(39),
  AB_Column_kDistName = AB_Column_Token(43),
  AB_Column_kObjectClass = AB_Column_Token(44),
  AB_Column_kGivenName = AB_Column_Token(49),
  AB_Column_kSurname = AB_Column_Token(50),
  AB_Column_kCellPhone = AB_Column_Token(76),
  AB_Column_kCharset = AB_Column_Token(77),
  AB_Column_kPostalAddress = AB_Column_Token(66),
  AB_Column_kNote = AB_Column_Token(87),
  AB_Column_kAnyPhone = AB_Column_Token(108),
};

constexpr uint32_t AB_Column_kStandardCount = 109;

// Null when the token is not standard or its index is above 108.
const char* AB_ColumnTokenToName(ab_column_uid token);
// Case-insensitive over the names and the ten reserved placeholders; 0 when
// nothing matches.
ab_column_uid AB_ColumnNameToToken(const char* name);

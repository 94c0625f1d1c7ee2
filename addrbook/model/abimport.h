// Import and export of a store in steps: LDIF in two passes (rows, then list
// members), the HTML address-book file in one pass, and LDIF export, each
// step bounded by the caller's thumb so a long transfer spreads over calls.
#pragma once

#include <cstdint>

#include "addrbook/model/abcolumn.h"
#include "addrbook/model/abfile.h"
#include "addrbook/model/abstore.h"
#include "addrbook/model/abstring.h"

enum : uint32_t {
  ab_File_kLdif = 0x6C646966,     // "ldif"
  ab_File_kRawLdif = 0x346C6469,  // "4ldi"
  ab_File_kHtml = 0x68746D6C,     // "html"
  ab_File_kNative = 0x6E617476,   // "natv"
  ab_File_kBinary = 0x626E7279,   // "bnry"
  ab_File_kVCard = 0x76637264,    // "vcrd"
  ab_Fault_kUnknownImportFormat = 915,
  ab_Fault_kBadDialogClosure = 916,
  ab_Fault_kConflictRefused = 117,
  ab_Fault_kBadConflictPolicy = 118,
};

ab_File* AB_Store_OpenImportFile(AB_Env ev, const char* fileName);
bool AB_Store_ContinueImport(ab_Store* store, AB_Env ev, ab_File* file, ab_Thumb* thumb);
ab_File* AB_Store_OpenExportFile(AB_Env ev, const char* fileName);
bool AB_Store_ContinueExport(ab_Store* store, AB_Env ev, ab_File* file, ab_Thumb* thumb);
void AB_Store_ImportFileNamed(ab_Store* store, AB_Env ev, const char* fileName);
void AB_Store_ExportFileNamed(ab_Store* store, AB_Env ev, const char* fileName);

// The column an LDIF attribute name fills on import (0 for none).
ab_column_uid AB_LdifImportColumn(const char* attribute);

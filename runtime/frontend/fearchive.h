// Filled in the program by security/ui/suiarchive.cpp.
// Signed archives as the layers below the security user interface read
// them: the Java class loader's archives and the archives signed scripts
// come from. An archive is opened with its manifest and signature files
// read and their signatures checked; an entry's bytes are then checked
// against the manifest, and its signers' certificates listed. The security
// user interface installs the slots at start-up (SUI_InstallServices); a
// test installs its own doubles. A slot nobody installed logs its name and
// fails.
#pragma once

#include <cstddef>
#include <cstdint>

struct SignedArchive;

// Opens the zip or tar archive at path (url: where it came from, for
// messages; may be null) and checks its signatures. 0 with *archive set, or
// a negative archive error (-7890 not found, -7889 corrupt, -7885 a bad
// signature file, ...) with *archive null. An archive without signature
// files opens; its entries then verify as not signed (-7880).
int SARC_OpenVerify(int mode, const char* path, const char* url, SignedArchive** archive);
// 0 when the data are the named entry's as the manifest records them and a
// signer whose signature verified lists the entry; else the archive error
// (-7880 when no manifest entry or no signer has the name, -7882 when the
// digest differs).
int SARC_VerifyEntry(SignedArchive* archive, const char* name, const uint8_t* data, size_t length);
// Calls visit with the encoded certificate of each signer of the named
// entry, in the archive's order; the bytes live during the call. The
// number of certificates, or a negative archive error.
using SarcCertificateVisitor = void (*)(const uint8_t* der, size_t length, void* closure);
int SARC_EntryCertificates(SignedArchive* archive, const char* name, SarcCertificateVisitor visit, void* closure);
// A manifest attribute of a section (null: the main section) as a new text
// (free()) and its length: 0, or a negative archive error.
int SARC_Attribute(SignedArchive* archive, const char* section, const char* name, char** value, int32_t* length);
// The message of an archive error, or null for a code that is none.
const char* SARC_ErrorMessage(int code);
// Frees an archive SARC_OpenVerify, SARC_OpenMembers or SARC_NewRecord gave.
void SARC_CloseVerified(SignedArchive* archive);
// Writes the named member's bytes, not yet checked, into the file at
// outPath (made, or emptied when it exists): 0, or a negative archive error
// (-7887 when the disk is full).
int SARC_ExtractEntry(SignedArchive* archive, const char* name, const char* outPath);
// Calls visit with the name of each manifest entry that matches the shell
// pattern, in the archive's order: their number, or a negative archive
// error.
using SarcNameVisitor = void (*)(const char* name, void* closure);
int SARC_ManifestNames(SignedArchive* archive, const char* pattern, SarcNameVisitor visit, void* closure);

// The calls for a reader that walks the archive itself (the Java class
// loader): an archive opened for its members only, its member names, a
// member's bytes, and an empty record its meta files are handed to one by
// one.
// Opens the zip or tar archive at path for reading members, reading no
// meta file: 0 with *archive set, or -7890 (not found), -7889 (not an
// archive this reader takes), -7888 (no memory) with *archive null.
int SARC_OpenMembers(const char* path, SignedArchive** archive);
// Calls visit with each member name in the archive's order; the count.
int SARC_MemberNames(SignedArchive* archive, SarcNameVisitor visit, void* closure);
// The named member's bytes, inflated, as a new block (free()) of *length
// bytes with a zero after them: 0, or -7880 (no such member), -7889
// (unreadable), -7888 (no memory).
int SARC_ReadMember(SignedArchive* archive, const char* name, uint8_t** data, size_t* length);
// An empty record, or null without memory.
SignedArchive* SARC_NewRecord();
// Hands one meta file (a manifest, a signature file or a signature block;
// data NUL-terminated and writable) to the record: 0, or the archive error.
// path is the member's name, url the archive's.
int SARC_ParseMetaEntry(char* data, int32_t length, const char* path, const char* url, SignedArchive* record);

// One slot per call above, in that order.
struct FE_ArchiveOps {
  int (*openVerify)(int mode, const char* path, const char* url, SignedArchive** archive);
  int (*verifyEntry)(SignedArchive* archive, const char* name, const uint8_t* data, size_t length);
  int (*entryCertificates)(SignedArchive* archive, const char* name, SarcCertificateVisitor visit, void* closure);
  int (*attribute)(SignedArchive* archive, const char* section, const char* name, char** value, int32_t* length);
  const char* (*errorMessage)(int code);
  void (*closeVerified)(SignedArchive* archive);
  int (*extractEntry)(SignedArchive* archive, const char* name, const char* outPath);
  int (*manifestNames)(SignedArchive* archive, const char* pattern, SarcNameVisitor visit, void* closure);
  int (*openMembers)(const char* path, SignedArchive** archive);
  int (*memberNames)(SignedArchive* archive, SarcNameVisitor visit, void* closure);
  int (*readMember)(SignedArchive* archive, const char* name, uint8_t** data, size_t* length);
  SignedArchive* (*newRecord)();
  int (*parseMetaEntry)(char* data, int32_t length, const char* path, const char* url, SignedArchive* record);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallArchiveOps(const FE_ArchiveOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetArchiveOps();

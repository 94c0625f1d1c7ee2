// The user-facing side of PKCS #12 files: the password form the PKCS #12
// library takes, the prompts, the file and token choices, and importing
// and exporting them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct ArenaPool;
struct SecDatum;
struct ViewContext;

// The PKCS #12 library's password conversion: text to big-endian UCS-2
// with a closing zero character (toBmp), or such UCS-2 back to text (an
// odd length is refused). The swap flag is the library's; the bytes are
// big-endian either way. 0, or -1 with the error set.
int SUI_ConvertPkcs12Password(ArenaPool* pool, SecDatum* out, const SecDatum* in, int toBmp, int swap);
// Asks the window for a password with the prompt's text; with confirm a
// second time, starting again with message 15296 while the two differ. A
// new item with the text without its NUL (SDATUM_WipeRelease(item, 1)), or
// null with -8105 when the user gave no answer.
SecDatum* SUI_Pkcs12AskPassword(int32_t promptId, ViewContext* window, int confirm);

struct SecCertificate;
struct SecSlot;

// A PKCS #12 file the user chose: its name, the open file, and why it
// failed.
struct SuiPkcs12File {
  char name[2048];
  FILE* file;
  bool failed;
  int32_t error;
};

// One import. The advisor's imports are interactive (errors and the result
// are shown); scripts give the password and the file's bytes themselves
// and, with keep, read the error code from the request afterwards.
struct SuiPkcs12Import {
  void (*completion)(void* arg);
  void* advisor;
  ViewContext* context;
  ViewContext* window;
  SecSlot* slot;  // own reference
  bool interactive;
  bool keep;
  int32_t error;
  const char* password;  // given by the caller, or null to ask
  const uint8_t* data;   // the file's bytes, or null to choose a file
  uint32_t dataLength;
};

// The file dialog (import: an existing file) and the open file; null with
// -8105 when cancelled or empty, -8173 when it does not open.
SuiPkcs12File* SUI_Pkcs12ChooseFile(int import, ViewContext* window);
// Closes the file, removing it with remove, and frees the record.
void SUI_Pkcs12CloseFile(SuiPkcs12File* file, int remove);
// The decoder's nickname question: 18576, or 15104 when a nickname was
// proposed or refused before. The old nickname given again is no answer.
SecDatum* SUI_Pkcs12AskNickname(SecDatum* old, int* cancel, void* wincx);
// The alert for the security library's current error, as import or
// export reports it (nothing for a cancel).
void SUI_Pkcs12ImportError(ViewContext* window);
void SUI_Pkcs12ExportError(ViewContext* window);
// The text those alerts show for an error code, or null for none.
const char* SUI_Pkcs12ImportErrorText(int32_t code);
const char* SUI_Pkcs12ExportErrorText(int32_t code);
// The import on the request's token: 0, or -1 with the error set (and kept
// in the request). *cancelled is set when the user cancelled.
int SUI_ImportPkcs12(SuiPkcs12Import* request, int* cancelled);
// A page script's import of data in memory into the slot's token with the
// password's text: nothing is shown, only a nickname already taken is
// asked. 0, or -1 with the error set.
int SUI_Pkcs12ImportData(ViewContext* window, SecSlot* slot, const uint8_t* data, uint32_t length,
                         const SecDatum* password);
// Chooses the token (asking when several can take keys), then imports.
void SUI_StartPkcs12Import(SuiPkcs12Import* request);
// The advisor's "Import a Certificate...": completion(advisor) runs after a
// successful import.
void SUI_Pkcs12ImportCommand(ViewContext* window, void* advisor, void (*completion)(void* arg));
// Writes the certificate and its key to a file the user chooses: 0, or -1
// with the error set (alerts shown).
int SUI_ExportPkcs12(SecCertificate* cert, ViewContext* context);
// The tokens that can take imported keys, as "<OPTION>" rows (tests).
std::string SUI_Pkcs12TokenOptions();

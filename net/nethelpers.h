// Small services other subsystems borrow from the network library: escaping
// text for HTML, sniffing untyped local files, turning a submitted form into
// a request, image-map clicks and base64 text.
#pragma once

#include <cstdint>

struct URLRecord;

// A submitted form as layout hands it to the network library.
struct LO_FormSubmitData {
  char* action;
  char* encoding;  // the form's ENCTYPE, or null
  char* target;    // target window name, or null
  int method;      // 1 POST, anything else GET
  int elementCount;
  char** names;
  char** values;
  int* types;          // the field kinds; 15: a file-upload element whose value is a local path
  uint8_t* macBinary;  // per pair: the file goes MacBinary-encoded
};
inline constexpr int kFormElementFile = 15;

char* NET_HTMLEscapeCopy(const char* text);
char* NET_EscapeQuotes(const char* text);
char* NET_EscapeQuotesAndScriptEntities(const char* text);
char* NET_EscapeScriptEntities(const char* text);
void NET_PlusToSpace(char* text);
bool NET_LooksLikeHTML(const char* bytes, int32_t length);
// 1 on success, 0 on failure, or the negative error of the mail conversion.
int NET_PrepareFormSubmit(LO_FormSubmitData* form, URLRecord* record);
int NET_AppendMapClick(URLRecord* record, int32_t x, int32_t y);
int NET_FreeAndNull(void** slot);
char* NET_Base64EncodeText(const char* bytes, int32_t length);

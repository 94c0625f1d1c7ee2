// HTML parser and layout: the calls the network library makes into it.
#pragma once

#include <cstdint>

struct ViewContext;

// When the context's current page state is an editor page, replaces its
// stored address by a copy of the text.
void LO_SetDocumentAddress(ViewContext* context, const char* address);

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

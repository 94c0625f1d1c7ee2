// Filled in the program by convert/text.cpp.
// The text converter's calls layout makes while it lays out and draws a
// document in a text conversion context: an image's size and its
// alternative text. The converter sits above layout; it installs its slots
// at start-up (XLATE_InstallServices), and a test installs its own doubles;
// see runtime/frontend/feservice.h for the pattern.
#pragma once

struct ViewContext;
union LO_Item;

// Writes an image's alternative text in a text conversion context.
void XLATE_TextImageWriter(ViewContext* context, int location, LO_Item* image);
// Sizes an image element laid out in a text conversion context, where no
// picture is requested.
void TXT_LayoutImage(LO_Item* image);

// One slot per call above, in that order.
struct FE_ConvertOps {
  void (*textImageWriter)(ViewContext* context, int location, LO_Item* image);
  void (*layoutImage)(LO_Item* image);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallConvertOps(const FE_ConvertOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetConvertOps();

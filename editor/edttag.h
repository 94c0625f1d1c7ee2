// Tag names and tag parameters: the names the writer prints, typed reads of
// a tag's attribute text, keeping the attributes the editor does not know,
// rewriting one attribute, and quoting values as the editor writes them.
#pragma once

#include <cstdint>

#include "editor/edtcolor.h"
#include "layout/pa_parse.h"

// The lower-case name the writer prints; "" for -1, "UNKNOWN" outside 0..105.
const char* TagName(int tagType);
// The first 39 characters upper-cased into one shared buffer.
const char* UpperName(const char* text);
const char* AlignName(int index);
uint32_t FormatBitOfTag(int tagType);

// Parameter names match without regard to case; values come decoded.
char* GetParam(const PARSE_Tag* tag, const char* name, int charset);
bool HasParam(const PARSE_Tag* tag, const char* name, int charset);
bool GetSizeParam(const PARSE_Tag* tag, const char* name, int32_t* value, bool* percent, int32_t defaultValue,
                  bool defaultPercent, int charset);
int GetAlignParam(const PARSE_Tag* tag, int defaultAlignment, bool vertical, int charset);
int32_t GetIntParam(const PARSE_Tag* tag, const char* name, int32_t ifAbsent, int32_t ifEmpty, int charset);
inline int32_t GetIntParam(const PARSE_Tag* tag, const char* name, int32_t defaultValue, int charset) {
  return GetIntParam(tag, name, defaultValue, defaultValue, charset);
}
EditColor GetColorParam(const PARSE_Tag* tag, const char* name, int charset);
void GetColorParamInto(const PARSE_Tag* tag, const char* name, uint32_t* packed, int charset);
void ReplaceStringParam(const PARSE_Tag* tag, const char* name, char** value, int charset);
// The parameters not named in known (null-terminated), "name=value" with
// quoted values, separated by blanks; null when none.
char* GetOtherParams(const PARSE_Tag* tag, const char* const* known, int charset);
void AppendOtherParams(const PARSE_Tag* tag, const char* const* known, char** text, int charset);

// Rebuilds the tag's text with the parameter replaced, dropped (null value)
// or, when absent, appended unquoted. Answers whether it was present.
bool SetParam(PARSE_Tag* tag, const char* name, const char* value, int charset);

// Both answer a shared buffer, valid until the next quoting call.
const char* QuoteParamValue(const char* value);
const char* EscapeQuotes(const char* text);

void SetTagText(PARSE_Tag* tag, const char* text);
void AppendTag(PARSE_Tag** head, PARSE_Tag** tail, int tagType, bool isEnd, const char* text);

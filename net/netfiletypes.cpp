// The file-type registry. Records are pushed at the head of one list, so a
// search from the head finds the latest definition; the saver walks from the
// tail to write the user's entries in reading order.
#include "net/netfiletypes.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/neturlutil.h"
#include "runtime/xp_file.h"
#include "runtime/xp_list.h"
#include "runtime/xp_str.h"

namespace {

const char* const kBuiltinLines[] = {
    "exts=\"txt,text\" type=text/plain desc=\"Plain Text\" icon=internal-gopher-text",
    "exts=\"html,htm,shtml\" type=text/html desc=\"Hypertext Markup Language\" icon=internal-gopher-text",
    "exts=\"rtf\" type=application/rtf desc=\"Rich Text Format\" icon=internal-gopher-text",
    "exts=\"pdf\" type=application/pdf desc=\"Portable Document Format\" icon=internal-gopher-text",
    "exts=\"tex\" type=application/x-tex desc=\"TeX Document\" icon=internal-gopher-text",
    "exts=\"latex\" type=application/x-latex desc=\"LaTeX Document\" icon=internal-gopher-text",
    "exts=\"dvi\" type=application/x-dvi desc=\"TeX DVI Data\" icon=internal-gopher-text",
    "exts=\"texi,texinfo\" type=application/x-texinfo desc=\"GNU TeXinfo Document\" icon=internal-gopher-text",
    "exts=\"vcf\" type=text/x-vcard desc=\"VCard\" icon=internal-gopher-unknown",
    "exts=\"gif\" type=image/gif desc=\"GIF Image\" icon=internal-gopher-image",
    "exts=\"jpeg,jpg,jpe,jfif,pjpeg,pjp\" type=image/jpeg desc=\"JPEG Image\" icon=internal-gopher-image",
    "exts=\"tiff,tif\" type=image/tiff desc=\"TIFF Image\" icon=internal-gopher-image",
    "exts=\"ras\" type=image/x-cmu-raster desc=\"CMU Raster Image\" icon=internal-gopher-image",
    "exts=\"xbm\" type=image/x-xbitmap desc=\"X Bitmap\" icon=internal-gopher-image",
    "exts=\"xpm\" type=image/x-xpixmap desc=\"X Pixmap\" icon=internal-gopher-image",
    "exts=\"xwd\" type=image/x-xwindowdump desc=\"X Window Dump Image\" icon=internal-gopher-image",
    "exts=\"pnm\" type=image/x-portable-anymap desc=\"PBM Image\" icon=internal-gopher-image",
    "exts=\"pbm\" type=image/x-portable-bitmap desc=\"PBM Image\" icon=internal-gopher-image",
    "exts=\"pgm\" type=image/x-portable-graymap desc=\"PGM Image\" icon=internal-gopher-image",
    "exts=\"ppm\" type=image/x-portable-pixmap desc=\"PPM Image\" icon=internal-gopher-image",
    "exts=\"rgb\" type=image/x-rgb desc=\"RGB Image\" icon=internal-gopher-image",
    "exts=\"bmp\" type=image/x-MS-bmp desc=\"Windows Bitmap\" icon=internal-gopher-image",
    "exts=\"pcd\" type=image/x-photo-cd desc=\"PhotoCD Image\" icon=internal-gopher-image",
    "exts=\"png\" type=image/png desc=\"PNG Image\" icon=internal-gopher-image",
    "exts=\"ief\" type=image/ief desc=\"\" icon=internal-gopher-image",
    "exts=\"fif\" type=application/fractals desc=\"Fractal Image Format\" icon=internal-gopher-image",
    "exts=\"au,snd\" type=audio/basic desc=\"ULAW Audio\" icon=internal-gopher-sound",
    "exts=\"aif,aiff,aifc\" type=audio/x-aiff desc=\"AIFF Audio\" icon=internal-gopher-sound",
    "exts=\"wav\" type=audio/x-wav desc=\"WAV Audio\" icon=internal-gopher-sound",
    "exts=\"mp3,mp2,mpa,abs,mpega\" type=audio/x-mpeg desc=\"MPEG Audio\" icon=internal-gopher-sound",
    "exts=\"ra,ram\" type=audio/x-pn-realaudio desc=\"RealAudio\" icon=internal-gopher-sound",
    "exts=\"mpeg,mpg,mpe,mpv,vbs,mpegv\" type=video/mpeg desc=\"MPEG Video\" icon=internal-gopher-movie",
    "exts=\"mpv2,mp2v\" type=video/x-mpeg2 desc=\"MPEG2 Video\" icon=internal-gopher-movie",
    "exts=\"qt,mov,moov\" type=video/quicktime desc=\"Quicktime Video\" icon=internal-gopher-movie",
    "exts=\"avi\" type=video/x-msvideo desc=\"Microsoft Video\" icon=internal-gopher-movie",
    "exts=\"hqx\" type=application/mac-binhex40 desc=\"Macintosh BinHex Archive\" icon=internal-gopher-binary",
    "exts=\"sit\" type=application/x-stuffit desc=\"Macintosh StuffIt Archive\" icon=internal-gopher-binary",
    "exts=\"zip\" type=application/x-zip-compressed desc=\"Zip Compressed Data\" icon=internal-gopher-binary",
    "exts=\"shar\" type=application/x-shar desc=\"Unix Shell Archive\" icon=internal-gopher-unknown",
    "exts=\"tar\" type=application/x-tar desc=\"Unix Tape Archive\" icon=internal-gopher-binary",
    "exts=\"gtar\" type=application/x-gtar desc=\"GNU Tape Archive\" icon=internal-gopher-binary",
    "exts=\"cpio\" type=application/x-cpio desc=\"Unix CPIO Archive\" icon=internal-gopher-binary",
    "exts=\"jar\" type=application/java-archive desc=\"Java Archive\" icon=internal-gopher-binary",
    "exts=\"exe,bin\" type=application/octet-stream desc=\"Binary Executable\" icon=internal-gopher-binary",
    "exts=\"ai,eps,ps\" type=application/postscript desc=\"Postscript Document\" icon=internal-gopher-text",
    "exts=\"csh\" type=application/x-csh desc=\"C Shell Program\" icon=internal-gopher-unknown",
    "exts=\"sh\" type=application/x-sh desc=\"Bourne Shell Program\" icon=internal-gopher-unknown",
    "exts=\"tcl\" type=application/x-tcl desc=\"TCL Program\" icon=internal-gopher-unknown",
    "exts=\"pl\" type=application/x-perl desc=\"Perl Program\" icon=internal-gopher-unknown",
    "exts=\"js,kaffa\" type=application/x-javascript desc=\"JavaScript Program\" icon=internal-gopher-unknown",
    "exts=\"pac\" type=application/x-zq-proxy-autoconfig desc=\"Proxy Auto-Config\" icon=internal-gopher-unknown",
    "exts=\"jsc\" type=application/x-javascript-config desc=\"JavaScript Config\" icon=internal-gopher-unknown",
    "exts=\"p7m,p7c\" type=application/x-pkcs7-mime desc=\"PKCS7 Encrypted Data\" icon=internal-gopher-binary",
    "exts=\"p7s\" type=application/x-pkcs7-signature desc=\"PKCS7 Signature\" icon=internal-gopher-binary",
    "exts=\"enc\" type=application/pre-encrypted desc=\"Pre-encrypted Data\" icon=internal-gopher-binary",
    "exts=\"crl\" type=application/x-pkcs7-crl desc=\"Certificate Revocation List\" icon=internal-gopher-binary",
    "exts=\"ckl\" type=application/x-fortezza-ckl desc=\"Compromised Key List\" icon=internal-gopher-binary",
    "exts=\"uu,uue\" enc=x-uuencode desc=\"UUEncoded Data\" icon=internal-gopher-binary",
    "exts=\"doc,dot\" type=application/msword desc=\"Microsoft Word Document\" icon=internal-gopher-text",
    "exts=\"xls,xlt,xlm,xld,xla,xlc,xlw,xll\" type=application/vnd.ms-excel desc=\"Microsoft Excel Worksheet\" "
    "icon=internal-gopher-text",
    "exts=\"mdb,mda,mde\" type=application/vnd.ms-access desc=\"Microsoft Access Database\" icon=internal-gopher-text",
    "exts=\"ppt,pot,ppa,pps,pwz\" type=application/vnd.ms-powerpoint desc=\"Microsoft PowerPoint Show\" "
    "icon=internal-gopher-text",
    "exts=\"scd,sch,sc2\" type=application/vnd.ms-schedule desc=\"Microsoft Schedule+ Application\" "
    "icon=internal-gopher-text",
    "exts=\"lwp,sam\" type=application/vnd.lotus-wordpro desc=\"Lotus WordPro Document\" icon=internal-gopher-text",
    "exts=\"123,wk4,wk3,wk1\" type=application/vnd.lotus-1-2-3 desc=\"Lotus 123 Document\" icon=internal-gopher-text",
    "exts=\"apr,vew\" type=application/vnd.lotus-approach desc=\"Lotus Approach Document\" icon=internal-gopher-text",
    "exts=\"prz,pre\" type=application/vnd.lotus-freelance desc=\"Lotus Freelance Document\" icon=internal-gopher-text",
    "exts=\"or3,or2,org\" type=application/vnd.lotus-organizer desc=\"Lotus Organizer Document\" "
    "icon=internal-gopher-text",
    "exts=\"scm\" type=application/vnd.lotus-screencam desc=\"Lotus ScreenCam Movie\" icon=internal-gopher-text",
    "exts=\"wpd,wp6\" type=application/wordperfect5.1 desc=\"WordPerfect Document\" icon=internal-gopher-text",
    "exts=\"t,tr,roff\" type=application/x-troff desc=\"TROFF Document\" icon=internal-gopher-text",
    "exts=\"me\" type=application/x-troff-me desc=\"TROFF Document\" icon=internal-gopher-text",
    "exts=\"ms\" type=application/x-troff-ms desc=\"TROFF Document\" icon=internal-gopher-text",
    "exts=\"man\" type=application/x-troff-man desc=\"Unix Manual Page\" icon=internal-gopher-text",
    "exts=\"movie\" type=video/x-sgi-movie desc=\"SGI Video\" icon=internal-gopher-movie",
    "exts=\"Z\" enc=x-compress desc=\"Compressed Data\" icon=internal-gopher-binary",
    "exts=\"gz\" enc=x-gzip desc=\"GNU Zip Compressed Data\" icon=internal-gopher-binary",
};

constexpr size_t kLineBuffer = 1024;
const char kHeader[] =
    "#--Corvanis MIME Information\n#Do not delete the above line. It is used to identify the file type.\n#\n";
const char kHeaderZorb[] = "#--ZORB MIME Information";
const char kHeaderOwn[] = "#--Corvanis MIME Information";

char kUnknownType[] = "application/x-unknown-content-type";
ContentInfo gFallback = {kUnknownType, nullptr, nullptr, nullptr, nullptr, nullptr, 1};

XPObjectList* gList = nullptr;

bool IsBlank(unsigned char c) { return c < 128 && isspace(c); }

void SetField(char** field, const char* value) {
  free(*field);
  *field = value ? strdup(value) : nullptr;
}

bool Empty(const char* s) { return !s || !*s; }

// One raw line with its line end (LF, CR, CR LF or LF CR), at most room - 1
// characters; false at the end of the file.
bool ReadRawLine(FILE* f, char* buffer, size_t room) {
  size_t n = 0;
  int c = EOF;
  while (n + 1 < room && (c = getc(f)) != EOF) {
    buffer[n++] = static_cast<char>(c);
    if (c == '\n' || c == '\r') {
      int d = getc(f);
      if ((d == '\n' || d == '\r') && d != c && n + 1 < room) buffer[n++] = static_cast<char>(d);
      else if (d != EOF) ungetc(d, f);
      break;
    }
  }
  buffer[n] = 0;
  return n > 0;
}

size_t WithoutLineEnd(const char* s) {
  size_t n = strlen(s);
  while (n && (s[n - 1] == '\n' || s[n - 1] == '\r')) --n;
  return n;
}

void Append(char** slot, const char* text) {
  std::string s = *slot ? *slot : "";
  s += text;
  free(*slot);
  *slot = strdup(s.c_str());
}

// Puts the record at the head; an earlier record of the same type hands it
// the icon and description it lacks and goes.
void Replace(TypeRecord* r) {
  if (TypeRecord* old = NET_FindSameTypeRecord(r)) {
    if (!r->info.icon && old->info.icon) r->info.icon = strdup(old->info.icon);
    if (!r->info.description && old->info.description) r->info.description = strdup(old->info.description);
    NET_DeleteTypeRecord(old);
  }
  NET_AdoptTypeRecord(r);
}

bool ExtensionMatches(const TypeRecord* r, const char* suffix, size_t length) {
  for (int32_t i = r->extensionCount - 1; i >= 0; --i)
    if (strlen(r->extensions[i]) == length && XP_CompareNoCaseN(r->extensions[i], suffix, length) == 0) return true;
  return false;
}

TypeRecord* FindBySuffix(const char* suffix, size_t length) {
  XPObjectList* cursor = gList;
  while (void* o = cursor ? XP_ListStepObject(&cursor) : nullptr) {
    auto* r = static_cast<TypeRecord*>(o);
    if (Empty(r->info.contentType) && Empty(r->info.contentEncoding)) continue;
    if (ExtensionMatches(r, suffix, length)) return r;
  }
  return nullptr;
}

// The name's last component up to its query or fragment.
std::string LookupName(const char* name) {
  std::string text;
  if (strncmp(name, "file:", 5) == 0) {
    char* path = NET_CopyURLParts(name, URL_PART_PATH);
    if (path) {
      NET_DecodePercent(path);
      text = path;
      free(path);
    }
  } else {
    text = name;
  }
  size_t slash = text.rfind('/');
  if (slash != std::string::npos) text.erase(0, slash + 1);
  size_t end = text.rfind('?');
  if (end == std::string::npos) end = text.size();
  size_t hash = text.rfind('#');
  if (hash != std::string::npos && hash < end) end = hash;
  text.erase(end);
  return text;
}

ContentInfo* Lookup(const char* name, bool wantEncoding) {
  if (!name) return &gFallback;
  std::string text = LookupName(name);
  size_t end = text.size();
  for (int round = 0; round < 2; ++round) {
    size_t dot = text.rfind('.', end == 0 ? 0 : end - 1);
    if (end == 0 || dot == std::string::npos) return &gFallback;
    TypeRecord* r = FindBySuffix(text.c_str() + dot + 1, end - dot - 1);
    if (!r) return &gFallback;
    if (wantEncoding) return Empty(r->info.contentType) ? &r->info : &gFallback;
    if (!Empty(r->info.contentType)) return &r->info;
    end = dot;
  }
  return &gFallback;
}

bool WriteAll(FILE* f, const char* text) {
  size_t n = strlen(text);
  return fwrite(text, 1, n, f) == n;
}

bool StartsWithHeader(const char* text) {
  return text &&
         (strncmp(text, kHeaderZorb, strlen(kHeaderZorb)) == 0 || strncmp(text, kHeaderOwn, strlen(kHeaderOwn)) == 0);
}

bool WriteRecord(FILE* f, const TypeRecord* r, bool* first, bool noHeader) {
  bool ok = true;
  if (*first && !noHeader && !StartsWithHeader(r->sourceText)) ok = WriteAll(f, kHeader);
  *first = false;
  if (ok && !Empty(r->sourceText)) {
    ok = WriteAll(f, r->sourceText);
    char last = r->sourceText[strlen(r->sourceText) - 1];
    if (ok && last != '\n' && last != '\r') ok = WriteAll(f, "\n");
  }
  return ok;
}

void FreeAll() {
  if (!gList) return;
  while (void* o = XP_ListPopFront(gList)) NET_FreeTypeRecord(static_cast<TypeRecord*>(o));
  XP_ListFree(gList);
  gList = nullptr;
}

}  // namespace

void NET_FreeContentInfo(ContentInfo* info) {
  if (!info) return;
  for (char** field :
       {&info->contentType, &info->contentEncoding, &info->language, &info->description, &info->icon, &info->altText}) {
    free(*field);
    *field = nullptr;
  }
}

TypeRecord* NET_NewTypeRecord() { return static_cast<TypeRecord*>(calloc(1, sizeof(TypeRecord))); }

void NET_AdoptTypeRecord(TypeRecord* r) {
  if (!r) return;
  if (!gList) gList = XP_ListMake();
  if (gList) XP_ListPushFront(gList, r);
}

void NET_DeleteTypeRecord(TypeRecord* r) {
  if (!r) return;
  if (gList) XP_ListErase(gList, r);
  NET_FreeTypeRecord(r);
}

void NET_FreeTypeRecord(TypeRecord* r) {
  if (!r) return;
  for (int32_t i = 0; i < r->extensionCount; ++i) free(r->extensions[i]);
  free(r->extensions);
  free(r->sourceText);
  free(r->prefBranch);
  NET_FreeContentInfo(&r->info);
  free(r);
}

XPObjectList* NET_TypeRecordList() { return gList; }

TypeRecord* NET_FindSameTypeRecord(const TypeRecord* probe) {
  if (!probe || !gList) return nullptr;
  const char* type = probe->info.contentType;
  const char* enc = probe->info.contentEncoding;
  if (Empty(type) && Empty(enc)) return nullptr;
  XPObjectList* cursor = gList;
  while (void* o = XP_ListStepObject(&cursor)) {
    auto* r = static_cast<TypeRecord*>(o);
    if (r == probe) continue;
    if (!Empty(type)) {
      if (r->info.contentType && XP_CompareNoCase(r->info.contentType, type) == 0) return r;
    } else if (r->info.contentEncoding && XP_CompareNoCase(r->info.contentEncoding, enc) == 0) {
      return r;
    }
  }
  return nullptr;
}

void NET_AddTypeExtension(const char* extension, TypeRecord* r) {
  if (!extension || !r) return;
  char* copy = strdup(extension);
  auto** grown = static_cast<char**>(realloc(r->extensions, (r->extensionCount + 1) * sizeof(char*)));
  if (!copy || !grown) {
    free(copy);
    if (grown) r->extensions = grown;
    return;
  }
  r->extensions = grown;
  r->extensions[r->extensionCount++] = copy;
}

int NET_ParseMimeTypesLine(char* line, bool fromKeyValue, bool fromUserFile, char** sourceText) {
  if (!line || !*line || *line == '#') return 0;
  TypeRecord* r = nullptr;
  char* p = line;
  while (true) {
    while (*p && IsBlank(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    char* eq = strchr(p, '=');
    if (!eq) {
      NET_FreeTypeRecord(r);
      return -1;
    }
    char* nameEnd = eq;
    while (nameEnd > p && IsBlank(static_cast<unsigned char>(nameEnd[-1]))) --nameEnd;
    std::string name(p, nameEnd);
    p = eq + 1;
    while (*p && IsBlank(static_cast<unsigned char>(*p))) ++p;
    if (!*p) {
      NET_FreeTypeRecord(r);
      return -1;
    }
    std::string value;
    if (*p == '"') {
      char* close = strchr(p + 1, '"');
      if (!close) {
        NET_FreeTypeRecord(r);
        return -1;
      }
      value.assign(p + 1, close);
      p = close + 1;
    } else {
      char* start = p;
      while (*p && !IsBlank(static_cast<unsigned char>(*p))) ++p;
      value.assign(start, p);
    }
    if (!r) {
      r = NET_NewTypeRecord();
      if (!r) return 0;
      r->fromKeyValue = fromKeyValue;
      r->fromUserFile = fromUserFile;
      if (sourceText) {
        r->sourceText = *sourceText;
        *sourceText = nullptr;
      }
    }
    const char* n = name.c_str();
    if (XP_CompareNoCase(n, "type") == 0) SetField(&r->info.contentType, value.c_str());
    else if (XP_CompareNoCase(n, "enc") == 0) SetField(&r->info.contentEncoding, value.c_str());
    else if (XP_CompareNoCase(n, "lang") == 0) SetField(&r->info.language, value.c_str());
    else if (XP_CompareNoCase(n, "desc") == 0) SetField(&r->info.description, value.c_str());
    else if (XP_CompareNoCase(n, "alt") == 0) SetField(&r->info.altText, value.c_str());
    else if (XP_CompareNoCase(n, "icon") == 0) SetField(&r->info.icon, value.c_str());
    else if (XP_CompareNoCase(n, "exts") == 0) {
      size_t at = 0;
      while (true) {
        size_t comma = value.find(',', at);
        NET_AddTypeExtension(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at).c_str(), r);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    }
  }
  if (!r) return 0;
  if (!Empty(r->info.contentType) && !Empty(r->info.contentEncoding)) {
    NET_FreeTypeRecord(r);
    return 0;
  }
  Replace(r);
  return 0;
}

int NET_ReadKeyValueMimeTypes(FILE* f, const char* firstLine, bool fromUserFile) {
  char* slot = strdup(firstLine ? firstLine : "");
  char line[kLineBuffer];
  while (ReadRawLine(f, line, sizeof line)) {
    Append(&slot, line);
    size_t n;
    while ((n = WithoutLineEnd(line)) > 0 && line[n - 1] == '\\') {
      line[n - 1] = ' ';
      line[n] = 0;
      if (!ReadRawLine(f, line + n, sizeof line - n)) break;
      Append(&slot, line + n);
    }
    line[WithoutLineEnd(line)] = 0;
    NET_ParseMimeTypesLine(line, true, fromUserFile, &slot);
  }
  free(slot);
  return 0;
}

int NET_ReadOldMimeTypes(FILE* f, const char* firstLine, bool fromUserFile) {
  std::string slot;
  char line[kLineBuffer];
  bool first = true;
  while (true) {
    if (first) {
      snprintf(line, sizeof line, "%s", firstLine ? firstLine : "");
      first = false;
    } else if (!ReadRawLine(f, line, sizeof line)) {
      break;
    }
    slot += line;
    const char* p = line;
    while (*p && IsBlank(static_cast<unsigned char>(*p))) ++p;
    if (!*p || *p == '#') continue;
    std::vector<std::string> tokens;
    while (*p) {
      const char* start = p;
      while (*p && !IsBlank(static_cast<unsigned char>(*p))) ++p;
      tokens.emplace_back(start, p);
      while (*p && IsBlank(static_cast<unsigned char>(*p))) ++p;
    }
    if (tokens.size() < 2) continue;
    TypeRecord* r = NET_NewTypeRecord();
    if (!r) continue;
    r->fromUserFile = fromUserFile;
    for (size_t i = 1; i < tokens.size(); ++i) NET_AddTypeExtension(tokens[i].c_str(), r);
    r->info.contentType = strdup(tokens[0].c_str());
    r->sourceText = strdup(slot.c_str());
    Replace(r);
    slot.clear();
  }
  return 0;
}

int NET_ReadMimeTypesFile(const char* name, bool fromUserFile) {
  FILE* f = XP_FileOpenByType(name ? name : "mime.types", XPFile_MailcapMimeTypes, "rb");
  if (!f) return -1;
  char first[kLineBuffer];
  if (!ReadRawLine(f, first, sizeof first)) {
    fclose(f);
    return -1;
  }
  int s = StartsWithHeader(first) ? NET_ReadKeyValueMimeTypes(f, first, fromUserFile)
                                  : NET_ReadOldMimeTypes(f, first, fromUserFile);
  fclose(f);
  return s;
}

int NET_InitFileTypes(const char* userFileName, const char* globalFileName) {
  FreeAll();
  gList = XP_ListMake();
  for (const char* builtin : kBuiltinLines) {
    char line[256];
    snprintf(line, sizeof line, "%s", builtin);
    char* source = strdup(builtin);
    NET_ParseMimeTypesLine(line, false, false, &source);
    free(source);
  }
  if (globalFileName) NET_ReadMimeTypesFile(globalFileName, false);
  if (userFileName) NET_ReadMimeTypesFile(userFileName, true);
  return 0;
}

ContentInfo* NET_TypeRecordForName(const char* name) { return Lookup(name, false); }
ContentInfo* NET_EncodingInfoForName(const char* name) { return Lookup(name, true); }

TypeRecord* NET_TypeRecordForType(const char* type) {
  if (!type || !gList) return nullptr;
  XPObjectList* cursor = gList;
  while (void* o = XP_ListStepObject(&cursor)) {
    auto* r = static_cast<TypeRecord*>(o);
    if (r->info.contentType && XP_CompareNoCase(r->info.contentType, type) == 0) return r;
  }
  return nullptr;
}

ContentInfo* NET_ContentInfoForType(const char* type) {
  TypeRecord* r = NET_TypeRecordForType(type);
  return r ? &r->info : nullptr;
}

const char* NET_ExtensionForType(const char* type) {
  TypeRecord* r = NET_TypeRecordForType(type);
  return r && r->extensionCount > 0 ? r->extensions[0] : nullptr;
}

void NET_SetTypeExtensions(const char* type, const char* text) {
  if (!type) return;
  if (!gList) gList = XP_ListMake();
  TypeRecord* r = NET_TypeRecordForType(type);
  if (r) {
    for (int32_t i = 0; i < r->extensionCount; ++i) free(r->extensions[i]);
    free(r->extensions);
    r->extensions = nullptr;
    r->extensionCount = 0;
  } else {
    r = NET_NewTypeRecord();
    if (!r) return;
    r->info.contentType = strdup(type);
    NET_AdoptTypeRecord(r);
  }
  std::string current;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (isalnum(static_cast<unsigned char>(*p))) {
      if (current.size() < 29) current += *p;
    } else if (!current.empty()) {
      NET_AddTypeExtension(current.c_str(), r);
      current.clear();
    }
  }
  if (!current.empty()) NET_AddTypeExtension(current.c_str(), r);
}

bool NET_TypeListHasOldFormatEntries(XPObjectList* list) {
  XPObjectList* cursor = list;
  while (void* o = cursor ? XP_ListStepObject(&cursor) : nullptr) {
    auto* r = static_cast<TypeRecord*>(o);
    if (r->fromUserFile && !r->fromKeyValue) return true;
  }
  return false;
}

// The new text goes to a file beside the old one, synced, and is renamed
// over it, so a failed save leaves the old file whole.
void NET_SaveFileTypes(const char* name) {
  if (!gList) return;
  if (!name) {
    FreeAll();
    return;
  }
  std::string temp = std::string(name) + ".new";
  FILE* f = XP_FileOpenByType(temp.c_str(), XPFile_MailcapMimeTypes, "wb");
  if (!f) {
    FreeAll();
    return;
  }
  bool noHeader = NET_TypeListHasOldFormatEntries(gList);
  bool first = true, ok = true;
  std::vector<TypeRecord*> aside;
  while (void* o = XP_ListPopBack(gList)) {
    auto* r = static_cast<TypeRecord*>(o);
    if (r->fromUserFile) {
      if (ok) ok = WriteRecord(f, r, &first, noHeader);
    } else if (r->modified) {
      aside.push_back(r);
      continue;
    }
    NET_FreeTypeRecord(r);
  }
  for (TypeRecord* r : aside) {
    if (ok) ok = WriteRecord(f, r, &first, noHeader);
    NET_FreeTypeRecord(r);
  }
  ok = fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  if (ok) rename(temp.c_str(), name);
  else unlink(temp.c_str());
  XP_ListFree(gList);
  gList = nullptr;
}

// Signed archives: reading zip and tar directories, the manifest, signature
// files and signature blocks, extraction and digests, and the cursor.
#include "security/ui/suiarchive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <zlib.h>

#include "docscript/lkevent.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fearchive.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/xp_file.h"
#include "runtime/xp_str.h"
#include "security/ssl/cert.h"
#include "security/ssl/pkcs7.h"
#include "security/token/secb64.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"

// Turns a zip or tar file into lists of members, manifest entries, section digests, attributes and
// signers, then answers look-ups from them. SARC_Open reads the directory and hands the META-INF
// files to SARC_ParseMetaFile in a fixed order, because a signature file is compared with digests
// the manifest left behind, and a signature block with the digest of its signature file.
// Extraction, digest checks, cursors and the front end's operations work from the finished lists.
// The archive and each signer carry a status, negative when verification failed. A cursor borrows
// its archive and holds its place as indexes.
struct SignedArchiveCursor {
  SignedArchive* archive;
  char* pattern;
  uint32_t kind;
  size_t at;        // the next item of the list walked (or of the bucket)
  size_t signerAt;  // signer walks: the signer now
};

namespace {

// Longer manifest and signature-file lines are skipped whole, without an error.
constexpr int32_t kMaxLine = 511;
constexpr int32_t kMaxBlock = 64000;
constexpr size_t kCopyBlock = 32768, kInflateIn = 8192;

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

// ---- lists ----

void FreeList(SarcList* list);

// Frees what the item's kind says the value owns, then the value itself. Plain records such as
// members and digests own nothing further and go straight to the last line.
void FreeValue(SarcItem* item) {
  switch (item->kind) {
    case kSarcInfo: {
      auto* info = static_cast<SarcInfo*>(item->value);
      if (info) free(info->key), free(info->value);
      break;
    }
    case kSarcSignerCert:
    case kSarcChainCert: {
      auto* c = static_cast<SarcCertItem*>(item->value);
      if (c) {
        free(c->der);
        if (c->cert) SCERT_Release(c->cert);
      }
      break;
    }
    case kSarcSigner: {
      // A signer comes from new and holds lists with vectors, so it needs delete. Clearing
      // item->value afterwards turns the common free() below into a no-op.
      auto* s = static_cast<SarcSigner*>(item->value);
      if (s) {
        free(s->name);
        free(s->sfDigest);
        FreeList(&s->digestList);
        FreeList(&s->certList);
        delete s;
        item->value = nullptr;
      }
      break;
    }
    default: break;
  }
  free(item->value);
}

void FreeList(SarcList* list) {
  for (SarcItem* item : list->items) {
    FreeValue(item);
    free(item->name);
    delete item;
  }
  list->items.clear();
  // The buckets hold the same item pointers as items, which are deleted by now, so they are just
  // emptied.
  for (auto& b : list->buckets) b.clear();
}

// Takes value (malloc'ed, or a SarcSigner from new); false when out of
// memory, the value then freed.
SarcItem* Add(SarcList* list, const char* name, uint32_t kind, uint32_t size, void* value) {
  // Nothing has been stored when this allocation fails, and value still belongs to the caller.
  // That is why the callers free it themselves on a null result.
  auto* item = new (std::nothrow) SarcItem{Dup(name), kind, size, value};
  if (!item) return nullptr;
  list->items.push_back(item);
  // Each item is in two places: at the end of items, which keeps insertion order, and at the front
  // of its name's bucket, so that a look-up meets the latest duplicate first.
  auto& bucket = list->buckets[SARC_HashName(name)];
  bucket.insert(bucket.begin(), item);
  return item;
}

// Different names and kinds can share a bucket, hence the full comparison. Of several items with
// one name the last added wins; an item without a name is not found here.
SarcItem* Newest(SarcList* list, const char* name, uint32_t kind) {
  for (SarcItem* item : list->buckets[SARC_HashName(name)])
    if (item->kind == kind && item->name && name && strcmp(item->name, name) == 0) return item;
  return nullptr;
}

// ---- files ----

FILE* File(SignedArchive* a) { return static_cast<FILE*>(a->file); }

// A short read counts as failure, so callers never see a partly filled buffer as good. Reading
// zero bytes succeeds if the seek does.
bool ReadAt(FILE* f, long offset, void* buffer, size_t n) {
  return fseek(f, offset, SEEK_SET) == 0 && fread(buffer, 1, n, f) == n;
}

// Assembled byte by byte, so the result does not depend on the machine's byte order: 50 4b 03 04
// gives 0x04034b50.
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// Leaves the position at the end of the file, which does no harm to ReadAt, as that seeks from the
// start each time.
long FileSize(FILE* f) {
  if (fseek(f, 0, SEEK_END) != 0) return -1;
  return ftell(f);
}

int AddMember(SignedArchive* a, const char* name, uint8_t method, int64_t offset, int64_t length, long size) {
  // Members lie inside the file.
  if (offset < 0 || length < 0 || offset + length > size || offset > INT32_MAX || length > INT32_MAX)
    return kSarcCorrupt;
  // The permissions start at 0, meaning none recorded. ReadZip fills them in when it reaches the
  // central directory; for tar members they stay 0.
  auto* m = static_cast<SarcMember*>(calloc(1, sizeof(SarcMember)));
  if (!m) return kSarcNoMemory;
  *m = {method, int32_t(offset), int32_t(length), 0};
  if (!Add(&a->memberList, name, kSarcMember, sizeof(SarcMember), m)) {
    free(m);
    return kSarcNoMemory;
  }
  return 0;
}

// Walks the records from offset 0: local headers with their data, the central directory, then the
// end record, which is the one way to succeed. Each record must begin exactly where the one before
// ended. Every step moves forward by at least 30 bytes, so the loop ends.
int ReadZip(SignedArchive* a) {
  FILE* f = File(a);
  long size = FileSize(f);
  if (size < 0) return kSarcCorrupt;
  long at = 0;
  char name[256];
  for (;;) {
    uint8_t sig[4];
    if (!ReadAt(f, at, sig, 4)) return kSarcCorrupt;
    uint32_t s = Le32(sig);
    if (s == 0x04034b50) {
      uint8_t h[30];
      if (!ReadAt(f, at, h, 30)) return kSarcCorrupt;
      uint32_t method = Le16(h + 8), length = Le32(h + 18), nameLength = Le16(h + 26), extra = Le16(h + 28);
      // The buffer has 256 bytes, which leaves one for the terminating zero.
      if (nameLength > 255) return kSarcCorrupt;
      if (!ReadAt(f, at + 30, name, nameLength)) return kSarcCorrupt;
      name[nameLength] = 0;
      // Computed in 64 bits, so that a huge length cannot wrap before AddMember compares it with
      // the file size. With at 0, a 5-byte name, no extra field and 10 data bytes, data is 35 and
      // the next header is at 45.
      int64_t data = int64_t(at) + 30 + nameLength + extra;
      // The field is kept in one byte. Cutting method 264 down would give 8, which is deflate, so
      // larger values become 222, which ReadMetaFiles and ReadMember refuse.
      int rc = AddMember(a, name, method > 255 ? 222 : uint8_t(method), data, length, size);
      if (rc != 0) return rc;
      at = long(data + length);
    } else if (s == 0x02014b50) {
      uint8_t h[46];
      if (!ReadAt(f, at, h, 46)) return kSarcCorrupt;
      uint32_t nameLength = Le16(h + 28);
      // This byte holds the low eight Unix permission bits, and 0x100 adds owner read. For 0775
      // the byte is 0375 octal and the stored mode 0775; SARC_Extract then drops group and other
      // write, leaving 0755.
      if (h[40]) {
        if (nameLength > 255 || !ReadAt(f, at + 46, name, nameLength)) return kSarcCorrupt;
        name[nameLength] = 0;
        // The central directory follows the local headers, so the member is already listed. With
        // duplicate names the last one gets the mode.
        if (SarcItem* m = Newest(&a->memberList, name, kSarcMember))
          static_cast<SarcMember*>(m->value)->mode = uint16_t(0x100 + h[40]);
      }
      // The record is 46 fixed bytes followed by the name, the extra field and the comment.
      at += 46 + long(nameLength) + long(Le16(h + 30)) + long(Le16(h + 32));
    } else if (s == 0x06054b50) {
      uint8_t h[22];
      return ReadAt(f, at, h, 22) ? 0 : kSarcCorrupt;
    } else {
      return kSarcCorrupt;
    }
  }
}

int ReadTar(SignedArchive* a) {
  FILE* f = File(a);
  long size = FileSize(f);
  if (size < 0) return kSarcCorrupt;
  long at = 0;
  uint8_t h[512];
  for (;;) {
    // A header that cannot be read in full ends the walk just as a zero block does, and both count
    // as success. An empty file thus gives an archive without members.
    if (!ReadAt(f, at, h, 512) || h[0] == 0) return 0;
    // The name field is 100 bytes and may fill them without a terminator, so one byte is added for
    // it. A space ends the name too.
    char name[101];
    size_t n = 0;
    while (n < 100 && h[n] && h[n] != ' ') name[n] = char(h[n]), n++;
    name[n] = 0;
    // The size is octal text in the 12 bytes from offset 124, possibly padded with spaces in
    // front.
    size_t i = 124;
    while (i < 136 && h[i] == ' ') i++;
    int64_t length = 0;
    while (i < 136 && h[i] >= '0' && h[i] <= '7') length = length * 8 + (h[i++] - '0');
    int rc = AddMember(a, name, 0, int64_t(at) + 512, length, size);
    if (rc != 0) return rc;
    // Data is padded to whole 512-byte blocks. A size of 1750 octal is 1000 bytes, rounded up to
    // 1024, so the next header is 1536 bytes further on.
    at += 512 + long((length + 511) / 512 * 512);
  }
}

// ---- digests ----

void Sha1(const char* data, size_t n, uint8_t out[20]) {
  SCRY_Sha1Buffer(out, reinterpret_cast<const uint8_t*>(data), uint32_t(n));
}

// The data's text up to the first line that is empty (begins with LF).
// The length of the text at p up to the empty line that ends it, without
// that line or with it; lines end in LF or CR LF.
size_t UpToEmptyLine(const char* p, const char* end, bool withEmptyLine = false) {
  for (const char* q = p; q < end; q++) {
    if (*q != '\n') continue;
    // In "Name: a", LF, "X: 1", LF, LF the empty line's LF is at offset 13, so the result is 13
    // without it and 14 with it. The next test does the same for CR LF, where the empty line takes
    // two bytes.
    if (q == p || q[-1] == '\n') return size_t(q - p) + (withEmptyLine ? 1 : 0);
    if (q[-1] == '\r' && (q - 1 == p || (q - 2 >= p && q[-2] == '\n')))
      return size_t(q - 1 - p) + (withEmptyLine ? 2 : 0);
  }
  // Without an empty line the part runs to the end of the data, and both forms give the same
  // length.
  return size_t(end - p);
}

// A manifest part's digests as both signature-file forms name them: the
// older without the empty line that ends the part, the newer with it. The
// first member lets the record keep it as a SarcDigest.
struct PartDigest {
  SarcDigest digest;
  uint8_t withEmptyLine[20];
};

// Has to run on the text before Lines does, because Lines overwrites line ends with zeros and the
// digests would change. The caller owns the result and releases it with free().
PartDigest* DigestPart(const char* p, const char* end) {
  auto* d = static_cast<PartDigest*>(calloc(1, sizeof(PartDigest)));
  if (!d) return nullptr;
  Sha1(p, UpToEmptyLine(p, end), d->digest.sha1);
  Sha1(p, UpToEmptyLine(p, end, true), d->withEmptyLine);
  d->digest.sha1Length = 20;
  return d;
}

// Either form of the digest is accepted. The argument must be a record made by DigestPart, from
// sectionList or manifestDigest; a plain SarcDigest such as manifestList holds is too small for
// the cast.
bool MatchesPart(const SarcDigest* part, const uint8_t want[20]) {
  auto* d = reinterpret_cast<const PartDigest*>(part);
  return memcmp(d->digest.sha1, want, 20) == 0 || memcmp(d->withEmptyLine, want, 20) == 0;
}

// 20 bytes from base64, or -7889.
int Decode20(const std::string& text, uint8_t out[20]) {
  uint32_t n = 0;
  uint8_t* bytes = SB64_Decode(text.c_str(), &n);
  // Text that decodes to some other length, say 16 bytes, is refused and out stays untouched.
  int rc = bytes && n == 20 ? 0 : kSarcCorrupt;
  if (rc == 0) memcpy(out, bytes, 20);
  free(bytes);
  return rc;
}

// ---- lines ----

struct Lines {
  char* p;
  char* end;
  // The next line, cut in place at its first CR or LF; null at the end.
  char* Next() {
    while (p < end && *p == 0) p++;
    // Zero bytes in front of a line are skipped, so null means the data is used up. An empty line
    // comes back as an empty string instead, which the callers take as the end of a section.
    if (p >= end) return nullptr;
    char* line = p;
    char* q = p;
    while (q < end && *q != '\r' && *q != '\n') q++;
    if (q < end && *q == '\r' && q + 1 < end && q[1] == '\n') {
      q[0] = q[1] = 0;
      p = q + 2;
    } else if (q < end) {
      *q = 0;
      p = q + 1;
    } else {
      // The last line has no line end to overwrite, so its terminator is the byte at end. The
      // buffer must therefore have a zero just past its stated length; ReadMetaFiles appends one.
      p = end;
    }
    return line;
  }
  // The start of the next line, without taking it.
  char* Peek() {
    // Does not cut anything, so the caller can still digest the coming section from the returned
    // position.
    char* q = p;
    while (q < end && *q == 0) q++;
    return q < end ? q : nullptr;
  }
};

void Split(const char* line, std::string* key, std::string* value) {
  // The key ends at the first blank, tab or colon and the value starts after the whole run of
  // them; later colons stay. "Time: 10:30 " gives "Time" and "10:30". A line with no separator
  // gives an empty value.
  size_t n = strcspn(line, " \t:");
  key->assign(line, n);
  const char* v = line + n;
  v += strspn(v, " \t:");
  value->assign(v);
  while (!value->empty() && (value->back() == ' ' || value->back() == '\t')) value->pop_back();
}

bool Is(const std::string& key, const char* name) { return XP_CompareNoCase(key.c_str(), name) == 0; }

// A null section files the attribute under the main section, which is how SARC_FindInfo tells it
// from an entry's attributes.
int AddInfo(SignedArchive* a, const char* section, const std::string& key, const std::string& value) {
  auto* info = static_cast<SarcInfo*>(calloc(1, sizeof(SarcInfo)));
  if (!info) return kSarcNoMemory;
  info->key = strdup(key.c_str());
  info->value = strdup(value.c_str());
  info->valueLength = int32_t(value.size());
  // On success the list owns info and its strings. Either strdup may have failed, and free()
  // accepts the null.
  if (!info->key || !info->value || !Add(&a->infoList, section, kSarcInfo, sizeof(SarcInfo), info)) {
    free(info->key), free(info->value), free(info);
    return kSarcNoMemory;
  }
  return 0;
}

// The main section's lines after the first; the SHA-1 value it names.
int ReadMain(SignedArchive* a, Lines* lines, std::string* sha1) {
  // Reads up to the empty line that closes the main section, leaving lines at the first named
  // section.
  while (char* line = lines->Next()) {
    if (!*line) break;
    if (strlen(line) > size_t(kMaxLine)) continue;
    std::string key, value;
    Split(line, &key, &value);
    // The newer name of the main section's digest in a signature file.
    if (Is(key, "sha1-digest") || Is(key, "sha-digest") || Is(key, "sha-1-digest-manifest-main-attributes"))
      *sha1 = value;
    // Digest lines are recorded as attributes as well. Manifest and signature files share
    // infoList, and the manifest is read first, so its value is the first one SARC_FindInfo meets.
    int rc = AddInfo(a, nullptr, key, value);
    if (rc != 0) return rc;
  }
  return 0;
}

int Report(SignedArchive* a, int code, const char* path, const char* entry, bool* stop) {
  // Having a callback is what makes the reading stop after a problem. Without one the caller goes
  // on to the next section, and the result is 0 in both cases.
  if (a->errorCallback) {
    a->errorCallback(code, a, path, entry, SARC_ErrorText(code));
    *stop = true;
  }
  return 0;
}

// For a manifest this fills manifestList and sectionList, and signer and path may be null. For a
// signature file it fills the signer's digestList and compares each digest with the manifest
// section of the same name.
int ReadSections(SignedArchive* a, Lines* lines, bool manifest, SarcSigner* signer, const char* path) {
  for (;;) {
    char* first = lines->Peek();
    if (!first) return 0;
    // Skip the empty lines between sections.
    if (*first == '\n' || *first == '\r') {
      lines->Next();
      continue;
    }
    std::unique_ptr<PartDigest, decltype(&free)> sectionDigest(nullptr, &free);
    // Must come before the first Next(), which would cut the text being digested.
    if (manifest && XP_CompareNoCaseN(first, "Name:", 5) == 0) {
      sectionDigest.reset(DigestPart(first, lines->end));
      if (!sectionDigest) return kSarcNoMemory;
    }
    std::string name, sha1;
    while (char* line = lines->Next()) {
      if (!*line) break;
      if (strlen(line) > size_t(kMaxLine)) continue;
      std::string key, value;
      Split(line, &key, &value);
      if (Is(key, "name")) {
        // Attributes below are filed under the name read so far, so an entry's attributes are
        // found by its name only when the Name line comes before them.
        name = value;
      } else if (Is(key, "sha1-digest") || Is(key, "sha-digest") || Is(key, "sha-1-digest")) {
        sha1 = value;
      } else if (Is(key, "md5-digest") || Is(key, "digest-algorithms") || Is(key, "hash-algorithms")) {
      } else if (manifest) {
        int rc = AddInfo(a, name.c_str(), key, value);
        if (rc != 0) return rc;
      }
    }
    // A record is made even for a section without a SHA-1 value. Its sha1Length then stays 0; 20
    // means a usable digest and 1 a comparison that failed.
    auto* d = static_cast<SarcDigest*>(calloc(1, sizeof(SarcDigest)));
    if (!d) return kSarcNoMemory;
    if (!sha1.empty()) {
      if (Decode20(sha1, d->sha1) != 0) {
        free(d);
        return kSarcCorrupt;
      }
      d->sha1Length = 20;
    }
    if (manifest) {
      if (!Add(&a->manifestList, name.c_str(), kSarcManifestEntry, sizeof(SarcDigest), d))
        return free(d), kSarcNoMemory;
      if (sectionDigest) {
        if (!Add(&a->sectionList, name.c_str(), kSarcSection, sizeof(PartDigest), &sectionDigest->digest))
          return kSarcNoMemory;
        // The list now owns the record. The digest is the first member of PartDigest, so the
        // list's free() gets the address calloc returned.
        sectionDigest.release();
      }
      continue;
    }
    // Added before the comparison, so the signer lists the entry whatever the comparison gives.
    SarcItem* mine = Add(&signer->digestList, name.c_str(), kSarcSignerEntry, sizeof(SarcDigest), d);
    if (!mine) return free(d), kSarcNoMemory;
    bool stop = false;
    SarcItem* section = Newest(&a->sectionList, name.c_str(), kSarcSection);
    if (!section) {
      Report(a, kSarcNoManifestEntry, path, name.c_str(), &stop);
    } else if (d->sha1Length == 20) {
      auto* s = static_cast<SarcDigest*>(section->value);
      // Sections start with length 20, so another value means an earlier signature file already
      // failed on this one.
      if (s->sha1Length != 20) return kSarcCorrupt;
      if (!MatchesPart(s, d->sha1)) {
        Report(a, kSarcBadHash, path, name.c_str(), &stop);
        // The mark goes on the signer's entry, the section and the manifest entry.
        // SARC_VerifyDigest reads the last of these and answers kSarcBadHash whatever the file
        // contains.
        d->sha1Length = 1;
        s->sha1Length = 1;
        if (SarcItem* entry = Newest(&a->manifestList, name.c_str(), kSarcManifestEntry))
          static_cast<SarcDigest*>(entry->value)->sha1Length = 1;
      }
    }
    // A reported problem ends the reading but not with an error code; the marks above carry the
    // result.
    if (stop) return 0;
  }
}

// Pairs a signature file with its block: "META-INF/A.SF" and "META-INF/A.RSA" both give "A". Just
// the last extension goes, so "a.b.sf" gives "a.b".
std::string BaseName(const char* path) {
  if (!path) return {};
  const char* slash = nullptr;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') slash = p;
  std::string base = slash ? slash + 1 : path;
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

int ParseManifest(SignedArchive* a, char* data, int32_t length) {
  // An archive has one manifest; a second would replace the digests that signature files were
  // compared with.
  if (a->manifestDigest) return kSarcInconsistent;
  PartDigest* main = DigestPart(data, data + length);
  if (!main) return kSarcNoMemory;
  // Stored before anything can fail below, so SARC_Free releases it on every path.
  a->manifestDigest = &main->digest;
  Lines lines{data, data + length};
  // The version line has already been recognized by SARC_ParseMetaFile and is not kept as an
  // attribute.
  lines.Next();
  std::string ignored;
  int rc = ReadMain(a, &lines, &ignored);
  return rc != 0 ? rc : ReadSections(a, &lines, true, nullptr, nullptr);
}

// Needs the manifest's digests, and a base name no other signer has, since that name is what ties
// the block to this signer.
int ParseSignatureFile(SignedArchive* a, char* data, int32_t length, const char* path) {
  if (!a->manifestDigest) return kSarcInconsistent;
  std::string name = BaseName(path);
  for (SarcItem* item : a->signerList.items)
    if (item->name && name == item->name) return kSarcInconsistent;
  auto* signer = new (std::nothrow) SarcSigner{};
  if (!signer) return kSarcNoMemory;
  // Stays negative until VerifyBlock succeeds, and VerifyEntry and EntryCertificates pass over
  // such signers.
  signer->status = -1;
  signer->name = strdup(name.c_str());
  signer->sfDigest = static_cast<uint8_t*>(malloc(20));
  if (!signer->name || !signer->sfDigest) {
    free(signer->name), free(signer->sfDigest);
    delete signer;
    return kSarcNoMemory;
  }
  // Covers the whole file, as the signature does, and so must be taken before the lines are cut.
  // VerifyBlock checks the signature against it.
  Sha1(data, size_t(length), signer->sfDigest);
  signer->sfDigestLength = 20;
  // From here the archive owns the signer, so the later error returns do not free it.
  if (!Add(&a->signerList, name.c_str(), kSarcSigner, 28, signer)) {
    free(signer->name), free(signer->sfDigest);
    delete signer;
    return kSarcNoMemory;
  }
  Lines lines{data, data + length};
  lines.Next();
  std::string sha1;
  int rc = ReadMain(a, &lines, &sha1);
  if (rc != 0) return rc;
  // A signature file may leave this digest out; the sections are then compared one by one all the
  // same.
  if (!sha1.empty()) {
    uint8_t want[20];
    if (Decode20(sha1, want) != 0) return kSarcCorrupt;
    if (!MatchesPart(a->manifestDigest, want)) {
      a->status = kSarcMetaFailed;
      return kSarcMetaFailed;
    }
  }
  return ReadSections(a, &lines, false, signer, path);
}

// ---- signature blocks ----

struct Verify {
  // Carries the arguments and results of one verification to the browser thread and back. The ran
  // flag tells VerifyBlock whether the forwarded call happened.
  SecPkcs7Info* info;
  SecDatum digest;
  int32_t error;
  int result;
  bool ran;
};

intptr_t RunVerify(void* arg) {
  auto* v = static_cast<Verify*>(arg);
  SERR_Set(v->error);
  v->result = SPKCS7_VerifyDetachedSignature(v->info, SCERT_USAGE_OBJECT_SIGNER, &v->digest, SPKCS7_DIGEST_SHA1, 1);
  // Saved here because the code is read on the thread that ran the check; VerifyBlock sets it
  // again on its own.
  v->error = SERR_Get();
  v->ran = true;
  return 0;
}

// Stores a copy of the DER and a reference of its own, so the caller keeps and later releases the
// one it has. The certificate must not be null, since its DER is read at once.
int AddCert(SarcSigner* s, uint32_t kind, SecCertificate* cert) {
  auto* c = static_cast<SarcCertItem*>(calloc(1, sizeof(SarcCertItem)));
  if (!c) return kSarcNoMemory;
  const SecDatum* der = SUI_CertDer(cert);
  // Asking for at least one byte makes a null result mean lack of memory, even for an empty DER.
  c->der = static_cast<uint8_t*>(malloc(der->len ? der->len : 1));
  if (!c->der) return free(c), kSarcNoMemory;
  memcpy(c->der, der->data, der->len);
  c->length = int32_t(der->len);
  c->cert = SARC_ForwardAddRef(cert);
  if (!Add(&s->certList, nullptr, kind, sizeof(SarcCertItem), c)) {
    free(c->der);
    SARC_ForwardRelease(c->cert);
    free(c);
    return kSarcNoMemory;
  }
  return 0;
}

int VerifyBlock(SignedArchive* a, SarcSigner* s, char* data, int32_t length) {
  if (!a || !s) return kSarcInconsistent;
  // Both are negative from the start, so each early failure leaves the archive and the signer
  // unverified.
  a->status = s->status = -1;
  if (!a->window) a->window = FE_BackgroundContext();
  SecDatum der = {0, reinterpret_cast<uint8_t*>(data), uint32_t(length)};
  SecPkcs7Info* info = SPKCS7_DecodeItem(&der, nullptr, nullptr, nullptr, a->window, nullptr, nullptr, nullptr);
  int rc = 0;
  int type = info ? SPKCS7_ContentType(info) : 0;
  auto* sd = type == SPKCS7_SIGNED ? static_cast<SecPkcs7SignedData*>(info->content) : nullptr;
  if (!info || type == SPKCS7_ENCRYPTED || !sd || !sd->signerInfos || !sd->signerInfos[0]) {
    rc = kSarcPkcs7;
  } else {
    // v is on this stack and RunVerify writes to it, so this relies on the forwarded call being
    // finished when lk_RunOnBrowserThread returns.
    Verify v = {info, {0, s->sfDigest, s->sfDigestLength}, 0, 0, false};
    // On the browser thread when it runs one, else here.
    lk_RunOnBrowserThread(RunVerify, &v);
    if (!v.ran) RunVerify(&v);
    SERR_Set(v.error);
    if (v.result) {
      a->status = s->status = 0;
      // This pointer is borrowed from info. AddCert and the chain walk take references of their
      // own, so info can be released at the end.
      SecCertificate* cert = SUI_Pkcs7SignerCert(info);
      if (!cert) {
        rc = kSarcPkcs7;
      } else if ((rc = AddCert(s, kSarcSignerCert, cert)) == 0) {
        SecCertificate* at = SARC_ForwardAddRef(cert);
        // The chain begins with the signer's certificate and follows issuers until one is its own
        // issuer or none is found. Leaf, intermediate and root give three items, the root once.
        // The limit of 16 ends a chain that loops.
        for (int depth = 0; at && rc == 0 && depth < 16; depth++) {
          rc = AddCert(s, kSarcChainCert, at);
          SecCertificate* issuer = SARC_ForwardFindIssuer(at, SCERT_Now(), SCERT_USAGE_OBJECT_SIGNER);
          bool self = issuer == at;
          SARC_ForwardRelease(at);
          at = self ? nullptr : issuer;
          // A self-issued certificate comes back with a second reference, which must go too.
          if (self && issuer) SARC_ForwardRelease(issuer);
        }
        // Still set when the depth limit or a failed AddCert ended the walk.
        if (at) SARC_ForwardRelease(at);
      }
    } else {
      int32_t error = SERR_Get();
      rc = error;
      // Callers test status for being below 0, so a zero or positive error code is stored as -1.
      a->status = s->status = error <= -1 ? error : -1;
      if (rc == 0) rc = -1;
    }
  }
  // Says that a check took place, not that it succeeded; SARC_CertInfo gives no certificate texts
  // for an archive before it.
  a->signatureProcessed = 1;
  s->processed = 1;
  if (info) SPKCS7_Release(info);
  return rc;
}

// ---- meta files in the archive ----

// Inflates into a buffer that grows up to the cap.
int InflateMeta(std::string* data) {
  z_stream z = {};
  // Negative window bits select raw deflate data, which is how zip stores it, without a zlib
  // header.
  if (inflateInit2(&z, -15) != Z_OK) return kSarcGeneral;
  std::string out(std::max<size_t>(data->size() * 4, 4096), '\0');
  z.next_in = reinterpret_cast<Bytef*>(data->data());
  z.avail_in = uInt(data->size());
  int rc;
  for (;;) {
    // Set again on each round, because resizing may have moved the buffer; total_out is where the
    // output continues.
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = uInt(out.size() - z.total_out);
    rc = inflate(&z, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    // Only a full output buffer is worth another round. Space left over means the input stopped
    // short or is damaged, and a buffer at the cap may not grow.
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || z.avail_out != 0 || out.size() >= kSarcMetaCap) {
      inflateEnd(&z);
      return kSarcGeneral;
    }
    // For 2000 compressed bytes the sizes tried are 8000, 16000, 32000 and so on, up to the cap.
    out.resize(std::min<size_t>(out.size() * 2, kSarcMetaCap));
  }
  out.resize(z.total_out);
  if (inflateEnd(&z) != Z_OK) return kSarcGeneral;
  // The caller's data is replaced on success only.
  data->swap(out);
  return 0;
}

bool HasExtension(const char* name, const char* ext) {
  if (strncmp(name, "META-INF", 8) != 0 || strlen(name) <= 8) return false;
  const char* rest = name + 8;
  if (*rest == '/' || *rest == '\\') rest++;
  // The extension starts at the first dot, so "META-INF/a.sf" matches "sf" while "META-INF/a.b.sf"
  // does not.
  const char* dot = strchr(rest, '.');
  return dot && XP_CompareNoCase(dot + 1, ext) == 0;
}

int ReadMetaFiles(SignedArchive* a, const char* ext) {
  if (a->memberList.items.empty()) return kSarcNoPath;
  int first = 0;
  for (SarcItem* item : a->memberList.items) {
    if (!item->name || !HasExtension(item->name, ext)) continue;
    auto* m = static_cast<SarcMember*>(item->value);
    // Parsing tells the file kinds apart by their first bytes, so an empty one is an error.
    if (m->length == 0) return kSarcCorrupt;
    std::string data;
    // The length comes from the archive and can be close to 2 GB, so running out of memory is an
    // expected outcome here.
    try {
      data.assign(size_t(m->length), '\0');
    } catch (const std::bad_alloc&) {
      return kSarcNoMemory;
    }
    if (!ReadAt(File(a), m->dataOffset, data.data(), data.size())) return kSarcCorrupt;
    if (m->method == 8) {
      int rc = InflateMeta(&data);
      if (rc != 0) return rc;
    } else if (m->method != 0) {
      return kSarcCorrupt;
    }
    int32_t length = int32_t(data.size());
    // The parsers treat the data as a C string and need this zero, which length does not count.
    data.push_back('\0');
    int rc = SARC_ParseMetaFile(data.data(), length, item->name, "url", a);
    // A file that fails to parse does not keep the others from being read; the first error is what
    // the caller gets.
    if (rc < 0 && first == 0) first = rc;
  }
  return first;
}

bool Matches(const SignedArchiveCursor* c, const SarcItem* item) {
  if (!c->pattern || !*c->pattern) return true;
  // An item without a name matches an empty or null pattern only.
  if (!item->name) return false;
  // The asterisk alone makes a pattern a wildcard; any other text has to equal the name exactly.
  if (!strchr(c->pattern, '*')) return strcmp(item->name, c->pattern) == 0;
  return XP_ShellPatternCheck(c->pattern) == XP_SHEXP_VALID && XP_ShellMatch(item->name, c->pattern, false) == 0;
}

SarcList* ListOf(SignedArchive* a, uint32_t kind) {
  switch (kind) {
    case kSarcManifestEntry: return &a->manifestList;
    case kSarcMember: return &a->memberList;
    case kSarcSection: return &a->sectionList;
    case kSarcSigner: return &a->signerList;
    default: return &a->infoList;
  }
}

// The items a walk of list visits, in order: by name in the bucket, else
// in insertion order.
const std::vector<SarcItem*>& Walk(const SignedArchiveCursor* c, const SarcList* list) {
  // An exact name needs one bucket only, and duplicates then come newest first, unlike the
  // insertion order below. Matches still has to sort out the other names in the bucket.
  if (c->pattern && *c->pattern && !strchr(c->pattern, '*')) return list->buckets[SARC_HashName(c->pattern)];
  return list->items;
}

}  // namespace

// Hashes the letters before the first dot, backwards as far as a slash. "ab.c" gives 98 for b,
// then 97 + 37 * 98 = 3723, which is bucket 139. Names without a dot, empty names and null share
// bucket 0. A dot in first place is not counted.
uint32_t SARC_HashName(const char* name) {
  if (!name || !*name) return 0;
  const char* dot = strchr(name + 1, '.');
  if (!dot) return 0;
  uint32_t h = 0;
  for (const char* p = dot - 1; p >= name && *p != '/' && *p != '\\'; p--) h = uint32_t(uint8_t(*p)) + 37u * h;
  return h % 256;
}

SignedArchive* SARC_New() { return new (std::nothrow) SignedArchive{}; }

void SARC_Free(SignedArchive* a) {
  if (!a) return;
  // SARC_Extract may have left the file open.
  if (a->file) fclose(File(a));
  free(a->url);
  free(a->filename);
  FreeList(&a->infoList);
  FreeList(&a->sectionList);
  FreeList(&a->manifestList);
  FreeList(&a->memberList);
  FreeList(&a->signerList);
  free(a->manifestDigest);
  delete a;
}

int SARC_SetCallback(int kind, SignedArchive* a, SarcErrorCallback fn) {
  if (kind != 1 || !a) return -1;
  a->errorCallback = fn;
  return 0;
}

int SARC_SetWindow(SignedArchive* a, ViewContext* window) {
  if (a) a->window = window ? window : FE_BackgroundContext();
  return 0;
}

const char* SARC_GetUrl(SignedArchive* a) { return a ? a->url : nullptr; }

int SARC_Open(uint32_t format, const char* path, const char* url, SignedArchive* a) {
  if (!path || !a) return kSarcGeneral;
  FILE* f = XP_FileOpenByType(path, XPFile_AnyPath, "rb");
  if (!f) return kSarcNotFound;
  if (format == 0) {
    size_t n = strlen(path);
    // The test is case-sensitive, and anything that does not end in ".tar" is read as a zip.
    format = n >= 4 && strcmp(path + n - 4, ".tar") == 0 ? 3 : 2;
  }
  a->format = format;
  free(a->url);
  a->url = Dup(url);
  free(a->filename);
  a->filename = strdup(path);
  a->file = f;
  int rc = format == 2 ? ReadZip(a) : format == 3 ? ReadTar(a) : kSarcCorrupt;
  rewind(f);
  if (rc == 0) {
    if (format != 2 && format != 3) rc = kSarcCorrupt;
    // The order matters: signature files need the manifest's digests, and blocks need the signer
    // that their signature file creates.
    for (const char* ext : {"mf", "sf", "rsa", "dsa"}) {
      if (rc < 0) break;
      int r = ReadMetaFiles(a, ext);
      // An archive without members has no meta files to read.
      if (r < 0 && !(r == kSarcNoPath && a->memberList.items.empty())) rc = r;
    }
  }
  fclose(f);
  // Later extraction opens the file again by filename, so the stored path has to stay valid.
  a->file = nullptr;
  // When reading went well the result is the outcome of the signature check.
  return rc < 0 ? rc : a->status;
}

int SARC_ParseMetaFile(char* data, int32_t length, const char* path, const char* url, SignedArchive* a) {
  if (!a || !data || length < 0) return kSarcGeneral;
  if (!a->filename && path) a->filename = strdup(path);
  if (!a->url && url) a->url = strdup(url);
  // The first bytes decide what the data is, not the path. Whatever starts with neither version
  // line is taken as a signature block.
  if (XP_CompareNoCaseN(data, "Manifest-Version: ", 18) == 0) return ParseManifest(a, data, length);
  if (XP_CompareNoCaseN(data, "Signature-Version: ", 19) == 0) return ParseSignatureFile(a, data, length, path);
  if (length <= 128) return kSarcBadSignatureFile;
  if (!a->manifestDigest) return kSarcInconsistent;
  SarcSigner* signer = nullptr;
  if (path) {
    std::string name = BaseName(path);
    for (SarcItem* item : a->signerList.items)
      if (item->name && name == item->name) signer = static_cast<SarcSigner*>(item->value);
  } else if (!a->signerList.items.empty()) {
    // Without a path there is no base name to match, so the first signer is used.
    signer = static_cast<SarcSigner*>(a->signerList.items[0]->value);
  }
  if (!signer) return kSarcInconsistent;
  if (length > kMaxBlock) return kSarcBadSignatureFile;
  return VerifyBlock(a, signer, data, length);
}

int SARC_VerifyFile(const char* path) {
  SignedArchive* a = SARC_New();
  if (!a) return -1;
  int rc = SARC_Open(0, path, "", a);
  if (rc == 0) rc = a->status;
  SARC_Free(a);
  return rc;
}

int SARC_Extract(SignedArchive* a, const char* name, const char* outPath) {
  if (!a || !name || !outPath) return kSarcGeneral;
  // The file opened here stays in the record for further extractions, and with it one shared read
  // position. Threads that work on one archive at once need ReadMember instead.
  if (!a->file) {
    a->file = a->filename ? XP_FileOpenByType(a->filename, XPFile_AnyPath, "rb") : nullptr;
    if (!a->file) return kSarcNotFound;
  }
  SarcItem* item = Newest(&a->memberList, name, kSarcMember);
  if (!item) return kSarcNoPath;
  auto* m = static_cast<SarcMember*>(item->value);
  FILE* in = File(a);
  FILE* out = fopen(outPath, "wb");
  if (!out) return kSarcDisk;
  std::string block(kCopyBlock, '\0');
  int rc = 0;
  if (fseek(in, m->dataOffset, SEEK_SET) != 0) rc = kSarcCorrupt;
  if (rc == 0 && m->method == 0) {
    for (int32_t left = m->length; left > 0 && rc == 0;) {
      // A stored member of 70000 bytes goes out as 32768, 32768 and 4464.
      size_t n = std::min<size_t>(size_t(left), kCopyBlock);
      if (fread(block.data(), 1, n, in) != n || fwrite(block.data(), 1, n, out) != n) rc = kSarcDisk;
      left -= int32_t(n);
    }
  } else if (rc == 0) {
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK) {
      rc = kSarcGeneral;
    } else {
      std::string input(kInflateIn, '\0');
      int zr = Z_OK;
      for (int32_t left = m->length; rc == 0 && zr != Z_STREAM_END;) {
        // New input is read only when zlib has used up the last block. Running out of the member's
        // bytes before the end of the stream means a corrupt member.
        if (z.avail_in == 0) {
          size_t n = std::min<size_t>(size_t(left), kInflateIn);
          if (n == 0 || fread(input.data(), 1, n, in) != n) {
            rc = kSarcCorrupt;
            break;
          }
          left -= int32_t(n);
          z.next_in = reinterpret_cast<Bytef*>(input.data());
          z.avail_in = uInt(n);
        }
        z.next_out = reinterpret_cast<Bytef*>(block.data());
        z.avail_out = uInt(kCopyBlock);
        zr = inflate(&z, Z_NO_FLUSH);
        if (zr != Z_OK && zr != Z_STREAM_END) rc = kSarcCorrupt;
        // The output buffer starts afresh each round, so this is what the round produced.
        size_t produced = kCopyBlock - z.avail_out;
        if (rc == 0 && produced && fwrite(block.data(), 1, produced, out) != produced) rc = kSarcDisk;
      }
      if (inflateEnd(&z) != Z_OK && rc == 0) rc = kSarcCorrupt;
    }
  }
  // Buffered bytes are written out here, so a full disk may not show until now.
  if (fclose(out) != 0 && rc == 0) rc = kSarcDisk;
  // The archive's permissions, never writable by group or others.
  if (rc == 0 && m->mode) chmod(outPath, mode_t(0400 | (m->mode & 0xff & ~022)));
  return rc;
}

int SARC_ExtractVerified(SignedArchive* a, const char* name, const char* outPath) {
  if (!a || a->format > 3) return kSarcCorrupt;
  // The digest is taken from the file as written to disk, so outPath can already exist when this
  // returns an error.
  int rc = SARC_Extract(a, name, outPath);
  if (rc != 0) return rc;
  SarcDigest d = {};
  rc = SARC_DigestFile(outPath, &d);
  return rc != 0 ? rc : SARC_VerifyDigest(a, name, &d);
}

// The caller releases the result with free(). The MD5 part stays zero.
SarcDigest* SARC_DigestData(const uint8_t* data, int32_t length) {
  auto* d = static_cast<SarcDigest*>(calloc(1, sizeof(SarcDigest)));
  if (!d) return nullptr;
  SCRY_Sha1Buffer(d->sha1, data, uint32_t(length));
  d->sha1Length = 20;
  return d;
}

int SARC_DigestFile(const char* path, SarcDigest* digest) {
  if (!path || !digest) return kSarcGeneral;
  FILE* f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "%s: %s\n", path, strerror(errno));
    return kSarcNotFound;
  }
  SMd5Context* md5 = SCRY_Md5NewContext();
  SSha1Context* sha = SCRY_Sha1NewContext();
  if (!md5 || !sha) {
    if (md5) SCRY_Md5DestroyContext(md5, 1);
    if (sha) SCRY_Sha1DestroyContext(sha, 1);
    fclose(f);
    return kSarcGeneral;
  }
  SCRY_Md5Begin(md5);
  SCRY_Sha1Begin(sha);
  std::string block(kCopyBlock, '\0');
  size_t n;
  while ((n = fread(block.data(), 1, block.size(), f)) > 0) {
    SCRY_Md5Update(md5, reinterpret_cast<uint8_t*>(block.data()), uint32_t(n));
    SCRY_Sha1Update(sha, reinterpret_cast<uint8_t*>(block.data()), uint32_t(n));
  }
  fclose(f);
  uint32_t len = 0;
  SCRY_Md5End(md5, digest->md5, &len, 16);
  digest->md5Length = 16;
  SCRY_Sha1End(sha, digest->sha1, &len, 20);
  digest->sha1Length = 20;
  SCRY_Md5DestroyContext(md5, 1);
  SCRY_Sha1DestroyContext(sha, 1);
  return 0;
}

int SARC_VerifyDigest(SignedArchive* a, const char* name, const SarcDigest* digest) {
  if (!a || !digest) return kSarcGeneral;
  if (a->status < 0) return kSarcBadSignatureFile;
  SarcItem* item = a->manifestList.items.empty() ? nullptr : Newest(&a->manifestList, name, kSarcManifestEntry);
  if (!item) return kSarcNoPath;
  auto* want = static_cast<SarcDigest*>(item->value);
  if (want->sha1Length == 1) return kSarcBadHash;
  // The manifest names the entry without a SHA-1 value, so there is nothing to compare.
  // VerifyEntry is stricter and refuses such entries beforehand.
  if (want->sha1Length == 0) return 0;
  return memcmp(want->sha1, digest->sha1, size_t(want->sha1Length)) == 0 ? 0 : kSarcBadHash;
}

int SARC_FindInfo(SignedArchive* a, const char* section, const char* key, char** value, int32_t* length) {
  if (!a || !key) return -1;
  for (SarcItem* item : a->infoList.items) {
    if (item->kind != kSarcInfo) continue;
    // A null section picks just the main attributes, which have no name; otherwise the names must
    // be equal.
    if (section ? !item->name || strcmp(item->name, section) != 0 : item->name != nullptr) continue;
    auto* info = static_cast<SarcInfo*>(item->value);
    if (XP_CompareNoCase(info->key, key) != 0) continue;
    // A copy, which the caller releases with free().
    if (value) *value = strdup(info->value);
    if (length) *length = info->valueLength;
    return 0;
  }
  return -1;
}

SarcSigner* SARC_FindSigner(SignedArchive* a, const char* name) {
  if (!a || !name) return nullptr;
  for (SarcItem* item : a->signerList.items)
    if (name[0] == '*' || (item->name && strcmp(item->name, name) == 0)) return static_cast<SarcSigner*>(item->value);
  return nullptr;
}

SignedArchiveCursor* SARC_CursorNew(SignedArchive* a, const char* pattern, uint32_t kind) {
  if (!a) return nullptr;
  // The pattern is copied, but the archive is not and must outlive the cursor.
  auto* c = new (std::nothrow) SignedArchiveCursor{a, Dup(pattern), kind, 0, 0};
  return c;
}

int SARC_CursorNext(SignedArchiveCursor* c, SarcItem** out) {
  if (out) *out = nullptr;
  if (!c || !out) return -1;
  SignedArchive* a = c->archive;
  // These kinds are kept per signer, so the walk goes through the signers and their lists; the
  // others have one list in the archive.
  bool perSigner = c->kind == kSarcSignerEntry || c->kind == kSarcSignerCert || c->kind == kSarcChainCert;
  if (!perSigner) {
    const std::vector<SarcItem*>& items = Walk(c, ListOf(a, c->kind));
    while (c->at < items.size()) {
      SarcItem* item = items[c->at++];
      if (item->kind == c->kind && Matches(c, item)) return *out = item, 0;
    }
    return -1;
  }
  while (c->signerAt < a->signerList.items.size()) {
    auto* s = static_cast<SarcSigner*>(a->signerList.items[c->signerAt]->value);
    // For signer certificates the walk is over the signed entries: the pattern names an entry, and
    // the answer is the certificate of a signer that lists it.
    const std::vector<SarcItem*>& items = c->kind == kSarcChainCert ? Walk(c, &s->certList) : Walk(c, &s->digestList);
    while (c->at < items.size()) {
      SarcItem* item = items[c->at++];
      if (c->kind == kSarcChainCert) {
        if (item->kind == kSarcChainCert) return *out = item, 0;
        continue;
      }
      if (item->kind != kSarcSignerEntry || !Matches(c, item)) continue;
      if (c->kind == kSarcSignerEntry) return *out = item, 0;
      // The signer's own certificate, once for the signer.
      c->at = items.size();
      // The place was just moved to the end, so the next call goes on with the next signer. Two
      // signers of "a.class" give two certificates, however many entries a wildcard matches.
      for (SarcItem* cert : s->certList.items)
        if (cert->kind == kSarcSignerCert) return *out = cert, 0;
    }
    c->signerAt++;
    c->at = 0;
  }
  return -1;
}

void SARC_CursorFree(SignedArchiveCursor* c) {
  if (!c) return;
  free(c->pattern);
  delete c;
}

const char* SARC_ErrorText(int code) {
  switch (code) {
    case kSarcGeneral: return "General JAR file error";
    case kSarcNotFound: return "JAR file not found";
    case kSarcCorrupt: return "Corrupt JAR file";
    case kSarcNoMemory: return "Out of memory";
    case kSarcDisk: return "Disk error (perhaps out of space)";
    case kSarcInconsistent: return "Inconsistent files in META-INF directory";
    case kSarcBadSignatureFile: return "Invalid digital signature file";
    case kSarcMetaFailed: return "JAR metadata failed verification";
    case kSarcNoManifestEntry: return "No Manifest entry for this JAR entry";
    case kSarcBadHash: return "Invalid Hash of this JAR entry";
    case kSarcPkcs7: return "Strange PKCS7 or RSA failure";
    case kSarcNoPath: return "Path not found inside JAR file";
    default: return FE_MessageText(code);
  }
}

// One of the two contexts is set, according to kind, and the functions below go by which pointer
// is not null.
struct SarcHash {
  int kind;
  SMd5Context* md5;
  SSha1Context* sha1;
};

SarcHash* SARC_HashBegin(int kind) {
  if (kind != 1 && kind != 2) return nullptr;
  auto* h = new (std::nothrow) SarcHash{kind, nullptr, nullptr};
  if (!h) return nullptr;
  if (kind == 1 ? !(h->md5 = SCRY_Md5NewContext()) : !(h->sha1 = SCRY_Sha1NewContext())) {
    delete h;
    return nullptr;
  }
  if (h->md5) SCRY_Md5Begin(h->md5);
  if (h->sha1) SCRY_Sha1Begin(h->sha1);
  return h;
}

SarcHash* SARC_HashUpdate(SarcHash* h, const uint8_t* data, uint32_t length) {
  if (!h || (!data && length)) return h;
  if (h->md5) SCRY_Md5Update(h->md5, data, length);
  if (h->sha1) SCRY_Sha1Update(h->sha1, data, length);
  return h;
}

// Uses up the hash: the context and h are gone afterwards, so h must not be passed on again. n is
// 16 for MD5 and 20 for SHA-1.
char* SARC_HashFinishBase64(SarcHash* h) {
  if (!h) return nullptr;
  uint8_t digest[20];
  uint32_t n = 0;
  if (h->md5) {
    SCRY_Md5End(h->md5, digest, &n, 16);
    SCRY_Md5DestroyContext(h->md5, 1);
  }
  if (h->sha1) {
    SCRY_Sha1End(h->sha1, digest, &n, 20);
    SCRY_Sha1DestroyContext(h->sha1, 1);
  }
  delete h;
  return SB64_Encode(digest, n);
}

char* SARC_EmptyQuery() { return nullptr; }

int SARC_CheckUnsupported(void*, void*, void*, void*) { return kSarcGeneral; }

namespace {

int OpenVerify(int mode, const char* path, const char* url, SignedArchive** out) {
  if (!out) return kSarcGeneral;
  *out = nullptr;
  if (mode != 0 || !path) return kSarcGeneral;
  SignedArchive* a = SARC_New();
  if (!a) return kSarcNoMemory;
  int rc = SARC_Open(0, path, url, a);
  // The caller gets a record only when reading and the signature check gave no negative code;
  // otherwise it is freed here and out stays null.
  if (rc < 0) {
    SARC_Free(a);
    return rc;
  }
  *out = a;
  return 0;
}

// Signed means a manifest digest that matches and a signer whose signature
// verified listing the entry; a manifest entry without a digest is not.
int VerifyEntry(SignedArchive* a, const char* name, const uint8_t* data, size_t length) {
  if (!a || !name || (!data && length) || length > size_t(INT32_MAX)) return kSarcGeneral;
  if (a->status < 0) return kSarcBadSignatureFile;
  SarcItem* item = a->manifestList.items.empty() ? nullptr : Newest(&a->manifestList, name, kSarcManifestEntry);
  // Asking for length 20 keeps out entries without a digest, for which SARC_VerifyDigest would
  // answer 0, and those marked as failed.
  if (!item || static_cast<SarcDigest*>(item->value)->sha1Length != 20) return kSarcNoPath;
  SarcDigest* digest = SARC_DigestData(data, int32_t(length));
  if (!digest) return kSarcNoMemory;
  int rc = SARC_VerifyDigest(a, name, digest);
  free(digest);
  if (rc != 0) return rc;
  bool listed = false;
  for (SarcItem* s : a->signerList.items) {
    auto* signer = static_cast<SarcSigner*>(s->value);
    // A listing counts only from a signer whose own signature verified.
    if (signer->status < 0) continue;
    for (SarcItem* d : signer->digestList.items)
      if (d->kind == kSarcSignerEntry && d->name && strcmp(d->name, name) == 0) listed = true;
  }
  return listed ? 0 : kSarcNoPath;
}

// Returns how many verified signers list the entry and have a certificate, visiting one
// certificate for each. The DER belongs to the archive, so a visitor that keeps it must copy it. A
// null visit just counts.
int EntryCertificates(SignedArchive* a, const char* name, SarcCertificateVisitor visit, void* closure) {
  if (!a || !name) return kSarcGeneral;
  int count = 0;
  for (SarcItem* s : a->signerList.items) {
    auto* signer = static_cast<SarcSigner*>(s->value);
    if (signer->status < 0) continue;
    bool lists = false;
    for (SarcItem* d : signer->digestList.items)
      if (d->kind == kSarcSignerEntry && d->name && strcmp(d->name, name) == 0) lists = true;
    if (!lists) continue;
    for (SarcItem* c : signer->certList.items) {
      if (c->kind != kSarcSignerCert) continue;
      auto* cert = static_cast<SarcCertItem*>(c->value);
      if (visit) visit(cert->der, size_t(cert->length), closure);
      ++count;
      break;
    }
  }
  return count;
}

int Attribute(SignedArchive* a, const char* section, const char* name, char** value, int32_t* length) {
  if (value) *value = nullptr;
  if (length) *length = 0;
  // The outputs are cleared first, so they are empty whenever the attribute is not found.
  return SARC_FindInfo(a, section, name, value, length) == 0 ? 0 : kSarcNoPath;
}

// Returns the number of matching entries, duplicates included, or a negative code. An empty
// pattern matches them all.
int ManifestNames(SignedArchive* a, const char* pattern, SarcNameVisitor visit, void* closure) {
  if (!a || !pattern) return kSarcGeneral;
  SignedArchiveCursor* c = SARC_CursorNew(a, pattern, kSarcManifestEntry);
  if (!c) return kSarcNoMemory;
  int count = 0;
  SarcItem* item = nullptr;
  while (SARC_CursorNext(c, &item) == 0) {
    if (visit) visit(item->name, closure);
    ++count;
  }
  SARC_CursorFree(c);
  return count;
}

// Reads the directory only: no manifest or signature is looked at, so the record says nothing
// about whether the archive is signed.
int OpenMembers(const char* path, SignedArchive** out) {
  if (!out) return kSarcGeneral;
  *out = nullptr;
  if (!path) return kSarcGeneral;
  SignedArchive* a = SARC_New();
  if (!a) return kSarcNoMemory;
  FILE* f = XP_FileOpenByType(path, XPFile_AnyPath, "rb");
  if (!f) {
    SARC_Free(a);
    return kSarcNotFound;
  }
  size_t n = strlen(path);
  a->format = n >= 4 && strcmp(path + n - 4, ".tar") == 0 ? 3 : 2;
  a->filename = strdup(path);
  a->file = f;
  int rc = a->filename ? (a->format == 2 ? ReadZip(a) : ReadTar(a)) : kSarcNoMemory;
  // ReadMember opens the file by name for itself, so the record does not hold it open.
  fclose(f);
  a->file = nullptr;
  if (rc < 0) {
    SARC_Free(a);
    return rc;
  }
  *out = a;
  return 0;
}

int MemberNames(SignedArchive* a, SarcNameVisitor visit, void* closure) {
  if (!a) return kSarcGeneral;
  int count = 0;
  for (SarcItem* item : a->memberList.items) {
    if (!item->name) continue;
    if (visit) visit(item->name, closure);
    ++count;
  }
  return count;
}

// Reads the member into memory; the file is opened for the call only, so
// the caller's threads may read members of one archive at once.
int ReadMember(SignedArchive* a, const char* name, uint8_t** data, size_t* length) {
  if (!data || !length) return kSarcGeneral;
  *data = nullptr;
  *length = 0;
  if (!a || !name || !a->filename) return kSarcGeneral;
  SarcItem* item = Newest(&a->memberList, name, kSarcMember);
  if (!item) return kSarcNoPath;
  auto* m = static_cast<SarcMember*>(item->value);
  if (m->method != 0 && m->method != 8) return kSarcCorrupt;
  std::string raw;
  try {
    raw.assign(size_t(m->length), '\0');
  } catch (const std::bad_alloc&) {
    return kSarcNoMemory;
  }
  FILE* f = XP_FileOpenByType(a->filename, XPFile_AnyPath, "rb");
  if (!f) return kSarcNotFound;
  // An empty member has nothing to read, so its offset is not even tried.
  bool read = raw.empty() || ReadAt(f, m->dataOffset, raw.data(), raw.size());
  fclose(f);
  if (!read) return kSarcCorrupt;
  if (m->method == 8) {
    // The same cap applies as for META-INF files, and a member that inflates beyond it is reported
    // as corrupt.
    int rc = InflateMeta(&raw);
    if (rc != 0) return kSarcCorrupt;
  }
  // The extra byte holds a zero that length does not count, and gives an empty member a real block
  // too. The caller releases it with free().
  auto* block = static_cast<uint8_t*>(malloc(raw.size() + 1));
  if (!block) return kSarcNoMemory;
  memcpy(block, raw.data(), raw.size());
  block[raw.size()] = 0;
  *data = block;
  *length = raw.size();
  return 0;
}

SignedArchive* NewRecord() { return SARC_New(); }

}  // namespace

// The records from openVerify, openMembers and newRecord all come from SARC_New, so closeVerified
// can release any of them. A record from newRecord starts empty and is filled through
// parseMetaEntry, in the order manifest, signature file, block.
void SUI_InstallArchiveOps() {
  FE_ArchiveOps ops{};
  ops.openVerify = OpenVerify;
  ops.verifyEntry = VerifyEntry;
  ops.entryCertificates = EntryCertificates;
  ops.attribute = Attribute;
  ops.errorMessage = SARC_ErrorText;
  ops.closeVerified = SARC_Free;
  ops.extractEntry = SARC_Extract;
  ops.manifestNames = ManifestNames;
  ops.openMembers = OpenMembers;
  ops.memberNames = MemberNames;
  ops.readMember = ReadMember;
  ops.newRecord = NewRecord;
  ops.parseMetaEntry = SARC_ParseMetaFile;
  FE_InstallArchiveOps(ops);
}

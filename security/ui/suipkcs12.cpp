// PKCS #12 files: passwords, file and token choices, import and export.
// Every copy of a password or of a file's contents made here is wiped
// before it is freed; none is logged or written to disk.
#include "security/ui/suipkcs12.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "runtime/fe_msg.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "security/ssl/pkcs12.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/secitem.h"
#include "security/token/secoid.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suipassword.h"

namespace {

// Moves certificates and keys between PKCS #12 files and tokens. An import runs as a chain:
// SUI_StartPkcs12Import settles the token, RunImport has a missing token password set up, and
// SUI_ImportPkcs12 gathers file and password for Decode, with ImportOlderForm as second try. The
// request travels through the dialogs as their argument, and the step that ends the chain frees it
// unless keep is set. An export is encoded in memory before a file is chosen. Failures are
// reported through the security library's current error, so cleanup code saves it first and sets
// it again afterwards.
void Wipe(char* text) {
  if (!text) return;
  // The pointer is volatile because nothing reads the text again before free, and a compiler may
  // drop plain stores of that kind.
  volatile char* p = text;
  while (*p) *p++ = 0;
  free(text);
}

// Null stands both for a cancelled prompt and for a window with no way to ask;
// SUI_Pkcs12AskPassword reports the two alike as a cancel.
char* Ask(ViewContext* window, XPMessageId prompt) {
  if (!window || !window->ops || !window->ops->askPassword) return nullptr;
  return window->ops->askPassword(window, FE_MessageText(prompt));
}

}  // namespace

// Called by Decode and also handed to the library as its callback. The text "ab", with or without
// a closing NUL, becomes 00 61 00 62 00 00 with length 6; the way back gives "ab" with length 2,
// its NUL lying outside the length. The pool may be null, as in Decode, which then releases the
// result itself.
int SUI_ConvertPkcs12Password(ArenaPool* pool, SecDatum* out, const SecDatum* in, int toBmp, int) {
  if (!out || !in || (in->len && !in->data)) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (toBmp) {
    // Charset 1 text: one UCS-2 character per byte.
    uint32_t n = in->len;
    while (n && in->data[n - 1] == 0) n--;
    // Closing zeros of the input were dropped above, so a text passed with its NUL does not end in
    // two zero characters. An empty password still yields the two closing bytes.
    if (!SDATUM_Alloc(pool, out, 2 * n + 2)) return -1;
    for (uint32_t i = 0; i < n; i++) {
      out->data[2 * i] = 0;
      out->data[2 * i + 1] = in->data[i];
    }
    out->data[2 * n] = out->data[2 * n + 1] = 0;
    out->len = 2 * n + 2;
    return 0;
  }
  if (in->len & 1) return SERR_Set(SECERR_INVALID_ARGS), -1;
  // One byte per character and one for the NUL, which is needed even when no zero character closes
  // the input.
  if (!SDATUM_Alloc(pool, out, in->len / 2 + 1)) return -1;
  uint32_t n = 0;
  for (uint32_t i = 0; i + 1 < in->len; i += 2) {
    uint32_t c = (uint32_t(in->data[i]) << 8) | in->data[i + 1];
    if (c == 0) break;
    // A character above 0xFF has no one-byte form, so 0x20AC comes back as '?'; the conversion to
    // text can lose information.
    out->data[n++] = c < 0x100 ? uint8_t(c) : uint8_t('?');
  }
  out->data[n] = 0;
  out->len = n;
  return 0;
}

// Without confirm the first answer is taken as it is. With confirm the loop leaves only on two
// equal answers or a cancel of either question, and both copies are wiped on each of those ways
// out.
SecDatum* SUI_Pkcs12AskPassword(int32_t promptId, ViewContext* window, int confirm) {
  XPMessageId prompt = promptId;
  for (;;) {
    char* first = Ask(window, prompt);
    if (!first) return SERR_Set(SECERR_USER_CANCELLED), nullptr;
    if (confirm) {
      char* again = Ask(window, 15295);
      if (!again) {
        Wipe(first);
        return SERR_Set(SECERR_USER_CANCELLED), nullptr;
      }
      bool same = strcmp(first, again) == 0;
      Wipe(again);
      if (!same) {
        Wipe(first);
        // Only the first question of the next round changes its text; the repeat question stays
        // 15295. Both are asked again.
        prompt = 15296;
        continue;
      }
    }
    uint32_t n = uint32_t(strlen(first));
    // An empty password still gets one byte of storage and length 0, so the caller can tell it
    // from null, which means no password.
    SecDatum* item = SDATUM_Alloc(nullptr, nullptr, n ? n : 1);
    if (item) {
      if (n) memcpy(item->data, first, n);
      item->len = n;
    }
    Wipe(first);
    return item;
  }
}

// ======================= files, nicknames, alerts =======================

namespace {

// A null text shows nothing, which is how a cancel passes through the error functions without an
// alert. The alert takes HTML, hence the escaping.
void ShowText(ViewContext* window, const char* text) {
  if (!text) return;
  HDLG_Alert(window, SUI_HtmlEscape(text).c_str());
}

// The callback owns the path and frees it. A null path leaves the name empty, and
// SUI_Pkcs12ChooseFile takes an empty name for a cancel.
void TakePath(ViewContext*, char* path, void* closure) {
  auto* file = static_cast<SuiPkcs12File*>(closure);
  if (path) snprintf(file->name, sizeof file->name, "%s", path);
  free(path);
}

SecDatum* TextItem(const char* text) {
  uint32_t n = uint32_t(strlen(text));
  SecDatum* item = SDATUM_Alloc(nullptr, nullptr, n ? n : 1);
  if (!item) return nullptr;
  if (n) memcpy(item->data, text, n);
  item->len = n;
  return item;
}

}  // namespace

SuiPkcs12File* SUI_Pkcs12ChooseFile(int import, ViewContext* window) {
  // Zeroed memory matters here: the name must be empty until TakePath fills it, or a dialog closed
  // without a choice would look like one.
  auto* file = static_cast<SuiPkcs12File*>(calloc(1, sizeof(SuiPkcs12File)));
  if (!file) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  const char* title = FE_MessageText(import ? kMsgFileNameToImport : kMsgFileNameToExport);
  if (FE_BrowseForFile(window, title, "*.p12", import != 0, false, TakePath, file) < 0 || !file->name[0]) {
    free(file);
    return SERR_Set(SECERR_USER_CANCELLED), nullptr;
  }
  file->file = import ? XP_FileOpenByType(file->name, XPFile_Temporary, "rb")
                      : XP_FileOpenByType(file->name, XPFile_Pkcs12, "wb");
  if (!file->file) {
    file->failed = true;
    file->error = SECERR_NO_MEMORY;
    free(file);
    return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  return file;
}

void SUI_Pkcs12CloseFile(SuiPkcs12File* file, int remove) {
  if (!file) return;
  if (file->file) fclose(file->file);
  // The file is closed before it is unlinked, and under the file type an export opens it with.
  // Imports pass 0 for remove, so the user's own file stays.
  if (remove) XP_FileUnlink(file->name, XPFile_Pkcs12);
  free(file);
}

// Writes *cancel only when there is no usable answer, so the caller must have set it to 0. The
// caller owns the returned item.
SecDatum* SUI_Pkcs12AskNickname(SecDatum* old, int* cancel, void* wincx) {
  auto* window = static_cast<ViewContext*>(wincx);
  std::string previous = old && old->data ? std::string(reinterpret_cast<char*>(old->data), old->len) : "";
  const char* prompt = FE_MessageText(old ? kMsgNicknameInUse : kMsgEnterCertificateNickname);
  char* answer = nullptr;
  if (window && window->ops && window->ops->askText) answer = window->ops->askText(window, prompt, previous.c_str());
  // The old nickname is offered as the default text, so confirming it unchanged ends here as a
  // cancel; otherwise the same clash would be asked about again. The null test must come first,
  // since the comparison reads the answer.
  if (!answer || !*answer || previous == answer) {
    free(answer);
    if (cancel) *cancel = 1;
    return nullptr;
  }
  SecDatum* item = TextItem(answer);
  free(answer);
  return item;
}

// The listed error codes double as message numbers and have texts of their own; other codes share
// one general text. SECERR_USER_CANCELLED, -8105, lies among the listed numbers and must stay
// apart, as it shows nothing.
const char* SUI_Pkcs12ImportErrorText(int32_t code) {
  switch (code) {
    case SECERR_USER_CANCELLED: return nullptr;
    case -8114:
    case -8113:
    case -8112:
    case -8111:
    case -8110:
    case -8109:
    case -8108:
    case -8107:
    case -8106:
    case -8104:
    case -8143:
    case -8094: return FE_MessageText(code);
    default: return FE_MessageText(kMsgErrorImportingCertificates);
  }
}

const char* SUI_Pkcs12ExportErrorText(int32_t code) {
  switch (code) {
    case SECERR_USER_CANCELLED: return nullptr;
    case -8096:
    case -8097:
    case -8095: return FE_MessageText(code);
    default: return FE_MessageText(kMsgUnableToExportCertificates);
  }
}

// Both alerts read the current error, so they must run before another call replaces it.
void SUI_Pkcs12ImportError(ViewContext* window) { ShowText(window, SUI_Pkcs12ImportErrorText(SERR_Get())); }
void SUI_Pkcs12ExportError(ViewContext* window) { ShowText(window, SUI_Pkcs12ExportErrorText(SERR_Get())); }

// ======================= import =======================

namespace {

// The decoder's store for the MAC pass, in memory: nothing of the file's
// decrypted contents reaches the disk, and it is wiped at the end.
struct Store {
  std::vector<uint8_t> bytes;
  // The read position, never past the end of bytes: Open sets it to 0 after emptying the store,
  // and Read moves it by what it copied. The subtraction in Read relies on this.
  size_t at = 0;
  // Phase 0 starts a new store; a later phase keeps the bytes and rewinds. After 100 bytes written
  // and a reopening, two reads of 60 return 60 and 40, and the next returns 0.
  static int Open(void* arg, int phase) {
    auto* s = static_cast<Store*>(arg);
    if (phase == 0) s->Wipe();
    s->at = 0;
    return 0;
  }
  // Closing keeps the bytes, because the decoder opens the store again to read them back.
  static void Close(void*, int) {}
  static int Read(void* arg, uint8_t* buf, int len) {
    auto* s = static_cast<Store*>(arg);
    size_t n = std::min(size_t(len < 0 ? 0 : len), s->bytes.size() - s->at);
    if (n) memcpy(buf, s->bytes.data() + s->at, n);
    s->at += n;
    return int(n);
  }
  static int Write(void* arg, const uint8_t* data, int len) {
    if (len <= 0) return 0;
    auto* s = static_cast<Store*>(arg);
    s->bytes.insert(s->bytes.end(), data, data + len);
    return len;
  }
  void Wipe() {
    if (!bytes.empty()) SMEM_Wipe(bytes.data(), bytes.size());
    bytes.clear();
  }
  ~Store() { Wipe(); }
};

// The whole file, from the request's bytes or the open file; false with
// -8173 when it cannot be read.
bool ReadWhole(SuiPkcs12Import* r, SuiPkcs12File* file, std::vector<uint8_t>* out) {
  // The caller's bytes are copied because ImportOlderForm wipes its buffer afterwards, and that
  // must not touch the caller's data.
  if (r->data) {
    out->assign(r->data, r->data + r->dataLength);
    return true;
  }
  if (!file || fseek(file->file, 0, SEEK_END) != 0) return SERR_Set(SECERR_NO_MEMORY), false;
  // Decode has already read from this file, so its position is not at the start; the size is taken
  // at the end and the position then set back to 0.
  long size = ftell(file->file);
  if (size < 0 || fseek(file->file, 0, SEEK_SET) != 0) return SERR_Set(SECERR_NO_MEMORY), false;
  out->resize(size_t(size));
  if (size && fread(out->data(), 1, out->size(), file->file) != out->size()) return SERR_Set(SECERR_NO_MEMORY), false;
  return true;
}

// The older form of the file, when its first bytes are a DER sequence
// that spans the whole file.
int ImportOlderForm(SuiPkcs12Import* r, SuiPkcs12File* file, const SecDatum* password) {
  std::vector<uint8_t> whole;
  if (!ReadWhole(r, file, &whole)) return -1;
  int rc = -1;
  // Only the first two bytes and the total size are looked at. The minimum keeps the count true
  // for a file of one byte or none.
  if (!SPKCS12_LooksLikePfx(whole.data(), int(std::min<size_t>(whole.size(), 2)), whole.size())) {
    SERR_Set(SECERR_PKCS12_DECODING_PFX);
  } else {
    SecDatum item = {0, whole.data(), uint32_t(whole.size())};
    rc = SPKCS12_ImportDraft(&item, password, SUI_Pkcs12AskNickname, r->slot, SUI_ConvertPkcs12Password, r->window);
  }
  if (!whole.empty()) SMEM_Wipe(whole.data(), whole.size());
  return rc;
}

// Sets *fed once the decoder has accepted the whole input. The caller tries the older form only
// while it is false, so a failed integrity check or a refused nickname is final and does not lead
// to a second reading.
int Decode(SuiPkcs12Import* r, SuiPkcs12File* file, const SecDatum* password, bool* fed) {
  SecDatum bmp = {};
  if (SUI_ConvertPkcs12Password(nullptr, &bmp, password, 1, 1) != 0) return -1;
  // The decoder keeps this address until it is destroyed, so the store must outlive it; its
  // destructor then wipes the contents.
  Store store;
  SecP12Decoder* d = SPKCS12_DecoderStart(&bmp, r->slot, r->window, Store::Open, Store::Close, Store::Read,
                                          Store::Write, &store, SUI_ConvertPkcs12Password);
  // The 0 releases the bytes but not the record, which is a local here. The password item of
  // SUI_ImportPkcs12 was allocated and takes 1.
  SDATUM_WipeRelease(&bmp, 0);
  if (!d) return -1;
  int rc = 0;
  if (r->data) {
    rc = SPKCS12_DecoderUpdate(d, r->data, r->dataLength);
  } else {
    uint8_t chunk[200];
    size_t n;
    while (rc == 0 && (n = fread(chunk, 1, sizeof chunk, file->file)) > 0) rc = SPKCS12_DecoderUpdate(d, chunk, n);
    SMEM_Wipe(chunk, sizeof chunk);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart, so a
    // broken read does not pass for a complete file.
    if (rc == 0 && ferror(file->file)) {
      SERR_Set(SECERR_PKCS12_UNABLE_TO_READ);
      rc = -1;
    }
  }
  *fed = rc == 0;
  // The order counts: integrity is verified first, then the bags are checked and nickname clashes
  // settled, and only then is anything imported. The first failure stops the chain.
  if (rc == 0)
    rc = SPKCS12_VerifyIntegrity(d) == 0 && SPKCS12_ValidateBags(d, SUI_Pkcs12AskNickname) == 0 &&
                 SPKCS12_ImportBags(d) == 0
             ? 0
             : -1;
  int32_t error = SERR_Get();
  SPKCS12_DecoderDestroy(d);
  SERR_Set(error);
  return rc;
}

}  // namespace

// Each condition of the chain obtains one thing, and an empty branch means that the step failed
// and has set the error, with rc still -1. The request stays the caller's.
int SUI_ImportPkcs12(SuiPkcs12Import* r, int* cancelled) {
  if (cancelled) *cancelled = 0;
  if (!r || !r->slot) return SERR_Set(SECERR_INVALID_ARGS), -1;
  SuiPkcs12File* file = nullptr;
  SecDatum* password = nullptr;
  int rc = -1;
  if (r->interactive && P11W_EnsureLogin(r->slot, 1, r->window) != 0) {
    // Any failed login counts as a cancel and therefore shows no alert.
    SERR_Set(SECERR_USER_CANCELLED);
  } else if (!r->data && !(file = SUI_Pkcs12ChooseFile(1, r->window))) {
  } else if (!(password = r->password ? TextItem(r->password) : SUI_Pkcs12AskPassword(15275, r->window, 0))) {
  } else {
    bool fed = false;
    rc = Decode(r, file, password, &fed);
    // A file the current decoder cannot read may be of the older form; a
    // refusal by the cipher policy stands.
    if (rc != 0 && !fed && SERR_Get() != SECERR_DECRYPTION_DISALLOWED) rc = ImportOlderForm(r, file, password);
  }
  // Saved before the alerts and the cleanup, which may change the current error.
  int32_t error = SERR_Get();
  if (rc == 0) {
    if (r->interactive) {
      if (r->completion) r->completion(r->advisor);
      ShowText(r->window, FE_MessageText(kMsgCertificatesImported));
    }
  } else {
    if (cancelled) *cancelled = error == SECERR_USER_CANCELLED;
    r->error = error;
    if (r->interactive) SUI_Pkcs12ImportError(r->window);
  }
  if (file) SUI_Pkcs12CloseFile(file, 0);
  if (password) SDATUM_WipeRelease(password, 1);
  SERR_Set(rc == 0 ? 0 : error);
  return rc;
}

int SUI_Pkcs12ImportData(ViewContext* window, SecSlot* slot, const uint8_t* data, uint32_t length,
                         const SecDatum* password) {
  if (!slot || !data || !password) return SERR_Set(SECERR_INVALID_ARGS), -1;
  // The request wants a NUL-terminated password, which an item need not have. This copy must live
  // until the import has returned, because the request only points to it.
  std::string text(reinterpret_cast<const char*>(password->data), password->len);
  SuiPkcs12Import r{};
  r.context = r.window = window;
  r.slot = P11W_AddRefSlot(slot);
  r.keep = true;
  r.password = text.c_str();
  r.data = data;
  r.dataLength = length;
  int cancelled = 0;
  int rc = SUI_ImportPkcs12(&r, &cancelled);
  int32_t error = SERR_Get();
  P11W_ReleaseSlot(r.slot);
  if (!text.empty()) SMEM_Wipe(text.data(), text.size());
  SERR_Set(rc == 0 ? 0 : error);
  return rc;
}

namespace {

// The tokens an import can store keys on: writable, doing RSA, the
// built-in token's key slot and not its session-only crypto slot.
std::vector<SecSlot*> KeyTokens() {
  // Each slot in the result carries its own reference, so the list can be freed at once; the
  // caller gives the references back with Release.
  std::vector<SecSlot*> out;
  SecSlotList* list = P11W_ImportSlotList();
  for (SecSlotListElement* e = list ? list->head : nullptr; e; e = e->next) out.push_back(P11W_AddRefSlot(e->slot));
  if (list) P11W_FreeSlotList(list);
  return out;
}

void Release(std::vector<SecSlot*>* slots) {
  for (SecSlot* s : *slots) P11W_ReleaseSlot(s);
  slots->clear();
}

// For requests made with new. The password and data pointers are borrowed and are left alone.
void FreeRequest(SuiPkcs12Import* r) {
  if (!r) return;
  if (r->slot) P11W_ReleaseSlot(r->slot);
  delete r;
}

// Without keep the request is gone on return, so callers must not touch it afterwards.
void ImportNow(SuiPkcs12Import* r) {
  int cancelled = 0;
  SUI_ImportPkcs12(r, &cancelled);
  if (!r->keep) FreeRequest(r);
}

// A token without its first password cannot be logged in to: the user sets
// it up first and the import follows.
void RunImport(SuiPkcs12Import* r) {
  // Imports at once when no set-up is needed or its dialog did not open. When it did open, the
  // request belongs to the callback, which imports or, on a cancel, records the error and frees it
  // unless keep is set.
  if (!r->interactive || !SUI_TokenNeedsPasswordSetup(r->slot) ||
      SUI_SetupPassword(
          r->window, nullptr,
          [](void* arg, int cancelled) {
            auto* request = static_cast<SuiPkcs12Import*>(arg);
            if (!cancelled) return ImportNow(request);
            request->error = SECERR_USER_CANCELLED;
            if (!request->keep) FreeRequest(request);
          },
          r->slot, r) != 0)
    ImportNow(r);
}

// Runs once the token dialog has closed, so the import's own prompts come after it.
void ImportAfterClose(void* arg) { RunImport(static_cast<SuiPkcs12Import*>(arg)); }

int32_t TokenChoiceReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* r = static_cast<SuiPkcs12Import*>(HDLG_CallerData(state));
  // Any button but OK leaves the name null, no token matches, and the request ends here. The
  // tokens are listed afresh, so one removed in the meantime does not match either.
  const char* name = button == kHtmlDialogOK ? HDLG_ReplyValue("tokenName", reply, count) : nullptr;
  std::vector<SecSlot*> slots = KeyTokens();
  for (SecSlot* s : slots)
    if (name && P11W_TokenName(s) && strcmp(P11W_TokenName(s), name) == 0) r->slot = P11W_AddRefSlot(s);
  Release(&slots);
  if (r->slot) HDLG_SetAfterClose(state, ImportAfterClose, r);
  else if (!r->keep) FreeRequest(r);
  return 0;
}

}  // namespace

std::string SUI_Pkcs12TokenOptions() {
  std::vector<SecSlot*> slots = KeyTokens();
  std::string options;
  // The names go into HTML and are escaped; the reply is compared with the plain token name.
  for (SecSlot* s : slots) options += "<OPTION>" + SUI_HtmlEscape(P11W_TokenName(s) ? P11W_TokenName(s) : "");
  Release(&slots);
  return options;
}

void SUI_StartPkcs12Import(SuiPkcs12Import* r) {
  if (!r) return;
  if (r->slot) return RunImport(r);
  std::vector<SecSlot*> slots = KeyTokens();
  if (slots.empty()) {
    SERR_Set(SECERR_NO_MODULE);
    r->error = SECERR_NO_MODULE;
    if (r->interactive) ShowText(r->window, FE_MessageText(SECERR_NO_MODULE));
    if (!r->keep) FreeRequest(r);
    return;
  }
  // With a single candidate there is nothing to ask.
  if (slots.size() == 1) {
    r->slot = P11W_AddRefSlot(slots[0]);
    Release(&slots);
    return RunImport(r);
  }
  Release(&slots);
  // Static, because the dialog can still be open when this function has returned.
  static const HtmlDialogDescriptor kChoice = {kHtmlDialogOK | kHtmlDialogCancel, TokenChoiceReply, 500, 300};
  HtmlDialogTemplate* t = HDLG_CreateTemplate(17099);
  HtmlDialogState* state = nullptr;
  if (t) {
    HDLG_SetArg(t, 0, SUI_Pkcs12TokenOptions().c_str());
    state = HDLG_OpenDialog(r->window, &kChoice, 17098, t, r);
    HDLG_DeleteTemplate(t);
  }
  // With no dialog there will be no reply to free the request, so it is freed here.
  if (!state && !r->keep) FreeRequest(r);
}

void SUI_Pkcs12ImportCommand(ViewContext* window, void* advisor, void (*completion)(void* arg)) {
  // keep stays false, so the import chain owns this request from here on.
  auto* r = new (std::nothrow) SuiPkcs12Import{};
  if (!r) return;
  r->completion = completion;
  r->advisor = advisor;
  r->context = window;
  r->window = window;
  r->interactive = true;
  SUI_StartPkcs12Import(r);
}

// ======================= export =======================

namespace {
// Tags of pbeWithSHAAnd40BitRC2-CBC and pbeWithSHAAnd3-KeyTripleDES-CBC.
constexpr int kRc2With40Bits = 132;
constexpr int kTripleDes = 129;

int WriteOut(SuiPkcs12File* file, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file->file) != bytes.size())
    return SERR_Set(SECERR_PKCS12_UNABLE_TO_WRITE), -1;
  // Flushing makes a write error of buffered data show here, while the export can still fail and
  // have the file removed.
  if (fflush(file->file) != 0) return SERR_Set(SECERR_PKCS12_UNABLE_TO_WRITE), -1;
  return 0;
}

void Collect(void* arg, const uint8_t* data, uint32_t len) {
  auto* out = static_cast<std::vector<uint8_t>*>(arg);
  out->insert(out->end(), data, data + len);
}
}  // namespace

int SUI_ExportPkcs12(SecCertificate* cert, ViewContext* context) {
  if (!cert) return SERR_Set(SECERR_INVALID_ARGS), -1;
  SecSlot* slot = nullptr;
  SecDatum* password = nullptr;
  SecP12ExportContext* cx = nullptr;
  SuiPkcs12File* file = nullptr;
  std::vector<uint8_t> bytes;
  int rc = -1;
  // The token's password is asked every time a key leaves it, and once:
  // the key's token is found by its certificate without asking where its
  // certificates are public; a token that had to ask for that has just been
  // given the password.
  bool asked = false;
  if (!P11W_FindCertObject(cert, SUI_NoPromptMarker(), &slot) || !slot) {
    // A failed search may still have filled in a slot; its reference is released before the second
    // search overwrites it.
    if (slot) P11W_ReleaseSlot(slot);
    slot = nullptr;
    asked = P11W_FindCertObject(cert, context, &slot) != 0 && slot;
  }
  SecPrivateKey* key = nullptr;
  if (!slot) {
    SERR_Set(SECERR_EXPORTING_CERTIFICATES);
  } else if (!asked && (P11W_Logout(slot), P11W_Authenticate(slot, 1, context) != 0)) {
    // Logging out first makes the token ask for its password even when it was already logged in.
    SERR_Set(SECERR_USER_CANCELLED);
  } else if (!(key = P11W_FindPrivateKeyOfCert(cert, context)) || key->slot != slot) {
    // The key must sit on the very token the user has just authenticated to.
    SERR_Set(SECERR_EXPORTING_CERTIFICATES);
  } else if (!(password = SUI_Pkcs12AskPassword(15043, context, 1))) {
  } else if (!(cx = SPKCS12_ExportStart(SUI_ConvertPkcs12Password, nullptr, nullptr, slot, context))) {
  } else {
    SecP12Safe* clear = nullptr;
    SecP12Safe* certs = nullptr;
    if (SPKCS12_SetPasswordIntegrity(cx, password, SOID_SHA1) == 0 && (clear = SPKCS12_NewUnencryptedSafe(cx))) {
      // The certificates go into the RC2 safe when a cipher is enabled outside FIPS mode,
      // otherwise into the unencrypted one. The key goes into the unencrypted safe but is itself
      // encrypted with kTripleDes. If the RC2 safe cannot be made, certs is null and the export
      // fails instead of falling back.
      certs = clear;
      if (SPKCS12_AnyCipherEnabled() && !P11W_IsFipsMode())
        certs = SPKCS12_NewPasswordPrivacySafe(cx, password, kRc2With40Bits);
    }
    // Encoding comes before the file dialog, so a failure there neither asks for a name nor
    // creates a file.
    if (certs &&
        SPKCS12_AddCertAndKey(cx, certs, nullptr, cert, SCERTDB_GetDefault(), clear, nullptr, 1, password,
                              kTripleDes) == 0 &&
        SPKCS12_Encode(cx, Collect, &bytes) == 0 && (file = SUI_Pkcs12ChooseFile(0, context)))
      rc = WriteOut(file, bytes);
  }
  int32_t error = SERR_Get();
  if (cx) SPKCS12_ExportEnd(cx);
  if (password) SDATUM_WipeRelease(password, 1);
  if (key) P11W_FreePrivateKey(key);
  if (slot) P11W_ReleaseSlot(slot);
  if (!bytes.empty()) SMEM_Wipe(bytes.data(), bytes.size());
  SERR_Set(rc == 0 ? 0 : error);
  // A failed export removes what it had begun to write. The error was set just before, for the
  // alert that follows the closing.
  if (file) SUI_Pkcs12CloseFile(file, rc != 0);
  if (rc == 0) ShowText(context, FE_MessageText(kMsgCertificatesExported));
  else SUI_Pkcs12ExportError(context);
  SERR_Set(rc == 0 ? 0 : error);
  return rc;
}

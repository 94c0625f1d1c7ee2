// crypto.importPKCS12Blob. The script thread checks the arguments and
// waits; the token list, the token choice (a dialog nested on the browser
// thread, so the window's events go on meanwhile), the login, the password
// prompt and the import itself run on the browser thread, the import
// through the security user interface's table.
#include "docscript/lkpkcs12blob.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "docscript/lkevent.h"
#include "docscript/lkint.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/xp_context.h"
#include "security/token/p11wrap.h"
#include "security/token/secb64.h"
#include "security/token/secerr.h"
#include "security/token/secitem.h"

namespace {

constexpr XPMessageId kDataPassword = 15275;
constexpr XPMessageId kImported = 15274;

struct BlobImport {
  ViewContext* context;  // the running script's window, where the level runs
  ViewContext* window;   // its top frame, the dialogs' parent
  std::string blob;
  std::vector<SecSlot*> slots;  // browser thread
  SecSlot* slot;                // own reference
  bool scriptError;             // result is a script error, not a text
  std::string result;
};

std::map<HtmlDialogState*, BlobImport*>& OpenChoices() {
  static std::map<HtmlDialogState*, BlobImport*> open;
  return open;
}

intptr_t ListTokens(void* argument) {
  auto* r = static_cast<BlobImport*>(argument);
  SecSlotList* list = P11W_ImportSlotList();
  for (SecSlotListElement* e = list ? list->head : nullptr; e; e = e->next)
    r->slots.push_back(P11W_AddRefSlot(e->slot));
  if (list) P11W_FreeSlotList(list);
  if (r->slots.size() == 1) r->slot = P11W_AddRefSlot(r->slots[0]);
  return 0;
}

intptr_t ReleaseTokens(void* argument) {
  auto* r = static_cast<BlobImport*>(argument);
  for (SecSlot* s : r->slots) P11W_ReleaseSlot(s);
  r->slots.clear();
  if (r->slot) P11W_ReleaseSlot(r->slot);
  r->slot = nullptr;
  return 0;
}

int32_t TokenChoiceReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto found = OpenChoices().find(state);
  if (found == OpenChoices().end()) return 0;
  BlobImport* r = found->second;
  OpenChoices().erase(found);
  const char* name = nullptr;
  for (int32_t i = 0; button == kHtmlDialogOK && i + 1 < count; i += 2)
    if (reply[i] && strcmp(reply[i], "tokenName") == 0) name = reply[i + 1];
  for (SecSlot* s : r->slots)
    if (!r->slot && name && P11W_TokenName(s) && strcmp(P11W_TokenName(s), name) == 0) r->slot = P11W_AddRefSlot(s);
  lk_PostStopLevel(r->context, 0);
  return 0;
}

// Nested: the level ends with the dialog's reply, or at once without one.
intptr_t ChooseToken(void* argument) {
  auto* r = static_cast<BlobImport*>(argument);
  static const HtmlDialogDescriptor kChoice = {kHtmlDialogOK | kHtmlDialogCancel, TokenChoiceReply, 500, 300};
  HtmlDialogState* state = nullptr;
  if (HtmlDialogTemplate* t = HDLG_NewTemplate(17099)) {
    std::string options;
    for (SecSlot* s : r->slots) {
      options += "<OPTION>";
      lk_AppendEscapedHtml(options, P11W_TokenName(s) ? P11W_TokenName(s) : "", true);
    }
    HDLG_SetTemplateArg(t, 0, options.c_str());
    state = HDLG_Show(r->window, &kChoice, 17098, t, r);
    HDLG_FreeTemplate(t);
  }
  if (state) OpenChoices()[state] = r;
  else lk_PostStopLevel(r->context, 0);
  return 0;
}

void ScriptError(BlobImport* r, const char* text) {
  r->scriptError = true;
  r->result = text;
}

// Login, password, decoding and the import, on the browser thread.
intptr_t Import(void* argument) {
  auto* r = static_cast<BlobImport*>(argument);
  if (P11W_NeedsLogin(r->slot) && P11W_NeedsUserInit(r->slot)) {
    ScriptError(r, "error:internalError:unable to init token.");
    return 0;
  }
  if (P11W_EnsureLogin(r->slot, 1, r->window) != 0) {
    r->result = "error:userCancel";
    return 0;
  }
  SecDatum* password = SUI_AskImportPassword(kDataPassword, r->window, 0);
  if (!password) {
    // Any other reason leaves no result at all.
    if (SERR_Get() == SECERR_USER_CANCELLED) r->result = "error:userCancel";
    return 0;
  }
  uint32_t length = 0;
  uint8_t* data = SB64_Decode(r->blob.c_str(), &length);
  if (!data) {
    ScriptError(r, "base64 decoder failure");
  } else if (SUI_ImportPkcs12Data(r->window, r->slot, data, length, password) == 0) {
    r->result = "success";
  } else if (int32_t error = SERR_Get(); error == SECERR_USER_CANCELLED) {
    r->result = "error:userCancel";
  } else {
    SUI_ShowImportError(r->window);
    const char* text = FE_MessageText(error);
    r->result = std::string("error:internalError:") + (text ? text : "");
  }
  if (data) {
    SMEM_Wipe(data, length);
    free(data);
  }
  SDATUM_WipeRelease(password, 1);
  return 0;
}

bool Fail(ScriptContext* cx, const std::string& message) {
  js_ReportFailure(cx, "%s", message.c_str());
  return false;
}

}  // namespace

bool lk_ImportPkcs12Blob(ScriptContext* cx, LkDecoder* decoder, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (argc != 1) return Fail(cx, "incorrect number of arguments");
  if (!js_IsString(argv[0])) return Fail(cx, "value not a string");
  BlobImport r{};
  r.blob = js_StringBytesOrEmpty(js_ValueToString(argv[0]));
  r.context = decoder ? decoder->context : nullptr;
  r.window = r.context ? XP_TopContext(r.context) : nullptr;
  lk_RunOnBrowserThread(ListTokens, &r);
  std::string failure;
  if (r.slots.empty()) {
    failure = "no module present";
  } else if (r.slot) {
    // The only token.
  } else if (!r.window) {
    failure = "cannot create dialog window";
  } else {
    lk_RunNestedOnBrowserThread(ChooseToken, &r, r.context);
    if (!r.slot) failure = "error processing dialog";
  }
  if (failure.empty()) lk_RunOnBrowserThread(Import, &r);
  lk_RunOnBrowserThread(ReleaseTokens, &r);
  if (!failure.empty()) return Fail(cx, failure);
  if (r.scriptError) return Fail(cx, r.result);
  if (r.result == "success" && r.context) lk_AskAlertOrConfirm(r.context, FE_MessageText(kImported), false);
  if (!r.result.empty()) {
    ScriptString* s = js_NewCopiedString(cx, r.result.c_str());
    if (!s) return false;
    *rval = js_StringValue(s);
  }
  return r.result == "success";
}

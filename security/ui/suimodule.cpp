// Module, slot and token pages. The module page stays open while its
// buttons act on the selected slot; everything asked of a token goes
// through the token layer, which asks for passwords through the window.
#include "security/ui/suimodule.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suipassword.h"

namespace {

const char* TextOf(XPMessageId id) {
  const char* t = FE_MessageText(id);
  return t ? t : "";
}

ViewContext* Live(ViewContext* window) { return window && XP_IsContextRegistered(window) ? window : nullptr; }

// A blank-padded PKCS #11 text field without its padding.
std::string Field(const CK_CHAR* text, size_t size) {
  std::string s(reinterpret_cast<const char*>(text), size);
  size_t end = s.find_last_not_of(' ');
  s.resize(end == std::string::npos ? 0 : end + 1);
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

std::string Version(const CK_VERSION& v) { return std::to_string(v.major) + "." + std::to_string(v.minor); }

std::string Esc(const std::string& s) { return SUI_HtmlEscape(s.c_str()); }

bool Show(ViewContext* window, XPMessageId title, XPMessageId id, const HtmlDialogDescriptor* desc,
          const std::vector<std::string>& args, void* data, HtmlAfterClose after) {
  HtmlDialogTemplate* t = HDLG_CreateTemplate(id);
  if (!t) return false;
  HDLG_SetArg(t, 0, TextOf(title));
  for (size_t i = 0; i < args.size(); i++) HDLG_SetArg(t, int(i + 1), args[i].c_str());
  HtmlDialogState* state = HDLG_OpenDialog(window, desc, title, t, data);
  HDLG_DeleteTemplate(t);
  if (!state) return false;
  if (after) HDLG_SetAfterClose(state, after, data);
  return true;
}

// The password button's label for a slot.
XPMessageId PasswordLabel(SecSlot* slot) {
  bool login = P11W_NeedsLogin(slot) != 0, init = P11W_NeedsUserInit(slot) != 0;
  if (login && init) return 16860;
  if (login) return 16861;
  if (init) return 16863;
  return 16862;
}

std::string SlotLabel(SecSlot* slot) { return P11W_TokenPresent(slot) ? P11W_TokenName(slot) : P11W_SlotName(slot); }

struct ModulePage {
  SecModule* module;
  ViewContext* window;
  ~ModulePage() { P11W_ReleaseModule(module); }
};

void FreeModulePage(void* arg) { delete static_cast<ModulePage*>(arg); }

SecSlot* SlotNamed(SecModule* m, const char* name) {
  for (int i = 0; name && i < m->slotCount; i++)
    if (SlotLabel(m->slots[i]) == name) return m->slots[i];
  return nullptr;
}

int32_t ModuleReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* page = static_cast<ModulePage*>(HDLG_CallerData(state));
  if (button == kHtmlDialogOK || button == kHtmlDialogCancel) return 0;
  ViewContext* over = HDLG_DialogWindow(state);
  const char* label = HDLG_ReplyValue("button", reply, count);
  std::string which = label ? label : "";
  SecSlot* slot = SlotNamed(page->module, HDLG_ReplyValue("slots", reply, count));
  if (!slot) {
    FE_ShowAlert(over, TextOf(-8127));
    return 1;
  }
  if (button == kHtmlDialogMoreInfo) {
    SUI_ShowSlotInfo(over, slot);
  } else if (which == TextOf(18531)) {
    SUI_ConfigureSlot(over, slot, page->module);
  } else if (which == TextOf(16756)) {
    if (!P11W_NeedsLogin(slot)) FE_ShowAlert(over, TextOf(16761));
    else if (P11W_IsLoggedIn(slot)) FE_ShowAlert(over, TextOf(16762));
    else P11W_Authenticate(slot, 1, Live(page->window) ? page->window : over);
  } else if (which == TextOf(16757)) {
    P11W_Logout(slot);
  } else if (which == TextOf(16860) || which == TextOf(16861) || which == TextOf(16862) || which == TextOf(16863)) {
    bool login = P11W_NeedsLogin(slot) != 0, init = P11W_NeedsUserInit(slot) != 0;
    if (login && !init) SUI_ChangePassword(over, slot);
    else SUI_SetupPassword(over, nullptr, nullptr, slot, nullptr);
  }
  return 1;
}

// ---- Slot configuration ----

struct SlotConfig {
  SecSlot* slot;
  SecModule* module;
  ~SlotConfig() {
    P11W_ReleaseSlot(slot);
    P11W_ReleaseModule(module);
  }
};

void FreeSlotConfig(void* arg) { delete static_cast<SlotConfig*>(arg); }

bool Listed(SecSlot* slot, CK_MECHANISM_TYPE mechanism) {
  return mechanism == CK_MECHANISM_TYPE(-1) || P11W_DoesMechanism(slot, mechanism);
}

int32_t ConfigReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* c = static_cast<SlotConfig*>(HDLG_CallerData(state));
  if (button != kHtmlDialogOK) return 0;
  const char* choice = HDLG_ReplyValue("enabledisable", reply, count);
  if (choice && !strcmp(choice, "disable")) P11W_DisableSlot(c->slot);
  // Only the user's own disabling is undone here.
  else if (choice && !strcmp(choice, "enable") && P11W_IsDisabled(c->slot) &&
           P11W_DisableReason(c->slot) == SSLOT_REASON_USER)
    P11W_EnableSlot(c->slot);
  uint32_t flag = 0;
  CK_MECHANISM_TYPE mechanism = 0;
  for (int row = 0; const char* name = P11W_DefaultFunction(row, &flag, &mechanism); row++)
    if (Listed(c->slot, mechanism)) P11W_SetDefaultFlag(c->slot, row, HDLG_ReplyValue(name, reply, count) != nullptr);
  if (P11W_WriteModuleRecord(c->module) != 0) FE_ShowAlert(HDLG_DialogWindow(state), TextOf(SERR_Get()));
  return 0;
}

std::string StateText(SecSlot* slot) {
  if (P11W_IsDisabled(slot)) return std::string(TextOf(16853)) + TextOf(P11W_DisableReason(slot)) + TextOf(16854);
  if (!P11W_TokenPresent(slot)) return TextOf(16852);
  if (P11W_NeedsLogin(slot) && P11W_NeedsUserInit(slot)) return TextOf(16851);
  if (P11W_NeedsLogin(slot) && !P11W_IsLoggedIn(slot)) return TextOf(16850);
  return TextOf(16849);
}

// ---- New and deleted modules ----

struct NewModule {
  void (*done)(void*);
  void* argument;
};

void FreeNewModule(void* arg) { delete static_cast<NewModule*>(arg); }

int32_t NewModuleReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto* n = static_cast<NewModule*>(HDLG_CallerData(state));
  if (button != kHtmlDialogOK) return 0;
  char* nameText = HDLG_ReplyValueCopy("name", reply, count);
  char* library = HDLG_ReplyValueCopy("library", reply, count);
  std::string name = nameText ? nameText : "";
  HDLG_FreeText(nameText);
  size_t first = name.find_first_not_of(" \t"), last = name.find_last_not_of(" \t");
  name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
  bool stay = !library || !*library;
  if (stay) {
    FE_ShowAlert(HDLG_DialogWindow(state), TextOf(16842));
  } else if (P11W_AddModule(name.c_str(), library, 0, 0) != 0) {
    FE_ShowAlert(HDLG_DialogWindow(state), TextOf(SERR_Get() ? SERR_Get() : -8128));
  } else if (n->done) {
    n->done(n->argument);
  }
  HDLG_FreeText(library);
  return stay ? 1 : 0;
}

}  // namespace

int SUI_ShowModule(ViewContext* window, const char* moduleName) {
  SecModule* m = moduleName ? P11W_FindModuleByName(moduleName) : nullptr;
  if (!m) return -1;
  CK_INFO info = {};
  bool known = P11W_ModuleGetInfo(m, &info) == 0;
  std::string options, labels = "initarray(";
  for (int i = 0; i < m->slotCount; i++) {
    options += "<option>" + Esc(SlotLabel(m->slots[i])) + "\n";
    labels += std::string(i ? ", " : " ") + "\"" + HDLG_EscapeScript(TextOf(PasswordLabel(m->slots[i]))) + "\"";
  }
  labels += " );";
  std::string name = m->commonName ? m->commonName : "";
  std::string path = m->internal ? TextOf(-8153) : m->libraryPath ? m->libraryPath : "";
  auto* page = new ModulePage{m, window};
  static const HtmlDialogDescriptor kModule = {kHtmlDialogOK | kHtmlDialogCancel, ModuleReply, 600, 450};
  bool shown =
      Show(window, 16727, 18511, &kModule,
           {Esc(name), Esc(path), known ? Esc(Field(info.manufacturerID, 32)) : "",
            known ? Version(info.cryptokiVersion) : "0.0", known ? Esc(Field(info.libraryDescription, 32)) : "",
            known ? Version(info.libraryVersion) : "0.0", options, labels, Esc(TextOf(18531)), Esc(TextOf(16756)),
            Esc(TextOf(16757)), Esc(TextOf(m->slotCount ? PasswordLabel(m->slots[0]) : 16862))},
           page, FreeModulePage);
  if (!shown) delete page;
  return shown ? 0 : -1;
}

int SUI_ShowSlotInfo(ViewContext* window, SecSlot* slot) {
  if (!slot) return -1;
  CK_SLOT_INFO s = {};
  CK_TOKEN_INFO t = {};
  bool slotKnown = P11W_GetSlotInfo(slot, &s) == 0;
  bool tokenKnown = P11W_TokenPresent(slot) && P11W_GetTokenInfo(slot, &t) == 0;
  std::vector<std::string> args = {slotKnown ? Esc(Field(s.slotDescription, 64)) : "",
                                   slotKnown ? Esc(Field(s.manufacturerID, 32)) : "",
                                   slotKnown ? Version(s.hardwareVersion) : "0.0",
                                   slotKnown ? Version(s.firmwareVersion) : "0.0",
                                   tokenKnown ? "" : "<I>",
                                   tokenKnown ? Esc(Field(t.label, 32)) : "",
                                   tokenKnown ? Esc(Field(t.manufacturerID, 32)) : "",
                                   tokenKnown ? Esc(Field(t.model, 16)) : "",
                                   tokenKnown ? Esc(Field(t.serialNumber, 16)) : "",
                                   tokenKnown ? Version(t.hardwareVersion) : "0.0",
                                   tokenKnown ? Version(t.firmwareVersion) : "0.0",
                                   TextOf(P11W_NeedsLogin(slot) ? 16847 : 16848),
                                   Esc(StateText(slot))};
  static const HtmlDialogDescriptor kInfo = {kHtmlDialogOK, nullptr, 400, 400};
  return Show(window, 16846, 16843, &kInfo, args, nullptr, nullptr) ? 0 : -1;
}

int SUI_ConfigureSlot(ViewContext* window, SecSlot* slot, SecModule* module) {
  if (!slot || !module) return -1;
  CK_TOKEN_INFO t = {};
  bool tokenKnown = P11W_TokenPresent(slot) && P11W_GetTokenInfo(slot, &t) == 0;
  std::string remarks = P11W_IsDisabled(slot) || !P11W_TokenPresent(slot) ? StateText(slot) : "";
  auto* c = new SlotConfig{P11W_AddRefSlot(slot), P11W_AddRefModule(module)};
  bool shown;
  if (tokenKnown) {
    std::string table = "<TABLE CELLPADDING=0 CELLSPACING=0 WIDTH='90&#37'><FORM>";
    uint32_t flag = 0, flags = P11W_DefaultFlags(slot);
    CK_MECHANISM_TYPE mechanism = 0;
    int cells = 0;
    for (int row = 0; const char* name = P11W_DefaultFunction(row, &flag, &mechanism); row++) {
      if (!Listed(slot, mechanism)) continue;
      if (cells % 2 == 0) table += "<DD><TR>";
      table += std::string("<TD><INPUT TYPE=CheckBox ") + ((flags & flag) ? "CHECKED " : "") + "NAME=\"" + name +
               "\" VALUE=\"true\">" + name + "</TD>";
      if (cells++ % 2 == 1) table += "</TR>";
    }
    if (cells % 2 == 1) table += "</TR>";
    table += "</FORM></TABLE>";
    bool disabled = P11W_IsDisabled(slot) != 0;
    static const HtmlDialogDescriptor kConfig = {kHtmlDialogOK | kHtmlDialogCancel, ConfigReply, 550, 450};
    shown = Show(window, 18557, 18542, &kConfig,
                 {Esc(module->commonName ? module->commonName : ""), Esc(P11W_SlotName(slot)),
                  Esc(P11W_TokenName(slot)), Esc(remarks), disabled ? "CHECKED" : "", disabled ? "" : "CHECKED", table},
                 c, FreeSlotConfig);
  } else {
    // A disabled slot shows no token, but can be enabled again here.
    bool disabled = P11W_IsDisabled(slot) != 0;
    static const HtmlDialogDescriptor kRemarks = {kHtmlDialogOK | kHtmlDialogCancel, ConfigReply, 400, 300};
    shown =
        Show(window, 18557, 18555, &kRemarks,
             {Esc(remarks.empty() ? StateText(slot) : remarks), disabled ? "CHECKED" : "", disabled ? "" : "CHECKED"},
             c, FreeSlotConfig);
  }
  if (!shown) delete c;
  return shown ? 0 : -1;
}

int SUI_NewModuleDialog(ViewContext* window, void (*done)(void*), void* argument) {
  auto* n = new NewModule{done, argument};
  static const HtmlDialogDescriptor kNew = {kHtmlDialogOK | kHtmlDialogCancel, NewModuleReply, 350, 200};
  bool shown = Show(window, 16728, 16841, &kNew, {}, n, FreeNewModule);
  if (!shown) delete n;
  return shown ? 0 : -1;
}

int SUI_DeleteModule(ViewContext* window, const char* moduleName, void (*done)(void*), void* argument) {
  SecModule* m = moduleName ? P11W_FindModuleByName(moduleName) : nullptr;
  if (!m) {
    FE_ShowAlert(window, TextOf(-8128));
    return -1;
  }
  bool internal = m->internal != 0, fips = m->fips != 0;
  P11W_ReleaseModule(m);
  if (!internal) {
    if (done) done(argument);
    return 0;
  }
  std::string question = std::string(TextOf(fips ? 16995 : 16988)) + TextOf(fips ? 16996 : 16989);
  ViewContext* asker = Live(window);
  bool yes = asker && asker->ops && asker->ops->askConfirm && asker->ops->askConfirm(asker, question.c_str());
  if (!yes) return 0;
  if (P11W_SwitchInternalModule(moduleName) != 0) {
    FE_ShowAlert(window, TextOf(SERR_Get() ? SERR_Get() : -8128));
    return -1;
  }
  if (done) done(argument);
  return 0;
}

// The calls the composition code makes into libraries that build on it
// (the editor's insertion and save, the address book's HTML preference),
// installed at start-up. Apart from startup.cpp: the editor's headers and
// the X headers there do not mix.
#include "addrbook/panes/abpaneapi.h"
#include "editor/edtinsert.h"
#include "editor/edtpath.h"
#include "editor/edtsave.h"
#include "mail/compose/msgeditor.h"
#include "mail/compose/msghtmlaud.h"
#include "mail/compose/msgrelated.h"

// Declared in shell/shellint.h, whose X headers this file cannot include.
void fe_InstallComposeCalls() {
  static const MSG_EditorCalls kComposeEditor = {
      EDIT_OpenInsertStream,
      EDIT_WriteInsertStream,
      EDIT_WriteInsertStreamCharset,
      EDIT_CloseInsertStream,
      EDIT_SaveToTapeFS,
      [](const char* a, const char* b, const char* base) { return SameAddress(a, b, base, base); },
      MSG_MimeRelatedSaver::Make};
  MSG_SetEditorCalls(&kComposeEditor);
  static const MSG_AddressBookHtmlCalls kHtmlPreference = {AB_GetHTMLMailPreference, AB_SetHTMLMailPreference};
  MSG_SetAddressBookHtmlCalls(&kHtmlPreference);
}

// Privilege dialogs: the question the privilege manager asks when an applet
// or a script wants an unusual access, the details of a target, and the
// security advisor's pages that show and delete what a principal was
// granted. HTML dialogs titled "Java Security", OK and Cancel, 600 by 400.
#pragma once

#include <cstdint>

struct HtmlDialogState;
struct ViewContext;

using SuiAfterConfirm = void (*)(void* arg);

// The request dialog; the answer goes back to the privilege manager.
// targetDetails is an HTML option list of the target's parts.
void SUI_ShowPrivilegeRequest(ViewContext* context, const char* origin, const char* targetDetails,
                              const char* targetName, int isSigned);
// The window a request from page code is asked in: the browser window made
// or registered last (the context registry keeps no focus order), or null.
ViewContext* SUI_FrontBrowserWindow();
void SUI_EditPrivileges(ViewContext* context, const char* principal);
void SUI_ConfirmForgetPrincipal(ViewContext* context, const char* principal, SuiAfterConfirm after, void* arg);
void SUI_ConfirmForgetPrivilege(ViewContext* context, const char* principal, const char* target, SuiAfterConfirm after,
                                void* arg);
// 0 when the principal has a certificate (by nickname, else by e-mail
// address), else -1 after the alert that says it has none.
int SUI_CheckPrincipalCert(ViewContext* context, const char* principal);

// The privilege manager's answer code for the request dialog's fields: 1
// grant always, 2 this session, 3 deny always, 4 deny this time.
int SUI_PrivilegeAnswer(char** reply, int32_t count, int32_t button);
// The reply callbacks (tests drive them with a dialog state they made).
int32_t SUI_PrivilegeRequestReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button);
int32_t SUI_EditPrivilegesReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button);

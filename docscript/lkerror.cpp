// Script error reports: the one reporter of every window's engine context.
// The window's onerror handler sees an error first; otherwise the error
// becomes an HTML page that the browser thread shows in an HTML alert, or
// appends to the script console (opening it, or hinting in the status line,
// as the preferences say). A page shows at most ten reports. Every text from
// the page or the script (message, file name, line) is HTML-escaped, so an
// error cannot write markup or leave its link.
#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkint.h"
#include "docscript/lkorigin.h"
#include "net/protocols/scripturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fescripting.h"
#include "runtime/viewcontext.h"

using namespace lk;

void lk_AppendEscapedHtml(std::string& out, const char* text, bool quotes) {
  for (const char* p = text ? text : ""; *p; ++p) {
    switch (*p) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\'':
        if (quotes) out += "&#39;";
        else out += *p;
        break;
      case '"':
        if (quotes) out += "&quot;";
        else out += *p;
        break;
      default: out += *p;
    }
  }
}

namespace {

constexpr int32_t kMaxReports = 10;

// The onerror handler that runs now; its own errors are reported as pages.
ScriptValue g_runningHandler = SCRIPT_VOID;
// Set while the window's handler is looked up: the look-up passes the
// window's access check, whose refusal must not be reported through the
// same look-up again (it recursed until the stack ran out).
bool g_lookingUpHandler = false;

void AppendEscaped(std::string& out, const char* text, bool quotes) { lk_AppendEscapedHtml(out, text, quotes); }

// The line with the error's place marked in red, then a dot per column up
// to it (tabs stop at multiples of 8) and the caret.
void AppendLine(std::string& out, const char* line, const char* at) {
  size_t position = at && at >= line && at <= line + strlen(line) ? static_cast<size_t>(at - line) : strlen(line);
  out += "<PRE><FONT SIZE=4>";
  std::string before(line, position);
  AppendEscaped(out, before.c_str(), false);
  out += "</FONT><FONT SIZE=4 COLOR=#ff2020>";
  AppendEscaped(out, line + position, false);
  out += "</FONT><FONT SIZE=4>\n";
  size_t column = 0;
  for (size_t i = 0; i < position; ++i) {
    size_t next = line[i] == '\t' ? (column / 8 + 1) * 8 : column + 1;
    out.append(next - column, '.');
    column = next;
  }
  out += "<B>^</B></FONT></PRE>\n";
}

// Whether the window's onerror handler took the error (it returned true,
// or its call failed) or the window asked for no reports (onerror = null).
bool HandledByWindow(ScriptContext* cx, LkDecoder* d, const char* message, ScriptErrorReport* report) {
  if (!d->window) return false;
  ScriptValue handler = SCRIPT_VOID;
  g_lookingUpHandler = true;
  const bool found = lk_LookupHandler(cx, d->window, LK_ERROR, &handler);
  g_lookingUpHandler = false;
  if (!found) return false;
  if (js_IsNull(handler)) return true;
  if (js_ValueKind(cx, handler) != SCRIPT_TYPE_FUNCTION || handler == g_runningHandler) return false;
  const char* file = report && report->filename ? report->filename : "";
  // Message windows show no file name to a script that may not read files.
  if (report && d->context && d->context->type >= 1 && d->context->type <= 4) {
    LkPrincipals* running = lk_WindowPrincipals(d, nullptr);
    if (!lk_CheckNonBrowserAccess(cx, d->context, running, LK_FILE_READ, false)) file = "";
    lk_DropScriptPrincipals(running);
  }
  ScriptString* m = js_NewCopiedString(cx, message ? message : "");
  ScriptString* f = m ? js_NewCopiedString(cx, file) : nullptr;
  if (!f) return true;
  ScriptValue argv[3] = {js_StringValue(m), js_StringValue(f), js_IntValue(report ? int32_t(report->lineno) : 0)};
  ScriptValue result = SCRIPT_VOID;
  ScriptValue saved = g_runningHandler;
  g_runningHandler = handler;
  ++S().inHandler;
  bool ok = js_InvokeFunctionValue(cx, d->window, handler, 3, argv, &result);
  --S().inHandler;
  g_runningHandler = saved;
  return !ok || result == SCRIPT_TRUE;
}

struct ErrorPage {
  LkRequest head;
  char* text;
};

void FreeErrorPage(RtEvent* e) {
  auto* r = reinterpret_cast<ErrorPage*>(e);
  free(r->text);
  free(r);
}

bool BoolPref(const char* name) {
  bool value = false;
  return PREF_ReadBool(name, &value) == 0 && value;
}

void* RunReportScriptError(RtEvent* e) {
  auto* r = reinterpret_cast<ErrorPage*>(e);
  ViewContext* c = r->head.context;
  // A report that reaches the browser thread while the process ends has no
  // console or alert left to go to: opening one would load through a
  // network library whose state the exit already freed.
  if (lk_ProgramEnding()) return nullptr;
  if (BoolPref("javascript.classic_error_alerts")) {
    FE_ShowHTMLAlert(c, r->text);
    return nullptr;
  }
  NET_PrintToScriptConsole(c, r->text);
  if (BoolPref("javascript.console.open_on_error")) NET_ShowScriptConsole(c);
  else if (c && c->ops && c->ops->showProgressText)
    c->ops->showProgressText(c, "JavaScript error: Type 'javascript:' into Location for details");
  return nullptr;
}

}  // namespace

std::string lk_ScriptErrorPageText(const char* message, const ScriptErrorReport* report, bool last) {
  std::string page = "</TT><TT><FONT SIZE=4>\n<B>JavaScript Error:</B> ";
  if (!report) {
    page += "<B>";
    AppendEscaped(page, message, false);
    page += "</B>\n";
  } else {
    const char* file = report->filename ? report->filename : "";
    if (strcmp(file, kLkUnknownOrigin) == 0 || !*file) {
      AppendEscaped(page, file, false);
    } else {
      page += "<A HREF='";
      AppendEscaped(page, file, true);
      page += "' PRIVATE TARGET=_blank>";
      AppendEscaped(page, file, false);
      page += "</A>";
    }
    if (report->lineno != 0) page += ", <B>line " + std::to_string(report->lineno) + "</B>";
    page += ":<BR><BR>";
    AppendEscaped(page, message, false);
    page += ".</FONT>\n";
    if (report->linebuf) AppendLine(page, report->linebuf, report->tokenptr);
    else page += "<BR>\n";
  }
  if (last) page += "<BR>Too many errors.  No further JavaScript errors will be displayed for this page.<BR>";
  return page;
}

void lk_ReportScriptError(ViewContext* context, const char* page) {
  auto* r = static_cast<ErrorPage*>(calloc(1, sizeof(ErrorPage)));
  if (!r) return;
  PR_EventInit(&r->head.event, context, RunReportScriptError, FreeErrorPage);
  r->head.context = context;
  r->head.documentId = context ? context->documentId : 0;
  if (!(r->text = strdup(page ? page : ""))) {
    FreeErrorPage(&r->head.event);
    return;
  }
  lk_PostToBrowserThread(&r->head, false);
}

void lk_ReportScriptErrorPage(ScriptContext* cx, const char* message, ScriptErrorReport* report) {
  auto* d = static_cast<LkDecoder*>(js_ContextData(cx));
  if (!d || g_lookingUpHandler) return;
  // The message is the context's last one: a report made while the handler
  // is looked up (a refused access) or runs frees it. Work on copies.
  std::string text, file, line, page;
  ScriptErrorReport copy{};
  try {
    text = message ? message : "";
    if (report) {
      file = report->filename ? report->filename : "";
      copy.filename = report->filename ? file.c_str() : nullptr;
      copy.lineno = report->lineno;
      if (report->linebuf) {
        line = report->linebuf;
        copy.linebuf = line.c_str();
        const char* at = report->tokenptr;
        copy.tokenptr = at && at >= report->linebuf && at <= report->linebuf + line.size()
                            ? copy.linebuf + (at - report->linebuf)
                            : nullptr;
      }
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  ScriptErrorReport* own = report ? &copy : nullptr;
  if (HandledByWindow(cx, d, text.c_str(), own)) return;
  if (++d->errorCount > kMaxReports) return;
  try {
    page = lk_ScriptErrorPageText(text.c_str(), own, d->errorCount == kMaxReports);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (d->context) lk_ReportScriptError(d->context, page.c_str());
}

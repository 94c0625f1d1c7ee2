// The calendar form's pages. Pieces are appended to `output_` and, with a
// stream, handed on after each piece so the page reaches the parser in
// order. Calendar text is escaped where it enters the page; the fixed
// texts are ours.
#include "calendar/services/calvixformfactory.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unicode/timezone.h>

#include "calendar/objects/calvixcalendar.h"
#include "calendar/objects/calvixcomponent.h"
#include "calendar/objects/calvixevent.h"
#include "calendar/objects/calvixfreebusy.h"
#include "calendar/objects/calvixperiod.h"
#include "calendar/objects/calvixvfreebusy.h"
#include "calendar/services/calvixentry.h"
#include "calendar/services/calvixform.h"
#include "calendar/services/util/calvixbytes.h"
#include "calendar/services/util/calvixhost.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"
#include "net/netstream.h"

using icu::UnicodeString;

namespace {

// Opens a field table. The writers that put this leave the table open so that later rows can join
// it, and whoever finishes the table writes its closing tag.
const char kTableOpen[] = "<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0 colspacing=5 colpadding=5>\n";
const char kHR[] = "<TR><TD COLSPAN=\"2\"><HR></TD></TR>\n";
const char kButtonHead[] = "<INPUT TYPE=SUBMIT NAME=\"";
const char kButtonMiddle[] = "\" VALUE=\"";
const char kTagEnd[] = "\">";
// Begins by closing the VALUE and the tag of the button before it, so it can only follow a button
// that is still open, as in makeButton. The %s takes the text field's name.
const char kTextField[] = "\">&nbsp;<INPUT TYPE=TEXT NAME=\"%s\" SIZE=29 MAXLENGTH=100>";
const char kLinkHead[] = "<A HREF=\"";
// Closes the outer table cell, row and table that generate opens together with the form, so it
// goes out once, after all nested tables are closed.
const char kFormEnd[] = "</TD></TR></TABLE></FORM>";
const char kNoLabel[] =
    "<TR><TD WIDTH=110>&nbsp;</TD><TD>&nbsp;</TD></TR><TR><TD WIDTH=110><DIV ALIGN=right>&nbsp;</DIV></TD>";
const char kErrorLabel[] = "<FONT COLOR=#FF0000>Error:</FONT>";
const char kNoDataDirectory[] = "ERROR: Cannot find NLS Data Directory";

// Row sets: labels, then patterns.
#define ROWS(name, ...) const char* const name[] = {__VA_ARGS__};
// Label i stands beside pattern i, so a label list and its pattern list must keep the same order.
// Patterns past the last label are shown with kNoLabel: kPSL has three labels and kPSP four
// patterns, so the %i row has no label of its own.
ROWS(kPSL, "What:", "When:", "Location:")
ROWS(kPSP, "%S", "%B", "%L", "%i")
ROWS(kPDL, "What:", "When:", "Location:", "Organizer:", "Status:", "Priority:", "Categories:", "Resources:",
     "Attachments:", "Alarms:", "Created:", "Last Modified:", "Sent:", "UID:")
ROWS(kPDP, "%S", "%B", "%L", "%J", "%g", "%p", "%k", "%r", "%a", "%w", "%t", "%M", "%C", "%U", "%i")
ROWS(kFSL, "What:", "When:")
ROWS(kFSP, "%S", "%B")
ROWS(kFDL, "What:", "When:", "Created:", "Sent:")
ROWS(kFDP, "%S", "%B", "%t", "%C")
ROWS(kQSL, "What:", "When:", "Location:", "Organizer:", "Who:")
ROWS(kQSP, "%S", "%B", "%L", "%J", "%v", "%i")
ROWS(kQDL, "What:", "When:", "Location:", "Organizer:", "Who:", "Status:", "Priority:", "Categories:", "Resources:",
     "Attachments:", "Alarms:", "Created:", "Last Modified:", "Sent:", "UID:")
ROWS(kQDP, "%S", "%B", "%L", "%J", "%v", "%g", "%p", "%k", "%r", "%a", "%w", "%t", "%M", "%C", "%U", "%i")
ROWS(kRSL, "When:")
ROWS(kRSP, "%B")
ROWS(kYSL, "Who:", "Status:")
ROWS(kYSP, "%v", "%g", "%K", "%i")
ROWS(kYDL, "What:", "When:", "Location:", "Who:", "Status:")
ROWS(kYDP, "%S", "%B", "%L", "%v", "%g", "%K")
ROWS(kCSL, "Status:", "UID:")
ROWS(kCSP, "%g", "%U", "%K")
ROWS(kCDP, "%S", "%B", "%L", "%J", "%g", "%p", "%k", "%r", "%a", "%w", "%t", "%M", "%C", "%U", "%K", "%i")
ROWS(kFRSL, "Who:", "UID:")
ROWS(kFRSP, "%v", "%U")
ROWS(kDCL, "What:")
ROWS(kDCP, "%S", "%K", "%i")
#undef ROWS
#define N(a) static_cast<int>(sizeof(a) / sizeof((a)[0]))

std::string Printf(const char* format, int value) {
  // Holds at most 511 characters of result; snprintf cuts off longer text. Formats passed here
  // must have exactly one int conversion, or none.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Replaces only the first %s and copies the value as it stands, so percent signs in a URL are not
// read as conversions and its length has no limit. A format without %s comes back unchanged; the
// value must not be null.
std::string Printf(const char* format, const char* value) {
  std::string out;
  const char* at = std::strstr(format, "%s");
  if (!at) return format;
  out.assign(format, static_cast<size_t>(at - format));
  out.append(value);
  out.append(at + 2);
  return out;
}

std::string Bold(const std::string& t) { return "<B>" + t + "</B>"; }
std::string Italic(const std::string& t) { return "<I>" + t + "</I>"; }
std::string Small(const std::string& t) { return "<FONT SIZE=-1>" + t + "</FONT>"; }

// Tests for the seven characters of the scheme without regard to case, which is why callers can
// drop the prefix with substr(7). The size test keeps the loop inside the string.
bool StartsWithMailto(const std::string& address) {
  if (address.size() < 7) return false;
  static const char kMailto[] = "mailto:";
  for (int i = 0; i < 7; ++i)
    if (std::tolower(static_cast<unsigned char>(address[static_cast<size_t>(i)])) != kMailto[i]) return false;
  return true;
}

// Text values keep the calendar's backslash escapes; the page shows what
// they stand for, a line break as one.
bool IsTextField(char letter) { return letter && std::strchr("SLikrK", letter); }

// Resolves the escapes for backslash, semicolon, comma and line break; a backslash before anything
// else stays, along with the character after it. For example, a\,b\nc becomes "a,b", a line feed
// and "c".
std::string Unescaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    // The test for a zero `next` has to come before strchr, because strchr also finds the
    // terminating zero. Without it a backslash at the end of the text would be replaced by a zero
    // byte instead of being kept.
    if (text[i] != '\\' || !next || !std::strchr("\\;,nN", next)) {
      out.push_back(text[i]);
      continue;
    }
    out.push_back(next == 'n' || next == 'N' ? '\n' : next);
    // Skips the character just used. Otherwise the second backslash of a pair could start an
    // escape of its own, and two backslashes followed by n would end in a line break instead of a
    // backslash and n.
    ++i;
  }
  return out;
}

}  // namespace

// zone_ is the default zone at the time of construction. It decides whether start and end fall on
// one day and where the chart's slots lie, while the chart's row labels use
// CalvixDateTime::defaultZone().
CalvixFormFactory::CalvixFormFactory(ZQCalendar* calendar, CalvixForm* form, const CalvixHostCallbacks* callbacks)
    : calendar_(calendar), form_(form), callbacks_(callbacks), zone_(icu::TimeZone::createDefault()) {}

CalvixFormFactory::~CalvixFormFactory() = default;

void CalvixFormFactory::initLabels() {
  // The reset comes first so that without callbacks, or without a preference getter, the buttons
  // that depend on this setting are left out of the page.
  capiEnabled_ = false;
  if (callbacks_ && callbacks_->getBoolPref) callbacks_->getBoolPref("calendar.capi.enabled", &capiEnabled_);
}

// Works byte by byte, so bytes of multibyte characters pass through unchanged. The double quote is
// replaced too because linkTo places the result inside a quoted attribute. Apply it once only: a
// second pass would turn the ampersand of each entity into text.
std::string CalvixFormFactory::escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The order matters: backslash escapes are resolved first, then the HTML characters are replaced,
// and the line breaks become tags last. Were the tags added before escape, their angle brackets
// would show up as text on the page.
std::string CalvixFormFactory::textHtml(const std::string& text) {
  std::string out;
  for (char c : escape(Unescaped(text))) {
    if (c == '\n') out += "<BR>";
    else out.push_back(c);
  }
  return out;
}

std::string CalvixFormFactory::bytesOf(const UnicodeString& text) {
  std::string out;
  CalvixToBytes(text, "", out);
  return out;
}

// All page output goes through here, which is what keeps the pieces in order. Without a stream the
// text gathers in output_; with one it leaves at once and output_ is empty again.
void CalvixFormFactory::put(const std::string& text) {
  output_.append(text);
  flush();
}

void CalvixFormFactory::putf(const char* format, int value) { put(Printf(format, value)); }

// Does nothing without a stream, so the page stays in output_ until generate collects it. With a
// stream output_ is cleared after each block, so no piece is sent twice.
void CalvixFormFactory::flush() {
  if (!stream_ || output_.empty()) return;
  stream_->putBlock(stream_->data, output_.data(), static_cast<int32_t>(output_.size()));
  output_.clear();
}

void CalvixFormFactory::hr() { put(kHR); }

// ---- the whole page

int CalvixFormFactory::generate(std::string& out, bool detailed) {
  // Drops anything left from an earlier run. Without a calendar the method still returns 1, and
  // `out` is left as it was.
  output_.clear();
  if (!calendar_) return 1;
  CalvixLog* log = calendar_->getLog();
  // A missing data directory does not stop the page. It is logged here, and writeNotes shows it as
  // an error row as well.
  if (!CalvixDataDirectoryFound() && log)
    log->logError(kCalvixNoDataDirectoryCode, UnicodeString(kNoDataDirectory, -1, US_INV), 200);
  const CalvixPtrArray* shown = nullptr;
  hasEvents_ = hasFreeBusy_ = false;
  if (const CalvixPtrArray* events = calendar_->getEvents()) {
    // An empty list gives -1, which leaves the flag false and leads to the error page below. One
    // entry gives 0 and a single page; two or more give a value above 0 and the list layout.
    lastIndex_ = events->getSize() - 1;
    hasEvents_ = lastIndex_ >= 0;
    shown = events;
  } else if (const CalvixPtrArray* fb = calendar_->getFreebusys()) {
    lastIndex_ = fb->getSize() - 1;
    hasFreeBusy_ = lastIndex_ >= 0;
    shown = fb;
  } else {
    lastIndex_ = 0;
  }
  // Has to be set before the first writer runs, since the title bar, the list rows and the
  // component pages all choose their layout by it.
  detailed_ = detailed;
  if (callbacks_ && callbacks_->registerCallbackURL && form_) {
    char* url = callbacks_->registerCallbackURL(detailed ? CalvixSubmitDetail : CalvixSubmitSummary, form_);
    // This is the reference held by the callback registration. It keeps the form alive until the
    // submitted URL comes back, so it must be matched by a release() when that registration ends.
    form_->addRef();
    put(Printf("<FORM ACTION=%s METHOD=GET><P><TABLE BORDER=1 CELLPADDING=10 CELLSPACING=0><TR><TD>\n",
               escape(url ? url : "").c_str()));
    // The URL was copied into the page by the put above, so it can go now. It is released with
    // free, so the callback must hand out malloc'd memory; null is fine here.
    std::free(url);
  } else {
    put("<FORM ACTION=%s METHOD=GET><P><TABLE BORDER=1 CELLPADDING=10 CELLSPACING=0><TR><TD>\n");
  }
  if (!hasEvents_ && !hasFreeBusy_) {
    // Makes writeNotes report the errors of the calendar as a whole instead of those of a
    // component from an earlier run.
    component_ = nullptr;
    writeNoComponents();
    put(kFormEnd);
    // Appends to `out` rather than replacing it. In streaming mode output_ is already empty at
    // this point, so nothing is added.
    out.append(output_);
    output_.clear();
    return 1;
  }
  const bool list = lastIndex_ > 0;
  if (list) writeListHeader();
  // A detailed list is written in two passes over the same components: first the table of links,
  // then the full pages they lead to. A summary list stops after the table, and a single component
  // goes straight to its page.
  const int passes = list && detailed_ ? 2 : 1;
  // The index of the last component shown, capped so that at most kMaxShown are written;
  // writeListHeader tells the reader when the rest is cut off.
  const int last = lastIndex_ < kMaxShown - 1 ? lastIndex_ : kMaxShown - 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int i = 0; i <= last; ++i) {
      component_ = static_cast<ICalComponent*>(shown->getAt(i));
      if (list && pass == 0) writeListRow();
      else writeComponentPage();
    }
    if (list) {
      put("</TABLE>");
      writeButton(makeButton("btnNotifySubmitAccept", "Accept", false));
      if (!detailed_) writeButton(makeButton("btnNotifySubmitMD", "More Details...", false));
    }
  }
  put(kFormEnd);
  out.append(output_);
  output_.clear();
  return 1;
}

// The published, reply and cancel pages of events differ only in their
// title, their field rows and the schedule button each layout offers.
struct CalvixScheduleForm {
  const char* title;
  // The label count may be smaller than the pattern count, and writeFieldRows fills the difference
  // with kNoLabel. Every list is a static array, so the pointers stay valid for the whole run.
  const char* const* detailLabels;
  int detailLabelCount;
  const char* const* detailPatterns;
  int detailPatternCount;
  const char* const* summaryLabels;
  int summaryLabelCount;
  const char* const* summaryPatterns;
  int summaryPatternCount;
  const char* detailButton;  // the schedule button's label on the detailed page
  const char* summaryButton;
};

namespace {
// Takes each count while the name still denotes the array itself. Once the list is only a pointer
// in the struct, N would divide the pointer's size and give a wrong count.
#define SET(labels, patterns) labels, N(labels), patterns, N(patterns)
const char kAddToSchedule[] = "Add To Schedule", kUpdateSchedule[] = "Update Schedule";
const CalvixScheduleForm kPublishForm = {"Published Event", SET(kPDL, kPDP), SET(kPSL, kPSP), kAddToSchedule,
                                         kAddToSchedule};
const CalvixScheduleForm kReplyForm = {"Event Reply", SET(kYDL, kYDP), SET(kYSL, kYSP), kUpdateSchedule,
                                       kUpdateSchedule};
const CalvixScheduleForm kCancelForm = {"Event Cancellation", SET(kPDL, kCDP), SET(kCSL, kCSP), kAddToSchedule,
                                        kUpdateSchedule};
#undef SET
}  // namespace

void CalvixFormFactory::writeComponentPage() {
  // The method belongs to the whole calendar, so all components of a list get the same kind of
  // page. For cancel, counter and decline-counter a free/busy component writes nothing.
  switch (calendar_->getMethod()) {
    case ZQCalendar::kPublish:
      if (hasEvents_) writeScheduleForm(kPublishForm);
      else writeFreeBusyPage(false);
      break;
    case ZQCalendar::kRequest:
    case ZQCalendar::kAdd:
      if (hasEvents_) writeAnswerForm("Event Request", true);
      else writeRequestFreeBusy();
      break;
    case ZQCalendar::kReply:
      if (hasEvents_) writeScheduleForm(kReplyForm);
      else writeFreeBusyPage(true);
      break;
    case ZQCalendar::kCancel:
      if (hasEvents_) writeScheduleForm(kCancelForm);
      break;
    case ZQCalendar::kRefresh:
      if (hasEvents_) writeRefreshEvent();
      else put("Not Yet");
      break;
    case ZQCalendar::kCounter:
      if (hasEvents_) writeAnswerForm("Event Counter Proposal", false);
      break;
    case ZQCalendar::kDeclineCounter:
      if (hasEvents_) writeDeclineCounter();
      break;
    default: put("<B>Invalid method</B>"); break;
  }
}

// `anchor` is false for the list's own title, so that title does not use up an anchor number. The
// title is written as HTML without escaping; the callers here pass fixed texts.
void CalvixFormFactory::writeTitleBar(const std::string& title, bool anchor) {
  put("<TABLE WIDTH=100% BORDER=0 CELLPADDING=0 CELLSPACING=0 BGCOLOR=#006666><TR><TD>&nbsp;<FONT COLOR=#FFFFFF><B>");
  put("<FONT SIZE=-1>");
  put(title);
  put("</FONT>");
  if (detailed_ && anchor) {
    // Numbers the page so that a list row can link to it. The first pass writes one link per
    // component and the second one anchor per component in the same order, so the nth link meets
    // the nth anchor as long as both counters start equal.
    putf("<A NAME=A%d>", anchorCount_++);
    put("</A>");
    put("</B></FONT></TD><TD><P ALIGN=RIGHT><FONT COLOR=#FFFFFF><B>");
    put("<FONT SIZE=-1>");
    put("(New)");
    put("</FONT>");
  }
  put("</B></FONT></TD></TR></TABLE>\n");
}

void CalvixFormFactory::writeListHeader() {
  writeTitleBar("Published Calendar Events", false);
  put("&nbsp;");
  // lastIndex_ is an index, so the total is one more: a lastIndex_ of 2 announces 3 events. The
  // total counts all entries, also those beyond kMaxShown.
  putf("This messages contains %d events.", lastIndex_ + 1);
  if (lastIndex_ + 1 > kMaxShown) {
    put("<BR>");
    put("&nbsp;");
    putf("Display limited to the first %d events.", kMaxShown);
  }
  put("<HR ALIGN=CENTER SIZE=3>");
  // This table is left open for the rows from writeListRow; generate closes it after the pass.
  put(kTableOpen);
  put("<TR>\n");
  put("<TD>");
  put(Small(Italic(Bold("When"))));
  put("</TD>");
  put("<TD>");
  put("&nbsp;");
  put(Small(Italic(Bold("What"))));
  put("</TD>");
  put("</TR>\n");
}

void CalvixFormFactory::writeListRow() {
  put("<TR>\n");
  put("<TD>");
  put("<TT><FONT SIZE=2>");
  writeWhen();
  put("</FONT></TT>");
  put("</TD>");
  put("<TD>");
  put("<FONT SIZE=2>");
  if (detailed_) putf("<A HREF=#A%d>", linkCount_++);
  put(textHtml(display("%S")));
  if (detailed_) put("</A>");
  put("</FONT>");
  put("</TD>");
  put("</TR>\n");
}

// With a field, the label serves twice: as the button's text and as the name under which the text
// box is submitted. An empty label would give the box no name, so then only the plain button is
// made.
std::string CalvixFormFactory::makeButton(const std::string& name, const std::string& label, bool withField) {
  std::string out = "<FONT SIZE=-1>";
  out += kButtonHead + name + kButtonMiddle + label;
  if (withField && !label.empty()) out += Printf(kTextField, label.c_str());
  else out += kTagEnd;
  return out + "</FONT>";
}

void CalvixFormFactory::writeButton(const std::string& text) {
  put("<FONT SIZE=-1>");
  put(text);
  put("</FONT>");
}

void CalvixFormFactory::writeButtonRow(const std::string& text) {
  put("<TR><TD WIDTH=110>&nbsp;\n</TD><TD>");
  writeButton(text);
  put("</TD></TR>");
}

void CalvixFormFactory::writeCloseRow() {
  if (!detailed_) return;
  hr();
  writeButtonRow(makeButton("btnNotifySubmitC", "Close", false));
}

void CalvixFormFactory::writeComments() {
  hr();
  put("<TR VALIGN=TOP><TD VALIGN=CENTER COLSPAN=2>");
  put("<FONT SIZE=-1>");
  put("Comments (optional):&nbsp;");
  put("</FONT>");
  put("</TD></TR>");
  put("<TR><TD VALIGN=TOP COLSPAN=2><TEXTAREA NAME=txtNotifyComments ROWS=5 COLS=48 wrap=on></TEXTAREA></TD>");
}

// ---- component pages

#define MD makeButton("btnNotifySubmitMD", "More Details...", false)
#define ATS_ADD makeButton("btnNotifySubmitATS", "Add To Schedule", false)
#define ATS_UPDATE makeButton("btnNotifySubmitATS", "Update Schedule", false)

void CalvixFormFactory::writeScheduleForm(const CalvixScheduleForm& form) {
  writeTitleBar(form.title, true);
  // writeFieldRows also opens the table to which the notes and button rows below are added, so it
  // has to run before them.
  if (detailed_) writeFieldRows(form.detailLabels, form.detailLabelCount, form.detailPatterns, form.detailPatternCount);
  else writeFieldRows(form.summaryLabels, form.summaryLabelCount, form.summaryPatterns, form.summaryPatternCount);
  writeNotes();
  if (detailed_) {
    if (capiEnabled_) writeButtonRow(makeButton("btnNotifySubmitATS", form.detailButton, false));
    writeCloseRow();
  } else {
    writeButtonRow(MD);
    if (capiEnabled_) {
      hr();
      writeButtonRow(makeButton("btnNotifySubmitATS", form.summaryButton, false));
    }
  }
  put("</TABLE>");
}

void CalvixFormFactory::writeFreeBusyPage(bool reply) {
  writeTitleBar(reply ? "Reply Free/Busy" : "Published Free/Busy", true);
  if (detailed_) writeFieldRows(kFDL, N(kFDL), kFDP, N(kFDP));
  else writeFieldRows(kFSL, N(kFSL), kFSP, N(kFSP));
  writeNotes();
  if (detailed_) {
    writeCloseRow();
  } else {
    writeButtonRow(MD);
    hr();
  }
  put("</TABLE>");
  // The chart is made of tables of its own and is drawn only after the field table has been
  // closed.
  writeFreeBusyChart();
}

// A request and a counter proposal are answered alike; only a request can
// be accepted tentatively (on the detailed page) or delegated.
void CalvixFormFactory::writeAnswerForm(const char* title, bool request) {
  writeTitleBar(title, true);
  if (detailed_) writeFieldRows(kQDL, N(kQDL), kQDP, N(kQDP));
  else writeFieldRows(kQSL, N(kQSL), kQSP, N(kQSP));
  if (!detailed_) writeButtonRow(MD);
  writeNotes();
  writeComments();
  // The checkbox is a row of its own, written before the row that holds the answer buttons opens.
  if (detailed_) writeButtonRow("<INPUT type=checkbox name=btnSaveRefCopy> Save copy of delegated event");
  put("<TR><TD VALIGN=CENTER COLSPAN=2 NOWRAP>");
  writeButton(makeButton("btnNotifySubmitAccept", "Accept", false));
  writeButton(makeButton("btnNotifySubmitDecline", "Decline", false));
  if (request && detailed_) writeButton(makeButton("btnNotifySubmitTent", "Tentative", false));
  if (request) writeButton(makeButton("btnNotifySubmitDelTo", delegateLabel_, true));
  put("</TD></TR>");
  writeCloseRow();
  put("</TABLE>");
}

void CalvixFormFactory::writeRequestFreeBusy() {
  writeTitleBar("Free/Busy Time Request", true);
  writeFieldRows(kRSL, N(kRSL), kRSP, N(kRSP));
  if (!detailed_) writeButtonRow(MD);
  writeNotes();
  hr();
  // On the detailed page the chart sits between the notes and the buttons. The field table is
  // closed for it and a new one opened afterwards, because the button and close rows need an open
  // table; the last line closes whichever table is open.
  if (detailed_) {
    put("</TABLE>");
    writeFreeBusyChart();
    put(kTableOpen);
    hr();
  }
  if (capiEnabled_) writeButtonRow(makeButton("btnNotifySubmitFB", "Send Free/Busy Time Infomation", false));
  writeCloseRow();
  put("</TABLE>");
}

void CalvixFormFactory::writeRefreshEvent() {
  writeTitleBar("Event Refresh Request", true);
  if (detailed_) writeFieldRows(kPDL, N(kPDL), kPDP, N(kPDP));
  else writeFieldRows(kFRSL, N(kFRSL), kFRSP, N(kFRSP));
  writeNotes();
  writeComments();
  const std::string err = makeButton("btnNotifySubmitERR", "Send Refresh", false);
  if (detailed_) {
    if (capiEnabled_) {
      writeButtonRow(ATS_ADD);
      writeButtonRow(err);
    }
    writeCloseRow();
  } else {
    writeButtonRow(MD);
    if (capiEnabled_) {
      hr();
      writeButtonRow(err);
    }
  }
  put("</TABLE>");
}

void CalvixFormFactory::writeDeclineCounter() {
  writeTitleBar("Decline Counter Proposal", true);
  writeFieldRows(kDCL, N(kDCL), kDCP, N(kDCP));
  writeNotes();
  put("</TABLE>");
}

void CalvixFormFactory::writeNoComponents() {
  writeTitleBar("Error", true);
  // There are no field rows here to open a table, so it is opened directly; writeNotes writes only
  // rows.
  put(kTableOpen);
  writeNotes();
  put("</TABLE>");
}

#undef MD
#undef ATS_ADD
#undef ATS_UPDATE

// ---- fields

std::string CalvixFormFactory::display(const char* pattern) {
  // Returns the formatted value as raw text: callers must escape it before it goes on the page.
  // The pattern is converted as invariant characters, so it may hold only plain ASCII.
  if (!component_) return std::string();
  return bytesOf(ICalComponent::formatDisplay(*component_, UnicodeString(pattern, -1, US_INV)));
}

void CalvixFormFactory::writeFieldRows(const char* const* labels, int labelCount, const char* const* patterns,
                                       int patternCount) {
  put(kTableOpen);
  for (int i = 0; i < patternCount; ++i) {
    // The letter after the percent sign selects the treatment of the value, so each pattern in the
    // row sets must have at least two characters and begin with the percent sign.
    const char letter = patterns[i][1];
    // These three are built by writers of their own with other patterns, so an empty plain value
    // says nothing about them and their row is written anyway. Any other field with an empty value
    // loses its whole row, label included.
    const bool special = letter == 'B' || letter == 'v' || letter == 'J';
    const std::string value = display(patterns[i]);
    if (value.empty() && !special) continue;
    put("<TR><TD WIDTH=110 ALIGN=RIGHT VALIGN=TOP><P ALIGN=RIGHT><B>");
    put("<FONT SIZE=-1>");
    // The label goes by the pattern's index, not by the number of rows written, so rows that were
    // skipped do not shift the labels after them.
    put(i < labelCount ? labels[i] : kNoLabel);
    put("</FONT>");
    put("</B>&nbsp;&nbsp;</TD><TD>");
    put("<FONT SIZE=-1>");
    if (special) writeSpecialValue(letter);
    else put(IsTextField(letter) ? textHtml(value) : escape(value));
    put("</FONT>");
    put("&nbsp;</TD></TR>\n");
  }
}

void CalvixFormFactory::writeSpecialValue(char letter) {
  if (letter == 'B') writeWhen();
  else if (letter == 'v') writeAttendees();
  else if (letter == 'J') writeOrganizer();
}

void CalvixFormFactory::writeWhen() {
  if (!component_) return;
  // Both start out with the same value. A component that is neither an event nor a free/busy
  // therefore counts as having equal start and end and takes the "Begins on" branch.
  CalvixDateTime start(-1.0), end(-1.0);
  bool allDay = false;
  if (component_->getType() == ICalComponent::kVEvent) {
    auto* e = static_cast<VEvent*>(component_);
    start = e->getDTStart();
    end = e->getDTEnd();
    allDay = e->isAllDay();
  } else if (component_->getType() == ICalComponent::kVFreebusy) {
    auto* f = static_cast<VFreebusy*>(component_);
    start = f->getDTStart();
    end = f->getDTEnd();
  }
  const std::string endText = escape(display("%(EEE MMM dd, yyyy hh:mm a z)e"));
  // Tested before the times are compared, so that a day event whose start and end are equal is
  // still shown as a day event.
  if (allDay) {
    put(escape(display("%(EEE MMM dd, yyyy)B - ")));
    put(" ( Day Event) ");
  } else if (start.getTime() == end.getTime()) {
    put(" Begins on ");
    put(escape(display("%(EEE MMM dd, yyyy hh:mm a z)B")));
    // Compares year, month and day in zone_, so that the date is printed only once: 9:00 to 10:30
    // on one day shows the full start and then just the end time. An event from 23:00 to 01:00
    // crosses midnight and falls to the last branch, with both dates.
    put("&nbsp;");
  } else if (start.year(zone_.get()) == end.year(zone_.get()) && start.month(zone_.get()) == end.month(zone_.get()) &&
             start.dayOfMonth(zone_.get()) == end.dayOfMonth(zone_.get())) {
    put(escape(display("%(EEE MMM dd, yyyy hh:mm a)B - ")));
    put(escape(display("%(hh:mm a z)e")));
    put(escape(display(" ( %D )")));
  } else {
    put(escape(display("%(EEE MMM dd, yyyy hh:mm a)B")));
    if (endText.size() > 6) {
      put(" to ");
      put(endText);
    }
  }
}

// `text` goes in as it is, so callers pass finished HTML, while `address` is passed raw and
// escaped here.
std::string CalvixFormFactory::linkTo(const std::string& text, const std::string& address) {
  // Only mail addresses become links: a calendar cannot put a script or
  // file address on the page.
  if (!StartsWithMailto(address)) return text;
  return std::string(kLinkHead) + escape(address) + kTagEnd + text + "</A>";
}

void CalvixFormFactory::writeAttendees() {
  // Two comma-separated lists with the same order, one of statuses and one of addresses, walked in
  // step. "ACCEPTED,DECLINED" with "mailto:a,mailto:b" shows "+ a" and then "- b". The number of
  // statuses decides how many entries are written.
  const std::string statuses = display("%(^S)v"), addresses = display("%(^N)v");
  if (addresses.empty()) return;
  size_t ts = 0, as = 0;
  bool first = true;
  for (;;) {
    const size_t tc = statuses.find(',', ts), ac = addresses.find(',', as);
    const std::string status = statuses.substr(ts, tc == std::string::npos ? std::string::npos : tc - ts);
    const std::string address = addresses.substr(as, ac == std::string::npos ? std::string::npos : ac - as);
    if (!first) {
      put(",");
      put("&nbsp;");
    }
    first = false;
    const char* marker = status == "ACCEPTED"       ? "+ "
                         : status == "DECLINED"     ? "- "
                         : status == "DELEGATED"    ? "> "
                         : status == "NEEDS-ACTION" ? "* "
                                                    : "? ";
    put(marker);
    const std::string shown = StartsWithMailto(address) ? address.substr(7) : address;
    put(linkTo(Small(escape(shown)), address));
    if (tc == std::string::npos) break;
    // When the addresses run out first, their position stays at the end of the string. There
    // substr gives an empty address, whereas a position past the end would make it throw.
    ts = tc + 1;
    as = ac == std::string::npos ? addresses.size() : ac + 1;
  }
}

void CalvixFormFactory::writeOrganizer() {
  const std::string o = display("%(^N)J");
  const std::string shown = StartsWithMailto(o) ? o.substr(7) : o;
  put(linkTo(Small(escape(shown)), o));
}

std::string CalvixFormFactory::errorText(int code) {
  switch (code) {
    case 10000: return "DTEnd before DTStart.  Setting DTEnd equal to DTStart";
    case 10003: return "Prompt value must be ON or OFF";
    case 10006: return "Cannot parse time/date string";
    case 10015: return "Recurrence rules are too complicated.  Only the first instance was scheduled";
    case 10020: return "Invalid property name";
    case 10021: return "Invalid property value";
    case 10022: return "Invalid parameter name";
    default: return "Unknown";
  }
}

void CalvixFormFactory::writeNotes() {
  // Asks for a line above the first row only; each row that draws it clears the flag, so the notes
  // below it form one block.
  bool ruleFirst = true;
  if (detailed_ && hasEvents_ && component_) {
    writeNoteRow("Note:", "This event is not yet in your schedule\r\n", true);
    ruleFirst = false;
  }
  if (!CalvixDataDirectoryFound()) writeNoteRow(kErrorLabel, kNoDataDirectory, true);
  // Without a component, as on the error page, the errors logged for the calendar itself are
  // shown. Either call may give null, which counts as no errors.
  const CalvixPtrArray* errors = component_ ? calendar_->errorsFor(component_) : calendar_->calendarErrors();
  const int count = errors ? errors->getSize() : 0;
  for (int i = 0; i < count && i < 5; ++i) {
    auto* record = static_cast<CalvixLogError*>(errors->getAt(i));
    std::string text = bytesOf(record->status()) + " " + errorText(record->errorCode()) + ": (" +
                       escape(bytesOf(record->text())) + ")";
    writeNoteRow(kErrorLabel, text, ruleFirst);
    ruleFirst = false;
  }
  // Only five errors get a row each. With 7 errors the first five are listed, followed by "There
  // are also 2 other errors".
  if (count > 5) writeNoteRow(kErrorLabel, Printf("There are also %d other errors", count - 5), ruleFirst);
}

// Label and text are both written as HTML, since kErrorLabel carries markup of its own. Calendar
// text must be escaped before it is passed in.
void CalvixFormFactory::writeNoteRow(const std::string& label, const std::string& text, bool ruleFirst) {
  if (ruleFirst) hr();
  put("<TR><TD WIDTH=110 ALIGN=RIGHT VALIGN=TOP><P ALIGN=RIGHT><B>");
  if (!label.empty()) {
    put("<FONT SIZE=-1>");
    put(label);
    put("</FONT>");
  } else {
    put(kNoLabel);
  }
  put("</B>&nbsp;&nbsp;</TD><TD>");
  put("<FONT SIZE=-1>");
  put(text);
  put("</FONT>");
  put("&nbsp;</TD></TR>\n");
}

// ---- the free/busy chart

void CalvixFormFactory::writeFreeBusyChart() {
  // Besides skipping the chart for events, this check is what makes the cast below valid.
  // slotInRange casts component_ in the same way without a test and relies on being called only
  // from here.
  if (!hasFreeBusy_ || !component_ || component_->getType() != ICalComponent::kVFreebusy) return;
  auto* fb = static_cast<VFreebusy*>(component_);
  const icu::TimeZone* defaultZone = CalvixDateTime::defaultZone();
  chartStart_ = fb->getDTStart();
  chartEnd_ = fb->getDTEnd();
  if (!chartStart_.isValid() || !chartEnd_.isValid()) return;
  {
    const int y = chartEnd_.year(defaultZone), m = chartEnd_.month(defaultZone), d = chartEnd_.dayOfMonth(defaultZone);
    // Moves the end to midnight after the last day so that this day gets a row too. For the 31st
    // it passes day 32, so it depends on setDate to roll over into the next month.
    chartEnd_.setDate(d + 1, m, y);
    chartEnd_.setField(CalvixDateTime::kHourOfDay, 0);
    chartEnd_.setField(CalvixDateTime::kMinute, 0);
    chartEnd_.setField(CalvixDateTime::kSecond, 0);
  }
  const CalvixDuration span = chartStart_.difference(chartEnd_);
  // Measured after the end was moved. Below two months each row is a day of 48 half-hour slots;
  // from two months on each row is a month of 31 day slots. zoneCell_ tells the other chart
  // methods which scale is in use.
  const bool dayScale = span.getMonths() < 2;
  if (dayScale) {
    slotLength_ = CalvixDuration(UnicodeString(u"PT00H30M"));
    slotsPerHour_ = 60 / 30;
    zoneCell_ = true;
    slotsPerRow_ = slotsPerHour_ * 24;
    rowPattern_ = UnicodeString(u"EEE, MMM dd");
  } else {
    slotLength_ = CalvixDuration(UnicodeString(u"P1D"));
    slotsPerHour_ = 1;
    zoneCell_ = false;
    slotsPerRow_ = 31;
    rowPattern_ = UnicodeString(u"MMM yyyy");
  }
  // A heading cell covers all slots of its hour: two columns on the day scale, a single one on the
  // month scale.
  hourCell_ = Printf("<TD COLSPAN=%d BGCOLOR=#666666>", slotsPerHour_);
  {
    // The date is arbitrary; only the hours matter. When both zones agree, midnight gives 0, and
    // 23:59:59 gives 23 plus 1 for the started hour, so the heading loops run from 0 up to, but
    // not including, 24.
    CalvixDateTime a(UnicodeString(u"19971101T000000"), defaultZone);
    CalvixDateTime b(UnicodeString(u"19971101T235959"), defaultZone);
    firstHour_ = a.hourOfDay(zone_.get());
    lastHour_ = b.hourOfDay(zone_.get()) + (b.minute(zone_.get()) != 0 ? 1 : 0);
  }
  zoneName_ = escape(bytesOf(chartStart_.format(UnicodeString(u"z"), zone_.get())));
  writeLegend();
  put("<TABLE BORDER=1 CELLSPACING=0 CELLPADDING=2 BGCOLOR=#FFFFFF>\n");
  put("<TR>\n");
  if (zoneCell_) {
    put("<FONT SIZE=-1>");
    put("<TH ALIGN=RIGHT VALIGN=TOP ROWSPAN=2 BGCOLOR=#666666>\n");
    put(zoneName_);
    put("</TH>");
    put("</FONT>");
  }
  put("&nbsp;");
  writeScaleHeader(chartStart_);
  writeMinuteHeader();
  // Sets up the reading position in the periods: fbIndex_ is the current entry, period_ the
  // current period in it, and nextPeriodIndex_ the one to fetch next. It is set once for the whole
  // chart, not per row, so it carries on from one row to the next.
  fbList_ = fb->getFreebusy();
  fbIndex_ = -1;
  periods_ = nullptr;
  period_ = nullptr;
  nextPeriodIndex_ = 0;
  if (fbList_ && fbList_->getSize() > 0) {
    fbIndex_ = 0;
    periods_ = static_cast<Freebusy*>(fbList_->getAt(0))->getPeriods();
    if (periods_ && periods_->getSize() > 0) {
      period_ = periods_->getAt(0);
      nextPeriodIndex_ = 1;
    }
  }
  CalvixDateTime row = chartStart_;
  // The guard ends the chart after 2000 rows, however far apart the calendar's start and end are.
  for (int guard = 0; row.isBefore(chartEnd_) && guard < 2000; ++guard) {
    // A month row begins on day 1 even when the chart starts later in that month, so that column n
    // stands for day n. slotInRange marks the days before the start as unknown.
    CalvixDateTime slotStart(row.year(zone_.get()), row.month(zone_.get()), dayScale ? row.dayOfMonth(zone_.get()) : 1,
                             dayScale ? firstHour_ : 0, 0);
    CalvixDateTime slotEnd = slotStart;
    slotEnd.add(slotLength_);
    put("<TR>\n");
    put("<TD NOWRAP ALIGN=LEFT BGCOLOR=#666666><TT><FONT COLOR=#FFFFFF><FONT SIZE=-1>");
    put("<FONT SIZE=-1>");
    put(escape(bytesOf(row.format(rowPattern_, defaultZone))));
    put("</FONT>");
    put("</FONT></FONT></TT></TD>");
    // Each row starts with an empty run of free slots. If the first slot has another status,
    // emitRun writes nothing for the old run, because its length is 0.
    runStatus_ = 1;
    runLength_ = 0;
    for (int s = 0; s < slotsPerRow_; ++s) {
      // slotStatus_ carries the result: slotInRange sets it to 0 when it returns false, and
      // otherwise classifySlot sets it. So emitRun gets a status that belongs to this slot either
      // way.
      if (slotInRange(row, slotStart, slotEnd)) classifySlot(slotStart, slotEnd);
      emitRun(slotStatus_, false);
      slotStart.add(slotLength_);
      slotEnd.add(slotLength_);
    }
    // Writes the run still open at the end of the row. A row of 18 free, 2 busy and 28 free slots
    // becomes three cells spanning 18, 2 and 28 columns, 48 in all.
    emitRun(runStatus_, true);
    put("</FONT></FONT></TT></TD>");
    put("<TD WIDTH=5 BGCOLOR=#666666>");
    put("</TD>\n");
    put("</TR>\n");
    if (dayScale) {
      row.nextDay();
    } else {
      row.nextMonth();
      // Going back to day 1 keeps the last month in the chart. From 20 January to 5 April, a row
      // date on 20 April would no longer be before the end, and April would get no row.
      row.setDayOfMonth(1);
    }
  }
  put("</TABLE>");
}

void CalvixFormFactory::writeLegend() {
  put("<TABLE BORDER=1 WIDTH=100><TR><TD WIDTH=50%>");
  put("<CENTER>");
  put("<FONT SIZE=-1>");
  put("Legend:");
  put("</FONT>");
  put("&nbsp;</CENTER></TD>");
  static const char* const kCells[][2] = {{"<TD WIDTH=30% BGCOLOR=#FFFFFF><CENTER>", "free"},
                                          {"<TD WIDTH=30% BGCOLOR=#C0C0C0><CENTER>", "busy"},
                                          {"<TD WIDTH=30% BGCOLOR=#666666><CENTER>", "unknown"},
                                          {"<TD WIDTH=30% BGCOLOR=#CC0000><CENTER>", "undefined"}};
  for (const auto& cell : kCells) {
    put(cell[0]);
    put("<FONT SIZE=-1>");
    put(cell[1]);
    put("</FONT>");
    put("&nbsp;</CENTER></TD>");
  }
  put("</TR></TABLE>");
}

void CalvixFormFactory::writeScaleHeader(const CalvixDateTime& chartStart) {
  // On the month scale this fills the corner above the row labels. On the day scale the zone cell
  // written by the caller already covers that corner for both heading rows.
  if (!zoneCell_) {
    put("<TD BGCOLOR=#666666>&nbsp;</TD>");
    for (int d = 1; d <= 31; ++d) {
      put(hourCell_);
      put("<FONT SIZE=-1>");
      put("<TT><FONT COLOR=#FFFFFF><FONT SIZE=-1>");
      if (d <= 9) put("&nbsp;");
      put(std::to_string(d));
      put("</TT></FONT></FONT>");
      put("</FONT>");
      put("</TD>\n");
    }
  } else {
    for (int h = firstHour_; h < lastHour_; ++h) {
      put(hourCell_);
      put("<FONT SIZE=-1>");
      put("<TT><FONT COLOR=#FFFFFF><FONT SIZE=-1>");
      // Turns the hour into 12-hour form: 0 and 12 both show 12, and 13 shows 1. Only midnight,
      // noon and the first hour of the chart get an AM or PM mark.
      put(std::to_string(h == 0 ? 12 : (h > 12 ? h - 12 : h)));
      if (h == 0) put(" AM");
      else if (h == 12) put(" PM");
      else if (h == firstHour_) put(bytesOf(chartStart.format(UnicodeString(u" a"), CalvixDateTime::defaultZone())));
      put("</TT></FONT></FONT>");
      put("</FONT>");
      put("</TD>\n");
    }
  }
  // Ends the heading row that writeFreeBusyChart opened, so this method can only be called inside
  // that row.
  put("</TR>\n");
}

void CalvixFormFactory::writeMinuteHeader() {
  put("<TR>\n");
  if (zoneCell_) {
    static const char* const kMinutes[] = {"00", "15", "30", "45"};
    // Picks from the four minute labels: with two slots per hour the step is 2 and gives 00 and
    // 30, with four slots the step is 1 and uses them all.
    const int step = slotsPerHour_ == 4 ? 1 : 2;
    for (int h = firstHour_; h < lastHour_; ++h) {
      for (int s = 0; s < slotsPerHour_; ++s) {
        put("<TD WIDTH=5 BGCOLOR=#666666>");
        put("<FONT SIZE=-1>");
        put("<TT><FONT COLOR=#C0C0C0><FONT SIZE=-2>");
        put(kMinutes[(s * step) % 4]);
        put("</TT></FONT></FONT>");
        put("</FONT>");
        put("</TD>\n");
      }
    }
  }
  put("</TR>\n");
}

bool CalvixFormFactory::slotInRange(const CalvixDateTime& rowDate, const CalvixDateTime& slotStart,
                                    const CalvixDateTime& slotEnd) {
  auto* fb = static_cast<VFreebusy*>(component_);
  // Compares with the component's own end and not with chartEnd_, which was moved to midnight. The
  // slots left over on the last day after the real end are thus shown as unknown rather than free.
  if (slotStart.isAfter(fb->getDTEnd()) || slotEnd.isBefore(chartStart_)) {
    slotStatus_ = 0;
    return false;
  }
  // Month rows always have 31 slots, so short months run over into the next one. In a 28-day
  // February slots 29 to 31 already lie in March and are marked unknown.
  if (!zoneCell_ && slotStart.month(zone_.get()) != rowDate.month(zone_.get())) {
    slotStatus_ = 0;
    return false;
  }
  return true;
}

// The result is both an index into emitRun's cell colours and a rank: in classifySlot a higher
// status replaces a lower one. Changing the numbers means changing both. All three busy types
// count as 3, and a type not listed here as 0, unknown.
int CalvixFormFactory::periodStatus() const {
  if (!fbList_ || fbIndex_ < 0 || fbIndex_ >= fbList_->getSize()) return 0;
  switch (static_cast<Freebusy*>(fbList_->getAt(fbIndex_))->getFBType()) {
    case Freebusy::kBusy:
    case Freebusy::kBusyUnavailable:
    case Freebusy::kBusyTentative: return 3;
    case Freebusy::kXName: return 2;
    case Freebusy::kFree: return 1;
    default: return 0;
  }
}

// Moves to the next period, going on to the following entries when the current one is used up and
// passing over entries without periods. At the end period_ stays null. It only moves forward, so
// slots have to be classified in time order.
void CalvixFormFactory::nextPeriod() {
  period_ = nullptr;
  while (fbList_) {
    if (periods_ && nextPeriodIndex_ < periods_->getSize()) {
      period_ = periods_->getAt(nextPeriodIndex_++);
      return;
    }
    if (fbIndex_ + 1 >= fbList_->getSize()) {
      periods_ = nullptr;
      return;
    }
    ++fbIndex_;
    periods_ = static_cast<Freebusy*>(fbList_->getAt(fbIndex_))->getPeriods();
    nextPeriodIndex_ = 0;
  }
}

void CalvixFormFactory::classifySlot(const CalvixDateTime& slotStart, const CalvixDateTime& slotEnd) {
  // Once all periods are used up, every later slot within the range counts as free.
  if (!period_) {
    slotStatus_ = 1;
    return;
  }
  slotStatus_ = periodStatus();
  while (period_) {
    auto* p = static_cast<const CalvixPeriod*>(period_);
    if (p->getStart().isAfter(slotEnd)) {
      slotStatus_ = 1;
      return;
    }
    // The period reaches beyond this slot, so it stays current for the next one. A period from
    // 9:00 to 11:00 is kept through the slots ending at 9:30, 10:00 and 10:30.
    if (slotEnd.isBefore(p->getEndingTime())) return;
    nextPeriod();
    if (!period_) return;
    const int s = periodStatus();
    if (slotStatus_ < s) slotStatus_ = s;
    else if (slotStart == static_cast<const CalvixPeriod*>(period_)->getStart()) slotStatus_ = s;
  }
}

// Merges neighbouring slots of equal status into one wide cell. A slot like the one before only
// lengthens the run; a change of status, or `final`, writes the finished run.
void CalvixFormFactory::emitRun(int status, bool final) {
  if (!final && status == runStatus_) {
    ++runLength_;
    return;
  }
  static const char* const kCells[] = {"<TD ALIGN=CENTER COLSPAN=%d BGCOLOR=#666666><CENTER>&nbsp;</CENTER></TD>",
                                       "<TD ALIGN=CENTER COLSPAN=%d BGCOLOR=#FFFFFF><CENTER>&nbsp;</CENTER></TD>",
                                       "<TD ALIGN=CENTER COLSPAN=%d BGCOLOR=#C00000><CENTER>&nbsp;</CENTER></TD>",
                                       "<TD ALIGN=CENTER COLSPAN=%d BGCOLOR=#C0C0C0><CENTER>&nbsp;</CENTER></TD>"};
  // Chosen before runStatus_ is overwritten, because the cell to be written belongs to the run
  // that just ended. A status outside 0 to 3 gets the colour for unknown.
  const char* format = kCells[runStatus_ >= 0 && runStatus_ <= 3 ? runStatus_ : 0];
  runStatus_ = status;
  if (runLength_ >= 1) putf(format, runLength_);
  // The slot that ended the old run is the first of the new one, hence 1. At the end of a row
  // there is no such slot.
  runLength_ = final ? 0 : 1;
}

// Writes the HTML form that stands for a calendar message: the summary page
// in the message and the detailed page of the More Details window, chosen
// by the calendar's method and by whether it holds events or free/busy
// time: title bars, labelled field rows, notes and errors, a free/busy
// chart, a comments box and the submit buttons. Every text that comes from
// the calendar is HTML-escaped; only "MAILTO:" addresses become links.
// Internal to the calendar services.
#pragma once

#include <memory>
#include <string>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "calendar/objects/calvixdatetime.h"
#include "calendar/objects/calvixduration.h"

class CalvixForm;
class CalvixPtrArray;
class ICalComponent;
class ZQCalendar;
struct CalvixHostCallbacks;
struct CalvixScheduleForm;
struct NetStream;

class CalvixFormFactory {
 public:
  static constexpr int kMaxShown = 50;

  CalvixFormFactory(ZQCalendar* calendar, CalvixForm* form, const CalvixHostCallbacks* callbacks);
  CalvixFormFactory(const CalvixFormFactory&) = delete;
  CalvixFormFactory& operator=(const CalvixFormFactory&) = delete;
  virtual ~CalvixFormFactory();

  void initLabels();
  void setStream(NetStream* stream) { stream_ = stream; }
  // Appends the page to `out` (or hands it to the stream); 1.
  int generate(std::string& out, bool detailed);
  const std::string& delegateLabel() const { return delegateLabel_; }

  // Escapes & < > and " of calendar text for the page.
  static std::string escape(const std::string& text);
  // A text value's escapes undone, then escaped for the page.
  static std::string textHtml(const std::string& text);
  // The 8-bit text of a calendar value.
  static std::string bytesOf(const icu::UnicodeString& text);

 private:
  void put(const std::string& text);
  void putf(const char* format, int value);
  void flush();

  void writeTitleBar(const std::string& title, bool anchor);
  void writeListHeader();
  void writeListRow();
  void writeComponentPage();
  std::string makeButton(const std::string& name, const std::string& label, bool withField);
  void writeButton(const std::string& text);
  void writeButtonRow(const std::string& text);
  void writeCloseRow();
  void writeComments();
  void hr();

  void writeScheduleForm(const CalvixScheduleForm& form);
  void writeFreeBusyPage(bool reply);
  void writeAnswerForm(const char* title, bool request);
  void writeRequestFreeBusy();
  void writeRefreshEvent();
  void writeDeclineCounter();
  void writeNoComponents();

  // Fields and notes.
  void writeFieldRows(const char* const* labels, int labelCount, const char* const* patterns, int patternCount);
  std::string display(const char* pattern);
  void writeSpecialValue(char letter);
  void writeWhen();
  void writeAttendees();
  void writeOrganizer();
  std::string linkTo(const std::string& text, const std::string& address);
  void writeNotes();
  void writeNoteRow(const std::string& label, const std::string& text, bool ruleFirst);
  static std::string errorText(int code);

  // The free/busy chart.
  void writeFreeBusyChart();
  void writeLegend();
  void writeScaleHeader(const CalvixDateTime& chartStart);
  void writeMinuteHeader();
  bool slotInRange(const CalvixDateTime& rowDate, const CalvixDateTime& slotStart, const CalvixDateTime& slotEnd);
  void classifySlot(const CalvixDateTime& slotStart, const CalvixDateTime& slotEnd);
  void emitRun(int status, bool final);
  void nextPeriod();
  int periodStatus() const;

  ZQCalendar* calendar_;
  CalvixForm* form_;
  const CalvixHostCallbacks* callbacks_;
  ICalComponent* component_ = nullptr;
  bool detailed_ = false;
  std::string output_;
  int lastIndex_ = 0;
  int anchorCount_ = 0;
  int linkCount_ = 0;
  NetStream* stream_ = nullptr;
  bool capiEnabled_ = false;
  bool hasEvents_ = false;
  bool hasFreeBusy_ = false;
  std::unique_ptr<icu::TimeZone> zone_;
  std::string delegateLabel_ = "Delegate to";

  // Chart state.
  CalvixDuration slotLength_;
  int slotsPerHour_ = 2;
  bool zoneCell_ = true;
  int slotsPerRow_ = 48;
  int runStatus_ = 1;
  int runLength_ = 0;
  int slotStatus_ = 0;
  std::string hourCell_;
  int firstHour_ = 0;
  int lastHour_ = 24;
  CalvixDateTime chartStart_;
  CalvixDateTime chartEnd_;
  std::string zoneName_;
  icu::UnicodeString rowPattern_;
  const CalvixPtrArray* fbList_ = nullptr;
  int fbIndex_ = -1;
  const CalvixPtrArray* periods_ = nullptr;
  const void* period_ = nullptr;
  int nextPeriodIndex_ = 0;
};

// Times and transfer progress as the user reads them: every word comes from
// the message table through the front end's lookup, and texts are formatted
// bounded into their buffers, since X resources may replace any message.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/feevents.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_date.h"
#include "runtime/xp_datefmt.h"

namespace {

// Local zone cache: valid until its one-minute timer fires.
bool zoneKnown;
int zoneMinutes;

// Only marks the value as old; the next XP_LocalZoneMinutes call computes it again.
void ZoneStale(void*) { zoneKnown = false; }

// Transfer status of the one transfer being shown.
constexpr size_t kLine = 300;
char* lineBuffer;
unsigned long transferTotal;
// LONG_MAX means that no estimate has been made yet.
long smallestLeft = LONG_MAX;
unsigned long previousDone;
time_t lastProgress;

// Turns a missing message into empty text, so the formatter never gets a null format or string
// argument.
const char* Msg(XPMessageId id) {
  const char* t = FE_MessageText(id);
  return t ? t : "";
}

}  // namespace

int XP_LocalZoneMinutes() {
  if (!zoneKnown) {
    zoneMinutes = XP_ZoneOffsetAt(time(nullptr));
    zoneKnown = true;
    // Without a timer the value is recomputed at every call.
    if (!FE_TimerAdd(ZoneStale, nullptr, 60000)) zoneKnown = false;
  }
  return zoneMinutes;
}

size_t XP_FormatDateTime(ViewContext* context, char* buffer, size_t size, int code, const struct tm* fields) {
  // Without a buffer or fields nothing is written, so a caller's buffer keeps its old content.
  if (!buffer || size == 0 || !fields) return 0;
  return fe_FormatDateTime(context, buffer, size, code, fields);
}

const char* XP_TimeText(ViewContext* context, const time_t* when) {
  // One buffer serves all calls: the next call overwrites the text returned by this one. It is
  // empty when there is no time or the conversion fails.
  static char text[40];
  text[0] = '\0';
  if (!when) return text;
  struct tm local;
  if (!localtime_r(when, &local)) return text;
  XP_FormatDateTime(context, text, sizeof text, 3, &local);
  return text;
}

const char* XP_MessageTextForCharset(XPMessageId id, int16_t charset, const char* fallback) {
  // The translated message is used only if the document's charset and the locale's lead to the
  // same window charset; if they differ or a hook or the locale name is missing, the fallback is
  // returned.
  const XPDateCharsetHooks& charsetHooks = *XP_DateCharsetHooks();
  if (!charsetHooks.charsetIdFromName || !charsetHooks.docToWindowCharset) return fallback;
  const char* localeName = FE_LocaleCharsetText();
  if (!localeName) return fallback;
  int locale = charsetHooks.charsetIdFromName(localeName);
  // The auto-detect bit says how the charset was found, not what it is.
  int shown = charsetHooks.docToWindowCharset(charset & ~0x800);
  if (shown != charsetHooks.docToWindowCharset(locale)) return fallback;
  return Msg(id);
}

const char* XP_TransferStatusText(unsigned long total, unsigned long done, time_t start, time_t now) {
  // Allocated once and kept; the returned pointer stays the same and its text changes with the
  // next call.
  if (!lineBuffer) {
    lineBuffer = static_cast<char*>(malloc(kLine));
    if (!lineBuffer) return nullptr;
  }
  // Transfers are told apart by their total, so a new nonzero total starts the estimates afresh.
  if (total != 0 && total != transferTotal) {
    transferTotal = total;
    smallestLeft = LONG_MAX;
    lastProgress = 0;
    previousDone = 0;
  }

  char totalText[64] = "";
  if (total) {
    if (total < 1024) PR_PrintfInto(totalText, sizeof totalText, Msg(kMsgByteCount), total);
    else PR_PrintfInto(totalText, sizeof totalText, Msg(kMsgKilobyteCount), total / 1024);
  }

  char rateText[96] = "";
  char leftText[96] = "";
  if (done && start && start < now) {
    if (done < previousDone) previousDone = done;
    long elapsed = static_cast<long>(now - start);
    long rate = elapsed > 0 ? static_cast<long>(done / static_cast<unsigned long>(elapsed)) : 0;
    const bool complete = total && done >= total;
    bool stalled = false;
    // No new bytes since the last call. More than 4 seconds without progress counts as stalled; a
    // complete transfer never does.
    if (done == previousDone && !complete) {
      stalled = now - lastProgress > 4;
    } else {
      lastProgress = now;
    }
    // In the first 4 seconds neither rate nor time left is shown, as the average is still too
    // rough.
    if (elapsed > 4) {
      long left = 0;
      if (total && rate > 0) {
        // With 100000 of 500000 bytes done in 10 seconds the rate is 10000 and 400000 / 10000 = 40
        // seconds are left. Keeping the smallest estimate means the time shown never rises during
        // a transfer.
        left = static_cast<long>((total > done ? total - done : 0) / static_cast<unsigned long>(rate));
        if (left < smallestLeft) smallestLeft = left;
        left = smallestLeft;
      }
      if (stalled) PR_PrintfInto(rateText, sizeof rateText, "%s", Msg(kMsgTransferStalled));
      else if (rate < 1024) PR_PrintfInto(rateText, sizeof rateText, Msg(kMsgBytesPerSecond), rate);
      else PR_PrintfInto(rateText, sizeof rateText, Msg(kMsgKilobytesPerSecond), static_cast<double>(rate) / 1024.0);
      // The time left is shown only from 1024 bytes a second up. A left of 3725 seconds splits
      // into 1 hour, 2 minutes and 5 seconds.
      if (left > 0 && rate >= 1024) {
        if (left > 3599)
          PR_PrintfInto(leftText, sizeof leftText, Msg(kMsgHoursMinutesSecondsRemaining), left / 3600, (left / 60) % 60,
                        left % 60);
        else if (left > 59)
          PR_PrintfInto(leftText, sizeof leftText, Msg(kMsgMinutesSecondsRemaining), left / 60, left % 60);
        else
          PR_PrintfInto(leftText, sizeof leftText, Msg(kMsgSecondsRemaining), left,
                        left == 1 ? "" : Msg(kMsgPluralSuffix));
      }
    }
  }

  char doneText[64] = "";
  if (total) {
    // Multiplied in the wider type so that done * 100 does not overflow a 32-bit long: 1536 of
    // 2048 gives 75.
    unsigned long pct = static_cast<unsigned long>(static_cast<unsigned long long>(done) * 100 / total);
    if (done < total && pct > 99) pct = 99;
    PR_PrintfInto(doneText, sizeof doneText, Msg(kMsgPercentDone), static_cast<int>(pct));
  } else if (done < 1024) {
    PR_PrintfInto(doneText, sizeof doneText, Msg(kMsgByteCountWord), done, done == 1 ? "" : Msg(kMsgPluralSuffix));
  } else {
    PR_PrintfInto(doneText, sizeof doneText, Msg(kMsgKilobyteCount), done / 1024);
  }

  lineBuffer[0] = '\0';
  if (total) {
    if (rateText[0] && leftText[0])
      PR_PrintfInto(lineBuffer, kLine, Msg(kMsgAmountOfTotalRateTime), doneText, totalText, rateText, leftText);
    else if (rateText[0]) PR_PrintfInto(lineBuffer, kLine, Msg(kMsgAmountOfTotalRate), doneText, totalText, rateText);
    else PR_PrintfInto(lineBuffer, kLine, Msg(kMsgAmountOfTotal), doneText, totalText);
  } else if (done) {
    if (rateText[0]) PR_PrintfInto(lineBuffer, kLine, Msg(kMsgAmountReadRate), doneText, rateText);
    else PR_PrintfInto(lineBuffer, kLine, Msg(kMsgAmountRead), doneText);
  }
  // Stored last, because the stall test above compares with the count of the previous call.
  previousDone = done;
  // Null when neither a total nor a byte count is known.
  return lineBuffer[0] ? lineBuffer : nullptr;
}

void XP_ResetTimeTextState() {
  // The line buffer is kept for reuse, and a zone timer that is still running only clears the flag
  // once more.
  zoneKnown = false;
  transferTotal = 0;
  smallestLeft = LONG_MAX;
  previousDone = 0;
  lastProgress = 0;
}

// Stepped LDIF and HTML import and LDIF export of a store.
//
// Records and values from the file are bounded: a record longer than a model
// string can hold (49151 bytes) and a value too large for a cell fault and end
// the step, so damaged or hostile files stop the import instead of growing
// without limit.
#include "addrbook/model/abimport.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "addrbook/model/abneostore.h"
#include "addrbook/model/abtable.h"
#include "runtime/xp_file.h"

namespace {

// Converted LDIF text is in this charset: import converts from it and export into it. No filter is
// made when the store already uses it.
constexpr uint16_t kUtf8 = 290;

// Several names may lead to one column: "cn" and "commonname" both carry index 2. The index is not
// yet a column uid; AB_Column_Token makes it one.
struct ImportName {
  const char* name;
  uint32_t index;
};
// Attribute names of LDIF records and the column index each fills.
const ImportName kImportNames[] = {
    {"agent", 68},
    {"bbs", 69},
    {"bday", 70},
    {"body", 26},
    {"businesscategory", 100},
    {"calendar", 71},
    {"car", 72},
    {"carlicense", 103},
    {"carphone", 73},
    {"categories", 74},
    {"cellphone", 76},
    {"charset", 77},
    {"class", 78},
    {"cn", 2},
    {"commonname", 2},
    {"company", 6},
    {"o", 6},
    {"countryname", 15},
    {"custom2", 53},
    {"custom3", 54},
    {"custom4", 55},
    {"custom5", 56},
    {"date", 27},
    {"department", 37},
    {"ou", 37},
    {"orgunit", 37},
    {"departmentnumber", 102},
    {"description", 9},
    {"dn", 43},
    {"employeeid", 67},
    {"employeetype", 105},
    {"fax", 22},
    {"facsimiletelephonenumber", 22},
    {"gender", 65},
    {"geo", 79},
    {"gif", 80},
    {"givenname", 49},
    {"homephone", 17},
    {"homeurl", 58},
    {"imapurl", 60},
    {"jpeg", 45},
    {"jpegfile", 45},
    {"key", 81},
    {"keywords", 42},
    {"l", 38},
    {"locality", 38},
    {"language", 82},
    {"location", 46},
    {"logo", 83},
    {"mail", 8},
    {"rfc822mailbox", 8},
    {"manager", 101},
    {"modem", 84},
    {"msgphone", 85},
    {"n", 86},
    {"note", 87},
    {"notifyurl", 61},
    {"pageremail", 63},
    {"pager", 21},
    {"pagerphone", 21},
    {"parentphone", 64},
    {"pgp", 89},
    {"photo", 90},
    {"postalcode", 14},
    {"zip", 14},
    {"prefurl", 62},
    {"priority", 28},
    {"region", 7},
    {"st", 7},
    {"rev", 91},
    {"role", 92},
    {"secretary", 104},
    {"sn", 5},
    {"surname", 5},
    {"sortstring", 94},
    {"sound", 93},
    {"subject", 25},
    {"telephonenumber", 16},
    {"tiff", 95},
    {"title", 12},
    {"tz", 96},
    {"uid", 97},
    {"version", 98},
    {"voice", 99},
    {"workurl", 59},
    {"xghostpager", 88},
    {"xvellumoconference", 19},
    {"xvellumonickname", 3},
    {"xvellumouseconferenceserver", 20},
};

// The first pass uses this to mark a row as not a person and the second to find the records to
// link, so both must agree on what a list is.
bool IsList(const char* objectClass) {
  return strcasecmp(objectClass, "groupOfNames") == 0 || strcasecmp(objectClass, "groupofuniquenames") == 0;
}

// A negative limit means no limit. The callers test after a record has been handled, and the
// comparison is strict, so a limit of 10 ends the step once 11 records are done.
bool OverLimit(uint32_t count, int32_t limit) { return limit >= 0 && count > static_cast<uint32_t>(limit); }

// The pieces one import step works with, released in reverse.
struct StepParts {
  ab_Env* ev;
  // The pointers start as null, so a step that fails half way releases just what it had made. The
  // file under the stream is not among them: it belongs to the caller and must outlast the step.
  ab_Stream* stream = nullptr;
  ab_Row* row = nullptr;
  ab_Filter* filter = nullptr;
  ab_String* record = nullptr;
  ~StepParts() {
    if (record) {
      record->CloseObject(ev);
      record->ReleaseObject(ev);
    }
    if (filter) filter->ReleaseObject(ev);
    if (row) {
      row->CloseObject(ev);
      row->ReleaseObject(ev);
    }
    if (stream) {
      stream->CloseObject(ev);
      stream->ReleaseObject(ev);
    }
  }
};

// Turns a failed allocation into a model fault and null. A constructor can raise a fault of its
// own and still give a non-null object, so callers test both the pointer and ev. In the calls, the
// first ev is for this function and the second goes to the constructor.
template <class T, class... Args>
T* Make(ab_Env* ev, Args&&... args) {
  try {
    return new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    ev->NewModelFault(ab_Fault_kNoObjectMemory);
    return nullptr;
  }
}

// The value of a line, converted when the filter applies.
struct Value {
  // Points either into the caller's line or at the converted copy, so it must not be used after
  // this object or the line is gone.
  const char* text;
  uint32_t length;
  char* converted = nullptr;
  Value(ab_Env* ev, ab_Filter* filter, const char* v, uint32_t n) : text(v), length(n) {
    // ConvertString gives null when there is nothing to convert, and then the raw text and its
    // parsed length stay in use.
    if (filter && (converted = filter->ConvertString(ev, v))) {
      text = converted;
      // Measured anew, because a character can take a different number of bytes in the target
      // charset.
      length = static_cast<uint32_t>(std::strlen(converted));
    }
  }
  ~Value() { ab_Filter::FreeString(converted); }
};

void PutValue(ab_Env* ev, ab_Row* row, ab_column_uid column, const char* text, uint32_t length) {
  // A value of exactly ab_Row_kMaxCellSize is refused too; the largest accepted is one byte
  // shorter.
  if (length >= ab_Row_kMaxCellSize) {
    ev->NewModelFault(ab_Fault_kCellTooBig);
    return;
  }
  AB_Cell in{column, 0, length, 0, const_cast<char*>(text)};
  row->PutCell(ev, &in);
}

// The scratch row's cells that a record left empty keep the columns of the
// records before it: a merge with an entry of the book would write them as
// blank fields over the entry's values. (A record's own values are never
// empty.)
void DropEmptyCells(ab_Env* ev, ab_Row* row) {
  // Positions run from 1 to the count. Going downwards means that a cut at pos cannot shift the
  // cells still to be visited; going upwards could step over the one that moves into the gap.
  for (uint32_t pos = row->CountCells(); pos > 0 && ev->Good(); --pos) {
    const AB_Cell* cell = row->CellAt(ev, pos);
    if (cell && cell->sCell_Length == 0) row->CutCell(ev, cell->sCell_Column);
  }
}

// One LDIF record of the first pass into the scratch row, stored as a row.
void ImportLdifRecord(ab_Env* ev, ab_Table* top, ab_Row* row, ab_Filter* filter, char* text, ab_Thumb* thumb) {
  row->ClearCells(ev);
  // Both attributes end up in the one street column and may come in either order, so they are held
  // back until the whole record has been read.
  std::string postBox, street;
  bool havePostBox = false, haveStreet = false, list = false, any = false;
  char* cursor = text;
  for (char* line = AB_LdifNextLine(&cursor); line && ev->Good(); line = AB_LdifNextLine(&cursor)) {
    char *name, *raw;
    uint32_t rawLength;
    // A line that does not parse is passed over without a fault, and the rest of the record still
    // counts.
    if (!AB_LdifParseLine(line, &name, &raw, &rawLength)) continue;
    Value v(ev, filter, raw, rawLength);
    // A record may repeat this attribute. Classes other than person and the two list classes leave
    // the row alone and do not set any, so they cannot make an entry by themselves.
    if (strcasecmp(name, "objectclass") == 0) {
      if (strcasecmp(v.text, "person") == 0) {
        row->PutBool(ev, true, AB_Column_kIsPerson, true);
        any = true;
      }
      if (IsList(v.text)) {
        row->PutBool(ev, false, AB_Column_kIsPerson, true);
        list = any = true;
      }
    } else if (strcasecmp(name, "xvellumousehtmlmail") == 0) {
      // Just the first letter decides: "TRUE" and "t" switch it on, while "yes" or an empty value
      // switches it off.
      row->PutBool(ev, v.text[0] == 't' || v.text[0] == 'T', AB_Column_kHtmlMail, true);
      any = true;
    } else if (strcasecmp(name, "postOfficeBox") == 0) {
      postBox.assign(v.text, v.length);
      havePostBox = any = true;
    } else if (strcasecmp(name, "streetaddress") == 0) {
      street.assign(v.text, v.length);
      haveStreet = any = true;
    } else if (ab_column_uid column = AB_LdifImportColumn(name)) {
      PutValue(ev, row, column, v.text, v.length);
      any = true;
    }
  }
  // A paragraph that gave nothing (a search's result lines, comments) is no
  // entry.
  if (!any) return;
  // The box goes on its own line above the street: "Box 12" and "Main St 4" become "Box 12\nMain
  // St 4". With just one of the two present, that one is stored alone.
  if (havePostBox && haveStreet) street = postBox + "\n" + street;
  else if (havePostBox) street = postBox;
  if ((havePostBox || haveStreet) && ev->Good())
    PutValue(ev, row, AB_Column_kStreetAddress, street.data(), static_cast<uint32_t>(street.size()));
  (void)top;
  DropEmptyCells(ev, row);
  if (ev->Good()) AB_Row_NewTableRow(row, ev->AsHandle(), 0);
  // This count decides whether LdifStep makes a second pass over the file; it rises only when the
  // record was stored without a fault.
  if (ev->Good() && list) ++thumb->mThumb_ListsFound;
}

// One LDIF record of the second pass: a list's members by their DNs.
void LinkLdifRecord(ab_Env* ev, ab_Table* top, ab_Filter* filter, char* text, ab_Thumb* thumb) {
  std::string dn;
  bool list = false;
  ab_Table* members = nullptr;
  uint32_t listId = 0;
  // Opens the list's member table at most once. It is tried at the class line and again at each
  // member line, since the DN it needs may not have been read at the first attempt.
  auto takeMembers = [&] {
    if (members || dn.empty()) return;
    listId = top->FindRowByDistName(ev, dn.c_str());
    if (listId && ev->Good()) members = AB_Table_AcquireChildTable(top, ev->AsHandle(), listId);
  };
  char* cursor = text;
  for (char* line = AB_LdifNextLine(&cursor); line && ev->Good(); line = AB_LdifNextLine(&cursor)) {
    char *name, *raw;
    uint32_t rawLength;
    if (!AB_LdifParseLine(line, &name, &raw, &rawLength)) continue;
    Value v(ev, filter, raw, rawLength);
    if (strcasecmp(name, "dn") == 0) {
      dn.assign(v.text, v.length > 500 ? 500 : v.length);
    } else if (strcasecmp(name, "objectclass") == 0 && IsList(v.text)) {
      list = true;
      takeMembers();
    } else if (strcasecmp(name, "member") == 0 || strcasecmp(name, "uniquemember") == 0) {
      takeMembers();
      // Without a table, because the DN is missing or matches no row, the member line is dropped
      // and reading goes on.
      if (!members) continue;
      // A group naming its own DN: the book holds no list in itself (and
      // refuses it with a fault that would end the import).
      uint32_t id = top->FindRowByDistName(ev, v.text);
      // An id of zero means the book has no entry for that DN; the member is left out without a
      // fault.
      if (id && id != listId && ev->Good()) AB_Table_AddRow(members, ev->AsHandle(), id);
    }
  }
  // Counts records that declared a list class, whether or not their member table could be opened.
  if (list) ++thumb->mThumb_ListsLinked;
  if (members) {
    members->CloseObject(ev);
    members->ReleaseObject(ev);
  }
}

// Does one slice of an LDIF import and keeps its state in the thumb, so the caller can repeat it.
// Phase 0 is a fresh start, 1 stores the rows, 2 links list members and 3 is the end. A file with
// lists reaches its end in phase 1; the next call then goes back to position 0 in phase 2. A file
// without lists goes from 1 straight to 3.
bool LdifStep(ab_Store* store, ab_Env* ev, ab_File* file, ab_Thumb* thumb, bool convert) {
  bool finishNow = false;
  if (ev->Good() && thumb->mThumb_Phase <= 2) {
    uint32_t size = file->FileLength(ev);
    if (thumb->mThumb_Phase == 0) {
      thumb->mThumb_Phase = 1;
    } else if (thumb->mThumb_FilePos >= size) {
      if (thumb->mThumb_Phase == 1 && thumb->mThumb_ListsFound == 0) {
        // Reached when a limit stopped the last step right at the end of the file: there are no
        // lists to link, so the block below just sets phase 3.
        finishNow = true;
      } else if (thumb->mThumb_Phase == 1) {
        // The flag makes the rewind happen once.
        if (!thumb->mThumb_SecondPassStarted) {
          thumb->mThumb_SecondPassStarted = true;
          thumb->mThumb_FilePos = 0;
        }
        thumb->mThumb_Phase = 2;
      } else {
        thumb->mThumb_Phase = 3;
      }
    }
    thumb->mThumb_FileSize = size;
  }
  if (ev->Good() && thumb->mThumb_Phase <= 2) {
    StepParts parts{ev};
    // A new stream is made in each step, so nothing buffered survives between calls and reading
    // resumes by seeking to the saved position.
    parts.stream = Make<ab_Stream>(ev, ev, ab_Usage::GetHeap(), file, thumb->StreamBufferSize(), true);
    if (parts.stream && ev->Good()) parts.stream->FileSeek(ev, thumb->mThumb_FilePos);
    uint16_t target = store->Charset();
    // Raw LDIF passes convert as false and keeps its bytes as they are.
    if (ev->Good() && convert && target != kUtf8)
      parts.filter = Make<ab_Filter>(ev, ev, ab_Usage::GetHeap(), kUtf8, target);
    ab_Table* top = ev->Good() ? store->GetTopTable(ev) : nullptr;
    if (top) parts.row = Make<ab_Row>(ev, ev, ab_Usage::GetHeap(), top, 64);
    if (ev->Good()) parts.record = Make<ab_String>(ev, ev, ab_Usage::GetHeap(), "");
    // Starts at the saved position, so a step that reads no paragraph leaves the thumb where it
    // was.
    uint32_t position = thumb->mThumb_FilePos, records = 0, bytes = 0;
    if (ev->Good() && top) {
      // The flux and the batch are ended in reverse order below. The code in between leaves its
      // loop with break, never with return, so that both ends are reached.
      store->BeginModelFlux(ev);
      store->BeginBatch(ev, 75);
      uint32_t empties = 0;
      bool secondPass = thumb->mThumb_Phase == 2;
      if (secondPass && thumb->mThumb_ListsFound == 0) {
        thumb->mThumb_Phase = 3;
      } else if (finishNow) {
        thumb->mThumb_Phase = 3;
      } else {
        bool limited = false;
        while (ev->Good()) {
          parts.stream->ReadParagraph(ev, parts.record);
          if (ev->Bad()) break;
          // Asked of the stream and not of the file, which reading ahead may have left further on.
          // It is taken before the record is handled, so after a fault in a record the saved
          // position lies behind it.
          position = parts.stream->FileTell(ev);
          uint32_t length = parts.record->StringLength();
          if (length == 0) {
            // One empty paragraph is passed over; the second in the same step ends the loop.
            if (++empties >= 2) break;
            continue;
          }
          bytes += length;
          ++records;
          // The reader owns a copy: line parsing writes into the text.
          std::string text(parts.record->StringContent(), length);
          if (secondPass) LinkLdifRecord(ev, top, parts.filter, text.data(), thumb);
          else ImportLdifRecord(ev, top, parts.row, parts.filter, text.data(), thumb);
          if (OverLimit(records, thumb->mThumb_MaxRows) || OverLimit(bytes, thumb->mThumb_MaxBytes)) {
            // Keeps the phase unchanged, so the next call goes on with the same pass from the
            // saved position.
            limited = true;
            break;
          }
        }
        if (ev->Good() && !limited && empties >= 2) {
          // End of file: a second pass is done; a first pass without lists too.
          if (secondPass || thumb->mThumb_ListsFound == 0) thumb->mThumb_Phase = 3;
        }
      }
      store->EndBatch(ev);
      store->EndModelFlux(ev);
      thumb->mThumb_FilePos = position;
      thumb->mThumb_RowsDone += records;
    }
  }
  ++thumb->mThumb_StepCount;
  // A fault leaves the phase below 3 and the result true, so a caller that loops on this must test
  // ev as well.
  return thumb->mThumb_Phase < 3;
}

// HTML address-book reader.
class HtmlReader {
 public:
  HtmlReader(ab_Env* ev, ab_Stream* in) : ev_(ev), in_(in) {}
  int Get() { return in_->GetByte(ev_); }
  // Ignores the negative end value, which lets the parsers hand back whatever they read last
  // without checking it.
  void Unget(int c) {
    if (c >= 0) in_->UngetByte(c);
  }
  ab_Env* ev_;
  ab_Stream* in_;
};

// Collects one person or list at a time in the scratch row and stores it when the item ends. While
// a member table is open, stored items are also added to that list.
struct HtmlState {
  HtmlState(ab_Env* e, ab_Table* t, ab_Row* r) : ev(e), top(t), row(r) {}
  ab_Env* ev;
  ab_Table* top;
  ab_Row* row;
  enum Mode { kNone, kPerson, kList } mode = kNone;
  // Fields gathered for the pending item. The code tests it just for zero, which means there is
  // nothing to store.
  uint32_t count = 0;
  // The number a list heading carries in the file; zero means it has none.
  uint32_t alias = 0;
  ab_Table* members = nullptr;
  uint32_t membersOf = 0;                // the list whose members those are
  std::map<uint32_t, uint32_t> aliases;  // alias number -> row id

  void DropMembers() {
    if (members) {
      members->CloseObject(ev);
      members->ReleaseObject(ev);
      members = nullptr;
    }
  }
  // A list may appear in several places under one number. The first stores a row and remembers its
  // id: if alias 5 became row 12, a later alias 5 returns 12 and stores nothing new.
  uint32_t StoreList() {
    if (alias) {
      auto it = aliases.find(alias);
      if (it != aliases.end()) return it->second;
    }
    DropEmptyCells(ev, row);
    uint32_t id = AB_Row_NewTableRow(row, ev->AsHandle(), 0);
    // A failed store gives id 0 and is not remembered, so it cannot be handed out for a later use
    // of the alias.
    if (id && alias) aliases[alias] = id;
    return id;
  }
  // Stores the pending item and links it to the open list, if there is one. The reset below runs
  // even when nothing was stored or a fault is set, so the next item starts empty.
  void EndItem() {
    if (count && ev->Good()) {
      DropEmptyCells(ev, row);
      uint32_t id = mode == kPerson ? AB_Row_NewTableRow(row, ev->AsHandle(), 0) : mode == kList ? StoreList() : 0;
      if (id && members && id != membersOf && ev->Good()) AB_Table_AddRow(members, ev->AsHandle(), id);
    }
    row->ClearCells(ev);
    count = 0;
    mode = kNone;
  }
  // Called for a nested list tag: the heading read just before becomes a list row, and its child
  // table receives the items that follow.
  void OpenList() {
    if (mode == kPerson && count) row->ClearCells(ev);
    mode = kList;
    row->PutBool(ev, false, AB_Column_kIsPerson, true);
    DropMembers();
    if (count && ev->Good()) {
      // Zeroed so that the next EndItem finds nothing pending and does not store the same list
      // again.
      count = 0;
      uint32_t id = StoreList();
      row->ClearCells(ev);
      if (id && ev->Good()) members = AB_Table_AcquireChildTable(top, ev->AsHandle(), id);
      membersOf = id;
    }
  }
};

// What a cell holds; a longer value in the file is damage and faults.
constexpr uint32_t kMaxHtmlValue = 32767;

// The byte after the 32767th raises the fault and is dropped, as are those behind it. The Good
// test avoids raising the fault again for each further byte.
void Append(HtmlState& s, std::string& v, int c) {
  if (v.size() < kMaxHtmlValue) v.push_back(static_cast<char>(c));
  else if (s.ev->Good()) s.ev->NewModelFault(ab_Fault_kCellTooBig);
}

// False for negative values, so the loops that skip white space stop at the end of input.
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void PutText(HtmlState& s, ab_column_uid column, const std::string& text) {
  PutValue(s.ev, s.row, column, text.data(), static_cast<uint32_t>(text.size()));
}

// Reads one attribute value (quoted or bare).
std::string ReadValue(HtmlReader& r, HtmlState& s) {
  std::string v;
  int c = r.Get();
  while (IsSpace(c)) c = r.Get();
  if (c == '"') {
    for (c = r.Get(); c >= 0 && c != '"'; c = r.Get()) {
      // A backslash makes the next byte plain text, so a quote written as \" does not end the
      // value.
      if (c == '\\') c = r.Get();
      if (c < 0) break;
      Append(s, v, c);
    }
    return v;
  }
  for (; c >= 0 && !IsSpace(c) && c != '>'; c = r.Get()) Append(s, v, c);
  // The stopping byte goes back because it may be the '>' that has to end the loop in
  // ReadAttributes.
  r.Unget(c);
  return v;
}

// Attributes up to '>' of an anchor or heading; true when any was seen.
bool ReadAttributes(HtmlReader& r, HtmlState& s) {
  bool any = false;
  for (int c = r.Get(); c >= 0 && c != '>' && s.ev->Good(); c = r.Get()) {
    if (!std::isalpha(c)) continue;
    std::string name(1, static_cast<char>(c));
    // A name keeps its first 128 characters, but the rest is still read so that the '=' behind it
    // is found.
    for (c = r.Get(); c >= 0 && std::isalnum(c); c = r.Get())
      if (name.size() < 128) name.push_back(static_cast<char>(c));
    while (IsSpace(c)) c = r.Get();
    // A word without '=' is no attribute. The byte read last goes back, as it may be '>' or the
    // start of the next name: in "COMPACT HREF=x" it is the H.
    if (c != '=') {
      r.Unget(c);
      continue;
    }
    any = true;
    std::string value = ReadValue(r, s);
    if (strcasecmp(name.c_str(), "HREF") == 0) {
      // Keeps what follows the seven characters of "mailto:", so "mailto:ab" gives "ab". Another
      // kind of link gives an empty value, whose cell DropEmptyCells removes before the row is
      // stored.
      std::string mail = value.size() > 7 && strncasecmp(value.c_str(), "mailto:", 7) == 0 ? value.substr(7) : "";
      PutText(s, AB_Column_kEmail, mail);
      ++s.count;
    } else if (strcasecmp(name.c_str(), "NICKNAME") == 0) {
      PutText(s, AB_Column_kNickname, value);
      ++s.count;
    } else if (strcasecmp(name.c_str(), "ALIASID") == 0 || strcasecmp(name.c_str(), "ALIASOF") == 0) {
      // Both spellings set the same number, and for lists alone. A value that is not a number
      // becomes 0, which means no alias.
      if (s.mode == HtmlState::kList) s.alias = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    }
  }
  return any;
}

// The name text after an anchor or heading tag, up to the next '<'.
void ReadName(HtmlReader& r, HtmlState& s) {
  std::string name;
  int c = r.Get();
  while (IsSpace(c)) c = r.Get();
  for (; c >= 0 && c != '<'; c = r.Get()) {
    // A name may run over several lines of the file; the breaks become blanks.
    if (c == '\n' || c == '\r') c = ' ';
    Append(s, name, c);
  }
  // The '<' goes back so that ImportHtml sees the tag that follows the name.
  r.Unget(c);
  while (!name.empty() && IsSpace(static_cast<unsigned char>(name.back()))) name.pop_back();
  PutText(s, AB_Column_kFullName, name);
  if (s.mode == HtmlState::kPerson) {
    // The first word is the given name and the last the family name: "A B C" gives "A" and "C",
    // and the B stays in the full name alone. A single word gives a given name and no family name.
    size_t first = name.find_first_of(" \t");
    size_t last = name.find_last_of(" \t");
    if (last != std::string::npos) PutText(s, AB_Column_kFamilyName, name.substr(last + 1));
    PutText(s, AB_Column_kGivenName, name.substr(0, first));
    s.count += 2;
  } else {
    s.count += 1;
  }
}

// Reads text up to the end of the line. A <BR> adds a line break and skips the white space behind
// it, real line ends included, so a description can go on over several lines of the file.
void ReadDescription(HtmlReader& r, HtmlState& s) {
  std::string text;
  int c = r.Get();
  while (c == ' ') c = r.Get();
  while (c >= 0 && c != '\n' && c != '\r') {
    if (c == '<') {
      // Looks three bytes ahead, and stops asking for more once the input has ended.
      int b = r.Get(), rr = b >= 0 ? r.Get() : -1, gt = rr >= 0 ? r.Get() : -1;
      if ((b == 'B' || b == 'b') && (rr == 'R' || rr == 'r') && gt == '>') {
        Append(s, text, '\n');
        c = r.Get();
        while (IsSpace(c)) c = r.Get();
        continue;
      }
      // Returned in reverse order, so the next reads give them in their first order. The '<'
      // itself is then kept as text.
      r.Unget(gt);
      r.Unget(rr);
      r.Unget(b);
    }
    Append(s, text, c);
    c = r.Get();
  }
  // The text has been consumed in either case, but it is dropped when no item is pending to take
  // it.
  if (!text.empty() && s.mode != HtmlState::kNone && s.count) {
    PutText(s, AB_Column_kInfo, text);
    ++s.count;
  }
}

// Scans for tags and ignores the text between them. An item stays pending until the next DT or
// closing list tag, because its description comes after its anchor or heading.
void ImportHtml(ab_Env* ev, ab_Stream* in, ab_Table* top, ab_Row* row) {
  HtmlReader r(ev, in);
  HtmlState s(ev, top, row);
  bool started = false;
  int depth = 0;
  for (int c = r.Get(); c >= 0 && ev->Good(); c = r.Get()) {
    if (c != '<') continue;
    // The tag's first bytes decide; the exact forms of the list tags.
    std::string tag;
    int d = r.Get();
    // Collects at most 8 bytes in upper case, enough to tell the tags apart; d keeps the byte that
    // stopped the loop.
    while (d >= 0 && d != '>' && !IsSpace(d) && tag.size() < 8) {
      tag.push_back(static_cast<char>(std::toupper(d)));
      d = r.Get();
    }
    bool closed = d == '>';
    if (closed && (tag == "DL" || tag == "UL")) {
      started = true;
      ++depth;
      // The outermost list is the book itself. From depth 2 on, a list tag belongs to the heading
      // before it.
      if (depth > 1) s.OpenList();
      continue;
    }
    // Before the first list tag the rest of the page is skipped, so a title heading does not
    // become a list.
    if (!started) {
      while (d >= 0 && d != '>') d = r.Get();
      continue;
    }
    if (closed && (tag == "/DL" || tag == "/UL")) {
      // The last item must be stored before the member table is dropped, or it would not be linked
      // to its list.
      s.EndItem();
      s.DropMembers();
      if (depth > 0) --depth;
      continue;
    }
    if (closed && tag == "DT") {
      s.EndItem();
      continue;
    }
    if (closed && tag == "DD") {
      ReadDescription(r, s);
      continue;
    }
    if (tag == "A" && d == ' ') {
      // Clears the row without storing it: the item before was stored at the DT or closing tag
      // that came in between.
      row->ClearCells(ev);
      row->PutBool(ev, true, AB_Column_kIsPerson, true);
      s.mode = HtmlState::kPerson;
      s.alias = 0;
      s.count = 0;
      if (ReadAttributes(r, s)) ReadName(r, s);
      continue;
    }
    // A heading starts a list only when it has something after its name, so a bare <H3> is passed
    // over.
    if (tag.size() == 2 && tag[0] == 'H' && std::isdigit(static_cast<unsigned char>(tag[1])) && !closed) {
      row->PutBool(ev, false, AB_Column_kIsPerson, true);
      s.mode = HtmlState::kList;
      s.alias = 0;
      if (ReadAttributes(r, s)) ReadName(r, s);
      continue;
    }
    while (d >= 0 && d != '>') d = r.Get();
  }
  // Input that ends inside a list, or a fault, leaves the member table open, and this closes it.
  s.DropMembers();
}

// Takes the whole file in one step, without the thumb's row and byte limits: the alias numbers and
// the open list live in memory and could not be picked up by a later call.
bool HtmlStep(ab_Store* store, ab_Env* ev, ab_File* file, ab_Thumb* thumb) {
  if (ev->Good() && thumb->mThumb_Phase <= 2) {
    if (thumb->mThumb_Phase == 0) {
      thumb->mThumb_FilePos = 0;
      thumb->mThumb_RowsDone = 0;
      thumb->mThumb_Phase = 1;
    }
    uint32_t size = file->FileLength(ev);
    thumb->mThumb_FileSize = size;
    StepParts parts{ev};
    // A small file gets a buffer a little over its own size, larger ones 4096: 100 bytes give 132
    // and 5000 give 4096.
    uint32_t buffer = size + 32 < 4096 ? size + 32 : 4096;
    parts.stream = Make<ab_Stream>(ev, ev, ab_Usage::GetHeap(), file, buffer, true);
    if (parts.stream && ev->Good()) parts.stream->FileSeek(ev, thumb->mThumb_FilePos);
    ab_Table* top = ev->Good() ? store->GetTopTable(ev) : nullptr;
    if (top) parts.row = Make<ab_Row>(ev, ev, ab_Usage::GetHeap(), top, 64);
    if (ev->Good() && parts.row) {
      store->BeginModelFlux(ev);
      store->BeginBatch(ev, 75);
      ImportHtml(ev, parts.stream, top, parts.row);
      // Set even if the import ended with a fault, so the file is not started again from the top.
      thumb->mThumb_Phase = 3;
      store->EndBatch(ev);
      store->EndModelFlux(ev);
      thumb->mThumb_FilePos = size;
    }
  }
  ++thumb->mThumb_StepCount;
  return thumb->mThumb_Phase < 3;
}

// Takes over f in either case: the new file owns it, or it is closed here when no file could be
// made. The caller must not close it after a null result.
ab_StdioFile* OpenStdio(ab_Env* ev, FILE* f, const char* name, uint32_t format) {
  ab_StdioFile* file = Make<ab_StdioFile>(ev, ev, ab_Usage::GetHeap(), f, name, true);
  if (!file) {
    std::fclose(f);
    return nullptr;
  }
  file->SetOwns(true);  // the stream is ours to close
  file->SetFormat(format);
  return file;
}

// Compares four characters without regard to case, so ".ldi" also accepts ".LDIF" and ".htm"
// accepts ".html".
bool HasExtension(const char* name, const char* ext) {
  const char* dot = AB_Store_FileExtension(name);
  return dot && strncasecmp(dot, ext, 4) == 0;
}

// Compares the whole extension and its case, so ".qa2" accepts neither ".QA2" nor ".qa21".
bool IsExactly(const char* name, const char* ext) {
  const char* dot = AB_Store_FileExtension(name);
  return dot && std::strcmp(dot, ext) == 0;
}

// An HTML address book names itself in its first lines; any other page
// (bookmarks, a saved document) is not one. The stream is left at its start.
bool IsHtmlAddressBook(FILE* f) {
  bool magic = false;
  char* line = static_cast<char*>(std::malloc(4096));
  // Up to six reads of at most 4095 characters; a longer line uses up more than one of them.
  // Without memory for the buffer the answer is no.
  for (int i = 0; line && i < 6 && !magic && std::fgets(line, 4096, f); ++i)
    magic = std::strstr(line, "CORVANIS-Addressbook-file") != nullptr;
  std::free(line);
  // The import reads the same stream from its start, so the lines read here must be undone. It
  // also clears an end-of-file mark left by a short file.
  std::rewind(f);
  return magic;
}
}  // namespace

ab_column_uid AB_LdifImportColumn(const char* attribute) {
  for (const ImportName& n : kImportNames)
    if (strcasecmp(n.name, attribute) == 0) return AB_Column_Token(n.index);
  return 0;
}

// Picks the kind of file in order: first what AB_Store_HeaderKind reports, then the database
// extensions, then the text formats. The extension counts only when no header kind was found.
ab_File* AB_Store_OpenImportFile(AB_Env h, const char* fileName) {
  ab_Env* ev = ab_Env::FromHandle(h);
  if (!fileName || !*fileName) {
    ev->NewModelFault(ab_Fault_kNoFileName);
    return nullptr;
  }
  int header = AB_Store_HeaderKind(fileName, ev);
  if (!header && IsExactly(fileName, ".qa2")) header = 1;
  if (!header && (IsExactly(fileName, ".qab") || IsExactly(fileName, ".0a0") || IsExactly(fileName, ".1a1") ||
                  IsExactly(fileName, ".2a2")))
    header = 2;
  if (header) {
    ab_NeoDbFile* db = Make<ab_NeoDbFile>(ev, ev, ab_Usage::GetHeap(), fileName, header == 1);
    // The object exists but its constructor left a fault, so it is released and not handed out
    // half ready.
    if (db && ev->Bad()) {
      db->ReleaseObject(ev);
      return nullptr;
    }
    return db;
  }
  uint32_t format = 0;
  FILE* f = nullptr;
  if (HasExtension(fileName, ".ldi")) {
    format = ab_File_kLdif;
    f = XP_FileOpenByType(fileName, XPFile_Ldif, "rb");
  } else if (HasExtension(fileName, ".4ld")) {
    format = ab_File_kRawLdif;
    f = std::fopen(fileName, "rb");
  } else if (HasExtension(fileName, ".htm")) {
    format = ab_File_kHtml;
    f = std::fopen(fileName, "r");
    // The extension alone is not enough for HTML: a page without the address-book mark is closed
    // and refused.
    if (f && !IsHtmlAddressBook(f)) {
      std::fclose(f);
      ev->NewModelFault(ab_Fault_kUnknownImportFormat);
      return nullptr;
    }
  } else if (IsExactly(fileName, ".qa3")) {
    // Recognised by name so that the user can be told the file is newer, and not merely of an
    // unknown kind.
    ev->NewModelFault(ab_Fault_kNewerFormat);
    return nullptr;
  } else {
    ev->NewModelFault(ab_Fault_kUnknownImportFormat);
    return nullptr;
  }
  // No fault is raised here when the open fails, so callers have to test the pointer as well as
  // ev.
  if (!f) return nullptr;
  return OpenStdio(ev, f, fileName, format);
}

// Runs one step of the importer for the file's format. The caller passes the same thumb again
// while the result is true, since the progress is kept there.
bool AB_Store_ContinueImport(ab_Store* store, AB_Env h, ab_File* file, ab_Thumb* thumb) {
  ab_Env* ev = ab_Env::FromHandle(h);
  if (!file || !thumb || !store) {
    ev->NewModelFault(ab_Fault_kNullObject);
    return false;
  }
  thumb->mThumb_Format = file->GetFormat();
  switch (thumb->mThumb_Format) {
    case ab_File_kLdif: return LdifStep(store, ev, file, thumb, true);
    case ab_File_kRawLdif: return LdifStep(store, ev, file, thumb, false);
    case ab_File_kHtml: return HtmlStep(store, ev, file, thumb);
    case ab_File_kBinary: store->ImportBinaryDb(ev, file, thumb); return thumb->mThumb_Phase < 3;
    case ab_File_kNative: store->ImportCurrentDb(ev, file, thumb); return thumb->mThumb_Phase < 3;
    default: ev->NewModelFault(ab_Fault_kUnknownImportFormat); return false;
  }
}

ab_File* AB_Store_OpenExportFile(AB_Env h, const char* fileName) {
  ab_Env* ev = ab_Env::FromHandle(h);
  if (!fileName || !*fileName) {
    ev->NewModelFault(ab_Fault_kNoFileName);
    return nullptr;
  }
  FILE* f = XP_FileOpenByType(fileName, XPFile_Ldif, "wb");
  if (!f) return nullptr;
  ab_StdioFile* file = Make<ab_StdioFile>(ev, ev, ab_Usage::GetHeap(), f, fileName, false);
  if (!file) {
    std::fclose(f);
    return nullptr;
  }
  file->SetOwns(true);
  // Set to LDIF whatever the name's extension; a name ending in ".4ld" only turns off the
  // conversion in AB_Store_ContinueExport.
  file->SetFormat(ab_File_kLdif);
  return file;
}

bool AB_Store_ContinueExport(ab_Store* store, AB_Env h, ab_File* file, ab_Thumb* thumb) {
  ab_Env* ev = ab_Env::FromHandle(h);
  if (!file || !thumb || !store) {
    ev->NewModelFault(ab_Fault_kNullObject);
    return false;
  }
  if (ev->Good() && thumb->mThumb_Phase < 3) {
    StepParts parts{ev};
    parts.stream = Make<ab_Stream>(ev, ev, ab_Usage::GetHeap(), file, 16384, false);
    // Continues behind the output of the step before; at position 0 there is nothing to pass over.
    if (parts.stream && ev->Good() && thumb->mThumb_FilePos) parts.stream->FileSeek(ev, thumb->mThumb_FilePos);
    ab_Table* top = ev->Good() ? store->GetTopTable(ev) : nullptr;
    if (top) parts.row = Make<ab_Row>(ev, ev, ab_Usage::GetHeap(), top, 64);
    const char* name = file->GetFileName();
    bool raw = HasExtension(name, ".4ld");
    if (ev->Good() && !raw && store->Charset() != kUtf8)
      parts.filter = Make<ab_Filter>(ev, ev, ab_Usage::GetHeap(), store->Charset(), kUtf8);
    if (ev->Good() && parts.row) {
      uint32_t n = AB_Table_CountRows(top, h);
      thumb->mThumb_RowCount = n;
      // Row positions start at 1, and this field doubles as the next row to write. With 10 rows it
      // stands at 11 after the last one, which is above n and ends the export; an empty table ends
      // at once, as 1 is above 0.
      if (thumb->mThumb_RowsDone == 0) thumb->mThumb_RowsDone = 1;
      uint32_t pos = thumb->mThumb_RowsDone, records = 0, bytes = 0;
      uint32_t start = parts.stream->FileTell(ev);
      while (ev->Good() && parts.row->ClearCells(ev) && pos <= n) {
        ++records;
        uint32_t id = AB_Table_RowAt(top, h, pos++);
        uint32_t before = parts.stream->FileTell(ev);
        // A row that is missing or cannot be read writes nothing but still counts, so the export
        // moves past it.
        if (id && parts.row->ReadTableRowLimited(ev, id, 16384)) {
          parts.row->PickAnyPhone(ev);
          // The cells are converted before WriteLdif puts them out, so the file gets its text in
          // the target charset.
          if (parts.filter) parts.row->ConvertCharsets(ev, parts.filter);
          parts.row->WriteLdif(ev, parts.stream, top, parts.filter, id);
        }
        // Measured as the distance the stream position moved, so it covers all that was written
        // for the row.
        bytes += parts.stream->FileTell(ev) - before;
        if (OverLimit(records, thumb->mThumb_MaxRows) || OverLimit(bytes, thumb->mThumb_MaxBytes)) break;
      }
      (void)start;
      thumb->mThumb_FilePos = parts.stream->FileTell(ev);
      thumb->mThumb_RowsDone += records;
      if (thumb->mThumb_RowsDone > n) thumb->mThumb_Phase = 3;
      // The next step seeks to the saved position through a new stream, so the output up to there
      // must have left this buffer.
      parts.stream->FileFlush(ev);
    }
  }
  ++thumb->mThumb_StepCount;
  return thumb->mThumb_Phase < 3;
}

void AB_Store_ImportFileNamed(ab_Store* store, AB_Env h, const char* fileName) {
  ab_Env* ev = ab_Env::FromHandle(h);
  if (!fileName || !*fileName) {
    ev->NewModelFault(ab_Fault_kNoFileName);
    return;
  }
  // Opened just to find out whether the file is a vCard, which is then refused. The order matters:
  // vCard, then LDIF, and last any readable file that carries the HTML mark.
  if (FILE* v = XP_FileOpenByType(fileName, XPFile_VCard, "r")) {
    std::fclose(v);
    ev->NewModelFault(ab_Fault_kNotSupported);
    return;
  }
  ab_Thumb thumb(ab_Usage::GetStack());
  ab_StdioFile* file = nullptr;
  if (FILE* l = XP_FileOpenByType(fileName, XPFile_Ldif, "rb")) {
    file = OpenStdio(ev, l, fileName, ab_File_kLdif);
  } else if (FILE* p = std::fopen(fileName, "r")) {
    if (!IsHtmlAddressBook(p)) {
      std::fclose(p);
      ev->NewModelFault(ab_Fault_kUnknownImportFormat);
      return;
    }
    file = OpenStdio(ev, p, fileName, ab_File_kHtml);
  } else {
    ev->NewModelFault(ab_Fault_kUnknownImportFormat);
    return;
  }
  if (!file) return;
  if (file->GetFormat() == ab_File_kLdif) LdifStep(store, ev, file, &thumb, true);
  else HtmlStep(store, ev, file, &thumb);
  // StepParts has already released its stream over this file, so closing it here is safe in order:
  // buffer first, file second.
  file->CloseObject(ev);
  file->ReleaseObject(ev);
  thumb.CloseObject(ev);
}

void AB_Store_ExportFileNamed(ab_Store* store, AB_Env h, const char* fileName) {
  ab_Env* ev = ab_Env::FromHandle(h);
  ab_File* file = AB_Store_OpenExportFile(h, fileName);
  // The name was checked in AB_Store_OpenExportFile, which also raised the fault for an empty one.
  if (!file) return;
  ab_Thumb thumb(ab_Usage::GetStack());
  thumb.mThumb_Format = ab_File_kLdif;
  AB_Store_ContinueExport(store, h, file, &thumb);
  file->CloseObject(ev);
  file->ReleaseObject(ev);
  thumb.CloseObject(ev);
}

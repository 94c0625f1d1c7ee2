// The HTML parser: tag records, the tag table, attribute fetches, character
// references, and the "internal/parser" stream that cuts document bytes into
// records for a tag sink.
#pragma once

#include <cstdint>

struct ViewContext;
struct URLRecord;
struct NetStream;
struct LO_PageState;

using PARSE_TagType = int8_t;

// Tag types that other code names by number.
enum : int {
  P_TEXT = 0,
  P_TITLE = 1,
  P_ISINDEX = 2,
  P_BASE = 3,
  P_LINK = 4,
  P_HEADER_1 = 5,
  P_HEADER_6 = 10,
  P_ANCHOR = 11,
  P_PARAGRAPH = 12,
  P_ADDRESS = 13,
  P_IMAGE = 14,
  P_PLAIN_TEXT = 15,
  P_PLAIN_PIECE = 16,
  P_PREFORMAT = 17,
  P_LISTING_TEXT = 18,
  P_UNUM_LIST = 19,
  P_NUM_LIST = 20,
  P_MENU = 21,
  P_DIRECTORY = 22,
  P_LIST_ITEM = 23,
  P_DESC_LIST = 24,
  P_DESC_TITLE = 25,
  P_DESC_TEXT = 26,
  P_STRIKE = 27,
  P_FIXED = 28,
  P_BOLD = 29,
  P_ITALIC = 30,
  P_EMPHASIZED = 31,
  P_STRONG = 32,
  P_CODE = 33,
  P_SAMPLE = 34,
  P_KEYBOARD = 35,
  P_VARIABLE = 36,
  P_CITATION = 37,
  P_BLOCKQUOTE = 38,
  P_FORM = 39,
  P_INPUT = 40,
  P_SELECT = 41,
  P_OPTION = 42,
  P_TEXTAREA = 43,
  P_HRULE = 44,
  P_LINEBREAK = 45,
  P_WORDBREAK = 46,
  P_NOBREAK = 47,
  P_BASEFONT = 48,
  P_FONT = 49,
  P_BLINK = 50,
  P_NEW_IMAGE = 51,
  P_CENTER = 52,
  P_SUBDOC = 53,
  P_CELL = 54,
  P_TABLE = 55,
  P_CAPTION = 56,
  P_TABLE_ROW = 57,
  P_TABLE_HEADER = 58,
  P_TABLE_DATA = 59,
  P_EMBED = 60,
  P_BODY = 61,
  P_META = 62,
  P_COLORMAP = 63,
  P_HYPE = 64,
  P_BIG = 65,
  P_SMALL = 66,
  P_SUPER = 67,
  P_SUB = 68,
  P_GRID = 69,
  P_GRID_CELL = 70,
  P_NOGRIDS = 71,
  P_JAVA_APPLET = 72,
  P_PARAM = 73,
  P_MAP = 74,
  P_AREA = 75,
  P_DIVISION = 76,
  P_KEYGEN = 77,
  P_SCRIPT = 78,
  P_NOSCRIPT = 79,
  P_NOEMBED = 80,
  P_HEAD = 81,
  P_HTML = 82,
  P_SERVER = 83,
  P_CERTIFICATE = 84,
  P_ILAYER = 85,
  P_STRIKEOUT = 86,
  P_UNDERLINE = 87,
  P_SPACER = 88,
  P_MULTICOLUMN = 89,
  P_ZQRX_CLOSE = 90,
  P_ZQRX_OPEN = 91,
  P_LAYER = 93,
  P_STYLE = 94,
  P_MQUOTE = 95,
  P_SPAN = 96,
  P_SPELL = 97,
  P_INLINEINPUT = 98,
  P_ZQRX_REBLOCK = 99,
  P_OBJECT = 100,
  P_ZQDT = 101,
  P_NOLAYER = 104,
  P_UNKNOWN = -1,
};
inline constexpr int kParseTagTableSize = 105;

struct PARSE_Tag {
  PARSE_TagType type;
  uint8_t isEnd;
  uint16_t line;  // line ends before the record's last source byte; wraps
  char* text;     // NUL-terminated, owned
  int32_t textLength;
  int32_t sourceLength;
  void* layoutLink;
  PARSE_Tag* next;
  void* editorLink;
};

struct PARSE_Stream;

// The tag sink: a record or null (with status 1 complete, -1 aborted);
// a negative answer stops the stream.
using PARSE_TagSink = int (*)(PARSE_Stream* stream, PARSE_Tag* tag, int status);

// ---- Tag table and records ----------------------------------------------------
PARSE_TagType PARSE_TagTypeOfName(const char* name);
const char* PARSE_TagName(int type);
PARSE_Tag* PARSE_NewTagRecord(PARSE_Stream* parser, const char* markup, int32_t length);
PARSE_Tag* PARSE_NewTextRecord(PARSE_Stream* parser, const char* text, int32_t length);
PARSE_Tag* PARSE_CopyTagRecord(const PARSE_Tag* tag);
void PARSE_FreeTagRecord(PARSE_Tag* tag);

// ---- Attribute fetches (names in lower case; results are new strings) ---------
char* PARSE_AttributeValue(const PARSE_Tag* tag, const char* name, int charset);
void PARSE_SelectedAttributes(const PARSE_Tag* tag, const char* const* names, int count, char** values, int charset);
int PARSE_AllAttributes(const PARSE_Tag* tag, char*** names, char*** values, int charset);
bool PARSE_TagHasScriptAttributes(const PARSE_Tag* tag);
bool PARSE_TagHasAttributes(const PARSE_Tag* tag);
bool PARSE_AttributeNameIs(const char* name, const char* text);

// ---- Character references -------------------------------------------------------
// Decodes in place; null when all was consumed, else the start of an
// unfinished reference at the end (only when not final).
char* PARSE_DecodeEntities(char* text, int32_t length, int32_t* outLength, bool final, int charset);
// One reference at text (which starts with "&"): bytes consumed, or 0 when
// the "&" is an ordinary character; the replacement goes to out (at most 10
// bytes) with its length in outLength.
int32_t PARSE_DecodeOneEntity(const char* text, int32_t length, char* out, int32_t* outLength, int charset);
// Digits after "&#": the value (0xFFFD for a value with no character), and
// the digits consumed; a value above 65535 or no digit gives '?'.
int32_t PARSE_ParseDecimalReference(const char* text, int32_t length, int32_t* consumed);

// ---- The parser stream ------------------------------------------------------------
struct PARSE_Stream {
  int32_t documentId;
  ViewContext* context;
  URLRecord* url;
  PARSE_TagSink sink;
  char* input;  // the unfinished piece
  int32_t inputCapacity;
  int32_t inputLength;
  uint8_t unfinished;
  uint8_t heldUntilClose;  // the piece is markup that cannot end before a '>'
  int32_t heldSearched;    // its bytes already searched for the end
  char heldQuote;          // the quote open at that point of a tag
  char* deferred;
  int32_t deferredCapacity;
  int32_t deferredLength;
  int32_t specialType;  // -1 or the open element whose content is not markup
  int64_t skippedBytes;
  LO_PageState* pageState;
  char* address;
  int32_t outputFormat;
  void* editBuffer;
  NetStream* innerStream;
  uint32_t lineCount;
  int32_t blockedCount;
  int32_t busyCount;
  int32_t abortStatus;
  uint8_t freshFormState;
  uint8_t writesIntoDocument;
  uint8_t skipNewline;
  uint8_t crPending;  // a CR ended the bytes seen; its line end is decided by the next byte
  uint8_t released;
  uint8_t pageGone;  // its window went on to another document while it was open
};

inline constexpr int32_t kParseInputBytes = 16384;
inline constexpr int kParseOutOfMemory = -207;

// The converter of "internal/parser"; closure points to the slot of the
// editor core's tag sink (used in editor windows when set).
NetStream* PARSE_HTMLConverter(int32_t outputFormat, void* closure, URLRecord* url, ViewContext* context);
PARSE_Stream* PARSE_NewParserStream(int32_t outputFormat, ViewContext* context, PARSE_TagSink sink, URLRecord* url);
unsigned PARSE_StreamWriteReady(PARSE_Stream* stream);
int PARSE_Tokenize(PARSE_Stream* stream, const char* bytes, int32_t length);
void PARSE_WaitForUnload(ViewContext* context, PARSE_Stream* stream);
void PARSE_Resume(PARSE_Stream* stream);
void PARSE_HoldBusy(PARSE_Stream* stream);
void PARSE_ReleaseBusy(PARSE_Stream* stream);
void PARSE_FinishStream(PARSE_Stream* stream);
void PARSE_AbortStream(PARSE_Stream* stream, int status);
PARSE_Stream* PARSE_ParserOfContext(ViewContext* context);
bool PARSE_ContextIsParsing(ViewContext* context);
// The process-wide inside-SCRIPT flag.
bool PARSE_InsideScript();

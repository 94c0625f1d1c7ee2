// The text/x-vcard display class and the stand-alone vCard converter.
//
// The class collects a part's text whole, parses it, and shows each card as
// a business card: a condensed layer (name, e-mail, title, organisation) and
// a complete one (every known property with its label), switched by a
// script, with an add-to-address-book form when the view asks for card
// buttons. Every value is HTML-escaped, every attribute quoted, links go
// only to http, https, ftp and mailto addresses, and image tags are closed:
// a card is outside input.
#include "mime/mimevcard.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "charset/csid.h"
#include "mime/mimecal.h"
#include "mime/mimehdrs.h"
#include "mime/mimeobj.h"
#include "mime/vcparse.h"
#include "mime/vobject.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fecharset.h"

namespace {

// The first size of a card's text buffer, and the margin VCardTakeLine keeps below INT32_MAX.
constexpr int32_t kStep = 512;
int32_t gCardCounter = 0;  // names the layers of each card shown since start-up

bool WritesHtml(MimeObject* obj) { return obj->output && obj->options && obj->options->html_output; }

// Can be called again at no cost, because the pointer and both counts are reset together. Begin,
// the end of input and destroy all rely on that.
void DropText(MimeInlineTextVCard* v) {
  free(v->card_text);
  v->card_text = nullptr;
  v->card_fill = v->card_size = 0;
}

// Escapes both kinds of quote as well, so the result can stand in element text or inside a quoted
// attribute.
std::string Escape(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  }
  return out;
}

// Inside a quoted script string that writes HTML: escaped for both.
std::string ScriptText(const std::string& text) {
  // Escape runs first and turns the quotes into entities. That leaves the backslash, which would
  // start an escape in the script string, and control bytes such as a newline, which would end the
  // string in mid-line; the first becomes an entity, the others a space.
  std::string out;
  for (char ch : Escape(text)) {
    if (ch == '\\') out += "&#92;";
    else if (static_cast<unsigned char>(ch) < 32) out += ' ';
    else out += ch;
  }
  return out;
}

// Compares the start of the address, ignoring case. A relative address, another scheme or a
// leading space is refused, and callers then show the text without a link.
bool SafeLink(const std::string& url) {
  for (const char* scheme : {"http:", "https:", "ftp:", "mailto:"})
    if (!strncasecmp(url.c_str(), scheme, strlen(scheme))) return true;
  return false;
}

// A missing node and a node without text both give an empty string, so callers that must tell a
// property with no value apart use HasValue.
std::string Value(VCardNode* node) {
  char* text = node ? VCARD_ValueText(node) : nullptr;
  std::string out = text ? text : "";
  free(text);
  return out;
}
bool HasValue(VCardNode* node) { return node && VCARD_ValueKind(node) != 0; }
// Passing null through lets lookups be chained: when a card has no org, Child(org, "oun") is null
// too and Field writes nothing.
VCardNode* Child(VCardNode* node, const char* name) { return node ? VCARD_FindChild(node, name) : nullptr; }

// The button labels are in the locale's charset; the card's HTML is in the
// part's ("charset=" of its type, else the locale's display charset).
struct Labels {
  // These English texts remain in place whenever the conversion below is not possible or gives
  // nothing.
  std::string complete = "View Complete Card", condensed = "View Condensed Card", add = "Add to Address Book";

  explicit Labels(MimeObject* obj) {
    const char* locale = FE_LocaleCharsetText();
    int from = locale && *locale ? I18N_CharsetIDFromName(locale) : 0;
    int to = 0;
    if (char* type = obj->headers ? MimeHeaderSet_Lookup(obj->headers, "Content-Type", false, false) : nullptr) {
      if (char* charset = MimeHeaderSet_Param(type, "charset", nullptr, nullptr)) {
        to = I18N_CharsetIDFromName(charset);
        free(charset);
      }
      free(type);
    }
    // Reached when the part names no charset or one whose name is not known. An id of 0 on either
    // side, or equal ids, leaves the labels as they are.
    if (!to) to = I18N_DocToWindowCharset(from);
    if (!from || !to || from == to) return;
    for (std::string* label : {&complete, &condensed, &add}) {
      unsigned char* out = nullptr;
      int32_t n = I18N_ConvertCopy(from, to, reinterpret_cast<const unsigned char*>(label->data()),
                                   static_cast<int32_t>(label->size()), &out);
      // A label is replaced only by a non-empty result; the converter's buffer is freed either
      // way.
      if (out && n > 0) label->assign(reinterpret_cast<char*>(out), static_cast<size_t>(n));
      free(out);
    }
  }
};

// Builds the page for one card by appending to html. Each Frame opens a layer with nested tables
// that the Close with the same flag ends, and the contents go in between, so the calls must keep
// that order. The creator sets number before the first Frame.
struct Card {
  std::string html;
  int32_t number;
  int emailRows = 0;

  // A property without a value leaves no trace, not even an empty line, which lets callers list
  // every field they know.
  void Field(VCardNode* node) {
    if (!HasValue(node)) return;
    html += "<FONT SIZE=-1 ><DT>" + Escape(Value(node)) + "</DT></FONT>";
  }
  std::string NameLine(VCardNode* card) {
    std::string name = Escape(Value(Child(card, "fn")));
    VCardNode* url = Child(card, "url");
    std::string address = Value(url);
    // The name becomes a link only if the card's address passes SafeLink. The space after it keeps
    // the name apart from the e-mail address that Condensed appends.
    if (HasValue(url) && SafeLink(address)) return "<A HREF=\"" + Escape(address) + "\" PRIVATE>" + name + "</A> ";
    return name + " ";
  }
  std::string EmailLine(VCardNode* email) {
    std::string address = Escape(Value(email));
    // Property parameters are stored as child nodes, so an "internet" child marks an address that
    // mailto can use. Other kinds of address are shown as plain text.
    if (Child(email, "internet")) return "&lt;<A HREF=\"mailto:" + address + "\" PRIVATE>" + address + "</A>&gt;";
    return address;
  }
  void Frame(bool condensed) {
    char tag[96];
    // The number keeps the layers of several cards on one page apart. The condensed layer starts
    // visible and the complete one hidden; the script written by Close refers to both by these
    // names.
    if (condensed) snprintf(tag, sizeof tag, "<LAYER NAME=basic%d>", number);
    else snprintf(tag, sizeof tag, "<ILAYER NAME=advanced%d VISIBILITY=\"hide\">", number);
    html += tag;
    html += "<TABLE><TR><TD VALIGN=TOP ><TABLE BORDER CELLSPACING=0 CELLPADDING=0 BGCOLOR=#FFFFFF >";
    html += condensed ? "<TR ALIGN=LEFT VALIGN=TOP ><TD ALIGN=LEFT VALIGN=TOP >" : "<TR><TD>";
    html += "<TABLE CELLSPACING=4 ><TR><TD>";
  }
  void Organisation(VCardNode* card) {
    Field(Child(card, "title"));
    VCardNode* org = Child(card, "org");
    for (const char* part : {"orgname", "oun", "oun2", "oun3"}) Field(Child(org, part));
  }
  void Condensed(VCardNode* card) {
    html += "<TABLE CELLSPACING=0 CELLPADDING=0 >";
    if (HasValue(Child(card, "fn"))) {
      html += "<TR ALIGN=LEFT VALIGN=TOP ><TD><DT>" + NameLine(card);
      // The e-mail address shares the name's row, so a card without an fn value shows neither in
      // this layer.
      if (VCardNode* email = Child(card, "email"); HasValue(email)) html += EmailLine(email);
      html += "</DT></TD></TR>";
    }
    html += "<TR><TD>";
    Organisation(card);
    html += "</TD></TR></TABLE>";
  }
  // Label and value are inserted as markup, so the caller escapes the value first. An empty value
  // leaves a row with just the label, as for the assistant heading.
  void Row(const std::string& label, const std::string& value) {
    html += "<TR ALIGN=LEFT VALIGN=TOP ><TD ALIGN=LEFT VALIGN=TOP ><TD ALIGN=LEFT VALIGN=TOP ><FONT SIZE=-1 ><DT>" +
            label + "</DT></FONT></TD>";
    if (!value.empty()) html += "<TD ALIGN=LEFT VALIGN=TOP ><FONT SIZE=-1 ><DT>" + value + "</DT></FONT></TD>";
    html += "</TR>";
  }
  static std::string Kinds(VCardNode* node, std::initializer_list<std::pair<const char*, const char*>> kinds) {
    std::string out;
    // The words follow the order of this list, not the card's, and each brings its own leading
    // space: a label with work and postal reads "Label Postal Work".
    for (const auto& [name, label] : kinds)
      if (Child(node, name)) out += std::string(" ") + label;
    return out;
  }
  // Walks the property tree depth first: writes a row if the node's name is known, then does the
  // same for its children. Complete starts it at the card itself, so nested parts such as the
  // names under n are reached by recursion.
  void Properties(VCardNode* node) {
    const char* name = VCARD_Name(node);
    std::string n = name ? name : "";
    auto image = [&](const char* label) {
      // An address that SafeLink refuses is shown as text in place of the picture.
      std::string src = Value(node);
      Row(label, SafeLink(src) ? "<IMG SRC=\"" + Escape(src) + "\">" : Escape(src));
    };
    auto is = [&](const char* word) { return !strcasecmp(n.c_str(), word); };
    if (is("photo") && Child(node, "url")) image("Photograph");
    else if (is("logo") && Child(node, "url")) image("Logo");
    else if (is("bday") && HasValue(node)) Row("Birthday", Escape(Value(node)));
    else if (is("label"))
      Row("Label" + Kinds(node, {{"dom", "Domestic"},
                                 {"intl", "International"},
                                 {"postal", "Postal"},
                                 {"parcel", "Parcel"},
                                 {"home", "Home"},
                                 {"work", "Work"}}),
          Escape(Value(node)));
    else if (is("email") && HasValue(node) && emailRows != 1) {
      Row("Email" + Kinds(node, {{"pref", "Preferred"},
                                 {"home", "Home"},
                                 {"work", "Work"},
                                 {"aol", "AOL"},
                                 {"applelink", "Applelink"},
                                 {"attmail", "AT&amp;T Mail"},
                                 {"cis", "Compuserve"},
                                 {"eworld", "eWorld"},
                                 {"internet", "Internet"},
                                 {"ibmmail", "IBM Mail"},
                                 {"mcimail", "MCI Mail"},
                                 {"powershare", "Powershare"},
                                 {"prodigy", "Prodigy"},
                                 {"tlx", "Telex"},
                                 {"x400", "X400"}}),
          Escape(Value(node)));
      ++emailRows;
    } else if (is("agent")) {
      // The heading has no value of its own; the loop at the end goes on to the properties below
      // the agent.
      Row("Administrative Assistant", "");
    } else if (HasValue(node)) {
      static const std::pair<const char*, const char*> kLabels[] = {{"f", "Last Name"},
                                                                    {"g", "First Name"},
                                                                    {"npre", "Prefix"},
                                                                    {"nsuf", "Suffix"},
                                                                    {"addn", "Additional Name"},
                                                                    {"mailer", "Mailer"},
                                                                    {"tz", "Time Zone"},
                                                                    {"geo", "Geographic Position"},
                                                                    {"role", "Role"},
                                                                    {"rev", "Revision"},
                                                                    {"sound", "Sound"},
                                                                    {"version", "Version"}};
      for (const auto& [word, label] : kLabels)
        if (is(word)) Row(label, Escape(Value(node)));
    }
    VCardChildIter it;
    VCARD_IterStart(&it, node);
    while (VCARD_IterHasMore(&it)) Properties(VCARD_IterNext(&it));
  }
  void Complete(VCardNode* card) {
    html += "<TABLE CELLSPACING=0 CELLPADDING=0 ><TR ALIGN=LEFT VALIGN=TOP ><TD ALIGN=LEFT VALIGN=TOP COLSPAN=3 >";
    if (HasValue(Child(card, "fn"))) html += "<DT>" + NameLine(card) + "</DT>";
    html += "</TD></TR><TR ALIGN=LEFT VALIGN=TOP ><TD ALIGN=LEFT VALIGN=TOP >";
    Organisation(card);
    html += "</TD><TD ALIGN=LEFT VALIGN=TOP WIDTH=\"10\" ></TD><TD ALIGN=LEFT VALIGN=TOP >";
    if (VCardNode* email = Child(card, "email"); HasValue(email)) {
      html += "<FONT SIZE=-1 ><DT>" + EmailLine(email) + "</DT></FONT>";
      emailRows = 1;
      if (!strcasecmp(Value(Child(card, "x-vellumo-html")).c_str(), "TRUE"))
        html += "<FONT SIZE=-1 ><DT>HTML Mail</DT></FONT>";
    }
    html += "</TD></TR><TR ALIGN=LEFT VALIGN=TOP ><TD ALIGN=LEFT VALIGN=TOP >";
    // The parts are printed in the order of this list, and a missing address or part is skipped by
    // Field.
    VCardNode* adr = Child(card, "adr");
    for (const char* part : {"box", "ext add", "street", "l", "r", "pc", "c"}) Field(Child(adr, part));
    html += "</TD><TD></TD><TD ALIGN=LEFT VALIGN=TOP >";
    VCardChildIter it;
    VCARD_IterStart(&it, card);
    // FindChild gives one node, while a card may hold several numbers, so all children are walked
    // and those named tel picked out.
    while (VCARD_IterHasMore(&it)) {
      VCardNode* tel = VCARD_IterNext(&it);
      const char* name = VCARD_Name(tel);
      if (!name || strcasecmp(name, "tel") || !HasValue(tel)) continue;
      std::string kinds = Kinds(tel, {{"pref", "Preferred"},
                                      {"home", "Home"},
                                      {"work", "Work"},
                                      {"voice", "Voice"},
                                      {"fax", "Fax"},
                                      {"msg", "Message"},
                                      {"cell", "Cellular"},
                                      {"pager", "Pager"},
                                      {"bbs", "BBS"}});
      // For a work fax this gives " Work Fax: " and the number; without any known kind the label
      // is "Phone Number".
      html += "<FONT SIZE=-1 ><DT>" + (kinds.empty() ? std::string("Phone Number") : kinds) + ": " +
              Escape(Value(tel)) + "</DT></FONT>";
    }
    html += "</TD></TR>";
    if (VCardNode* note = Child(card, "note")) {
      html += "<TR ALIGN=LEFT VALIGN=TOP ><TD ALIGN=LEFT VALIGN=TOP COLSPAN=3 >";
      Field(note);
      html += "</TD></TR>";
    }
    html +=
        "</TABLE><TABLE CELLSPACING=0 CELLPADDING=0 ><TR ALIGN=LEFT VALIGN=TOP ><TD ALIGN=LEFT VALIGN=TOP "
        "COLSPAN=2 ><FONT SIZE=-1 ><DT>Additional Information:</DT></FONT></TD></TR>";
    Properties(card);
    html += "</TABLE>";
  }
  void Close(bool condensed, const Labels* buttons, const std::string& encoded) {
    html += "</TD></TR></TABLE></TD></TR></TABLE></TD>";
    // Without labels the layer gets no buttons, and the tables are closed all the same.
    if (buttons) {
      char toggle[512];
      // The form sits inside a quoted string in document.write, hence the escaped quotes and
      // ScriptText for the label. Written by script, the switch button appears only where scripts
      // run. The condensed layer's button calls showAdvanced, the other's showBasic.
      snprintf(toggle, sizeof toggle,
               "<FORM name=form1><INPUT type=reset value=\\\"%s\\\" onClick=\\\"show%s%d();\\\"></INPUT></FORM>",
               ScriptText(condensed ? buttons->complete : buttons->condensed).c_str(), condensed ? "Advanced" : "Basic",
               number);
      html += "<TD ALIGN=LEFT VALIGN=TOP ><SCRIPT>document.write(\"<DT>";
      html += toggle;
      html +=
          "</DT>\")</SCRIPT><DT><FORM name=form1 METHOD=get ACTION=\"addbook:add\"><INPUT TYPE=hidden "
          "name=vcard VALUE=\"" +
          Escape(encoded) + "\"><INPUT type=submit value=\"" + Escape(buttons->add) + "\"></INPUT></FORM></DT></TD>";
    }
    html += "</TR></TABLE>";
    if (condensed) {
      html += "</LAYER>";
      return;
    }
    // Both functions are written once per card, after the complete layer. The button in the
    // condensed layer comes earlier in the page but needs them only when it is clicked.
    char script[512];
    snprintf(script, sizeof script,
             "</ILAYER><P><SCRIPT>function showAdvanced%d() {document.layers[\"basic%d\"].visibility = "
             "\"hide\";document.layers[\"advanced%d\"].visibility = \"inherit\";};function showBasic%d() "
             "{document.layers[\"advanced%d\"].visibility = \"hide\";document.layers[\"basic%d\"].visibility = "
             "\"inherit\";}; </SCRIPT></P>",
             number, number, number, number, number, number);
    html += script;
  }
};

int ShowCard(MimeObject* obj, VCardNode* card, const char* rawText) {
  MimeViewOptions* o = obj->options;
  bool buttons = o->card_buttons;
  std::string encoded;
  if (buttons) {
    char* own = nullptr;
    int32_t length = 0;
    // own holds the text when it had to be written out from the parsed card, and is null when
    // rawText was given; freeing it covers both cases.
    const char* text = rawText ? rawText : (own = VCARD_WriteListToMemory(nullptr, &length, card));
    char* percent = text ? NET_PercentEncode(text, 1) : nullptr;
    free(own);
    // Leaves before html_state is told that HTML starts, so there is no open state to undo.
    if (!percent) return -207;
    encoded = percent;
    free(percent);
  }
  if (o->html_state) o->html_state(o->stream_closure, true, true, false);
  Labels labels(obj);
  const Labels* shown = buttons ? &labels : nullptr;
  Card c;
  // Raised before use, so the first card is number 1 and no two cards shown share layer or
  // function names.
  c.number = ++gCardCounter;
  c.html = "<HTML>\n<BODY>\n";
  c.Frame(true);
  c.Condensed(card);
  c.Close(true, shown, encoded);
  c.Frame(false);
  c.Complete(card);
  c.Close(false, shown, encoded);
  c.html += "</BODY>\n</HTML>\n";
  // The whole page goes out in one write. Its status is kept until the HTML state has been ended
  // below, so that call is made even when the write failed.
  int status = MIME_ObjectWrite(obj, c.html.data(), static_cast<int32_t>(c.html.size()), true);
  if (o->html_state) o->html_state(o->stream_closure, true, false, false);
  return status;
}

int VCardBegin(MimeObject* obj) {
  int status = mimeLeafClass.begin(obj);
  if (status < 0 || !WritesHtml(obj)) return status;
  auto* v = static_cast<MimeInlineTextVCard*>(obj);
  // Text left from an earlier begin is released before a new buffer is taken. A part that is not
  // shown as HTML gets no buffer, and VCardInputDone takes the missing buffer as a sign that there
  // is nothing to show.
  DropText(v);
  if (!(v->card_text = static_cast<char*>(malloc(kStep)))) return -207;
  v->card_size = kStep;
  return 0;
}

int VCardTakeLine(char* line, int32_t length, MimeObject* obj) {
  MimeViewOptions* o = obj->options;
  if (!obj->output || !o || !o->output_write) return 0;
  // Without HTML output the card's text goes straight through, line by line, and nothing is
  // collected.
  if (!o->html_output) return MIME_ObjectWrite(obj, line, length, true);
  auto* v = static_cast<MimeInlineTextVCard*>(obj);
  if (length <= 0) return 0;
  // Bounds the sum of fill and length well below INT32_MAX, so the additions below cannot overflow
  // and the doubling loop ends.
  if (!v->card_text || length >= INT32_MAX - kStep - v->card_fill) return -207;
  // The size doubles until fill plus length is strictly smaller, which leaves a byte for the zero
  // VCardInputDone adds. With 500 bytes held and 12 more, 512 is not enough and the buffer becomes
  // 1024.
  int32_t size = v->card_size;
  while (v->card_fill + length >= size) size = size > INT32_MAX / 2 ? INT32_MAX : size * 2;
  if (size != v->card_size) {
    auto* grown = static_cast<char*>(realloc(v->card_text, static_cast<size_t>(size)));
    if (!grown) return -207;
    v->card_text = grown;
    v->card_size = size;
  }
  memcpy(v->card_text + v->card_fill, line, static_cast<size_t>(length));
  v->card_fill += length;
  return 0;
}

int VCardInputDone(MimeObject* obj, bool aborting) {
  if (obj->closed) return 0;
  auto* v = static_cast<MimeInlineTextVCard*>(obj);
  // Must come before the text is ended and parsed: it sends a last line without a newline through
  // VCardTakeLine, which appends it to card_text and may move the buffer.
  int status = mimeInlineTextClass.input_done(obj, aborting);
  if (status < 0 || aborting || !v->card_text) {
    DropText(v);
    return status;
  }
  v->card_text[v->card_fill] = '\0';
  // In header_mode 5 the text is collected and dropped without a card being shown.
  if (WritesHtml(obj) && obj->options->header_mode != 5) {
    VCardNode* first = VCARD_ParseMemory(v->card_text, v->card_fill);
    // Stops at the first card that fails, and its status is returned. The list is freed as a whole
    // afterwards.
    for (VCardNode* card = first; card && status >= 0; card = VCARD_NextInList(card))
      status = ShowCard(obj, card, VCARD_NextInList(card) ? nullptr : v->card_text);
    VCARD_FreeList(first);
  }
  DropText(v);
  return status;
}

void VCardDestroy(MimeObject* obj) {
  // Dropped first on purpose: the parent's destroy calls this class's input_done again, which then
  // finds no text and shows no card while the object is being torn down.
  DropText(static_cast<MimeInlineTextVCard*>(obj));
  mimeInlineTextClass.destroy(obj);
}

int SetupVCard(MimeObjectClass* r) {
  r->begin = VCardBegin;
  r->take_line = VCardTakeLine;
  r->input_done = VCardInputDone;
  r->destroy = VCardDestroy;
  return 0;
}

}  // namespace

// Unlike the plain and HTML classes this one has a struct of its own, which holds the collected
// text with its fill and size.
MimeInlineTextClass mimeInlineTextVCardClass = MIME_ClassRecord<MimeInlineTextClass>(
    "MimeInlineTextVCard", sizeof(MimeInlineTextVCard), &mimeInlineTextClass, SetupVCard);

NetStream* MIME_OpenVCardStream(OutputFormat format, void*, URLRecord* record, ViewContext* context) {
  std::string type = "text/x-vcard";
  // The last argument is true for formats 1 and 65; format 13, which is registered below, passes
  // false.
  return MIME_OpenOneObjectStream(format, record, context, &mimeInlineTextVCardClass, type.c_str(),
                                  "MIME To VCard Converter Stream", format == 1 || format == 65);
}

void MIME_RegisterVCardConverter() {
  // Two types in two formats make four entries, all with the same opener, so application/directory
  // data is shown as a vCard too.
  for (OutputFormat format : {1, 13}) {
    NET_AddContentConverter("text/x-vcard", format, nullptr, MIME_OpenVCardStream);
    NET_AddContentConverter("application/directory", format, nullptr, MIME_OpenVCardStream);
  }
}

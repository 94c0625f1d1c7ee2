// The Fonts page: per document charset the variable- and fixed-width family
// and size, chosen straight in the document-font table (each choice takes
// effect at once and is announced to every window); the table goes to the
// preference file with the record ("intl.font_charset", "intl.font_spec_list").
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <Xm/ComboBox.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "xframe/app.h"
#include "xprefs/pagekit.h"
#include "xprefs/pages.h"
#include "xprefs/prefsrecord.h"
#include "xview/xvfont.h"

using namespace xprefs;

namespace {

// Case does not matter, so "JIS_X0201" matches too, and a null name is answered before strcasecmp
// could read it.
bool NeedsRestart(const char* name) {
  static const char* const kNames[] = {"gb_2312-80",     "jis_x0201",       "jis_x0208-1983", "jis_x0212-1990",
                                       "ks_c_5601-1987", "x-cns11643-1110", "x-cns11643-1",   "x-cns11643-2",
                                       "x-gb2312-11",    "x-jisx0208-11",   "x-ksc5601-11",   "x-x-big5"};
  if (!name) return false;
  for (const char* n : kNames)
    if (strcasecmp(n, name) == 0) return true;
  return false;
}

// Sizes are held in tenths of a point: 120 becomes "12.0 " and 105 becomes "10.5 ", while zero
// takes the shorter form "0 ".
std::string SizeText(int32_t size) {
  char buf[32];
  if (size) snprintf(buf, sizeof buf, "%d.%d ", size / 10, size % 10);
  else snprintf(buf, sizeof buf, "%d ", 0);
  return buf;
}

// Replaces all items and selects one by its text; an index outside the items selects nothing.
// Callers hold busy_ meanwhile, so a callback raised by the refill does nothing.
void SetItems(Widget combo, const std::vector<std::string>& items, int selected) {
  Widget list = nullptr;
  XtVaGetValues(combo, XmNlist, &list, nullptr);
  XmListDeleteAllItems(list);
  for (const std::string& item : items) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(item.c_str()));
    XmListAddItemUnselected(list, s, 0);
    XmStringFree(s);
  }
  // The drop-down shows 1 to 15 rows: 0 items still give 1, and 40 give 15.
  int visible = std::max(1, std::min(15, static_cast<int>(items.size())));
  XtVaSetValues(combo, XmNvisibleItemCount, visible, nullptr);
  if (selected >= 0 && selected < static_cast<int>(items.size())) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(items[selected].c_str()));
    XmComboBoxSelectItem(combo, s);
    XmStringFree(s);
  }
}

// A combo box counts XmNselectedPosition from zero by default, unlike the positions of an XmList,
// so handlers use it as an index directly after a range check.
int SelectedIndex(Widget combo) {
  int pos = 0;
  XtVaGetValues(combo, XmNselectedPosition, &pos, nullptr);
  return pos;
}

// The page edits fe_FontCharSets in place: the charset picks the faces listed, and the default
// face picks the sizes and the scaling state. Only the typed sizes and the document-font choice
// wait for save.
class FontsPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "fonts");
    Widget box = TitledBox(page_, "fontsFrame", "fontsBoxLabel", "fontsBox");
    Widget row = Row(box, "encodingRow");
    Label(row, "encodingLabel");
    encoding_ = Combo(row, "encodingMenu", Encoding);
    // Pitch 0 is proportional and 1 is fixed, the same index that the pitches array of a charset
    // uses.
    for (int pitch = 0; pitch < 2; ++pitch) {
      PitchRow& r = rows_[pitch];
      Widget line = xprefs::Row(box, pitch ? "fixedRow" : "propRow");
      Label(line, pitch ? "fixedLabel" : "proportionalLabel");
      r.family = Combo(line, pitch ? "fixedMenu" : "proportionalMenu", Family);
      Label(line, pitch ? "fixedSizeLabel" : "propSizeLabel");
      r.size = Combo(line, pitch ? "fixedSizeMenu" : "propSizeMenu", Size);
      line = xprefs::Row(box, pitch ? "fixedFieldRow" : "propFieldRow");
      r.scaling = Toggle(line, pitch ? "fixedSizeToggle" : "propSizeToggle", false);
      XtAddCallback(r.scaling, XmNvalueChangedCallback, Scaling, this);
      r.field = Text(line, pitch ? "fixedSizeField" : "propSizeField", 5);
    }
    box = TitledBox(page_, "webFontFrame", nullptr, "webFontBox");
    Label(box, "useFontLabel");
    for (const char* name : {"useMyFont", "useDocFontSelective", "useDocFontWhenever"})
      web_.add(Toggle(box, name, true));
    std::vector<std::string> labels;
    int current = -1;
    // order_ records which table row each combo row shows. Rows without a label are skipped: if
    // the sorted indexes are 7, 3, 5 and row 3 has no label, combo row 1 stands for table row 5.
    for (int i = 0; i < kFontCharsetRows; ++i) {
      int index = fe_SortedCharsets[i];
      if (index < 0 || index >= kFontCharsetRows || !fe_FontCharSets[index].label) continue;
      if (fe_FontCharSets[index].flags & FE_CHARSET_DEFAULT) current = static_cast<int>(order_.size());
      order_.push_back(index);
      labels.push_back(fe_FontCharSets[index].label);
    }
    busy_ = true;
    SetItems(encoding_, labels, current < 0 ? 0 : current);
    busy_ = false;
    // With no flagged charset the first listed one is taken. With none listed, charset_ is -1 and
    // pitchList returns null from then on.
    charset_ = order_.empty() ? -1 : order_[current < 0 ? 0 : current];
    fillFamilies();
    created_ = 1;
  }
  void init() override {
    int32_t use = fe_globalPrefs.integer("browser.use_document_fonts");
    web_.set(use >= 0 && use <= 2 ? use : -1);
    if (Locked("browser.use_document_fonts")) web_.setSensitive(false);
    initialized_ = 1;
  }
  // Reads each size field as points and stores tenths in the selected face: "10.5" gives 105, and
  // empty or unreadable text gives 0. Faces are reset, and windows told, only when a size differs
  // from the stored one.
  void save() override {
    if (charset_ >= 0) {
      for (int pitch = 0; pitch < 2; ++pitch) {
        fe_FontFace* face = selectedFace(pitch);
        if (!face) continue;
        std::string text = FieldText(rows_[pitch].field);
        char* end = nullptr;
        double value = text.empty() ? 0 : strtod(text.c_str(), &end);
        int32_t size = 0;
        // strtod also accepts "inf", "nan" and huge numbers, whose conversion to int32_t would be
        // undefined, so the range is checked before the cast.
        if (!text.empty() && end != text.c_str() && std::isfinite(value) && value * 10 >= 0 && value * 10 < 1e6)
          size = static_cast<int32_t>(value * 10);
        if (size != face->defaultSize) {
          face->defaultSize = size;
          fe_ResetFaceSizes(face);
          fontsChanged_ = 1;
        }
      }
    }
    if (fontsChanged_) {
      Broadcast(VOR_VellumoApp::defaultFontChanged);
      fontsChanged_ = 0;
    }
    int sel = web_.selected();
    if (sel >= 0) fe_globalPrefs.setInt("browser.use_document_fonts", sel);
    install();
  }
  // The table's changes are in effect already.
  void install() override {}

 private:
  struct PitchRow {
    Widget family = nullptr, size = nullptr, field = nullptr, scaling = nullptr;
  };
  Widget Combo(Widget parent, const char* name, XtCallbackProc callback) {
    Arg args[4];
    Cardinal n = 0;
    XtSetArg(args[n], XmNcomboBoxType, XmDROP_DOWN_LIST), ++n;
    Widget w = XmCreateDropDownList(parent, const_cast<char*>(name), args, n);
    XtManageChild(w);
    XtAddCallback(w, XmNselectionCallback, callback, this);
    return w;
  }
  fe_FontPitch* pitchList(int pitch) { return charset_ < 0 ? nullptr : &fe_FontCharSets[charset_].pitches[pitch]; }
  // Takes the first face flagged as default, or simply the first face when none is flagged. The
  // result is null without a charset or with an empty list, and callers check for that.
  fe_FontFace* selectedFace(int pitch) {
    fe_FontPitch* list = pitchList(pitch);
    if (!list) return nullptr;
    for (int i = 0; i < list->count; ++i)
      if (list->faces[i]->flags & FE_FACE_DEFAULT) return list->faces[i];
    return list->count ? list->faces[0] : nullptr;
  }
  void fillFamilies() {
    busy_ = true;
    for (int pitch = 0; pitch < 2; ++pitch) {
      fe_FontPitch* list = pitchList(pitch);
      std::vector<std::string> names;
      int selected = 0;
      for (int i = 0; list && i < list->count; ++i) {
        // A face without a display name still gets a row, which keeps combo positions equal to
        // indexes into faces.
        names.push_back(list->faces[i]->displayName ? list->faces[i]->displayName : "");
        if (list->faces[i]->flags & FE_FACE_DEFAULT) selected = i;
      }
      SetItems(rows_[pitch].family, names, selected);
      fillSizes(pitch);
    }
    busy_ = false;
  }
  // Runs with busy_ already set from fillFamilies and clear from Family, so it restores the old
  // value. Clearing it outright would let callbacks through during the rest of a fillFamilies
  // pass.
  void fillSizes(int pitch) {
    bool was = busy_;
    busy_ = true;
    fe_FontFace* face = selectedFace(pitch);
    std::vector<std::string> sizes;
    int selected = 0;
    for (int k = 0; face && k < face->pointCount; ++k) {
      sizes.push_back(SizeText(face->pointSizes[k].size));
      if (face->pointSizes[k].flags & FE_SIZE_DEFAULT) selected = k;
    }
    SetItems(rows_[pitch].size, sizes, selected);
    bool scalable = face && (face->flags & FE_FACE_SCALABLE);
    SetToggle(rows_[pitch].scaling, scalable);
    // The user may switch scaling only with more than one size and a first size that is not 0, the
    // same rule Scaling applies.
    XtSetSensitive(rows_[pitch].scaling, face && face->pointCount > 1 && face->pointSizes[0].size != 0);
    busy_ = was;
  }
  int pitchOf(Widget w) const { return w == rows_[1].family || w == rows_[1].size ? 1 : 0; }
  void restartAlert() {
    if (charset_ >= 0 && NeedsRestart(fe_FontCharSets[charset_].name))
      FE_ShowAlert(context_, FE_MessageText(kMsgFontPreferencesNeedRestart));
  }
  static void Encoding(Widget w, XtPointer closure, XtPointer) {
    auto* self = static_cast<FontsPage*>(closure);
    if (self->busy_) return;
    int pos = SelectedIndex(w);
    if (pos < 0 || pos >= static_cast<int>(self->order_.size())) return;
    // The flag is cleared across the whole table before one row gets it, because create reads it
    // to find the starting charset.
    for (fe_FontCharSet& row : fe_FontCharSets) row.flags &= static_cast<uint8_t>(~FE_CHARSET_DEFAULT);
    self->charset_ = self->order_[pos];
    fe_FontCharSets[self->charset_].flags |= FE_CHARSET_DEFAULT;
    self->fillFamilies();
  }
  static void Family(Widget w, XtPointer closure, XtPointer) {
    auto* self = static_cast<FontsPage*>(closure);
    if (self->busy_) return;
    int pitch = self->pitchOf(w);
    fe_FontPitch* list = self->pitchList(pitch);
    int pos = SelectedIndex(w);
    if (!list || pos < 0 || pos >= list->count) return;
    for (int i = 0; i < list->count; ++i) {
      if (i == pos) list->faces[i]->flags |= FE_FACE_DEFAULT;
      else list->faces[i]->flags &= static_cast<uint8_t>(~FE_FACE_DEFAULT);
    }
    // The face flags and defaultFace record the same choice and have to change together. The size
    // combo is refilled next, as it still lists the former face.
    list->defaultFace = list->faces[pos];
    self->fillSizes(pitch);
    Broadcast(VOR_VellumoApp::defaultFontChanged);
    self->restartAlert();
  }
  // A scalable face without sizes of its own cannot be scaled, one with a
  // single size always is; the rest follow the toggle.
  static void Scaling(Widget w, XtPointer closure, XtPointer) {
    auto* self = static_cast<FontsPage*>(closure);
    if (self->busy_) return;
    int pitch = w == self->rows_[1].scaling ? 1 : 0;
    fe_FontFace* face = self->selectedFace(pitch);
    if (!face || face->pointCount < 1) return;
    bool wanted = ToggleState(w);
    // These cases override the click: a first size of 0 forces the toggle off, a single nonzero
    // size forces it on. busy_ keeps SetToggle from entering this handler again.
    if (face->pointSizes[0].size == 0 || face->pointCount == 1) {
      wanted = face->pointSizes[0].size != 0;
      self->busy_ = true;
      SetToggle(w, wanted);
      self->busy_ = false;
      XtSetSensitive(w, False);
    }
    // A forced toggle that already agrees with the flag causes no reset and no broadcast.
    if (wanted == ((face->flags & FE_FACE_SCALABLE) != 0)) return;
    fe_ResetFaceSizes(face);
    if (wanted) face->flags |= FE_FACE_SCALABLE;
    else face->flags &= static_cast<uint8_t>(~FE_FACE_SCALABLE);
    Broadcast(VOR_VellumoApp::defaultFontChanged);
  }
  static void Size(Widget w, XtPointer closure, XtPointer) {
    auto* self = static_cast<FontsPage*>(closure);
    if (self->busy_) return;
    int pitch = self->pitchOf(w);
    fe_FontFace* face = self->selectedFace(pitch);
    int pos = SelectedIndex(w);
    if (!face || pos < 0 || pos >= face->pointCount) return;
    for (int k = 0; k < face->pointCount; ++k) {
      if (k == pos) face->pointSizes[k].flags |= FE_SIZE_DEFAULT;
      else face->pointSizes[k].flags &= static_cast<uint8_t>(~FE_SIZE_DEFAULT);
    }
    fe_ResetFaceSizes(face);
    Broadcast(VOR_VellumoApp::defaultFontChanged);
    self->restartAlert();
  }
  Widget encoding_ = nullptr;
  PitchRow rows_[2];
  RadioGroup web_;
  // Maps a position in the charset combo to an index into fe_FontCharSets.
  std::vector<int> order_;
  int charset_ = -1;
  // Set while the code itself changes widgets; the handlers return at once when they see it.
  bool busy_ = false;
  uint8_t fontsChanged_ = 0;
};

}  // namespace

VOR_PrefsPage* fe_MakeFontsPage(int kind, VOR_PrefsDialog* dialog) {
  return kind == fe_PageFonts ? new FontsPage(dialog) : nullptr;
}

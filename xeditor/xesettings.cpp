// The editor's program-wide settings, read and written through the
// preferences (the editor preferences dialog writes the same names, so the
// two never disagree), and the glue that reads and changes the current
// page's data and META entries through the core, each change one undo step.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "editor/edtapi.h"
#include "editor/edtcolor.h"
#include "editor/edtdoc.h"
#include "editor/edtprops.h"
#include "history/ghist.h"
#include "net/neterror.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"
#include "xeditor/xedialogs.h"

namespace {

// Returns the preference's value, or an empty string when it is missing, unreadable or null, so
// callers can't tell a missing preference from an empty one. The preference call hands over an
// allocated copy, which is freed here once the string has taken its contents.
std::string ReadString(const char* name) {
  char* value = nullptr;
  std::string s;
  if (PREF_ReadStringCopy(name, &value) == PREF_NOERROR && value) s = value;
  free(value);
  return s;
}
// A failed read yields the fallback, even if the preference call has touched `value` in the
// meantime.
bool ReadBool(const char* name, bool fallback) {
  bool value = fallback;
  return PREF_ReadBool(name, &value) == PREF_NOERROR ? value : fallback;
}
// Turns an empty string into null, which the getters built on it use for "nothing set". Any other
// result is a strdup copy, to be released with free().
char* CopyOrNull(const std::string& s) { return s.empty() ? nullptr : strdup(s.c_str()); }
// A null value is stored as an empty string, and the preference itself stays. ReadString then
// gives back "", which CopyOrNull turns into null again, so null survives a write and a read.
void WriteOrClear(const char* name, const char* value) { PREF_WriteString(name, value ? value : ""); }

// In the order of the out parameters: background, text, link, active,
// followed.
const char* const kColorPrefs[] = {"editor.background_color", "editor.text_color", "editor.link_color",
                                   "editor.active_link_color", "editor.followed_link_color"};

// Accepts seven characters starting with '#': "#FF8000" gives 255, 128, 0. On failure `rgb` isn't
// touched, so whatever the caller put there beforehand stays as the default.
bool ParseColor(const std::string& text, uint8_t rgb[3]) {
  unsigned r = 0, g = 0, b = 0;
  int used = 0;
  // `used` counts the characters scanned after the '#', and it must reach 6. In "#12345g" the
  // third number stops after "5", so three numbers are read but `used` is 5 and the text is
  // refused.
  if (text.size() != 7 || text[0] != '#' || sscanf(text.c_str() + 1, "%2x%2x%2x%n", &r, &g, &b, &used) != 3 ||
      used != 6)
    return false;
  rgb[0] = static_cast<uint8_t>(r), rgb[1] = static_cast<uint8_t>(g), rgb[2] = static_cast<uint8_t>(b);
  return true;
}

// The last publish target: held here, the password obscured; read from
// the preferences the first time.
struct LastPublish {
  // Set by the first call of Last(), whether or not anything was stored, so the preferences are
  // consulted only once per run.
  bool read = false;
  std::string location, user, obscured;
};
// All access to the remembered target goes through here, so that the first use, be it a read or a
// write, loads the stored values before anything else happens. Later calls return the same object
// with whatever fe_EditorSetPublishLocation put in it.
LastPublish& Last() {
  static LastPublish last;
  if (!last.read) {
    last.read = true;
    std::string stored = ReadString("editor.publish_last_loc");
    char* location = nullptr;
    char* user = nullptr;
    // The stored address holds location and user name together, and this call separates them. If
    // it can't, both stay empty, yet the password below is still loaded. The two parts are
    // allocated, so they are freed on each path.
    if (!stored.empty() && NET_SplitPublishAddress(stored.c_str(), &location, &user, nullptr)) {
      last.location = location ? location : "";
      last.user = user ? user : "";
    }
    free(location);
    free(user);
    last.obscured = ReadString("editor.publish_last_pass");
  }
  return last;
}

// An empty string means that no password is held and gives null, without calling the reveal
// function.
char* Reveal(const std::string& obscured) {
  if (obscured.empty()) return nullptr;
  return SUI_RevealString(obscured.c_str());
}

// These names are left out of the name list that MakeList builds, and ReplaceList doesn't delete
// them when they are absent from the caller's list. They are compared without regard to case.
const char* const kReservedMeta[] = {"Author", "Description", "Last-Modified", "Created", "Classification", "Keywords"};

// The page's META entries of one kind, as the core holds them.
std::vector<EditMetaEntry*> Entries(ViewContext* context, bool httpEquiv) {
  std::vector<EditMetaEntry*> out;
  int32_t n = EDIT_CountMetaEntries(context);
  for (int32_t i = 0; i < n; ++i) {
    EditMetaEntry* e = EDIT_GetMetaEntry(context, i);
    // Each fetched entry is either kept for the caller, who must pass the vector to FreeEntries,
    // or freed at once. Entries without a name are dropped, which lets the callers compare
    // `e->name` without a null check.
    if (e && e->httpEquiv == httpEquiv && e->name) out.push_back(e);
    else FreeMetaEntry(e);
  }
  return out;
}
void FreeEntries(std::vector<EditMetaEntry*>& entries) {
  for (EditMetaEntry* e : entries) FreeMetaEntry(e);
  entries.clear();
}

// Builds a flat array of name, value, name, value, closed by two nulls. Two entries take (2 + 1) *
// 2 = 6 slots. The array and its strings come from the Xt allocator, so fe_EditorFreeMetaList must
// release them.
char** MakeList(ViewContext* context, bool httpEquiv) {
  std::vector<EditMetaEntry*> entries = Entries(context, httpEquiv);
  // `kept` only borrows pointers out of `entries`. The strings are therefore copied into the list
  // before FreeEntries runs, and `kept` is never freed by itself.
  std::vector<EditMetaEntry*> kept;
  for (EditMetaEntry* e : entries)
    if (httpEquiv || !fe_EditorIsReservedMetaName(e->name)) kept.push_back(e);
  auto** list = reinterpret_cast<char**>(XtMalloc(static_cast<Cardinal>((kept.size() + 1) * 2 * sizeof(char*))));
  size_t i = 0;
  for (EditMetaEntry* e : kept) {
    list[i++] = XtNewString(e->name);
    list[i++] = XtNewString(e->content ? e->content : "");
  }
  list[i++] = nullptr;
  list[i] = nullptr;
  FreeEntries(entries);
  return list;
}

// The list has the layout of MakeList, so the search steps over the values in pairs. A null list
// contains nothing.
bool InList(char** list, const char* name) {
  for (char** p = list; p && p[0]; p += 2)
    if (XP_CompareNoCase(p[0], name) == 0) return true;
  return false;
}

// Makes the page's entries of one kind match the list. With A and B on the page and B and C in the
// list, A is deleted, then B and C are set. A null or empty list deletes all entries of that kind
// except reserved names.
void ReplaceList(ViewContext* context, char** list, bool httpEquiv) {
  std::vector<EditMetaEntry*> current = Entries(context, httpEquiv);
  bool grouped = false;
  // The undo group is opened at the first real change and closed at the end only if it was opened.
  // A call that deletes and sets nothing therefore leaves no empty undo step.
  auto group = [&] {
    if (!grouped) EDIT_OpenUndoGroup(context);
    grouped = true;
  };
  for (EditMetaEntry* e : current) {
    // Reserved names never appear in the list MakeList returns, so their absence from the caller's
    // list doesn't mean that the user removed them. Without this test, saving the list would
    // delete the page's author or description.
    if (!httpEquiv && fe_EditorIsReservedMetaName(e->name)) continue;
    if (InList(list, e->name)) continue;
    group();
    EDIT_DeleteMetaEntry(context, e);
  }
  for (char** p = list; p && p[0]; p += 2) {
    EditMetaEntry entry;
    entry.httpEquiv = httpEquiv;
    entry.name = p[0];
    entry.content = p[1] ? p[1] : const_cast<char*>("");
    group();
    EDIT_SetMetaEntry(context, &entry);
  }
  if (grouped) EDIT_CloseUndoGroup(context);
  // The fetched entries are copies that belong to this function, so they are freed even when the
  // same entry was just deleted from the page.
  FreeEntries(current);
}

}  // namespace

// ---- Settings ----

char* fe_EditorGetAuthor() { return strdup(ReadString("editor.author").c_str()); }
void fe_EditorSetAuthor(const char* author) { WriteOrClear("editor.author", author); }

char* fe_EditorGetTemplateLocation() { return CopyOrNull(ReadString("editor.template_location")); }
void fe_EditorSetTemplateLocation(const char* location) { WriteOrClear("editor.template_location", location); }

void fe_EditorGetExternalEditors(const char** html, const char** image) {
  // Owned here until the next call.
  static std::string htmlCommand, imageCommand;
  // Both commands are read again on each call, even if the caller asks for one of them. Pointers
  // from an earlier call to either command must therefore not be used after a new call.
  htmlCommand = ReadString("editor.html_editor");
  imageCommand = ReadString("editor.image_editor");
  if (html) *html = htmlCommand.c_str();
  if (image) *image = imageCommand.c_str();
}
// A null argument leaves that command as stored, while an empty string clears it. The setters that
// go through WriteOrClear differ, since null clears there.
void fe_EditorSetExternalEditors(const char* html, const char* image) {
  if (html) PREF_WriteString("editor.html_editor", html);
  if (image) PREF_WriteString("editor.image_editor", image);
}

// Both choices count as on until a preference says otherwise. Either pointer may be null, as
// fe_EditorGetKeepImages does for the links.
void fe_EditorGetLinksAndImages(bool* links, bool* images) {
  if (links) *links = ReadBool("editor.publish_keep_links", true);
  if (images) *images = ReadBool("editor.publish_keep_images", true);
}
void fe_EditorSetLinksAndImages(bool links, bool images) {
  PREF_WriteBool("editor.publish_keep_links", links);
  PREF_WriteBool("editor.publish_keep_images", images);
}

bool fe_EditorGetDefaultColors(ViewContext*, char* image, size_t imageSize, uint8_t* background, uint8_t* text,
                               uint8_t* link, uint8_t* active, uint8_t* followed) {
  // The order must match kColorPrefs, because the loop pairs the two by index. A colour whose
  // preference is missing or malformed leaves its output as it was, so the caller has to fill in
  // defaults beforehand.
  uint8_t* outs[] = {background, text, link, active, followed};
  for (int i = 0; i < 5; ++i)
    if (outs[i]) ParseColor(ReadString(kColorPrefs[i]), outs[i]);
  if (image && imageSize) {
    std::string stored = ReadString("editor.background_image");
    snprintf(image, imageSize, "%s", stored.c_str());
  }
  // The result tells whether custom colours are switched on. The colours and the image are filled
  // in either way, so a dialog can show stored colours that aren't in use.
  return ReadBool("editor.use_custom_colors", false);
}

void fe_EditorSetDefaultColors(ViewContext*, const char* image, const uint8_t* background, const uint8_t* text,
                               const uint8_t* link, const uint8_t* active, const uint8_t* followed) {
  const uint8_t* ins[] = {background, text, link, active, followed};
  bool any = false;
  for (int i = 0; i < 5; ++i) {
    // A null colour keeps its stored value, and only a colour that is given switches custom
    // colours on below.
    if (!ins[i]) continue;
    // Room for '#', six digits and the terminating zero. The bytes 255, 128, 0 become "#FF8000",
    // the form ParseColor reads back.
    char value[8];
    snprintf(value, sizeof value, "#%02X%02X%02X", ins[i][0], ins[i][1], ins[i][2]);
    PREF_WriteString(kColorPrefs[i], value);
    any = true;
  }
  if (any) PREF_WriteBool("editor.use_custom_colors", true);
  WriteOrClear("editor.background_image", image && *image ? image : nullptr);
}

// The result tells whether a password is stored, independent of which outputs were asked for.
// Location and user come back as copies, or null when empty.
bool fe_EditorGetPublishDefaults(ViewContext*, char** location, char** user, char** password) {
  std::string obscured = ReadString("editor.publish_password");
  if (location) *location = CopyOrNull(ReadString("editor.publish_location"));
  if (user) *user = CopyOrNull(ReadString("editor.publish_username"));
  if (password) *password = Reveal(obscured);
  return !obscured.empty();
}

void fe_EditorSetPublishDefaults(ViewContext*, const char* location, const char* user, const char* password) {
  // Without a location nothing is changed, so the stored user name and password stay with the
  // location they belong to.
  if (!location) return;
  PREF_WriteString("editor.publish_location", location);
  WriteOrClear("editor.publish_username", user);
  // A null or empty password replaces the stored one with an empty string and turns the save flag
  // off, so the flag and the stored text change together.
  char* obscured = password && *password ? SUI_ObscureString(password) : nullptr;
  PREF_WriteString("editor.publish_password", obscured ? obscured : "");
  PREF_WriteBool("editor.publish_save_password", obscured != nullptr);
  free(obscured);
}

char* fe_EditorGetPublishBrowse() { return CopyOrNull(ReadString("editor.publish_browse_location")); }
void fe_EditorSetPublishBrowse(const char* location) { WriteOrClear("editor.publish_browse_location", location); }

void fe_EditorGetPublishLocation(ViewContext*, char** location, char** user, char** password) {
  LastPublish& last = Last();
  if (location) *location = CopyOrNull(last.location);
  if (user) *user = CopyOrNull(last.user);
  if (password) *password = Reveal(last.obscured);
}

void fe_EditorSetPublishLocation(ViewContext*, const char* location, const char* user, const char* password) {
  LastPublish& last = Last();
  // The old target is dropped as a whole first, so that a new location can't be combined with the
  // previous user name or password. A null location stops after this and leaves the preferences
  // alone.
  last.location.clear();
  last.user.clear();
  last.obscured.clear();
  if (!location) return;
  last.location = location;
  last.user = user ? user : "";
  if (password && *password) {
    char* obscured = SUI_ObscureString(password);
    last.obscured = obscured ? obscured : "";
    free(obscured);
  }
  // The stored location carries the user name, never the password.
  char* joined = nullptr;
  // Both preferences are written together and only if the joined address could be made. Last()
  // later splits that address into location and user again, and reads the password from its own
  // preference.
  if (NET_MakePublishAddress(&joined, location, user && *user ? user : nullptr, nullptr) && joined) {
    PREF_WriteString("editor.publish_last_loc", joined);
    PREF_WriteString("editor.publish_last_pass", last.obscured.c_str());
  }
  free(joined);
}

// ---- Page data ----

bool fe_EditorGetPageColors(ViewContext* context, char* image, size_t imageSize, bool* imageFlag, uint8_t* background,
                            uint8_t* text, uint8_t* link, uint8_t* active, uint8_t* followed) {
  uint8_t builtIn[5][3];
  fe_EditorDefaultColors(builtIn);  // text, link, active, followed, background
  // Maps the outputs, which start with the background, to the built-in table, which ends with it:
  // output 0 takes row 4, output 1 row 0, and so on up to output 4 with row 3.
  const int order[] = {4, 0, 1, 2, 3};
  uint8_t* outs[] = {background, text, link, active, followed};
  for (int i = 0; i < 5; ++i)
    if (outs[i]) memcpy(outs[i], builtIn[order[i]], 3);
  if (image && imageSize) *image = '\0';
  if (imageFlag) *imageFlag = false;
  EditPageProps* page = EDIT_GetPageProps(context);
  if (!page) return false;
  const EditColor* own[] = {page->backgroundColor, page->textColor, page->linkColor, page->activeLinkColor,
                            page->followedLinkColor};
  // True only if the page defines at least one colour of its own. The built-in colours were stored
  // first, so outputs without a page colour keep those.
  bool any = false;
  for (int i = 0; i < 5; ++i)
    if (own[i] && own[i]->IsDefined()) {
      own[i]->StoreColorBytes(outs[i]);
      any = true;
    }
  if (image && imageSize && page->backgroundImage) snprintf(image, imageSize, "%s", page->backgroundImage);
  if (imageFlag) *imageFlag = page->backgroundNoSave != 0;
  EDIT_FreePageProps(page);
  return any;
}

void fe_EditorSetPageColors(ViewContext* context, const char* image, bool imageFlag, const uint8_t* background,
                            const uint8_t* text, const uint8_t* link, const uint8_t* active, const uint8_t* followed) {
  // The record is fetched whole, changed and written back, which carries along the properties this
  // function doesn't deal with, such as the title.
  EditPageProps* page = EDIT_GetPageProps(context);
  if (!page) return;
  EditColor** fields[] = {&page->backgroundColor, &page->textColor, &page->linkColor, &page->activeLinkColor,
                          &page->followedLinkColor};
  const uint8_t* ins[] = {background, text, link, active, followed};
  for (int i = 0; i < 5; ++i) {
    // The record owns its colours, so the old one is deleted before it is replaced. A null input
    // leaves the field null, which takes the colour off the page.
    delete *fields[i];
    *fields[i] = ins[i] ? new EditColor(EditColor::FromBytes(ins[i])) : nullptr;
  }
  free(page->backgroundImage);
  page->backgroundImage = image && *image ? strdup(image) : nullptr;
  page->backgroundNoSave = imageFlag ? 1 : 0;
  EDIT_SetPageProps(context, page);
  EDIT_FreePageProps(page);
}

bool fe_EditorGetKeepImages(ViewContext* context) {
  EditPageProps* page = EDIT_GetPageProps(context);
  if (!page) {
    // Without page properties, the program-wide publishing preference decides, and that one is
    // true unless it was turned off.
    bool images = true;
    fe_EditorGetLinksAndImages(nullptr, &images);
    return images;
  }
  bool keep = page->keepImages != 0;
  EDIT_FreePageProps(page);
  return keep;
}
void fe_EditorSetKeepImages(ViewContext* context, bool keep) {
  EditPageProps* page = EDIT_GetPageProps(context);
  if (!page) return;
  page->keepImages = keep ? 1 : 0;
  EDIT_SetPageProps(context, page);
  EDIT_FreePageProps(page);
}

char* fe_EditorGetTitle(ViewContext* context) {
  EditPageProps* page = EDIT_GetPageProps(context);
  // An empty title and a missing one both give null; otherwise the caller gets a copy that
  // outlives the page record freed on the next line.
  char* title = page && page->title && *page->title ? strdup(page->title) : nullptr;
  EDIT_FreePageProps(page);
  return title;
}
void fe_EditorSetTitle(ViewContext* context, const char* title) {
  EditPageProps* page = EDIT_GetPageProps(context);
  if (!page) return;
  // The old title belongs to the record, so it is freed before being replaced. The new one is
  // allocated with strdup because EDIT_FreePageProps releases it with the rest.
  free(page->title);
  page->title = title && *title ? strdup(title) : nullptr;
  EDIT_SetPageProps(context, page);
  EDIT_FreePageProps(page);
}

const char* fe_EditorDocumentAddress(ViewContext* context) {
  HistoryEntry* entry = context ? SHL_CurrentEntry(&context->history) : nullptr;
  return entry ? SHL_EntryAddress(entry) : nullptr;
}

// ---- META entries ----

bool fe_EditorIsReservedMetaName(const char* name) {
  // A null name isn't reserved. "AUTHOR" and "author" both match "Author".
  for (const char* reserved : kReservedMeta)
    if (name && XP_CompareNoCase(name, reserved) == 0) return true;
  return false;
}

// Searches only the entries that aren't HTTP-EQUIV and takes the first match, ignoring case. Null
// means that there is no such entry; an entry without content gives an allocated empty string.
char* fe_EditorGetMetaByName(ViewContext* context, const char* name) {
  if (!name) return nullptr;
  std::vector<EditMetaEntry*> entries = Entries(context, false);
  char* content = nullptr;
  for (EditMetaEntry* e : entries)
    if (XP_CompareNoCase(e->name, name) == 0) {
      content = strdup(e->content ? e->content : "");
      break;
    }
  FreeEntries(entries);
  return content;
}

void fe_EditorSetMetaByName(ViewContext* context, const char* name, const char* content) {
  if (!name || !*name) return;
  EditMetaEntry entry;
  entry.name = const_cast<char*>(name);
  entry.content = const_cast<char*>(content ? content : "");
  EDIT_OpenUndoGroup(context);
  // Empty or null content means removal, so an entry can't be set to an empty value here.
  // Whichever of the two calls runs forms one undo step of its own.
  if (content && *content) EDIT_SetMetaEntry(context, &entry);
  else EDIT_DeleteMetaEntry(context, &entry);
  EDIT_CloseUndoGroup(context);
}

// For HTTP-EQUIV entries no name is held back, because the reserved names are tested only for the
// other kind.
char** fe_EditorGetHttpEquivList(ViewContext* context) { return MakeList(context, true); }
void fe_EditorSetHttpEquivList(ViewContext* context, char** list) { ReplaceList(context, list, true); }
char** fe_EditorGetMetaNameList(ViewContext* context) { return MakeList(context, false); }
void fe_EditorSetMetaNameList(ViewContext* context, char** list) { ReplaceList(context, list, false); }

// Counterpart of MakeList: frees each pair up to the null name, then the array. The strings and
// the array must come from the Xt allocator. A null list is accepted.
void fe_EditorFreeMetaList(char** list) {
  for (char** p = list; p && p[0]; p += 2) {
    XtFree(p[0]);
    XtFree(p[1]);
  }
  XtFree(reinterpret_cast<char*>(list));
}

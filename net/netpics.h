// Content ratings: the PICS labels of documents checked against the user's
// limits per rating service. Layout finds the labels and carries out a
// refusal; these calls decide.
#pragma once

#include <string>

#include "net/netstream.h"

struct ViewContext;
struct URLRecord;
struct PICSLabel;

// Reads the rating settings on first use (and may ask for the settings'
// password through the context).
void PICS_Init(ViewContext* context);
// Whether ratings are checked ("browser.PICS.ratings_enabled" unless turned
// off for the session), and whether pages without a label are refused.
bool PICS_RatingsEnabled();
bool PICS_PagesMustBeRated();
// False while the settings' password was asked for and not given.
bool PICS_PasswordVerified();
// Re-reads the settings (the watcher of "browser.PICS.").
void PICS_ReadPrefs();
// A label parsed from its text, or null when it does not parse.
PICSLabel* PICS_ParseLabel(const char* text);
void PICS_FreeLabel(PICSLabel* label);
PICSLabel* PICS_CopyLabel(const PICSLabel* label);
// 0 allowed, 1 over the limits, 2 no decision (the label's service is not
// enabled, or the label is not for the address).
int PICS_CompareLabelToUserSettings(PICSLabel* label, const char* address);
// A cached label that covers the address (its verdict in *refused), or
// null when the address is unrated.
PICSLabel* PICS_CheckLabelTree(const char* address, PICSLabel** label, bool* refused);
// A new "about:pics" address explaining the refusal of the address (for
// the label's ratings, or for having none); null when memory is short.
char* PICS_RatingsPageURL(PICSLabel* label, const char* address);
// Drops every cached label tree.
void PICS_ForgetLabelTrees();

// A preference-name component: a first character that is not an ASCII
// letter and later ones that are not ASCII letters or digits become "_".
std::string PICS_PrefNameComponent(const char* text);
// The base64 of the SHA-1 digest of the password, or null.
char* PICS_HashPassword(const char* password);
// The value of an attribute in a tag's attribute text ("" when absent).
std::string PICS_TagAttribute(const char* attributes, const char* name);
// The converter for "internal/pics_base_url": finds PICS-Label META
// elements and has them judged (the verdicts of generic labels are cached).
NetStream* NET_PICSLabelFinderStream(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);

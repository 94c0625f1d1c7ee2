// Content ratings: the PICS labels of documents checked against the user's
// limits per rating service. Layout finds the labels and carries out a
// refusal; these calls decide.
#pragma once

struct ViewContext;
struct PICSLabel;

// Reads the rating settings on first use (and may ask for the settings'
// password through the context).
void PICS_Init(ViewContext* context);
// Whether ratings are checked ("browser.PICS.ratings_enabled" unless turned
// off for the session), and whether pages without a label are refused.
bool PICS_RatingsEnabled();
bool PICS_PagesMustBeRated();
// A label parsed from its text, or null when it does not parse.
PICSLabel* PICS_ParseLabel(const char* text);
void PICS_FreeLabel(PICSLabel* label);
// 0 allowed, 1 over the limits, 2 no decision (the label's service is not
// enabled, or the label is not for the address).
int PICS_CompareLabelToUserSettings(PICSLabel* label, const char* address);
// A cached label that covers the address (its verdict in *refused), or
// null when the address is unrated.
PICSLabel* PICS_CheckLabelTree(const char* address, PICSLabel** label, bool* refused);
// A new "about:pics" address explaining the refusal of the address (for
// the label's ratings, or for having none); null when memory is short.
char* PICS_RatingsPageURL(PICSLabel* label, const char* address);

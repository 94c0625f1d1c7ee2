// The address-book windows' texts and small decisions that need no widget:
// command codes, the sort commands' column numbers, the status line of the
// compose and call commands, cut texts, the conference helper's argument
// vector, the card's name and the numbers typed into the directory dialog.
// Main thread only; every text returned is the caller's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The address-book command code of a command name; -1 for a name without one.
int VOR_ABCommandCode(const char* command);
// Whether the name is "abSortByAttrib_" and a number.
bool VOR_ABIsSortCommand(const char* command);
// The column a sort command acts on: the number after the prefix, or 0 when
// the name is too short or the number is not below the column count.
int VOR_ABSortColumn(const char* command, int columnCount);
// The text cut to at most max bytes without splitting a UTF-8 character.
std::string VOR_ABCutText(const char* text, size_t max);
// The format's first "%s" replaced by the text (taken as it is, never read
// as a format), cut to at most max bytes without splitting a character.
std::string VOR_ABFormatText(const char* format, const char* text, size_t max);
// The prefix and the names joined with ", ", no name added once the list has
// reached limit bytes (512 for the status line).
std::string VOR_ABNameListText(const char* prefix, const std::vector<std::string>& names, size_t limit = 512);
// The conference helper's arguments for an invitation: false (nothing to
// start) for a server kind other than 0, 1 and 2 that names a server.
bool VOR_ConferenceArguments(const char* program, const char* email, int kind, const char* server,
                             std::vector<std::string>* argv);
// The name a card shows in its title: the display name of a saved card,
// else "First Last" (a blank and the last name alone); empty for none.
std::string VOR_ABCardName(const char* first, const char* last, const char* display, bool isNew);
// A leading decimal number ("12abc" is 12); an empty text is 0; a text
// that does not begin with a digit keeps the previous value.
int VOR_ABLeadingNumber(const char* text, int previous);
// The list name limit: a name of 32 characters or more is cut to 31.
constexpr int kVOR_ABListNameMax = 31;

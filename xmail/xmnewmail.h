// Internal to xmail: what the mail views run outside the view class (new
// mail, movemail and its incorporation, the download operations).
#pragma once

#include <cstdint>

class VOR_MNView;

// Get new mail for the view: the movemail question, then a download of pane
// command 0, or the system spool through movemail.
void fe_FetchNewMail(VOR_MNView* view);
// Runs a download for the view's pane (0 new mail, 1 the next batch of
// news) in a new mail download window.
void fe_MailDownload(VOR_MNView* view, int32_t command);
// Reclaims folder space when some folder has space to reclaim.
void fe_MailCleanUpDisk(VOR_MNView* view);

// The built-in pictures of the security indicators and buttons, the task
// bars' buttons (with the inbox's three new-mail states) and the docked
// bar's undock button, as icon groups of xview/xvicon.h. Drawn once, on
// first use, and kept for the run.
#pragma once

struct fe_IconGroup;

enum {
  VOR_IconSecurityOpen,        // 16 x 14
  VOR_IconSecurityLocked,      // 16 x 14
  VOR_IconMailSecurityPlain,   // 16 x 14
  VOR_IconMailSecuritySigned,  // 16 x 14
  // Floating task bar: browser, inbox, newsgroups, address book, editor,
  // then the inbox with new mail, no mail, unknown.
  VOR_IconFloatingBrowser,
  VOR_IconFloatingInbox,
  VOR_IconFloatingNews,
  VOR_IconFloatingAddrBook,
  VOR_IconFloatingEditor,
  VOR_IconFloatingInboxNew,
  VOR_IconFloatingInboxNone,
  VOR_IconFloatingInboxUnknown,
  // Docked task bar (25 x 12 each), same order.
  VOR_IconDockedBrowser,
  VOR_IconDockedInbox,
  VOR_IconDockedNews,
  VOR_IconDockedAddrBook,
  VOR_IconDockedEditor,
  VOR_IconDockedInboxNew,
  VOR_IconDockedInboxNone,
  VOR_IconDockedInboxUnknown,
  VOR_IconUndock,     // 10 x 16
  VOR_IconPageProxy,  // 16 x 16, the location bar's page icon
  VOR_IconQuickfile,  // 16 x 16, the location bar's bookmark button
  VOR_IconRelated,    // 16 x 16, the location bar's related-links button
  // The composition's tool-bar security button (23 x 21) when encrypting,
  // signing or both.
  VOR_IconComposeEncrypted,
  VOR_IconComposeSigned,
  VOR_IconComposeEncryptedSigned,
  VOR_IconChromeCount
};

fe_IconGroup* VOR_ChromeIconGroup(int which);

// The compiled-in fallback resources: the application's resource file when
// none of class "Corvanis" is installed. The window and dialog code adds the
// lines of the widgets it builds; the lines here are the ones start-up and
// the shell read, the global key bindings and the locale charset table.
#include "shell/shellint.h"
#include "xaddrbook/abresources.inc"
#include "xdialogs/xdresources.inc"
#include "xframe/xfresources.inc"

// The message-list window's menus, which message windows share.
// clang-format off
#define FE_MAIL_MENUBAR(shell) \
  shell "*menuBar*saveAsSubmenu.labelString: Save As", \
  shell "*menuBar*saveAsSubmenu.mnemonic: A", \
  shell "*menuBar*saveMessagesAs.labelString: Message...", \
  shell "*menuBar*saveMessagesAs.mnemonic: M", \
  shell "*menuBar*updateMessageCount.labelString: Update Message Count", \
  shell "*menuBar*updateMessageCount.mnemonic: C", \
  shell "*menuBar*addNewsgroup.labelString: Subscribe to Discussion Groups...", \
  shell "*menuBar*addNewsgroup.mnemonic: b", \
  shell "*menuBar*renameFolder.labelString: Rename Folder...", \
  shell "*menuBar*renameFolder.mnemonic: R", \
  shell "*menuBar*emptyTrash.labelString: Empty Trash Folder", \
  shell "*menuBar*emptyTrash.mnemonic: y", \
  shell "*menuBar*compressFolders.labelString: Compact Folders", \
  shell "*menuBar*compressFolders.mnemonic: m", \
  shell "*menuBar*cleanUpDisk.labelString: Clean Up Disk Space", \
  shell "*menuBar*cleanUpDisk.mnemonic: D", \
  shell "*menuBar*deleteAny.labelString: Delete", \
  shell "*menuBar*deleteAny.mnemonic: D", \
  shell "*menuBar*selectSubmenu.labelString: Select", \
  shell "*menuBar*selectSubmenu.mnemonic: S", \
  shell "*menuBar*selectAllMessages.labelString: All Messages", \
  shell "*menuBar*selectAllMessages.mnemonic: M", \
  shell "*menuBar*selectThread.labelString: Thread", \
  shell "*menuBar*selectThread.mnemonic: T", \
  shell "*menuBar*selectFlaggedMessages.labelString: Flagged Messages", \
  shell "*menuBar*selectFlaggedMessages.mnemonic: F", \
  shell "*menuBar*editMailFilterRules.labelString: Message Filters...", \
  shell "*menuBar*editMailFilterRules.mnemonic: F", \
  shell "*menuBar*viewProperties.labelString: Folder Properties...", \
  shell "*menuBar*viewProperties.mnemonic: P", \
  shell "*menuBar*showSubmenu.labelString: Show", \
  shell "*menuBar*showSubmenu.mnemonic: S", \
  shell "*menuBar*toggleLocationToolbar.labelString: Location Toolbar", \
  shell "*menuBar*toggleLocationToolbar.mnemonic: L", \
  shell "*menuBar*toggleMessageExpansion.labelString: Message", \
  shell "*menuBar*toggleMessageExpansion.mnemonic: M", \
  shell "*menuBar*toggleFolderExpansion.labelString: Folders", \
  shell "*menuBar*toggleFolderExpansion.mnemonic: F", \
  shell "*menuBar*toggleTaskbarShowing.labelString: Component Bar", \
  shell "*menuBar*toggleTaskbarShowing.mnemonic: C", \
  shell "*menuBar*sortSubmenu.labelString: Sort", \
  shell "*menuBar*sortSubmenu.mnemonic: S", \
  shell "*menuBar*sortAscending.labelString: Ascending", \
  shell "*menuBar*sortAscending.mnemonic: A", \
  shell "*menuBar*sortDescending.labelString: Descending", \
  shell "*menuBar*sortDescending.mnemonic: D", \
  shell "*menuBar*expandSubmenu.labelString: Expand/Collapse", \
  shell "*menuBar*expandSubmenu.mnemonic: E", \
  shell "*menuBar*expand.labelString: Expand", \
  shell "*menuBar*expand.mnemonic: E", \
  shell "*menuBar*expandAll.labelString: Expand All", \
  shell "*menuBar*expandAll.mnemonic: A", \
  shell "*menuBar*collapse.labelString: Collapse", \
  shell "*menuBar*collapse.mnemonic: C", \
  shell "*menuBar*collapseAll.labelString: Collapse All", \
  shell "*menuBar*collapseAll.mnemonic: l", \
  shell "*menuBar*threadsSubmenu.labelString: Messages", \
  shell "*menuBar*threadsSubmenu.mnemonic: M", \
  shell "*menuBar*headersSubmenu.labelString: Headers", \
  shell "*menuBar*headersSubmenu.mnemonic: H", \
  shell "*menuBar*showAllHeaders.labelString: All", \
  shell "*menuBar*showAllHeaders.mnemonic: A", \
  shell "*menuBar*showNormalHeaders.labelString: Normal", \
  shell "*menuBar*showNormalHeaders.mnemonic: N", \
  shell "*menuBar*showBriefHeaders.labelString: Brief", \
  shell "*menuBar*showBriefHeaders.mnemonic: B", \
  shell "*menuBar*viewAttachmentsInline.labelString: Attachments Inline", \
  shell "*menuBar*viewAttachmentsInline.mnemonic: I", \
  shell "*menuBar*wrapLongLines.labelString: Wrap Long Lines", \
  shell "*menuBar*wrapLongLines.mnemonic: W", \
  shell "*menuBar*nextSubmenu.labelString: Next", \
  shell "*menuBar*nextSubmenu.mnemonic: N", \
  shell "*menuBar*previousSubmenu.labelString: Previous", \
  shell "*menuBar*previousSubmenu.mnemonic: P", \
  shell "*menuBar*nextCollection.labelString: Folder", \
  shell "*menuBar*nextCollection.mnemonic: F", \
  shell "*menuBar*nextUnreadCollection.labelString: Unread Folder", \
  shell "*menuBar*nextUnreadCollection.mnemonic: o", \
  shell "*menuBar*replySubmenu.labelString: Reply", \
  shell "*menuBar*replySubmenu.mnemonic: R", \
  shell "*menuBar*replyToSender.labelString: To Sender Only", \
  shell "*menuBar*replyToSender.mnemonic: S", \
  shell "*menuBar*replyToNewsgroup.labelString: To Group", \
  shell "*menuBar*replyToNewsgroup.mnemonic: G", \
  shell "*menuBar*replyAllSubmenu.labelString: Reply All", \
  shell "*menuBar*replyAllSubmenu.mnemonic: A", \
  shell "*menuBar*replyToAll.labelString: To Sender and All Recipients", \
  shell "*menuBar*replyToAll.mnemonic: A", \
  shell "*menuBar*replyToSenderAndNewsgroup.labelString: To Sender and Group", \
  shell "*menuBar*replyToSenderAndNewsgroup.mnemonic: n", \
  shell "*menuBar*forwardMessage.labelString: Forward", \
  shell "*menuBar*forwardMessage.mnemonic: F", \
  shell "*menuBar*forwardAsSubmenu.labelString: Forward As", \
  shell "*menuBar*forwardAsSubmenu.mnemonic: w", \
  shell "*menuBar*forwardMessageInLine.labelString: Inline", \
  shell "*menuBar*forwardMessageInLine.mnemonic: I", \
  shell "*menuBar*forwardMessageQuoted.labelString: Quoted", \
  shell "*menuBar*forwardMessageQuoted.mnemonic: Q", \
  shell "*menuBar*forwardMessageAttachment.labelString: Attachment", \
  shell "*menuBar*forwardMessageAttachment.mnemonic: A", \
  shell "*menuBar*editMessage.labelString: Edit Message", \
  shell "*menuBar*editMessage.mnemonic: E", \
  shell "*menuBar*fileSubmenu.labelString: File Message", \
  shell "*menuBar*fileSubmenu.mnemonic: i", \
  shell "*menuBar*copySubmenu.labelString: Copy Message", \
  shell "*menuBar*copySubmenu.mnemonic: C", \
  shell "*menuBar*addSenderToAddressBook.labelString: Add Sender to Address Book", \
  shell "*menuBar*addSenderToAddressBook.mnemonic: S", \
  shell "*menuBar*addAllToAddressBook.labelString: Add All to Address Book", \
  shell "*menuBar*addAllToAddressBook.mnemonic: A", \
  shell "*menuBar*markSubmenu.labelString: Mark", \
  shell "*menuBar*markSubmenu.mnemonic: M", \
  shell "*menuBar*markMessageRead.labelString: As Read", \
  shell "*menuBar*markMessageRead.mnemonic: R", \
  shell "*menuBar*markThreadRead.labelString: Thread Read", \
  shell "*menuBar*markThreadRead.mnemonic: T", \
  shell "*menuBar*markMessageByDate.labelString: By Date...", \
  shell "*menuBar*markMessageByDate.mnemonic: D", \
  shell "*menuBar*markAllMessagesRead.labelString: All Read", \
  shell "*menuBar*markAllMessagesRead.mnemonic: A", \
  shell "*menuBar*markMessages.labelString: As Flagged", \
  shell "*menuBar*markMessages.mnemonic: F", \
  shell "*menuBar*ignoreThread.labelString: Ignore Thread", \
  shell "*menuBar*ignoreThread.mnemonic: I", \
  shell "*menuBar*watchThread.labelString: Watch Thread", \
  shell "*menuBar*watchThread.mnemonic: W", \
  shell "*menuBar*messageMenu.labelString: Message", \
  shell "*menuBar*messageMenu.mnemonic: M"
// clang-format on

const char* fe_fallbackResources[] = {
    "*versionLocale: en",
    "Corvanis.version: 4.73",
    "*visualID: Best",
    "*installColormap: Guess",
    "*maxImageColors: 0",
    "*windowGravityWorks: Guess",
    "*useStderrDialog: True",
    "*useStdoutDialog: True",
    "*question_popup.title: Corvanis: Question",
    "*error_popup.title: Corvanis: Error",
    "*message_popup.title: Corvanis",
    "*stdout_stderr_popup.title: Corvanis: subprocess diagnostics (stdout/stderr)",
    "*stderr_popup.title: Corvanis: subprocess diagnostics (stderr)",
    "*stdout_popup.title: Corvanis: subprocess diagnostics (stdout)",
    "*question_popup*OK.labelString: OK",
    "*question_popup*Cancel.labelString: Cancel",
    "*message_popup*OK.labelString: OK",
    "*confirmExit: False",
    "*saveHistoryInterval: 600",
    "*progressInterval: 1",
    "*busyBlinkRate: 500",
    "*hysteresis: 3",
    "*linkCursor: hand2",
    "*busyCursor: watch",
    "*saveNextLinkCursor: hand2",
    "*saveNextNonlinkCursor: crosshair",
    "*clickToSaveCancelledMessage: Save link to file was cancelled.",
    // Only the document view's area (in its scroller) has these actions.
    "*Scroller.drawingArea.translations: "
    "<Btn1Down>: ArmLink()\\n"
    "\t<Btn2Down>: ArmLink()\\n"
    "\t~Shift<Btn1Up>: ActivateLink()\\n"
    "\t~Shift<Btn2Up>: ActivateLink(new-window) DisarmLink()\\n"
    "\tShift<Btn1Up>: ActivateLink(save-only) DisarmLink()\\n"
    "\tShift<Btn2Up>: ActivateLink(save-only) DisarmLink()\\n"
    "\t<Btn1Motion>: DisarmLinkIfMoved()\\n"
    "\t<Btn2Motion>: DisarmLinkIfMoved()\\n"
    "\t<Btn3Motion>: DisarmLinkIfMoved()\\n"
    "\t<Motion>: DescribeLink()\\n"
    "\t<Btn3Down>: vorDoPopup()",
    "*linkForeground: #0000FF",
    "*vlinkForeground: #990066",
    "*alinkForeground: #FF0000",
    "*selectForeground: #000000",
    "*selectBackground: #FFFFCC",
    "*defaultForeground: #000000",
    "*defaultBackground: #C0C0C0",
    "*documentColorsHavePriority: True",
    "*encodingFilters: \\\n"
    "\tx-compress\t\t\t: : .Z\t\t: uncompress -c \\n\\\n"
    "\tcompress\t\t\t: : .Z\t\t: uncompress -c \\n\\\n"
    "\tx-gzip\t\t\t\t: : .z,.gz\t: gzip -cdq \\n\\\n"
    "\tgzip\t\t\t\t: : .z,.gz\t: gzip -cdq \\n",
    "*Skeinwalk.title: Corvanis",
    // The message-list window until a message names it.
    "*MailThread.title: Corvanis Mail & Newsgroups",
    "*MailThread.iconName: Corvanis Mail & Newsgroups",
    "*Skeinwalk*drawingArea.background: #C0C0C0",
    "*createCacheDirErrorMessage: Unable to create the disk cache directory %s:\\n%s",
    "*createdCacheDirMessage: Created the disk cache directory %s.",
    "*cacheNotDirMessage: The disk cache directory %s is not a directory.",
    "*cacheSuffixMessage: \\n\\nThe disk cache holds up to %d kilobytes; its directory is set\\n"
    "in the Cache page of the %s preferences.",
    "*globalTranslations: #override\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>a: vorDoCommand(selectAll)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>a: vorDoCommand(selectAll)\\n\\\n"
    " Meta ~Ctrl<Key>B: vorDoCommand(openBookmarks)\\n\\\n"
    " Alt ~Ctrl<Key>B: vorDoCommand(openBookmarks)\\n\\\n"
    " Meta ~Ctrl<Key>C: vorDoCommand(copy)\\n\\\n"
    " Alt ~Ctrl<Key>C: vorDoCommand(copy)\\n\\\n"
    " Meta ~Ctrl<Key>H: vorDoCommand(openHistory)\\n\\\n"
    " Alt ~Ctrl<Key>H: vorDoCommand(openHistory)\\n\\\n"
    " Meta ~Ctrl<Key>K: vorDoCommand(addBookmark)\\n\\\n"
    " Alt ~Ctrl<Key>K: vorDoCommand(addBookmark)\\n\\\n"
    " Meta ~Ctrl<Key>m: vorDoCommand(composeMessage)\\n\\\n"
    " Alt ~Ctrl<Key>m: vorDoCommand(composeMessage)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>n: vorDoCommand(openBrowser)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>n: vorDoCommand(openBrowser)\\n\\\n"
    " Meta ~Ctrl Shift<Key>n: vorDoCommand(newBlank)\\n\\\n"
    " Alt ~Ctrl Shift<Key>n: vorDoCommand(newBlank)\\n\\\n"
    " Meta ~Ctrl<Key>Q: vorDoCommand(exit)\\n\\\n"
    " Alt ~Ctrl<Key>Q: vorDoCommand(exit)\\n\\\n"
    " Meta ~Ctrl<Key>S: vorDoCommand(saveAs)\\n\\\n"
    " Alt ~Ctrl<Key>S: vorDoCommand(saveAs)\\n\\\n"
    " Meta ~Ctrl<Key>U: vorDoCommand(viewPageSource)\\n\\\n"
    " Alt ~Ctrl<Key>U: vorDoCommand(viewPageSource)\\n\\\n"
    " Meta ~Ctrl<Key>W: vorDoCommand(close)\\n\\\n"
    " Alt ~Ctrl<Key>W: vorDoCommand(close)\\n\\\n"
    " Meta ~Ctrl<Key>X: vorDoCommand(cut)\\n\\\n"
    " Alt ~Ctrl<Key>X: vorDoCommand(cut)\\n\\\n"
    " Meta ~Ctrl<Key>V: vorDoCommand(paste)\\n\\\n"
    " Alt ~Ctrl<Key>V: vorDoCommand(paste)\\n\\\n"
    " Meta ~Ctrl<Key>Y: vorDoCommand(paste)\\n\\\n"
    " Alt ~Ctrl<Key>Y: vorDoCommand(paste)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>1: vorDoCommand(openOrBringUpBrowser)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>1: vorDoCommand(openOrBringUpBrowser)\\n\\\n"
    " Meta ~Ctrl Shift<Key>1: vorDoCommand(openFolders)\\n\\\n"
    " Alt ~Ctrl Shift<Key>1: vorDoCommand(openFolders)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>2: vorDoCommand(openInbox)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>2: vorDoCommand(openInbox)\\n\\\n"
    " Meta ~Ctrl Shift<Key>2: vorDoCommand(openAddrBook)\\n\\\n"
    " Alt ~Ctrl Shift<Key>2: vorDoCommand(openAddrBook)\\n\\\n"
    " Meta ~Ctrl<Key>3: vorDoCommand(openEditor)\\n\\\n"
    " Alt ~Ctrl<Key>3: vorDoCommand(openEditor)\\n\\\n"
    " Meta ~Ctrl<Key>4: vorDoCommand(openCalendar)\\n\\\n"
    " Alt ~Ctrl<Key>4: vorDoCommand(openCalendar)\\n\\\n"
    " Meta ~Ctrl<Key>5: vorDoCommand(openConference)\\n\\\n"
    " Alt ~Ctrl<Key>5: vorDoCommand(openConference)\\n\\\n"
    " Meta ~Ctrl<Key>7: vorDoCommand(openRadio)\\n\\\n"
    " Alt ~Ctrl<Key>7: vorDoCommand(openRadio)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Prior: PageUp()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfPageUp: PageUp()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Next: PageDown()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfPageDown: PageDown()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>SunCopy: vorDoCommand(copy)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>SunPaste: vorDoCommand(paste)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>SunCut: vorDoCommand(cut)\\n\\\n"
    " ~Meta ~Alt ~Ctrl ~Shift<Key>osfHelp: vorDoCommand(manual)",
    "*browserGlobalTranslations: #override\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>f: vorDoCommand(findInObject)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>f: vorDoCommand(findInObject)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>g: vorDoCommand(findAgain)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>g: vorDoCommand(findAgain)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>i: vorDoCommand(showImages)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>i: vorDoCommand(showImages)\\n\\\n"
    " Meta ~Ctrl Shift<Key>i: vorDoCommand(viewSecurity)\\n\\\n"
    " Alt ~Ctrl Shift<Key>i: vorDoCommand(viewSecurity)\\n\\\n"
    " Meta ~Ctrl<Key>L: vorDoCommand(openPage)\\n\\\n"
    " Alt ~Ctrl<Key>L: vorDoCommand(openPage)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>o: vorDoCommand(openPage)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>o: vorDoCommand(openPage)\\n\\\n"
    " Meta ~Ctrl Shift<Key>o: vorDoCommand(openPageChooseFile)\\n\\\n"
    " Alt ~Ctrl Shift<Key>o: vorDoCommand(openPageChooseFile)\\n\\\n"
    " Meta ~Ctrl<Key>P: vorDoCommand(print)\\n\\\n"
    " Alt ~Ctrl<Key>P: vorDoCommand(print)\\n\\\n"
    " Meta ~Ctrl<Key>R: vorDoCommand(reload)\\n\\\n"
    " Alt ~Ctrl<Key>R: vorDoCommand(reload)\\n\\\n"
    " Meta ~Ctrl<Key>braceleft: vorDoCommand(decreaseFont)\\n\\\n"
    " Alt ~Ctrl<Key>braceleft: vorDoCommand(decreaseFont)\\n\\\n"
    " Meta ~Ctrl<Key>braceright: vorDoCommand(increaseFont)\\n\\\n"
    " Alt ~Ctrl<Key>braceright: vorDoCommand(increaseFont)\\n\\\n"
    " Meta ~Ctrl<Key>osfLeft: vorDoCommand(back)\\n\\\n"
    " Alt ~Ctrl<Key>osfLeft: vorDoCommand(back)\\n\\\n"
    " Meta ~Ctrl<Key>osfRight: vorDoCommand(forward)\\n\\\n"
    " Alt ~Ctrl<Key>osfRight: vorDoCommand(forward)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Escape: vorDoCommand(stopLoading)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfCancel: vorDoCommand(stopLoading)",
    // Return in a form's text field moves on, unless the field is the
    // form's only one, whose Return submits.
    "*nonterminalTextTranslations: #override\\n\\\n"
    " ~Meta ~Alt<Key>Return: next-tab-group()\\n\\\n"
    " ~Meta ~Alt<Key>Linefeed: next-tab-group()",
    "*terminalTextTranslations: #override\\n\\\n"
    " ~Meta ~Alt<Key>Return: activate()\\n\\\n"
    " ~Meta ~Alt<Key>Linefeed: activate()",
    "*formFileBrowseButton.labelString: Browse...",
    "*moreButton.labelString: More",
    "*globalNonTextTranslations: #override\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>space: vorDoCommand(spacebar)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Delete: PageUp()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>BackSpace: PageUp()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfDelete: PageUp()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfBackSpace: PageUp()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Prior: PageUp()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfPageUp: PageUp()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Next: PageDown()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfPageDown: PageDown()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Up: LineUp()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfUp: LineUp()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Down: LineDown()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfDown: LineDown()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Left: ColumnLeft()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfLeft: ColumnLeft()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Right: ColumnRight()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfRight: ColumnRight()\\n\\\n"
    " Meta Ctrl<Key>g: fishcam()\\n\\\n"
    " Alt Ctrl<Key>g: fishcam()\\n\\\n"
    " Meta Ctrl<Key>t: net_showstatus()\\n\\\n"
    " Alt Ctrl<Key>t: net_showstatus()",
    "*localeCharset*C: iso-8859-1",
    "*localeCharset*chinese: gb2312",
    "*localeCharset*de_DE: iso-8859-1",
    "*localeCharset*fr_FR.iso8859: iso-8859-1",
    "*localeCharset*ja_JP.mscode: x-sjis",
    "*localeCharset*ja_JP.ujis: x-euc-jp",
    "*localeCharset*japanese: x-euc-jp",
    "*localeCharset*ko_KR.euc: euc-kr",
    "*localeCharset*korean: euc-kr",
    "*localeCharset*zh_CN.ugb: gb2312",
    "*localeCharset*zh_TW.big5: big5",
    // ---- Toolboxes, command toolbars and the logo ----
    // Commands: the label of their buttons and menu items, the tip of their
    // tool bar buttons and the status line's documentation string (a part
    // named after the command, of class ZQCommand, under the window).
    "*back.labelString: Back",
    "*toolBar.back.tipString: Previous page",
    "*back.documentationString: Go back to the page before this one",
    "*forward.labelString: Forward",
    "*toolBar.forward.tipString: Next page",
    "*forward.documentationString: Go forward to the page after this one",
    "*reload.labelString: Reload",
    "*toolBar.reload.tipString: Reload this page",
    "*reload.documentationString: Load this page again from the network",
    "*home.labelString: Home",
    "*toolBar.home.tipString: Home page",
    "*home.documentationString: Go to your home page",
    "*search.labelString: Search",
    "*toolBar.search.tipString: Search the web",
    "*search.documentationString: Open the page of search services",
    "*guide.labelString: Guide",
    "*toolBar.guide.tipString: Guides to the web",
    "*guide.documentationString: Open a guide to places on the web",
    "*destinations.labelString: Places",
    "*toolBar.destinations.tipString: Places worth a visit",
    "*destinations.documentationString: Open the page of places worth a visit",
    "*showImages.labelString: Images",
    "*toolBar.showImages.tipString: Show the images",
    "*showImages.documentationString: Load the images of this page that were held back",
    "*print.labelString: Print",
    "*toolBar.print.tipString: Print this page",
    "*print.documentationString: Print this page",
    "*viewSecurity.labelString: Security",
    "*toolBar.viewSecurity.tipString: Security of this page",
    "*viewSecurity.documentationString: Show the security information of this page",
    "*stopLoading.labelString: Stop",
    "*toolBar.stopLoading.tipString: Stop loading",
    "*stopLoading.documentationString: Stop loading this page",
    "*openPage.labelString: Open",
    "*toolBar.openPage.tipString: Open a page",
    "*openPage.documentationString: Open a page by its address",
    "*findInObject.labelString: Find",
    "*toolBar.findInObject.tipString: Find in this page",
    "*findInObject.documentationString: Find text in this page",
    "*openTargetUrl.documentationString: Open the address this button was given",
    // The logo, the toolbox's tabs and the logo's item.
    "*logo.labelString: Corvanis",
    "*toolBox.VorTab.labelString: Bar",
    "*toolBox.VorTab.tipString: Click to hide or show this bar, drag to move it",
    // The window menu every menubar has.
    "*windowMenu.labelString: Window",
    "*windowMenu.mnemonic: W",
    "*openOrBringUpBrowser.labelString: Browser",
    "*openOrBringUpBrowser.mnemonic: B",
    "*openInbox.labelString: Inbox",
    "*openInbox.mnemonic: I",
    "*openEditor.labelString: Page Editor",
    "*openEditor.mnemonic: E",
    "*openCalendar.labelString: Calendar",
    "*openCalendar.mnemonic: C",
    "*openRadio.labelString: Radio",
    "*openRadio.mnemonic: R",
    "*openConference.labelString: Conference",
    "*openConference.mnemonic: o",
    "*bookmarksSubmenu.labelString: Bookmarks",
    "*bookmarksSubmenu.mnemonic: k",
    "*openNewsgroups.labelString: Newsgroups",
    "*openNewsgroups.mnemonic: N",
    "*openAddrBook.labelString: Address Book",
    "*openAddrBook.mnemonic: A",
    "*toolsSubmenu.labelString: Tools",
    "*toolsSubmenu.mnemonic: T",
    "*serverToolsSubmenu.labelString: Server Tools",
    "*serverToolsSubmenu.mnemonic: S",
    "*addBookmark.mnemonic: A",
    "*addBookmark.acceleratorText: Alt+K",
    "*fileBookmarksSubmenu.labelString: File Bookmark",
    "*fileBookmarksSubmenu.mnemonic: F",
    "*bookmarkMoreButton.labelString: More Bookmarks",
    "*bookmarkMoreButton.mnemonic: M",
    "*openBookmarks.labelString: Edit Bookmarks...",
    "*openBookmarks.mnemonic: E",
    "*openBookmarks.acceleratorText: Alt+B",
    "*placesSubmenu.labelString: Places",
    "*placesSubmenu.mnemonic: P",
    "*openHistory.labelString: History",
    "*openHistory.mnemonic: H",
    "*openHistory.acceleratorText: Alt+H",
    "*viewSecurity.mnemonic: S",
    "*viewSecurity.acceleratorText: Alt+Shift+I",
    "*openFolders.labelString: Message Folders",
    "*openFolders.mnemonic: F",
    "*javaConsole.labelString: Java Console",
    "*javaConsole.mnemonic: J",
    "*editConfiguration.labelString: Edit Configuration",
    "*editConfiguration.mnemonic: C",
    "*manageMailingList.labelString: Manage Mailing List",
    "*manageMailingList.mnemonic: L",
    "*managePublicFolders.labelString: Manage Shared Folders",
    "*managePublicFolders.mnemonic: F",
    "*moderateDiscussion.labelString: Moderate Discussion",
    "*moderateDiscussion.mnemonic: D",
    // ---- The browser window ----
    // Menus and their items (the tool bar buttons share the command labels).
    "*fileMenu.labelString: File",
    "*fileMenu.mnemonic: F",
    "*editMenu.labelString: Edit",
    "*editMenu.mnemonic: E",
    "*viewMenu.labelString: View",
    "*viewMenu.mnemonic: V",
    "*goMenu.labelString: Go",
    "*goMenu.mnemonic: G",
    "*helpMenu.labelString: Help",
    "*helpMenu.mnemonic: H",
    "*newSubmenu.labelString: New",
    "*newSubmenu.mnemonic: N",
    "*openBrowser.labelString: Browser Window",
    "*openBrowser.mnemonic: B",
    "*openBrowser.acceleratorText: Alt+N",
    "*composeMessage.labelString: Message",
    "*composeMessage.mnemonic: M",
    "*composeMessage.acceleratorText: Alt+M",
    "*newBlank.labelString: Blank Page",
    "*newBlank.mnemonic: P",
    "*newBlank.acceleratorText: Alt+Shift+N",
    "*newTemplate.labelString: Page From Template",
    "*newTemplate.mnemonic: T",
    "*newWizard.labelString: Page From Wizard",
    "*newWizard.mnemonic: W",
    "*menuBar*openPage.labelString: Open Page...",
    "*openPage.mnemonic: O",
    "*openPage.acceleratorText: Alt+O",
    "*saveAs.labelString: Save As...",
    "*saveAs.mnemonic: A",
    "*saveAs.acceleratorText: Alt+S",
    "*saveFrameAs.labelString: Save Frame As...",
    "*saveFrameAs.mnemonic: F",
    "*sendPage.labelString: Send Page...",
    "*sendPage.mnemonic: d",
    "*sendLink.labelString: Send Link...",
    "*sendLink.mnemonic: L",
    "*editPage.labelString: Edit Page",
    "*editPage.mnemonic: E",
    "*editFrame.labelString: Edit Frame",
    "*editFrame.mnemonic: r",
    "*uploadFile.labelString: Upload File...",
    "*uploadFile.mnemonic: U",
    "*menuBar*print.labelString: Print...",
    "*print.mnemonic: P",
    "*print.acceleratorText: Alt+P",
    "*close.labelString: Close",
    "*close.mnemonic: C",
    "*close.acceleratorText: Alt+W",
    "*exit.labelString: Exit",
    "*exit.mnemonic: x",
    "*exit.acceleratorText: Alt+Q",
    "*undo.labelString: Undo",
    "*undo.mnemonic: U",
    "*undo.acceleratorText: Alt+Z",
    "*redo.labelString: Redo",
    "*redo.mnemonic: R",
    "*redo.acceleratorText: Alt+Y",
    "*cut.labelString: Cut",
    "*cut.mnemonic: t",
    "*cut.acceleratorText: Alt+X",
    "*copy.labelString: Copy",
    "*copy.mnemonic: C",
    "*copy.acceleratorText: Alt+C",
    "*paste.labelString: Paste",
    "*paste.mnemonic: P",
    "*paste.acceleratorText: Alt+V",
    "*selectAll.labelString: Select All",
    "*selectAll.mnemonic: A",
    "*selectAll.acceleratorText: Alt+A",
    "*menuBar*findInObject.labelString: Find in Page...",
    "*findInObject.mnemonic: F",
    "*findInObject.acceleratorText: Alt+F",
    "*findAgain.labelString: Find Again",
    "*findAgain.mnemonic: g",
    "*findAgain.acceleratorText: Alt+G",
    "*menuBar*search.labelString: Search Internet",
    "*search.mnemonic: S",
    "*editPreferences.labelString: Preferences...",
    "*editPreferences.mnemonic: e",
    "*toggleNavigationToolbar.labelString: Navigation Toolbar",
    "*toggleNavigationToolbar.mnemonic: N",
    "*toggleLocationToolbar.labelString: Location Toolbar",
    "*toggleLocationToolbar.mnemonic: L",
    "*togglePersonalToolbar.labelString: Personal Toolbar",
    "*togglePersonalToolbar.mnemonic: P",
    "*historyTruncated.labelString: [More...]",
    "*windowListRaiseItem.labelString: Window",
    "*bookmarkQuickfile.labelString: Bookmarks",
    "*bookmarkQuickfile.tipString: File or go to a bookmark",
    "*bookmarkQuickfile.documentationString: Add this page to the bookmarks, file it into a folder, or go to a "
    "bookmark",
    "*relatedItems.labelString: What's Related",
    "*relatedItems.tipString: Pages related to this one",
    "*relatedItems.documentationString: Show pages related to the page in this window",
    "*personalToolbar.bookmarkButton.tipString: Go to this bookmark",
    "*personalToolbar.bookmarkCascade.tipString: Bookmarks in this folder",
    "*history*fileMenu.labelString: File",
    "*history*fileMenu.mnemonic: F",
    "*history*editMenu.labelString: Edit",
    "*history*editMenu.mnemonic: E",
    "*history*viewMenu.labelString: View",
    "*history*viewMenu.mnemonic: V",
    "*history*openSelected.labelString: Go to Page",
    "*history*openSelected.mnemonic: G",
    "*history*addBookmark.labelString: Add to Bookmarks",
    "*history*addBookmark.mnemonic: B",
    "*history*addToToolbar.labelString: Add to Personal Toolbar",
    "*history*addToToolbar.mnemonic: T",
    "*history*saveAs.labelString: Save As...",
    "*history*saveAs.mnemonic: S",
    "*history*close.labelString: Close",
    "*history*close.mnemonic: C",
    "*history*selectAll.labelString: Select All",
    "*history*selectAll.mnemonic: A",
    "*history*sortByTitle.labelString: By Title",
    "*history*sortByTitle.mnemonic: T",
    "*history*sortByLocation.labelString: By Location",
    "*history*sortByLocation.mnemonic: L",
    "*history*sortByDateFirstVisited.labelString: By First Visit",
    "*history*sortByDateFirstVisited.mnemonic: F",
    "*history*sortByDateLastVisited.labelString: By Last Visit",
    "*history*sortByDateLastVisited.mnemonic: V",
    "*history*sortByExpirationDate.labelString: By Expiration",
    "*history*sortByExpirationDate.mnemonic: E",
    "*history*sortByVisitCount.labelString: By Visit Count",
    "*history*sortByVisitCount.mnemonic: C",
    "*history*sortAscending.labelString: Ascending",
    "*history*sortAscending.mnemonic: A",
    "*history*sortDescending.labelString: Descending",
    "*history*sortDescending.mnemonic: D",
    "*increaseFont.labelString: Increase Font",
    "*increaseFont.mnemonic: I",
    "*increaseFont.acceleratorText: Alt+]",
    "*decreaseFont.labelString: Decrease Font",
    "*decreaseFont.mnemonic: D",
    "*decreaseFont.acceleratorText: Alt+[",
    "*reload.mnemonic: R",
    "*reload.acceleratorText: Alt+R",
    "*menuBar*showImages.labelString: Show Images",
    "*showImages.mnemonic: S",
    "*refresh.labelString: Refresh",
    "*refresh.mnemonic: f",
    "*menuBar*stopLoading.labelString: Stop Page",
    "*stopLoading.mnemonic: S",
    "*stopLoading.acceleratorText: Esc",
    "*viewPageSource.labelString: Page Source",
    "*viewPageSource.mnemonic: o",
    "*viewPageSource.acceleratorText: Alt+U",
    "*viewPageInfo.labelString: Page Info",
    "*viewPageInfo.mnemonic: I",
    "*viewPageInfo.acceleratorText: Alt+I",
    "*pageServices.labelString: Page Services",
    "*pageServices.mnemonic: v",
    "*back.mnemonic: B",
    "*back.acceleratorText: Alt+Left",
    "*forward.mnemonic: F",
    "*forward.acceleratorText: Alt+Right",
    "*home.mnemonic: H",
    "*about.labelString: About Corvanis",
    "*about.mnemonic: A",
    "*frameReload.labelString: Reload",
    "*framePageSource.labelString: View Source",
    "*framePageInfo.labelString: View Info",
    "*openURLNewWindow.labelString: Open in New Window",
    "*copyLink.labelString: Copy Link Location",
    "*saveURL.labelString: Save Link As...",
    "*saveURL.mnemonic: k",
    "*addBookmark.labelString: Add Bookmark",
    "*addLinkBookmark.labelString: Add Bookmark for Link",
    "*addFrameBookmark.labelString: Add Bookmark for Frame",
    "*popup*frameReload.labelString: Reload",
    "*reloadNonFrameCmdString: Reload",
    "*reloadWithFrameCmdString: Reload Frame",
    "*pageSourceNonFrameCmdString: View Source",
    "*pageSourceWithFrameCmdString: View Frame Source",
    "*pageInfoNonFrameCmdString: View Info",
    "*pageInfoWithFrameCmdString: View Frame Info",
    "*printCmdString: Print...",
    "*printFrameCmdString: Print Frame...",
    "*findInObjectCmdString: Find in Page...",
    "*findInFrameCmdString: Find in Frame...",
    "*selectAllCmdString: Select All",
    "*selectAllInFrameCmdString: Select All in Frame",
    "*stopLoadingCmdString: Stop Page",
    "*stopAnimationsCmdString: Stop Animations",
    // The location bar.
    "*urlBarItem*urlLocationLabel.editedLabelString: Go To:",
    "*urlBarItem*urlLocationProxyIcon.labelString: Page",
    "*urlBarItem*urlLocationProxyIcon.buttonLayout: button_pixmap_only",
    "*urlBarItem*urlLocationProxyIcon.tipString: Drag this page's address",
    "*urlBarItem*urlLocationLabel.uneditedLabelString: Location:",
    "*urlBarItem*urlLocationLabel.quillotLabelString: Quillot:",
    "*urlBarItem*urlLocationLabel.labelString: Location:",
    "*urlBarItem*urlComboBox.tipString: The address of this page",
    // The global texts of the browse commands.
    "*noPreviousURLMessage: No previous document.",
    "*noNextURLMessage: No next document.",
    "*noHomeURLMessage: No home document specified.",
    "*noDocumentLoadedMessage: No document has yet been loaded in this window.",
    "*notOverLinkMessage: Not over a link.",
    "*notOverImageMessage: Not over an image.",
    // ---- Prompts ----
    "*password_popup.title: Corvanis: Password",
    "*prompt_popup.title: Corvanis: Prompt",
    "*dialog*dialogform*pwtext.columns: 50",
    "*dialog*dialogform*text.columns: 50",
    "*dialog*passwdLabel.alignment: ALIGNMENT_END",
    "*dialog*userLabel.alignment: ALIGNMENT_END",
    "*dialog*passwdLabel.labelString: Password:",
    "*dialog*userLabel.labelString: User ID:",
    "*dialog*clear.labelString: Clear",
    "*dialog*OK.labelString: OK",
    "*dialog*Cancel.labelString: Cancel",
    // ---- Mail windows: the banner and the movemail warning ----
    "*bannerItem*mommy.labelString: Up",
    "*bannerItem*mnProxy.labelString: Location",
    "*deleteMessageCmdString: Delete Message",
    "*cancelMessageCmdString: Cancel Message",
    "*movemailWarnDialog_popup.title: Corvanis: Movemail",
    "*movemailWarnDialog*toggle.leftOffset: 100",
    "*movemailWarnDialog*toggle.alignment: ALIGNMENT_BEGINNING",
    // ---- The folder window (Message Center) ----
    "*newFolderCmdString: New Folder...",
    "*newSubFolderCmdString: New Subfolder...",
    "*newNewsgroupCmdString: New Newsgroup...",
    "*MailFolder*newFolder.labelString: New Folder...",
    "*MailFolder*newFolder.mnemonic: F",
    "*MailFolder*openSelected.labelString: Open",
    "*MailFolder*openSelected.mnemonic: O",
    "*MailFolder*getNewMessages.labelString: Get New Messages",
    "*MailFolder*getNewMessages.mnemonic: G",
    "*MailFolder*sendMessagesInOutbox.labelString: Send Unsent Messages",
    "*MailFolder*sendMessagesInOutbox.mnemonic: U",
    "*MailFolder*updateMessageCount.labelString: Update Message Count",
    "*MailFolder*updateMessageCount.mnemonic: C",
    "*MailFolder*addNewsgroup.labelString: Subscribe to Discussion Groups...",
    "*MailFolder*addNewsgroup.mnemonic: b",
    "*MailFolder*newNewsHost.labelString: Add News Server...",
    "*MailFolder*newNewsHost.mnemonic: v",
    "*MailFolder*renameFolder.labelString: Rename Folder...",
    "*MailFolder*renameFolder.mnemonic: R",
    "*MailFolder*emptyTrash.labelString: Empty Trash Folder",
    "*MailFolder*emptyTrash.mnemonic: y",
    "*MailFolder*compressFolders.labelString: Compact Folders",
    "*MailFolder*compressFolders.mnemonic: m",
    "*MailFolder*cleanUpDisk.labelString: Clean Up Disk Space",
    "*MailFolder*cleanUpDisk.mnemonic: D",
    "*MailFolder*deleteFolder.labelString: Delete Folder",
    "*MailFolder*deleteFolder.mnemonic: D",
    "*MailFolder*menuBar*search.labelString: Search Messages...",
    "*MailThread*menuBar*search.labelString: Search Messages...",
    "*MailFolder*editMailFilterRules.labelString: Message Filters...",
    "*MailFolder*editMailFilterRules.mnemonic: F",
    "*MailFolder*viewProperties.labelString: Folder Properties...",
    "*MailFolder*viewProperties.mnemonic: P",
    "*MailFolder*showSubmenu.labelString: Show",
    "*MailFolder*showSubmenu.mnemonic: S",
    "*MailFolder*toggleLocationToolbar.labelString: Message Center Banner",
    "*MailFolder*toggleTaskbarShowing.labelString: Component Bar",
    "*MailFolder*toggleTaskbarShowing.mnemonic: C",
    "*MailFolder*expandSubmenu.labelString: Expand/Collapse",
    "*MailFolder*expandSubmenu.mnemonic: E",
    "*MailFolder*expand.labelString: Expand",
    "*MailFolder*expand.mnemonic: E",
    "*MailFolder*expandAll.labelString: Expand All",
    "*MailFolder*expandAll.mnemonic: A",
    "*MailFolder*collapse.labelString: Collapse",
    "*MailFolder*collapse.mnemonic: C",
    "*MailFolder*collapseAll.labelString: Collapse All",
    "*MailFolder*collapseAll.mnemonic: l",
    "*MailFolder*menuBar*stopLoading.labelString: Stop Loading",
    "*MailFolder*toolBar.getNewMessages.labelString: Get Msg",
    "*MailFolder*toolBar.getNewMessages.tipString: Get new messages",
    "*MailFolder*toolBar.composeMessage.labelString: New Msg",
    "*MailFolder*toolBar.composeMessage.tipString: Compose a new message",
    "*MailFolder*toolBar.newFolder.labelString: New Folder",
    "*MailFolder*toolBar.newFolder.tipString: Create a new folder",
    "*MailFolder*toolBar.addNewsgroup.labelString: Join Groups",
    "*MailFolder*toolBar.addNewsgroup.tipString: Subscribe to discussion groups",
    "*MailFolder*toolBar.stopLoading.labelString: Stop",
    "*MailFolder*toolBar.stopLoading.tipString: Stop the current transfer",
    "*composeMessagePlain.labelString: New Plain Text Message",
    "*composeMessageHTML.labelString: New HTML Message",
    // The items of the mail toolbars' pulldowns.
    "*toolBar*composeArticlePlain.labelString: New Plain Text Article",
    "*toolBar*composeArticleHTML.labelString: New HTML Article",
    "*toolBar*replyToSender.labelString: Reply to Sender Only",
    "*toolBar*replyToNewsgroup.labelString: Reply to Group",
    "*toolBar*replyToAll.labelString: Reply to Sender and All Recipients",
    "*toolBar*replyToSenderAndNewsgroup.labelString: Reply to Sender and Group",
    "*toolBar*nextMessage.labelString: Next Message",
    "*toolBar*nextUnreadMessage.labelString: Next Unread Message",
    "*toolBar*nextFlaggedMessage.labelString: Next Flagged Message",
    "*toolBar*nextUnreadThread.labelString: Next Unread Thread",
    "*toolBar*nextCollection.labelString: Next Folder",
    "*toolBar*nextUnreadCollection.labelString: Next Unread Folder",
    "*toolBar*markMessageRead.labelString: Mark as Read",
    "*toolBar*markThreadRead.labelString: Mark Thread Read",
    "*toolBar*markMessageByDate.labelString: Mark by Date...",
    "*toolBar*markAllMessagesRead.labelString: Mark All Read",
    "*toolBar*markMessages.labelString: Mark as Flagged",
    // The folder list's context menu.
    "*folderPopup*openFolder.labelString: Open Folder",
    "*folderPopup*openFolderInNew.labelString: Open Folder in New Window",
    "*folderPopup*newFolder.labelString: New Folder...",
    "*folderPopup*deleteFolder.labelString: Delete Folder",
    "*folderPopup*renameFolder.labelString: Rename Folder...",
    "*folderPopup*compressFolders.labelString: Compact Folders",
    "*folderPopup*addNewsgroup.labelString: Subscribe to Discussion Groups...",
    "*folderPopup*unsubscribe.labelString: Unsubscribe",
    "*folderPopup*composeMessage.labelString: New Message",
    "*folderPopup*search.labelString: Search Messages...",
    "*folderPopup*managePublicFolders.labelString: Manage Shared Folders...",
    "*folderPopup*viewProperties.labelString: Properties...",
    "*folderPopup*updateMessageCount.labelString: Update Message Count",
    "*folderPopup*markAllMessagesRead.labelString: Mark All Messages Read",
    // Folder menus that run off the screen continue here.
    "*mailNewsMoreButton.labelString: More",
    // The new-folder dialog.
    "*newFolderDialog_popup.title: New Folder",
    "*newFolderDialog*name.labelString: Name:",
    "*newFolderDialog*subFolderOf.labelString: Create as subfolder of:",
    "*newFolderDialog*folderTypeLabel.labelString: This folder can contain:",
    "*newFolderDialog*foldersOnly.labelString: Folders only",
    "*newFolderDialog*messagesOnly.labelString: Messages only",
    // ---- Tool tips ----
    "*tipLabel.fontList: -*-helvetica-medium-r-*-*-*-120-*-*-*-*-iso8859-*",
    // ---- Dashboards, task bars and the floating Component Bar ----
    "*dashBoard.marginWidth: 2",
    "*dashBoard.marginHeight: 2",
    "*dashBoard*statusBar.truncateLabel: false",
    "*dashBoard*statusBar.labelAlignment: alignment_beginning",
    "*dashBoard*statusBar.labelString: Corvanis",
    "*dashBoard*progressBar.cylonWidth: 20",
    "*dashBoard*progressBar.cylonInterval: 100",
    "*dashBoard*progressBar.cylonOffset: 2",
    "*dashBoard*progressBar.barColor: Gray60",
    "*dashBoard*progressBar.width: 100",
    "*dashBoard*progressBar.labelString: ",
    "*dashBoard*viewSecurity.buttonType: button_none",
    "*dashBoard*viewSecurity.raiseOnEnter: false",
    "*dashBoard*viewSecurity.tipString: Security of this page",
    "*dashBoard*securityBar.buttonLayout: button_pixmap_only",
    "*dockedTaskBar.buttonLayout: button_pixmap_only",
    "*dockedTaskBar.ActionButton.labelString: Undock",
    "*floatingTaskBar.ActionButton.labelString: Undock",
    "*dockedTaskBar.ActionButton.tipString: Show the Component Bar in a window of its own",
    "*vellumoComponentBar.title: Component Bar",
    "*floatingTaskBar*openOrBringUpBrowser.labelString: Skeinwalk",
    "*dockedTaskBar*openOrBringUpBrowser.labelString: Skeinwalk",
    "*floatingTaskBar*openOrBringUpBrowser.tipString: Open a browser window",
    "*dockedTaskBar*openOrBringUpBrowser.tipString: Open a browser window",
    "*openOrBringUpBrowser.documentationString: Open a browser window",
    "*floatingTaskBar*openInboxAndGetNewMessages.labelString: Inbox",
    "*dockedTaskBar*openInboxAndGetNewMessages.labelString: Inbox",
    "*floatingTaskBar*openInboxAndGetNewMessages.tipString: Open the mail window and get new messages",
    "*dockedTaskBar*openInboxAndGetNewMessages.tipString: Open the mail window and get new messages",
    "*openInboxAndGetNewMessages.documentationString: Open the mail window and get new messages",
    "*floatingTaskBar*openNewsgroups.labelString: Newsgroups",
    "*dockedTaskBar*openNewsgroups.labelString: Newsgroups",
    "*floatingTaskBar*openNewsgroups.tipString: Open the list of newsgroups",
    "*dockedTaskBar*openNewsgroups.tipString: Open the list of newsgroups",
    "*openNewsgroups.documentationString: Open the list of newsgroups",
    "*floatingTaskBar*openAddrBook.labelString: AddressBook",
    "*dockedTaskBar*openAddrBook.labelString: AddressBook",
    "*floatingTaskBar*openAddrBook.tipString: Open the address book ",
    "*dockedTaskBar*openAddrBook.tipString: Open the address book ",
    "*openAddrBook.documentationString: Open the address book",
    "*floatingTaskBar*openEditor.labelString: Pagesmith",
    "*dockedTaskBar*openEditor.labelString: Pagesmith",
    "*floatingTaskBar*openEditor.tipString: Open the web page editor",
    "*dockedTaskBar*openEditor.tipString: Open the web page editor",
    "*openEditor.documentationString: Open the web page editor",
    "*taskBarContextMenu*floatingTaskBarAlwaysOnTop.labelString: Always On Top",
    "*taskBarContextMenu*floatingTaskBarAlwaysOnTop.mnemonic: A",
    "*taskBarContextMenu*floatingTaskBarHorizontal.labelString: Horizontal",
    "*taskBarContextMenu*floatingTaskBarHorizontal.mnemonic: H",
    "*taskBarContextMenu*floatingTaskBarClose.labelString: Close",
    "*taskBarContextMenu*floatingTaskBarClose.mnemonic: C",
    "*floatingTaskBarVerticalCmdString: Vertical",
    "*floatingTaskBarHorizontalCmdString: Horizontal",
    // ---- Task dialogs: find, open location, print set-up ----
    "*findDialog_popup.title: Corvanis: Find",
    "*findDialog.okLabelString: Find",
    "*findDialog.applyLabelString: Clear",
    "*findDialog.cancelLabelString: Close",
    "*findDialog*findLabel.labelString: Find:",
    "*findDialog*caseSensitive.labelString: Case Sensitive",
    "*findDialog*backwards.labelString: Find Backwards",
    "*noSearchStringMessage: Nothing to search for.",
    "*wrapSearchMessage: End of document reached; continue from beginning?",
    "*wrapSearchBackwardMessage: Beginning of document reached; continue from end?",
    "*wrapSearchNotFoundMessage: Search string not found.",
    "*openURLDialog_popup.title: Corvanis: Open Page",
    "*openURLDialog.applyLabelString: Clear",
    "*openURLDialog.cancelLabelString: Cancel",
    "*openURLDialog*label.labelString: Enter the World Wide Web location (URL) or specify the local file you would "
    "like to open:",
    "*openURLDialog*choose.labelString: Choose File...",
    "*openURLDialog*openInBrowser.labelString: Open in Browser",
    "*openURLDialog*openInEditor.labelString: Open in Editor",
    "*openURLDialog*openURLText.columns: 50",
    "*printSetup_popup.title: Corvanis: Print",
    "*printSetup.okLabelString: Print",
    "*printSetup.cancelLabelString: Cancel",
    "*printSetup*printToLabel.labelString: Print To:",
    "*printSetup*printCommandLabel.labelString: Print Command:",
    "*printSetup*fileNameLabel.labelString: File Name:",
    "*printSetup*printLabel.labelString: Print:",
    "*printSetup*orientationLabel.labelString: Orientation:",
    "*printSetup*printColorLabel.labelString: Print:",
    "*printSetup*paperSizeLabel.labelString: Paper Size:",
    "*printSetup*toPrinterToggle.labelString: Printer",
    "*printSetup*toFileToggle.labelString: File",
    "*printSetup*browseButton.labelString: Browse...",
    "*printSetup*firstFirstToggle.labelString: First Page First",
    "*printSetup*lastFirstToggle.labelString: Last Page First",
    "*printSetup*portraitToggle.labelString: Portrait",
    "*printSetup*landscapeToggle.labelString: Landscape",
    "*printSetup*greyscaleToggle.labelString: Greyscale",
    "*printSetup*colorToggle.labelString: Color",
    "*printSetup*letterToggle.labelString: Letter (8 1/2 x 11 in.)",
    "*printSetup*legalToggle.labelString: Legal (8 1/2 x 14 in.)",
    "*printSetup*executiveToggle.labelString: Executive (7 1/2 x 10 in.)",
    "*printSetup*a4Toggle.labelString: A4 (210 x 297 mm)",
    "*printSetup*printCommandText.columns: 40",
    "*noFileMessage: No output file specified.",
    "*noPrintCommandMessage: No print command specified.",
    "*horizontalLineProperties_popup.title: Corvanis: Horizontal Line",
    "*horizontalLineProperties*OK.labelString: OK",
    "*horizontalLineProperties*Cancel.labelString: Cancel",
    "*horizontalLineProperties*dimensionsFrame.marginWidth: 10",
    "*horizontalLineProperties*dimensionsFrame.marginHeight: 10",
    "*horizontalLineProperties*dimensionsTitle.labelString: Dimensions",
    "*horizontalLineProperties*heightLabel.labelString: Height:",
    "*horizontalLineProperties*pixels.labelString: pixels",
    "*horizontalLineProperties*widthLabel.labelString: Width:",
    "*horizontalLineProperties*widthUnitsPulldown.pixels.labelString: pixels",
    "*horizontalLineProperties*widthUnitsPulldown.percent.labelString: % of window",
    "*horizontalLineProperties*alignFrame.marginWidth: 10",
    "*horizontalLineProperties*alignTitle.labelString: Align",
    "*horizontalLineProperties*align.left.labelString: Left",
    "*horizontalLineProperties*align.center.labelString: Center",
    "*horizontalLineProperties*align.right.labelString: Right",
    "*horizontalLineProperties*threeDShading.labelString: 3-D shading",
    "*percentOfWindow.labelString: % of window",
    "*percentOfCell.labelString: % of parent cell",
    "*targetPropertiesDialog_popup.title: Corvanis: Target Properties",
    "*targetPropertiesDialog*OK.labelString: OK",
    "*targetPropertiesDialog*Cancel.labelString: Cancel",
    "*targetPropertiesDialog*targetLabel.labelString: Enter a name for this target:",
    "*htmlPropertiesDialog_popup.title: Corvanis: HTML Tag",
    "*htmlPropertiesDialog*OK.labelString: OK",
    "*htmlPropertiesDialog*Cancel.labelString: Cancel",
    "*htmlPropertiesDialog.applyLabelString: Verify",
    "*htmlPropertiesDialog*htmlPropertiesInfo.labelString: Enter tag name and any attributes or parameters for one tag "
    "only.",
    "*tableCreateDialog_popup.title: Corvanis: New Table Properties",
    "*tablePropertiesDialog_popup.title: Corvanis: Table Properties",
    "*tableCreateDialog*OK.labelString: OK",
    "*tableCreateDialog*Apply.labelString: Apply",
    "*tableCreateDialog*Cancel.labelString: Cancel",
    "*tablePropertiesDialog*OK.labelString: OK",
    "*tablePropertiesDialog*Apply.labelString: Apply",
    "*tablePropertiesDialog*Cancel.labelString: Cancel",
    "*tableRowsLabel.labelString: Number of rows:",
    "*tableColumnsLabel.labelString: Number of columns:",
    "*tablePropertiesDialog*table.tabLabelString: Table",
    "*tablePropertiesDialog*row.tabLabelString: Row",
    "*tablePropertiesDialog*cell.tabLabelString: Cell",
    "*tablePage*tableAlignmentTitle.labelString: Table alignment",
    "*tableAlignmentBox.left.labelString: Left",
    "*tableAlignmentBox.center.labelString: Center",
    "*tableAlignmentBox.right.labelString: Right",
    "*tablePage*attributesTitle.labelString: Attributes",
    "*captionToggle.labelString: Include caption",
    "*captionType.above.labelString: above",
    "*captionType.below.labelString: below table",
    "*borderLineWidth.labelString: Border Line Width",
    "*cellSpacingLabel.labelString: Cell spacing",
    "*cellPaddingLabel.labelString: Cell padding",
    "*tableWidthToggle.labelString: Table width",
    "*tableHeightToggle.labelString: Table min. height",
    "*equalColumnWidth.labelString: Equal Column Widths",
    "*borderLineWidthUnits.labelString: pixels",
    "*cellSpacingUnits.labelString: pixels between cells",
    "*cellPaddingUnits.labelString: pixel space within cells",
    "*tableWidthUnits.pixels.labelString: pixels",
    "*tableWidthUnits.percent.labelString: % of window",
    "*tableHeightUnits.pixels.labelString: pixels",
    "*tableHeightUnits.percent.labelString: % of window",
    "*widthUnits.pixels.labelString: pixels",
    "*widthUnits.percent.labelString: % of window",
    "*heightUnits.pixels.labelString: pixels",
    "*heightUnits.percent.labelString: % of window",
    "*backgroundTitle.labelString: Background",
    "*backgroundAttributes.useColor.labelString: Use Color (#RRGGBB):",
    "*backgroundAttributes.useImage.labelString: Use Image:",
    "*backgroundAttributes.leaveImage.labelString: Leave image at the original location",
    "*textAlignmentTitle.labelString: Text alignment",
    "*horizontalLabel.labelString: Horizontal",
    "*verticalLabel.labelString: Vertical",
    "*horizontalAlignment.default.labelString: Default",
    "*horizontalAlignment.left.labelString: Left",
    "*horizontalAlignment.center.labelString: Center",
    "*horizontalAlignment.right.labelString: Right",
    "*verticalAlignment.default.labelString: Default",
    "*verticalAlignment.top.labelString: Top",
    "*verticalAlignment.center.labelString: Center",
    "*verticalAlignment.bottom.labelString: Bottom",
    "*verticalAlignment.baselines.labelString: Baselines",
    "*cellRowsLabel.labelString: Cell spans",
    "*cellColumnsLabel.labelString: row(s), and ",
    "*cellColumnsUnits.labelString: column(s)",
    "*textOtherTitle.labelString: Text",
    "*headerStyle.labelString: Header style",
    "*nonBreaking.labelString: Nonbreaking",
    "*cellWidthToggle.labelString: Cell width",
    "*cellHeightToggle.labelString: Cell min. height",
    "*editorPreferencesDialog_popup.title: Corvanis: Editor Preferences",
    "*editorPreferencesDialog*OK.labelString: OK",
    "*editorPreferencesDialog*Apply.labelString: Apply",
    "*editorPreferencesDialog*Cancel.labelString: Cancel",
    "*editorPreferencesDialog*generalPreferences.tabLabelString: General",
    "*editorPreferencesDialog*publishPreferences.tabLabelString: Publish",
    "*editorPreferencesDialog*authorTitle.labelString: Author name",
    "*editorPreferencesDialog*externalTitle.labelString: External editors",
    "*editorPreferencesDialog*htmlLabel.labelString: HTML source:",
    "*editorPreferencesDialog*imageLabel.labelString: Image:",
    "*editorPreferencesDialog*templateTitle.labelString: New document template",
    "*editorPreferencesDialog*locationLabel.labelString: Location:",
    "*editorPreferencesDialog*templateInfo.labelString: This page will open when you select from menu:\\nFile/New "
    "Document/From Template.",
    "*editorPreferencesDialog*autosaveTitle.labelString: Auto Save",
    "*editorPreferencesDialog*autosaveEnable.labelString: Automatically save document every:",
    "*editorPreferencesDialog*minutes.labelString: minutes",
    "*editorPreferencesDialog*linksAndImagesTitle.labelString: Links and images",
    "*editorPreferencesDialog*linksAndImagesLabel.labelString: When saving remote documents, and when inserting links "
    "and images:",
    "*editorPreferencesDialog*linksToggle.labelString: Maintain links",
    "*editorPreferencesDialog*linksInfo.labelString: Adjust links to work from the document's location. (Links to "
    "local\\ndocuments will work when local versions exist).",
    "*editorPreferencesDialog*imagesToggle.labelString: Keep images with document",
    "*editorPreferencesDialog*imagesInfo.labelString: Save copies of images to the document's location.\\nImages will "
    "always appear in local versions of the document and\\nwhen document is published.",
    "*editorPreferencesDialog*linksAndImagesTip.labelString: Tip: Set both options if you will be using remote "
    "publishing.",
    "*editorPreferencesDialog*publishTitle.labelString: Default publishing location",
    "*editorPreferencesDialog*publishLabel.labelString: Publish to (FTP or HTTP):",
    "*editorPreferencesDialog*browseLabel.labelString: Browse to (HTTP):",
    "*editorPreferencesDialog*usernameLabel.labelString: User name:",
    "*editorPreferencesDialog*passwordLabel.labelString: Password:",
    "*publishFilesDialog_popup.title: Corvanis: Publish Files",
    "*publishFilesDialog*OK.labelString: OK",
    "*publishFilesDialog*Cancel.labelString: Cancel",
    "*publishFilesDialog*localFilesTitle.labelString: Local files",
    "*publishFilesDialog*localFiles.publishLabel.labelString: Publish:",
    "*publishFilesDialog*includeLabel.labelString: Include files:",
    "*publishFilesDialog*includeImages.labelString: Files associated with this page",
    "*publishFilesDialog*includeAll.labelString: All files in directory",
    "*publishFilesDialog*selectNone.labelString: Select None",
    "*publishFilesDialog*selectAll.labelString: Select All",
    "*publishFilesDialog*titleFrameTitle.labelString: Page Title",
    "*publishFilesDialog*publishLocationTitle.labelString: Publishing location",
    "*publishFilesDialog*publishLocation.publishLabel.labelString: Upload files to this location (FTP or HTTP):",
    "*publishFilesDialog*usernameLabel.labelString: User name:",
    "*publishFilesDialog*passwordLabel.labelString: Password:",
    "*publishFilesDialog*useDefault.labelString: Use Default Location",
    "*publishFilesDialog*savePassword.labelString: Save password",
    "*documentPropertiesDialog_popup.title: Corvanis: Document Properties",
    "*documentPropertiesDialog*OK.labelString: OK",
    "*documentPropertiesDialog*Apply.labelString: Apply",
    "*documentPropertiesDialog*Cancel.labelString: Cancel",
    "*documentPropertiesDialog*generalProperties.tabLabelString: General",
    "*documentPropertiesDialog*locationLabel.labelString: Location:",
    "*documentPropertiesDialog*titleLabel.labelString: Title:",
    "*documentPropertiesDialog*authorLabel.labelString: Author:",
    "*documentPropertiesDialog*descriptionLabel.labelString: Description:",
    "*documentPropertiesDialog*otherAttributesTitle.labelString: Other attributes",
    "*documentPropertiesDialog*keywordsLabel.labelString: Keywords:",
    "*documentPropertiesDialog*classificationLabel.labelString: Classification:",
    "*documentPropertiesDialog*infoLabel.labelString: Use commas to separate multiple words or phrases.",
    "*hintDialog_popup.title: Corvanis: Hint",
    "*hintDialog*OK.labelString: OK",
    "*hintDialog*dontDisplayAgainRow.marginWidth: 9",
    "*hintDialog*dontDisplayAgain.labelString: Don't display this message again.",
    "*overwriteFileMessage: Overwrite existing file %s?",
    // Saving and the file choosers.
    "*fileSelector.width: 500",
    "*fileBrowser.width: 500",
    "*fileSelector*formatType.labelString: Format for Saved Document:",
    "*fileSelector*formatType*text.labelString: Text",
    "*fileSelector*formatType*html.labelString: Source",
    "*fileSelector*formatType*ps.labelString: PostScript",
    "*fileSelector.pattern: *.html",
    "*fileSelector*fileTypeMask: FILE_ANY_TYPE",
    "*fileBrowser_popup.title: Corvanis: File Browser",
    "*fileSelector.okLabelString: OK",
    "*fileBrowser.okLabelString: OK",
    "*fileSelector.applyLabelString: Filter",
    "*fileBrowser.applyLabelString: Filter",
    "*fileSelector.cancelLabelString: Cancel",
    "*fileBrowser.cancelLabelString: Cancel",
    "*fileSelector.fileListLabelString: Files",
    "*fileBrowser.fileListLabelString: Files",
    "*fileSelector.dirListLabelString: Directories",
    "*fileBrowser.dirListLabelString: Directories",
    "*fileSelector.filterLabelString: Filter",
    "*fileBrowser.filterLabelString: Filter",
    "*fileSelector.selectionLabelString: Selection",
    "*fileBrowser.selectionLabelString: Selection",
    // The download window.
    "*Download.title: Corvanis: Saving",
    "*Download*downloadURLLabel.labelString: Saving Location:",
    "*Download*downloadFileLabel.labelString: Saving File:",
    "*Download*stopLoading.labelString: Stop",
    // The mail download window.
    "*MessageDownload.title: Corvanis: Getting Mail",
    "*MessageDownload*stopLoading.labelString: Cancel",
    // ---- The bookmark window ----
    "*bookmarks*newBookmark.labelString: New Bookmark...",
    "*bookmarks*newBookmark.mnemonic: B",
    "*bookmarks*newFolder.labelString: New Folder...",
    "*bookmarks*newFolder.mnemonic: F",
    "*bookmarks*newSeparator.labelString: New Separator",
    "*bookmarks*newSeparator.mnemonic: S",
    "*bookmarks*openBookmarkFile.labelString: Open Bookmarks File...",
    "*bookmarks*openBookmarkFile.mnemonic: O",
    "*bookmarks*import.labelString: Import...",
    "*bookmarks*import.mnemonic: I",
    "*bookmarks*saveAs.labelString: Save As...",
    "*bookmarks*openSelected.labelString: Go to Bookmark",
    "*bookmarks*openSelected.mnemonic: G",
    "*bookmarks*addToToolbar.labelString: Add to Toolbar",
    "*bookmarks*addToToolbar.mnemonic: T",
    "*bookmarks*makeAlias.labelString: Make Alias",
    "*bookmarks*makeAlias.mnemonic: M",
    "*bookmarks*delete.labelString: Delete",
    "*bookmarks*delete.mnemonic: D",
    "*bookmarks*findInObject.labelString: Find in Bookmarks...",
    "*bookmarks*bookmarkProperties.labelString: Bookmark Properties...",
    "*bookmarks*bookmarkProperties.mnemonic: o",
    "*bookmarks*sortByTitle.labelString: By Name",
    "*bookmarks*sortByTitle.mnemonic: N",
    "*bookmarks*sortByLocation.labelString: By Location",
    "*bookmarks*sortByLocation.mnemonic: L",
    "*bookmarks*sortByDateLastVisited.labelString: By Date Last Visited",
    "*bookmarks*sortByDateLastVisited.mnemonic: V",
    "*bookmarks*sortByDateCreated.labelString: By Date Created",
    "*bookmarks*sortByDateCreated.mnemonic: C",
    "*bookmarks*sortAscending.labelString: Sort Ascending",
    "*bookmarks*sortAscending.mnemonic: A",
    "*bookmarks*sortDescending.labelString: Sort Descending",
    "*bookmarks*sortDescending.mnemonic: D",
    "*bookmarks*moveBookmarkUp.labelString: Move Up",
    "*bookmarks*moveBookmarkUp.mnemonic: U",
    "*bookmarks*moveBookmarkDown.labelString: Move Down",
    "*bookmarks*moveBookmarkDown.mnemonic: w",
    "*bookmarks*bookmarksWhatsNew.labelString: What's New?...",
    "*bookmarks*bookmarksWhatsNew.mnemonic: W",
    "*bookmarks*setToolbarFolder.labelString: Set as Toolbar Folder",
    "*bookmarks*setToolbarFolder.mnemonic: T",
    "*bookmarks*setNewBookmarkFolder.labelString: Set as New Bookmarks Folder",
    "*bookmarks*setNewBookmarkFolder.mnemonic: B",
    "*bookmarks*setBookmarkMenuFolder.labelString: Set as Bookmark Menu Folder",
    "*bookmarks*setBookmarkMenuFolder.mnemonic: M",
    "*bookmarks*openURLNewWindow.labelString: Open Link in New Window",
    "*bookmarks*editLink.labelString: Open Link in Editor",
    "*bookmarks*saveURL.labelString: Save Link As...",
    "*bookmarks*copyLink.labelString: Copy Link Location",
    // ---- The message window ----
    "*MailMsg*toolBar.getNewMessages.labelString: Get Msg",
    "*MailMsg*toolBar.getNewMessages.tipString: Get new messages",
    "*MailMsg*toolBar.composeMessage.labelString: New Msg",
    "*MailMsg*toolBar.composeMessage.tipString: Compose a new message",
    "*MailMsg*toolBar.composeArticle.labelString: New Msg",
    "*MailMsg*toolBar.composeArticle.tipString: Compose a new article",
    "*MailMsg*toolBar.replyToSender.labelString: Reply",
    "*MailMsg*toolBar.replyToSender.tipString: Reply to the sender",
    "*MailMsg*toolBar.replyToNewsgroup.labelString: Reply",
    "*MailMsg*toolBar.replyToNewsgroup.tipString: Reply to the newsgroup",
    "*MailMsg*toolBar.replyToAll.labelString: Reply All",
    "*MailMsg*toolBar.replyToAll.tipString: Reply to the sender and all recipients",
    "*MailMsg*toolBar.forwardMessage.labelString: Forward",
    "*MailMsg*toolBar.forwardMessage.tipString: Forward this message",
    "*MailMsg*toolBar.copyMessage.labelString: File",
    "*MailMsg*toolBar.copyMessage.tipString: Copy this message to a folder",
    "*MailMsg*toolBar.moveMessage.labelString: File",
    "*MailMsg*toolBar.moveMessage.tipString: Move this message to a folder",
    "*MailMsg*toolBar.nextUnreadMessage.labelString: Next",
    "*MailMsg*toolBar.nextUnreadMessage.tipString: Go to the next unread message",
    "*MailMsg*toolBar.print.labelString: Print",
    "*MailMsg*toolBar.print.tipString: Print this message",
    "*MailMsg*toolBar.viewSecurity.labelString: Security",
    "*MailMsg*toolBar.viewSecurity.tipString: Security of this message",
    "*MailMsg*toolBar.markMessageRead.labelString: Mark",
    "*MailMsg*toolBar.markMessageRead.tipString: Mark this message read",
    "*MailMsg*toolBar.deleteMessage.labelString: Delete",
    "*MailMsg*toolBar.deleteMessage.tipString: Delete this message",
    "*MailMsg*toolBar.stopLoading.labelString: Stop",
    "*MailMsg*toolBar.stopLoading.tipString: Stop loading",
    // ---- The search window ----
    "*MNSearch*searchFolderLabel.labelString: Search for items in",
    "*MNSearch*where.labelString: where:",
    "*MNSearch*SearchBtn.labelString: Search",
    "*MNSearch*SearchBtn.mnemonic: S",
    "*MNSearch*SearchBtn.tipString: Search with these rules, or stop the search",
    "*MNSearch*MiscBtn.labelString: Options...",
    "*MNSearch*MiscBtn.mnemonic: O",
    "*MNSearch*MiscBtn.tipString: Choose whether subfolders and servers are searched",
    "*MNSearch*CloseBtn.labelString: Close",
    "*MNSearch*CloseBtn.mnemonic: C",
    "*MNSearch*CloseBtn.tipString: Close the search window",
    "*MNSearch*matchAll.labelString: Match all of the following",
    "*MNSearch*matchAll.mnemonic: a",
    "*MNSearch*matchAny.labelString: Match any of the following",
    "*MNSearch*matchAny.mnemonic: y",
    "*MNSearch*moreBtn.labelString: More",
    "*MNSearch*moreBtn.mnemonic: M",
    "*MNSearch*moreBtn.tipString: Add a rule",
    "*MNSearch*lessBtn.labelString: Fewer",
    "*MNSearch*lessBtn.mnemonic: F",
    "*MNSearch*lessBtn.tipString: Remove the last rule",
    "*MNSearch*NewBtn.labelString: Clear",
    "*MNSearch*NewBtn.mnemonic: l",
    "*MNSearch*NewBtn.tipString: Clear the rules and the results",
    "*MNSearch*I18nFirst.labelString: the",
    "*MNSearch*I18nColon.labelString: :",
    "*MNSearch*labelValueField.labelString: mm/dd/yyyy",
    "*MNSearch*editHdrBtn.labelString: Customize Headers...",
    "*MNSearch*goToMessageFolder.labelString: Open Message Folder",
    "*MNSearch*goToMessageFolder.mnemonic: p",
    "*MNSearch*goToMessageFolder.tipString: Open the folder of the selected message",
    "*MNSearch*fileMsg.labelString: File in:",
    "*MNSearch*fileMsg.mnemonic: i",
    "*MNSearch*deleteMsg.labelString: Delete Message",
    "*MNSearch*deleteMsg.mnemonic: D",
    "*MNSearch*deleteMsg.tipString: Delete the selected messages",
    "*MNSearch*fileSubmenu.labelString: Move Message",
    "*MNSearch*copySubmenu.labelString: Copy Message",
    "*MNSearch*popup*deleteMessage.labelString: Delete Message",
    "*MNSearch.width: 650",
    "*advancedSearch_popup.title: Corvanis: Search Options",
    "*advancedSearch*subfolderToggle.labelString: Search Subfolders",
    "*advancedSearch*subfolderToggle.mnemonic: S",
    "*advancedSearch*whenOnlineSearch.labelString: When online, search for messages:",
    "*advancedSearch*searchLocalToggle.labelString: on your local system",
    "*advancedSearch*searchLocalToggle.mnemonic: l",
    "*advancedSearch*searchServerToggle.labelString: on the specified server",
    "*advancedSearch*searchServerToggle.mnemonic: e",
    // ---- The filter list and the filter rules editor ----
    "*filterDialog_popup.title: Corvanis: Message Filters",
    "*filterDialog*dropdownLabel.labelString: Filters for:",
    "*filterDialog*onserver.labelString: Filters on Server...",
    "*filterDialog*outlinerLabel.labelString: Filters will be applied in the following order:",
    "*filterDialog*upArrow.labelString: Move Up",
    "*filterDialog*upArrow.tipString: Apply the selected filter earlier",
    "*filterDialog*downArrow.labelString: Move Down",
    "*filterDialog*downArrow.tipString: Apply the selected filter later",
    "*filterDialog*newFilter.labelString: New...",
    "*filterDialog*newFilter.mnemonic: N",
    "*filterDialog*newFilter.tipString: Make a new filter",
    "*filterDialog*editFilter.labelString: Edit...",
    "*filterDialog*editFilter.mnemonic: E",
    "*filterDialog*editFilter.tipString: Change the selected filter",
    "*filterDialog*delFilter.labelString: Delete",
    "*filterDialog*delFilter.mnemonic: D",
    "*filterDialog*delFilter.tipString: Remove the selected filter",
    "*filterDialog*frameTitle.labelString: Description",
    "*filterDialog*logbtn.labelString: Log filter use",
    "*filterDialog*logbtn.mnemonic: L",
    "*filterDialog*viewLog.labelString: View Log",
    "*filterDialog*viewLog.mnemonic: V",
    "*filterDialog*viewLog.tipString: Show the log of the filters' work",
    "*editFilterDialog_popup.title: Corvanis: Filter Rules",
    "*editFilterDialog*filterLabel.labelString: Filter Name:",
    "*editFilterDialog*criteriaFrameTitle.labelString: Filter Criteria",
    "*editFilterDialog*matchAll.labelString: Match all of the following",
    "*editFilterDialog*matchAll.mnemonic: a",
    "*editFilterDialog*matchAny.labelString: Match any of the following",
    "*editFilterDialog*matchAny.mnemonic: y",
    "*editFilterDialog*I18nFirst.labelString: If the",
    "*editFilterDialog*I18nColon.labelString: :",
    "*editFilterDialog*editHdrBtn.labelString: Customize Headers...",
    "*editFilterDialog*more.labelString: More",
    "*editFilterDialog*more.mnemonic: M",
    "*editFilterDialog*more.tipString: Add a criterion",
    "*editFilterDialog*fewer.labelString: Fewer",
    "*editFilterDialog*fewer.mnemonic: F",
    "*editFilterDialog*fewer.tipString: Remove the last criterion",
    "*editFilterDialog*actionFrameTitle.labelString: Filter Action",
    "*editFilterDialog*newFolder.labelString: New Folder...",
    "*editFilterDialog*newFolder.mnemonic: w",
    "*editFilterDialog*despLabel.labelString: Description:",
    // ---- Adding a news server ----
    "*addServer_popup.title: Corvanis: Add Newsgroup Server",
    "*addServer*serverLabel.labelString: Server Name:",
    "*addServer*portLabel.labelString: Server Port:",
    "*addServer*secureLabel.labelString: Secure:",
    "*addServer*secureToggle.labelString: Encrypted connection (SSL)",
    "*addServer*secureToggle.mnemonic: E",
    // ---- The news download prompt ----
    "*NewsDownload_popup.title: Corvanis: Download Headers",
    "*NewsDownload*allToggle.labelString: Download all headers",
    "*NewsDownload*numMessagesToggle.labelString: Download",
    "*NewsDownload*numMessagesCaption.labelString: headers",
    "*NewsDownload*markOthersRead.labelString: Mark remaining headers as read",
    // ---- The editor window ----
    "*Editor.title: Corvanis: Pagesmith",
    "*Editor.iconName: Pagesmith",
    "*Editor*menuBar*fileMenu.labelString: File",
    "*Editor*menuBar*editMenu.labelString: Edit",
    "*Editor*menuBar*viewMenu.labelString: View",
    "*Editor*menuBar*insertMenu.labelString: Insert",
    "*Editor*menuBar*formatMenu.labelString: Format",
    "*Editor*menuBar*toolsMenu.labelString: Tools",
    "*Editor*menuBar*newSubmenu.labelString: New",
    "*Editor*menuBar*newSubmenu.mnemonic: N",
    "*Editor*menuBar*newBlank.labelString: Blank Page",
    "*Editor*menuBar*newBlank.mnemonic: P",
    "*Editor*menuBar*newBlank.acceleratorText: Alt+Shift+N",
    "*Editor*menuBar*newTemplate.labelString: Page From Template...",
    "*Editor*menuBar*newTemplate.mnemonic: T",
    "*Editor*menuBar*newWizard.labelString: Page From Wizard...",
    "*Editor*menuBar*newWizard.mnemonic: W",
    "*Editor*menuBar*openPage.labelString: Open Page...",
    "*Editor*menuBar*openPage.mnemonic: O",
    "*Editor*menuBar*openPage.acceleratorText: Alt+O",
    "*Editor*menuBar*save.labelString: Save",
    "*Editor*menuBar*save.mnemonic: S",
    "*Editor*menuBar*save.acceleratorText: Alt+S",
    "*Editor*menuBar*saveAs.labelString: Save As...",
    "*Editor*menuBar*saveAs.mnemonic: S",
    "*Editor*menuBar*saveAs.acceleratorText: ",
    "*Editor*menuBar*publish.labelString: Publish...",
    "*Editor*menuBar*publish.mnemonic: u",
    "*Editor*menuBar*sendPage.labelString: Send Page",
    "*Editor*menuBar*sendPage.mnemonic: d",
    "*Editor*menuBar*browsePage.labelString: Browse Page",
    "*Editor*menuBar*browsePage.mnemonic: B",
    "*Editor*menuBar*print.labelString: Print...",
    "*Editor*menuBar*print.mnemonic: P",
    "*Editor*menuBar*print.acceleratorText: Alt+P",
    "*Editor*menuBar*close.labelString: Close",
    "*Editor*menuBar*close.mnemonic: C",
    "*Editor*menuBar*close.acceleratorText: Alt+W",
    "*Editor*menuBar*exit.labelString: Exit",
    "*Editor*menuBar*exit.mnemonic: x",
    "*Editor*menuBar*exit.acceleratorText: Alt+Q",
    "*Editor*menuBar*undo.labelString: Undo",
    "*Editor*menuBar*undo.mnemonic: U",
    "*Editor*menuBar*undo.acceleratorText: Alt+Z",
    "*Editor*menuBar*redo.labelString: Redo",
    "*Editor*menuBar*redo.mnemonic: R",
    "*Editor*menuBar*redo.acceleratorText: Alt+Y",
    "*Editor*menuBar*cut.labelString: Cut",
    "*Editor*menuBar*cut.mnemonic: t",
    "*Editor*menuBar*cut.acceleratorText: Alt+X",
    "*Editor*menuBar*copy.labelString: Copy",
    "*Editor*menuBar*copy.mnemonic: C",
    "*Editor*menuBar*copy.acceleratorText: Alt+C",
    "*Editor*menuBar*paste.labelString: Paste",
    "*Editor*menuBar*paste.mnemonic: P",
    "*Editor*menuBar*paste.acceleratorText: Alt+V",
    "*Editor*menuBar*deleteItem.labelString: Delete",
    "*Editor*menuBar*deleteItem.mnemonic: D",
    "*Editor*menuBar*deleteItem.acceleratorText: Alt+D",
    "*Editor*menuBar*deleteTableMenu.labelString: Delete Table",
    "*Editor*menuBar*deleteTableMenu.mnemonic: l",
    "*Editor*menuBar*deleteTable.labelString: Table",
    "*Editor*menuBar*deleteTable.mnemonic: T",
    "*Editor*menuBar*deleteTableCell.labelString: Cell",
    "*Editor*menuBar*deleteTableCell.mnemonic: C",
    "*Editor*menuBar*deleteTableRow.labelString: Row",
    "*Editor*menuBar*deleteTableRow.mnemonic: R",
    "*Editor*menuBar*deleteTableColumn.labelString: Column",
    "*Editor*menuBar*deleteTableColumn.mnemonic: o",
    "*Editor*menuBar*removeLink.labelString: Remove Link",
    "*Editor*menuBar*removeLink.mnemonic: k",
    "*Editor*menuBar*selectAll.labelString: Select All",
    "*Editor*menuBar*selectAll.mnemonic: A",
    "*Editor*menuBar*selectAll.acceleratorText: Alt+A",
    "*Editor*menuBar*selectTable.labelString: Select Table",
    "*Editor*menuBar*selectTable.mnemonic: b",
    "*Editor*menuBar*findInObject.labelString: Find in Page...",
    "*Editor*menuBar*findInObject.mnemonic: F",
    "*Editor*menuBar*findInObject.acceleratorText: Alt+F",
    "*Editor*menuBar*findAgain.labelString: Find Again",
    "*Editor*menuBar*findAgain.mnemonic: g",
    "*Editor*menuBar*findAgain.acceleratorText: Alt+G",
    "*Editor*menuBar*editPageSource.labelString: HTML Source",
    "*Editor*menuBar*editPreferences.labelString: Preferences...",
    "*Editor*menuBar*editPreferences.mnemonic: e",
    "*Editor*menuBar*toggleNavigationToolbar.labelString: Composition toolbar",
    "*Editor*menuBar*toggleNavigationToolbar.mnemonic: N",
    "*Editor*menuBar*toggleFormatToolbar.labelString: Formatting Toolbar",
    "*Editor*menuBar*toggleFormatToolbar.mnemonic: F",
    "*Editor*menuBar*toggleParagraphMarks.labelString: Paragraph Marks",
    "*Editor*menuBar*toggleParagraphMarks.mnemonic: P",
    "*Editor*menuBar*reload.labelString: Reload",
    "*Editor*menuBar*reload.mnemonic: R",
    "*Editor*menuBar*reload.acceleratorText: Alt+R",
    "*Editor*menuBar*showImages.labelString: Show Images",
    "*Editor*menuBar*showImages.mnemonic: g",
    "*Editor*menuBar*refresh.labelString: Refresh",
    "*Editor*menuBar*refresh.mnemonic: h",
    "*Editor*menuBar*stopLoading.labelString: Stop Loading",
    "*Editor*menuBar*stopLoading.mnemonic: S",
    "*Editor*menuBar*stopLoading.acceleratorText: ESC",
    "*Editor*menuBar*viewPageSource.labelString: Page Source",
    "*Editor*menuBar*viewPageSource.acceleratorText: Alt+U",
    "*Editor*menuBar*viewPageInfo.labelString: Page Info",
    "*Editor*menuBar*viewPageInfo.mnemonic: I",
    "*Editor*menuBar*insertLink.labelString: Link...",
    "*Editor*menuBar*insertLink.mnemonic: L",
    "*Editor*menuBar*insertTarget.labelString: Target...",
    "*Editor*menuBar*insertTarget.mnemonic: T",
    "*Editor*menuBar*insertImage.labelString: Image...",
    "*Editor*menuBar*insertImage.mnemonic: I",
    "*Editor*menuBar*insertHorizontalLine.labelString: Horizontal Line...",
    "*Editor*menuBar*insertHorizontalLine.mnemonic: o",
    "*Editor*menuBar*insertTableMenu.labelString: Table",
    "*Editor*menuBar*insertTableMenu.mnemonic: e",
    "*Editor*menuBar*insertTable.labelString: Table...",
    "*Editor*menuBar*insertTable.mnemonic: T",
    "*Editor*menuBar*insertTableRow.labelString: Row",
    "*Editor*menuBar*insertTableRow.mnemonic: R",
    "*Editor*menuBar*insertTableColumn.labelString: Column",
    "*Editor*menuBar*insertTableColumn.mnemonic: o",
    "*Editor*menuBar*insertTableCell.labelString: Cell",
    "*Editor*menuBar*insertTableCell.mnemonic: C",
    "*Editor*menuBar*insertHtml.labelString: HTML Tag...",
    "*Editor*menuBar*insertHtml.mnemonic: H",
    "*Editor*menuBar*insertLineBreak.labelString: New Line Break",
    "*Editor*menuBar*insertLineBreak.mnemonic: L",
    "*Editor*menuBar*insertBreakBelowImage.labelString: Break below Image(s)",
    "*Editor*menuBar*insertBreakBelowImage.mnemonic: B",
    "*Editor*menuBar*characterSizeMenu.labelString: Size",
    "*Editor*menuBar*characterSizeMenu.mnemonic: z",
    "*Editor*menuBar*setFontSizeMinusTwo.labelString: -2",
    "*Editor*menuBar*setFontSizeMinusOne.labelString: -1",
    "*Editor*menuBar*setFontSizeZero.labelString: +0",
    "*Editor*menuBar*setFontSizePlusOne.labelString: +1",
    "*Editor*menuBar*setFontSizePlusTwo.labelString: +2",
    "*Editor*menuBar*setFontSizePlusThree.labelString: +3",
    "*Editor*menuBar*setFontSizePlusFour.labelString: +4",
    "*Editor*menuBar*setFontSize.labelString: Default",
    "*Editor*menuBar*characterStyleMenu.labelString: Style",
    "*Editor*menuBar*characterStyleMenu.mnemonic: S",
    "*Editor*menuBar*toggleCharacterStyleBold.labelString: Bold",
    "*Editor*menuBar*toggleCharacterStyleItalic.labelString: Italic",
    "*Editor*menuBar*toggleCharacterStyleUnderline.labelString: Underline",
    "*Editor*menuBar*toggleCharacterStyleStrikethrough.labelString: Strikethrough",
    "*Editor*menuBar*toggleCharacterStyleSuperscript.labelString: Superscript",
    "*Editor*menuBar*toggleCharacterStyleSubscript.labelString: Subscript",
    "*Editor*menuBar*toggleCharacterStyleBlink.labelString: Blinking",
    "*Editor*menuBar*setCharacterColor.labelString: Text Color...",
    "*Editor*menuBar*setCharacterColor.mnemonic: C",
    "*Editor*menuBar*clearAllStyles.labelString: Remove All Styles",
    "*Editor*menuBar*clearAllStyles.mnemonic: r",
    "*Editor*menuBar*headingStyleMenu.labelString: Heading",
    "*Editor*menuBar*headingStyleMenu.mnemonic: H",
    "*Editor*menuBar*setParagraphStyleNormal.labelString: Normal",
    "*Editor*menuBar*setParagraphStyleHeadingOne.labelString: Heading 1",
    "*Editor*menuBar*setParagraphStyleHeadingTwo.labelString: Heading 2",
    "*Editor*menuBar*setParagraphStyleHeadingThree.labelString: Heading 3",
    "*Editor*menuBar*setParagraphStyleHeadingFour.labelString: Heading 4",
    "*Editor*menuBar*setParagraphStyleHeadingFive.labelString: Heading 5",
    "*Editor*menuBar*setParagraphStyleHeadingSix.labelString: Heading 6",
    "*Editor*menuBar*paragraphStyleMenu.labelString: Paragraph",
    "*Editor*menuBar*paragraphStyleMenu.mnemonic: P",
    "*Editor*menuBar*setParagraphStyleAddress.labelString: Address",
    "*Editor*menuBar*setParagraphStyleFormatted.labelString: Formatted",
    "*Editor*menuBar*setParagraphStyleDescriptionTitle.labelString: Description Title",
    "*Editor*menuBar*setParagraphStyleDescriptionText.labelString: Description Text",
    "*Editor*menuBar*listStyleMenu.labelString: List",
    "*Editor*menuBar*listStyleMenu.mnemonic: L",
    "*Editor*menuBar*setListStyleNone.labelString: None",
    "*Editor*menuBar*setListStyleBulleted.labelString: Bulleted",
    "*Editor*menuBar*setListStyleNumbered.labelString: Numbered",
    "*Editor*menuBar*alignmentStyleMenu.labelString: Align",
    "*Editor*menuBar*alignmentStyleMenu.mnemonic: A",
    "*Editor*menuBar*setAlignmentStyleLeft.labelString: Left",
    "*Editor*menuBar*setAlignmentStyleCenter.labelString: Center",
    "*Editor*menuBar*setAlignmentStyleRight.labelString: Right",
    "*Editor*menuBar*indent.labelString: Increase Indent",
    "*Editor*menuBar*indent.mnemonic: I",
    "*Editor*menuBar*outdent.labelString: Decrease Indent",
    "*Editor*menuBar*outdent.mnemonic: D",
    "*Editor*menuBar*setObjectProperties.labelString: Object Properties",
    "*Editor*menuBar*setObjectProperties.mnemonic: e",
    "*Editor*menuBar*setTableProperties.labelString: Table Properties",
    "*Editor*menuBar*setTableProperties.mnemonic: T",
    "*Editor*menuBar*setPageProperties.labelString: Page Colors and Properties",
    "*Editor*menuBar*setPageProperties.mnemonic: g",
    "*Editor*menuBar*spellCheck.labelString: Check Spelling...",
    "*Editor*menuBar*spellCheck.mnemonic: S",
    "*Editor*menuBar*spellCheck.acceleratorText: Alt+K",
    "*Editor*menuBar*undo.undoNull: Nothing to Undo",
    "*Editor*menuBar*redo.redoNull: Nothing to Redo",
    "*Editor*toolBar*newBlank.labelString: New",
    "*Editor*toolBar*newBlank.tipString: New Page",
    "*Editor*toolBar*openPage.labelString: Open",
    "*Editor*toolBar*openPage.tipString: Open File",
    "*Editor*toolBar*save.labelString: Save",
    "*Editor*toolBar*save.tipString: Save",
    "*Editor*toolBar*publish.labelString: Publish",
    "*Editor*toolBar*publish.tipString: Publish Document",
    "*Editor*toolBar*browsePage.labelString: Browse",
    "*Editor*toolBar*browsePage.tipString: View in Browser",
    "*Editor*toolBar*cut.labelString: Cut",
    "*Editor*toolBar*cut.tipString: Cut",
    "*Editor*toolBar*copy.labelString: Copy",
    "*Editor*toolBar*copy.tipString: Copy",
    "*Editor*toolBar*paste.labelString: Paste",
    "*Editor*toolBar*paste.tipString: Paste",
    "*Editor*toolBar*print.labelString: Print",
    "*Editor*toolBar*print.tipString: Print this page",
    "*Editor*toolBar*findInObject.labelString: Find",
    "*Editor*toolBar*findInObject.tipString: Find in Page <Alt+F>",
    "*Editor*toolBar*insertLink.labelString: Link",
    "*Editor*toolBar*insertLink.tipString: Insert or Make Link",
    "*Editor*toolBar*insertTarget.labelString: Target",
    "*Editor*toolBar*insertTarget.tipString: Insert Target (Named Anchor)",
    "*Editor*toolBar*insertImage.labelString: Image",
    "*Editor*toolBar*insertImage.tipString: Insert Image",
    "*Editor*toolBar*insertHorizontalLine.labelString: Line",
    "*Editor*toolBar*insertHorizontalLine.tipString: Insert Horizontal Line",
    "*Editor*toolBar*insertTable.labelString: Table",
    "*Editor*toolBar*insertTable.tipString: Insert Table",
    "*Editor*toolBar*spellCheck.labelString: Spelling",
    "*Editor*toolBar*spellCheck.tipString: Check Spelling",
    "*editorFormattingToolbar*setParagraphStyle.tipString: Paragraph Style",
    "*editorFormattingToolbar*setFontSize.tipString: Font Size",
    "*editorFormattingToolbar*toggleCharacterStyleBold.labelString: B",
    "*editorFormattingToolbar*toggleCharacterStyleBold.tipString: Bold <Alt+B>",
    "*editorFormattingToolbar*toggleCharacterStyleItalic.labelString: I",
    "*editorFormattingToolbar*toggleCharacterStyleItalic.tipString: Italic <Alt+I>",
    "*editorFormattingToolbar*toggleCharacterStyleUnderline.labelString: U",
    "*editorFormattingToolbar*toggleCharacterStyleUnderline.tipString: Underline <Alt+U>",
    "*editorFormattingToolbar*clearAllStyles.labelString: Clear",
    "*editorFormattingToolbar*clearAllStyles.tipString: Clear All Styles <Alt+K>",
    "*editorFormattingToolbar*insertBulletedList.labelString: Bullets",
    "*editorFormattingToolbar*insertBulletedList.tipString: Bullet List",
    "*editorFormattingToolbar*insertNumberedList.labelString: Numbers",
    "*editorFormattingToolbar*insertNumberedList.tipString: Numbered List",
    "*editorFormattingToolbar*outdent.labelString: Outdent",
    "*editorFormattingToolbar*outdent.tipString: Decrease Indent",
    "*editorFormattingToolbar*indent.labelString: Indent",
    "*editorFormattingToolbar*indent.tipString: Increase Indent",
    "*editorFormattingToolbar*setParagraphStyle.normal: Normal",
    "*editorFormattingToolbar*setParagraphStyle.headingOne: Heading 1",
    "*editorFormattingToolbar*setParagraphStyle.headingTwo: Heading 2",
    "*editorFormattingToolbar*setParagraphStyle.headingThree: Heading 3",
    "*editorFormattingToolbar*setParagraphStyle.headingFour: Heading 4",
    "*editorFormattingToolbar*setParagraphStyle.headingFive: Heading 5",
    "*editorFormattingToolbar*setParagraphStyle.headingSix: Heading 6",
    "*editorFormattingToolbar*setParagraphStyle.address: Address",
    "*editorFormattingToolbar*setParagraphStyle.formatted: Formatted",
    "*editorFormattingToolbar*setParagraphStyle.listItem: List Item",
    "*editorFormattingToolbar*setParagraphStyle.descriptionItem: Description Title",
    "*editorFormattingToolbar*setParagraphStyle.descriptionText: Description Text",
    "*Editor*toolBox*tab0.tipString: Composition Toolbar",
    "*Editor*toolBox*tab1.tipString: Formatting Toolbar",
    "*saveNewFile_popup.title: Corvanis: Save New Document",
    "*saveFile_popup.title: Corvanis: Save Document",
    "*autoSaveNew_popup.title: Corvanis: Auto Save New Document",
    "*confirmSaveFiles_popup.title: Corvanis: Confirm Save File",
    "*saveMessageDialog_popup.title: Saving files",
    "*uploadMessageDialog_popup.title: Uploading files",
    "*prepareMessageDialog_popup.title: Preparing files",
    "*imageLoadMessageDialog_popup.title: Loading image",
    "*saveNewFile*yes.labelString: Yes",
    "*saveNewFile*cancel.labelString: Cancel",
    "*saveFile*yes.labelString: Yes",
    "*saveFile*cancel.labelString: Cancel",
    "*saveFile*no.labelString: No",
    "*autoSaveNew*yes.labelString: Yes",
    "*autoSaveNew*cancel.labelString: Cancel",
    "*autoSaveNew*no.labelString: No",
    "*confirmSaveFiles*yes.labelString: Yes",
    "*confirmSaveFiles*cancel.labelString: Cancel",
    "*confirmSaveFiles*no.labelString: No",
    "*confirmSaveFiles*yesToAll.labelString: Yes To All",
    "*confirmSaveFiles*noToAll.labelString: No To All",
    "*saveMessageDialog.width: 400",
    "*saveMessageDialog*Cancel.labelString: Cancel",
    "*uploadMessageDialog.width: 400",
    "*uploadMessageDialog*Cancel.labelString: Cancel",
    "*prepareMessageDialog.width: 400",
    "*prepareMessageDialog*Cancel.labelString: Cancel",
    "*imageLoadMessageDialog.width: 400",
    "*imageLoadMessageDialog*Cancel.labelString: Cancel",
    "*overwriteFileMessage: Overwrite existing file %s?",
    "*editorImInputEnabled: True",
    "*editorTranslations: #override\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>o: vorDoCommand(openPage)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>o: vorDoCommand(openPage)\\n\\\n"
    " Meta ~Ctrl Shift<Key>o: vorDoCommand(openPageChooseFile)\\n\\\n"
    " Alt ~Ctrl Shift<Key>o: vorDoCommand(openPageChooseFile)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>s: vorDoCommand(save)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>s: vorDoCommand(save)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>r: vorDoCommand(reload)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>r: vorDoCommand(reload)\\n\\\n"
    " Meta ~Ctrl Shift<Key>r: vorDoCommand(reload, super)\\n\\\n"
    " Alt ~Ctrl Shift<Key>r: vorDoCommand(reload, super)\\n\\\n"
    " Meta ~Ctrl<Key>P: vorDoCommand(print)\\n\\\n"
    " Alt ~Ctrl<Key>P: vorDoCommand(print)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>h: vorDoCommand(deleteItem, previous)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>k: vorDoCommand(spellCheck)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>k: vorDoCommand(spellCheck)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Up: vorDoCommand(moveCursor, up)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfUp: vorDoCommand(moveCursor, up)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Down: vorDoCommand(moveCursor, down)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfDown: vorDoCommand(moveCursor, down)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfLeft: vorDoCommand(moveCursor, previous)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfRight: vorDoCommand(moveCursor, next)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>osfLeft: vorDoCommand(moveCursor, previousWord)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>osfRight: vorDoCommand(moveCursor, nextWord)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Delete: vorDoCommand(deleteItem, next)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfDelete: vorDoCommand(deleteItem, next)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>BackSpace: vorDoCommand(deleteItem, previous)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfBackSpace: vorDoCommand(deleteItem, previous)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>Home: vorDoCommand(moveCursor, beginningOfPage)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>osfBeginLine: vorDoCommand(moveCursor, beginningOfPage)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>End: vorDoCommand(moveCursor, endOfPage)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>osfEndLine: vorDoCommand(moveCursor, endOfPage)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Home: vorDoCommand(moveCursor, beginningOfLine)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>End: vorDoCommand(moveCursor, endOfLine)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfBeginLine: vorDoCommand(moveCursor, beginOfLine)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfEndLine: vorDoCommand(moveCursor, endOfLine)\\n\\\n"
    " ~Meta ~Alt ~Ctrl Shift<Key>Return: vorDoCommand(insertLineBreak, normal)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Return: vorDoCommand(insertReturn)\\n\\\n"
    " ~Meta ~Alt ~Ctrl Shift<Key>space: vorDoCommand(insertNonBreakingSpace)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>space: vorDoCommand(insertKey)\\n\\\n"
    " Meta ~Ctrl<Key>minus: vorDoCommand(outdent)\\n\\\n"
    " Alt ~Ctrl<Key>minus: vorDoCommand(outdent)\\n\\\n"
    " Meta ~Ctrl<Key>equal: vorDoCommand(indent)\\n\\\n"
    " Alt ~Ctrl<Key>equal: vorDoCommand(indent)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>Tab: vorDoCommand(tab, insert)\\n\\\n"
    " ~Meta ~Alt ~Ctrl ~Shift<Key>Tab: vorDoCommand(tab, forward)\\n\\\n"
    " ~Meta ~Alt ~Ctrl Shift<Key>Tab: vorDoCommand(tab, backward)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>a: vorDoCommand(moveCursor, beginningOfLine)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>e: vorDoCommand(moveCursor, endOfLine)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>p: vorDoCommand(moveCursor, up)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>n: vorDoCommand(moveCursor, down)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>b: vorDoCommand(moveCursor, previous)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>f: vorDoCommand(moveCursor, next)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>d: vorDoCommand(deleteItem, next)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>k: vorDoCommand(deleteItem, endOfLine)\\n\\\n"
    " Meta ~Ctrl<Key>less: vorDoCommand(moveCursor, beginningOfPage)\\n\\\n"
    " Alt ~Ctrl<Key>less: vorDoCommand(moveCursor, beginningOfPage)\\n\\\n"
    " Meta ~Ctrl<Key>greater: vorDoCommand(moveCursor, endOfPage)\\n\\\n"
    " Alt ~Ctrl<Key>greater: vorDoCommand(moveCursor, endOfPage)\\n\\\n"
    " Meta ~Ctrl Shift<Key>z: vorDoCommand(redo)\\n\\\n"
    " Alt ~Ctrl Shift<Key>z: vorDoCommand(redo)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>z: vorDoCommand(undo)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>z: vorDoCommand(undo)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>b: vorDoCommand(toggleCharacterStyle, bold)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>b: vorDoCommand(toggleCharacterStyle, bold)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>i: vorDoCommand(toggleCharacterStyle, italic)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>i: vorDoCommand(toggleCharacterStyle, italic)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>u: vorDoCommand(toggleCharacterStyle, underline)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>u: vorDoCommand(toggleCharacterStyle, underline)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>t: vorDoCommand(toggleCharacterStyle, fixed)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>t: vorDoCommand(toggleCharacterStyle, fixed)\\n\\\n"
    " Ctrl ~Meta ~Alt<Key>l: vorDoCommand(refresh)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>Up: vorDoCommand(setFontSize, increase)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>osfUp: vorDoCommand(setFontSize, increase)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>Down: vorDoCommand(setFontSize, decrease)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>osfDown: vorDoCommand(setFontSize, decrease)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>SunCopy: vorDoCommand(copy)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>SunPaste: vorDoCommand(paste)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>SunCut: vorDoCommand(cut)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>d: vorDoCommand(deleteItem)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>d: vorDoCommand(deleteItem)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>f: vorDoCommand(findInObject)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>f: vorDoCommand(findInObject)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>g: vorDoCommand(findAgain)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>g: vorDoCommand(findAgain)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>a: vorDoCommand(selectAll)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>a: vorDoCommand(selectAll)\\n\\\n"
    " Meta ~Ctrl<Key>C: vorDoCommand(copy)\\n\\\n"
    " Alt ~Ctrl<Key>C: vorDoCommand(copy)\\n\\\n"
    " Meta ~Ctrl<Key>V: vorDoCommand(paste)\\n\\\n"
    " Alt ~Ctrl<Key>V: vorDoCommand(paste)\\n\\\n"
    " Meta ~Ctrl<Key>X: vorDoCommand(cut)\\n\\\n"
    " Alt ~Ctrl<Key>X: vorDoCommand(cut)\\n\\\n"
    " Meta ~Ctrl<Key>Y: vorDoCommand(paste)\\n\\\n"
    " Alt ~Ctrl<Key>Y: vorDoCommand(paste)\\n\\\n"
    " Meta ~Ctrl<Key>H: vorDoCommand(openHistory)\\n\\\n"
    " Alt ~Ctrl<Key>H: vorDoCommand(openHistory)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>m: vorDoCommand(composeMessage)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>m: vorDoCommand(composeMessage)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>n: vorDoCommand(openBrowser)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>n: vorDoCommand(openBrowser)\\n\\\n"
    " Meta ~Ctrl Shift<Key>n: vorDoCommand(newBlank)\\n\\\n"
    " Alt ~Ctrl Shift<Key>n: vorDoCommand(newBlank)\\n\\\n"
    " Meta ~Ctrl<Key>Q: vorDoCommand(exit)\\n\\\n"
    " Alt ~Ctrl<Key>Q: vorDoCommand(exit)\\n\\\n"
    " Meta ~Ctrl<Key>W: vorDoCommand(close)\\n\\\n"
    " Alt ~Ctrl<Key>W: vorDoCommand(close)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>1: vorDoCommand(openOrBringUpBrowser)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>1: vorDoCommand(openOrBringUpBrowser)\\n\\\n"
    " Meta ~Ctrl Shift<Key>1: vorDoCommand(openFolders)\\n\\\n"
    " Alt ~Ctrl Shift<Key>1: vorDoCommand(openFolders)\\n\\\n"
    " Meta ~Ctrl ~Shift<Key>2: vorDoCommand(openInbox)\\n\\\n"
    " Alt ~Ctrl ~Shift<Key>2: vorDoCommand(openInbox)\\n\\\n"
    " Meta ~Ctrl Shift<Key>2: vorDoCommand(openAddrBook)\\n\\\n"
    " Alt ~Ctrl Shift<Key>2: vorDoCommand(openAddrBook)\\n\\\n"
    " Meta ~Ctrl<Key>3: vorDoCommand(openEditor)\\n\\\n"
    " Alt ~Ctrl<Key>3: vorDoCommand(openEditor)\\n\\\n"
    " Meta ~Ctrl<Key>4: vorDoCommand(openCalendar)\\n\\\n"
    " Alt ~Ctrl<Key>4: vorDoCommand(openCalendar)\\n\\\n"
    " Meta ~Ctrl<Key>5: vorDoCommand(openConference)\\n\\\n"
    " Alt ~Ctrl<Key>5: vorDoCommand(openConference)\\n\\\n"
    " Meta ~Ctrl<Key>7: vorDoCommand(openRadio)\\n\\\n"
    " Alt ~Ctrl<Key>7: vorDoCommand(openRadio)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Prior: PageUp()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfPageUp: PageUp()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>Next: PageDown()\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>osfPageDown: PageDown()\\n\\\n"
    " ~Meta ~Alt ~Ctrl ~Shift<Key>osfHelp: vorDoCommand(manual)\\n\\\n"
    " ~Meta ~Alt ~Ctrl<Key>: vorDoCommand(insertKey)",
    "*editorDrawingArea.translations: #replace\\n\\\n"
    " <Btn3Down>: vorDoCommand(showPopup)\\n\\\n"
    " Shift<Btn1Down>: vorDoCommand(select, extend)\\n\\\n"
    " <Btn1Down>: vorDoClick(single, {, select, grab, }, double, {, objectIs, text, {, select, word, }, image, {, "
    "dialog, image, }, hrule, {, dialog, hrule, }, target, {, dialog, target, }, tag, {, dialog, tag, }, })\\n\\\n"
    " <Btn1Motion>: vorDoCommand(select, extend)\\n\\\n"
    " <Btn1Up>: vorDoCommand(select, end)\\n\\\n"
    " <Btn2Down>: vorDoCommand(paste, selection)\\n\\\n"
    " <Motion>: editor-motion()",

    // ---- The custom header editor ----
    "*editHdrDialog_popup.title: Corvanis: Customize Headers",
    "*editHdrDialog*editHdrLabel.labelString: Customize the message headers that you\\ncan search for and filter on.",
    "*editHdrDialog*new.labelString: New",
    "*editHdrDialog*new.mnemonic: N",
    "*editHdrDialog*new.tipString: Add a header name to the list",
    "*editHdrDialog*edit.labelString: Edit",
    "*editHdrDialog*edit.mnemonic: E",
    "*editHdrDialog*edit.tipString: Change the selected header name",
    "*editHdrDialog*delete.labelString: Delete",
    "*editHdrDialog*delete.mnemonic: D",
    "*editHdrDialog*delete.tipString: Remove the selected header names",
    // ---- The message list's context menu ----
    "*messagePopup*openSelected.labelString: Open Message",
    "*messagePopup*replyToSender.labelString: Reply to Sender",
    "*messagePopup*replyToAll.labelString: Reply to Sender and All Recipients",
    "*messagePopup*replyToNewsgroup.labelString: Reply to Group",
    "*messagePopup*replyToSenderAndNewsgroup.labelString: Reply to Sender and Group",
    "*messagePopup*forwardMessage.labelString: Forward",
    "*messagePopup*forwardMessageQuoted.labelString: Forward Quoted",
    "*messagePopup*addToAddressBook.labelString: Add to Address Book",
    // A submenu's shell hangs off the popup's shell, not its row column.
    "*popup_messagePopup*addSenderToAddressBook.labelString: Sender",
    "*popup_messagePopup*addAllToAddressBook.labelString: All",
    "*messagePopup*ignoreThread.labelString: Ignore Thread",
    "*messagePopup*watchThread.labelString: Watch Thread",
    "*messagePopup*fileSubmenu.labelString: File Message",
    "*messagePopup*copySubmenu.labelString: Copy Message",
    "*messagePopup*editMessage.labelString: Edit Message",
    "*messagePopup*deleteMessage.labelString: Delete Message",
    "*messagePopup*saveMessagesAs.labelString: Save Message As...",
    "*messagePopup*print.labelString: Print Message...",
    // ---- The message-list window ----
    "*MailThread*toolBar.getNewMessages.labelString: Get Msg",
    "*MailThread*toolBar.getNewMessages.tipString: Get new messages",
    "*MailThread*toolBar.composeMessage.labelString: New Msg",
    "*MailThread*toolBar.composeMessage.tipString: Compose a new message",
    "*MailThread*toolBar.composeArticle.labelString: New Msg",
    "*MailThread*toolBar.composeArticle.tipString: Compose a new article",
    "*MailThread*toolBar.replyToSender.labelString: Reply",
    "*MailThread*toolBar.replyToSender.tipString: Reply to the sender",
    "*MailThread*toolBar.replyToNewsgroup.labelString: Reply",
    "*MailThread*toolBar.replyToNewsgroup.tipString: Reply to the newsgroup",
    "*MailThread*toolBar.replyToAll.labelString: Reply All",
    "*MailThread*toolBar.replyToAll.tipString: Reply to the sender and all recipients",
    "*MailThread*toolBar.forwardMessage.labelString: Forward",
    "*MailThread*toolBar.forwardMessage.tipString: Forward the selected messages",
    "*MailThread*toolBar.copyMessage.labelString: File",
    "*MailThread*toolBar.copyMessage.tipString: Copy the selected messages to a folder",
    "*MailThread*toolBar.moveMessage.labelString: File",
    "*MailThread*toolBar.moveMessage.tipString: Move the selected messages to a folder",
    "*MailThread*toolBar.nextUnreadMessage.labelString: Next",
    "*MailThread*toolBar.nextUnreadMessage.tipString: Go to the next unread message",
    "*MailThread*toolBar.print.labelString: Print",
    "*MailThread*toolBar.print.tipString: Print the selected message",
    "*MailThread*toolBar.markMessageRead.labelString: Mark",
    "*MailThread*toolBar.markMessageRead.tipString: Mark the selected messages read",
    "*MailThread*toolBar.deleteAny.labelString: Delete",
    "*MailThread*toolBar.deleteAny.tipString: Delete the selected messages or folders",
    "*MailThread*toolBar.stopLoading.labelString: Stop",
    "*MailThread*toolBar.stopLoading.tipString: Stop loading",
    FE_MAIL_MENUBAR("*MailThread"),
    FE_MAIL_MENUBAR("*MailMsg"),
    "*sendNow_popup.title: Corvanis: Send Unsent Messages",
    // ---- The message window's attachment panel ----
    "*msgViewAttachPopup.open.labelString: Open",
    "*msgViewAttachPopup.open.mnemonic: O",
    "*msgViewAttachPopup.save.labelString: Save As...",
    "*msgViewAttachPopup.save.mnemonic: S",
    "*msgViewAttachPopup.properties.labelString: Properties...",
    "*msgViewAttachPopup.properties.mnemonic: P",
    "*attachmentProps_popup.title: Corvanis: Attachment Properties",
    "*attachmentProps*nameLabel.labelString: Name:",
    "*attachmentProps*typeLabel.labelString: Type:",
    "*attachmentProps*encLabel.labelString: Encoding:",
    "*attachmentProps*descLabel.labelString: Description:",
    "*bmFindForm*lookinLabel.labelString: Look in:",
    "*bmFindForm*nameToggle.labelString: Name",
    "*bmFindForm*locationToggle.labelString: Location",
    "*bmFindForm*descriptionToggle.labelString: Description",
    "*bmFindForm*wordToggle.labelString: Match Whole Word",
    "*bmFindForm*helptext.labelString: The search starts after the selected bookmark.",
    "*bookmarkProps_popup.title: Corvanis: Bookmark Properties",
    "*bookmarkProps*nameLabel.labelString: Name:",
    "*bookmarkProps*locationLabel.labelString: Location (URL):",
    "*bookmarkProps*descriptionLabel.labelString: Description:",
    "*bookmarkProps*lastvisitedLabel.labelString: Last Visited:",
    "*bookmarkProps*addedonLabel.labelString: Added On:",
    "*bookmarkProps*aliasButton.labelString: Select Aliases",
    "*bookmarksWhatsChanged_popup.title: Corvanis: What's New?",
    "*bookmarksWhatsChanged.applyLabelString: Start Checking",
    "*bookmarksWhatsChanged.okLabelString: Done",
    // ---- The composition window ----
    "*Composition.title: Corvanis Message Composition",
    "*Composition.iconName: Message Composition",
    "*Composition*navigationType: TAB_GROUP",
    "*Composition*XmText.highlightThickness: 2",
    "*Composition*XmTextField.highlightThickness: 2",
    "*Composition*fileMenu.labelString: File",
    "*Composition*fileMenu.mnemonic: F",
    "*Composition*editMenu.labelString: Edit",
    "*Composition*editMenu.mnemonic: E",
    "*Composition*viewMenu.mnemonic: V",
    "*Composition*toolsMenu.labelString: Tools",
    "*Composition*toolsMenu.mnemonic: T",
    "*Composition*newSubmenu.labelString: New",
    "*Composition*newSubmenu.mnemonic: N",
    "*Composition*saveMsg.labelString: Save",
    "*Composition*saveMsg.mnemonic: S",
    "*Composition*saveAsMenu.labelString: Save As",
    "*Composition*saveAsMenu.mnemonic: A",
    "*Composition*menuBar*saveAs.labelString: File...",
    "*Composition*saveAs.mnemonic: F",
    "*Composition*saveDraft.labelString: Draft",
    "*Composition*saveDraft.mnemonic: D",
    "*Composition*saveDraft.documentationString: Save this message in the Drafts folder to send later.",
    "*Composition*saveTemplate.labelString: Template",
    "*Composition*saveTemplate.mnemonic: T",
    "*Composition*saveTemplate.documentationString: Save this message in the Templates folder to use again.",
    "*Composition*toolBar*saveAs.labelString: As File...",
    "*Composition*toolBar*saveDraft.labelString: As Draft",
    "*Composition*toolBar*saveTemplate.labelString: As Template",
    "*Composition*attach.labelString: Attach",
    "*Composition*attach.mnemonic: t",
    "*Composition*attachFile.labelString: File...",
    "*Composition*attachFile.mnemonic: F",
    "*Composition*attachWebPage.labelString: Web Page...",
    "*Composition*attachWebPage.mnemonic: W",
    "*Composition*attachAddressBookCard.labelString: Personal Card (vCard)",
    "*Composition*attachAddressBookCard.mnemonic: P",
    "*Composition*sendMessageNow.labelString: Send Now",
    "*Composition*sendMessageNow.mnemonic: N",
    "*Composition*sendMessageLater.labelString: Send Later",
    "*Composition*sendMessageLater.mnemonic: L",
    "*Composition*quoteOriginalText.labelString: Quote Message",
    "*Composition*quoteOriginalText.mnemonic: Q",
    "*Composition*menuBar*addresseePicker.labelString: Select Addresses...",
    "*Composition*addresseePicker.mnemonic: t",
    "*Composition*addresseePicker.tipString: Select addresses",
    "*Composition*addresseePicker.documentationString: Select recipient addresses",
    "*Composition*toolBar.addresseePicker.labelString: Address",
    "*Composition*paste.labelString: Paste",
    "*Composition*paste.mnemonic: P",
    "*Composition*copy.labelString: Copy",
    "*Composition*copy.mnemonic: C",
    "*Composition*pasteAsQuoted.labelString: Paste as Quotation",
    "*Composition*pasteAsQuoted.mnemonic: Q",
    "*Composition*selectAll.labelString: Select All",
    "*Composition*selectAll.mnemonic: A",
    "*Composition*menuBar*findInObject.labelString: Find...",
    "*Composition*findAgain.labelString: Find Again",
    "*Composition*findAgain.mnemonic: g",
    "*Composition*searchAddress.labelString: Search Directory",
    "*Composition*searchAddress.mnemonic: D",
    "*Composition*autoComplOnOff.labelString: Do Not Complete Address",
    "*Composition*menuBar*autoComplOnOff.acceleratorText: Alt+D",
    "*Composition*menuBar*showComplPicker.labelString: Show Matching Addresses",
    "*Composition*showComplPicker.mnemonic: S",
    "*Composition*menuBar*showComplPicker.acceleratorText: Alt+J",
    "*autoComplOnCmdString: Do Not Complete Address",
    "*autoComplOffCmdString: Complete Address",
    "*Composition*editPreferences.labelString: Preferences...",
    "*Composition*editPreferences.mnemonic: e",
    "*Composition*showChrome.labelString: Show",
    "*Composition*showChrome.mnemonic: S",
    "*Composition*toggleNavigationToolbar.labelString: Message Toolbar",
    "*Composition*toggleAddressArea.labelString: Addressing Area",
    "*Composition*toggleAddressArea.tipString: Addressing Area",
    "*Composition*floatingTaskBarClose.labelString: Component Bar",
    "*Composition*toggleParagraphMarks.labelString: Paragraph Marks",
    "*Composition*viewAddresses.labelString: Address Pane",
    "*Composition*viewAttachments.labelString: Attachment Pane",
    "*Composition*viewOptions.labelString: Options Pane",
    "*Composition*wrapLongLines.labelString: Wrap Long Lines",
    "*Composition*spellCheck.labelString: Check Spelling...",
    "*Composition*spellCheck.mnemonic: S",
    "*Composition*toolBar.sendMessageNow.labelString: Send",
    "*Composition*toolBar.sendMessageNow.tipString: Send this message now",
    "*Composition*toolBar.quote.labelString: Quote",
    "*Composition*toolBar.quote.tipString: Quote the original message",
    "*Composition*toolBar.attach.labelString: Attach",
    "*Composition*toolBar.attach.tipString: Attach a file or web page",
    "*Composition*toolBar.options.labelString: Options",
    "*Composition*toolBar.options.tipString: Message options",
    "*Composition*toolBar.spellCheck.labelString: Spelling",
    "*Composition*toolBar.spellCheck.tipString: Check spelling",
    "*Composition*toolBar.save.labelString: Save",
    "*Composition*toolBar.save.tipString: Save this message",
    "*Composition*toolBar.viewSecurity.labelString: Security",
    "*Composition*toolBar.viewSecurity.tipString: Security of this message",
    "*Composition*toolBar.stopLoading.labelString: Stop",
    "*Composition*toolBar.stopLoading.tipString: Stop sending",
    "*Composition*toolBar.addresseePicker.tipString: Select addresses",
    "*subjectFormW*subjectLabel.labelString: Subject:",
    "*PriorityOption.labelString: Priority:",
    "*MessageActionOption.labelString: Format:",
    "*AttachmentEncodingOption.labelString: Use uuencode instead of MIME for attachments",
    "*TextEncodingOption.labelString: Use 8-bit instead of MIME-compliant encoding for the message text",
    "*optionForm*encrypted.labelString: Encrypted",
    "*optionForm*signed.labelString: Signed",
    "*optionForm*returnReceipt.labelString: Request return receipt",
    "*optionForm*leftMargin: 40",
    "*optionForm*rightMargin: 40",
    "*promptSubject_popup.title: Corvanis: Subject Prompt",
    "*promptSubject_popup*messageString: You did not give a subject to this message.\\nIf you would like to provide "
    "one, please type it now.",
    "*promptSubject_popup*OK.labelString: OK",
    "*promptSubject_popup*Cancel.labelString: Cancel",
    "*promptSubject_popup*clear.labelString: Clear",
    "*composeCloseWarning_popup.title: Corvanis: Message Not Sent",
    "*composeCloseWarning*yes.labelString: Yes",
    "*composeCloseWarning*no.labelString: No",
    "*composeCloseWarning*Cancel.labelString: Cancel",
    "*mailto_bodyText.rows: 25",
    "*mailto_bodyText.columns: 72",
    "*mailto_bodyText.scrollHorizontal: False",
    "*mailto_bodyText.wordWrap: True",
    "*CompletionPickerDlg_popup.title: Corvanis: Addresses Matching",
    "*CompletionPickerDlg*OK.labelString: OK",
    "*CompletionPickerDlg*Cancel.labelString: Cancel",
    "*CompletionPickerDlg*Help.labelString: Help",
    // The preferences dialog, its pages and sub-dialogs.
    "*prefs_popup.title: Corvanis: Preferences",
    "*prefs*fontList: -*-helvetica-medium-r-normal-*-*-120-*-*-*-*-iso8859-*",
    "*prefs*categoryList*fontList: -*-helvetica-medium-r-normal-*-*-120-*-*-*-*-iso8859-*",
    "*prefs*pageTitle.fontList: "
    "-*-helvetica-medium-r-normal-*-*-120-*-*-*-*-iso8859-*=NORMAL,-*-helvetica-bold-r-*-*-*-140-*-*-*-*-iso8859-*="
    "BOLD,-*-helvetica-medium-o-normal-*-*-120-*-*-*-*-iso8859-*=ITALIC",
    "*prefs*pageTitle.alignment: ALIGNMENT_BEGINNING",
    "*prefs.form.leftPane.topOffset: 8",
    "*prefs.form.leftPane.leftOffset: 8",
    "*prefs.form.leftPane.bottomOffset: 8",
    "*prefs.form.rightPane.leftOffset: 8",
    "*prefs.form.rightPane.rightOffset: 8",
    "*prefs.form.rightPane.bottomOffset: 8",
    "*prefs*pageForm.topOffset: 4",
    "*prefs*XmFrame.marginWidth: 8",
    "*prefs*XmFrame.marginHeight: 4",
    "*prefs*XmPushButtonGadget.marginWidth: 8",
    "*pref.category: Category",
    "*prefs*categoryLabel.labelString: Category",
    "*prefs*pageLabel.labelString:  ",
    "*prefs*pageTitle.labelString:  ",
    "*prefs*pendingLabel.labelString: These preferences are not available in this version.",
    "*pref.appearance: Appearance",
    "*prefDesc.appearance: Change the appearance of the display",
    "*pref.fonts: Fonts",
    "*prefDesc.fonts: Change the fonts in your display",
    "*pref.colors: Colors",
    "*prefDesc.colors: Change the colors in your display",
    "*pref.browser: Skeinwalk",
    "*prefDesc.browser: Specify the home page location",
    "*pref.lang: Languages",
    "*prefDesc.lang: View web pages in different languages",
    "*pref.applications: Applications",
    "*prefDesc.applications: Specify helper applications for different file types",
    "*pref.smart: Smart Browsing",
    "*prefDesc.smart: Configure browsing aids",
    "*pref.mailNews: Mail & Newsgroups",
    "*prefDesc.mailNews: Settings for Mail and Newsgroups",
    "*pref.identity: Identity",
    "*prefDesc.identity: Set your name, email address, and signature file",
    "*pref.mailServer: Mail Servers",
    "*prefDesc.mailServer: Specify servers for mail",
    "*pref.newsServer: Newsgroups Servers",
    "*prefDesc.newsServer: Specify your servers for reading newsgroups",
    "*pref.addressing: Addressing",
    "*prefDesc.addressing: Settings for addressing messages",
    "*pref.messages: Messages",
    "*prefDesc.messages: Choose settings for messages",
    "*pref.copies: Copies and Folders",
    "*prefDesc.copies: Copies, drafts, and templates",
    "*pref.htmlmail: Formatting",
    "*prefDesc.htmlMail: Message formatting",
    "*pref.readreceipts: Return Receipts",
    "*prefDesc.readReceipts: Settings for requesting or returning receipts.",
    "*pref.diskSpace: Disk Space",
    "*prefDesc.diskSpace: Manage the amount of disk space taken by messages",
    "*pref.liGeneral: Roaming User",
    "*prefDesc.liGeneral: Enter your server login information",
    "*pref.liServer: Server Information",
    "*prefDesc.liServer: Specify the Wayfold server information",
    "*pref.liFiles: Item Selection",
    "*prefDesc.liFiles: Specify which items to transfer",
    "*liGeneral*hint.labelString: Use Wayfold to retrieve your user profile information from\\nany place on the "
    "network.\\n\\nYour user profile information will then be retrieved from your\\nWayfold server each time on "
    "startup and transferred to the\\nserver on shutdown.",
    "*liGeneral*enableToggle.labelString: Enable Wayfold for this profile",
    "*liGeneral*userInfoLabel.labelString: Please enter your login information to be used when retrieving your\\nuser "
    "profile from your Wayfold server.",
    "*liGeneral*userLabel.labelString: User Name:",
    "*liGeneral*passwordLabel.labelString: Password:",
    "*liGeneral*savePasswordToggle.labelString: Remember my Wayfold password",
    "*liServer*frameLabel.labelString: Server Information",
    "*liServer*serverLabel.labelString: The information below is needed to connect to your Wayfold\\nserver.  If you "
    "do not know the information requested, please contact\\nyour system administrator.",
    "*liServer*ldapToggle.labelString: LDAP Directory Server",
    "*liServer*ldapAddrLabel.labelString: Address:",
    "*liServer*ldapBaseLabel.labelString: User DN:",
    "*liServer*httpToggle.labelString: HTTP Server",
    "*liServer*httpBaseLabel.labelString: Base URL:",
    "*liFiles*frameLabel.labelString: Items",
    "*liFiles*fileLabel.labelString: The user profile items selected below will be retrieved from your\\nWayfold "
    "server on startup and transferred to the server\\non shutdown.",
    "*liFiles*bookmarkToggle.labelString: Bookmarks",
    "*liFiles*cookiesToggle.labelString: Cookies",
    "*liFiles*filterToggle.labelString: Mail Filters",
    "*liFiles*addrbookToggle.labelString: Address Book",
    "*liFiles*prefsToggle.labelString: User Preferences",
    "*liFiles*historyToggle.labelString: History",
    "*liFiles*javasecToggle.labelString: Java Security",
    "*liFiles*certToggle.labelString: Certificates and Private Keys",
    "*liLogin_popup.title: Wayfold Login",
    "*liLogin*liLoginAdvancedButton.labelString: Options",
    "*liLogin*liLoginAdvancedButton.mnemonic: p",
    "*liLoginOptions_popup.title: Wayfold Options",
    "*liConflict*queryLabel.labelString: What would you like to do?",
    "*liConflict*alwaysToggle.labelString: Apply this decision to remaining items.",
    "*liConflict*alwaysToggle.mnemonic: A",
    "*pref.editor: Pagesmith",
    "*prefDesc.editor: Set general preferences for authoring Web pages",
    "*pref.editorAppearance: New Page Colors",
    "*prefDesc.editorAppearance: Choose default appearance of new Web pages",
    "*pref.editorPublish: Publish",
    "*prefDesc.editorPublish: Designate the default publishing location",
    "*pref.advanced: Advanced",
    "*prefDesc.advanced: Change preferences that affect the entire product",
    "*pref.cache: Cache",
    "*prefDesc.cache: Designate the size of the cache",
    "*pref.proxies: Proxies",
    "*prefDesc.proxies: Configure proxies to access the Internet",
    "*prefs*browserBoxLabel.labelString: Browser starts with",
    "*prefs*blankPage.labelString: Blank page",
    "*prefs*homePage.labelString: Home page",
    "*prefs*lastPage.labelString: Last page visited",
    "*prefs*homePageBoxLabel.labelString: Home page",
    "*prefs*homePageLabel.labelString: Clicking the Home button will take you to this page.",
    "*prefs*locLabel.labelString: Location:",
    "*prefs*browser*browse.labelString: Choose...",
    "*prefs*useCurrent.labelString: Use Current Page",
    "*prefs*historyBoxLabel.labelString: History",
    "*prefs*expireLabel.labelString: History expires after",
    "*prefs*daysLabel.labelString: days",
    "*prefs*expireNow.labelString: Clear History",
    "*expireNowMessage: This will mark all of your links as unfollowed.\\nProceed?",
    "*prefs*launchBoxLabel.labelString: On startup, launch",
    "*prefs*skeinwalk.labelString: Skeinwalk",
    "*prefs*postwright.labelString: Postwright Mailbox",
    "*prefs*forumline.labelString: Newsgroups",
    "*prefs*pagesmith.labelString: Page Pagesmith",
    "*prefs*toolbarBoxLabel.labelString: Show Toolbar As",
    "*prefs*picAndText.labelString: Pictures and Text",
    "*prefs*picOnly.labelString: Pictures Only",
    "*prefs*textOnly.labelString: Text Only",
    "*prefs*showTooltips.labelString: Show ToolTips",
    "*prefs*showTooltips.tipString: Toggle Toolbar Tips",
    "*prefs*colorBoxLabel.labelString: Colors",
    "*prefs*textColorLabel.labelString: Text:",
    "*prefs*bgColorLabel.labelString: Background:",
    "*prefs*useDefColors.labelString: Use Default",
    "*prefs*linksBoxLabel.labelString: Links",
    "*prefs*linksLabel.labelString: Unvisited Links:",
    "*prefs*vlinksLabel.labelString: Visited Links:",
    "*prefs*underline.labelString: Underline links",
    "*prefs*useColor.labelString: Sometimes a document will provide its own colors and background",
    "*prefs*useMyColor.labelString: Always use my colors, overriding document",
    "*prefs*showImage.labelString: Automatically load images and other data types\\n(Otherwise, click the Images "
    "button to load when needed)",
    "*prefs*enableJava.labelString: Enable Java",
    "*prefs*enableJs.labelString: Enable JavaScript",
    "*prefs*enableJsMailNews.labelString: Enable JavaScript for Mail and News",
    "*prefs*enableStyleSheet.labelString: Enable Style Sheets",
    "*prefs*emailAnonFtp.labelString: Send email address as anonymous FTP password",
    "*prefs*cookieBoxLabel.labelString: Cookies",
    "*prefs*alwaysAcceptCookie.labelString: Accept all cookies",
    "*prefs*noForeignCookie.labelString: Only accept cookies originating from the same server as\\nthe page being "
    "viewed",
    "*prefs*neverAcceptCookie.labelString: Do not accept or send cookies",
    "*prefs*warnCookie.labelString: Warn me before accepting a cookie",
    "*prefs*enableJsMailNews.marginLeft: 25",
    "*prefs*cacheLabel.labelString: The cache is used to keep local copies of frequently accessed docu-\\nments and "
    "thus reduce time connected to the network. The Reload\\nbutton will always compare the cache document to the "
    "network\\ndocument and show the most recent one. To load pages and images\\nfrom the network instead of the "
    "cache, press the Shift key and click\\nthe reload button.",
    "*prefs*diskLabel.labelString: Disk cache:",
    "*prefs*diskK.labelString: kBytes",
    "*prefs*clearDisk.labelString: Clear Disk Cache",
    "*prefs*memoryLabel.labelString: Memory cache:",
    "*prefs*memoryK.labelString: kBytes",
    "*prefs*clearMem.labelString: Clear Memory Cache",
    "*prefs*cacheDirLabel.labelString: Cache Folder:",
    "*prefs*cache*browse.labelString: Choose...",
    "*prefs*verifyLabel.labelString: Document in cache is compared to document on network",
    "*prefs*every.labelString: Every time",
    "*prefs*once.labelString: Once per session",
    "*prefs*never.labelString: Never",
    "*clearDiskCacheMessage: This will remove all the files currently in your disk cache.\\nContinue?",
    "*clearMemCacheMessage: This will remove all the files currently in your memory cache.\\nContinue?",
    "*prefs*proxiesLabel.labelString: A network proxy is used to provide additional security between your\\ncomputer "
    "and the Internet (usually along with a firewall) and/or to\\nincrease performance between networks by reducing "
    "redundant traffic\\nvia caching. Your system administrator can provide you with proper\\nproxy settings.",
    "*prefs*direct.labelString: Direct connection to the internet",
    "*prefs*manual.labelString: Manual proxy configuration",
    "*prefs*view.labelString: View...",
    "*prefs*auto.labelString: Automatic proxy configuration",
    "*prefs*config.labelString: Configuration location (URL)",
    "*prefs*reload.labelString: Reload",
    "*prefs*allMsgsBoxLabel.labelString: All Messages",
    "*prefs*maxMsgSize.labelString: Do not store messages locally that are larger than",
    "*prefs*k.labelString: kB",
    "*prefs*askThreshold.labelString: Automatically compact folders when it will save over",
    "*prefs*k2.labelString: kB",
    "*prefs*newsMsgsBoxLabel.labelString: Newsgroups Messages Only",
    "*prefs*newsMsgsLabel.labelString: When it's time to clean up messages:",
    "*prefs*keepNewsByAge.labelString: Keep messages which have arrived within the past",
    "*prefs*diskSpace*daysLabel.labelString: days",
    "*prefs*keepAllNews.labelString: Keep all messages",
    "*prefs*keepNewsByCount.labelString: Keep",
    "*prefs*msgsLabel.labelString: newest messages",
    "*prefs*keepUnreadNews.labelString: Keep only unread messages",
    "*prefs*rmMsgBodyToggle.labelString: Remove message bodies only older than",
    "*prefs*lang*langLabel.labelString: Choose in order of preference the language(s) in which you prefer to\\nview "
    "web pages. Web pages are sometimes available in serveral\\nlanguages. Skeinwalk presents the pages in the "
    "available language\\nyou most prefer.",
    "*prefs*addButton.labelString: Add...",
    "*prefs*lang*deleteButton.labelString: Delete",
    "*prefs*helperHeading.labelString: Description                          Handled By",
    "*prefs*newButton.labelString: New...",
    "*prefs*editButton.labelString: Edit...",
    "*prefs*appl*deleteButton.labelString: Delete",
    "*prefs*folderLabel.labelString: Download files to:",
    "*prefs*browseButton.labelString: Choose...",
    "*helperAppDeleteMessage: Are you sure you want to delete this MIME type? Any future\\nfiles of this type that you "
    "encounter will not be recognized\\nby Corvanis's plug-ins or Corvanis's helper applications.",
    "*prefsProxiesView_popup.title: Corvanis: View Manual Proxy Configuration",
    "*prefsProxiesView*proxyViewLabel1.labelString: You may configure a proxy and port number for each of the "
    "internet\\nprotocols that Corvanis supports.",
    "*prefsProxiesView*proxyViewLabel2.labelString: You may provide a list of domains that Corvanis should access "
    "directly,\\nrather than via the proxy:",
    "*prefsProxiesView*ftpProxyLabel.labelString: FTP Proxy:",
    "*prefsProxiesView*gopherProxyLabel.labelString: Gopher Proxy:",
    "*prefsProxiesView*httpProxyLabel.labelString: HTTP Proxy:",
    "*prefsProxiesView*httpsProxyLabel.labelString: Security Proxy:",
    "*prefsProxiesView*waisProxyLabel.labelString: WAIS Proxy:",
    "*prefsProxiesView*noProxyLabel.labelString: No Proxy for:",
    "*prefsProxiesView*socksHostLabel.labelString: SOCKS Host:",
    "*prefsProxiesView*ftpPortLabel.labelString: Port:",
    "*prefsProxiesView*gopherPortLabel.labelString: Port:",
    "*prefsProxiesView*httpPortLabel.labelString: Port:",
    "*prefsProxiesView*httpsPortLabel.labelString: Port:",
    "*prefsProxiesView*waisPortLabel.labelString: Port:",
    "*prefsProxiesView*socksPortLabel.labelString: Port:",
    "*prefsProxiesView*fontList: -*-helvetica-medium-r-normal-*-*-120-*-*-*-*-iso8859-*",
    "*prefsLang_popup.title: Corvanis: Add Languages",
    "*prefsLang*langLabel.labelString: Select the language you would like to add.\\n\\nLanguages:",
    "*prefsLang*langList.visibleItemCount: 15",
    "*prefsLang*otherLabel.labelString: Others:",
    "*prefsLang*fontList: -*-helvetica-medium-r-normal-*-*-120-*-*-*-*-iso8859-*",
    "*prefsApplEdit_popup.title: Corvanis: Application",
    "*prefsApplEdit*mimeTypesDescriptionLabel.labelString: Description:",
    "*prefsApplEdit*staticDescriptionLabel.labelString:  ",
    "*prefsApplEdit*mimeTypesLabel.labelString: MIMEType:",
    "*prefsApplEdit*mimeTypesSuffixLabel.labelString: Suffixes:",
    "*prefsApplEdit*defaultOutgoingToggle.labelString: Use this MIME as the outgoing default for these extensions.",
    "*prefsApplEdit*applEditFrameLabel.labelString: Handled By",
    "*prefsApplEdit*applEditSkeinwalk.labelString: Skeinwalk ",
    "*prefsApplEdit*applEditPlugin.labelString: Plug In:",
    "*prefsApplEdit*applEditApp.labelString: Application:",
    "*prefsApplEdit*applEditAppBrowse.labelString: Choose...",
    "*prefsApplEdit*applEditSave.labelString: Save To Disk",
    "*prefsApplEdit*applEditUnknown.labelString: Unknown:PromptUser",
    "*prefsApplEdit*fontList: -*-helvetica-medium-r-normal-*-*-120-*-*-*-*-iso8859-*",
    "*prefs*fontsBoxLabel.labelString: Fonts and Encodings",
    "*prefs*encodingLabel.labelString: For the Encoding:",
    "*prefs*proportionalLabel.labelString: Variable Width Font:",
    "*prefs*propSizeLabel.labelString: Size:",
    "*prefs*propSizeToggle.labelString: Allow Scaling",
    "*prefs*fixedLabel.labelString: Fixed Width Font:",
    "*prefs*fixedSizeLabel.labelString: Size:",
    "*prefs*fixedSizeToggle.labelString: Allow Scaling",
    "*prefs*useFontLabel.labelString: Sometimes a document will provide its own fonts.",
    "*prefs*useMyFont.labelString: Use my default fonts, overriding document-specified fonts ",
    "*prefs*useDocFontSelective.labelString: Use document-specified fonts, but disable Dynamic Fonts  ",
    "*prefs*useDocFontWhenever.labelString: Use document-specified fonts, including Dynamic Fonts  ",
    "*prefs*authorLabel.labelString: Author name:",
    "*prefs*autosaveEnable.labelString: Automatically save page every",
    "*prefs*minutes.labelString: minutes",
    "*prefs*locationLabel.labelString: Template for new page:",
    "*prefs*browseTemplate.labelString: Choose...",
    "*prefs*restoreDefault.labelString: Use Default",
    "*prefs*externalFrameTitle.labelString: External editors",
    "*prefs*htmlLabel.labelString: HTML source:",
    "*prefs*imageLabel.labelString: Images:",
    "*prefs*editor*browse.labelString: Choose...",
    "*prefs*linksAndImagesTitle.labelString: Links and images",
    "*prefs*linksAndImagesLabel.labelString: When saving remote documents and when inserting links and images:",
    "*prefs*linksToggle.labelString: Maintain links",
    "*prefs*imagesToggle.labelString: Keep images with document",
    "*prefs*linksInfo.labelString: Adjust links to work from the document's location. Links to local\\nfiles will work "
    "when local versions exist.",
    "*prefs*imagesInfo.labelString: Save copies of images to the document's location. Images will\\nalways appear in "
    "local versions of the document and when it is\\npublished.",
    "*prefs*linksAndImagesTip.labelString: Tip: Set both options if you will be using remote publishing.",
    "*prefs*publishTitle.labelString: Default publishing location",
    "*prefs*publishLabel.labelString: Publish to (FTP or HTTP):",
    "*prefs*browseLabel.labelString: Browse to (HTTP):",
    // The mail and news pages and their dialogs.
    "*prefs*mailnewsIdentity*idLabel.labelString: The information below is needed before you can send mail. If you "
    "do\\nnot know the information requested, please contact your system\\nadministrator or Internet Service Provider.",
    "*prefs*mailnewsIdentity*nameLabel.labelString: Your name:",
    "*prefs*mailnewsIdentity*emailAddrLabel.labelString: Email address:",
    "*prefs*mailnewsIdentity*replyToAddrLabel.labelString: Reply-to address (only needed if different from email "
    "address):",
    "*prefs*mailnewsIdentity*orgLabel.labelString: Organization:",
    "*prefs*mailnewsIdentity*sigFileLabel.labelString: Signature File:",
    "*prefs*mailnewsIdentity*browse.labelString: Choose...",
    "*prefs*mailnewsIdentity*attachCard.labelString: Attach my personal card to messages (as a vCard)",
    "*prefs*mailnewsIdentity*editCardButton.labelString: Edit Card...",
    "*prefs*mailnewsAddress*messageLabel.labelString: Pinpoint Addressing:",
    "*prefs*mailnewsAddress*completeLabel.labelString: Look for addresses in the following:",
    "*prefs*mailnewsAddress*completeABToggle.labelString: Address books.",
    "*prefs*mailnewsAddress*completeDirToggle.labelString: Directory server:",
    "*prefs*mailnewsAddress*conflictLabel.labelString: When there are multiple addresses found:",
    "*prefs*mailnewsAddress*conflictShowToggle.labelString: Show me a list of choices",
    "*prefs*mailnewsAddress*conflictAcceptToggle.labelString: Accept what I have typed",
    "*prefs*mailnewsAddress*onlyMatchLabel.labelString: If there is only one match in your personal address books:",
    "*prefs*mailnewsAddress*onlyMatchToggle.labelString: Use the address and do not search in the directory",
    "*prefs*mailnewsAddress*sortLabel.labelString: When displaying full names:",
    "*prefs*mailnewsAddress*sortFirstToggle.labelString: Show names using display name. (from address book card)",
    "*prefs*mailnewsAddress*sortLastToggle.labelString: Show names using last name, first name.",
    "*prefs*mailnewsHTML*useHTML.labelString: Message formatting",
    "*prefs*mailnewsHTML*useHTMLToggle.labelString: Use the HTML editor to compose messages.",
    "*prefs*mailnewsHTML*usePlainToggle.labelString: Use the plain text editor to compose messages.",
    "*prefs*mailnewsHTML*noHTML.labelString: When sending HTML messages to recipients who are not\\nlisted as being "
    "able to receive them:",
    "*prefs*mailnewsHTML*noHTMLAsk.labelString: Ask me what to do if the message has HTML formatting,\\notherwise "
    "send plain text.",
    "*prefs*mailnewsHTML*noHTMLText.labelString: Convert the message into plain text.\\n(may lose some formatting)",
    "*prefs*mailnewsHTML*noHTMLHTML.labelString: Send the message in HTML anyway\\n(some recipients may not be able "
    "to read it)",
    "*prefs*mailnewsHTML*noHTMLBoth.labelString: Send the message in plain text and HTML\\n(uses more disk space)",
    "*prefs*mailnewsHTML*noHTMLoverride.labelString: You can override these settings in any message through the\\n"
    "options panel of the message composition window.",
    "*prefs*mailnewsMessages*replyLabel.labelString: Forwarding and Replying to messages:",
    "*prefs*mailnewsMessages*forwardLabel.labelString: By default, forward messages:",
    "*prefs*mailnewsMessages*autoquoteToggle.labelString: Automatically quote the original message when replying",
    "*prefs*mailnewsMessages*wrapLabel.labelString: Message Wrapping:",
    "*prefs*mailnewsMessages*wrapToggle.labelString: Wrap incoming, plain text messages to window width",
    "*prefs*mailnewsMessages*wrapLengthLabel.labelString: Wrap outgoing, plain text messages at:",
    "*prefs*mailnewsMessages*wrapLengthAfterLabel.labelString: characters",
    "*prefs*mailnewsMessages*eightbitLabel.labelString: Send messages that use 8-bit characters:",
    "*prefs*mailnewsMessages*eightbitAsIsToggle.labelString: As is (does not work well with some mail servers)",
    "*prefs*mailnewsMessages*eightbitQuotedToggle.labelString: Using the \"quoted printable\" MIME encoding\\n(does "
    "not work well with some mail or newsgroup readers)",
    "*prefs*mailnewsCopies*mailCopies.labelString: When sending a mail message, automatically",
    "*prefs*mailnewsCopies*newsCopies.labelString: When sending a newsgroup message, automatically",
    "*prefs*mailnewsCopies*dtCopies.labelString: Storage for Drafts and Templates",
    "*prefs*mailnewsCopies*mailFccToggle.labelString: Place a copy in folder:",
    "*prefs*mailnewsCopies*newsFccToggle.labelString: Place a copy in folder:",
    "*prefs*mailnewsCopies*mailSelfToggle.labelString: BCC: self",
    "*prefs*mailnewsCopies*newsSelfToggle.labelString: BCC: self",
    "*prefs*mailnewsCopies*dSaveLabel.labelString: Keep drafts in:",
    "*prefs*mailnewsCopies*tSaveLabel.labelString: Keep templates in:",
    "*prefs*mailnewsCopies*mailOtherToggle.labelString: BCC other addresses:",
    "*prefs*mailnewsCopies*newsOtherToggle.labelString: BCC other addresses:",
    "*prefs*mailnewsCopies*mailChooseButton.labelString: Choose Folder ...",
    "*prefs*mailnewsCopies*newsChooseButton.labelString: Choose Folder ...",
    "*prefs*mailnewsCopies*dFccButton.labelString: Choose Folder ...",
    "*prefs*mailnewsCopies*tFccButton.labelString: Choose Folder ...",
    "*prefsMailFolderDialog_popup.title: Choose Folder",
    "*prefsMailFolderDialog*specificFolder.labelString: Other:",
    "*prefsMailFolderDialog*newFolder.labelString: New Folder...",
    "*prefs*mailnewsReceipts*requestReceiptsLabel.labelString: If I request a receipt when sending a message, I want",
    "*prefs*mailnewsReceipts*dsn.labelString: A delivery receipt from the receiving server (DSN)",
    "*prefs*mailnewsReceipts*mdn.labelString: A read receipt notify me when recipients display this message (MDN)",
    "*prefs*mailnewsReceipts*both.labelString: Both types of receipt",
    "*prefs*mailnewsReceipts*receiptsArriveLabel.labelString: When a receipt arrives",
    "*prefs*mailnewsReceipts*inbox.labelString: Leave it in my inbox",
    "*prefs*mailnewsReceipts*sentmail.labelString: Move it to my Sent Mail folder",
    "*prefs*mailnewsReceipts*receiveReceiptsLabel.labelString: When I receive a message and sender requested a "
    "receipt (MDN)",
    "*prefs*mailnewsReceipts*never.labelString: Never return a receipt",
    "*prefs*mailnewsReceipts*some.labelString: Return receipts for some messages",
    "*prefs*mailnewsReceipts*customizeButton.labelString: Customize...",
    "*prefsDialogReceipts.title: Customize Return Receipts",
    "*prefsDialogReceipts*instructLabel.labelString: When I receive a message and its sender requested a receipt\\n"
    "(MDN), send one in the following cases:",
    "*prefsDialogReceipts*mailingLabel.labelString: If I'm not in the To or CC list of the message\\n(as for a "
    "message to a mailing list):",
    "*prefsDialogReceipts*outsideLabel.labelString: If the message comes from outside the\\ndomain (domain here):",
    "*prefsDialogReceipts*otherLabel.labelString: In all other cases:",
    "*prefs*mailnews*quotedTextLabel.labelString: Plain quoted text beginning with \">\" is displayed with",
    "*prefs*mailnews*quotedTextStyleLabel.labelString: Style:",
    "*prefs*mailnews*quotedTextSizeLabel.labelString: Size:",
    "*prefs*mailnews*quotedTextColorLabel.labelString: Color:",
    "*prefs*mailnews*msgArticleLabel.labelString: Display plain text messages and articles with",
    "*prefs*mailnews*fixedWidthFont.labelString: Fixed width font",
    "*prefs*mailnews*varWidthFont.labelString: Variable width font",
    "*prefs*mailnews*rememberSelected.labelString: Remember the last selected message.",
    "*prefs*mailnews*reuseMsg.labelString: Double-clicking a message opens it in a new window.",
    "*prefs*mailnews*reuseThread.labelString: Double-clicking a folder or newsgroup opens it in a new window.",
    "*prefs*mailnews*confirmFolderTrash.labelString: Confirm when moving folders to the trash.",
    "*prefs*mailnews*newsBehaviorLabel.labelString: The Newsgroups menu item or button:",
    "*prefs*mailnews*newsInThreePaneToggle.labelString: Opens newsgroups in a Postwright window.",
    "*prefs*mailnews*newsInMessageCenterToggle.labelString: Opens the Message Center.",
    "*prefs*relatedFrame*relatedBoxLabel.labelString: Related Links",
    "*prefs*relatedFrame*enableRelated.labelString: Enable Related Links",
    "*prefs*relatedFrame*autoloadLabel.labelString: Automatically load related links:",
    "*prefs*relatedFrame*autoloadAlways.labelString: Always",
    "*prefs*relatedFrame*autoloadAdaptive.labelString: After First Use",
    "*prefs*relatedFrame*autoloadNever.labelString: Never",
    "*prefs*relatedFrame*excludedLabel.labelString: Enter a comma separated list of domain names for\\nwhose sites "
    "related items will never be loaded",
    "*prefs*keywordFrame*keywordBoxLabel.labelString: Internet Keywords",
    "*prefs*keywordFrame*enableKeywords.labelString: Enable Internet Keywords",
    "*prefs*mailnewsMserver*iServerFrame.incomingServerLabel.labelString: Incoming Mail Servers",
    "*prefs*mailnewsMserver*iServerBox.incomingServerLabel.labelString: To set server properties (such as checking "
    "for\\nnew messages automatically), select a server\\nand then click Edit.",
    "*prefs*mailnewsMserver*newButton.labelString: Add...",
    "*prefs*mailnewsMserver*editButton.labelString: Edit...",
    "*prefs*mailnewsMserver*deleteButton.labelString: Delete",
    "*prefs*mailnewsMserver*defaultButton.labelString: Set as Default",
    "*prefs*mailnewsMserver*oServerFrame.outgoingServerLabel.labelString: Outgoing Mail Server",
    "*prefs*mailnewsMserver*oServerBox*outgoingServerLabel.labelString: Outgoing mail (SMTP) server:",
    "*prefs*mailnewsMserver*serverUsernameLabel.labelString: Outgoing mail server user name:",
    "*prefs*mailnewsMserver*chooseSSLLabel.labelString: Use Secure Socket Layer (SSL) or TLS for outgoing messages:",
    "*prefs*mailnewsMserver*sslNever.labelString: Never",
    "*prefs*mailnewsMserver*sslIfPossible.labelString: If Possible",
    "*prefs*mailnewsMserver*sslAlways.labelString: Always",
    "*prefs*mailnewsMserver*localMailDirLabel.labelString: Local mail directory",
    "*prefs*mailnewsMserver*localMailDir.labelString: Directory: ",
    "*prefs*mailnewsMserver*chooseButton.labelString: Choose...",
    "*MailServerInfo.title: Corvanis: Mail server info",
    "*MailServerInfo*ServerName.labelString: Server Name:",
    "*MailServerInfo*ServerType.labelString: Server Type:",
    "*MailServerInfo*ServerUser.labelString: User Name:",
    "*MailServerInfo*popOption.labelString: POP",
    "*MailServerInfo*imapOption.labelString: IMAP",
    "*MailServerInfo*movemailOption.labelString: MoveMail",
    "*MailServerInfo*RememberPass.labelString: Remember password.",
    "*MailServerInfo*CheckMail.labelString: Check for mail every",
    "*MailServerInfo*MinuteLabel.labelString: minutes.",
    "*MailServerInfo*downloadToggle.labelString: Automatically download any new messages.",
    "*MailServerInfo*UseSSL.labelString: Use secure connection. (SSL)",
    "*MailServerInfo*deleteLabel.labelString: When I delete a message:",
    "*MailServerInfo*trashToggle.labelString: Move it to the Trash folder.\\n(It will be removed when I select 'Empty "
    "Trash')",
    "*MailServerInfo*markToggle.labelString: Mark it as deleted.\\n(It will be removed when I select 'Compact This "
    "Folder')",
    "*MailServerInfo*removeToggle.labelString: Remove it immediately.\\n(It can be restored by selecting Undo)",
    "*MailServerInfo*expungeExitToggle.labelString: Clean up (\"Expunge\") Inbox on Exit.",
    "*MailServerInfo*trashExitToggle.labelString: Empty Trash on Exit.",
    "*MailServerInfo*PathPrefsLabel.labelString: These preferences specify the different namespaces on your\\nIMAP "
    "server.",
    "*MailServerInfo*PersonalDir.labelString: Personal Namespace",
    "*MailServerInfo*PublicDir.labelString: Public (shared)",
    "*MailServerInfo*OtherUsers.labelString: Other Users",
    "*MailServerInfo*AllowServer.labelString: Allow server to override these namespaces",
    "*MailServerInfo*imapDirLabel.labelString: IMAP server directory:",
    "*MailServerInfo*useSubscriptions.labelString: Show only subscribed folders.",
    "*MailServerInfo*subfolderMessageToggle.labelString: Server supports folders that contain subfolders and "
    "messages.",
    "*MailServerInfo*LeaveMessages.labelString: Leave messages on server",
    "*MailServerInfo*deleteOnPopServer.labelString: When deleting a message locally, remove it from the server.",
    "*MailServerInfo*builtinToggle.labelString: Use built-in movemail",
    "*MailServerInfo*externalToggle.labelString: Use an external application:",
    "*MailServerInfo*appChoose.labelString: Choose..",
    "*prefs*mailnewsNServer*serverAddButton.labelString: Add...",
    "*prefs*mailnewsNServer*serverEditButton.labelString: Edit...",
    "*prefs*mailnewsNServer*serverDeleteButton.labelString: Delete",
    "*prefs*mailnewsNServer*serverDefaultButton.labelString: Set as Default",
    "*prefs*mailnewsNServer*sizeLimitToggle.labelString: Ask me before downloading more than ",
    "*prefs*mailnewsNServer*sizeLimit2.labelString: messages.",
    "*prefs*mailnewsNServer*localLabel.labelString: Newsgroup directory:",
    "*prefs*mailnewsNServer*chooseButton.labelString: Choose...",
    "*NewsServerInfo.title: Corvanis: News server",
    "*NewsServerInfo*serverLabel.labelString: Server:",
    "*NewsServerInfo*portLabel.labelString: Port:",
    "*NewsServerInfo*sslToggle.labelString: Support encrypted connections (SSL)",
    "*NewsServerInfo*passwordToggle.labelString: Always use name and password",
    FE_ADDRESS_BOOK_RESOURCES,
    FE_XDIALOGS_RESOURCES,
    FE_XFRAME_ENCODING_RESOURCES,
    nullptr,
};

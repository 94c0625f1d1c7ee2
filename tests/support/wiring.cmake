# The real front-end slots each test, fuzz and benchmark binary installs
# before its own doubles: the program's list is fe_InstallFrontEndServices
# (shell/feservices.cpp); a binary below the shell names here the installers
# of the folders whose code it runs, and cv_tests, cv_fuzz and cv_bench give
# it a source that calls them, in this order, early in static initialisation
# (FE_EARLY), so that the binary's own doubles, installed later, win. A
# binary named nowhere installs no real slot. Naming an installer links its
# file, and with it what that file calls.

# The header that declares each installer.
set(CV_WIRING_HEADERS
  lk_InstallNetScriptOps=docscript/lkscript.h
  GH_InstallNetHistoryOps=history/ghist.h
  IMG_InstallNetImageOps=image/imglib.h
  LO_InstallLowerLayerHooks=layout/layout.h
  MSG_InstallComposeServices=mail/compose/msgcompose.h
  MSG_InstallPaneComposeCalls=mail/compose/msgqueue.h
  MSG_InstallFormPostOps=mail/compose/msgsendhdr.h
  msg_InstallPaneServices=mail/panes/msgservices.h
  IMAP_InstallCachedMessageOps=mail/protocols/imap/imapload.h
  NET_InstallReplicationSlot=mail/protocols/ldap/ldaprepl.h
  NNTP_InstallCachedArticleOps=mail/protocols/nntp.h
  MIME_InstallNetCodecs=mime/mimecodec.h
  MIME_InstallNetPartNames=mime/mimedisp.h
  fe_InstallAboutPageSlots=shell/shellint.h
  fe_InstallAltMailSlots=shell/shellint.h
  fe_InstallBrowseSlots=shell/shellint.h
  fe_InstallCharsetSlots=shell/shellint.h
  fe_InstallContextSlots=shell/shellint.h
  fe_InstallEncodingSuffixSlots=shell/shellint.h
  fe_InstallGlobalTextSlot=shell/shellint.h
  fe_InstallGridCellSlots=shell/shellint.h
  fe_InstallHelperSlots=shell/shellint.h
  fe_InstallHostSlots=shell/shellint.h
  fe_InstallIdentitySlots=shell/shellint.h
  fe_InstallLoadSlot=shell/shellint.h
  fe_InstallLogoAnimationSlot=shell/shellint.h
  fe_InstallMainLoopSlot=shell/shellint.h
  fe_InstallMovemailSlot=shell/shellint.h
  fe_InstallShellWindowSlots=shell/shellint.h
  fe_InstallShutdownSlots=shell/shellint.h
  fe_InstallAddressingHook=xaddrbook/abaddressing.h
  fe_InstallAddressBookWindowSlots=xaddrbook/abframe.h
  fe_InstallComposePaneSlots=xcompose/xcslots.h
  fe_InstallFindSlots=xdialogs/xdcalls.h
  fe_InstallPrintSetupSlots=xdialogs/xdcalls.h
  fe_InstallEditorWindowTable=xeditor/xeslots.h
  fe_InstallScreenSlots=xframe/xframe.h
  fe_InstallBrowserWindowSlots=xframe/xfslots.h
  fe_InstallChromeFocusSlot=xframe/xfslots.h
  fe_InstallEncodingSlot=xframe/xfslots.h
  fe_InstallFileBrowserSlots=xframe/xfslots.h
  fe_InstallFrameStatusSlots=xframe/xfslots.h
  fe_InstallProgressSlots=xframe/xfslots.h
  fe_InstallSaveStreamSlots=xframe/xfslots.h
  fe_InstallDeliveryHookSlots=xmail/xmslots.h
  fe_InstallFolderWindowSlots=xmail/xmslots.h
  fe_InstallMailFileSlots=xmail/xmslots.h
  fe_InstallMailNoticeSlots=xmail/xmslots.h
  fe_InstallMailPasswordSlots=xmail/xmslots.h
  fe_InstallMailWindowSlots=xmail/xmslots.h
  fe_InstallFontSlots=xview/xvslots.h
  fe_InstallFormSlots=xview/xvslots.h
  fe_InstallGridViewSlots=xview/xvslots.h
  fe_InstallIconDataSlots=xview/xvslots.h
  fe_InstallLayerEventSlots=xview/xvslots.h
  fe_InstallRegionSlots=xview/xvslots.h
  fe_InstallScrollSlots=xview/xvslots.h
)

# cv_wiring(binary... INSTALL installer...): the installers those binaries run.
function(cv_wiring)
  cmake_parse_arguments(A "" "" "INSTALL" ${ARGN})
  foreach(binary IN LISTS A_UNPARSED_ARGUMENTS)
    set_property(GLOBAL PROPERTY CV_WIRING_${binary} ${A_INSTALL})
    set_property(GLOBAL APPEND PROPERTY CV_WIRED_BINARIES ${binary})
  endforeach()
endfunction()

# A binary named here that the build does not make would run without its
# slots unnoticed once it is made again under another name.
function(_cv_check_wiring)
  get_property(binaries GLOBAL PROPERTY CV_WIRED_BINARIES)
  foreach(binary IN LISTS binaries)
    if(binary MATCHES "_bench$" AND NOT CORVANIS_BENCH)
      continue()
    endif()
    if(NOT TARGET ${binary})
      message(FATAL_ERROR "tests/support/wiring.cmake names ${binary}, which no folder builds")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _cv_check_wiring)

# _cv_wiring(TARGET): the wiring source of a binary named by cv_wiring.
function(_cv_wiring target)
  get_property(installers GLOBAL PROPERTY CV_WIRING_${target})
  if(NOT installers)
    return()
  endif()
  set(includes "")
  set(calls "")
  foreach(fn IN LISTS installers)
    set(header "")
    foreach(entry IN LISTS CV_WIRING_HEADERS)
      if(entry MATCHES "^${fn}=(.*)$")
        set(header "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    if(NOT header)
      message(FATAL_ERROR "tests/support/wiring.cmake: no header for ${fn} (CV_WIRING_HEADERS)")
    endif()
    list(APPEND includes "#include \"${header}\"")
    string(APPEND calls "  ${fn}();\n")
  endforeach()
  list(REMOVE_DUPLICATES includes)
  list(SORT includes)
  list(JOIN includes "\n" includes)
  set(source "${CMAKE_BINARY_DIR}/wiring/${target}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// Made from tests/support/wiring.cmake: the real slots ${target} installs.
#include \"runtime/frontend/feservice.h\"
${includes}

static const FE_AtStart kWiring FE_EARLY([] {
${calls}});
" @ONLY)
  target_sources(${target} PRIVATE "${source}")
endfunction()

set(CV_WIRE_PAGES GH_InstallNetHistoryOps IMG_InstallNetImageOps LO_InstallLowerLayerHooks
  fe_InstallRegionSlots)
set(CV_WIRE_MIME MIME_InstallNetCodecs MIME_InstallNetPartNames)
set(CV_WIRE_MAIL IMAP_InstallCachedMessageOps NNTP_InstallCachedArticleOps msg_InstallPaneServices)
set(CV_WIRE_COMPOSE MSG_InstallFormPostOps MSG_InstallComposeServices)
set(CV_WIRE_VIEW fe_InstallFontSlots fe_InstallLayerEventSlots fe_InstallIconDataSlots fe_InstallFormSlots
  fe_InstallScrollSlots)
set(CV_WIRE_XMAIL fe_InstallDeliveryHookSlots fe_InstallMailFileSlots)
set(CV_WIRE_DIALOGS fe_InstallPrintSetupSlots fe_InstallFindSlots)
set(CV_WIRE_WINDOWS fe_InstallFrameStatusSlots fe_InstallSaveStreamSlots fe_InstallFileBrowserSlots
  fe_InstallProgressSlots fe_InstallChromeFocusSlot fe_InstallBrowserWindowSlots fe_InstallEncodingSlot)
set(CV_WIRE_MAIL_WINDOWS fe_InstallMailNoticeSlots fe_InstallMailPasswordSlots)

cv_wiring(xdialogs_tests
  INSTALL fe_InstallRegionSlots)
cv_wiring(convert_tests e2e_certwindow_tests e2e_install_tests e2e_java_archive_tests e2e_java_window_tests
  editor_spell_fuzz fuzz_plugins_post fuzz_xdialogs_pluginlist history_tests image_gif_fuzz image_jpeg_fuzz
  image_png_fuzz image_tests image_xbm_fuzz java_install_tests java_tests layout_flow_fuzz layout_layers_fuzz
  layout_readers_fuzz layout_table_fuzz layout_tests mail_pop3_reply_fuzz mail_smtp_reply_fuzz mime_vcard_fuzz
  net_about_fuzz net_cachevalue_fuzz net_colorer_fuzz net_cookie_fuzz net_dataurl_fuzz net_ftplist_fuzz
  net_ftpreply_fuzz net_gopher_fuzz net_gophermenu_fuzz net_helpmap_fuzz net_http_fuzz net_index_fuzz
  net_line_fuzz net_multipart_fuzz net_pacanswer_fuzz net_picslabel_fuzz net_proxychallenge_fuzz net_range_fuzz
  net_terminal_fuzz net_texthtml_fuzz net_typelines_fuzz net_unzip_fuzz net_url_fuzz plugins_tests
  security_ui_archive_fuzz security_ui_cipher_reply_fuzz security_ui_download_fuzz security_ui_pqg_fuzz
  security_ui_preenc_fuzz security_ui_reply_fuzz xdialogs_tests_bmglue xdialogs_tests_plugins
  xview_icon_file_fuzz
  INSTALL ${CV_WIRE_PAGES})
cv_wiring(folder_cacheline_fuzz imap_uidset_fuzz mail_imap_action_fuzz mail_imap_response_fuzz
  mail_imap_shell_fuzz mail_imap_url_fuzz news_files_fuzz
  INSTALL ${CV_WIRE_PAGES} IMAP_InstallCachedMessageOps)
cv_wiring(mail_nntp_response_fuzz
  INSTALL ${CV_WIRE_PAGES} NNTP_InstallCachedArticleOps)
cv_wiring(mime_mac_fuzz
  INSTALL ${CV_WIRE_PAGES} MIME_InstallNetCodecs)
cv_wiring(xview_font_names_fuzz
  INSTALL ${CV_WIRE_PAGES} fe_InstallFontSlots)
cv_wiring(fonts_fuzz fonts_tests fuzz_xdialogs_mailcap fuzz_xframe_dropdata fuzz_xframe_filename
  fuzz_xframe_layout fuzz_xframe_urlfile history_bookmarks_fuzz history_oldlist_fuzz history_paste_fuzz
  history_related_fuzz history_store_fuzz xdialogs_tests_widgets
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_XMAIL})
cv_wiring(mime_display_fuzz mime_tests mime_tree_fuzz mime_vcard_display_fuzz
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME})
cv_wiring(addrbook_containers_tests addrbook_servers_fuzz fuzz_roaming_state
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_XMAIL} lk_InstallNetScriptOps)
cv_wiring(fuzz_shell_animation
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_XMAIL} fe_InstallLogoAnimationSlot)
cv_wiring(fuzz_xframe_geometry
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_XMAIL})
cv_wiring(fuzz_xprefs_helpers fuzz_xprefs_record
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_XMAIL} fe_InstallFontSlots)
cv_wiring(mail_folders_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} IMAP_InstallCachedMessageOps)
cv_wiring(docscript_net_tests net_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} lk_InstallNetScriptOps)
cv_wiring(mail_ldappage_fuzz mail_protocols_ldap_tests mail_replurl_fuzz prefs_roaming_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_XMAIL} lk_InstallNetScriptOps NET_InstallReplicationSlot)
cv_wiring(mail_compose_fuzz
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_XMAIL} MSG_InstallFormPostOps)
cv_wiring(mail_protocols_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_XMAIL} IMAP_InstallCachedMessageOps
    NNTP_InstallCachedArticleOps)
cv_wiring(xview_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_VIEW} fe_InstallGridViewSlots)
cv_wiring(e2e_ssl_tests editor_address_fuzz editor_edit_fuzz editor_load_fuzz editor_manifest_fuzz
  editor_paste_fuzz editor_stream_fuzz editor_tests security_ui_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE})
cv_wiring(panes_receipt_fuzz panes_subscribe_fuzz panes_url_fuzz
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_XMAIL})
cv_wiring(xdialogs_tests_task
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_VIEW} fe_InstallPrintSetupSlots fe_InstallFindSlots)
cv_wiring(addrbook_panes_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_XMAIL} lk_InstallNetScriptOps)
cv_wiring(mail_panes_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_XMAIL} NET_InstallReplicationSlot)
cv_wiring(mail_draft_fuzz mail_quote_fuzz mail_recipients_fuzz mail_rows_fuzz
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_XMAIL})
cv_wiring(mail_compose_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_XMAIL}
    MSG_InstallPaneComposeCalls)
cv_wiring(e2e_install_window_tests fuzz_xframe_bmlabel fuzz_xframe_historyfile fuzz_xframe_objectis
  fuzz_xframe_remote xframe_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_VIEW} ${CV_WIRE_XMAIL}
    ${CV_WIRE_DIALOGS} ${CV_WIRE_WINDOWS})
cv_wiring(fuzz_xcompose_attachname
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_VIEW} ${CV_WIRE_XMAIL}
    ${CV_WIRE_DIALOGS} ${CV_WIRE_WINDOWS} ${CV_WIRE_MAIL_WINDOWS})
cv_wiring(xcompose_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_VIEW} ${CV_WIRE_XMAIL}
    ${CV_WIRE_DIALOGS} ${CV_WIRE_WINDOWS} ${CV_WIRE_MAIL_WINDOWS} fe_InstallComposePaneSlots)
cv_wiring(fuzz_xmail_filter fuzz_xprefs_servername xprefs_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_VIEW} ${CV_WIRE_XMAIL}
    ${CV_WIRE_DIALOGS} ${CV_WIRE_WINDOWS} ${CV_WIRE_MAIL_WINDOWS} fe_InstallFolderWindowSlots
    fe_InstallMailWindowSlots)
cv_wiring(xeditor_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_VIEW} ${CV_WIRE_XMAIL}
    ${CV_WIRE_DIALOGS} ${CV_WIRE_WINDOWS} ${CV_WIRE_MAIL_WINDOWS} fe_InstallComposePaneSlots
    fe_InstallEditorWindowTable)
cv_wiring(xmail_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_VIEW} ${CV_WIRE_XMAIL}
    ${CV_WIRE_DIALOGS} ${CV_WIRE_WINDOWS} ${CV_WIRE_MAIL_WINDOWS} MSG_InstallPaneComposeCalls
    fe_InstallFolderWindowSlots fe_InstallMailWindowSlots)
cv_wiring(xaddrbook_tests
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_VIEW} ${CV_WIRE_XMAIL}
    ${CV_WIRE_DIALOGS} ${CV_WIRE_WINDOWS} ${CV_WIRE_MAIL_WINDOWS} fe_InstallFolderWindowSlots
    fe_InstallMailWindowSlots fe_InstallComposePaneSlots fe_InstallAddressBookWindowSlots
    fe_InstallAddressingHook)
cv_wiring(fuzz_shell_lock fuzz_shell_remote
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_VIEW} ${CV_WIRE_XMAIL}
    ${CV_WIRE_DIALOGS} ${CV_WIRE_WINDOWS} ${CV_WIRE_MAIL_WINDOWS} lk_InstallNetScriptOps
    NET_InstallReplicationSlot MSG_InstallPaneComposeCalls fe_InstallGridViewSlots fe_InstallScreenSlots
    fe_InstallFolderWindowSlots fe_InstallMailWindowSlots fe_InstallComposePaneSlots fe_InstallEditorWindowTable
    fe_InstallAddressingHook fe_InstallIdentitySlots fe_InstallCharsetSlots fe_InstallShellWindowSlots
    fe_InstallHostSlots fe_InstallAboutPageSlots fe_InstallEncodingSuffixSlots fe_InstallContextSlots
    fe_InstallBrowseSlots fe_InstallGridCellSlots fe_InstallMainLoopSlot fe_InstallShutdownSlots
    fe_InstallLoadSlot fe_InstallMovemailSlot fe_InstallGlobalTextSlot fe_InstallLogoAnimationSlot
    fe_InstallHelperSlots fe_InstallAltMailSlots)

# Benchmarks.
cv_wiring(archive_bench colorer_bench diskcache_bench dnshelper_bench ftp_bench gopher_bench http_bench
  image_bench java_jri_bench java_net_bench layout_bench layout_flow_bench plugins_bench unzip_bench
  INSTALL ${CV_WIRE_PAGES})
cv_wiring(binhex_bench
  INSTALL ${CV_WIRE_PAGES} MIME_InstallNetCodecs)
cv_wiring(hostinfo_bench imap_bench imap_fetch_bench
  INSTALL ${CV_WIRE_PAGES} IMAP_InstallCachedMessageOps)
cv_wiring(fonts_bench history_bench notify_bench outline_bench
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_XMAIL})
cv_wiring(mime_bench
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME})
cv_wiring(outliner_bench
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_XMAIL})
cv_wiring(ldappage_bench
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_XMAIL} lk_InstallNetScriptOps NET_InstallReplicationSlot)
cv_wiring(xview_scroll_bench
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_VIEW})
cv_wiring(editor_bench editor_publish_bench editor_spell_bench editor_undo_bench
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE})
cv_wiring(imap_playback_bench pop3_bench
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_XMAIL})
cv_wiring(abcomplete_bench
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_XMAIL} lk_InstallNetScriptOps)
cv_wiring(imap_sentcopy_bench quote_bench smime_mail_bench
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_XMAIL})
cv_wiring(chrome_bench historywin_bench toolbar_bench
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_VIEW} ${CV_WIRE_XMAIL}
    ${CV_WIRE_DIALOGS} ${CV_WIRE_WINDOWS})
cv_wiring(editor_key_bench
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_VIEW} ${CV_WIRE_XMAIL}
    ${CV_WIRE_DIALOGS} ${CV_WIRE_WINDOWS} ${CV_WIRE_MAIL_WINDOWS} fe_InstallComposePaneSlots
    fe_InstallEditorWindowTable)
cv_wiring(searchwin_bench
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_VIEW} ${CV_WIRE_XMAIL}
    ${CV_WIRE_DIALOGS} ${CV_WIRE_WINDOWS} ${CV_WIRE_MAIL_WINDOWS} fe_InstallFolderWindowSlots
    fe_InstallMailWindowSlots)
cv_wiring(abwindow_bench
  INSTALL ${CV_WIRE_PAGES} ${CV_WIRE_MIME} ${CV_WIRE_MAIL} ${CV_WIRE_COMPOSE} ${CV_WIRE_VIEW} ${CV_WIRE_XMAIL}
    ${CV_WIRE_DIALOGS} ${CV_WIRE_WINDOWS} ${CV_WIRE_MAIL_WINDOWS} fe_InstallFolderWindowSlots
    fe_InstallMailWindowSlots fe_InstallComposePaneSlots fe_InstallAddressBookWindowSlots
    fe_InstallAddressingHook)

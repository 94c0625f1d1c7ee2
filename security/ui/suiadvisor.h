// The security advisor ("Security Info"): one raw HTML dialog whose page
// script draws an index and the selected page from variables written into
// the page; page buttons post the form back, OK saves the security
// preferences. The front end's Security button and about:security?advisor
// open it; about:security also serves the security banners.
#pragma once

#include <cstdint>
#include <string>

struct ViewContext;
struct URLRecord;
struct NetStream;
struct SecPkcs7Info;

// 0, or a negative code when it cannot open.
int SUI_ShowSecurityAdvisor(ViewContext* context, URLRecord* record);
void SUI_OpenAdvisorFromURL(ViewContext* context, const char* query);
// "image/gif" for the banners and logos, "advisor", or null.
const char* SUI_SecurityPageType(const char* query);
// Writes the banner or logo image; 0 or a negative status.
int SUI_WriteSecurityImage(const char* query, NetStream* stream, ViewContext* window);
// The about:security module (start-up).
void SUI_RegisterSecurityAboutModule();

// Pieces the tests read.
void SUI_AdvisorSize(int32_t screenWidth, int32_t screenHeight, int32_t* width, int32_t* height);
std::string SUI_QuoteScriptString(const char* text);
std::string SUI_AdvisorLabelVars();
// 0 none, 1 composition, 2 to 4 messages, 5 a page, 6 a mail folder and
// 7 a newsgroup.
int SUI_AdvisorContext(ViewContext* context, URLRecord* record);
// A certificate nickname with " (expired)" or " (not yet valid)" when so.
std::string SUI_NicknameWithValidity(const char* nickname, int validity);
// Removes those suffixes.
std::string SUI_StripValidity(const char* text);
// The bulk cipher of an encrypted message and its key size, as shown.
std::string SUI_AlgorithmOfContent(SecPkcs7Info* info);
// The variable block of an advisor for the window and record (tests).
std::string SUI_AdvisorVariablesFor(ViewContext* context, URLRecord* record);

extern const unsigned char kBanner_secure[1164];
extern const unsigned char kBanner_insecure[1132];
extern const unsigned char kBanner_mixed[1119];

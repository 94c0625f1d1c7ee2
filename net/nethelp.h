// Online help: guidewell: addresses name a help project and a topic; the
// project's map file ("help.hpf") says which page shows the topic and how
// the help window looks. The load engine rewrites the address into the
// map's and loads it for the help-map format; the converter reads the map
// until the topic and opens (or reuses) the help window on its page.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "net/netstream.h"

struct URLRecord;
struct ViewContext;

struct HelpFrameGroup {
  std::string source;
  std::string defaultWindow;
};

struct HelpMap {
  bool inIdMap = false;
  int32_t width = 400, height = 500;
  int32_t version = 1;
  std::string windowName;  // empty: "_HelpWindow"
  std::string topicAddress;
  std::string defaultAddress;
  std::string mapAddress;
  std::string topicId = "*";
  std::string line;
  std::string targetWindow;
  std::list<HelpFrameGroup> frameGroups;  // newest first
};

// The help of the program's own project ("corvanis/home" without a topic);
// without a context the front end's default window.
void NET_ShowHelp(ViewContext* context, const char* topic);
void NET_LoadHelpAddress(ViewContext* context, const char* helpId);
// Loads the map file and shows the topic in the help window.
void NET_LoadHelpMapFor(ViewContext* context, const char* mapAddress, const char* topic);
void NET_HelpLoadExit(URLRecord* record, int32_t status, ViewContext* context);
// Rewrites a guidewell: record into its map file's address; 1, or -207.
int NET_PrepareHelpLoad(URLRecord* record);
// The base address of the help files by "general.help_source.site", with a
// trailing "/".
std::string NET_HelpSourceAddress();
// One trimmed map line: 999 when it was the topic's entry, else 0.
int NET_ParseHelpMapLine(HelpMap* map, const std::string& line);
// Appends bytes and reads the complete lines: 999 once the topic was found.
int NET_HelpMapWrite(HelpMap* map, const char* bytes, int32_t length);
void NET_ShowHelpTopic(HelpMap* map, ViewContext* context);
NetStream* NET_HelpMapStream(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);

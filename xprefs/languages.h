// Accepted languages as the Languages page edits them: the known languages
// of the "languageRegionList" resource, and the stored ", "-separated tag
// list turned into entries and back.
#pragma once

#include <string>
#include <vector>

// One text per non-empty line, trimmed.
std::vector<std::string> fe_KnownLanguages(const std::string& resource);
// The tag of an entry for matching: the text after its last "[" up to the
// next "]" (the whole text without "[").
std::string fe_LanguageTag(const std::string& entry);
// Tags split at commas, blanks and tabs; a known language's text for a tag
// it carries, else the tag itself.
std::vector<std::string> fe_ParseAcceptLanguages(const std::string& stored, const std::vector<std::string>& known);
// Each entry's tag (an entry with "[" but no valid tag is skipped), joined
// with ", ".
std::string fe_JoinAcceptLanguages(const std::vector<std::string>& entries);

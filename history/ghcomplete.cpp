// Address completion from the global history: a walk over the store that
// examines a bounded number of records per call and resumes where it
// stopped, so typing never waits on a large history.
#include <strings.h>

#include <cstdlib>

#include "history/ghint.h"

namespace {

const char* const kTooGeneric[] = {"www.", "http://www.", "ftp.", "ftp://ftp.", "file:"};

// Where the path of an address begins: its first "/" after "://", or its
// first "/" when it names no scheme; npos when it has none.
size_t PathStart(const std::string& text) {
  size_t scheme = text.find("://");
  return scheme == std::string::npos ? text.find('/') : text.find('/', scheme + 3);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

int GH_CompleteURL(const char* typedText, char** out, bool restart, bool cycle) {
  GH_State& s = GH_StateOf();
  if (out) *out = nullptr;
  if (!s.urlMatching || !typedText || typedText[0] == '/' || !s.store || s.expiration <= 0) return 1;
  std::string typed = typedText;
  for (const char* generic : kTooGeneric)
    if (typed.size() <= std::strlen(generic) && strncasecmp(typed.c_str(), generic, typed.size()) == 0) return 3;
  bool typedScheme = typed.find("://") != std::string::npos;
  size_t typedPath = PathStart(typed);
  size_t typedHostLength = typedPath == std::string::npos ? typed.size() : typedPath;

  DBT k, v;
  int flag = R_NEXT;
  if (restart || s.staleForCompletion || !s.completionWalking) flag = R_FIRST;
  s.staleForCompletion = false;
  int examined = 0;
  for (;;) {
    if (examined >= s.completionLimit) {
      s.completionWalking = true;
      return 2;
    }
    if (s.store->seq(s.store, &k, &v, flag) != 0) break;
    flag = R_NEXT;
    examined++;
    std::string candidate(static_cast<const char*>(k.data), k.size);
    candidate.resize(std::strlen(candidate.c_str()));
    if (!typedScheme) {
      size_t slash = candidate.find('/');
      if (slash == std::string::npos || candidate.size() - slash < 2) continue;
      candidate.erase(0, slash + 2);
    }
    size_t path = PathStart(candidate);
    if (typedPath != std::string::npos) {
      char last = candidate.empty() ? 0 : candidate.back();
      if (!std::strchr("/LMPlmp", last) || last == 0 || path == std::string::npos) continue;
    }
    if (candidate.size() < typedHostLength || strncasecmp(candidate.c_str(), typed.c_str(), typedHostLength) != 0)
      continue;
    if (typedPath != std::string::npos) {
      // The typed path goes on from the typed host, so a longer host name
      // does not complete a shorter one's path.
      if (candidate.compare(typedHostLength, typed.size() - typedHostLength, typed, typedHostLength) != 0) continue;
    } else if (path != std::string::npos) {
      candidate.resize(path + 1);
    } else if (typedScheme) {
      continue;
    }
    if (EqualNoCase(candidate, typed) || (cycle && s.haveLastCompletion && EqualNoCase(candidate, s.lastCompletion))) {
      if (cycle) continue;
      s.haveLastCompletion = false;
      s.completionWalking = true;
      return 1;
    }
    s.lastCompletion = candidate;
    s.haveLastCompletion = true;
    s.completionWalking = true;
    if (out) *out = strdup(candidate.c_str());
    return 0;
  }
  s.completionWalking = false;
  if (!cycle) s.haveLastCompletion = false;
  return 1;
}

// Taking response chains apart: final results, entries, attribute types and
// values (plain, binary, or chosen by language option), counts and frees,
// result-code texts and error printing, and the feed of entries to an outside
// cache. Decoding always works on a copy of a message's element record.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "ldap/ldapint.h"

namespace {

struct CodeText {
  int code;
  const char* text;
};

const CodeText kErrorTexts[] = {
    {0, "Success"},
    {1, "Operations error"},
    {2, "Protocol error"},
    {3, "Timelimit exceeded"},
    {4, "Sizelimit exceeded"},
    {5, "Compare false"},
    {6, "Compare true"},
    {7, "Strong authentication not supported"},
    {8, "Strong authentication required"},
    {9, "Partial results and referral received"},
    {10, "Referral received"},
    {11, "Administrative limit exceeded"},
    {12, "Unavailable critical extension"},
    {13, "Confidentiality required"},
    {14, "SASL bind in progress"},
    {16, "No such attribute"},
    {17, "Undefined attribute type"},
    {18, "Inappropriate matching"},
    {19, "Constraint violation"},
    {20, "Type or value exists"},
    {21, "Invalid syntax"},
    {32, "No such object"},
    {33, "Alias problem"},
    {34, "Invalid DN syntax"},
    {35, "Object is a leaf"},
    {36, "Alias dereferencing problem"},
    {48, "Inappropriate authentication"},
    {49, "Invalid credentials"},
    {50, "Insufficient access"},
    {51, "DSA is busy"},
    {52, "DSA is unavailable"},
    {53, "DSA is unwilling to perform"},
    {54, "Loop detected"},
    {64, "Naming violation"},
    {65, "Object class violation"},
    {66, "Operation not allowed on nonleaf"},
    {67, "Operation not allowed on RDN"},
    {68, "Already exists"},
    {69, "Cannot modify object class"},
    {70, "Results too large"},
    {71, "Affects multiple servers"},
    {80, "Unknown error"},
    {81, "Can't contact LDAP server"},
    {82, "Local error"},
    {83, "Encoding error"},
    {84, "Decoding error"},
    {85, "Timed out"},
    {86, "Unknown authentication method"},
    {87, "Bad search filter"},
    {88, "User cancelled operation"},
    {89, "Bad parameter to an ldap routine"},
    {90, "Out of memory"},
    {91, "Can't connect to the LDAP server"},
    {92, "Not supported by this version of the LDAP protocol"},
    {93, "Requested LDAP control not found"},
    {94, "No results returned"},
    {95, "More results to return"},
    {96, "Client detected loop"},
    {97, "Referral hop limit exceeded"},
    {-1, nullptr},
};

const char* find_text(int code) {
  for (const CodeText* e = kErrorTexts; e->code != -1; ++e)
    if (e->code == code) return e->text;
  return nullptr;
}

bool ieq(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// A look-up scans the entry from its start. Past this many attributes the
// entry gets an index of where each type first stands, so that asking for
// every attribute of an entry stays linear however many the server sent.
constexpr int kScanBeforeIndex = 32;

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
using AttrIndex = std::map<std::string, size_t, CaseLess>;  // type -> place of its value set

AttrIndex* build_attr_index(const BerBuf* ber) {
  auto* index = new (std::nothrow) AttrIndex;
  if (!index) return nullptr;
  BerCopy c(ber);
  char* t = nullptr;
  for (const char* fmt = "{x{{a"; BER_Decode(&c.b, fmt, &t) != LBER_ERROR; fmt = "x}{a") {
    index->emplace(t, c.b.pos);  // the first of a repeated type is the one found
    LDC_Free(t);
    t = nullptr;
  }
  return index;
}

}  // namespace

void ldc_free_attr_index(LdcMessage* entry) {
  delete static_cast<AttrIndex*>(entry->lm_attrindex);
  entry->lm_attrindex = nullptr;
}

extern "C" {

const char* LDC_ErrorText(int code) {
  const char* t = find_text(code);
  return t ? t : "Unknown error";
}

int LDC_CountValues(char** vals) {
  int n = 0;
  while (vals && vals[n]) ++n;
  return n;
}

int LDC_CountBinaryValues(BerValue** vals) {
  int n = 0;
  while (vals && vals[n]) ++n;
  return n;
}

int LDC_CountControls(LdcControl** ctrls) {
  int n = 0;
  while (ctrls && ctrls[n]) ++n;
  return n;
}

void LDC_FreeValues(char** vals) {
  if (!vals) return;
  for (int i = 0; vals[i]; ++i) BER_Free(vals[i]);
  BER_Free(vals);
}

void LDC_FreeBinaryValues(BerValue** vals) { BER_FreeBerValues(vals); }

void LDC_FreeMods(LdcMod** mods, int freemods) {
  if (!mods) return;
  for (int i = 0; mods[i]; ++i) {
    LdcMod* m = mods[i];
    if (m->mod_op & LDC_MOD_BVALUES) LDC_FreeBinaryValues(m->mod_vals.modv_bvals);
    else LDC_FreeValues(m->mod_vals.modv_strvals);
    LDC_Free(m->mod_type);
    LDC_Free(m);
  }
  if (freemods) LDC_Free(mods);
}

void LDC_FreeBer(BerBuf* ber, int freebuf) { BER_FreeElement(ber, freebuf); }

}  // extern "C"

int LDC_ParseResultBer(LdcConnection* ld, int32_t msgtype, BerBuf* ber, int* code, char** matched, char** text,
                       char*** referrals, LdcControl*** sctrls) {
  BerCopy c(ber);
  int errcode = 0;
  char* m = nullptr;
  char* t = nullptr;
  char** refs = nullptr;
  LdcControl** ctrls = nullptr;
  int rc = 0;
  int version = ld ? ldc_version_of(ld) : 3;
  if (version >= 2) {
    if (BER_Decode(&c.b, "{iaa", &errcode, &m, &t) == LBER_ERROR) {
      rc = LDC_DECODING_ERROR;
    } else {
      size_t len;
      if (BER_PeekTag(&c.b, &len) == 0xA3) {
        int32_t r = referrals ? BER_Decode(&c.b, "v", &refs) : BER_Decode(&c.b, "x");
        if (r == LBER_ERROR) rc = LDC_DECODING_ERROR;
      }
      if (rc == 0 && msgtype == LDC_RES_BIND && BER_PeekTag(&c.b, &len) == 0x87) {
        if (BER_Decode(&c.b, "x") == LBER_ERROR) rc = LDC_DECODING_ERROR;
      }
      if (rc == 0 && msgtype == LDC_RES_EXTENDED) {
        if (BER_PeekTag(&c.b, &len) == 0x8A && BER_Decode(&c.b, "x") == LBER_ERROR) rc = LDC_DECODING_ERROR;
        if (rc == 0 && BER_PeekTag(&c.b, &len) == 0x8B && BER_Decode(&c.b, "x") == LBER_ERROR) rc = LDC_DECODING_ERROR;
      }
      if (rc == 0 && sctrls) {
        // The controls follow the protocol op; skipping the op whole keeps
        // fields this reader does not know from being taken for them.
        BerCopy c2(ber);
        if (BER_Decode(&c2.b, "x") == LBER_ERROR) rc = LDC_DECODING_ERROR;
        else rc = LDC_GetControls(&c2.b, &ctrls);
      }
    }
  } else {
    if (BER_Decode(&c.b, "{ia}", &errcode, &t) == LBER_ERROR) rc = LDC_DECODING_ERROR;
  }
  if (code) *code = errcode;
  if (matched) *matched = m;
  else LDC_Free(m);
  if (text) *text = t;
  else LDC_Free(t);
  if (referrals) *referrals = refs;
  else LDC_FreeValues(refs);
  if (sctrls) *sctrls = ctrls;
  else LDC_FreeControls(ctrls);
  return rc;
}

extern "C" {

int LDC_ParseResult(LdcConnection* ld, LdcMessage* res, int* code, char** matched, char** text, char*** referrals,
                    LdcControl*** sctrls, int freeit) {
  if (matched) *matched = nullptr;
  if (text) *text = nullptr;
  if (referrals) *referrals = nullptr;
  if (sctrls) *sctrls = nullptr;
  if (!ld || !res) return LDC_PARAM_ERROR;
  LdcMessage* lm = res;
  while (lm && (lm->lm_msgtype == LDC_RES_SEARCH_ENTRY || lm->lm_msgtype == LDC_RES_SEARCH_REFERENCE))
    lm = lm->lm_chain;
  if (!lm) {
    LDC_SetLastError(ld, LDC_NO_RESULTS_RETURNED, nullptr, nullptr);
    if (freeit) LDC_FreeMessage(res);
    return LDC_NO_RESULTS_RETURNED;
  }
  int errcode = 0;
  char* m = nullptr;
  char* t = nullptr;
  int rc = LDC_ParseResultBer(ld, lm->lm_msgtype, lm->lm_ber, &errcode, &m, &t, referrals, sctrls);
  if (rc == 0) {
    if (code) *code = errcode;
    if (matched) *matched = LDC_StrDup(m);
    if (text) *text = LDC_StrDup(t);
    for (LdcMessage* more = lm->lm_chain; more; more = more->lm_chain)
      if (more->lm_msgtype != LDC_RES_SEARCH_ENTRY && more->lm_msgtype != LDC_RES_SEARCH_REFERENCE) {
        rc = LDC_MORE_RESULTS_TO_RETURN;
        break;
      }
  }
  if (freeit) LDC_FreeMessage(res);
  ldc_lock(ld);
  LDC_SetLastError(ld, rc != 0 ? rc : errcode, m, t);
  ldc_unlock(ld);
  return rc;
}

int LDC_ResultCode(LdcConnection* ld, LdcMessage* res, int freeit) {
  int code = 0;
  int rc = LDC_ParseResult(ld, res, &code, nullptr, nullptr, nullptr, nullptr, freeit);
  return rc != 0 ? rc : code;
}

LdcMessage* LDC_FirstEntry(LdcConnection* ld, LdcMessage* chain) {
  if (!ld) return nullptr;
  for (LdcMessage* m = chain; m; m = m->lm_chain)
    if (m->lm_msgtype == LDC_RES_SEARCH_ENTRY) return m;
  return nullptr;
}

LdcMessage* LDC_NextEntry(LdcConnection* ld, LdcMessage* entry) {
  if (!ld || !entry) return nullptr;
  return LDC_FirstEntry(ld, entry->lm_chain);
}

int LDC_CountEntries(LdcConnection* ld, LdcMessage* chain) {
  if (!ld) return -1;
  int n = 0;
  for (LdcMessage* m = chain; m; m = m->lm_chain)
    if (m->lm_msgtype == LDC_RES_SEARCH_ENTRY) ++n;
  return n;
}

char* LDC_EntryDN(LdcConnection* ld, LdcMessage* entry) {
  if (!ld) return nullptr;
  if (!entry || entry->lm_msgtype != LDC_RES_SEARCH_ENTRY) {
    LDC_SetLastError(ld, LDC_PARAM_ERROR, nullptr, nullptr);
    return nullptr;
  }
  BerCopy c(entry->lm_ber);
  char* dn = nullptr;
  if (BER_Decode(&c.b, "{a", &dn) == LBER_ERROR) {
    LDC_SetLastError(ld, LDC_DECODING_ERROR, nullptr, nullptr);
    return nullptr;
  }
  return dn;
}

char* LDC_NextAttribute(LdcConnection* ld, LdcMessage* entry, BerBuf* iter) {
  (void)entry;
  if (!ld || !iter) return nullptr;
  char* type = nullptr;
  int err = 0;
  if (BER_Decode(iter, "{ax}", &type) == LBER_ERROR) {
    err = BER_Remaining(iter) ? LDC_DECODING_ERROR : 0;
    LDC_Free(type);
    type = nullptr;
  }
  LDC_SetLastError(ld, err, nullptr, nullptr);
  return type;
}

char* LDC_FirstAttribute(LdcConnection* ld, LdcMessage* entry, BerBuf** iter) {
  if (!ld) return nullptr;
  if (!entry || entry->lm_msgtype != LDC_RES_SEARCH_ENTRY || !iter) {
    LDC_SetLastError(ld, LDC_PARAM_ERROR, nullptr, nullptr);
    if (iter) *iter = nullptr;
    return nullptr;
  }
  BerBuf* it = BER_DupElement(entry->lm_ber);
  *iter = nullptr;
  if (!it) {
    LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
    return nullptr;
  }
  size_t len = 0;
  if (BER_Decode(it, "{xl{", &len) == LBER_ERROR || BER_SetOption(it, BER_OPT_REMAINING, &len) != 0) {
    BER_FreeElement(it, 0);
    LDC_SetLastError(ld, LDC_DECODING_ERROR, nullptr, nullptr);
    return nullptr;
  }
  char* type = LDC_NextAttribute(ld, entry, it);
  if (!type) {
    BER_FreeElement(it, 0);
    return nullptr;
  }
  *iter = it;
  return type;
}

}  // extern "C"

char** ldc_get_values_core(LdcConnection* ld, LdcMessage* entry, const char* type, int binary) {
  if (!ld) return nullptr;
  if (!entry || !type || entry->lm_msgtype != LDC_RES_SEARCH_ENTRY) {
    LDC_SetLastError(ld, LDC_PARAM_ERROR, nullptr, nullptr);
    return nullptr;
  }
  BerCopy c(entry->lm_ber);
  if (const auto* index = static_cast<const AttrIndex*>(entry->lm_attrindex)) {
    const auto at = index->find(type);
    if (at == index->end()) {
      LDC_SetLastError(ld, LDC_DECODING_ERROR, nullptr, nullptr);
      return nullptr;
    }
    c.b.pos = at->second;
  } else {
    char* t = nullptr;
    if (BER_Decode(&c.b, "{x{{a", &t) == LBER_ERROR) {
      LDC_SetLastError(ld, LDC_DECODING_ERROR, nullptr, nullptr);
      return nullptr;
    }
    for (int scanned = 1; !ieq(t, type); ++scanned) {
      LDC_Free(t);
      t = nullptr;
      if (scanned == kScanBeforeIndex && (entry->lm_attrindex = build_attr_index(entry->lm_ber)))
        return ldc_get_values_core(ld, entry, type, binary);
      if (BER_Decode(&c.b, "x}{a", &t) == LBER_ERROR) {
        LDC_SetLastError(ld, LDC_DECODING_ERROR, nullptr, nullptr);
        return nullptr;
      }
    }
    LDC_Free(t);
  }
  void* vals = nullptr;
  int32_t r = binary ? BER_Decode(&c.b, "[V]", reinterpret_cast<BerValue***>(&vals))
                     : BER_Decode(&c.b, "[v]", reinterpret_cast<char***>(&vals));
  if (r == LBER_ERROR) {
    LDC_SetLastError(ld, LDC_DECODING_ERROR, nullptr, nullptr);
    return nullptr;
  }
  LDC_SetLastError(ld, 0, nullptr, nullptr);
  return static_cast<char**>(vals);
}

namespace {

struct LangDesc {
  std::string base;
  std::string lang;  // upper case, without "lang-"
  std::vector<std::string> others;
  int lang_count = 0;
};

LangDesc parse_lang_subtypes(const char* desc) {
  LangDesc d;
  const char* semi = strchr(desc, ';');
  d.base.assign(desc, semi ? semi : desc + strlen(desc));
  while (semi) {
    const char* start = semi + 1;
    semi = strchr(start, ';');
    std::string opt(start, semi ? semi : start + strlen(start));
    if (opt.size() >= 5 && strncasecmp(opt.c_str(), "lang-", 5) == 0) {
      d.lang_count++;
      d.lang = opt.substr(5);
      for (auto& ch : d.lang) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    } else {
      d.others.push_back(opt);
    }
  }
  return d;
}

// Score of an entry's type against a wanted description: -1 no match, 0 a
// type without language, else the length of the matching language option.
int lang_match_length(const std::string& type, const LangDesc& want) {
  LangDesc have = parse_lang_subtypes(type.c_str());
  for (const std::string& o : want.others) {
    bool ok = false;
    for (const std::string& h : have.others)
      if (h.size() == o.size() && strcasecmp(h.c_str(), o.c_str()) == 0) ok = true;
    if (!ok) return -1;
  }
  if (have.lang_count == 0) return 0;
  const std::string& hl = have.lang;
  const std::string& wl = want.lang;
  if (hl == wl) return static_cast<int>(hl.size() + 5);
  if (hl.size() < wl.size() && wl.compare(0, hl.size(), hl) == 0 && wl[hl.size()] == '-')
    return static_cast<int>(hl.size() + 5);
  return -1;
}

void* get_lang_values(LdcConnection* ld, LdcMessage* entry, const char* desc, char** matched_type, int binary) {
  if (matched_type) *matched_type = nullptr;
  if (!ld) return nullptr;
  if (!entry || !desc || entry->lm_msgtype != LDC_RES_SEARCH_ENTRY) {
    LDC_SetLastError(ld, LDC_PARAM_ERROR, nullptr, nullptr);
    return nullptr;
  }
  LangDesc want = parse_lang_subtypes(desc);
  if (want.lang_count != 1) {
    if (matched_type) *matched_type = LDC_StrDup(desc);
    return ldc_get_values_core(ld, entry, desc, binary);
  }
  BerCopy c(entry->lm_ber);
  size_t len, eov;
  int best = 0;
  void* vals = nullptr;
  char* best_type = nullptr;
  int err = 0;
  if (BER_Decode(&c.b, "{x") == LBER_ERROR) {
    err = LDC_DECODING_ERROR;
  } else {
    int32_t tag = BER_FirstElement(&c.b, &len, &eov);
    for (; tag != LBER_END_OF_SEQ; tag = BER_NextElement(&c.b, &len, eov)) {
      char* t = nullptr;
      if (tag == LBER_ERROR || BER_Decode(&c.b, "{a", &t) == LBER_ERROR) {
        err = LDC_DECODING_ERROR;
        break;
      }
      size_t bl = want.base.size();
      bool base_ok = strncasecmp(t, want.base.c_str(), bl) == 0 && (t[bl] == 0 || t[bl] == ';');
      int score = base_ok ? lang_match_length(t, want) : -1;
      if (score > best) {
        void* nv = nullptr;
        int32_t r = binary ? BER_Decode(&c.b, "[V]}", reinterpret_cast<BerValue***>(&nv))
                           : BER_Decode(&c.b, "[v]}", reinterpret_cast<char***>(&nv));
        if (r == LBER_ERROR) {
          LDC_Free(t);
          err = LDC_DECODING_ERROR;
          break;
        }
        if (binary) LDC_FreeBinaryValues(static_cast<BerValue**>(vals));
        else LDC_FreeValues(static_cast<char**>(vals));
        vals = nv;
        LDC_Free(best_type);
        best_type = t;
        best = score;
      } else {
        LDC_Free(t);
        if (BER_Decode(&c.b, "x}") == LBER_ERROR) {
          err = LDC_DECODING_ERROR;
          break;
        }
      }
    }
  }
  if (!vals && !err) err = LDC_DECODING_ERROR;
  if (err && vals) {
    if (binary) LDC_FreeBinaryValues(static_cast<BerValue**>(vals));
    else LDC_FreeValues(static_cast<char**>(vals));
    vals = nullptr;
    LDC_Free(best_type);
    best_type = nullptr;
  }
  if (matched_type) *matched_type = best_type;
  else LDC_Free(best_type);
  ldc_lock(ld);
  LDC_SetLastError(ld, err, nullptr, nullptr);
  ldc_unlock(ld);
  return vals;
}

}  // namespace

extern "C" {

char** LDC_GetValues(LdcConnection* ld, LdcMessage* entry, const char* type) {
  return ldc_get_values_core(ld, entry, type, 0);
}

BerValue** LDC_GetBinaryValues(LdcConnection* ld, LdcMessage* entry, const char* type) {
  return reinterpret_cast<BerValue**>(ldc_get_values_core(ld, entry, type, 1));
}

char** LDC_GetLangValues(LdcConnection* ld, LdcMessage* entry, const char* desc, char** matched_type) {
  return static_cast<char**>(get_lang_values(ld, entry, desc, matched_type, 0));
}

BerValue** LDC_GetLangBinaryValues(LdcConnection* ld, LdcMessage* entry, const char* desc, char** matched_type) {
  return static_cast<BerValue**>(get_lang_values(ld, entry, desc, matched_type, 1));
}

void LDC_PrintError(LdcConnection* ld, const char* prefix) {
  char line[1024];
  const char* sep = prefix ? ": " : "";
  if (!prefix) prefix = "";
  if (!ld) {
    // snprintf truncates: a long prefix never overflows the line.
    snprintf(line, sizeof line, "%s%s%s\n", prefix, sep, strerror(errno));
    BER_PrintError(line);
    return;
  }
  ldc_lock(ld);
  char *matched = nullptr, *text = nullptr;
  int code = LDC_GetLastError(ld, &matched, &text);
  const char* t = find_text(code);
  if (!t) {
    snprintf(line, sizeof line, "%s%sNot an LDAP errno %d\n", prefix, sep, code);
    BER_PrintError(line);
  } else {
    if (code == LDC_CONNECT_ERROR)
      snprintf(line, sizeof line, "%s%s%s - %s\n", prefix, sep, t, strerror(ldc_get_errno(ld)));
    else snprintf(line, sizeof line, "%s%s%s\n", prefix, sep, t);
    BER_PrintError(line);
    if (matched && *matched) {
      snprintf(line, sizeof line, "%s%smatched: %s\n", prefix, sep, matched);
      BER_PrintError(line);
    }
    if (text && *text) {
      snprintf(line, sizeof line, "%s%sadditional info: %s\n", prefix, sep, text);
      BER_PrintError(line);
    }
  }
  ldc_unlock(ld);
}

}  // extern "C"

void LDC_CacheFeedEntry(LdcConnection* ld, LdcMessage* msg) {
  if (!msg || msg->lm_msgtype != LDC_RES_SEARCH_ENTRY || !ld->cache.lcf_add) return;
  // One slot per attribute, the time stamp and the terminating null.
  LdcMod** mods = nullptr;
  size_t n = 0, cap = 0;
  bool failed = false;
  BerBuf* it = nullptr;
  for (char* a = LDC_FirstAttribute(ld, msg, &it); a; a = LDC_NextAttribute(ld, msg, it)) {
    if (n + 2 >= cap) {
      LdcMod** nm = static_cast<LdcMod**>(LDC_Realloc(mods, (cap + 5) * sizeof(LdcMod*)));
      if (!nm) {
        LDC_Free(a);
        failed = true;
        break;
      }
      mods = nm;
      cap += 5;
    }
    LdcMod* m = static_cast<LdcMod*>(LDC_Calloc(1, sizeof(LdcMod)));
    if (!m) {
      LDC_Free(a);
      failed = true;
      break;
    }
    m->mod_op = LDC_MOD_BVALUES;
    m->mod_type = a;
    m->mod_vals.modv_bvals = LDC_GetBinaryValues(ld, msg, a);
    mods[n++] = m;
    mods[n] = nullptr;
  }
  if (it) BER_FreeElement(it, 0);
  if (!failed && LDC_GetLastError(ld, nullptr, nullptr) != 0) failed = true;
  if (!failed && n + 2 > cap) {
    LdcMod** nm = static_cast<LdcMod**>(LDC_Realloc(mods, (n + 2) * sizeof(LdcMod*)));
    if (nm) mods = nm;
    else failed = true;
  }
  if (failed) {
    if (mods) mods[n] = nullptr;
    LDC_FreeMods(mods, 1);
    return;
  }
  char stamp[32];
  snprintf(stamp, sizeof stamp, "%ld", static_cast<long>(time(nullptr)));
  BerValue sv{strlen(stamp), stamp};
  BerValue* svl[2] = {&sv, nullptr};
  LdcMod cached;
  cached.mod_op = LDC_MOD_BVALUES;
  cached.mod_type = const_cast<char*>("cachedtime");
  cached.mod_vals.modv_bvals = svl;
  mods[n] = &cached;
  mods[n + 1] = nullptr;
  char* dn = LDC_EntryDN(ld, msg);
  // The hook owns the DN and the list; the time stamp lives only for the call.
  ld->cache.lcf_add(ld, -1, LDC_RES_SEARCH_ENTRY, dn, mods);
}

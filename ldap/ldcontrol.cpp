// Controls: list encoding for requests, reading from results and entries,
// the server-side sort and virtual-list-view controls, and search
// references.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ldap/ldapint.h"

namespace {

LdcControl* find_control(LdcControl** ctrls, const char* oid) {
  for (int i = 0; ctrls && ctrls[i]; ++i)
    if (ctrls[i]->ldctl_oid && strcmp(ctrls[i]->ldctl_oid, oid) == 0) return ctrls[i];
  return nullptr;
}

}  // namespace

int LDC_PutControls(LdcConnection* ld, LdcControl** ctrls, int closeseq, BerBuf* ber) {
  if (!ctrls) ctrls = ld->sctrls;
  bool any = ctrls && ctrls[0];
  if (any && ldc_version_of(ld) <= 2) {
    for (int i = 0; ctrls[i]; ++i)
      if (ctrls[i]->ldctl_iscritical) {
        LDC_SetLastError(ld, LDC_NOT_SUPPORTED, nullptr, nullptr);
        return LDC_NOT_SUPPORTED;
      }
    any = false;  // non-critical controls are left out on version 2
  }
  if (any) {
    if (BER_Encode(ber, "t{", 0xA0) == -1) goto enc_error;
    for (int i = 0; ctrls[i]; ++i) {
      LdcControl* c = ctrls[i];
      if (BER_Encode(ber, "{s", c->ldctl_oid ? c->ldctl_oid : "") == -1) goto enc_error;
      if (c->ldctl_iscritical && BER_Encode(ber, "b", 1) == -1) goto enc_error;
      if (c->ldctl_value.bv_val && BER_Encode(ber, "o", c->ldctl_value.bv_val, c->ldctl_value.bv_len) == -1)
        goto enc_error;
      if (BER_Encode(ber, "}") == -1) goto enc_error;
    }
    if (BER_Encode(ber, "}") == -1) goto enc_error;
  }
  if (closeseq && BER_Encode(ber, "}") == -1) goto enc_error;
  return 0;
enc_error:
  LDC_SetLastError(ld, LDC_ENCODING_ERROR, nullptr, nullptr);
  return LDC_ENCODING_ERROR;
}

int LDC_GetControls(BerBuf* ber, LdcControl*** out) {
  *out = nullptr;
  if (BER_Remaining(ber) == 0) return 0;
  size_t len, eov;
  if (BER_PeekTag(ber, &len) != 0xA0) return 0;
  LdcControl** list = nullptr;
  size_t n = 0, cap = 0;
  int32_t tag = BER_FirstElement(ber, &len, &eov);
  int rc = 0;
  for (; tag != LBER_END_OF_SEQ; tag = BER_NextElement(ber, &len, eov)) {
    if (tag == LBER_ERROR) {
      rc = LDC_DECODING_ERROR;
      break;
    }
    if (n + 1 >= cap) {
      LdcControl** nl = static_cast<LdcControl**>(LDC_Realloc(list, (cap + 5) * sizeof(LdcControl*)));
      if (!nl) {
        rc = LDC_NO_MEMORY;
        break;
      }
      list = nl;
      cap += 5;
      list[n] = nullptr;
    }
    LdcControl* c = static_cast<LdcControl*>(LDC_Calloc(1, sizeof(LdcControl)));
    if (!c) {
      rc = LDC_NO_MEMORY;
      break;
    }
    list[n++] = c;
    list[n] = nullptr;
    size_t seqend;
    size_t l;
    if (BER_SkipTag(ber, &l) == LBER_ERROR) {
      rc = LDC_DECODING_ERROR;
      break;
    }
    seqend = ber->pos + l;
    if (BER_Decode(ber, "a", &c->ldctl_oid) == LBER_ERROR) {
      rc = LDC_DECODING_ERROR;
      break;
    }
    if (ber->pos < seqend && BER_PeekTag(ber, &l) == 0x01) {
      if (BER_Decode(ber, "b", &c->ldctl_iscritical) == LBER_ERROR) {
        rc = LDC_DECODING_ERROR;
        break;
      }
    }
    if (ber->pos < seqend && BER_PeekTag(ber, &l) == 0x04) {
      if (BER_Decode(ber, "o", &c->ldctl_value) == LBER_ERROR) {
        rc = LDC_DECODING_ERROR;
        break;
      }
    }
    if (ber->pos > seqend) {
      rc = LDC_DECODING_ERROR;
      break;
    }
    ber->pos = seqend;
  }
  if (rc != 0) {
    LDC_FreeControls(list);
    return rc;
  }
  *out = list;
  return 0;
}

int LDC_CopyControlInto(LdcControl* target, const LdcControl* c) {
  if (!target || !c) return LDC_PARAM_ERROR;
  memset(target, 0, sizeof *target);
  target->ldctl_iscritical = c->ldctl_iscritical;
  if (c->ldctl_oid && !(target->ldctl_oid = LDC_StrDup(c->ldctl_oid))) return LDC_NO_MEMORY;
  if (c->ldctl_value.bv_val) {
    target->ldctl_value.bv_val = static_cast<char*>(LDC_Malloc(c->ldctl_value.bv_len + 1));
    if (!target->ldctl_value.bv_val) {
      LDC_Free(target->ldctl_oid);
      target->ldctl_oid = nullptr;
      return LDC_NO_MEMORY;
    }
    memcpy(target->ldctl_value.bv_val, c->ldctl_value.bv_val, c->ldctl_value.bv_len);
    target->ldctl_value.bv_val[c->ldctl_value.bv_len] = 0;
    target->ldctl_value.bv_len = c->ldctl_value.bv_len;
  }
  return 0;
}

int LDC_CopyControls(LdcConnection* ld, LdcControl*** field, LdcControl** list) {
  LDC_FreeControls(*field);
  *field = nullptr;
  int n = LDC_CountControls(list);
  if (n == 0) return 0;
  LdcControl** copy = static_cast<LdcControl**>(LDC_Calloc(n + 1, sizeof(LdcControl*)));
  if (!copy) goto nomem;
  for (int i = 0; i < n; ++i) {
    copy[i] = LDC_DupControl(list[i]);
    if (!copy[i]) {
      LDC_FreeControls(copy);
      goto nomem;
    }
  }
  *field = copy;
  return 0;
nomem:
  LDC_SetLastError(ld, LDC_NO_MEMORY, nullptr, nullptr);
  return -1;
}

int LDC_ParseReferenceBer(LdcConnection* ld, BerBuf* ber, char*** urls, LdcControl*** ctrls) {
  (void)ld;
  if (ctrls) *ctrls = nullptr;
  if (urls) *urls = nullptr;
  BerCopy c(ber);
  char** list = nullptr;
  int rc = 0;
  if (BER_Decode(&c.b, "{v", &list) == LBER_ERROR) {
    rc = LDC_DECODING_ERROR;
  } else if (ctrls) {
    rc = LDC_GetControls(&c.b, ctrls);
  }
  if (urls && rc == 0) *urls = list;
  else LDC_FreeValues(list);
  return rc;
}

extern "C" {

void LDC_FreeControl(LdcControl* c) {
  if (!c) return;
  LDC_Free(c->ldctl_oid);
  LDC_Free(c->ldctl_value.bv_val);
  LDC_Free(c);
}

void LDC_FreeControls(LdcControl** list) {
  if (!list) return;
  for (int i = 0; list[i]; ++i) LDC_FreeControl(list[i]);
  LDC_Free(list);
}

LdcControl* LDC_DupControl(const LdcControl* c) {
  if (!c) return nullptr;
  LdcControl* d = static_cast<LdcControl*>(LDC_Malloc(sizeof(LdcControl)));
  if (!d) return nullptr;
  if (LDC_CopyControlInto(d, c) != 0) {
    LDC_Free(d);
    return nullptr;
  }
  return d;
}

int LDC_GetEntryControls(LdcConnection* ld, LdcMessage* entry, LdcControl*** ctrls) {
  if (ctrls) *ctrls = nullptr;
  if (!ld) return LDC_PARAM_ERROR;
  if (!entry || entry->lm_msgtype != LDC_RES_SEARCH_ENTRY || !ctrls) {
    LDC_SetLastError(ld, LDC_PARAM_ERROR, nullptr, nullptr);
    return LDC_PARAM_ERROR;
  }
  BerCopy c(entry->lm_ber);
  int rc;
  // The entry's op holds the DN and the attributes; controls follow the op.
  if (BER_Decode(&c.b, "x") == LBER_ERROR) rc = LDC_DECODING_ERROR;
  else rc = LDC_GetControls(&c.b, ctrls);
  LDC_SetLastError(ld, rc, nullptr, nullptr);
  return rc;
}

int LDC_BuildControl(const char* oid, BerBuf* ber, int freeber, int critical, LdcControl** out) {
  BerValue* bv = nullptr;
  if (ber && BER_Flatten(ber, &bv) != 0) {
    if (freeber) BER_FreeElement(ber, 1);
    return LDC_NO_MEMORY;
  }
  if (freeber && ber) BER_FreeElement(ber, 1);
  LdcControl* c = static_cast<LdcControl*>(LDC_Calloc(1, sizeof(LdcControl)));
  if (!c || !(c->ldctl_oid = LDC_StrDup(oid))) {
    LDC_Free(c);
    BER_FreeBerValue(bv);
    return LDC_NO_MEMORY;
  }
  if (bv) {
    c->ldctl_value = *bv;
    BER_Free(bv);
  }
  c->ldctl_iscritical = critical;
  *out = c;
  return 0;
}

int LDC_CreateSortControl(LdcConnection* ld, LdcSortKey** keys, int critical, LdcControl** out) {
  if (!ld) return LDC_PARAM_ERROR;
  if (!keys || !out) {
    LDC_SetLastError(ld, LDC_PARAM_ERROR, nullptr, nullptr);
    return LDC_PARAM_ERROR;
  }
  ldc_lock(ld);
  BerBuf* ber;
  int rc = LDC_NewRequestBer(ld, &ber);
  if (rc == 0) {
    bool bad = BER_Encode(ber, "{") == -1;
    for (int i = 0; !bad && keys[i]; ++i) {
      LdcSortKey* k = keys[i];
      bad = BER_Encode(ber, "{s", k->sk_attrtype ? k->sk_attrtype : "") == -1;
      if (!bad && k->sk_matchruleoid) bad = BER_Encode(ber, "ts", 0x80, k->sk_matchruleoid) == -1;
      if (!bad) bad = k->sk_reverseorder ? BER_Encode(ber, "tb}", 0x81, 1) == -1 : BER_Encode(ber, "}") == -1;
    }
    if (!bad) bad = BER_Encode(ber, "}") == -1;
    if (bad) {
      BER_FreeElement(ber, 1);
      rc = LDC_ENCODING_ERROR;
    } else {
      rc = LDC_BuildControl(LDC_CONTROL_SORTREQUEST, ber, 1, critical, out);
    }
  }
  LDC_SetLastError(ld, rc, nullptr, nullptr);
  ldc_unlock(ld);
  return rc;
}

int LDC_ParseSortResponse(LdcConnection* ld, LdcControl** ctrls, int* result, char** attribute) {
  if (!ld || !result) {
    if (ld) LDC_SetLastError(ld, LDC_PARAM_ERROR, nullptr, nullptr);
    return LDC_PARAM_ERROR;
  }
  ldc_lock(ld);
  int rc = 0;
  if (attribute) *attribute = nullptr;
  LdcControl* c = find_control(ctrls, LDC_CONTROL_SORTRESPONSE);
  if (!c) {
    rc = LDC_CONTROL_NOT_FOUND;
  } else {
    BerBuf* ber = BER_InitFromBerValue(&c->ldctl_value);
    if (!ber) {
      rc = LDC_NO_MEMORY;
    } else {
      int code = 0;
      size_t len;
      if (BER_Decode(ber, "{i", &code) == LBER_ERROR) {
        rc = LDC_DECODING_ERROR;
      } else {
        *result = code;
        if (BER_PeekTag(ber, &len) == 0x80) {
          char* attr = nullptr;
          int t;
          if (BER_Decode(ber, "ta", &t, &attr) == LBER_ERROR) {
            rc = LDC_DECODING_ERROR;
          } else if (attribute) {
            *attribute = attr;
          } else {
            LDC_Free(attr);
          }
        }
      }
      BER_FreeElement(ber, 1);
    }
  }
  LDC_SetLastError(ld, rc, nullptr, nullptr);
  ldc_unlock(ld);
  return rc;
}

}  // extern "C"

static int parse_sort_key(const char* text, size_t n, LdcSortKey** out) {
  size_t i = 0;
  int reverse = 0;
  while (i < n && (text[i] == ' ' || text[i] == '-')) {
    if (text[i] == '-') reverse = 1;
    ++i;
  }
  size_t ts = i;
  while (i < n && text[i] != ' ' && text[i] != ':') ++i;
  if (i == ts) return -1;
  std::string type(text + ts, i - ts);
  std::string rule;
  bool has_rule = false;
  if (i < n && text[i] == ':') {
    ++i;
    size_t rs = i;
    while (i < n && text[i] != ' ') ++i;
    if (i > rs) {
      rule.assign(text + rs, i - rs);
      has_rule = true;
    }
  }
  LdcSortKey* k = static_cast<LdcSortKey*>(LDC_Calloc(1, sizeof(LdcSortKey)));
  if (!k) return LDC_NO_MEMORY;
  k->sk_attrtype = LDC_StrDup(type.c_str());
  k->sk_matchruleoid = has_rule ? LDC_StrDup(rule.c_str()) : nullptr;
  k->sk_reverseorder = reverse;
  if (!k->sk_attrtype || (has_rule && !k->sk_matchruleoid)) {
    LDC_Free(k->sk_attrtype);
    LDC_Free(k->sk_matchruleoid);
    LDC_Free(k);
    return LDC_NO_MEMORY;
  }
  *out = k;
  return 0;
}

extern "C" {

void LDC_FreeSortKeyList(LdcSortKey** keys) {
  if (!keys) return;
  for (int i = 0; keys[i]; ++i) {
    LDC_Free(keys[i]->sk_attrtype);
    LDC_Free(keys[i]->sk_matchruleoid);
    LDC_Free(keys[i]);
  }
  LDC_Free(keys);
}

int LDC_CreateSortKeyList(LdcSortKey*** out, const char* text) {
  if (!out) return LDC_PARAM_ERROR;
  *out = nullptr;
  if (!text) return LDC_PARAM_ERROR;
  // Words are separated by blanks.
  std::vector<std::pair<size_t, size_t>> words;
  for (size_t i = 0; text[i];) {
    while (text[i] == ' ') ++i;
    if (!text[i]) break;
    size_t s = i;
    while (text[i] && text[i] != ' ') ++i;
    words.emplace_back(s, i - s);
  }
  if (words.empty()) return LDC_PARAM_ERROR;
  LdcSortKey** keys = static_cast<LdcSortKey**>(LDC_Calloc(words.size() + 1, sizeof(LdcSortKey*)));
  if (!keys) return LDC_NO_MEMORY;
  for (size_t w = 0; w < words.size(); ++w) {
    int rc = parse_sort_key(text + words[w].first, words[w].second, &keys[w]);
    if (rc != 0) {
      LDC_FreeSortKeyList(keys);
      return rc;
    }
  }
  *out = keys;
  return 0;
}

int LDC_CreateVLVControl(LdcConnection* ld, const LdcVLVRequest* req, LdcControl** out) {
  if (!ld) return LDC_PARAM_ERROR;
  if (!req || !out) {
    LDC_SetLastError(ld, LDC_PARAM_ERROR, nullptr, nullptr);
    return LDC_PARAM_ERROR;
  }
  ldc_lock(ld);
  BerBuf* ber;
  int rc = LDC_NewRequestBer(ld, &ber);
  if (rc == 0) {
    bool bad = BER_Encode(ber, "{ii", req->ldvlv_before_count, req->ldvlv_after_count) == -1;
    if (!bad) {
      if (req->ldvlv_attrvalue)
        bad = BER_Encode(ber, "to}", 0x81, req->ldvlv_attrvalue, strlen(req->ldvlv_attrvalue)) == -1;
      else bad = BER_Encode(ber, "t{ii}}", 0xA0, req->ldvlv_offset, req->ldvlv_count) == -1;
    }
    if (bad) {
      BER_FreeElement(ber, 1);
      rc = LDC_ENCODING_ERROR;
    } else {
      rc = LDC_BuildControl(LDC_CONTROL_VLVREQUEST, ber, 1, 1, out);
    }
  }
  LDC_SetLastError(ld, rc, nullptr, nullptr);
  ldc_unlock(ld);
  return rc;
}

int LDC_ParseVLVResponse(LdcConnection* ld, LdcControl** ctrls, int* target_pos, int* count, int* result) {
  if (!ld) return LDC_PARAM_ERROR;
  int rc = 0;
  if (ldc_version_of(ld) <= 2) {
    rc = LDC_NOT_SUPPORTED;
  } else {
    LdcControl* c = find_control(ctrls, LDC_CONTROL_VLVRESPONSE);
    if (!c) {
      rc = LDC_CONTROL_NOT_FOUND;
    } else {
      BerBuf* ber = BER_InitFromBerValue(&c->ldctl_value);
      if (!ber) {
        rc = LDC_NO_MEMORY;
      } else {
        int pos = 0, cnt = 0, res = 0;
        if (BER_Decode(ber, "{iie}", &pos, &cnt, &res) == LBER_ERROR) {
          rc = LDC_DECODING_ERROR;
        } else {
          if (target_pos) *target_pos = pos;
          if (count) *count = cnt;
          if (result) *result = res;
        }
        BER_FreeElement(ber, 1);
      }
    }
  }
  if (rc != 0) LDC_SetLastError(ld, rc, nullptr, nullptr);
  return rc;
}

LdcMessage* LDC_FirstReference(LdcConnection* ld, LdcMessage* chain) {
  if (!ld) return nullptr;
  for (LdcMessage* m = chain; m; m = m->lm_chain)
    if (m->lm_msgtype == LDC_RES_SEARCH_REFERENCE) return m;
  return nullptr;
}

LdcMessage* LDC_NextReference(LdcConnection* ld, LdcMessage* ref) {
  if (!ld || !ref) return nullptr;
  return LDC_FirstReference(ld, ref->lm_chain);
}

int LDC_CountReferences(LdcConnection* ld, LdcMessage* chain) {
  if (!ld) return -1;
  int n = 0;
  for (LdcMessage* m = chain; m; m = m->lm_chain)
    if (m->lm_msgtype == LDC_RES_SEARCH_REFERENCE) ++n;
  return n;
}

int LDC_ParseReference(LdcConnection* ld, LdcMessage* ref, char*** urls, LdcControl*** ctrls, int freeit) {
  if (!ld || !ref || ref->lm_msgtype != LDC_RES_SEARCH_REFERENCE) return LDC_PARAM_ERROR;
  int rc = LDC_ParseReferenceBer(ld, ref->lm_ber, urls, ctrls);
  LDC_SetLastError(ld, rc, nullptr, nullptr);
  if (freeit) LDC_FreeMessage(ref);
  return rc;
}

}  // extern "C"

// In-memory search result cache shared by attached handles. Searches are
// keyed by a CRC-32 of a normalised text of the request; the text itself is
// kept with each record, so a hit needs the whole request to match, not only
// its checksum. Records expire after a time to live and the least recently
// used ones are evicted to stay under the size limit.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "ldap/ldapint.h"

namespace {

enum { LIST_CACHED = 0, LIST_LRU = 1, LIST_PENDING = 2 };

struct Entry {
  char* base;
  uint32_t key;
  char* keytext;
  time_t created;
  LdcMessage* chain;
  uint32_t bytes;
  LdcConnection* ld;
  int32_t msgid;
  Entry* next[3];
  Entry* prev[3];
  Entry* slot_next;
  bool in_results;
  bool in_pending;
};

struct Attachment {
  LdcConnection* ld;
  Attachment* next;
};

constexpr uint32_t kCacheBytes = 104;
constexpr uint32_t kAttachBytes = 8;
constexpr uint32_t kRecordBytes = 61;
constexpr uint32_t kMessageBytes = 24 + 1236;

}  // namespace

struct LdcCache {
  long ttl;
  unsigned long sizelimit;
  uint32_t in_use;
  uint32_t evictable;
  char** basedns;
  LdcThreadHooks hooks;
  void* lock;
  Attachment* attached;
  size_t nslots;
  Entry** results;
  Entry** pending;
  Entry* head[3];
  Entry* tail[3];
};

namespace {

void cache_lock(LdcCache* c) {
  if (c->lock && c->hooks.mutex_lock) c->hooks.mutex_lock(c->lock);
}
void cache_unlock(LdcCache* c) {
  if (c->lock && c->hooks.mutex_unlock) c->hooks.mutex_unlock(c->lock);
}

size_t table_size(unsigned long sizelimit) {
  unsigned long limit = sizelimit ? sizelimit : 131072;
  long n = static_cast<long>(static_cast<double>(limit / 1236) / 1.5);
  if (n % 2 == 0) n += 1;
  for (long d = 3; d < n / 2; ++d) {
    if (n % d == 0) {
      n += 2;
      d = 3;  // the loop's increment makes the next divisor tried 4
    }
  }
  return static_cast<size_t>(n > 0 ? n : 1);
}

void list_link_head(LdcCache* c, Entry* e, int l) {
  e->prev[l] = nullptr;
  e->next[l] = c->head[l];
  if (c->head[l]) c->head[l]->prev[l] = e;
  c->head[l] = e;
  if (!c->tail[l]) c->tail[l] = e;
}

void list_unlink(LdcCache* c, Entry* e, int l) {
  if (e->prev[l]) e->prev[l]->next[l] = e->next[l];
  else if (c->head[l] == e) c->head[l] = e->next[l];
  else return;  // not on this list
  if (e->next[l]) e->next[l]->prev[l] = e->prev[l];
  else c->tail[l] = e->prev[l];
  e->next[l] = e->prev[l] = nullptr;
}

size_t pending_slot(LdcCache* c, LdcConnection* ld) {
  uintptr_t a = reinterpret_cast<uintptr_t>(ld);
  uint32_t v = static_cast<uint32_t>(a);
  v = (v << 20) | (v >> 12);
  return v % c->nslots;
}

void slot_remove(Entry** table, size_t slot, Entry* e) {
  for (Entry** pp = &table[slot]; *pp; pp = &(*pp)->slot_next)
    if (*pp == e) {
      *pp = e->slot_next;
      e->slot_next = nullptr;
      return;
    }
}

uint32_t message_bytes(const LdcMessage* m) {
  size_t len = m->lm_ber ? m->lm_ber->end : 0;
  return kMessageBytes + static_cast<uint32_t>(len > 1024 ? len : 0);
}

void free_entry(LdcCache* c, Entry* e) {
  if (e->in_results) slot_remove(c->results, e->key % c->nslots, e);
  if (e->in_pending) slot_remove(c->pending, pending_slot(c, e->ld), e);
  for (int l = 0; l < 3; ++l) list_unlink(c, e, l);
  c->in_use -= std::min(c->in_use, e->bytes);
  c->evictable -= std::min(c->evictable, e->bytes);
  LDC_FreeMessage(e->chain);
  LDC_Free(e->base);
  LDC_Free(e->keytext);
  LDC_Free(e);
}

// Makes room for bytes; 0 or 4 when they cannot fit.
int adjust_size(LdcCache* c, uint32_t bytes) {
  if (c->sizelimit && c->in_use + bytes > c->sizelimit) {
    if (bytes > c->evictable) return LDC_SIZELIMIT_EXCEEDED;
    while (c->in_use + bytes > c->sizelimit) {
      Entry* victim = c->tail[LIST_LRU];
      if (!victim) return LDC_SIZELIMIT_EXCEEDED;
      free_entry(c, victim);
    }
  }
  c->in_use += bytes;
  return 0;
}

bool expired(LdcCache* c, Entry* e) { return c->ttl > 0 && time(nullptr) - e->created >= c->ttl; }

LdcMessage* copy_message(const LdcMessage* m, int32_t msgid) {
  LdcMessage* n = static_cast<LdcMessage*>(LDC_Calloc(1, sizeof(LdcMessage)));
  if (!n) return nullptr;
  n->lm_msgid = msgid;
  n->lm_msgtype = m->lm_msgtype;
  n->lm_fromcache = m->lm_fromcache;
  if (m->lm_ber) {
    BerBuf* b = BER_NewElementOpts(m->lm_ber->options);
    if (!b || BER_WriteElementBytes(b, m->lm_ber->start, m->lm_ber->end, 1) < 0) {
      if (b) BER_FreeElement(b, 1);
      LDC_Free(n);
      return nullptr;
    }
    b->end = m->lm_ber->end;
    b->pos = m->lm_ber->pos;
    b->tag = m->lm_ber->tag;
    b->len = m->lm_ber->len;
    n->lm_ber = b;
  }
  return n;
}

char* entry_dn(const LdcMessage* m) {
  BerBuf b;
  memcpy(&b, m->lm_ber, offsetof(BerBuf, inline_buf));
  b.seq = nullptr;
  b.nseq = 0;
  char* dn = nullptr;
  if (BER_Decode(&b, "{a", &dn) == LBER_ERROR) return nullptr;
  return dn;
}

std::string strip_base(const char* base) {
  std::string out;
  const char* p = base;
  while (*p == ' ' || *p == '\t') ++p;
  for (; *p; ++p) {
    out += *p;
    if (*p == ',')
      while (p[1] == ' ' || p[1] == '\t') ++p;
  }
  return out;
}

void append_controls(std::string& t, LdcControl** ctrls) {
  for (int i = 0; ctrls && ctrls[i]; ++i) {
    LdcControl* c = ctrls[i];
    t += c->ldctl_oid ? c->ldctl_oid : "";
    t += '\n';
    if (c->ldctl_value.bv_val) t.append(c->ldctl_value.bv_val, c->ldctl_value.bv_len);
    t += '\n';
    t += c->ldctl_iscritical ? "1" : "0";
    t += '\n';
  }
}

bool base_allowed(LdcCache* c, const char* base) {
  if (!c->basedns) return true;
  for (int i = 0; c->basedns[i]; ++i)
    if (LDC_DNSuffixCompare(base, c->basedns[i], LDC_SCOPE_SUBTREE)) return true;
  return false;
}

}  // namespace

uint32_t LDC_Crc32(const unsigned char* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint32_t>(p[i]) << 24;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return ~crc;
}

int LDC_DNSuffixCompare(const char* dn, const char* ref, int scope) {
  char** a = LDC_SplitDN(dn, 0);
  char** b = LDC_SplitDN(ref, 0);
  if (!a || !b) {
    LDC_FreeStringList(a);
    LDC_FreeStringList(b);
    return 1;
  }
  int na = LDC_CountValues(a), nb = LDC_CountValues(b);
  // The empty DN is the root: it has no components.
  if (na == 1 && !*a[0]) na = 0;
  if (nb == 1 && !*b[0]) nb = 0;
  bool within = na >= nb;
  for (int i = 1; within && i <= nb; ++i)
    if (strcasecmp(a[na - i], b[nb - i]) != 0) within = false;
  if (within) {
    if (scope == LDC_SCOPE_BASE) within = na == nb;
    else if (scope == LDC_SCOPE_ONELEVEL) within = na == nb + 1;
  }
  LDC_FreeStringList(a);
  LDC_FreeStringList(b);
  return within ? 1 : 0;
}

int LDC_CacheMakeKey(LdcConnection* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                     LdcControl** sctrls, LdcControl** cctrls, uint32_t* key, char** keytext) {
  if (!ld || !key || !keytext) return LDC_PARAM_ERROR;
  LdcCache* c = ld->memcache;
  if (!c) return LDC_LOCAL_ERROR;
  cache_lock(c);
  if (!base) base = "";
  if (!base_allowed(c, base)) {
    cache_unlock(c);
    return 1;
  }
  if (attrs) {
    int n = LDC_CountValues(attrs);
    std::sort(attrs, attrs + n, [](const char* x, const char* y) { return strcasecmp(x, y) < 0; });
  }
  std::string t;
  const char* bound = LDC_BoundDN(ld);
  t += bound ? bound : "";
  t += '\n';
  t += strip_base(base);
  t += '\n';
  t += ld->defhost ? ld->defhost : "";
  t += '\n';
  t += filter ? filter : "";
  t += '\n';
  t += std::to_string(ld->defport) + "\n" + std::to_string(scope) + "\n" + (attrsonly ? "1" : "0") + "\n\n";
  if (!attrs || !attrs[0]) t += '\n';
  for (int i = 0; attrs && attrs[i]; ++i) {
    t += attrs[i];
    t += '\n';
  }
  for (auto& ch : t)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  append_controls(t, sctrls);
  append_controls(t, cctrls);
  char* copy = static_cast<char*>(LDC_Malloc(t.size() + 1));
  if (!copy) {
    cache_unlock(c);
    return LDC_NO_MEMORY;
  }
  memcpy(copy, t.data(), t.size());
  copy[t.size()] = 0;
  *key = LDC_Crc32(reinterpret_cast<const unsigned char*>(t.data()), t.size());
  *keytext = copy;
  cache_unlock(c);
  return 0;
}

int LDC_CacheLookup(LdcConnection* ld, int32_t msgid, uint32_t key, const char* keytext) {
  if (!ld || !keytext) return LDC_PARAM_ERROR;
  LdcCache* c = ld->memcache;
  if (!c) return LDC_LOCAL_ERROR;
  cache_lock(c);
  Entry* e = c->results[key % c->nslots];
  while (e && !(e->key == key && strcmp(e->keytext, keytext) == 0)) e = e->slot_next;
  if (!e) {
    cache_unlock(c);
    return LDC_NO_SUCH_OBJECT;
  }
  if (expired(c, e)) {
    free_entry(c, e);
    cache_unlock(c);
    return LDC_NO_SUCH_OBJECT;
  }
  // Copy the whole chain first so that a failure queues nothing.
  LdcMessage* first = nullptr;
  LdcMessage** tailp = &first;
  for (LdcMessage* m = e->chain; m; m = m->lm_chain) {
    LdcMessage* n = copy_message(m, msgid);
    if (!n) {
      LDC_FreeMessage(first);
      cache_unlock(c);
      return LDC_NO_SUCH_OBJECT;
    }
    n->lm_fromcache = 1;
    *tailp = n;
    tailp = &n->lm_chain;
  }
  list_unlink(c, e, LIST_LRU);
  list_link_head(c, e, LIST_LRU);
  cache_unlock(c);
  while (first) {
    LdcMessage* next = first->lm_chain;
    first->lm_chain = nullptr;
    ldc_queue_message(ld, first, 1);
    first = next;
  }
  return 0;
}

int LDC_CacheAddPending(LdcConnection* ld, int32_t msgid, uint32_t key, char* keytext, const char* base) {
  LdcCache* c = ld ? ld->memcache : nullptr;
  if (!c) {
    LDC_Free(keytext);
    return LDC_LOCAL_ERROR;
  }
  cache_lock(c);
  size_t slot = pending_slot(c, ld);
  for (Entry* e = c->pending[slot]; e; e = e->slot_next)
    if (e->ld == ld && e->msgid == msgid) {
      cache_unlock(c);
      LDC_Free(keytext);
      return LDC_ALREADY_EXISTS;
    }
  Entry* e = static_cast<Entry*>(LDC_Calloc(1, sizeof(Entry)));
  if (!e || !(e->base = LDC_StrDup(base ? base : ""))) {
    LDC_Free(e);
    cache_unlock(c);
    LDC_Free(keytext);
    return LDC_NO_MEMORY;
  }
  e->keytext = keytext;
  e->key = key;
  e->ld = ld;
  e->msgid = msgid;
  uint32_t bytes = kRecordBytes + static_cast<uint32_t>(strlen(e->base));
  if (adjust_size(c, bytes) != 0) {
    LDC_Free(e->base);
    LDC_Free(e->keytext);
    LDC_Free(e);
    cache_unlock(c);
    return LDC_SIZELIMIT_EXCEEDED;
  }
  e->bytes = bytes;
  c->evictable += bytes;
  e->slot_next = c->pending[slot];
  c->pending[slot] = e;
  e->in_pending = true;
  list_link_head(c, e, LIST_PENDING);
  cache_unlock(c);
  return 0;
}

int LDC_CacheAppendResult(LdcConnection* ld, int32_t msgid, int final, LdcMessage* chain) {
  LdcCache* c = ld ? ld->memcache : nullptr;
  if (!c) return LDC_LOCAL_ERROR;
  cache_lock(c);
  Entry* e = c->pending[pending_slot(c, ld)];
  while (e && !(e->ld == ld && e->msgid == msgid)) e = e->slot_next;
  if (!e) {
    cache_unlock(c);
    return 0;
  }
  LdcMessage** tailp = &e->chain;
  while (*tailp) tailp = &(*tailp)->lm_chain;
  for (LdcMessage* m = chain; m; m = m->lm_chain) {
    uint32_t bytes = message_bytes(m);
    LdcMessage* n = nullptr;
    // A pending record is not evictable while it is filled, so keep it out
    // of the victims' list during the adjustment.
    if (adjust_size(c, bytes) != 0 || !(n = copy_message(m, -1))) {
      free_entry(c, e);
      cache_unlock(c);
      return LDC_SIZELIMIT_EXCEEDED;
    }
    e->bytes += bytes;
    c->evictable += bytes;
    *tailp = n;
    tailp = &n->lm_chain;
  }
  if (final) {
    slot_remove(c->pending, pending_slot(c, ld), e);
    e->in_pending = false;
    list_unlink(c, e, LIST_PENDING);
    e->ld = nullptr;
    e->msgid = -1;
    e->created = time(nullptr);
    size_t slot = e->key % c->nslots;
    for (Entry* o = c->results[slot]; o; o = o->slot_next)
      if (o->key == e->key && strcmp(o->keytext, e->keytext) == 0) {
        free_entry(c, e);
        cache_unlock(c);
        return 0;
      }
    e->slot_next = c->results[slot];
    c->results[slot] = e;
    e->in_results = true;
    list_link_head(c, e, LIST_CACHED);
    list_link_head(c, e, LIST_LRU);
  }
  cache_unlock(c);
  return 0;
}

int LDC_CacheAbandon(LdcConnection* ld, int32_t msgid) {
  LdcCache* c = ld ? ld->memcache : nullptr;
  if (!c) return LDC_LOCAL_ERROR;
  cache_lock(c);
  Entry* e = c->pending[pending_slot(c, ld)];
  while (e && !(e->ld == ld && e->msgid == msgid)) e = e->slot_next;
  if (e) free_entry(c, e);
  cache_unlock(c);
  return 0;
}

extern "C" {

int LDC_CacheCreate(long ttl, unsigned long sizelimit, char** basedns, const LdcThreadHooks* hooks, LdcCache** out) {
  if (!out) return LDC_PARAM_ERROR;
  *out = nullptr;
  LdcCache* c = static_cast<LdcCache*>(LDC_Calloc(1, sizeof(LdcCache)));
  if (!c) return LDC_NO_MEMORY;
  c->ttl = ttl;
  c->sizelimit = sizelimit;
  uint32_t bytes = kCacheBytes;
  if (basedns) {
    c->basedns = LDC_CopyStringList(basedns);
    if (!c->basedns) {
      LDC_Free(c);
      return LDC_NO_MEMORY;
    }
    bytes += 4;
    for (int i = 0; basedns[i]; ++i) bytes += 4 + static_cast<uint32_t>(strlen(basedns[i])) + 1;
  }
  c->nslots = table_size(sizelimit);
  bytes += static_cast<uint32_t>(2 * c->nslots * 4);
  if (sizelimit && bytes > sizelimit) {
    LDC_FreeStringList(c->basedns);
    LDC_Free(c);
    return LDC_SIZELIMIT_EXCEEDED;
  }
  c->results = static_cast<Entry**>(LDC_Calloc(c->nslots, sizeof(Entry*)));
  c->pending = static_cast<Entry**>(LDC_Calloc(c->nslots, sizeof(Entry*)));
  if (!c->results || !c->pending) {
    LDC_Free(c->results);
    LDC_Free(c->pending);
    LDC_FreeStringList(c->basedns);
    LDC_Free(c);
    return LDC_NO_MEMORY;
  }
  c->in_use = bytes;
  if (hooks) {
    c->hooks = *hooks;
    if (c->hooks.mutex_alloc) c->lock = c->hooks.mutex_alloc();
  }
  *out = c;
  return 0;
}

int LDC_CacheAttach(LdcConnection* ld, LdcCache* cache) {
  if (!ld) return LDC_PARAM_ERROR;
  ldc_lock(ld);
  LdcCache* old = ld->memcache;
  if (old) {
    cache_lock(old);
    for (size_t s = 0; s < old->nslots; ++s) {
      Entry* e = old->pending[s];
      while (e) {
        Entry* next = e->slot_next;
        if (e->ld == ld) free_entry(old, e);
        e = next;
      }
    }
    for (Attachment** pp = &old->attached; *pp; pp = &(*pp)->next)
      if ((*pp)->ld == ld) {
        Attachment* a = *pp;
        *pp = a->next;
        LDC_Free(a);
        old->in_use -= std::min(old->in_use, kAttachBytes);
        break;
      }
    cache_unlock(old);
    ld->memcache = nullptr;
  }
  int rc = 0;
  if (cache) {
    cache_lock(cache);
    Attachment* a = static_cast<Attachment*>(LDC_Malloc(sizeof(Attachment)));
    if (!a) {
      rc = LDC_NO_MEMORY;
    } else if ((rc = adjust_size(cache, kAttachBytes)) != 0) {
      LDC_Free(a);
    } else {
      a->ld = ld;
      a->next = cache->attached;
      cache->attached = a;
      ld->memcache = cache;
    }
    cache_unlock(cache);
  }
  ldc_unlock(ld);
  return rc;
}

int LDC_CacheGetAttached(LdcConnection* ld, LdcCache** out) {
  if (!ld || !out) return LDC_PARAM_ERROR;
  ldc_lock(ld);
  *out = ld->memcache;
  ldc_unlock(ld);
  return 0;
}

int LDC_HasCache(LdcConnection* ld) { return ld && ld->memcache; }

void LDC_CacheFlushExpired(LdcCache* c) {
  if (!c) return;
  cache_lock(c);
  while (c->tail[LIST_CACHED] && expired(c, c->tail[LIST_CACHED])) free_entry(c, c->tail[LIST_CACHED]);
  cache_unlock(c);
}

void LDC_CacheFlush(LdcCache* c, const char* dn, int scope) {
  if (!c) return;
  cache_lock(c);
  if (!dn) {
    while (c->head[LIST_CACHED]) free_entry(c, c->head[LIST_CACHED]);
    cache_unlock(c);
    return;
  }
  if (c->basedns) {
    bool related = false;
    for (int i = 0; c->basedns[i] && !related; ++i)
      related = LDC_DNSuffixCompare(dn, c->basedns[i], LDC_SCOPE_SUBTREE) ||
                LDC_DNSuffixCompare(c->basedns[i], dn, LDC_SCOPE_SUBTREE);
    if (!related) {
      cache_unlock(c);
      return;
    }
  }
  for (int l : {LIST_CACHED, LIST_PENDING}) {
    Entry* e = c->head[l];
    while (e) {
      Entry* next = e->next[l];
      bool related =
          LDC_DNSuffixCompare(e->base, dn, LDC_SCOPE_SUBTREE) || LDC_DNSuffixCompare(dn, e->base, LDC_SCOPE_SUBTREE);
      bool hit = false;
      for (LdcMessage* m = related ? e->chain : nullptr; m && !hit; m = m->lm_chain) {
        if (m->lm_msgtype == LDC_RES_SEARCH_RESULT) continue;
        char* edn = entry_dn(m);
        if (edn && LDC_DNSuffixCompare(edn, dn, scope)) hit = true;
        LDC_Free(edn);
      }
      if (hit) free_entry(c, e);
      e = next;
    }
  }
  cache_unlock(c);
}

void LDC_CacheDestroy(LdcCache* c) {
  if (!c) return;
  cache_lock(c);
  Attachment* a = c->attached;
  c->attached = nullptr;
  cache_unlock(c);
  while (a) {
    Attachment* next = a->next;
    ldc_lock(a->ld);
    if (a->ld->memcache == c) a->ld->memcache = nullptr;
    ldc_unlock(a->ld);
    LDC_Free(a);
    a = next;
  }
  cache_lock(c);
  for (int l : {LIST_CACHED, LIST_PENDING})
    while (c->head[l]) free_entry(c, c->head[l]);
  LDC_FreeStringList(c->basedns);
  LDC_Free(c->results);
  LDC_Free(c->pending);
  cache_unlock(c);
  if (c->lock && c->hooks.mutex_free) c->hooks.mutex_free(c->lock);
  LDC_Free(c);
}

}  // extern "C"

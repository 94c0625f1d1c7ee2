// Keys and entries of the client registry: paths below a starting key,
// creation, deletion, typed entries and the three enumeration orders.
//
// Chains are walked with a step bound of the file's descriptor capacity, so a
// damaged file whose links form a loop answers 5 instead of hanging.
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/registry/regint.h"
#include "runtime/xp_str.h"

namespace {

constexpr const char* kVersionsName = "Version Registry";
constexpr const char* kUsersName = "Users";
constexpr const char* kCommonName = "Common";
constexpr const char* kPrivateName = "Private Arenas";

uint32_t StepBound(const RegOpenFile* reg) { return (uint32_t)(reg->fileSize / REG_DESC_SIZE) + 1; }

// Next component of a path: 0 with the component, 2 at the end, 17 or 12.
RegStatus NextName(const char*& p, char* out) {
  if (!*p) return REGERR_NOMORE;
  const char* end = strchr(p, '/');
  size_t len = end ? (size_t)(end - p) : strlen(p);
  if (len == 0) return REGERR_BADNAME;
  if (len > (size_t)REG_MAX_PATH_COMPONENT) return REGERR_NAMETOOLONG;
  if (p[0] == ' ' || p[len - 1] == ' ') return REGERR_BADNAME;
  for (size_t i = 0; i < len; ++i)
    if ((uint8_t)p[i] < 32) return REGERR_BADNAME;
  memcpy(out, p, len);
  out[len] = 0;
  p += len;
  if (*p == '/') ++p;
  return REGERR_OK;
}

// Finds the descriptor with the name on the chain that starts at `first`
// (a key's subkeys or its entries); *prev gets the one before it (0 when it
// is the first).
RegStatus FindNamed(RegOpenFile* reg, uint32_t first, const char* name, RegDesc* found, uint32_t* prev) {
  char buf[REG_MAX_NAME + 2];
  uint32_t guard = StepBound(reg), before = 0;
  for (uint32_t off = first; off;) {
    if (guard-- == 0) return REGERR_BADLOCN;
    RegDesc d;
    RegStatus st = nr_ReadDesc(reg, off, &d);
    if (st && st != REGERR_DELETED) return st;
    if (st == REGERR_OK) {
      st = nr_ReadName(reg, &d, buf, sizeof buf);
      if (st && st != REGERR_BUFTOOSMALL) return st;
      if (st == REGERR_OK && XP_CompareNoCase(buf, name) == 0) {
        *found = d;
        if (prev) *prev = before;
        return REGERR_OK;
      }
    }
    before = off;
    off = d.next;
  }
  return REGERR_NOFIND;
}

RegStatus FindChild(RegOpenFile* reg, const RegDesc& parent, const char* name, RegDesc* found, uint32_t* prev) {
  return FindNamed(reg, parent.down, name, found, prev);
}

// Walks the path from the key at `start`; with `create` missing keys are made.
RegStatus FindPath(RegOpenFile* reg, uint32_t start, const char* path, bool create, RegDesc* out, uint32_t* prev) {
  RegDesc cur;
  RegStatus st = nr_ReadDesc(reg, start, &cur);
  if (st) return st;
  if (cur.type != REGTYPE_KEY) return REGERR_PARAM;
  if (prev) *prev = 0;
  const char* p = path;
  if (*p == '/') ++p;
  char name[REG_MAX_PATH_COMPONENT + 1];
  for (;;) {
    st = NextName(p, name);
    if (st == REGERR_NOMORE) break;
    if (st) return st;
    RegDesc child;
    st = FindChild(reg, cur, name, &child, prev);
    if (st == REGERR_NOFIND && create) {
      child = RegDesc{};
      if ((st = nr_AppendName(reg, name, &child))) return st;
      child.type = REGTYPE_KEY;
      child.next = cur.down;
      child.parent = cur.location;
      if ((st = nr_AppendDesc(reg, &child))) return st;
      cur.down = child.location;
      if ((st = nr_WriteDesc(reg, &cur))) return st;
      if (prev) *prev = 0;
    } else if (st) {
      return st;
    }
    cur = child;
  }
  *out = cur;
  return REGERR_OK;
}

RegStatus FindOrMakeRootChild(RegOpenFile* reg, const char* name, uint32_t* out) {
  RegDesc d;
  RegStatus st = FindPath(reg, reg->root, name, !reg->readOnly, &d, nullptr);
  if (st == REGERR_OK) *out = d.location;
  return st;
}

RegStatus CurrentUserKey(RegOpenFile* reg, uint32_t* out) {
  *out = 0;
  if (reg->rkCurrentUser) {
    *out = reg->rkCurrentUser;
    return REGERR_OK;
  }
  const char* user = gRegUsername ? gRegUsername : "default";
  if (!*user || strcmp(user, "User1") == 0) return REGERR_PARAM;
  RegDesc d;
  RegStatus st = FindPath(reg, reg->rkUsers, user, !reg->readOnly, &d, nullptr);
  if (st) return st;
  reg->rkCurrentUser = d.location;
  *out = d.location;
  return REGERR_OK;
}

bool IsRootKey(const RegOpenFile* reg, uint32_t off) {
  return off == reg->root || off == reg->rkUsers || off == reg->rkVersions || off == reg->rkCommon ||
         (reg->rkCurrentUser && off == reg->rkCurrentUser);
}

RegStatus FindEntry(RegOpenFile* reg, const RegDesc& key, const char* name, RegDesc* out, uint32_t* prev) {
  return FindNamed(reg, key.value, name, out, prev);
}

// Brackets one operation on a handle: check, enter, leave.
class Op {
 public:
  explicit Op(HREG h) {
    status_ = nr_CheckHandle(h, &reg_);
    if (status_ == REGERR_OK) {
      status_ = nr_Enter(reg_);
      entered_ = status_ == REGERR_OK;
    }
  }
  ~Op() {
    if (entered_) nr_Leave(reg_);
  }
  RegStatus status() const { return status_; }
  RegOpenFile* reg() const { return reg_; }

 private:
  RegOpenFile* reg_ = nullptr;
  RegStatus status_;
  bool entered_ = false;
};

// The key's descriptor from a handle's key number.
RegStatus KeyDesc(RegOpenFile* reg, RegKey key, RegDesc* out) {
  uint32_t off = 0;
  RegStatus st = nr_KeyOffset(reg, key, &off);
  if (st) return st;
  st = nr_ReadDesc(reg, off, out);
  if (st) return st;
  return out->type == REGTYPE_KEY ? REGERR_OK : REGERR_PARAM;
}

}  // namespace

RegStatus nr_KeyOffset(RegOpenFile* reg, RegKey key, uint32_t* out) {
  *out = 0;
  switch (key) {
    case ROOTKEY_USERS: *out = reg->rkUsers; break;
    case ROOTKEY_COMMON: *out = reg->rkCommon; break;
    case ROOTKEY_CURRENT_USER: {
      RegStatus st = CurrentUserKey(reg, out);
      if (st) return st == REGERR_PARAM ? REGERR_PARAM : st;
      break;
    }
    case ROOTKEY_PRIVATE: *out = reg->rkPrivate; break;
    case ROOTKEY_ROOT: *out = reg->root; break;
    case ROOTKEY_VERSIONS: *out = reg->rkVersions; break;
    default:
      if (key >= REG_FIRST_DATA) *out = key;
      break;
  }
  return *out ? REGERR_OK : REGERR_PARAM;
}

RegStatus nr_InitKeys(RegOpenFile* reg) {
  RegStatus st = nr_Enter(reg);
  if (st) return st;
  reg->rkCurrentUser = 0;
  if (!(st = FindOrMakeRootChild(reg, kUsersName, &reg->rkUsers)) &&
      !(st = FindOrMakeRootChild(reg, kCommonName, &reg->rkCommon)) &&
      !(st = FindOrMakeRootChild(reg, kVersionsName, &reg->rkVersions)))
    st = FindOrMakeRootChild(reg, kPrivateName, &reg->rkPrivate);
  nr_Leave(reg);
  return st;
}

RegStatus nr_Upgrade(RegOpenFile* reg) {
  RegStatus st = nr_Enter(reg);
  if (st) return st;
  static const char* const kOld[3] = {"ROOTKEY_VERSIONS", "ROOTKEY_USERS", "ROOTKEY_COMMON"};
  static const char* const kNew[3] = {kVersionsName, kUsersName, kCommonName};
  RegDesc root;
  st = nr_ReadDesc(reg, reg->root, &root);
  for (int i = 0; i < 3 && st == REGERR_OK; ++i) {
    RegDesc d;
    st = FindChild(reg, root, kOld[i], &d, nullptr);
    if (st == REGERR_NOFIND) {
      st = REGERR_OK;
      continue;
    }
    if (st) break;
    if (!(st = nr_AppendName(reg, kNew[i], &d))) st = nr_WriteDesc(reg, &d);
  }
  if (st == REGERR_OK) {
    reg->minor = REG_MINOR;
    st = nr_WriteHeader(reg);
  }
  nr_Leave(reg);
  return st;
}

RegStatus nr_ReadValueRaw(RegOpenFile* reg, const RegDesc* e, void* buffer, uint32_t size) {
  if (e->valuelen > size) return REGERR_BUFTOOSMALL;
  return nr_ReadBytes(reg, e->value, buffer, e->valuelen);
}

RegStatus nr_WriteEntryRaw(RegOpenFile* reg, uint32_t keyOffset, const char* name, uint16_t type, const void* data,
                           uint32_t length) {
  if (length == 0) return REGERR_PARAM;
  if (length > REG_MAX_VALUE) return REGERR_NAMETOOLONG;
  RegDesc key;
  RegStatus st = nr_ReadDesc(reg, keyOffset, &key);
  if (st) return st;
  if (key.type != REGTYPE_KEY) return REGERR_PARAM;
  RegDesc e;
  st = FindEntry(reg, key, name, &e, nullptr);
  if (st == REGERR_OK) {
    if ((st = nr_WriteValue(reg, &e, data, length))) return st;
    e.type = type;
    return nr_WriteDesc(reg, &e);
  }
  if (st != REGERR_NOFIND) return st;
  e = RegDesc{};
  if ((st = nr_AppendName(reg, name, &e))) return st;
  if ((st = nr_WriteValue(reg, &e, data, length))) return st;
  e.type = type;
  e.next = key.value;
  e.parent = key.location;
  if ((st = nr_AppendDesc(reg, &e))) return st;
  key.value = e.location;
  return nr_WriteDesc(reg, &key);
}

// ---------------------------------------------------------------------------
// Keys

RegStatus REG_GetKey(HREG h, RegKey start, const char* path, RegKey* out) {
  if (out) *out = 0;
  if (!path || !out) return REGERR_PARAM;
  Op op(h);
  if (op.status()) return op.status();
  uint32_t from = 0;
  RegStatus st = nr_KeyOffset(op.reg(), start, &from);
  if (st) return st;
  RegDesc d;
  if ((st = FindPath(op.reg(), from, path, false, &d, nullptr))) return st;
  *out = d.location;
  return REGERR_OK;
}

RegStatus REG_AddKey(HREG h, RegKey start, const char* path, RegKey* out) {
  if (out) *out = 0;
  if (!path || !*path || start == ROOTKEY_ROOT) return REGERR_PARAM;
  Op op(h);
  if (op.status()) return op.status();
  if (op.reg()->readOnly) return REGERR_READONLY;
  uint32_t from = 0;
  RegStatus st = nr_KeyOffset(op.reg(), start, &from);
  if (st) return st;
  RegDesc d;
  if ((st = FindPath(op.reg(), from, path, true, &d, nullptr))) return st;
  if (out) *out = d.location;
  return REGERR_OK;
}

RegStatus REG_DeleteKey(HREG h, RegKey start, const char* path) {
  if (!path || !*path) return REGERR_PARAM;
  Op op(h);
  if (op.status()) return op.status();
  RegOpenFile* reg = op.reg();
  if (reg->readOnly) return REGERR_READONLY;
  uint32_t from = 0;
  RegStatus st = nr_KeyOffset(reg, start, &from);
  if (st) return st;
  RegDesc d;
  uint32_t prev = 0;
  if ((st = FindPath(reg, from, path, false, &d, &prev))) return st;
  if (d.down || IsRootKey(reg, d.location)) return REGERR_FAIL;
  if (d.location == from) return REGERR_FAIL;  // the path named the start key itself
  RegDesc link;
  if (prev) {
    if ((st = nr_ReadDesc(reg, prev, &link))) return st;
    link.next = d.next;
  } else {
    if ((st = nr_ReadDesc(reg, d.parent, &link))) return st;
    if (link.down != d.location) return REGERR_BADLOCN;
    link.down = d.next;
  }
  if ((st = nr_WriteDesc(reg, &link))) return st;
  d.type |= REGTYPE_DELETED;
  return nr_WriteDesc(reg, &d);
}

// ---------------------------------------------------------------------------
// Entries

RegStatus REG_GetEntryInfo(HREG h, RegKey key, const char* name, RegEntryInfo* info) {
  if (!name || !*name || !info || info->size != sizeof(RegEntryInfo)) return REGERR_PARAM;
  Op op(h);
  if (op.status()) return op.status();
  RegDesc k, e;
  RegStatus st = KeyDesc(op.reg(), key, &k);
  if (st || (st = FindEntry(op.reg(), k, name, &e, nullptr))) return st;
  info->entryType = e.type;
  info->valueLength = e.valuelen;
  return REGERR_OK;
}

RegStatus REG_GetEntryString(HREG h, RegKey key, const char* name, char* buffer, uint32_t size) {
  if (!name || !*name || !buffer || size == 0) return REGERR_PARAM;
  Op op(h);
  if (op.status()) return op.status();
  RegDesc k, e;
  RegStatus st = KeyDesc(op.reg(), key, &k);
  if (st || (st = FindEntry(op.reg(), k, name, &e, nullptr))) return st;
  if (e.type != REGTYPE_ENTRY_STRING_UTF) return REGERR_BADTYPE;
  if (e.valuelen > size) return REGERR_BUFTOOSMALL;
  if ((st = nr_ReadValueRaw(op.reg(), &e, buffer, size))) return st;
  buffer[size - 1] = 0;
  if (e.valuelen) buffer[e.valuelen - 1] = 0;
  return REGERR_OK;
}

RegStatus REG_GetEntry(HREG h, RegKey key, const char* name, void* buffer, uint32_t* length) {
  if (!name || !*name || !buffer || !length || *length == 0) return REGERR_PARAM;
  Op op(h);
  if (op.status()) return op.status();
  RegDesc k, e;
  RegStatus st = KeyDesc(op.reg(), key, &k);
  if (st || (st = FindEntry(op.reg(), k, name, &e, nullptr))) return st;
  if (e.valuelen == 0) return REGERR_FAIL;
  if (e.valuelen > *length) return REGERR_BUFTOOSMALL;
  if ((st = nr_ReadValueRaw(op.reg(), &e, buffer, *length))) return st;
  uint8_t* b = (uint8_t*)buffer;
  if (e.type == REGTYPE_ENTRY_STRING_UTF) {
    b[*length - 1] = 0;
  } else if (e.type == REGTYPE_ENTRY_INT32_ARRAY) {
    for (uint32_t i = 0; i + 4 <= e.valuelen; i += 4) {
      int32_t v =
          (int32_t)((uint32_t)b[i] | (uint32_t)b[i + 1] << 8 | (uint32_t)b[i + 2] << 16 | (uint32_t)b[i + 3] << 24);
      memcpy(b + i, &v, 4);
    }
  }
  *length = e.valuelen;
  return REGERR_OK;
}

RegStatus REG_SetEntry(HREG h, RegKey key, const char* name, uint16_t type, const void* data, uint32_t size) {
  if (!name || !*name || !data) return REGERR_PARAM;
  if (type < REGTYPE_ENTRY_STRING_UTF || type > REGTYPE_ENTRY_FILE) return REGERR_BADTYPE;
  if (size == 0) return REGERR_PARAM;
  if (size > REG_MAX_VALUE) return REGERR_NAMETOOLONG;
  const uint8_t* bytes = (const uint8_t*)data;
  std::string le;
  if (type == REGTYPE_ENTRY_STRING_UTF && bytes[size - 1] != 0) return REGERR_PARAM;
  if (type == REGTYPE_ENTRY_INT32_ARRAY) {
    if (size % 4) return REGERR_PARAM;
    le.resize(size);
    for (uint32_t i = 0; i < size; i += 4) {
      int32_t v;
      memcpy(&v, bytes + i, 4);
      for (int k = 0; k < 4; ++k) le[i + k] = (char)((uint32_t)v >> (8 * k));
    }
    bytes = (const uint8_t*)le.data();
  }
  Op op(h);
  if (op.status()) return op.status();
  if (op.reg()->readOnly) return REGERR_READONLY;
  uint32_t off = 0;
  RegStatus st = nr_KeyOffset(op.reg(), key, &off);
  if (st) return st;
  return nr_WriteEntryRaw(op.reg(), off, name, type, bytes, size);
}

RegStatus REG_SetEntryString(HREG h, RegKey key, const char* name, const char* value) {
  if (!value) return REGERR_PARAM;
  return REG_SetEntry(h, key, name, REGTYPE_ENTRY_STRING_UTF, value, (uint32_t)strlen(value) + 1);
}

RegStatus REG_DeleteEntry(HREG h, RegKey key, const char* name) {
  if (!name || !*name) return REGERR_PARAM;
  Op op(h);
  if (op.status()) return op.status();
  RegOpenFile* reg = op.reg();
  if (reg->readOnly) return REGERR_READONLY;
  RegDesc k, e;
  uint32_t prev = 0;
  RegStatus st = KeyDesc(reg, key, &k);
  if (st || (st = FindEntry(reg, k, name, &e, &prev))) return st;
  if (prev) {
    RegDesc p;
    if ((st = nr_ReadDesc(reg, prev, &p))) return st;
    p.next = e.next;
    if ((st = nr_WriteDesc(reg, &p))) return st;
  } else {
    k.value = e.next;
    if ((st = nr_WriteDesc(reg, &k))) return st;
  }
  e.type |= REGTYPE_DELETED;
  return nr_WriteDesc(reg, &e);
}

// ---------------------------------------------------------------------------
// Enumeration

namespace {

// The path in `buffer` with its last component replaced, added or removed.
RegStatus SetLast(char* buffer, uint32_t size, const char* name, bool add) {
  size_t len = strlen(buffer);
  if (!add) {
    char* slash = strrchr(buffer, '/');
    len = slash ? (size_t)(slash - buffer) + 1 : 0;
  } else if (len) {
    if (len + 1 >= size) return REGERR_BUFTOOSMALL;
    buffer[len++] = '/';
  }
  size_t n = strlen(name);
  if (len + n + 1 > size) return REGERR_BUFTOOSMALL;
  memcpy(buffer + len, name, n + 1);
  return REGERR_OK;
}

void DropLast(char* buffer) {
  char* slash = strrchr(buffer, '/');
  if (slash) *slash = 0;
  else buffer[0] = 0;
}

}  // namespace

RegStatus REG_EnumSubkeys(HREG h, RegKey key, RegEnumState* state, char* buffer, uint32_t size, int mode) {
  if (!state || !buffer || size == 0) return REGERR_PARAM;
  if (mode != REGENUM_CHILDREN && mode != REGENUM_DESCEND && mode != REGENUM_DEPTH_FIRST) return REGERR_PARAM;
  Op op(h);
  if (op.status()) return op.status();
  RegOpenFile* reg = op.reg();
  RegDesc k;
  RegStatus st = KeyDesc(reg, key, &k);
  if (st) return st;
  char name[REG_MAX_NAME + 2];
  RegDesc d;
  uint32_t guard = StepBound(reg);
  if (*state == 0) {
    if (!k.down) return REGERR_NOMORE;
    if ((st = nr_ReadDesc(reg, k.down, &d))) return st;
    buffer[0] = 0;
    if ((st = nr_ReadName(reg, &d, name, sizeof name)) || (st = SetLast(buffer, size, name, false))) return st;
    if (mode == REGENUM_DEPTH_FIRST) {
      while (d.down) {
        if (guard-- == 0) return REGERR_BADLOCN;
        if ((st = nr_ReadDesc(reg, d.down, &d))) return st;
        if ((st = nr_ReadName(reg, &d, name, sizeof name)) || (st = SetLast(buffer, size, name, true))) return st;
      }
    }
    *state = d.location;
    return REGERR_OK;
  }
  st = nr_ReadDesc(reg, *state, &d);
  if (st && st != REGERR_DELETED) return st;
  if (d.type & REGTYPE_ENTRY) return REGERR_PARAM;
  switch (mode) {
    case REGENUM_CHILDREN:
      if (!d.next) return REGERR_NOMORE;
      if ((st = nr_ReadDesc(reg, d.next, &d))) return st;
      if ((st = nr_ReadName(reg, &d, name, sizeof name))) return st;
      if (strlen(name) + 1 > size) return REGERR_BUFTOOSMALL;
      strcpy(buffer, name);
      break;
    case REGENUM_DESCEND:
      if (d.down) {
        if ((st = nr_ReadDesc(reg, d.down, &d))) return st;
        if ((st = nr_ReadName(reg, &d, name, sizeof name)) || (st = SetLast(buffer, size, name, true))) return st;
        break;
      }
      for (;;) {
        if (guard-- == 0) return REGERR_BADLOCN;
        if (d.next) {
          if ((st = nr_ReadDesc(reg, d.next, &d))) return st;
          if ((st = nr_ReadName(reg, &d, name, sizeof name)) || (st = SetLast(buffer, size, name, false))) return st;
          break;
        }
        if (d.parent == k.location || !d.parent) return REGERR_NOMORE;
        if ((st = nr_ReadDesc(reg, d.parent, &d))) return st;
        DropLast(buffer);
      }
      break;
    default:  // REGENUM_DEPTH_FIRST
      if (d.next) {
        if ((st = nr_ReadDesc(reg, d.next, &d))) return st;
        if ((st = nr_ReadName(reg, &d, name, sizeof name)) || (st = SetLast(buffer, size, name, false))) return st;
        while (d.down) {
          if (guard-- == 0) return REGERR_BADLOCN;
          if ((st = nr_ReadDesc(reg, d.down, &d))) return st;
          if ((st = nr_ReadName(reg, &d, name, sizeof name)) || (st = SetLast(buffer, size, name, true))) return st;
        }
        break;
      }
      if (d.parent == k.location || !d.parent) return REGERR_NOMORE;
      if ((st = nr_ReadDesc(reg, d.parent, &d))) return st;
      DropLast(buffer);
      break;
  }
  *state = d.location;
  return REGERR_OK;
}

RegStatus REG_EnumEntries(HREG h, RegKey key, RegEnumState* state, char* buffer, uint32_t size, RegEntryInfo* info) {
  if (!state || !buffer || size == 0) return REGERR_PARAM;
  Op op(h);
  if (op.status()) return op.status();
  RegOpenFile* reg = op.reg();
  RegDesc k, d;
  RegStatus st = KeyDesc(reg, key, &k);
  if (st) return st;
  uint32_t off;
  if (*state == 0) {
    off = k.value;
  } else {
    st = nr_ReadDesc(reg, *state, &d);
    if (st && st != REGERR_DELETED) return st;
    if (!(d.type & REGTYPE_ENTRY)) return REGERR_PARAM;
    off = d.next;
  }
  if (!off) return REGERR_NOMORE;
  if ((st = nr_ReadDesc(reg, off, &d))) return st;
  if ((st = nr_ReadName(reg, &d, buffer, size))) return st;
  if (info && info->size > 7) {
    info->entryType = d.type;
    info->valueLength = d.valuelen;
  }
  *state = off;
  return REGERR_OK;
}

RegStatus REG_SetUsername(const char* name) {
  if (!name) return REGERR_PARAM;
  char* copy = strdup(name);
  if (!copy) return REGERR_MEMORY;
  if (gRegListLock) PR_MonitorEnter(gRegListLock);
  free(gRegUsername);
  gRegUsername = copy;
  nr_ForgetUserKeys();
  if (gRegListLock) PR_MonitorExit(gRegListLock);
  return REGERR_OK;
}

RegStatus REG_GetUsername(char** out) {
  if (!out) return REGERR_PARAM;
  if (gRegListLock) PR_MonitorEnter(gRegListLock);
  *out = strdup(gRegUsername ? gRegUsername : "default");
  if (gRegListLock) PR_MonitorExit(gRegListLock);
  return *out ? REGERR_OK : REGERR_MEMORY;
}

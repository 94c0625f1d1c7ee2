// A new certificate file through the database library's own interface:
// its 1.85 interface (which the rest of the certificate files use) cannot be
// included beside it.
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <db.h>

#include "security/ssl/certdbint.h"

namespace certdb {

int CreateFileWithRecord(const char* path, const std::string& key, const std::string& value) {
  return CreateFileWithRecords(path, {{key, value}});
}

int CreateFileWithRecords(const char* path, const std::vector<std::pair<std::string, std::string>>& records) {
  DB* db = nullptr;
  if (db_create(&db, nullptr, 0) != 0) return -1;
  db->set_errcall(db, [](const DB_ENV*, const char*, const char*) {});
  // The library writes the empty file under a temporary name, syncs it and
  // renames it into place, so no half-made file appears under `path`.
  if (db->open(db, nullptr, path, nullptr, DB_HASH, DB_CREATE | DB_EXCL, 0600) != 0) {
    db->close(db, DB_NOSYNC);
    return -1;
  }
  int rc = 0;
  for (const auto& [key, value] : records) {
    DBT k, v;
    std::memset(&k, 0, sizeof k);
    std::memset(&v, 0, sizeof v);
    k.data = const_cast<char*>(key.data());
    k.size = static_cast<uint32_t>(key.size());
    v.data = const_cast<char*>(value.data());
    v.size = static_cast<uint32_t>(value.size());
    if ((rc = db->put(db, nullptr, &k, &v, 0)) != 0) break;
  }
  // One sync covers the records; the close has nothing left to write (the
  // library's private cache still syncs the file once as it goes).
  if (rc == 0) rc = db->sync(db, 0);
  if (db->close(db, DB_NOSYNC) != 0) rc = -1;
  if (rc != 0) unlink(path);
  return rc == 0 ? 0 : -1;
}

}  // namespace certdb

// Internal to security/ssl: the in-memory side of the certificate database
// and the record helpers the certificate files share.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "security/ssl/cert.h"

namespace certdb {

// Holds the database's monitor for a scope (none for a null database).
class Guard {
 public:
  explicit Guard(SecCertDB* db);
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  SecCertDB* db_;
};

std::string Key(int type, const SecDatum& key);
std::string Key(int type, const std::string& key);

// Pointer values of the in-memory hash. Get: 1 found, 0 missing, -1 error
// (-8174, also for a value that is not a pointer's size).
int TempGet(SecCertDB* db, const std::string& key, void** out);
// Stores without overwriting: 1 when the key existed, -1 on error.
int TempPut(SecCertDB* db, const std::string& key, const void* value, uint32_t len);
int TempPutPointer(SecCertDB* db, const std::string& key, void* value);
int TempGetBytes(SecCertDB* db, const std::string& key, std::string* out);
int TempDel(SecCertDB* db, const std::string& key);

// Permanent side: value bytes of a key, 1 found, 0 missing, -1 error.
int PermGet(SecCertDB* db, const std::string& key, std::string* out);

// The stored subject record for a DER subject, or null.
SecCertDBEntry* ReadSubject(SecCertDB* db, const SecDatum& derSubject);
SecCertDBEntry* ReadNickname(SecCertDB* db, const char* nickname);
SecCertDBEntry* ReadSmime(SecCertDB* db, const char* address);
SecCertDBEntry* ReadCertEntry(SecCertDB* db, const SecDatum& certKey);

// A nickname key (text and its NUL).
SecDatum NickKey(const char* nickname);

// Makes a new hash file at `path` (which must not exist) holding one
// record, synced once. The library's 1.85 close would sync it three more
// times; this goes through its own interface. 0, or -1 with nothing kept.
int CreateFileWithRecord(const char* path, const std::string& key, const std::string& value);
// The same with every record given, all synced by one sync.
int CreateFileWithRecords(const char* path, const std::vector<std::pair<std::string, std::string>>& records);

}  // namespace certdb

// Internal to roaming: the state database. For every roamed item it
// records the server's time stamp text and the local modification time of
// the last transfer, so that a command can tell which side changed. It lives
// in memory while roaming is active and in "locindep.dat" between runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct LIdbItem {
  virtual ~LIdbItem() = default;
  int busyState = 0;  // 0 idle, 1 upload, 2 download; never stored
  int pending = 0;    // folder download marks; never stored
};

struct LIdbFile : LIdbItem {
  std::string name;
  std::string localPath;
  // Null fields are written empty and read back as absent.
  std::unique_ptr<std::string> serverStamp;
  std::unique_ptr<std::string> localStamp;
  std::string label;
};

struct LIdbFolder : LIdbItem {
  std::string name;
  std::string localPath;
  std::string label;
  std::vector<std::unique_ptr<LIdbFile>> files;
  void addFile(std::unique_ptr<LIdbFile> file) { files.push_back(std::move(file)); }
  void setPending(int value);
};

class LIdb {
 public:
  LIdb() = default;
  virtual ~LIdb() = default;
  LIdb(const LIdb&) = delete;
  LIdb& operator=(const LIdb&) = delete;

  void setSessionID(const char* text);
  const std::string* sessionID() const { return sessionID_.get(); }
  // The state file of the profile (or the given path); 0 or -1.
  int read(const char* path = nullptr);
  int write(const char* path = nullptr);
  // Parses the file's text; what read does after opening it.
  void parse(const std::string& text);
  std::string format() const;

  LIdbFile* findFile(const std::string& name);
  LIdbFolder* findFolder(const std::string& name);
  LIdbItem* findItem(const std::string& name);
  LIdbFile* addClient(std::unique_ptr<LIdbFile> file);
  LIdbFolder* addFolder(std::unique_ptr<LIdbFolder> folder);
  bool removeFile(LIdbFile* file);

  std::vector<std::unique_ptr<LIdbFile>> clients;
  std::vector<std::unique_ptr<LIdbFolder>> folders;

 private:
  std::unique_ptr<std::string> sessionID_;
};

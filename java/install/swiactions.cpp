// Install actions' file work. Targets are checked against the install
// folders before anything is touched; the programs an install runs are
// started with execv, never through a shell, so no word of a command line
// is ever interpreted.
#include "java/install/swiactions.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "java/install/swifolders.h"
#include "prefs/registry/verreg.h"
#include "runtime/xp_file.h"

namespace {

bool OwnerWritable(const struct stat& st) { return (st.st_mode & 0200) != 0; }

bool Exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// Every missing directory of the path's parent, mode 0755 as a user's own.
bool MakeParents(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string dir = path.substr(0, slash);
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The copy fallback: the temporary file always goes.
int CopyInto(const char* tempFile, const char* finalFile) {
  struct stat st;
  bool haveMode = stat(tempFile, &st) == 0;
  int in = open(tempFile, O_RDONLY);
  int out = in < 0 ? -1 : open(finalFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (in < 0 || out < 0) {
    if (in >= 0) close(in);
    unlink(tempFile);
    return -1;
  }
  char buffer[1024];
  bool ok = true;
  for (ssize_t n; ok && (n = read(in, buffer, sizeof buffer)) != 0;) {
    if (n < 0) ok = errno == EINTR;
    else ok = write(out, buffer, static_cast<size_t>(n)) == n;
  }
  close(in);
  if (close(out) != 0) ok = false;
  unlink(tempFile);
  if (!ok) {
    unlink(finalFile);
    return -1;
  }
  if (haveMode) chmod(finalFile, st.st_mode & 0777);
  return 0;
}

}  // namespace

int SWI_DoesFileExist(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return 0;
  if (!OwnerWritable(st)) return kFileReadOnly;
  if (S_ISDIR(st.st_mode)) return kFileIsDirectory;
  return 1;
}

int SWI_CompleteFile(const char* tempFile, const char* finalFile) {
  if (!tempFile || !finalFile) return -1;
  if (strcmp(tempFile, finalFile) == 0) return 0;
  if (!SWI_PathInInstallFolders(finalFile)) return -1;
  int result = -1;
  if (!Exists(finalFile)) {
    result = rename(tempFile, finalFile) == 0 ? 0 : -1;
    if (result != 0 && !Exists(finalFile)) {
      MakeParents(finalFile);
      result = rename(tempFile, finalFile) == 0 ? 0 : -1;
    }
  } else {
    result = unlink(finalFile) == 0 && rename(tempFile, finalFile) == 0 ? 0 : -1;
  }
  if (result == 0) return 0;
  return CopyInto(tempFile, finalFile);
}

int SWI_DeleteStatus(const char* path, int doesNotExist, int readOnly, int isDirectory) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return doesNotExist;
  if (!OwnerWritable(st)) return readOnly;
  if (S_ISDIR(st.st_mode)) return isDirectory;
  return 0;
}

int SWI_DeleteInstalledFile(const char* path, int doesNotExist, int readOnly, int isDirectory) {
  if (!path) return -1;
  int status = SWI_DeleteStatus(path, doesNotExist, readOnly, isDirectory);
  if (status != 0) return status;
  if (!SWI_PathInInstallFolders(path)) return -1;
  return unlink(path) == 0 ? 0 : -1;
}

int SWI_ReplaceFile(const char* target, const char* newFile) {
  if (!target || !newFile) return -1;
  if (!SWI_PathInInstallFolders(target) || !SWI_PathInInstallFolders(newFile)) return -1;
  if (Exists(target) && unlink(target) != 0) return -1;
  return rename(newFile, target) == 0 ? 0 : -1;
}

bool SWI_SplitCommandLine(const char* commandLine, std::vector<std::string>* words) {
  words->clear();
  if (!commandLine) return false;
  std::string word;
  bool inWord = false, quoted = false;
  for (const char* p = commandLine; *p; ++p) {
    char c = *p;
    if (c == '\\' && p[1]) {
      word += *++p;
      inWord = true;
    } else if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return false;
  if (inWord) words->push_back(word);
  return true;
}

int SWI_Execute(const char* tempFile, const char* commandLine) {
  std::vector<std::string> words;
  if (!tempFile || !SWI_SplitCommandLine(commandLine, &words) || words.empty()) return -1;
  // Only the action's own file runs, whatever the command line names.
  std::string program = SWI_ResolvePath(words[0]);
  if (program.empty() || program != SWI_ResolvePath(tempFile)) return -1;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  chmod(program.c_str(), 0700);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int SWI_ReleaseComponent(const std::string& component) {
  char path[2048];
  if (QR_GetPath(component.c_str(), sizeof path, path) != REGERR_OK || !path[0]) return REGERR_NOPATH;
  int count = 0;
  if (QR_GetRefCount(component.c_str(), &count) == REGERR_OK && count >= 2)
    return QR_SetRefCount(component.c_str(), count - 1);
  RegStatus status = QR_Remove(component.c_str());
  struct stat st;
  if (stat(path, &st) == 0 && OwnerWritable(st) && S_ISREG(st.st_mode) && SWI_PathInInstallFolders(path)) unlink(path);
  return status;
}

int SWI_UninstallPackage(const char* registeredName) {
  if (!registeredName || !*registeredName) return -1;
  std::string name = registeredName;
  std::string prefix = name.back() == '/' ? name : name + "/";
  // Children first (collected, since releasing changes the tree walked).
  std::vector<std::string> children;
  RegEnumState state = 0;
  char child[2048];
  while (QR_Enum(name.c_str(), &state, child, sizeof child) == REGERR_OK) children.push_back(child);
  for (const std::string& c : children) SWI_ReleaseComponent(prefix + c);
  QR_Remove(name.c_str());
  std::vector<std::string> shared;
  state = 0;
  while (QR_UninstallEnumSharedFiles(name.c_str(), &state, child, sizeof child) == REGERR_OK) shared.push_back(child);
  for (const std::string& file : shared) {
    SWI_ReleaseComponent(file);
    QR_UninstallDeleteFileFromList(name.c_str(), file.c_str());
  }
  QR_UninstallDeleteSharedFilesKey(name.c_str());
  return QR_UninstallDestroy(name.c_str());
}

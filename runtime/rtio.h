// File-system calls, raw system calls (negated error numbers) and the
// 128-entry descriptor table whose reads and writes park only the caller.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Declares helpers for paths and directories, thin system call wrappers, and descriptor slots
// whose behaviour comes from an RtFdOps table. A descriptor enters a slot by being opened, adopted
// or installed, is then used through that slot's operations, and leaves it on close or release.
enum { RT_FILE_REGULAR = 1, RT_FILE_DIRECTORY = 2, RT_FILE_OTHER = 3 };

typedef struct RtFileInfo {
  int32_t type;
  int64_t size;
  int64_t modifyTime;  // nanoseconds since 1970 (whole seconds)
} RtFileInfo;

typedef struct RtDirEntry {
  char* name;
} RtDirEntry;

typedef struct RtDir {
  void* handle;  // DIR*
  // Reused by each PR_DirRead on this directory, and its name points into the directory stream.
  // Copy the name to keep it past the next read or the close.
  RtDirEntry entry;
} RtDir;

enum { RT_SKIP_DOT = 1, RT_SKIP_DOT_DOT = 2, RT_SKIP_BOTH = 3 };
// Alternatives, not bits: 3 asks for read access, not for 1 and 2 together.
enum { RT_ACCESS_EXISTS = 1, RT_ACCESS_WRITE_OK = 2, RT_ACCESS_READ_OK = 3 };

int PR_FileInfo(const char* path, RtFileInfo* info);
int64_t PR_FileSize(int fd);
int PR_DirCreate(const char* path, int mode);
RtDir* PR_DirOpen(const char* path);
RtDirEntry* PR_DirRead(RtDir* dir, int flags);
void PR_DirClose(RtDir* dir);
int PR_PathAccess(const char* path, int kind);
int PR_PathRename(const char* from, const char* to);
int PR_BytesAvailable(int fd, int64_t* count);

ssize_t PR_RawRead(int fd, void* buffer, size_t length);
ssize_t PR_RawWrite(int fd, const void* buffer, size_t length);
int PR_RawOpen(const char* path, int flags, int mode);
int PR_RawClose(int fd);
int PR_RawFcntl(int fd, int command, long argument);
int PR_RawIoctl(int fd, unsigned long request, void* argument);
int PR_RawSocket(int domain, int type, int protocol);
int PR_RawConnect(int fd, const struct sockaddr* address, socklen_t length);
ssize_t PR_RawSend(int fd, const void* buffer, size_t length, int flags);
ssize_t PR_RawRecv(int fd, void* buffer, size_t length, int flags);

enum { RT_FD_TABLE_SIZE = 128 };
// Makes the default read and write return on -EAGAIN instead of waiting.
enum { RT_FD_DONT_WAIT = 0x2 };

typedef struct RtFd RtFd;
typedef struct RtFdOps {
  // May be null. The other three are called without a check and must be set.
  void (*open)(RtFd* entry);
  ssize_t (*close)(RtFd* entry);
  ssize_t (*read)(RtFd* entry, void* buffer, size_t length);
  ssize_t (*write)(RtFd* entry, const void* buffer, size_t length);
} RtFdOps;

struct RtFd {
  int32_t fd;  // -1 when free
  int32_t flags;
  // Belongs to whoever installs the slot; the default operations ignore it.
  intptr_t value;
  const RtFdOps* ops;
};

extern const RtFdOps PR_DefaultFdOps;

void PR_FdTableInit(void);
RtFd* PR_FdEntry(int fd);  // null outside the table
int PR_FdSet(int fd, const RtFdOps* ops);
int PR_FdInstall(int fd, intptr_t value, const RtFdOps* ops);
void PR_FdRelease(int fd);
int PR_FdAdopt(int fd);
int PR_FdOpen(const char* path, int flags, int mode);
ssize_t PR_FdRead(int fd, void* buffer, size_t length);
ssize_t PR_FdWrite(int fd, const void* buffer, size_t length);
ssize_t PR_FdClose(int fd);

#ifdef __cplusplus
}
#endif

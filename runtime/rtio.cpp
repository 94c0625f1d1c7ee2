// File-system wrappers, raw system calls that return negated error numbers,
// and the descriptor table whose default reads and writes park only the
// calling thread while a descriptor would block.
#include "runtime/rtio.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/rtclock.h"
#include "runtime/rtprivate.h"

using namespace rt;

namespace {

// Sends reads, writes and closes through per-descriptor slots whose operations can be replaced.
// The default read and write make raw system calls and, on -EAGAIN, wait in PR_FdWait before
// trying again, which is why PR_FdOpen adds O_NONBLOCK. PR_FdSet, PR_FdInstall and PR_FdRelease
// change slots under fdLock, while lookups take no lock. PR_FdTableInit has to run before a slot
// is set; PR_FdOpen and PR_FdAdopt call it themselves. The path and directory helpers are
// independent of the table.
RtFd table[RT_FD_TABLE_SIZE];
bool tableReady;
RtMonitor* fdLock;

// Code running without a current thread counts as not interrupted.
bool Interrupted() { return current && current->interruptCount != 0; }

// Returns after the first successful call, even a short one; 0 is end of file. An interrupt is
// noticed only after a failed attempt, whose negated error is then returned without being
// recorded.
ssize_t DefaultRead(RtFd* entry, void* buffer, size_t length) {
  if (!entry || entry->fd < 0) {
    PR_ErrorSet(-EBADF);
    return -1;
  }
  ssize_t r;
  for (;;) {
    r = PR_RawRead(entry->fd, buffer, length);
    if (r >= 0 || Interrupted()) break;
    if (r == -EAGAIN) {
      if (entry->flags & RT_FD_DONT_WAIT) {
        PR_ErrorSet(static_cast<int32_t>(r));
        break;
      }
      if (PR_FdWait(entry->fd, 1) != 0) {
        // A failed wait is reported as a bad descriptor, whatever the read itself had returned.
        r = -EBADF;
        PR_ErrorSet(-EBADF);
        break;
      }
    } else if (r != -EINTR) {
      // -EINTR goes round the loop again; other errors are recorded and end the read.
      PR_ErrorSet(static_cast<int32_t>(r));
      break;
    }
  }
  return r;
}

// Unlike the read, keeps going until the whole buffer is written. An interrupt ends it early with
// the count so far, which may be 0.
ssize_t DefaultWrite(RtFd* entry, const void* buffer, size_t length) {
  if (!entry || entry->fd < 0) {
    PR_ErrorSet(-EBADF);
    return -1;
  }
  const char* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < length && !Interrupted()) {
    ssize_t r = PR_RawWrite(entry->fd, p + done, length - done);
    if (r >= 0) {
      done += static_cast<size_t>(r);
      continue;
    }
    if (r == -EAGAIN) {
      if (entry->flags & RT_FD_DONT_WAIT) {
        // Progress wins over the error: if 4096 of 10000 bytes went out before -EAGAIN, the result
        // is 4096. Only a write that moved nothing returns -EAGAIN.
        if (done > 0) return static_cast<ssize_t>(done);
        PR_ErrorSet(static_cast<int32_t>(r));
        return r;
      }
      if (PR_FdWait(entry->fd, 0) != 0) {
        PR_ErrorSet(-EBADF);
        return -EBADF;
      }
    } else if (r != -EINTR) {
      // A hard error is returned even after part of the buffer was written, so the partial count
      // is not reported.
      PR_ErrorSet(static_cast<int32_t>(r));
      return r;
    }
  }
  return static_cast<ssize_t>(done);
}

ssize_t DefaultClose(RtFd* entry) {
  if (!entry) return -EBADF;
  int r = PR_RawClose(entry->fd);
  // Cleared whatever the close returned: Linux gives the number up even when close reports an
  // interruption, and it may soon belong to another file.
  entry->fd = -1;
  PR_ErrorSet(r);
  return r;
}

}  // namespace

extern "C" {

const RtFdOps PR_DefaultFdOps = {nullptr, DefaultClose, DefaultRead, DefaultWrite};

// On failure returns stat's -1 with the reason in errno, not a negated error. A null info turns
// the call into an existence test. Symbolic links are followed.
int PR_FileInfo(const char* path, RtFileInfo* info) {
  struct stat st;
  int r = stat(path, &st);
  if (r != 0) return r;
  if (info) {
    info->type = S_ISREG(st.st_mode) ? RT_FILE_REGULAR : S_ISDIR(st.st_mode) ? RT_FILE_DIRECTORY : RT_FILE_OTHER;
    info->size = static_cast<int64_t>(st.st_size);
    info->modifyTime = static_cast<int64_t>(st.st_mtime) * 1000000000LL;
  }
  return 0;
}

int64_t PR_FileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int PR_DirCreate(const char* path, int mode) { return mkdir(path, static_cast<mode_t>(mode)); }

RtDir* PR_DirOpen(const char* path) {
  DIR* d = opendir(path);
  if (!d) return nullptr;
  RtDir* dir = static_cast<RtDir*>(calloc(1, sizeof(RtDir)));
  if (!dir) {
    closedir(d);
    return nullptr;
  }
  dir->handle = d;
  return dir;
}

// Null means either the end of the directory or a read error.
RtDirEntry* PR_DirRead(RtDir* dir, int flags) {
  if (!dir) return nullptr;
  for (;;) {
    struct dirent* e = readdir(static_cast<DIR*>(dir->handle));
    if (!e) return nullptr;
    if ((flags & RT_SKIP_DOT) && strcmp(e->d_name, ".") == 0) continue;
    if ((flags & RT_SKIP_DOT_DOT) && strcmp(e->d_name, "..") == 0) continue;
    dir->entry.name = e->d_name;
    return &dir->entry;
  }
}

void PR_DirClose(RtDir* dir) {
  if (!dir) return;
  closedir(static_cast<DIR*>(dir->handle));
  free(dir);
}

int PR_PathAccess(const char* path, int kind) {
  // Any other kind tests only that the path exists.
  int mode = kind == RT_ACCESS_WRITE_OK ? W_OK : kind == RT_ACCESS_READ_OK ? R_OK : F_OK;
  return access(path, mode);
}

int PR_PathRename(const char* from, const char* to) { return rename(from, to); }

int PR_BytesAvailable(int fd, int64_t* count) {
  struct stat st;
  // Devices, pipes and sockets have no end to seek to, so the kernel is asked for the count. If
  // that fails, the seek method below is tried.
  if (fstat(fd, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) == 0) {
      *count = n;
      return 1;
    }
  }
  off_t here = lseek(fd, 0, SEEK_CUR);
  if (here < 0) return 0;
  // Seeks to the end and back: a 100-byte file at offset 30 gives 70. The offset is shared by all
  // users of the descriptor, so nobody else may read or seek it meanwhile.
  off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) return 0;
  if (lseek(fd, here, SEEK_SET) < 0) return 0;
  *count = static_cast<int64_t>(end - here);
  return 1;
}

ssize_t PR_RawRead(int fd, void* buffer, size_t length) {
  return Syscall(SYS_read, fd, reinterpret_cast<long>(buffer), static_cast<long>(length));
}
ssize_t PR_RawWrite(int fd, const void* buffer, size_t length) {
  return Syscall(SYS_write, fd, reinterpret_cast<long>(buffer), static_cast<long>(length));
}
int PR_RawOpen(const char* path, int flags, int mode) {
  return static_cast<int>(Syscall(SYS_open, reinterpret_cast<long>(path), flags, mode));
}
int PR_RawClose(int fd) { return static_cast<int>(Syscall(SYS_close, fd)); }
int PR_RawFcntl(int fd, int command, long argument) {
  return static_cast<int>(Syscall(SYS_fcntl, fd, command, argument));
}
int PR_RawIoctl(int fd, unsigned long request, void* argument) {
  return static_cast<int>(Syscall(SYS_ioctl, fd, static_cast<long>(request), reinterpret_cast<long>(argument)));
}
int PR_RawSocket(int domain, int type, int protocol) {
  return static_cast<int>(Syscall(SYS_socket, domain, type, protocol));
}
int PR_RawConnect(int fd, const struct sockaddr* address, socklen_t length) {
  return static_cast<int>(Syscall(SYS_connect, fd, reinterpret_cast<long>(address), length));
}
// A sendto with no address and zero address length acts as a plain send.
ssize_t PR_RawSend(int fd, const void* buffer, size_t length, int flags) {
  return Syscall(SYS_sendto, fd, reinterpret_cast<long>(buffer), static_cast<long>(length), flags, 0, 0);
}
ssize_t PR_RawRecv(int fd, void* buffer, size_t length, int flags) {
  return Syscall(SYS_recvfrom, fd, reinterpret_cast<long>(buffer), static_cast<long>(length), flags, 0, 0);
}

// The flag is tested without a lock, so the first call must finish before other threads use the
// table.
void PR_FdTableInit(void) {
  if (tableReady) return;
  tableReady = true;
  PR_MonitorNewNamed("async-input");
  PR_MonitorNewNamed("async-output");
  fdLock = PR_MonitorNewNamed("fd-lock");
  // Each slot starts out bound to its own number, so inherited descriptors such as 0, 1 and 2 work
  // without being installed.
  for (int i = 0; i < RT_FD_TABLE_SIZE; i++) {
    table[i].fd = i;
    table[i].flags = 0;
    table[i].value = 0;
    table[i].ops = &PR_DefaultFdOps;
  }
  PR_SelectInit();
}

RtFd* PR_FdEntry(int fd) { return (fd >= 0 && fd < RT_FD_TABLE_SIZE) ? &table[fd] : nullptr; }

// Leaves flags and value as they were; PR_FdInstall is the call that resets them.
int PR_FdSet(int fd, const RtFdOps* ops) {
  if (fd < 0 || fd >= RT_FD_TABLE_SIZE) return -1;
  PR_MonitorEnter(fdLock);
  table[fd].fd = fd;
  table[fd].ops = ops ? ops : &PR_DefaultFdOps;
  PR_MonitorExit(fdLock);
  return fd;
}

int PR_FdInstall(int fd, intptr_t value, const RtFdOps* ops) {
  if (fd < 0 || fd >= RT_FD_TABLE_SIZE) return -1;
  PR_MonitorEnter(fdLock);
  RtFd* e = &table[fd];
  e->flags = 0;
  e->fd = fd;
  e->ops = ops ? ops : &PR_DefaultFdOps;
  e->value = value;
  // Runs last so that the hook sees a filled slot, and still under fdLock, so a slow hook delays
  // other slot changes.
  if (e->ops->open) e->ops->open(e);
  PR_MonitorExit(fdLock);
  return fd;
}

// Only resets the slot; closing the descriptor is the caller's business.
void PR_FdRelease(int fd) {
  if (fd < 0 || fd >= RT_FD_TABLE_SIZE) return;
  PR_MonitorEnter(fdLock);
  table[fd].flags = 0;
  table[fd].fd = -1;
  table[fd].ops = &PR_DefaultFdOps;
  PR_MonitorExit(fdLock);
}

// Takes ownership even on failure: a descriptor of 128 or more has no slot and is closed here. The
// descriptor's blocking mode is not changed.
int PR_FdAdopt(int fd) {
  PR_FdTableInit();
  if (PR_FdSet(fd, &PR_DefaultFdOps) < 0) {
    if (fd >= 0) PR_RawClose(fd);
    return -1;
  }
  return fd;
}

int PR_FdOpen(const char* path, int flags, int mode) {
  PR_FdTableInit();
  if (!path) return 0;
  int fd;
  do fd = PR_RawOpen(path, flags | O_NONBLOCK, mode);
  while (fd == -EINTR);
  if (fd < 0) {
    PR_ErrorSet(fd);
    return -1;
  }
  // The kernel may hand out a number beyond the table; it is closed again and reported as too many
  // open files.
  if (PR_FdSet(fd, &PR_DefaultFdOps) < 0) {
    PR_RawClose(fd);
    PR_ErrorSet(-EMFILE);
    return -1;
  }
  // PR_FdSet keeps old flags, so an RT_FD_DONT_WAIT from an earlier user is cleared here.
  table[fd].flags = 0;
  return fd;
}

static RtFd* Entry(int fd) { return (fd >= 0 && fd < RT_FD_TABLE_SIZE) ? &table[fd] : nullptr; }

ssize_t PR_FdRead(int fd, void* buffer, size_t length) {
  RtFd* e = Entry(fd);
  if (!e || e->fd < 0) {
    PR_ErrorSet(-EBADF);
    return -EBADF;
  }
  return e->ops->read(e, buffer, length);
}

ssize_t PR_FdWrite(int fd, const void* buffer, size_t length) {
  RtFd* e = Entry(fd);
  if (!e || e->fd < 0) {
    PR_ErrorSet(-EBADF);
    return -EBADF;
  }
  return e->ops->write(e, buffer, length);
}

ssize_t PR_FdClose(int fd) {
  RtFd* e = Entry(fd);
  if (!e || e->fd < 0) {
    PR_ErrorSet(-EBADF);
    return -EBADF;
  }
  ssize_t r = e->ops->close(e);
  // Comes after the close operation, which still needs the slot's contents, and puts the default
  // operations back for the next user of the number.
  PR_FdRelease(fd);
  return r;
}

}  // extern "C"

// Filter and simple streams. The filter's pipes are non-blocking on our
// side; writes that would block wait in poll for the input to drain while
// the command's output is passed on, so a command that writes as it reads
// never stalls against us.
#include "net/netfilter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "net/neturl.h"

namespace {

// Feeds a document to a shell command and hands what the command prints to a downstream stream; a
// second, simpler stream gathers a document in memory for a callback. NET_FilterStream builds the
// downstream, the pipes and the child, and FilterPut then writes input and reads output in turn
// through ReadOutput. FilterComplete or FilterAbort closes the pipes, ends the child and frees the
// downstream and the data. A stream must therefore get one of these two calls, and no call after
// it.
struct FilterStreamData {
  NetStream* downstream = nullptr;
  int output = -1;  // the command's output, read end
  int input = -1;   // the command's input, write end
  pid_t pid = -1;
  struct sigaction savedChild {};
};

// Passes on the command's output: 1 at its end or, not waiting, when
// nothing is ready; 0 when more may come; a negative stream status.
int ReadOutput(FilterStreamData* d, bool wait) {
  char buffer[1024];
  while (true) {
    ssize_t n = read(d->output, buffer, sizeof buffer);
    if (n > 0) {
      int s = d->downstream->putBlock(d->downstream->data, buffer, static_cast<int32_t>(n));
      if (s < 0) return s;
      continue;
    }
    if (n == 0) return 1;
    if (errno == EINTR) continue;
    // EAGAIN means the pipe is empty for now: without waiting that gives 0, with waiting it leads
    // to poll. Any other read error counts as the end of the output.
    if (errno != EAGAIN) return 1;
    if (!wait) return 0;
    pollfd p{d->output, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) {
      perror("poll");
      return 1;
    }
  }
}

// Interrupts the command and collects its status so that no zombie stays behind. The saved SIGCHLD
// action comes back after waitpid, since a handler restored earlier could reap the child first.
void EndCommand(FilterStreamData* d) {
  if (d->pid > 0) {
    kill(d->pid, SIGINT);
    pid_t r;
    do r = waitpid(d->pid, nullptr, 0);
    while (r < 0 && errno == EINTR);
    if (r != d->pid) perror("waitpid");
    d->pid = -1;
  }
  sigaction(SIGCHLD, &d->savedChild, nullptr);
}

int FilterPut(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<FilterStreamData*>(data);
  int32_t done = 0;
  while (done < length) {
    ssize_t n = write(d->input, bytes + done, length - done);
    if (n > 0) {
      done += static_cast<int32_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      perror("write");
      return -1;
    }
    // Output is drained between writes, so a full output pipe cannot keep the command from reading
    // its input. A negative status from the downstream ends the put at once.
    int s = ReadOutput(d, false);
    if (s < 0) return s;
    if (done < length && n < 0 && errno == EAGAIN) {
      pollfd p[2] = {{d->input, POLLOUT, 0}, {d->output, POLLIN, 0}};
      if (poll(p, 2, -1) < 0 && errno != EINTR) {
        perror("poll");
        return -1;
      }
    }
  }
  int s = ReadOutput(d, false);
  return s < 0 ? s : 1;
}

unsigned FilterReady(void*) { return INT_MAX; }

void FilterComplete(void* data) {
  auto* d = static_cast<FilterStreamData*>(data);
  // Closing the input gives the command its end of file. This must precede the waiting read: a
  // command that reads everything first, such as sort, would otherwise never finish its output.
  close(d->input);
  int s = ReadOutput(d, true);
  close(d->output);
  EndCommand(d);
  if (s < 0) d->downstream->abort(d->downstream->data, s);
  else d->downstream->complete(d->downstream->data);
  free(d->downstream);
  delete d;
}

void FilterAbort(void* data, int status) {
  auto* d = static_cast<FilterStreamData*>(data);
  close(d->input);
  close(d->output);
  EndCommand(d);
  d->downstream->abort(d->downstream->data, status);
  free(d->downstream);
  delete d;
}

struct SimpleStreamData {
  void* closure;
  char* buffer;
  int32_t length;
  int32_t capacity;
  ViewContext* context;
  SimpleStreamCallback callback;
};

int SimplePut(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<SimpleStreamData*>(data);
  if (length <= 0) return 1;
  if (d->capacity - d->length < length) {
    // Rounds up to a multiple of 1024 above the sum, in 64 bits so that it cannot overflow. With
    // capacity 1024, 1000 bytes held and 100 more coming, 1124 / 1024 * 1024 + 1024 gives 2048.
    int64_t capacity = (static_cast<int64_t>(d->capacity) + length) / 1024 * 1024 + 1024;
    if (capacity > INT32_MAX) return -207;
    auto* grown = static_cast<char*>(realloc(d->buffer, capacity));
    if (!grown) return -207;
    d->buffer = grown;
    d->capacity = static_cast<int32_t>(capacity);
  }
  memcpy(d->buffer + d->length, bytes, length);
  d->length += length;
  return 1;
}

unsigned SimpleReady(void*) { return INT_MAX; }

// The buffer is freed right after the callback, which must copy what it wants to keep. It has no
// terminating zero, and is null with length 0 if no bytes came.
void SimpleComplete(void* data) {
  auto* d = static_cast<SimpleStreamData*>(data);
  d->callback(d->context, d->closure, d->buffer, d->length);
  free(d->buffer);
  free(d);
}

void SimpleAbort(void* data, int) {
  auto* d = static_cast<SimpleStreamData*>(data);
  free(d->buffer);
  free(d);
}

}  // namespace

NetStream* NET_FilterStream(OutputFormat format, void* closure, URLRecord* record, ViewContext* context) {
  auto* filter = static_cast<FilterDecoderClosure*>(closure);
  if (!filter || !filter->command || !record) return nullptr;
  // The next stream is chosen by the record's type or encoding, so the result name is lent to that
  // field while NET_ConverterStreamFor runs and the old pointer is put back at once. The record
  // does not come to own resultName.
  char** slot = filter->decoderFlag ? &record->contentEncoding : &record->contentType;
  char* previous = *slot;
  *slot = filter->resultName;
  NetStream* downstream = NET_ConverterStreamFor(format, record, context);
  *slot = previous;
  if (!downstream) return nullptr;
  auto* d = new (std::nothrow) FilterStreamData;
  NetStream* stream =
      d ? NET_MakeStream("Filter Stream", FilterPut, FilterComplete, FilterAbort, FilterReady, d, context) : nullptr;
  int toUs[2] = {-1, -1}, toCommand[2] = {-1, -1};
  bool piped = stream && pipe(toUs) == 0;
  if (stream && !piped) perror("creating input pipe");
  if (piped && pipe(toCommand) != 0) {
    perror("creating output pipe");
    close(toUs[0]);
    close(toUs[1]);
    piped = false;
  }
  // The downstream already exists here, so it is aborted before it is freed. stream and d may be
  // null, which free and delete accept.
  if (!piped) {
    downstream->abort(downstream->data, -208);
    free(downstream);
    free(stream);
    delete d;
    return nullptr;
  }
  d->downstream = downstream;
  d->output = toUs[0];
  d->input = toCommand[1];
  fcntl(d->output, F_SETFL, fcntl(d->output, F_GETFL) | O_NONBLOCK);
  fcntl(d->input, F_SETFL, fcntl(d->input, F_GETFL) | O_NONBLOCK);
  // Close-on-exec keeps these ends out of commands started later; a stray copy of the input's
  // write end would hide the end of file from this command.
  fcntl(d->output, F_SETFD, FD_CLOEXEC);
  fcntl(d->input, F_SETFD, FD_CLOEXEC);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigfillset(&dfl.sa_mask);
  // With the default action no handler of the program can reap the command before EndCommand waits
  // for it. The old action is restored there, or below when fork fails.
  sigaction(SIGCHLD, &dfl, &d->savedChild);
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    for (int fd : {toUs[0], toUs[1], toCommand[0], toCommand[1]}) close(fd);
    sigaction(SIGCHLD, &d->savedChild, nullptr);
    downstream->abort(downstream->data, -208);
    free(downstream);
    free(stream);
    delete d;
    return nullptr;
  }
  if (pid == 0) {
    // The child starts clean: no blocked signals, no inherited clock.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGALRM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    dup2(toCommand[0], 0);
    dup2(toUs[1], 1);
    for (int fd : {toUs[0], toUs[1], toCommand[0], toCommand[1]})
      if (fd > 2) close(fd);
    char sh[] = "/bin/sh", dashC[] = "-c";
    char* argv[] = {sh, dashC, filter->command, nullptr};
    execv("/bin/sh", argv);
    perror("execv");
    // _exit skips the exit handlers and stdio buffers that the child has as copies from its
    // parent.
    _exit(1);
  }
  d->pid = pid;
  // Our copies of the command's ends must go: with toUs[1] still open here, read would never
  // report the end and FilterComplete would wait for ever.
  close(toUs[1]);
  close(toCommand[0]);
  return stream;
}

NetStream* NET_SimpleStream(SimpleStreamCallback callback, void* closure, ViewContext* context) {
  auto* d = static_cast<SimpleStreamData*>(calloc(1, sizeof(SimpleStreamData)));
  if (!d) return nullptr;
  d->closure = closure;
  d->context = context;
  d->callback = callback;
  NetStream* s = NET_MakeStream("SimpleStream", SimplePut, SimpleComplete, SimpleAbort, SimpleReady, d, context);
  if (!s) free(d);
  return s;
}

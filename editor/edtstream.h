// The editor's byte streams: everything the editor core writes (documents,
// snapshots, its clipboard's element stream, the source view) goes through an
// IStreamOut, and its own element stream comes back through an IStreamIn.
// Counted strings are a 32-bit little-endian length that counts the text and
// its NUL, then those bytes; 0 stands for a null string.
#pragma once

#include <cstdint>
#include <cstdio>

#include "charset/csid.h"
#include "net/netstream.h"

struct CharsetConverter;
struct ViewContext;
struct URLRecord;

class IStreamOut {
 public:
  IStreamOut() = default;
  IStreamOut(const IStreamOut&) = delete;
  IStreamOut& operator=(const IStreamOut&) = delete;
  virtual ~IStreamOut();
  virtual void Write(const char* bytes, int32_t length) = 0;
  // Formats with the runtime's appending formatter; the bytes written, or -1
  // when the text could not be formatted (nothing is written then).
  virtual int32_t Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // 0 while every write has succeeded.
  virtual int32_t Status() { return 0; }

  void WriteString(const char* text);
  void WriteRange(const char* text, int32_t start, int32_t end);
  void WriteInt32(int32_t value);

 private:
  char* format_ = nullptr;
};

// Reads are bounded: a stream that runs out answers false from then on and
// says Truncated, so that damaged clipboard data cannot be read past its end.
class IStreamIn {
 public:
  IStreamIn() = default;
  IStreamIn(const IStreamIn&) = delete;
  IStreamIn& operator=(const IStreamIn&) = delete;
  virtual ~IStreamIn() = default;
  // Reads exactly length bytes, or nothing and false.
  virtual bool Read(char* buffer, int32_t length) = 0;
  // What remains to be read; a count larger than that is refused unread.
  virtual int64_t Remaining() const = 0;
  bool Truncated() const { return truncated_; }

  // A new string (caller frees) or null, for the null string and also when
  // the data is truncated or its count is impossible.
  char* ReadString();
  int32_t ReadInt32();

 protected:
  bool truncated_ = false;
};

// Text mode writes each LF as the platform line end "\n" piece by piece.
// Closing flushes the file, and with sync makes it durable first; a scratch
// copy that is deleted after use goes without.
class CStreamOutFile : public IStreamOut {
 public:
  CStreamOutFile(FILE* file, bool binary, bool sync = true) : file_(file), binary_(binary), sync_(sync) {}
  ~CStreamOutFile() override;
  void Write(const char* bytes, int32_t length) override;
  int32_t Status() override { return error_; }
  // Closes the file now: a failed flush or close shows in Status.
  void Close();

 private:
  void Piece(const char* bytes, int32_t length);
  int32_t error_ = 0;
  FILE* file_;
  bool binary_;
  bool sync_;
};

class CStreamOutNet : public IStreamOut {
 public:
  CStreamOutNet() = default;
  // The source view: a new "view-source" window showing what is written as
  // plain text.
  explicit CStreamOutNet(ViewContext* context);
  ~CStreamOutNet() override;
  void Write(const char* bytes, int32_t length) override;
  int32_t Status() override { return status_; }

  static constexpr int32_t kPieceBytes = 128;

 protected:
  void SetNetStream(NetStream* stream);

 private:
  NetStream* stream_ = nullptr;
  int32_t status_ = 0;
};

class ITapeFileSystem;

// Encrypts what is written (the security library's pre-encrypting stream);
// deleting it completes that stream, which writes the encrypted page into
// file 0 of the tape. Without such a stream every write sets status 2.
class CStreamEncrypt : public CStreamOutNet {
 public:
  CStreamEncrypt(ViewContext* context, ITapeFileSystem* tape);
};

// Writes into whatever converter the network library builds for the format.
class CStreamOutAnyNet : public CStreamOutNet {
 public:
  CStreamOutAnyNet(ViewContext* context, URLRecord* record, OutputFormat format);
};

// The buffer is NUL-terminated; who takes it with Buffer frees it. Growth is
// computed in 64 bits: a size past int32 or a failed allocation drops the
// write and Status answers 5 from then on.
class CStreamOutMemory : public IStreamOut {
 public:
  CStreamOutMemory();
  void Write(const char* bytes, int32_t length) override;
  int32_t Status() override { return status_; }
  char* Buffer() { return buffer_; }
  int32_t Length() const { return length_; }
  int32_t Capacity() const { return capacity_; }

  static constexpr int32_t kGrowthFailed = 5;

 private:
  int32_t capacity_ = 32;
  int32_t length_ = 0;
  char* buffer_;
  int32_t status_ = 0;
};

class CConvertCSIDStreamOut : public IStreamOut {
 public:
  CConvertCSIDStreamOut(CharsetID source, CharsetID target, IStreamOut* stream);
  ~CConvertCSIDStreamOut() override;
  void Write(const char* bytes, int32_t length) override;
  CharsetID SourceCharset() const { return source_; }
  CharsetID TargetCharset() const { return target_; }
  bool PassThrough() const { return passThrough_; }
  IStreamOut* DetachStream();

 private:
  IStreamOut* stream_;
  CharsetConverter* converter_ = nullptr;
  bool passThrough_ = true;
  CharsetID source_;
  CharsetID target_;
};

class CStreamInMemory : public IStreamIn {
 public:
  CStreamInMemory(const char* data, int64_t length) : data_(data), length_(length) {}
  bool Read(char* buffer, int32_t length) override;
  int64_t Remaining() const override { return length_ - position_; }

 private:
  const char* data_;
  int64_t length_;
  int64_t position_ = 0;
};

// Model files: the abstract ab_File, a file over a stdio stream, a file over
// a model string, and ab_Stream, a buffered stream over another file with
// byte and paragraph reading. Also the log file and the tracer and printer
// that would write diagnostics to it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "addrbook/base/abenv.h"

// Gives callers one set of calls to measure, seek, read and write bytes, whether these lie in a
// stdio stream, a model string or another file. The base class keeps the name, the format tag and
// the one-letter state flags, and the subclasses supply the transfers. A buffered stream is
// stacked on a content file: single bytes move through inline pointer tests, and slower calls take
// over where the buffer ends. The printer and tracer at the end hold such a file and a depth.
class ab_String;

enum : uint32_t {
  // Not a fault code: the format a file carries until SetFormat gives it another.
  ab_File_kFormatUnknown = 0x3F3F3F3F,
  ab_Fault_kFileNotOpen = 400,
  ab_Fault_kFileNotActive = 401,
  ab_Fault_kFileActive = 402,
  ab_Fault_kNoFileName = 404,
  ab_Fault_kFileFrozen = 405,
  ab_Fault_kFileState = 406,
  ab_Fault_kNoStdio = 407,
  ab_Fault_kNoStdioToAttach = 408,
  ab_Fault_kBeyondEnd = 410,
  ab_Fault_kNullBuffer = 411,
  ab_Fault_kNotReadable = 412,
  ab_Fault_kNotWritable = 413,
  ab_Fault_kOutsideBuffer = 414,
  ab_Fault_kPrinterNoFile = 726,
  ab_Fault_kPrinterFileOpen = 728,
};

class ab_File : public ab_Object {
 public:
  explicit ab_File(const ab_Usage& usage);
  ~ab_File() override;

  virtual uint32_t FileLength(ab_Env* ev) = 0;
  virtual uint32_t FileTell(ab_Env* ev) = 0;
  virtual uint32_t FileRead(ab_Env* ev, void* buffer, uint32_t count) = 0;
  virtual uint32_t FileSeek(ab_Env* ev, uint32_t pos) = 0;
  virtual uint32_t FileWrite(ab_Env* ev, const void* bytes, uint32_t count) = 0;
  virtual void FileFlush(ab_Env* ev) = 0;
  // Counts whole 512-byte blocks: the shift drops the remainder, so 1300 bytes give 2 and 511
  // bytes give 0.
  virtual uint32_t FileBlockCount(ab_Env* ev) { return FileLength(ev) >> 9; }

  void SetFileName(ab_Env* ev, const char* name);
  void ClearFileName(ab_Env* ev) { SetFileName(ev, ""); }
  const char* GetFileName() const { return mFile_Name; }
  void NewFileStateFault(ab_Env* ev) const;
  void NewErrnoFault(ab_Env* ev, FILE* stream = nullptr) const;
  void WriteNewlines(ab_Env* ev, uint32_t count);
  uint32_t PutString(ab_Env* ev, const char* text);
  void PutLine(ab_Env* ev, const char* text);
  // The attribute counts the hidden object argument as 1, so the format is argument 3 and the
  // values start at 4.
  void PutFormat(ab_Env* ev, const char* format, ...) __attribute__((format(printf, 3, 4)));
  bool HasOtherExtension() const;
  // Needs both the open object and the flag, so setting the flag on a closed object does not make
  // it active.
  bool IsActive() const { return IsOpenObject() && mFile_Active == 'A'; }
  // A frozen file is still active: it fails this test but passes IsActive.
  bool IsWritableFile() const { return IsActive() && mFile_Frozen != 'F'; }
  bool IsFrozen() const { return mFile_Frozen == 'F'; }
  // The result of FileSeek is dropped; a caller that needs it has to call FileSeek itself.
  void RewindFile(ab_Env* ev) { FileSeek(ev, 0); }
  void SetFormat(uint32_t format) { mFile_Format = format; }
  uint32_t GetFormat() const { return mFile_Format; }
  void SetFrozen(bool on) { mFile_Frozen = on ? 'F' : 0; }
  void SetActive(bool on) { mFile_Active = on ? 'A' : 0; }
  // Set after construction, since the constructor that takes a stream has no argument for
  // ownership. The import and export openers do so once the file object exists.
  void SetOwns(bool on) { mFile_Owns = on ? 'O' : 0; }
  bool Owns() const { return mFile_Owns == 'O'; }
  void SetMarker(bool on) { mFile_Marker = on ? 'T' : 0; }
  bool HasMarker() const { return mFile_Marker == 'T'; }

 protected:
  // "open" (or "open"/"clos" when closingOk) and active, else the state fault.
  bool CheckActive(ab_Env* ev, bool closingOk) const;
  // Reads the flag alone, so unlike IsActive it can be true for an object that is no longer open.
  bool mFile_IsActiveRaw() const { return mFile_Active == 'A'; }

  // The four flags hold a letter when on and 0 when off. The tests compare with the exact letter,
  // so another nonzero value counts as off.
  uint8_t mFile_Frozen = 0;
  uint8_t mFile_Marker = 0;
  uint8_t mFile_Owns = 0;
  uint8_t mFile_Active = 0;
  // Has no initialiser, unlike its neighbours: the constructor must set it before GetFileName is
  // used.
  char* mFile_Name;
  uint32_t mFile_Format = ab_File_kFormatUnknown;
};

uint32_t AB_File_BlockCount(ab_File* file, AB_Env ev);

class ab_StdioFile : public ab_File {
 public:
  explicit ab_StdioFile(const ab_Usage& usage) : ab_File(usage) {}
  ab_StdioFile(ab_Env* ev, const ab_Usage& usage, const char* path, const char* mode);
  // Wraps a stream that is already open. Import passes true for frozen and export passes false.
  ab_StdioFile(ab_Env* ev, const ab_Usage& usage, FILE* stream, const char* name, bool frozen);
  ~ab_StdioFile() override;
  void CloseObject(ab_Env* ev) override;

  void OpenStdio(ab_Env* ev, const char* path, const char* mode);
  void AttachStdio(ab_Env* ev, FILE* stream, const char* name, bool frozen);
  void CloseStdio(ab_Env* ev);
  FILE* Stream() const { return mStdio_File; }

  uint32_t FileLength(ab_Env* ev) override;
  uint32_t FileTell(ab_Env* ev) override;
  uint32_t FileRead(ab_Env* ev, void* buffer, uint32_t count) override;
  uint32_t FileSeek(ab_Env* ev, uint32_t pos) override;
  uint32_t FileWrite(ab_Env* ev, const void* bytes, uint32_t count) override;
  void FileFlush(ab_Env* ev) override;

  // The shared log file "ab.<seconds in hex>.log", opened once per run.
  static ab_StdioFile* GetLogFile(ab_Env* ev);

 private:
  bool Check(ab_Env* ev, bool closingOk) const;
  // Null until a stream is opened or attached. Stream() hands it out unchecked, so its callers may
  // get null.
  FILE* mStdio_File = nullptr;
};

class ab_StringFile : public ab_File {
 public:
  ab_StringFile(ab_Env* ev, const ab_Usage& usage, ab_String* string);
  ab_StringFile(ab_Env* ev, const ab_Usage& usage, const char* text);
  void CloseObject(ab_Env* ev) override;

  uint32_t FileLength(ab_Env* ev) override;
  uint32_t FileTell(ab_Env* ev) override;
  uint32_t FileRead(ab_Env* ev, void* buffer, uint32_t count) override;
  uint32_t FileSeek(ab_Env* ev, uint32_t pos) override;
  uint32_t FileWrite(ab_Env* ev, const void* bytes, uint32_t count) override;
  // Does nothing and so raises no fault, even on a closed file.
  void FileFlush(ab_Env*) override {}
  ab_String* GetString() const { return mStringFile_String; }

 private:
  bool Check(ab_Env* ev, bool closingOk) const;
  ab_String* mStringFile_String = nullptr;
  uint32_t mStringFile_Pos = 0;
};

class ab_Stream : public ab_File {
 public:
  // Requests below this do occur: the HTML import asks for the file size plus 32, so a 100-byte
  // file requests 132.
  static constexpr uint32_t kMinBuffer = 512;
  static constexpr uint32_t kMaxBuffer = 32768;
  // In import and export the stream lives for one step while the content file serves the whole
  // job. They pass true for frozen when reading and false when writing.
  ab_Stream(ab_Env* ev, const ab_Usage& usage, ab_File* content, uint32_t bufferSize, bool frozen);
  ~ab_Stream() override;
  void CloseObject(ab_Env* ev) override;

  uint32_t FileLength(ab_Env* ev) override;
  uint32_t FileTell(ab_Env* ev) override;
  uint32_t FileRead(ab_Env* ev, void* buffer, uint32_t count) override;
  uint32_t FileSeek(ab_Env* ev, uint32_t pos) override;
  uint32_t FileWrite(ab_Env* ev, const void* bytes, uint32_t count) override;
  void FileFlush(ab_Env* ev) override;

  // A buffered byte comes back as 0 to 255, so a 0xFF in the data cannot be taken for the negative
  // value that readers treat as the end. With the buffer used up, FillBuffer supplies the result.
  int GetByte(ab_Env* ev) {
    if (mStream_At < mStream_ReadEnd) return *mStream_At++;
    return FillBuffer(ev);
  }
  int FillBuffer(ab_Env* ev);
  // Steps back and overwrites the byte before the cursor. At the buffer's start, or for c of 0 or
  // less, nothing happens: an end value is ignored, and so is a NUL byte.
  void UngetByte(int c) {
    if (mStream_At > mStream_Buf && c > 0) *--mStream_At = static_cast<uint8_t>(c);
  }
  // The dirty mark is set before the store, so it is already in place when PutByteSlow takes over
  // at the write end.
  void PutByte(ab_Env* ev, int c) {
    mStream_Dirty = 1;
    if (mStream_At < mStream_WriteEnd) *mStream_At++ = static_cast<uint8_t>(c);
    else PutByteSlow(ev, c);
  }
  void PutByteSlow(ab_Env* ev, int c);
  // One block of lines ended by a blank line; line ends become LF.
  void ReadParagraph(ab_Env* ev, ab_String* string);
  bool ScanLineEnds(ab_Env* ev, int first);
  bool HitEnd() const { return mStream_HitEnd != 0; }
  ab_File* GetContentFile() const { return mStream_Content; }
  uint32_t GetBufferSize() const { return mStream_Size; }
  bool IsWriteStream() const { return mStream_WriteEnd != nullptr; }

 private:
  bool Check(ab_Env* ev, bool closingOk) const;
  void SpillBuffer(ab_Env* ev);
  void CloseStream(ab_Env* ev);
  // The end itself counts as inside, because a fully used buffer leaves the cursor there.
  bool CursorInside(const uint8_t* end) const { return mStream_At >= mStream_Buf && mStream_At <= end; }
  // The checks of a read or write of count bytes against the buffer's end
  // for that direction (null: the stream cannot go that way, the fault
  // given), after the stream's own state: false, with a fault where one is
  // due, when nothing is to be moved.
  bool TransferAllowed(ab_Env* ev, const uint8_t* end, uint32_t unusableFault, const void* buffer, uint32_t count);

  // One cursor serves both directions: GetByte stops it at mStream_ReadEnd and PutByte at
  // mStream_WriteEnd.
  uint8_t* mStream_At = nullptr;
  uint8_t* mStream_ReadEnd = nullptr;
  uint8_t* mStream_WriteEnd = nullptr;
  ab_File* mStream_Content = nullptr;
  uint8_t* mStream_Buf = nullptr;
  uint32_t mStream_Size = 0;
  uint32_t mStream_BufPos = 0;
  uint8_t mStream_Dirty = 0;
  uint8_t mStream_HitEnd = 0;
};

class ab_Printer : public ab_Object {
 public:
  explicit ab_Printer(const ab_Usage& usage) : ab_Object(usage) {}
  virtual void PrintHook4() = 0;
  virtual void PrintHook5() = 0;
  virtual void PrintHook6() = 0;
  virtual void PrintHook7() = 0;
  virtual void PrintHook8() = 0;
  virtual int32_t PushPrintDepth(ab_Env* ev) = 0;
  virtual int32_t PopPrintDepth(ab_Env* ev) = 0;

 protected:
  int32_t mPrinter_Depth = 0;
};

class ab_FilePrinter : public ab_Printer {
 public:
  ab_FilePrinter(ab_Env* ev, const ab_Usage& usage, ab_File* file);
  void CloseObject(ab_Env* ev) override;
  // The base declares the hooks pure, so they need bodies, even empty ones, before a printer can
  // be created.
  void PrintHook4() override {}
  void PrintHook5() override {}
  void PrintHook6() override {}
  void PrintHook7() override {}
  void PrintHook8() override {}
  int32_t PushPrintDepth(ab_Env* ev) override;
  int32_t PopPrintDepth(ab_Env* ev) override;
  void WritePrintIndent(ab_Env* ev);
  // Raises the general not-open fault, not one of the printer codes listed above.
  void NewPrinterFault(ab_Env* ev) { ev->NewModelFault(ab_Fault_kNotOpen); }
  void RefusePrinter(ab_Env* ev);
  static ab_FilePrinter* GetLogPrinter(ab_Env* ev);

 private:
  ab_File* mPrinter_File = nullptr;
};

class ab_FileTracer : public ab_Tracer {
 public:
  ab_FileTracer(ab_Env* ev, const ab_Usage& usage, ab_File* file, ab_Printer* printer);
  void CloseObject(ab_Env* ev) override;
  void TraceHook4() override {}
  void TraceObject(ab_Env*, const ab_Object*, const ab_Object*) override {}
  void TraceEnd(ab_Env*) override {}
  void TraceHook7() override {}
  // Null once the tracer is not open, so the result has to be tested before use.
  ab_Printer* GetTracePrinter(ab_Env*) override { return IsOpenObject() ? mTracer_Printer : nullptr; }
  void WriteTraceIndent(ab_Env* ev);
  // The depth is kept in the base ab_Tracer and is stored as given, without a range check.
  void SetDepth(int32_t depth) { mTracer_Depth = depth; }
  static ab_FileTracer* GetLogTracer(ab_Env* ev);

 private:
  ab_File* mTracer_File = nullptr;
  ab_Printer* mTracer_Printer = nullptr;
};

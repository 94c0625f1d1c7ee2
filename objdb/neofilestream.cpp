// File stream operations over the ab_ZincFile interface.
#include "objdb/neofilestream.h"

#include <fcntl.h>
#include <strings.h>

#include <cstring>

#include "addrbook/base/abenv.h"
#include "addrbook/base/abzincfile.h"
#include "objdb/neodatabase.h"
#include "objdb/neofail.h"
#include "objdb/neozincfile.h"

// Carries out a container stream's reading, writing and sizing on an ab_ZincFile and hands error
// codes to NeoFailIfError. The stream reaches the file through fFile, a claim that setFile takes
// and gives back; without one, some calls raise through needFile and others quietly do nothing.
// open sets the length, mark and read-only state that later calls rely on, and close writes out
// the buffer before the descriptor goes. Writes and resizes are also reported to the base stream,
// and journaling goes to the plain file below any covering ones.
CNeoFileStream::CNeoFileStream(CNeoDatabase* database) : CNeoContainerStream(database) {
  if (ab_Env* ev = ab_Env::CurrentEnv()) {
    if (ab_ZincFile* made = NeoMakeDatabaseFile(ev)) {
      setFile(made);
      made->ReleaseBoth(nullptr);  // the stream's claim is the one left
    }
  }
}

CNeoFileStream::CNeoFileStream(CNeoDatabase* database, ab_ZincFile* file) : CNeoContainerStream(database) {
  setFile(file);
}

CNeoFileStream::~CNeoFileStream() {
  NeoFailFrame frame;
  try {
    // Inside a destructor this runs this class's close, not an override in a derived class. It has
    // to come before setFile(nullptr), because close works on fFile.
    close();
  } catch (const NeoFailure&) {
    // Nothing can take a failure from a destructor.
  }
  setFile(nullptr);
}

void CNeoFileStream::setFile(ab_ZincFile* file) {
  if (fFile) {
    ab_ZincFile* old = fFile;
    fFile = nullptr;
    old->ReleaseBoth(nullptr);
  }
  if (file) {
    int32_t handles = 0;
    int32_t strong = file->AcquireBoth(&handles);
    // The file is kept when both counts come back above zero. Otherwise the stream is left without
    // one, and needFile raises on later use.
    if (strong > 0 && handles > 0) fFile = file;
  }
}

bool CNeoFileStream::needFile() {
  if (fFile) return true;
  NeoRaiseFailure(kNeoStreamMisuse);
  return false;
}

void CNeoFileStream::close() {
  if (!isOpen()) return;
  int16_t code = 0;
  const char* message = nullptr;
  // Unwritten bytes are written before the descriptor goes away.
  NeoCatch([&] { CNeoContainerStream::flush(false); }, &code, &message);
  dropReadBuffer();
  forgetWriteBuffer();
  int16_t closeCode = 0;
  const char* closeMessage = nullptr;
  // The close is tried even after a failed flush, so it must stay to the left of the code test.
  // The first failure wins: with flush code 5 and close code 9, 5 is raised.
  if (NeoCatch([&] { fFile->CloseFileHandle(); }, &closeCode, &closeMessage) && !code) {
    code = closeCode;
    message = closeMessage;
  }
  fListLevel = 0;
  forgetZeros();
  if (code) NeoRaiseFailure(code, message);
}

void CNeoFileStream::flush(bool sync) {
  // Buffered bytes must reach the file first, or FlushFile would run without them.
  CNeoContainerStream::flush(sync);
  if (sync) {
    if (!needFile()) return;
    NeoFailIfError(fFile->FlushFile());
  }
}

NeoTag CNeoFileStream::fileCreator() { return fDatabase ? fDatabase->fileCreator() : 0; }
NeoTag CNeoFileStream::fileType() { return fDatabase ? fDatabase->fileTypeCode() : 0; }
void CNeoFileStream::setFileCreator(NeoTag code) {
  if (fDatabase) fDatabase->setFileCreator(code);
}
void CNeoFileStream::setFileType(NeoTag code) {
  if (fDatabase) fDatabase->setFileTypeCode(code);
}

bool CNeoFileStream::isOpen() { return fFile && fFile->IsFileOpen(); }

void CNeoFileStream::setLength(NeoMark length, bool resize) {
  fLength = length;
  if (resize && fFile) {
    uint32_t before = 0;
    // The old length has to be read before the file changes. When it can't be had, the resize
    // can't be described to the base stream, so the zeros are forgotten instead.
    const bool known = fFile->IsFileOpen() && NeoFailIfError(fFile->GetFileLength(&before)) == 0;
    NeoFailIfError(fFile->SetFileLength(length));
    if (known) noteContainerResize(before, length);
    else forgetZeros();
  }
}

void CNeoFileStream::create() {
  forgetZeros();
  if (!fFile) return;
  if (fFile->FileExists()) fFile->DeleteFile();
  NeoFailIfError(fFile->CreateFile());
}

bool CNeoFileStream::exists() { return fFile && fFile->FileExists(); }

NeoMark CNeoFileStream::physicalLength() {
  if (!needFile()) return 256;
  // A closed file also answers 256, but without raising.
  if (!fFile->IsFileOpen()) return 256;
  uint32_t length = 0;
  NeoFailIfError(fFile->GetFileLength(&length));
  return length;
}

char* CNeoFileStream::pathBuffer() { return fFile ? const_cast<char*>(fFile->GetFileSpec()) : nullptr; }

void CNeoFileStream::copyFileName(char* buffer) {
  if (fFile) fFile->CopyLeafName(buffer, 256);
  else buffer[0] = '\0';
}

void CNeoFileStream::copyFullPath(char* buffer) {
  if (fFile) fFile->CopyPathName(buffer, 256);
  else buffer[0] = '\0';
}

void CNeoFileStream::open(int32_t flags) {
  if (!needFile()) return;
  // Read-only shows as the absence of both write bits. beginJournal relies on this setting.
  fReadOnly = (flags & (O_WRONLY | O_RDWR)) == 0;
  forgetZeros();
  NeoFailIfError(fFile->OpenFile(flags));
  uint32_t length = 0;
  NeoFailIfError(fFile->GetFileLength(&length));
  fLength = length;
  fMark = 0;
}

void CNeoFileStream::setPath(const char* path) {
  if (fFile) fFile->SetFileSpec(path);
}

void CNeoFileStream::setFileName(const unsigned char* counted) {
  if (!fFile || !counted) return;
  char text[256];
  // The first byte is the length, at most 255, so the text and its end mark fit in 256 bytes: 3,
  // a, b, c gives "abc".
  std::memcpy(text, counted + 1, counted[0]);
  text[counted[0]] = '\0';
  fFile->SetPathName(text);
}

void CNeoFileStream::readAt(void* buffer, uint32_t length) {
  if (!needFile()) return;
  NeoFailIfError(fFile->ReadAt(fMark, buffer, length));
}

void CNeoFileStream::writeAt(const void* buffer, uint32_t length) {
  if (!needFile()) return;
  NeoStreamBuffer* wb = writeBuffer();
  // When the bytes are the write buffer's own, they belong at its baseMark, not at fMark. The mark
  // is copied before forgetWriteBuffer, and that call must leave the bytes alone, since WriteAt
  // still reads them.
  if (wb && buffer == wb->data) {
    NeoMark at = wb->baseMark;
    forgetWriteBuffer();
    noteContainerWrite(at, length);
    NeoFailIfError(fFile->WriteAt(at, buffer, length));
    return;
  }
  noteContainerWrite(fMark, length);
  NeoFailIfError(fFile->WriteAt(fMark, buffer, length));
}

bool CNeoFileStream::matchesName(const char* text) {
  return fFile && text && ::strcasecmp(fFile->GetPathName(), text) == 0;
}

bool CNeoFileStream::samePathAs(const char* text) { return fFile && fFile->SameFileSpec(text); }

void CNeoFileStream::setFileNameText(const char* text) {
  if (fFile) fFile->SetPathName(text);
}

namespace {
// The plain file that keeps the journal, below any covering files: a page
// cache writes its pages through it, so what they overwrite is journaled.
NeoZincFile* JournalingFile(ab_ZincFile* file) {
  // Looks at eight files at most, so even a chain that loops back on itself ends with null.
  for (int depth = 0; file && depth < 8; ++depth, file = file->CoveredFile())
    if (auto* plain = dynamic_cast<NeoZincFile*>(file)) return plain;
  return nullptr;
}
}  // namespace

void CNeoFileStream::beginJournal() {
  // A closed or read-only file is passed over without a failure; endJournal makes neither test.
  if (NeoZincFile* file = JournalingFile(fFile); file && file->IsFileOpen() && !fReadOnly)
    NeoFailIfError(file->BeginJournal());
}

void CNeoFileStream::endJournal() {
  if (NeoZincFile* file = JournalingFile(fFile)) NeoFailIfError(file->EndJournal());
}

// ab_ZincFile: the reference-counted file interface under the object
// database. Unlike the rest of the model it takes no environment: every
// operation answers an error code (0 = success). A strong count holds the
// file open; a handle count keeps the object itself alive.
#pragma once

#include <cstdint>

// Describes a file as a set of virtual calls split between this base and its derived classes. The
// base supplies the two counts, a stored handle value and positioned transfers; a derived class
// supplies names, opening, position and raw input and output. Work flows from the base into the
// derived class: ReadAt calls SetFilePos and ReadFile, and the release calls end in CloseFile. The
// trailing numbers follow the declaration order, so a virtual inserted among them shifts those
// after it.
class ab_ZincFile {
 public:
  ab_ZincFile();

  virtual int32_t GetFileHandle() const;                                    // 0
  virtual int32_t SetFileHandle(int32_t handle);                            // 1
  virtual int32_t AcquireFile();                                            // 2
  // Returns the strong claims left. At 0 the file has been closed, but the object lives on for
  // holders of a handle count.
  virtual int32_t ReleaseFile();                                            // 3
  virtual void ReleaseUnderflow() {}                                        // 4
  // Hook for a refused AcquireFile, AcquireHandle or AcquireBoth; the refused call then returns 0
  // with both counts unchanged.
  virtual void AcquireFailed() {}                                           // 5
  virtual int32_t AcquireHandle();                                          // 6
  // The last handle deletes the object, so it must have been made with new and must not be touched
  // afterwards.
  virtual int32_t ReleaseHandle();                                          // 7
  virtual void HandleUnderflow() {}                                         // 8
  // Returns the new strong count. The out pointer may be null; on refusal it receives 0.
  virtual int32_t AcquireBoth(int32_t* outHandleCount);                     // 9
  virtual int32_t ReleaseBoth(int32_t* outHandleCount);                     // 10
  virtual int32_t ReadAt(uint32_t pos, void* buffer, uint32_t size);        // 11
  virtual int32_t WriteAt(uint32_t pos, const void* bytes, uint32_t size);  // 12
  virtual ~ab_ZincFile();                                                   // 13
  // The base version does nothing and reports success. ReleaseFile and ReleaseHandle ignore the
  // code an override returns.
  virtual int32_t CloseFile();                                              // 14

  virtual const char* GetLeafName() = 0;                            // 15
  virtual int32_t CopyLeafName(char* buffer, uint32_t size) = 0;    // 16
  virtual const char* GetPathName() = 0;                            // 17
  virtual int32_t CopyPathName(char* buffer, uint32_t size) = 0;    // 18
  virtual int32_t SetPathName(const char* text) = 0;                // 19
  virtual const char* GetFileSpec() = 0;                            // 20
  virtual int32_t SetFileSpec(const char* spec) = 0;                // 21
  virtual int32_t CreateFile() = 0;                                 // 22
  virtual int32_t DeleteFile() = 0;                                 // 23
  virtual bool FileExists() = 0;                                    // 24
  virtual bool SameFileSpec(const char* spec) = 0;                  // 25
  virtual bool SamePathName(const char* text) = 0;                  // 26
  virtual int32_t OpenFile(int32_t flags) = 0;                      // 27
  virtual bool IsFileOpen() = 0;                                    // 28
  virtual int32_t CloseFileHandle() = 0;                            // 29
  virtual int32_t GetFileLength(uint32_t* outLength) = 0;           // 30
  virtual int32_t SetFileLength(uint32_t length) = 0;               // 31
  virtual int32_t GetFilePos(uint32_t* outPos) = 0;                 // 32
  virtual int32_t SetFilePos(uint32_t pos) = 0;                     // 33
  virtual int32_t ReadFile(void* buffer, uint32_t size) = 0;        // 34
  virtual int32_t WriteFile(const void* bytes, uint32_t size) = 0;  // 35
  virtual int32_t FlushFile() = 0;                                  // 36
  virtual int32_t SyncFile() = 0;                                   // 37
  // The file a covering file (a page cache) forwards to, so that the
  // database can reach the journal of the file underneath.
  virtual ab_ZincFile* CoveredFile() { return nullptr; }

  int32_t StrongCount() const { return mZincFile_StrongCount; }
  int32_t HandleCount() const { return mZincFile_HandleCount; }

 protected:
  int32_t mZincFile_StrongCount;
  int32_t mZincFile_HandleCount;
  // Starts at 0. The base only stores and returns it, and does not open or close anything through
  // it.
  int32_t mZincFile_FileHandle;
};

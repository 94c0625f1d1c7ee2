// The send part tree: a leaf holds one body (in memory or in a file) with its
// type, charset and transfer encoder; an inner part holds children and
// becomes a multipart with a boundary of its own. Every byte goes to the
// send job's output sink.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "mail/store/msgchange.h"
#include "mime/mimecodec.h"
#include "runtime/xp_file.h"

struct ViewContext;
struct CharsetConverter;

// The send job (mail/compose/msgsend.h) that the parts write for.
class msg_SendJob;

// The job's output sink (through the S/MIME wrapper while there is one): 0,
// or negative (-269, "Error writing temporary file.", for a short write).
int msg_SendJobWrite(msg_SendJob* job, const char* data, int32_t length);
// The same as an encoder's output routine (closure: the job).
int msg_SendJobOutput(const char* data, int32_t length, void* job);
// The message file and its copies, past any S/MIME wrapper.
int msg_SendJobRawOutput(const char* data, int32_t length, void* job);

class MSG_SendPart : public MSG_ZapIt {
 public:
  MSG_SendPart(msg_SendJob* job, int16_t charsetId);
  MSG_SendPart(const MSG_SendPart&) = delete;
  MSG_SendPart& operator=(const MSG_SendPart&) = delete;
  virtual ~MSG_SendPart();

  virtual int Write();
  virtual int SetFile(const char* name, XPFileType type);
  virtual int SetBuffer(const char* text);
  // Takes a text made with malloc as the body, without a copy.
  void AdoptBuffer(char* text);
  virtual int SetType(const char* type);
  virtual int SetOtherHeaders(const char* text);
  virtual int AppendOtherHeaders(const char* text);
  virtual void SetJob(msg_SendJob* job);
  virtual int AddChild(MSG_SendPart* part);
  virtual void SetMainBody(bool on) { mainBody_ = on; }

  void SetEncoder(MimeEncoder* encoder);
  MSG_SendPart* DetachChild(int32_t index);
  MSG_SendPart* ChildAt(int32_t index) const;
  int32_t ChildCount() const { return childCount_; }
  void SetStripStoredHeaders(bool on) { stripStoredHeaders_ = on; }
  const char* Type() const { return type_; }
  const char* Buffer() const { return buffer_; }
  const char* FileName() const { return fileName_; }
  const char* OtherHeaders() const { return otherHeaders_; }
  int16_t CharsetId() const { return charsetId_; }
  MSG_SendPart* Parent() const { return parent_; }
  msg_SendJob* Job() const { return job_; }

 private:
  int WriteBody(const char* data, int32_t length);
  int WriteLines(const char* data, int32_t length);
  int CopyStoredHeaders(FILE* f);

  msg_SendJob* job_{};
  MSG_SendPart* parent_{};
  char* fileName_{};
  XPFileType fileType_{};
  char* buffer_{};
  char* type_{};
  char* otherHeaders_{};
  int16_t charsetId_{};
  bool stripStoredHeaders_{};
  MimeEncoder* encoder_{};
  MSG_SendPart** children_{};
  int32_t childCount_{};
  bool firstWrite_{};
  bool isText_{};
  CharsetConverter* converter_{};
  bool mainBody_{};
  bool afterCr_{};
};

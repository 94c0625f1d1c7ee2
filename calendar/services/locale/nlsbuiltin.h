// The converters built into the program: Latin-1, Mac Roman, UCS-4, UTF-8,
// escaped Unicode, UTF-7 and IMAP modified UTF-7, one pair per charset, each
// pair between the charset and hub text. The registry reaches the factories
// through its static converter table.
#pragma once

#include "calendar/services/locale/nlsconverter.h"

// Declares converters between single charsets and hub text, with factories that hand them out as
// base pointers. The Latin-1 class replaces ToHub and FromHub and leaves the choice between them
// to the inherited Convert, which goes by the direction; the other converters replace Convert
// itself. The modified UTF-7 pair alone declares state that lasts between calls, and clears it in
// Reset. The base's Release deletes the object, so a converter let go that way must have come from
// new.
class TLatin1EncodingConverter : public TEncodingConverter {
 public:
  explicit TLatin1EncodingConverter(uint8_t direction);
  int32_t ToHub(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                int32_t* consumed) override;
  int32_t FromHub(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                  int32_t* consumed) override;
};

// Both UCS-4 directions copy units unchanged.
class TUCS4ToUnicodeConverter : public TEncodingConverter {
 public:
  TUCS4ToUnicodeConverter();
  int32_t Convert(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                  int32_t* consumed) override;
};
// The base is virtual here, so a class derived further must construct TEncodingConverter itself,
// and a base pointer cannot be brought back to this type with static_cast.
class TUnicodeToUCS4Converter : public virtual TEncodingConverter {
 public:
  TUnicodeToUCS4Converter();
  int32_t Convert(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                  int32_t* consumed) override;
};

class TUTF8ToUnicodeConverter : public TEncodingConverter {
 public:
  TUTF8ToUnicodeConverter();
  int32_t Convert(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                  int32_t* consumed) override;
};
class TUnicodeToUTF8Converter : public virtual TEncodingConverter {
 public:
  TUnicodeToUTF8Converter();
  int32_t Convert(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                  int32_t* consumed) override;
};

class TEUCSToUnicodeConverter : public TEncodingConverter {
 public:
  TEUCSToUnicodeConverter();
  int32_t Convert(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                  int32_t* consumed) override;
};
class TUnicodeToEUCSConverter : public virtual TEncodingConverter {
 public:
  TUnicodeToEUCSConverter();
  int32_t Convert(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                  int32_t* consumed) override;
  // Virtual, so a derived class can supply its own digits.
  virtual char HexDigit(uint32_t value);
};

// Unlike the modified pair below, this declares no state and no Reset, so Reset falls to the
// base's, which does nothing.
class TUTF7ToUnicodeConverter : public TEncodingConverter {
 public:
  TUTF7ToUnicodeConverter();
  int32_t Convert(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                  int32_t* consumed) override;
};
class TUnicodeToUTF7Converter : public TEncodingConverter {
 public:
  TUnicodeToUTF7Converter();
  int32_t Convert(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                  int32_t* consumed) override;
};
class TModifiedUTF7ToUnicodeConverter : public TEncodingConverter {
 public:
  TModifiedUTF7ToUnicodeConverter();
  // shifted_ outlives a Convert call, so Reset belongs between unrelated texts.
  void Reset() override { shifted_ = 0; }
  int32_t Convert(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                  int32_t* consumed) override;
  int32_t Shifted() const { return shifted_; }

 private:
  int32_t shifted_ = 0;
};
class TUnicodeToModifiedUTF7Converter : public TEncodingConverter {
 public:
  TUnicodeToModifiedUTF7Converter();
  void Reset() override { shifted_ = 0; }
  int32_t Convert(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                  int32_t* consumed) override;

 private:
  // Each direction keeps its own state: resetting a reader leaves a writer as it was.
  int32_t shifted_ = 0;
};

class TUTF8Detector : public TAutoDetector {
 public:
  // Gets no size for the buffer, so the caller must know beforehand how much room the name needs.
  void CharsetName(char* buffer) override;
  int32_t Detect(const unsigned char* data, int32_t length, NlsCharsetGuess* guess) override;
};

TEncodingConverter* NewLatin1ToUnicodeEncodingConverter();
TEncodingConverter* NewUnicodeToLatin1EncodingConverter();
// Mac Roman has factories but no class in this header; callers see only the base type.
TEncodingConverter* NewMacRomanToUnicodeEncodingConverter();
TEncodingConverter* NewUnicodeToMacRomanEncodingConverter();
TEncodingConverter* NewUCS4ToUnicodeEncodingConverter();
TEncodingConverter* NewUnicodeToUCS4EncodingConverter();
TEncodingConverter* NewEUCSToUnicodeEncodingConverter();
TEncodingConverter* NewUnicodeToEUCSEncodingConverter();
TEncodingConverter* NewUTF8ToUnicodeEncodingConverter();
TEncodingConverter* NewUnicodeToUTF8EncodingConverter();
TEncodingConverter* NewUTF7ToUnicodeEncodingConverter();
TEncodingConverter* NewUnicodeToUTF7EncodingConverter();
TEncodingConverter* NewModifiedUTF7ToUnicodeEncodingConverter();
TEncodingConverter* NewUnicodeToModifiedUTF7EncodingConverter();
TAutoDetector* NewUTF8Detector();

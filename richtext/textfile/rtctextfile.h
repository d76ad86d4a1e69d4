#pragma once
// Plain-text files in four encodings, recognised and written by their
// byte-order marks: 8-bit text in a code page (0), UTF-16 high byte first
// (1, FE FF), UTF-16 low byte first (2, FF FE) and UTF-8 (3, EF BB BF).
// UTF-8 is read and written as UTF-8: a character beyond U+FFFF is one
// 4-byte sequence in the file and a surrogate pair in memory. A malformed or
// cut sequence reads as one U+FFFD; surrogate halves written as 3-byte
// sequences each (files of older writers) read back as the halves. A lone
// surrogate half is written as U+FFFD.
// Lines end in CR, LF or CR LF. Read and write failures raise
// CTextFileException with the system error code; nothing else raises.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file/file.h"

// UTF-16 to 8-bit text in the system's ANSI code page and back. A character
// the code page lacks becomes the default character ('?' for 0) and sets
// *usedDefault.
std::string rtc_to_ansi(std::u16string_view text, char defaultChar = 0, bool* usedDefault = nullptr);
std::u16string rtc_from_ansi(std::string_view text);

class CTextFileException {
 public:
  explicit CTextFileException(std::uint32_t error) : error_(error) {}
  std::uint32_t Error() const { return error_; }

 private:
  std::uint32_t error_;
};

class CTextFileBase {
 public:
  enum Encoding : std::int32_t { ANSI = 0, UTF16_BE = 1, UTF16_LE = 2, UTF8 = 3 };

  virtual ~CTextFileBase();
  CTextFileBase(const CTextFileBase&) = delete;
  CTextFileBase& operator=(const CTextFileBase&) = delete;

  bool IsOpen() const { return file_ != kvp::INVALID_HANDLE_VALUE; }
  std::int32_t GetEncoding() const { return encoding_; }
  // The code page of 8-bit text is the system's; the default character
  // (0 = the system's own) stands for characters the code page lacks.
  void SetDefaultChar(char c) { defaultChar_ = c; }
  bool UsedDefaultChar() const { return usedDefault_; }
  virtual void Close();

 protected:
  CTextFileBase() = default;
  std::string ToBytes(const std::u16string& text);
  std::u16string FromBytes(const std::string& text);

  std::int32_t encoding_ = ANSI;
  kvp::HFILE file_ = kvp::INVALID_HANDLE_VALUE;
  bool endOfFile_ = false;
  unsigned char buffer_[1024] = {};
  std::int32_t position_ = -1;
  std::int32_t filled_ = 0;
  char defaultChar_ = 0;
  bool usedDefault_ = false;
};

class CTextFileRead final : public CTextFileBase {
 public:
  explicit CTextFileRead(const std::u16string& fileName);

  bool ReadLine(std::string& line);
  bool ReadLine(std::u16string& line);
  bool Read(std::string& all, const std::string& separator);
  bool Read(std::u16string& all, const std::u16string& separator);

 private:
  unsigned char ReadByte();
  // The next byte without taking it; -1 at the end of the file.
  int PeekByte();
  char16_t ReadChar();
  char16_t ReadUtf8();
  // One unit of the file: a byte of an 8-bit file, else a character.
  // The kept-back character comes first.
  char16_t ReadUnit() {
    if (keptBack_) {
      keptBack_ = false;
      return kept_;
    }
    return encoding_ == ANSI ? ReadByte() : ReadChar();
  }
  bool ReadUnits(std::u16string& line);

  bool keptBack_ = false;
  char16_t kept_ = 0;
  bool atStart_ = true;
  // the second half of a character beyond U+FFFF, given by the next read
  char16_t lowHalf_ = 0;
};

class CTextFileWrite final : public CTextFileBase {
 public:
  CTextFileWrite(const std::u16string& fileName, std::int32_t encoding);
  ~CTextFileWrite() override;

  void Write(const std::u16string& text);
  void Write(const std::string& text);
  void Close() override;

 private:
  void WriteByte(unsigned char b);
  void WriteUnit(char16_t u);
  void WriteUtf8(char32_t c);
  void Flush();

  // a first surrogate half waiting for its second (UTF-8 only)
  char16_t highHalf_ = 0;
};

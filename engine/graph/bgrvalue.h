#pragma once
// Typed graph values: every title, label, category and data value of a
// graph is a value of kind 1 String, 2 Number, 3 DateTime, 4 Date or 5 Time
// with its display attributes (borrowed from its creator, or its own), and
// may be bound to an item of a report that it reads again before it is
// formatted. Operations a kind does not have fail with -1 and leave their
// neutral output (0, 0.0, null, or a date-time without date and time).
#include <cstdint>

#include "base/datetime/shtime.h"
#include "engine/graph/bgrdisplay.h"

enum BGRValueKind : std::int32_t {
  BGR_STRING = 1,
  BGR_NUMBER = 2,
  BGR_DATETIME = 3,
  BGR_DATE = 4,
  BGR_TIME = 5,
};

// A date-time without a date and without a time.
SHTime bgrNoDateTime();

class BGRValue : public BGRObject {
 public:
  BGRValue(BGROwner owner, BGRDisplayAttr* attr);
  BGRValue(BGROwner owner, const BGRValue& other);
  ~BGRValue() override;

  virtual std::int32_t WriteItem(void* report, std::int32_t row, std::int16_t column) = 0;
  virtual std::int32_t ReadItem(void* report, std::int32_t row, std::int16_t column) = 0;
  // -1 for another kind; otherwise 1, -1 or 0 as this value is greater,
  // less or equal.
  virtual std::int32_t Compare(BGRValue* other) = 0;
  // Formats into a buffer of size units (the formatter writes size - 1).
  virtual std::int32_t Format(char16_t* buffer, std::int32_t size, std::int32_t* outLength);
  virtual std::int32_t SetDateTime(const SHTime* value);
  virtual std::int32_t SetNumber(double value);
  virtual std::int32_t SetText(const char16_t* text) = 0;
  virtual std::int32_t SetValue(BGRValue* source) = 0;
  virtual std::int32_t GetDateTimePointer(SHTime** out);
  virtual std::int32_t GetDateTime(SHTime* out);
  virtual std::int32_t GetNumber(double* out);
  virtual std::int32_t GetText(const char16_t** out);
  virtual BGRValue* CloneInto(const BGRObject* owner) = 0;
  virtual BGRValue* Clone() { return CloneInto(this); }
  virtual std::int32_t Kind() const = 0;

  // Binds the value to a report item (read again before each format).
  void Bind(void* report, std::int32_t row, std::int16_t column);
  BGRDisplayAttr* Attributes() const { return attr_; }

 protected:
  // Without a display format: the value's own text.
  virtual void PlainText(char16_t* buffer, std::int32_t size) = 0;
  virtual std::int32_t FormatWith(const char16_t* mask, char16_t* buffer, std::int32_t size) = 0;
  // A value whose borrowed attributes were made for another kind takes its
  // own copy with the default format.
  void FitAttributes(std::int32_t kind);

  bool ownsAttr_ = false;
  BGRDisplayAttr* attr_;
  void* report_ = nullptr;
  std::int32_t row_ = 0;
  std::int16_t column_ = 0;
  std::int32_t bound_ = 0;
};

class BGRStringValue final : public BGRValue {
 public:
  BGRStringValue(BGROwner owner, BGRDisplayAttr* attr, const char16_t* text);
  BGRStringValue(BGROwner owner, const BGRStringValue& other);
  ~BGRStringValue() override;
  std::int32_t WriteItem(void* report, std::int32_t row, std::int16_t column) override;
  std::int32_t ReadItem(void* report, std::int32_t row, std::int16_t column) override;
  std::int32_t Compare(BGRValue* other) override;
  std::int32_t SetText(const char16_t* text) override;
  std::int32_t SetValue(BGRValue* source) override;
  std::int32_t GetText(const char16_t** out) override;
  BGRValue* CloneInto(const BGRObject* owner) override;
  std::int32_t Kind() const override { return BGR_STRING; }

 private:
  void PlainText(char16_t* buffer, std::int32_t size) override;
  std::int32_t FormatWith(const char16_t* mask, char16_t* buffer, std::int32_t size) override;
  BGRString* text_;
};

class BGRNumberValue final : public BGRValue {
 public:
  BGRNumberValue(BGROwner owner, BGRDisplayAttr* attr, double value);
  BGRNumberValue(BGROwner owner, const BGRNumberValue& other);
  std::int32_t WriteItem(void* report, std::int32_t row, std::int16_t column) override;
  std::int32_t ReadItem(void* report, std::int32_t row, std::int16_t column) override;
  std::int32_t Compare(BGRValue* other) override;
  std::int32_t SetNumber(double value) override;
  std::int32_t SetText(const char16_t* text) override;
  std::int32_t SetValue(BGRValue* source) override;
  std::int32_t GetNumber(double* out) override;
  BGRValue* CloneInto(const BGRObject* owner) override;
  std::int32_t Kind() const override { return BGR_NUMBER; }

 private:
  void PlainText(char16_t* buffer, std::int32_t size) override;
  std::int32_t FormatWith(const char16_t* mask, char16_t* buffer, std::int32_t size) override;
  double value_;
};

class BGRDateTimeValue final : public BGRValue {
 public:
  BGRDateTimeValue(BGROwner owner, BGRDisplayAttr* attr, const SHTime* value);
  BGRDateTimeValue(BGROwner owner, const BGRDateTimeValue& other);
  std::int32_t WriteItem(void* report, std::int32_t row, std::int16_t column) override;
  std::int32_t ReadItem(void* report, std::int32_t row, std::int16_t column) override;
  std::int32_t Compare(BGRValue* other) override;
  std::int32_t SetDateTime(const SHTime* value) override;
  std::int32_t SetNumber(double) override { return 0; }
  std::int32_t SetText(const char16_t* text) override;
  std::int32_t SetValue(BGRValue* source) override;
  std::int32_t GetDateTimePointer(SHTime** out) override;
  std::int32_t GetDateTime(SHTime* out) override;
  BGRValue* CloneInto(const BGRObject* owner) override;
  std::int32_t Kind() const override { return kind_; }

  // Calendar steps of date axes; -1 when an hour total of a value without a
  // date passes 128.
  std::int32_t AddYears(std::int32_t n);
  std::int32_t AddMonths(std::int32_t n);
  std::int32_t AddDays(std::int32_t n);
  std::int32_t AddHours(std::int32_t n);
  std::int32_t AddMinutes(std::int32_t n);
  std::int32_t AddSeconds(std::int32_t n);
  std::int32_t AddMicroseconds(std::int32_t n);

 private:
  void PlainText(char16_t* buffer, std::int32_t size) override;
  std::int32_t FormatWith(const char16_t* mask, char16_t* buffer, std::int32_t size) override;
  // The kind after a change, and the display format that goes with it.
  void Rekind();
  SHTime time_;
  SHTime* pointer_;
  std::int32_t kind_ = BGR_DATETIME;
};

// A text as a graph value: kind 0 any, 2 Number, 3 to 5 a date-time kind,
// others String. -1 when the wanted kind does not parse (or no owner).
std::int32_t bgrValueFromText(const BGRObject* owner, BGRDisplayAttr* attr, const char16_t* text, std::int32_t kind,
                              BGRValue** out);
// A report item as a graph value of its column's type: -1 no owner, -2 no
// report, -3 no output, -4 a column type that is no value kind, -6, -8 or
// -10 when the value could not be made.
std::int32_t bgrValueFromItem(const BGRObject* owner, BGRDisplayAttr* attr, void* report, std::int32_t row,
                              std::int16_t column, BGRValue** out);
struct OT_DATA_NODE;
// A script value record as a graph value: integers, reals, doubles,
// decimals and unsigned numbers as a Number, a string as a String, a date,
// time or datetime as a date-time of that kind (the record is not
// changed). -1 no owner, -2 no record, -3 no output, -4 a null value, -5
// a double without its value, -15 a decimal without its value, -7 a
// string without its text, -9 to -11 a date, time or datetime without its
// value, -14 another type; -6, -8 or -13 when the value cannot be made.
std::int32_t bgrValueFromScript(const BGRObject* owner, BGRDisplayAttr* attr, const OT_DATA_NODE* record,
                                BGRValue** out);
// A whole text as a double: 0, -1 when nothing converts, -2 when characters
// are left over, -3 out of range.
std::int32_t bgrTextToDouble(const char16_t* text, double* out);

#pragma once
// The dispatch base of the wrappers of the outside text component: every
// call is a late-bound dispatch call by name, resolved at each call. While
// the component object is not available every call fails without reaching
// it; a failure is false (or the operation's failure value), never raised.
#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

class CKVTXBase {
 public:
  CKVTXBase();
  virtual ~CKVTXBase();
  CKVTXBase(const CKVTXBase&) = delete;
  CKVTXBase& operator=(const CKVTXBase&) = delete;

  virtual bool CanInitialise() { return true; }
  virtual bool AttachEvents() { return true; }
  virtual const kvp::CLSID* GetClassId() = 0;
  virtual bool GetPropertyWithArgs(kvp::IDispatch* object, const char16_t* name, kvp::Variant* result,
                                   kvp::Variant* args, std::uint32_t argCount);
  virtual bool GetProperty(kvp::IDispatch* object, const char16_t* name, kvp::Variant* result, kvp::Variant* arg);
  virtual bool PutProperty(kvp::IDispatch* object, const char16_t* name, kvp::Variant* args, std::uint32_t argCount);
  virtual bool InvokeMethod(kvp::IDispatch* object, const char16_t* name, kvp::Variant* args, std::uint32_t argCount,
                            kvp::Variant* result);
  virtual bool MakeVariant(kvp::Variant* out, kvp::VARTYPE type, const void* value);
  virtual bool ClearArguments(kvp::Variant* args, std::uint32_t count);

  bool EnsureTextBuffer(std::int32_t length);
  bool ClearTextBuffer();

  bool available = false;
  char16_t* textBuffer = nullptr;
  std::int32_t textBufferCapacity = 0;
  kvp::IDispatch* dispatch = nullptr;

  // Live objects, which decide OLE's initialisation on the thread.
  static std::int32_t oleInitCount;

 protected:
  // Typed forms over the slots (the rows of the wrappers).
  std::int32_t ReadLong(const char16_t* name, std::int32_t failure, kvp::Variant* index = nullptr,
                        std::uint32_t indexCount = 0);
  bool ReadBool(const char16_t* name, bool nonZero = false);
  float ReadFloat(const char16_t* name, float failure);
  // The text lands in textBuffer; null on failure.
  const char16_t* ReadText(const char16_t* name, kvp::Variant* index = nullptr, std::uint32_t indexCount = 0);
  bool Write(const char16_t* name, kvp::VARTYPE type, const void* value, kvp::Variant* index = nullptr,
             std::uint32_t indexCount = 0);
  bool WriteLong(const char16_t* name, std::int32_t v) { return Write(name, kvp::VT_I4, &v); }
  bool WriteShort(const char16_t* name, std::int32_t v) {
    const auto s = static_cast<std::int16_t>(v);
    return Write(name, kvp::VT_I2, &s);
  }
  bool WriteText(const char16_t* name, const char16_t* text) { return Write(name, kvp::VT_BSTR, &text); }
  // A method call with prepared arguments (first argument first); result may be null.
  bool Call(const char16_t* name, std::initializer_list<kvp::Variant> args, kvp::Variant* result);
  std::int32_t CallLong(const char16_t* name, std::initializer_list<kvp::Variant> args, std::int32_t failure);
  bool CallBool(const char16_t* name, std::initializer_list<kvp::Variant> args);

  static kvp::Variant I2(std::int32_t v);
  static kvp::Variant I4(std::int32_t v);
  static kvp::Variant Int(std::int32_t v);
  static kvp::Variant Bool(bool v);
  // The string belongs to the argument array, which Call clears.
  static kvp::Variant Str(const char16_t* text);
};

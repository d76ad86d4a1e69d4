#pragma once
// Database-profile control objects: one property that a development tool
// shows and edits, made from a name and a descriptor text (key=value pairs
// separated by tabs), with a current value that is a text, a number or a
// choice of several texts joined by "|".
#include <cstdint>

#include "base/export.h"
#include "base/values/values.h"
#include "platform/com/com.h"

struct KvDbRequest;

inline constexpr kvp::IID IID_IDBI_Control = {0x6B0C2A41, 0x3D7E, 0x4E21, {0x9A, 0x51, 0x2C, 0x7E, 0x11, 0x40, 0xD3, 0x01}};
inline constexpr kvp::IID IID_IDBI_ControlValue = {0x6B0C2A42, 0x3D7E, 0x4E21,
                                                    {0x9A, 0x51, 0x2C, 0x7E, 0x11, 0x40, 0xD3, 0x01}};

// Kinds of a control's value.
constexpr std::int32_t KVDB_CONTROL_STRING = 1;
constexpr std::int32_t KVDB_CONTROL_NUMBER = 2;
constexpr std::int32_t KVDB_CONTROL_CHOICE = 3;

// A control's current value. ToText gives the value as a text: a string as
// it is, a number in decimal, a choice its chosen texts.
class IDBI_ControlValue : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT GetKind(std::int32_t* out) = 0;
  virtual kvp::HRESULT GetNumber(std::int32_t* out) = 0;
  virtual kvp::HRESULT GetCount(std::uint32_t* out) = 0;
  virtual kvp::HRESULT GetChoices(ISH_String** out) = 0;
  virtual kvp::HRESULT GetChosen(ISH_String** out) = 0;
  virtual kvp::HRESULT GetString(ISH_String** out) = 0;
  virtual kvp::HRESULT ToText(ISH_String** out) = 0;

 protected:
  ~IDBI_ControlValue() = default;
};

class IDBI_Control : public kvp::IUnknown {
 public:
  // With a reference; null (and S_FALSE) while the control has no value.
  virtual kvp::HRESULT GetValue(IDBI_ControlValue** out) = 0;
  virtual kvp::HRESULT SetValue(IDBI_ControlValue* value) = 0;
  virtual kvp::HRESULT GetKind(std::int32_t* out) = 0;
  virtual kvp::HRESULT GetName(ISH_String** out) = 0;
  virtual kvp::HRESULT GetDescriptor(ISH_String** out) = 0;
  // The current value's text; an empty text without a value.
  virtual kvp::HRESULT GetString(ISH_String** out) = 0;
  // The number, or the leading digits of a text; 0 without a value.
  virtual kvp::HRESULT GetNumber(std::int32_t* out) = 0;
  // Count 0 and null texts unless the value is a choice.
  virtual kvp::HRESULT GetChoice(std::uint32_t* count, ISH_String** choices, ISH_String** chosen) = 0;
  virtual kvp::HRESULT SetString(ISH_String* text) = 0;
  virtual kvp::HRESULT SetNumber(std::int32_t number) = 0;
  virtual kvp::HRESULT SetChoice(std::uint32_t count, ISH_String* choices, ISH_String* chosen) = 0;

 protected:
  ~IDBI_Control() = default;
};

extern "C" {

// A control with one reference, its name and descriptor copied into string
// objects; S_OK, E_INVALIDARG for a null out, E_OUTOFMEMORY.
KVSHARED_API kvp::HRESULT KV_CreateDBControl(std::int32_t kind, const char16_t* name, const char16_t* descriptor,
                                             IDBI_Control** out);
// Hands the host object and the value to the interface (request 57):
// E_INVALIDARG without a request or a host object, else S_OK.
KVSHARED_API kvp::HRESULT DBI_GetDriverObjects(KvDbRequest* request, std::intptr_t value, kvp::IUnknown* host);

}  // extern "C"

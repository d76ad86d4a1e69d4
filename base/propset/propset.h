#pragma once
// Property sets: a reference-counted bag of named properties that hosts pass
// between components. Each property holds a value object (usually a string)
// and may carry an annotation text. Names compare with regard to case.
#include <cstdint>

#include "base/export.h"
#include "base/values/values.h"
#include "platform/com/com.h"

inline constexpr kvp::IID IID_ISH_PropertySet = {
    0xC025C04B, 0x9402, 0x11D1, {0x98, 0x47, 0x00, 0x60, 0xB0, 0x1A, 0xC6, 0x97}};

class ISH_PropertySet : public kvp::IUnknown {
 public:
  // The value with a reference added; the lookup's failure when absent.
  virtual kvp::HRESULT GetProperty(ISH_String* name, kvp::IUnknown** value) = 0;
  // Replaces the property's value by the object itself (not a copy).
  virtual kvp::HRESULT SetProperty(ISH_String* name, kvp::IUnknown* value) = 0;
  // Removes the property and its annotation.
  virtual kvp::HRESULT RemoveProperty(ISH_String* name) = 0;
  // An enumerator over the property names (string objects).
  virtual kvp::HRESULT GetNames(ISH_EnumUnknown** names) = 0;
  // The value's text as a signed decimal number: E_FAIL when text is left
  // over (the number read so far is still stored); 0 and the failure when
  // the property is missing.
  virtual kvp::HRESULT GetLongProperty(ISH_String* name, std::int32_t* value) = 0;
  // Stores the integer as decimal text.
  virtual kvp::HRESULT SetLongProperty(ISH_String* name, std::int32_t value) = 0;
  // The annotation, an empty text for a property without one, or null and
  // the failure for a missing property.
  virtual kvp::HRESULT GetAnnotation(ISH_String* name, ISH_String** text) = 0;
  // Only for a property that exists.
  virtual kvp::HRESULT SetAnnotation(ISH_String* name, ISH_String* text) = 0;

 protected:
  ~ISH_PropertySet() = default;
};

extern "C" KVSHARED_API kvp::HRESULT KV_CreatePropertySet(ISH_PropertySet** out);

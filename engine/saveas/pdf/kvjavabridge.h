#pragma once
// The interface of the Java bridge library (kvjvm120), which hosts a Java
// virtual machine for the formatter way of the PDF output. Its operations
// keep their places in the interface; the places that the engine does not
// call are kept as reserved entries. Class, method, field and signature
// names are 8-bit texts; Java objects, strings, arrays and classes are
// opaque references. Every operation but Release answers an HRESULT.
#include <cstdint>

#include "base/values/values.h"
#include "platform/com/com.h"

class IKVJavaBridge : public kvp::IUnknown {  // 0 QueryInterface, 1 AddRef, 2 Release
 public:
  virtual kvp::HRESULT Reserved3() = 0;
  virtual kvp::HRESULT Reserved4() = 0;
  // 5: the text of the last failure, as a string value object.
  virtual kvp::HRESULT GetLastErrorText(ISH_String** text) = 0;
  virtual kvp::HRESULT Reserved6() = 0;
  virtual kvp::HRESULT Reserved7() = 0;
  virtual kvp::HRESULT ReleaseObject(void* object) = 0;  // 8
  virtual kvp::HRESULT ReleaseString(void* string) = 0;  // 9
  virtual kvp::HRESULT ReleaseArray(void* array) = 0;    // 10
  virtual kvp::HRESULT Reserved11() = 0;
  // 12: a class by its name with "/" separators.
  virtual kvp::HRESULT FindClass(void** cls, const char* name) = 0;
  virtual kvp::HRESULT Reserved13() = 0;
  virtual kvp::HRESULT NewString(void** string, const char16_t* text) = 0;  // 14
  virtual kvp::HRESULT Reserved15() = 0;
  virtual kvp::HRESULT Reserved16() = 0;
  virtual kvp::HRESULT Reserved17() = 0;
  // 18: a constructor of one argument; the signature has no result type,
  // as "(Ljava/lang/String;)".
  virtual kvp::HRESULT NewObjectWith(void** object, void* cls, const char* signature, void* argument) = 0;
  virtual kvp::HRESULT NewObject(void** object, void* cls) = 0;  // 19: the constructor without arguments
  virtual kvp::HRESULT Reserved20() = 0;
  virtual kvp::HRESULT Reserved21() = 0;
  virtual kvp::HRESULT Reserved22() = 0;
  virtual kvp::HRESULT Reserved23() = 0;
  virtual kvp::HRESULT Reserved24() = 0;
  virtual kvp::HRESULT Reserved25() = 0;
  virtual kvp::HRESULT Reserved26() = 0;
  virtual kvp::HRESULT Reserved27() = 0;
  virtual kvp::HRESULT Reserved28() = 0;
  virtual kvp::HRESULT Reserved29() = 0;
  // 30: a method without result; the arguments follow as the signature
  // names them (a reference for an object, a 32-bit number for "I").
  virtual kvp::HRESULT CallVoidMethod(void* cls, void* object, const char* name, const char* signature, ...) = 0;
  virtual kvp::HRESULT Reserved31() = 0;
  // 32: a method without arguments that returns an object.
  virtual kvp::HRESULT CallObjectMethod(void** result, void* cls, void* object, const char* name,
                                        const char* signature) = 0;
  virtual kvp::HRESULT Reserved33() = 0;
  virtual kvp::HRESULT Reserved34() = 0;
  virtual kvp::HRESULT Reserved35() = 0;
  virtual kvp::HRESULT Reserved36() = 0;
  virtual kvp::HRESULT Reserved37() = 0;
  virtual kvp::HRESULT Reserved38() = 0;
  // 39: a static method of one argument that returns an object.
  virtual kvp::HRESULT CallStaticObjectMethod(void** result, void* cls, const char* name, const char* signature,
                                              void* argument) = 0;
  // 40: a static method of one argument without result.
  virtual kvp::HRESULT CallStaticVoidMethod(void* cls, const char* name, const char* signature, void* argument) = 0;
  virtual kvp::HRESULT GetStaticIntField(std::int32_t* value, void* cls, const char* name) = 0;  // 41
  virtual kvp::HRESULT Reserved42() = 0;
  virtual kvp::HRESULT NewStringArray(void** array, std::int32_t count) = 0;                     // 43
  virtual kvp::HRESULT SetStringArrayElement(void* array, std::int32_t index, void* string) = 0;  // 44

 protected:
  ~IKVJavaBridge() = default;
};

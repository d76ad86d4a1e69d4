#pragma once
// The test automation server "kvtestauto.dll" (class "KvTest.Auto", current
// version "KvTest.Auto.1"): what tests need to know of it. Its objects answer
// IDispatch and the interface IKvTestAuto below; the library's control
// functions (KvTestAuto_*) are looked up by name.
//
// Members (DISPID name(parameters) -> result):
//   0  Value          property only (get and put), a text
//   1  Concat(a, b)   BSTR, BSTR -> BSTR
//   2  Add(a, b)      I4, I4 -> I4
//   3  Scale(x, f)    R8, R8 -> R8
//   4  NextDay(d)     DATE -> DATE (a day later)
//   5  Sum(values)    SAFEARRAY of numbers or variants -> R8
//   6  Bump(n, s)     by reference I4 and BSTR: n + 1, s + "!"
//   7  Fail(text)     fails with DISP_E_EXCEPTION: code 0x80040201, source
//                     "KvTest.Auto", the text, help file "kvtestauto.hlp", 42
//   8  FailLater(text) as Fail, the texts filled in by the deferred fill-in
//   9  Die()          the server stops answering: every later call 0x800706BA
//  10  BorderStyle    property (get and put), 0 Flat or 1 Raised: the variable
//                     of the dispinterface DKvTestAutoLook, typed by the
//                     enumeration BorderStyles
//  11  Caption        property, read only: "KvTest" (DKvTestAutoLook)
// GetTypeInfo describes the objects by IKvTestAuto, or by DKvTestAutoLook
// while KvTestAuto_DescribeByLook(1) is in force.
// Names are found without regard to case; arguments are coerced to the
// parameter's type (DISP_E_TYPEMISMATCH names the argument's position).
// Objects also answer IPersistFile (Load: the value becomes the file's name)
// and IOleItemContainer (GetObject: a new object whose value is the item's
// name), so that a file or an item of it binds to them through monikers.
#include <cstdint>

#include "platform/com/dispatch.h"

namespace kvtest {

using namespace kvp;

inline constexpr CLSID CLSID_KvTestAuto = {0xCCCC1299, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
inline constexpr IID IID_IKvTestAuto = {0xCCCC1297, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
inline constexpr GUID LIBID_KvTestAuto = {0xCCCC1296, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
constexpr HRESULT KVTEST_E_FAILED = static_cast<HRESULT>(0x80040201u);

// The members in vtable order after IDispatch's; each answers an HRESULT
// and gives its result through the last pointer.
class IKvTestAuto : public IDispatch {
 public:
  virtual HRESULT get_Value(BSTR* out) = 0;
  virtual HRESULT put_Value(BSTR value) = 0;
  virtual HRESULT Concat(BSTR a, BSTR b, BSTR* out) = 0;
  virtual HRESULT Add(std::int32_t a, std::int32_t b, std::int32_t* out) = 0;
  virtual HRESULT Scale(double x, double f, double* out) = 0;
  virtual HRESULT NextDay(DATE d, DATE* out) = 0;
  virtual HRESULT Sum(SafeArray* values, double* out) = 0;
  virtual HRESULT Bump(std::int32_t* n, BSTR* s) = 0;
  virtual HRESULT Fail(BSTR text) = 0;
  virtual HRESULT FailLater(BSTR text) = 0;
  virtual HRESULT Die() = 0;

 protected:
  ~IKvTestAuto() = default;
};

}  // namespace kvtest

// Control functions of the library (tests).
extern "C" {
// Objects made by the factory.
using KvTestAutoCreatedFn = int (*)();
// Only this locale is accepted from now on (others: DISP_E_UNKNOWNLCID);
// 0xFFFFFFFF accepts every locale again.
using KvTestAutoAcceptLocaleFn = void (*)(std::uint32_t lcid);
// Dead (non-zero) or alive.
using KvTestAutoSetDeadFn = void (*)(int dead);
// Objects describe themselves by DKvTestAutoLook (non-zero) or IKvTestAuto.
using KvTestAutoDescribeByLookFn = void (*)(int on);
// The calls seen so far, one line each ("GetIDsOfNames Add 1033",
// "Invoke 2 1 2 1033": DISPID, flags, argument count, locale); Clear empties it.
using KvTestAutoLogFn = const char* (*)();
using KvTestAutoClearLogFn = void (*)();
}

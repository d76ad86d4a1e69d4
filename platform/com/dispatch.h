/*
 * Declares the binary contract of late-bound calls and of the interfaces used around them. A
 * caller turns names into DISPIDs with GetIDsOfNames, packs the arguments into DISPPARAMS and
 * passes both to Invoke, which answers with a result, or with DISP_E_EXCEPTION and a filled
 * EXCEPINFO. The declaration order of the virtual methods fixes their table slots and the field
 * order fixes the record layouts, so neither may be rearranged.
 */
#pragma once
// Late-bound calls: IDispatch with its argument and exception records, and
// the small interfaces around it (enumerators, error-information support,
// licensed class factories, message filters and marshalers).
#include <cstdint>

#include "platform/com/classobj.h"
#include "platform/com/com.h"
#include "platform/com/variant.h"
#include "platform/ole/ole.h"

namespace kvp {

using DISPID = std::int32_t;
using MEMBERID = DISPID;
using LCID = std::uint32_t;

// Zero and the negative values are reserved identifiers with a fixed meaning; DISPID_VALUE is the
// default member, the one meant when a caller names none.
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
// Names the new value in a property assignment: it is passed as a named argument with this
// identifier.
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;
constexpr DISPID MEMBERID_NIL = DISPID_UNKNOWN;

// Separate bits, because a caller may combine them: a language that cannot tell a call from a
// property read passes 0x1 | 0x2, which is 0x3.
constexpr std::uint16_t DISPATCH_METHOD = 0x1;
constexpr std::uint16_t DISPATCH_PROPERTYGET = 0x2;
constexpr std::uint16_t DISPATCH_PROPERTYPUT = 0x4;
constexpr std::uint16_t DISPATCH_PROPERTYPUTREF = 0x8;

constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;
constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr LCID LOCALE_NEUTRAL = 0;

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT DISP_E_UNKNOWNLCID = static_cast<HRESULT>(0x8002000Cu);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000Fu);
constexpr HRESULT DISP_E_BADCALLEE = static_cast<HRESULT>(0x80020010u);
constexpr HRESULT DISP_E_NOTACOLLECTION = static_cast<HRESULT>(0x80020011u);

// Calls that cannot reach their server.
constexpr HRESULT RPC_E_CALL_REJECTED = static_cast<HRESULT>(0x80010001u);
constexpr HRESULT RPC_E_CALL_CANCELED = static_cast<HRESULT>(0x80010002u);
constexpr HRESULT RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108u);
constexpr HRESULT RPC_E_SERVERCALL_RETRYLATER = static_cast<HRESULT>(0x8001010Au);
// A Win32 error wrapped as an HRESULT: 0x80070000 plus error 1722, which is 0x6BA.
constexpr HRESULT RPC_S_SERVER_UNAVAILABLE_HR = static_cast<HRESULT>(0x800706BAu);
constexpr HRESULT OLE_E_NOTRUNNING = static_cast<HRESULT>(0x80040005u);
constexpr HRESULT REGDB_E_KEYMISSING = static_cast<HRESULT>(0x80040152u);
constexpr HRESULT CO_E_NOT_SUPPORTED = static_cast<HRESULT>(0x80004021u);

inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumVARIANT = {0x00020404, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_IClassFactory2 = {0xB196B28F, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IMessageFilter = {0x00000016, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IMarshal = {0x00000003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Passed for the reserved iid parameter of GetIDsOfNames and Invoke.
inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

class ITypeInfo;
class IStream;

// The arguments of a call: rgvarg holds them last first; the named ones
// (their DISPIDs in rgdispidNamedArgs) come first in rgvarg.
struct DISPPARAMS {
  // A call with positional a and b and one named argument c is stored as c, b, a, with cArgs 3 and
  // cNamedArgs 1; the first positional argument is then at index cArgs - 1.
  Variant* rgvarg;
  DISPID* rgdispidNamedArgs;
  // The total, named arguments included, so it is at least cNamedArgs.
  std::uint32_t cArgs;
  std::uint32_t cNamedArgs;
};

// What a server reports with DISP_E_EXCEPTION. When pfnDeferredFillIn is set
// the caller calls it to fill the texts in.
struct EXCEPINFO {
  // A server reports its error either here or in scode and leaves the other one zero.
  std::uint16_t wCode;
  std::uint16_t wReserved;
  // The caller that receives the record owns the three strings and frees them.
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  std::uint32_t dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  HRESULT scode;
};

// The type information methods are optional in practice: a count of 0 says that there is none to
// get.
class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** out) = 0;
  // The first name is the member and the others are names of its parameters. With an unknown name
  // the answer is DISP_E_UNKNOWNNAME and its entry in ids is DISPID_UNKNOWN.
  virtual HRESULT GetIDsOfNames(REFIID iid, char16_t** names, std::uint32_t count, LCID lcid, DISPID* ids) = 0;
  // The result pointer may be null when the caller wants no value. argError is an index into
  // rgvarg and so counts from the last argument.
  virtual HRESULT Invoke(DISPID member, REFIID iid, LCID lcid, std::uint16_t flags, DISPPARAMS* params, Variant* result,
                         EXCEPINFO* exception, std::uint32_t* argError) = 0;

 protected:
  // Protected and not virtual: an object cannot be deleted through the interface, only released,
  // and no destructor slot is added to the method table.
  ~IDispatch() = default;
};

class IEnumVARIANT : public IUnknown {
 public:
  // Answers S_FALSE when fewer than count items were left, so a success check alone does not show
  // that the array is full; fetched tells how many entries are valid.
  virtual HRESULT Next(std::uint32_t count, Variant* items, std::uint32_t* fetched) = 0;
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  // The copy starts at the current position and moves on independently.
  virtual HRESULT Clone(IEnumVARIANT** out) = 0;

 protected:
  ~IEnumVARIANT() = default;
};

class ISupportErrorInfo : public IUnknown {
 public:
  // S_OK means that failures of that interface leave an error object to be read; S_FALSE means
  // that they do not.
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

// cbLicInfo holds the size of the record in bytes.
struct LICINFO {
  std::int32_t cbLicInfo;
  std::int32_t fRuntimeKeyAvail;
  std::int32_t fLicVerified;
};

// Extends the plain factory, whose slots come first, so code that knows only IClassFactory can use
// the same pointer.
class IClassFactory2 : public IClassFactory {
 public:
  virtual HRESULT GetLicInfo(LICINFO* info) = 0;
  virtual HRESULT RequestLicKey(std::uint32_t reserved, BSTR* key) = 0;
  // Creates with a key obtained earlier from RequestLicKey, for machines that have no full
  // license.
  virtual HRESULT CreateInstanceLic(IUnknown* outer, IUnknown* reserved, REFIID iid, BSTR key, void** out) = 0;

 protected:
  ~IClassFactory2() = default;
};

// Message filters: what a thread does with calls that its servers refuse
// and with messages that arrive while it waits for an answer.
using HTASK = void*;
struct INTERFACEINFO {
  IUnknown* pUnk;
  IID iid;
  std::uint16_t wMethod;
};

// Answers of HandleInComingCall; the two refusals come back to the caller's filter as the
// rejectType of RetryRejectedCall.
constexpr std::uint32_t SERVERCALL_ISHANDLED = 0;
constexpr std::uint32_t SERVERCALL_REJECTED = 1;
constexpr std::uint32_t SERVERCALL_RETRYLATER = 2;
constexpr std::uint32_t PENDINGTYPE_TOPLEVEL = 1;
constexpr std::uint32_t PENDINGTYPE_NESTED = 2;
// Answers of MessagePending: give up the outgoing call, or go on waiting for it.
constexpr std::uint32_t PENDINGMSG_CANCELCALL = 0;
constexpr std::uint32_t PENDINGMSG_WAITNOPROCESS = 1;
constexpr std::uint32_t PENDINGMSG_WAITDEFPROCESS = 2;

class IMessageFilter : public IUnknown {
 public:
  virtual std::uint32_t HandleInComingCall(std::uint32_t callType, HTASK caller, std::uint32_t tickCount,
                                           INTERFACEINFO* info) = 0;
  // -1 cancels the call; below 100 retries at once; otherwise waits that many
  // milliseconds before the retry.
  virtual std::uint32_t RetryRejectedCall(HTASK callee, std::uint32_t elapsed, std::uint32_t rejectType) = 0;
  virtual std::uint32_t MessagePending(HTASK callee, std::uint32_t elapsed, std::uint32_t pendingType) = 0;

 protected:
  ~IMessageFilter() = default;
};

// The sending side asks for the unmarshal class and the size limit before MarshalInterface writes
// to the stream. The receiving side creates that class and calls UnmarshalInterface on the same
// data; ReleaseMarshalData is for data that is discarded instead.
class IMarshal : public IUnknown {
 public:
  virtual HRESULT GetUnmarshalClass(REFIID iid, void* object, std::uint32_t destContext, void* reserved,
                                    std::uint32_t flags, CLSID* out) = 0;
  virtual HRESULT GetMarshalSizeMax(REFIID iid, void* object, std::uint32_t destContext, void* reserved,
                                    std::uint32_t flags, std::uint32_t* size) = 0;
  virtual HRESULT MarshalInterface(IStream* stream, REFIID iid, void* object, std::uint32_t destContext,
                                   void* reserved, std::uint32_t flags) = 0;
  virtual HRESULT UnmarshalInterface(IStream* stream, REFIID iid, void** out) = 0;
  virtual HRESULT ReleaseMarshalData(IStream* stream) = 0;
  virtual HRESULT DisconnectObject(std::uint32_t reserved) = 0;

 protected:
  ~IMarshal() = default;
};

}  // namespace kvp

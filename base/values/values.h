#pragma once
// Value objects: reference-counted heap objects with COM-style interfaces that
// carry texts, bytes and collections across module boundaries.
//
// Rules shared by every value object:
// - the object and its storage are heap blocks (KvHeap_malloc), so any module
//   on any thread may release it;
// - slots 0 to 2 are QueryInterface, AddRef, Release; one atomic count serves
//   every interface of an object and starts at 1 (the creator's reference);
// - results are HRESULTs: E_INVALIDARG for null out pointers, null required
//   arguments and indexes out of range, E_OUTOFMEMORY when an allocation
//   fails, E_FAIL when something sought is not there;
// - an object returned through an out pointer carries a reference owned by the
//   caller; an object handed in as an argument is only borrowed;
// - sizes of texts are in UTF-16 code units and count the terminating zero.
#include <cstdint>

#include "base/export.h"
#include "platform/com/com.h"

// Interface identifiers.
inline constexpr kvp::IID IID_ISH_Decimal = {0x7967F1C1, 0x610D, 0x11D1, {0x9E, 0x97, 0x00, 0x00, 0xF8, 0x77, 0x8D, 0xC6}};
inline constexpr kvp::IID IID_ISH_Blob = {0x5CEEEEB4, 0x6118, 0x11D1, {0x9E, 0x97, 0x00, 0x00, 0xF8, 0x77, 0x8D, 0xC6}};
inline constexpr kvp::IID IID_ISH_String = {0x5CEEEEB0, 0x6118, 0x11D1, {0x9E, 0x97, 0x00, 0x00, 0xF8, 0x77, 0x8D, 0xC6}};
inline constexpr kvp::IID IID_ISH_StringBuffer = {0x5CEEEEB1, 0x6118, 0x11D1,
                                                  {0x9E, 0x97, 0x00, 0x00, 0xF8, 0x77, 0x8D, 0xC6}};
inline constexpr kvp::IID IID_ISH_ToBlob = {0x5CEEEEB2, 0x6118, 0x11D1, {0x9E, 0x97, 0x00, 0x00, 0xF8, 0x77, 0x8D, 0xC6}};
inline constexpr kvp::IID IID_ISH_ToString = {0x5CEEEEB3, 0x6118, 0x11D1, {0x9E, 0x97, 0x00, 0x00, 0xF8, 0x77, 0x8D, 0xC6}};
inline constexpr kvp::IID IID_ISH_Date = {0x5CEEEEB7, 0x6118, 0x11D1, {0x9E, 0x97, 0x00, 0x00, 0xF8, 0x77, 0x8D, 0xC6}};
inline constexpr kvp::IID IID_ISH_Time = {0x5CEEEEB8, 0x6118, 0x11D1, {0x9E, 0x97, 0x00, 0x00, 0xF8, 0x77, 0x8D, 0xC6}};
inline constexpr kvp::IID IID_ISH_DateTime = {0x5CEEEEB6, 0x6118, 0x11D1, {0x9E, 0x97, 0x00, 0x00, 0xF8, 0x77, 0x8D, 0xC6}};
inline constexpr kvp::IID IID_ISH_DynamicVector = {0x2F381EB4, 0x728A, 0x11D1,
                                                   {0x9E, 0xA4, 0x00, 0x00, 0xF8, 0x77, 0x8D, 0xC6}};
// The list and the enumerator both answer this one identifier.
inline constexpr kvp::IID IID_ISH_EnumUnknown = {0x2F381EB5, 0x728A, 0x11D1,
                                                 {0x9E, 0xA4, 0x00, 0x00, 0xF8, 0x77, 0x8D, 0xC6}};
inline constexpr kvp::IID IID_ISH_List = IID_ISH_EnumUnknown;
inline constexpr kvp::IID IID_ISH_UlongDictionary = {0x2F381EB7, 0x728A, 0x11D1,
                                                     {0x9E, 0xA4, 0x00, 0x00, 0xF8, 0x77, 0x8D, 0xC6}};
inline constexpr kvp::IID IID_ISH_StringDictionary = {0x2F381EB8, 0x728A, 0x11D1,
                                                      {0x9E, 0xA4, 0x00, 0x00, 0xF8, 0x77, 0x8D, 0xC6}};

// Success code of ISH_DynamicVector::GetAt for an empty slot (out receives null).
inline constexpr kvp::HRESULT SHVAL_S_EMPTYSLOT = 0x00042CB1;

class ISH_Blob;
class ISH_String;
class ISH_EnumUnknown;

// An immutable text. GetText gives the object's own pointer (null for a string
// made from a null text, whose size is still 1).
class ISH_String : public kvp::IUnknown {
 public:
  // Ordinal comparison; out receives -1, 0 or 1.
  virtual kvp::HRESULT Compare(ISH_String* other, std::int32_t* out) = 0;
  virtual kvp::HRESULT CompareNoCase(ISH_String* other, std::int32_t* out) = 0;
  virtual kvp::HRESULT GetText(const char16_t** out) = 0;
  virtual kvp::HRESULT GetSize(std::uint32_t* out) = 0;
  // Indexes 0 to size-1 (size-1 reads the terminator).
  virtual kvp::HRESULT GetChar(std::uint32_t index, char16_t* out) = 0;
  // start at most the size; count cut to what remains before the terminator.
  virtual kvp::HRESULT Mid(std::uint32_t start, std::uint32_t count, ISH_String** out) = 0;
  virtual kvp::HRESULT Concat(ISH_String* other, ISH_String** out) = 0;
  virtual kvp::HRESULT Upper(ISH_String** out) = 0;
  virtual kvp::HRESULT Lower(ISH_String** out) = 0;
  // mode -1 trims the start, 1 the end, 0 both ends; any other mode nothing.
  virtual kvp::HRESULT Trim(char16_t c, std::int32_t mode, ISH_String** out) = 0;
  // Position from the beginning of the text; E_FAIL and 0 when absent.
  virtual kvp::HRESULT Find(std::uint32_t start, ISH_String* other, std::uint32_t* position) = 0;

 protected:
  ~ISH_String() = default;
};

// A mutable text. Every change builds the text in a new block, so the pointer
// from GetText is valid only until the next change.
class ISH_StringBuffer : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT Clone(ISH_StringBuffer** out) = 0;
  virtual kvp::HRESULT GetText(const char16_t** out) = 0;
  virtual kvp::HRESULT GetSize(std::uint32_t* out) = 0;
  virtual kvp::HRESULT Compare(ISH_StringBuffer* other, std::int32_t* out) = 0;
  virtual kvp::HRESULT CompareNoCase(ISH_StringBuffer* other, std::int32_t* out) = 0;
  virtual kvp::HRESULT GetChar(std::uint32_t index, char16_t* out) = 0;
  // Indexes 0 to size-2: the terminator cannot be replaced.
  virtual kvp::HRESULT SetChar(std::uint32_t index, char16_t c) = 0;
  virtual kvp::HRESULT Mid(std::uint32_t start, std::uint32_t count, ISH_String** out) = 0;
  virtual kvp::HRESULT Append(ISH_String* text) = 0;
  // position 0 to size-1 (size-1 appends).
  virtual kvp::HRESULT Insert(std::uint32_t position, ISH_String* text) = 0;
  virtual kvp::HRESULT Delete(std::uint32_t position, std::uint32_t count) = 0;
  virtual kvp::HRESULT Replace(std::uint32_t position, std::uint32_t count, ISH_String* text) = 0;
  virtual kvp::HRESULT MakeUpper() = 0;
  virtual kvp::HRESULT MakeLower() = 0;
  virtual kvp::HRESULT TrimInPlace(char16_t c, std::int32_t mode) = 0;
  virtual kvp::HRESULT Find(std::uint32_t start, ISH_String* other, std::uint32_t* position) = 0;
  virtual kvp::HRESULT SetText(const char16_t* text) = 0;
  virtual kvp::HRESULT Assign(ISH_String* text) = 0;

 protected:
  ~ISH_StringBuffer() = default;
};

// Conversion of a value to a new string object.
class ISH_ToString : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT ToString(ISH_String** out) = 0;

 protected:
  ~ISH_ToString() = default;
};

// Conversion of a value to a new blob; for texts the code units with the
// terminator, in the machine's byte order.
class ISH_ToBlob : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT ToBlob(ISH_Blob** out) = 0;

 protected:
  ~ISH_ToBlob() = default;
};

// An immutable run of bytes (built with the blob object).
class ISH_Blob : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT GetSize(std::uint32_t* out) = 0;
  virtual kvp::HRESULT GetData(std::uint8_t** out) = 0;
  virtual kvp::HRESULT SubBlob(std::uint32_t offset, std::uint32_t length, ISH_Blob** out) = 0;
  virtual kvp::HRESULT InsertBytes(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count,
                                   ISH_Blob** out) = 0;
  virtual kvp::HRESULT InsertBlob(std::uint32_t offset, ISH_Blob* other, ISH_Blob** out) = 0;

 protected:
  ~ISH_Blob() = default;
};

// Hands out the elements of a fixed array, each with a reference added.
class ISH_EnumUnknown : public kvp::IUnknown {
 public:
  // fetched may be null only when n is 1. S_FALSE (and 0 fetched) at the end;
  // otherwise S_OK, even when fewer than n remained.
  virtual kvp::HRESULT Next(std::uint32_t n, kvp::IUnknown** array, std::uint32_t* fetched) = 0;
  virtual kvp::HRESULT Skip(std::uint32_t n) = 0;
  virtual kvp::HRESULT Reset() = 0;
  virtual kvp::HRESULT Clone(ISH_EnumUnknown** out) = 0;

 protected:
  ~ISH_EnumUnknown() = default;
};

// The numeric view of a dictionary: chains chosen by key mod bucket count.
class ISH_UlongDictionary : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT Add(std::uint32_t key, kvp::IUnknown* value) = 0;
  virtual kvp::HRESULT Remove(std::uint32_t key, kvp::IUnknown* value) = 0;
  virtual kvp::HRESULT RemoveAll(std::uint32_t key) = 0;
  virtual kvp::HRESULT Lookup(std::uint32_t key, kvp::IUnknown** out) = 0;
  virtual kvp::HRESULT LookupAll(std::uint32_t key, ISH_EnumUnknown** out) = 0;
  virtual kvp::HRESULT GetKeys(ISH_EnumUnknown** out) = 0;
  virtual kvp::HRESULT GetValues(ISH_EnumUnknown** out) = 0;
  virtual kvp::HRESULT GetCount(std::int32_t* out) = 0;
  virtual kvp::HRESULT IsEmpty(std::int32_t* out) = 0;
  virtual kvp::HRESULT Clear() = 0;
  virtual kvp::HRESULT Clone(ISH_UlongDictionary** out) = 0;
  virtual kvp::HRESULT TestFlags(std::uint32_t mask) = 0;

 protected:
  ~ISH_UlongDictionary() = default;
};

// The text view of a dictionary. Creation flag bit 0 makes keys compare
// without regard to case.
class ISH_StringDictionary : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT Add(ISH_String* key, kvp::IUnknown* value) = 0;
  virtual kvp::HRESULT Remove(ISH_String* key, kvp::IUnknown* value) = 0;
  virtual kvp::HRESULT RemoveAll(ISH_String* key) = 0;
  virtual kvp::HRESULT LookupText(const char16_t* key, kvp::IUnknown** out) = 0;
  virtual kvp::HRESULT LookupAllText(const char16_t* key, ISH_EnumUnknown** out) = 0;
  virtual kvp::HRESULT Lookup(ISH_String* key, kvp::IUnknown** out) = 0;
  virtual kvp::HRESULT LookupAll(ISH_String* key, ISH_EnumUnknown** out) = 0;
  virtual kvp::HRESULT GetValues(ISH_EnumUnknown** out) = 0;
  virtual kvp::HRESULT GetKeys(ISH_EnumUnknown** out) = 0;
  virtual kvp::HRESULT GetCount(std::int32_t* out) = 0;
  virtual kvp::HRESULT IsEmpty(std::int32_t* out) = 0;
  virtual kvp::HRESULT Clear() = 0;
  virtual kvp::HRESULT Clone(ISH_StringDictionary** out) = 0;
  virtual kvp::HRESULT TestFlags(std::uint32_t mask) = 0;

 protected:
  ~ISH_StringDictionary() = default;
};

// An array of slots, each empty or holding one reference.
class ISH_DynamicVector : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT GetSize(std::uint32_t* out) = 0;
  // Only grows; a smaller count changes nothing.
  virtual kvp::HRESULT SetSize(std::uint32_t count) = 0;
  // SHVAL_S_EMPTYSLOT and null for an empty slot.
  virtual kvp::HRESULT GetAt(std::uint32_t index, kvp::IUnknown** out) = 0;
  // An index at or beyond the end first grows the vector to index + 1 slots.
  virtual kvp::HRESULT SetAt(std::uint32_t index, kvp::IUnknown* value) = 0;
  virtual kvp::HRESULT IsEmpty(std::int32_t* out) = 0;
  virtual kvp::HRESULT Clone(ISH_DynamicVector** out) = 0;

 protected:
  ~ISH_DynamicVector() = default;
};

// A doubly linked list of values located by pointer identity.
class ISH_List : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT AddHead(kvp::IUnknown* value) = 0;
  virtual kvp::HRESULT AddTail(kvp::IUnknown* value) = 0;
  // The list's reference passes to the caller.
  virtual kvp::HRESULT RemoveHead(kvp::IUnknown** out) = 0;
  virtual kvp::HRESULT RemoveTail(kvp::IUnknown** out) = 0;
  virtual kvp::HRESULT InsertAfter(kvp::IUnknown* reference, kvp::IUnknown* value) = 0;
  virtual kvp::HRESULT InsertBefore(kvp::IUnknown* reference, kvp::IUnknown* value) = 0;
  // Removes the neighbour of the reference's node and hands its value out.
  virtual kvp::HRESULT TakeNext(kvp::IUnknown* reference, kvp::IUnknown** out) = 0;
  virtual kvp::HRESULT TakePrevious(kvp::IUnknown* reference, kvp::IUnknown** out) = 0;
  virtual kvp::HRESULT Remove(kvp::IUnknown* value) = 0;
  virtual kvp::HRESULT Contains(kvp::IUnknown* value) = 0;
  virtual kvp::HRESULT GetEnumerator(ISH_EnumUnknown** out) = 0;
  virtual kvp::HRESULT GetCount(std::int32_t* out) = 0;
  virtual kvp::HRESULT IsEmpty(std::int32_t* out) = 0;
  virtual kvp::HRESULT RemoveAll() = 0;
  virtual kvp::HRESULT Copy(ISH_List** out) = 0;

 protected:
  ~ISH_List() = default;
};

extern "C" {

// Strings and string buffers.
KVSHARED_API kvp::HRESULT CreateString(const char16_t* text, ISH_String** out);
KVSHARED_API kvp::HRESULT CreateStringBuffer(ISH_StringBuffer** out);
KVSHARED_API kvp::HRESULT CreateStringBufferFromLPTSTR(const char16_t* text, ISH_StringBuffer** out);

// Blob factory used by ISH_ToBlob; defined with the blob object.
KVSHARED_API kvp::HRESULT CreateBlobFromBytes(const std::uint8_t* bytes, std::uint32_t size, ISH_Blob** out);

// Dictionaries: size is the expected number of entries (at least 1); the
// bucket count is size x 1.2, fixed for the dictionary's life.
KVSHARED_API kvp::HRESULT CreateStringDictionary(ISH_StringDictionary** out);
KVSHARED_API kvp::HRESULT CreateStringDictionaryWithSize(std::uint32_t size, ISH_StringDictionary** out);
KVSHARED_API kvp::HRESULT CreateStringDictionaryWithFlags(std::uint32_t size, std::uint32_t flags,
                                                          ISH_StringDictionary** out);
KVSHARED_API kvp::HRESULT CreateUlongDictionary(ISH_UlongDictionary** out);
KVSHARED_API kvp::HRESULT CreateUlongDictionaryWithSize(std::uint32_t size, ISH_UlongDictionary** out);
KVSHARED_API kvp::HRESULT CreateUlongDictionaryWithFlags(std::uint32_t size, std::uint32_t flags,
                                                         ISH_UlongDictionary** out);

// Vectors.
KVSHARED_API kvp::HRESULT CreateDynamicVector(ISH_DynamicVector** out);
KVSHARED_API kvp::HRESULT CreateDynamicVectorWithSize(std::uint32_t count, ISH_DynamicVector** out);
KVSHARED_API kvp::HRESULT CreateDynamicVectorFromArray(kvp::IUnknown** array, std::uint32_t count,
                                                       std::uint32_t capacity, ISH_DynamicVector** out);

// Lists.
KVSHARED_API kvp::HRESULT CreateList(ISH_List** out);
KVSHARED_API kvp::HRESULT CreateListFromArray(kvp::IUnknown** array, std::uint32_t count, ISH_List** out);

// Enumerators: copies the pointers (a reference added to each non-null one)
// and starts at min(start, count).
KVSHARED_API kvp::HRESULT CreateEnumUnknown(kvp::IUnknown** array, std::uint32_t count, std::uint32_t start,
                                            ISH_EnumUnknown** out);

}  // extern "C"

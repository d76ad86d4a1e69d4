#pragma once
// The test-automation objects. When an executable run starts the window
// layer and the current user's setting "EnableTestAPI" is non-zero, three
// class objects are registered in the running process; an outside test
// tool makes the three automation objects through them and asks them about
// runtime windows by window handle:
//   KVTestObject    any runtime window: is it a runtime object, its class
//                   name, its IUnknown, a menu item's text, and the two
//                   other objects for a control;
//   KVTestRowpane   the current row and column of a Rowpane control, its
//                   items, row selection, saving;
//   KVTestRichText  lines, selection, cursor, character format and band of a
//                   rich-text control.
// Each class uses one GUID as its CLSID and as the IID of its one dual
// interface. The members are reached through the interface table, or late
// bound through the type library that the test tool's installer registers
// (version 1.0, locale 9); without it IDispatch's GetIDsOfNames and Invoke
// fail with the load's code and the table still works.
//
// Members return S_OK; failures show in the success flag (VARIANT_TRUE or
// VARIANT_FALSE) or in a 0, 0.0 or null result. Text results are new BSTRs
// owned by the caller; text arguments stay the caller's. Window, menu and
// item handles travel as 32-bit integers.
#include <cstdint>

#include "platform/com/classobj.h"
#include "platform/com/dispatch.h"
#include "platform/ole/ole.h"

namespace kvvm::fn {

inline constexpr kvp::GUID kTestTypeLibId = {0xCCCC1201, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
inline constexpr kvp::CLSID CLSID_KVTestObject = {
    0xCCCC1202, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
inline constexpr kvp::CLSID CLSID_KVTestRowpane = {
    0xCCCC1203, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
inline constexpr kvp::CLSID CLSID_KVTestRichText = {
    0xCCCC1204, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};

using kvp::BSTR;
using kvp::HRESULT;
using kvp::VARIANT_BOOL;

class IKVTestObject : public kvp::IDispatch {
 public:
  virtual HRESULT Version(float* version) = 0;
  virtual HRESULT GetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* revision, std::int32_t* build,
                             std::int32_t* flags, VARIANT_BOOL* ok) = 0;
  virtual HRESULT IsKyvobject(std::int32_t window, VARIANT_BOOL* ok) = 0;
  virtual HRESULT ObjectClassName(std::int32_t window, BSTR* name) = 0;
  virtual HRESULT ObjectIUnknown(std::int32_t window, kvp::IUnknown** unknown) = 0;
  // A KVTestRowpane or KVTestRichText attached to the control, by CLSID text
  // or ProgID.
  virtual HRESULT GetObject(std::int32_t window, BSTR className, kvp::IDispatch** object, VARIANT_BOOL* ok) = 0;
  virtual HRESULT GetMenuString(std::int32_t menu, std::int32_t itemId, BSTR* text, VARIANT_BOOL* ok) = 0;

 protected:
  ~IKVTestObject() = default;
};

class IKVTestRowpane : public kvp::IDispatch {
 public:
  virtual HRESULT Attach(std::int32_t window, VARIANT_BOOL* ok) = 0;
  virtual HRESULT GetCurrentColumn(std::int32_t* column) = 0;
  virtual HRESULT SetCurrentColumn(std::int32_t column) = 0;
  virtual HRESULT GetCurrentRow(std::int32_t* row) = 0;
  virtual HRESULT SetCurrentRow(std::int32_t row) = 0;
  virtual HRESULT GetRowCount(std::int32_t* count) = 0;
  virtual HRESULT GetBandAtPointer(BSTR* band) = 0;
  virtual HRESULT GetItemNumber(double* value) = 0;
  virtual HRESULT GetItemString(BSTR* text) = 0;
  virtual HRESULT Describe(BSTR request, BSTR* result) = 0;
  virtual HRESULT GetChild(BSTR name, std::int32_t* child, VARIANT_BOOL* ok) = 0;
  virtual HRESULT GetItemDateTime(std::int32_t row, std::int32_t column, std::int32_t* year, std::int32_t* month,
                                  std::int32_t* day, std::int32_t* hour, std::int32_t* minute, std::int32_t* second,
                                  std::int32_t* microsecond, VARIANT_BOOL* ok) = 0;
  virtual HRESULT GetObjectAtPointer(BSTR* name, VARIANT_BOOL* ok) = 0;
  virtual HRESULT SaveAs(std::int32_t saveType, std::int32_t headers, BSTR file, VARIANT_BOOL* ok) = 0;
  virtual HRESULT SelectRow(std::int32_t row, std::int32_t select, VARIANT_BOOL* ok) = 0;
  virtual HRESULT GetSelectedRow(std::int32_t* row, VARIANT_BOOL* ok) = 0;
  virtual HRESULT IsSelected(std::int32_t row, VARIANT_BOOL* selected) = 0;
  virtual HRESULT SetAllEvents(VARIANT_BOOL* ok) = 0;

 protected:
  ~IKVTestRowpane() = default;
};

class IKVTestRichText : public kvp::IDispatch {
 public:
  virtual HRESULT Attach(std::int32_t window, VARIANT_BOOL* ok) = 0;
  virtual HRESULT LineCount(std::int32_t* count) = 0;
  virtual HRESULT GetSelection(std::int32_t* startLine, std::int32_t* startColumn, std::int32_t* endLine,
                               std::int32_t* endColumn, VARIANT_BOOL* ok) = 0;
  virtual HRESULT SetSelection(std::int32_t startLine, std::int32_t startColumn, std::int32_t endLine,
                               std::int32_t endColumn, VARIANT_BOOL* ok) = 0;
  virtual HRESULT LineLength(std::int32_t line, std::int32_t* length, VARIANT_BOOL* ok) = 0;
  virtual HRESULT GetLine(std::int32_t line, BSTR* text, VARIANT_BOOL* ok) = 0;
  // The helper's answer, the four 32-bit and two 8-bit fields of the
  // character-format record after its size, and its face name.
  virtual HRESULT GetCharFormat(std::int32_t* answer, std::int32_t* mask, std::int32_t* effects,
                                std::int32_t* height, std::int32_t* offset, std::int32_t* charSet,
                                std::int32_t* pitchAndFamily, BSTR* faceName, VARIANT_BOOL* ok) = 0;
  virtual HRESULT SetCursorPosition(std::int32_t line, std::int32_t column, VARIANT_BOOL* ok) = 0;
  virtual HRESULT GetCursorPosition(std::int32_t* line, std::int32_t* column, VARIANT_BOOL* ok) = 0;
  virtual HRESULT GetCurrentBand(std::int32_t* band, VARIANT_BOOL* ok) = 0;
  virtual HRESULT SetCurrentBand(std::int32_t band, VARIANT_BOOL* ok) = 0;

 protected:
  ~IKVTestRichText() = default;
};

// The three class objects and their registrations (at most one per
// process, kept by the window layer from its start to its stop).
class KVTestRegistrar;

// Makes the class objects and registers each with the process; a class that
// cannot be made or registered is simply not there. Null when the
// registrar's own block cannot be had.
KVTestRegistrar* test_registrar_create();
// Revokes the registrations, lets the class objects go and frees the
// registrar (null does nothing).
void test_registrar_destroy(KVTestRegistrar* registrar);

// A new automation object of that class (one reference), not attached to a
// window; E_OUTOFMEMORY or the object's QueryInterface answer.
HRESULT test_object_create(const kvp::CLSID& clsid, kvp::REFIID iid, void** out);

}  // namespace kvvm::fn

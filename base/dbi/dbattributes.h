#pragma once
// The attribute object of a database interface: what a connection can do,
// asked by attribute number. An interface library that has one puts it in
// the request block (KvDbRequest::attrObject) at log-in; the embedded-SQL
// run time asks it for IDBI_Attributes when a transaction object connects
// and keeps that interface until the connection's entry goes.
//
// Attributes read there: 95 positioned statements (WHERE CURRENT OF),
// 86, 112 positioned statements run on the cursor's own connection, 157
// cursors described at their first fetch, 175 prepare and execute as two
// requests, 223 the parameter marker style (0 literals, 1 ":n", 2 "?",
// others "@Parmn").
#include <cstdint>

#include "platform/com/com.h"

inline constexpr kvp::IID IID_IDBI_Attributes = {0xA1D933DB, 0xBF49, 0x43DA,
                                                 {0xB1, 0xCC, 0x0A, 0xCC, 0xB1, 0x5D, 0xFA, 0x57}};

// The getter is the table's 26th operation: the 22 before it belong to the
// interface library and are never called from outside it.
class IDBI_Attributes : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT Reserved3() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved4() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved5() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved6() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved7() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved8() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved9() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved10() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved11() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved12() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved13() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved14() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved15() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved16() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved17() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved18() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved19() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved20() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved21() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved22() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved23() { return kvp::E_NOTIMPL; }
  virtual kvp::HRESULT Reserved24() { return kvp::E_NOTIMPL; }
  // The value of the attribute in *value; reserved is 0. A failure leaves
  // *value as the caller set it.
  virtual kvp::HRESULT GetAttribute(std::int32_t reserved, std::int32_t attribute, std::int32_t* value) = 0;

 protected:
  ~IDBI_Attributes() = default;
};

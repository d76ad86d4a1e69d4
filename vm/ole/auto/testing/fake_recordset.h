/*
 * Turns late-bound calls into calls of lambdas: GetIDsOfNames gives a name an id, and Invoke maps
 * the id back and passes name and arguments to the object's lambda. The lambdas hold plain
 * pointers to their FakeRecordset or FakeDataSpace, so these must outlive the use of the
 * interfaces they give out. Interfaces of one recordset share its columns, rows and cursor.
 * Creation by class name runs from the registered factory to the space, then to a data factory,
 * and ends in a recordset kept in made.
 */
#pragma once
// A scripted ADO recordset for the tests of the result-set bridge: fields
// with names, types and sizes, rows of values, a cursor moved by Move, rows
// added by AddNew, values read and written through Fields.Item(i).Value;
// and "RDS.DataSpace", whose data factory's CreateRecordSet makes such a
// recordset from column descriptions. Everything is reached by name through
// IDispatch, as the bridge calls it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/classobj.h"
#include "platform/com/com.h"
#include "platform/com/dispatch.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/ole/ole.h"
#include "platform/registry/registry.h"

namespace kvvm::ole::testing {

using namespace kvp;

// An IDispatch whose members are answered by one function: the member's
// name, the call's flags, its arguments in written order, the result.
class Scripted : public IDispatch {
 public:
  using Member = std::function<HRESULT(const std::u16string& name, std::uint16_t flags,
                                       const std::vector<const Variant*>& args, Variant* result)>;
  explicit Scripted(Member member) : member_(std::move(member)) {}
  virtual ~Scripted() = default;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IDispatch, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  HRESULT GetTypeInfoCount(std::uint32_t* count) override { return *count = 0, S_OK; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // A new name is added on first use, so the lookup succeeds for unknown members too and the
  // failure comes later, from Invoke. Asking for Fields, Move, Fields on a new object gives 1, 2,
  // 1. The comparison is case-sensitive.
  HRESULT GetIDsOfNames(REFIID, char16_t** names, std::uint32_t count, LCID, DISPID* ids) override {
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::u16string name(names[i]);
      std::size_t k = 0;
      while (k < names_.size() && names_[k] != name) ++k;
      if (k == names_.size()) names_.push_back(name);
      ids[i] = static_cast<DISPID>(k + 1);
    }
    return S_OK;
  }
  HRESULT Invoke(DISPID member, REFIID, LCID, std::uint16_t flags, DISPPARAMS* params, Variant* result, EXCEPINFO*,
                 std::uint32_t*) override {
    if (member < 1 || static_cast<std::size_t>(member) > names_.size()) return DISP_E_MEMBERNOTFOUND;
    std::vector<const Variant*> args;
    // DISPPARAMS holds the arguments last first, so walking down from cArgs restores the written
    // order. For Move(5, 1), rgvarg is {1, 5} and args becomes {5, 1}. The pointers are borrowed
    // from the caller for the length of the call.
    for (std::uint32_t i = params ? params->cArgs : 0; i > 0; --i) args.push_back(&params->rgvarg[i - 1]);
    // Gives the lambda somewhere to write when the caller wants no result. Clearing it afterwards
    // releases an object or string that was put there.
    Variant ignored{};
    const HRESULT hr = member_(names_[member - 1], flags, args, result ? result : &ignored);
    com::variant_clear(&ignored);
    return hr;
  }

 private:
  RefCount refs_;
  Member member_;
  // An id is the position here plus one. The list only grows, so ids stay valid for the life of
  // the object, but they mean nothing to another Scripted.
  std::vector<std::u16string> names_;
};

inline Variant int_value(std::int32_t v) {
  Variant r{};
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}
// Hands the caller's reference over to the variant without an AddRef, so d must come with a
// reference of its own, as a newly made Scripted does.
inline HRESULT object_value(IDispatch* d, Variant* out) {
  out->vt = VT_DISPATCH;
  out->pdispVal = d;
  return S_OK;
}
inline std::int32_t int_of(const Variant* v) {
  Variant n{};
  com::variant_change_type(&n, v, 0, VT_I4);
  return n.lVal;
}

class FakeRecordset {
 public:
  struct Column {
    std::u16string name;
    std::int32_t type;
    std::int32_t size;
  };
  FakeRecordset() = default;
  // Rows own their strings and interfaces, which the destructor clears, and the lambdas keep the
  // address of this object. A copy would break both.
  FakeRecordset(const FakeRecordset&) = delete;
  FakeRecordset& operator=(const FakeRecordset&) = delete;
  ~FakeRecordset() {
    for (auto& row : rows)
      for (Variant& v : row) com::variant_clear(&v);
  }
  // A row of values (the recordset takes them over).
  void add_row(std::vector<Variant> values) { rows.push_back(std::move(values)); }
  // The recordset's IDispatch, with a new reference.
  IDispatch* dispatch() {
    auto* d = new Scripted([this](const std::u16string& name, std::uint16_t, const std::vector<const Variant*>& args,
                                  Variant* result) -> HRESULT {
      // Logs names asked of the recordset itself, unknown ones included; calls on Fields or on a
      // field are not logged.
      calls.push_back(name);
      if (name == u"RecordCount") return *result = int_value(static_cast<std::int32_t>(rows.size())), S_OK;
      if (name == u"Fields") return object_value(fields(), result);
      if (name == u"Move") {
        // With 1 as the second argument, the first is used directly as a zero-based row index.
        // With three rows, 0 to 2 are accepted; 3 fails and leaves the cursor where it was.
        if (args.size() != 2 || int_of(args[1]) != 1) return E_INVALIDARG;
        const std::int32_t to = int_of(args[0]);
        if (to < 0 || to >= static_cast<std::int32_t>(rows.size())) return E_FAIL;
        cursor = to;
        return S_OK;
      }
      if (name == u"AddNew") {
        // The new row gets one empty value per column, so columns must be filled in beforehand.
        // The cursor moves to it, and the Value writes that follow land in this row.
        rows.emplace_back(columns.size(), Variant{});
        cursor = static_cast<std::int32_t>(rows.size()) - 1;
        return S_OK;
      }
      return DISP_E_MEMBERNOTFOUND;
    });
    return d;
  }

  std::vector<Column> columns;
  std::vector<std::vector<Variant>> rows;
  std::int32_t cursor = 0;
  std::vector<std::u16string> calls;

 private:
  IDispatch* fields() {
    return new Scripted([this](const std::u16string& name, std::uint16_t, const std::vector<const Variant*>& args,
                               Variant* result) -> HRESULT {
      if (name == u"Count") return *result = int_value(static_cast<std::int32_t>(columns.size())), S_OK;
      if (name == u"Item" && args.size() == 1) {
        const std::int32_t i = int_of(args[0]);
        if (i < 0 || i >= static_cast<std::int32_t>(columns.size())) return DISP_E_BADINDEX;
        return object_value(field(i), result);
      }
      return DISP_E_MEMBERNOTFOUND;
    });
  }
  // The field remembers only its column index. Row and column are looked up on each call, so a
  // field fetched before a Move reads the new row afterwards.
  IDispatch* field(std::int32_t i) {
    return new Scripted([this, i](const std::u16string& name, std::uint16_t flags,
                                  const std::vector<const Variant*>& args, Variant* result) -> HRESULT {
      const Column& c = columns[static_cast<std::size_t>(i)];
      if (name == u"Name") {
        result->vt = VT_BSTR;
        result->bstrVal = kvp::ole::sys_alloc_string(c.name.c_str());
        return S_OK;
      }
      if (name == u"Type") return *result = int_value(c.type), S_OK;
      if (name == u"DefinedSize") return *result = int_value(c.size), S_OK;
      if (name != u"Value") return DISP_E_MEMBERNOTFOUND;
      if (cursor < 0 || cursor >= static_cast<std::int32_t>(rows.size())) return E_FAIL;
      // The column index was checked against columns, not against this row, so rows passed to
      // add_row need a value for each column.
      Variant& cell = rows[static_cast<std::size_t>(cursor)][static_cast<std::size_t>(i)];
      if (flags & DISPATCH_PROPERTYPUT) {
        if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
        com::variant_clear(&cell);
        return com::variant_copy(&cell, args[0]);
      }
      return com::variant_copy(result, &cell);
    });
  }
};

// "RDS.DataSpace": CreateObject("RDSServer.DataFactory", "") gives the
// factory; its CreateRecordSet(columns) makes the recordset `made` (which
// the test owns) from the descriptions (name, type, width, nullable).
class FakeDataSpace {
 public:
  // {B0A1C3D5-0000-4000-8000-00000000ADA1}
  static constexpr CLSID kClass = {0xB0A1C3D5, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAD, 0xA1}};

  FakeDataSpace() {
    com::co_register_class_object(kClass, &factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
    HKEY key = HKEY_NULL;
    const std::u16string clsid = guid_to_string(kClass);
    if (reg::create_key(HKEY_CLASSES_ROOT, u"RDS.DataSpace\\CLSID", 0, KEY_ALL_ACCESS, &key) == 0) {
      // The size is in bytes and includes the terminating null: 10 characters would give 22.
      reg::set_value(key, nullptr, REG_SZ, clsid.c_str(), static_cast<std::uint32_t>((clsid.size() + 1) * 2));
      reg::close_key(key);
    }
  }
  // Runs before the members are destroyed, so factory_ still exists while its registration is
  // withdrawn.
  ~FakeDataSpace() { com::co_revoke_class_object(cookie_); }
  FakeDataSpace(const FakeDataSpace&) = delete;
  FakeDataSpace& operator=(const FakeDataSpace&) = delete;

  // Each CreateRecordSet replaces this and destroys the previous recordset, so interfaces of the
  // earlier one must no longer be used by then.
  std::unique_ptr<FakeRecordset> made;
  std::vector<std::u16string> asked;  // the factories asked for

 private:
  IDispatch* data_factory() {
    return new Scripted([this](const std::u16string& name, std::uint16_t, const std::vector<const Variant*>& args,
                               Variant* result) -> HRESULT {
      if (name != u"CreateRecordSet" || args.size() != 1 || args[0]->vt != (VT_ARRAY | VT_VARIANT))
        return DISP_E_MEMBERNOTFOUND;
      made = std::make_unique<FakeRecordset>();
      SafeArray* all = args[0]->parray;
      // Stays -1 if no bound is written, and the loop then adds no columns. Indexes are taken to
      // start at 0.
      std::int32_t upper = -1;
      com::safe_array_get_ubound(all, 1, &upper);
      for (std::int32_t i = 0; i <= upper; ++i) {
        Variant column{};
        com::safe_array_get_element(all, &i, &column);
        Variant parts[4]{};
        // A description that is not an array of variants leaves the parts empty, giving a column
        // with no name and with type and size 0. The fourth part is fetched and cleared but not
        // kept.
        for (std::int32_t k = 0; k < 4 && column.vt == (VT_ARRAY | VT_VARIANT); ++k)
          com::safe_array_get_element(column.parray, &k, &parts[k]);
        made->columns.push_back({parts[0].vt == VT_BSTR ? std::u16string(parts[0].bstrVal) : u"",
                                 int_of(&parts[1]), int_of(&parts[2])});
        for (Variant& p : parts) com::variant_clear(&p);
        com::variant_clear(&column);
      }
      return object_value(made->dispatch(), result);
    });
  }
  IDispatch* space() {
    return new Scripted([this](const std::u16string& name, std::uint16_t, const std::vector<const Variant*>& args,
                               Variant* result) -> HRESULT {
      // The second argument is only counted. Whatever factory name is given, it is recorded in
      // asked and answered with the same kind of data factory.
      if (name != u"CreateObject" || args.size() != 2 || args[0]->vt != VT_BSTR) return DISP_E_MEMBERNOTFOUND;
      asked.emplace_back(args[0]->bstrVal);
      return object_value(data_factory(), result);
    });
  }
  class Factory final : public IClassFactory {
   public:
    explicit Factory(FakeDataSpace* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
      return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IClassFactory, this}});
    }
    std::uint32_t AddRef() override { return refs_.add(); }
    // Only counts, with no delete, since the memory belongs to the enclosing FakeDataSpace.
    std::uint32_t Release() override { return refs_.release(); }  // a member of its owner
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override {
      IDispatch* d = owner_->space();
      const HRESULT hr = d->QueryInterface(iid, out);
      // QueryInterface took the caller's reference, so the one from space() is dropped here. If
      // the interface was refused, this lets the new object go.
      d->Release();
      return hr;
    }
    HRESULT LockServer(std::int32_t) override { return S_OK; }

   private:
    RefCount refs_;
    FakeDataSpace* owner_;
  };
  Factory factory_{this};
  std::uint32_t cookie_ = 0;
};

}  // namespace kvvm::ole::testing

// kvtlbgen DESCRIPTION OUTPUT: writes the type library that a text
// description gives. Lines (blank lines and lines from '#' on are skipped):
//   library NAME {GUID} MAJOR.MINOR "DOC"
//   interface NAME {GUID} BASE [hidden] [dual]     (BASE: IUnknown, IDispatch or an interface above)
//   dispinterface NAME {GUID}                      (its members are dispatched: events, for instance)
//   coclass NAME {GUID}
//     implements NAME [default] [source]
//     get NAME : TYPE [id N]                       (a property's accessors)
//     put NAME : TYPE [id N]
//     method NAME(TYPE NAME, ref TYPE NAME, ...) [: TYPE]
//     var NAME : TYPE [id N]                       (a dispatched variable; dispinterfaces only)
//   enum NAME {GUID}
//     const NAME = VALUE                           (its names in order, each a long)
// Member ids count from 1 in each type, a property's accessors sharing one;
// a property named Value takes DISPID_VALUE; "id N" gives the id itself.
// Interface members answer an HRESULT and give their result as the last,
// [out, retval], parameter.
// TYPE: short long double bstr date bool variant currency dispatch unknown
// array (a safe array of variants), or the name of an enumeration above;
// "ref" passes it by reference.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/typelib/typelib.h"
#include "platform/kernel/kernel.h"

namespace {

using namespace kvp;
using namespace kvp::com;

struct Fail {
  int line;
  std::string what;
};

VARTYPE type_of(const std::string& t, int line) {
  static const std::map<std::string, VARTYPE> types = {
      {"short", VT_I2},    {"long", VT_I4},     {"float", VT_R4},     {"double", VT_R8},       {"bstr", VT_BSTR},
      {"date", VT_DATE},   {"bool", VT_BOOL},   {"variant", VT_VARIANT}, {"currency", VT_CY},
      {"dispatch", VT_DISPATCH}, {"unknown", VT_UNKNOWN}, {"array", VT_SAFEARRAY}};
  auto it = types.find(t);
  if (it == types.end()) throw Fail{line, "unknown type " + t};
  return it->second;
}

// The carriage return counts as a blank, so CRLF and LF descriptions read alike. Blanks alone give
// "". For " ab " the first kept index is 1 and the last 2, so the length is 2 - 1 + 1 = 2.
std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

GUID guid_of(const std::string& t, int line) {
  GUID g{};
  if (!guid_from_string(text::from_utf8(t), &g)) throw Fail{line, "bad GUID " + t};
  return g;
}

// Builds the library line by line with at most one type open, in ct_. The next type line or save()
// closes it, and only then does its name enter infos_, so a line can refer to types written above
// it but not below. Feed the lines in order, then call save().
class Generator {
 public:
  explicit Generator(const std::u16string& out) {
    if (FAILED(create_type_lib2(SYS_WIN64, out.c_str(), &lib_))) throw Fail{0, "cannot create the library"};
    // implement() takes the descriptions of IUnknown and IDispatch from this library.
    if (FAILED(load_type_lib(u"stdole32.tlb", &stdole_))) throw Fail{0, "no stdole"};
  }
  ~Generator() {
    close();
    // Each entry owns the reference that close() got from QueryInterface.
    for (auto& [name, info] : infos_) info->Release();
    if (stdole_) stdole_->Release();
    if (lib_) lib_->Release();
  }

  // Expects text already trimmed and cut at '#'. The first word picks the branch; n serves the
  // error messages.
  void line(const std::string& text, int n) {
    std::istringstream in(text);
    std::string word;
    in >> word;
    if (word == "library") {
      std::string name, guid, version;
      in >> name >> guid >> version;
      lib_->SetName(text::from_utf8(name).c_str());
      lib_->SetGuid(guid_of(guid, n));
      unsigned major = 0, minor = 0;
      // Both numbers must be there: "1.2" gives major 1 and minor 2, while "1" converts a single
      // number and is refused.
      if (std::sscanf(version.c_str(), "%u.%u", &major, &minor) != 2) throw Fail{n, "bad version"};
      lib_->SetVersion(static_cast<std::uint16_t>(major), static_cast<std::uint16_t>(minor));
      // Cut from the whole line, since reading words from the stream would split the text at its
      // blanks.
      lib_->SetDocString(text::from_utf8(quoted(text)).c_str());
      lib_->SetLcid(0);
    } else if (word == "interface" || word == "dispinterface" || word == "coclass" || word == "enum") {
      // The type before has to be in infos_ first, so that this one can name it as its base.
      close();
      std::string name, guid;
      in >> name >> guid;
      kind_ = word == "interface"       ? TKIND_INTERFACE
              : word == "dispinterface" ? TKIND_DISPATCH
              : word == "enum"          ? TKIND_ENUM
                                        : TKIND_COCLASS;
      if (FAILED(lib_->CreateTypeInfo(text::from_utf8(name).c_str(), kind_, &ct_))) throw Fail{n, "type " + name};
      ct_->SetGuid(guid_of(guid, n));
      name_ = name;
      // Ids and indexes belong to one type, so they start afresh: ids at 1, the function, variable
      // and implemented-type indexes at 0.
      next_ = 1;
      funcs_ = 0;
      vars_ = 0;
      impls_ = 0;
      properties_.clear();
      std::uint32_t flags = kind_ == TKIND_COCLASS ? TYPEFLAG_FCANCREATE : 0;
      // A dispinterface line names no base, so IDispatch is entered here as implemented type 0,
      // the index an interface's base takes below.
      if (kind_ == TKIND_DISPATCH) implement("IDispatch", 0, n);
      if (kind_ == TKIND_INTERFACE) {
        std::string base, flag;
        in >> base;
        implement(base, 0, n);
        while (in >> flag) flags |= flag == "hidden" ? TYPEFLAG_FHIDDEN : flag == "dual" ? TYPEFLAG_FDUAL : 0;
        // Set for an interface whatever its line says. A word other than "hidden" or "dual" adds
        // no flag and raises no error.
        flags |= TYPEFLAG_FOLEAUTOMATION;
      }
      ct_->SetTypeFlags(flags);
    } else if (word == "implements") {
      std::string name, flag;
      in >> name;
      std::int32_t flags = 0;
      while (in >> flag) flags |= flag == "default" ? IMPLTYPEFLAG_FDEFAULT : flag == "source" ? IMPLTYPEFLAG_FSOURCE : 0;
      implement(name, flags, n);
    } else if (word == "get" || word == "put") {
      std::string name, colon, type;
      in >> name >> colon >> type;
      // For a put this type is that of the value assigned, which member() turns into a parameter.
      // given_id() goes on in the same stream, so it sees just what follows the type.
      member(word == "get" ? INVOKE_PROPERTYGET : INVOKE_PROPERTYPUT, name, {}, type, n, given_id(in, n));
    } else if (word == "var") {
      std::string name, colon, type;
      in >> name >> colon >> type;
      if (!ct_ || kind_ != TKIND_DISPATCH || colon != ":") throw Fail{n, "a variable outside a dispinterface"};
      const MEMBERID given = given_id(in, n);
      VARDESC v{};
      // A given id does not advance next_: after a first "var A : long id 9", "var B : long" still
      // gets 1.
      v.memid = given != MEMBERID_NIL ? given : next_++;
      v.varkind = VAR_DISPATCH;
      element(type, n, &v.elemdescVar.tdesc);
      variable(v, name, n);
    } else if (word == "const") {
      std::string name, equals;
      long value = 0;
      // The stream splits at blanks, so the three parts must stand apart: "Red = 1" is read,
      // "Red=1" is refused.
      if (!ct_ || kind_ != TKIND_ENUM || !(in >> name >> equals >> value) || equals != "=") throw Fail{n, "bad const"};
      Variant held;
      variant_init(&held);
      held.vt = VT_I4;
      held.lVal = static_cast<std::int32_t>(value);
      VARDESC v{};
      // Uses vars_ before variable() raises it: the first constant gets 0x40000000, the second
      // 0x40000001.
      v.memid = static_cast<MEMBERID>(0x40000000 + vars_);
      v.varkind = VAR_CONST;
      v.elemdescVar.tdesc.vt = VT_I4;
      // Points at a local, so held must live until variable() has returned.
      v.lpvarValue = &held;
      variable(v, name, n);
    } else if (word == "method") {
      const std::size_t open = text.find('('), close = text.find(')');
      if (open == std::string::npos || close == std::string::npos || close < open) throw Fail{n, "bad method"};
      // Six is the length of "method". In "method Add(long a)" the bracket is at 10, so the four
      // characters from 6 on, " Add", are taken and trimmed.
      const std::string name = trim(text.substr(text.find("method") + 6, open - text.find("method") - 6));
      std::vector<std::string> params;
      std::stringstream list(text.substr(open + 1, close - open - 1));
      std::string p;
      while (std::getline(list, p, ',')) {
        if (!trim(p).empty()) params.push_back(trim(p));
      }
      std::string ret;
      // Looked for behind the bracket; all that follows the colon is the type. Without a colon ret
      // stays empty, which member() takes as no result.
      const std::size_t colon = text.find(':', close);
      if (colon != std::string::npos) ret = trim(text.substr(colon + 1));
      member(INVOKE_FUNC, name, params, ret, n);
    } else {
      throw Fail{n, "unknown line " + word};
    }
  }

  void save() {
    // No further type line follows the last type, so it is closed here.
    close();
    if (FAILED(lib_->SaveAllChanges())) throw Fail{0, "cannot write the library"};
  }

 private:
  // Runs from the first quote to the last, keeping quotes in between. With a single quote both
  // searches give the same index, and the result is empty.
  static std::string quoted(const std::string& text) {
    const std::size_t a = text.find('"'), b = text.rfind('"');
    return a == std::string::npos || b == a ? "" : text.substr(a + 1, b - a - 1);
  }

  // Does nothing when no type is open, so save() and the destructor can both call it.
  void close() {
    if (!ct_) return;
    if (FAILED(ct_->LayOut())) throw Fail{0, "cannot lay out " + name_};
    void* info = nullptr;
    // The new reference passes to infos_; the one ct_ held is released below.
    ct_->QueryInterface(IID_ITypeInfo, &info);
    infos_[name_] = static_cast<ITypeInfo*>(info);
    ct_->Release();
    ct_ = nullptr;
  }

  // "id N" after a member, or MEMBERID_NIL.
  static MEMBERID given_id(std::istream& in, int n) {
    std::string word;
    if (!(in >> word)) return MEMBERID_NIL;
    long id = 0;
    if (word != "id" || !(in >> id)) throw Fail{n, "bad member id"};
    return static_cast<MEMBERID>(id);
  }

  // A type of the table above, or an enumeration of this library.
  void element(const std::string& type, int n, TYPEDESC* out) {
    // Looked up first, so a type of this library wins over a table name spelled the same.
    auto it = infos_.find(type);
    if (it == infos_.end()) {
      out->vt = type_of(type, n);
      return;
    }
    HREFTYPE ref = 0;
    if (FAILED(ct_->AddRefTypeInfo(it->second, &ref))) throw Fail{n, "cannot refer to " + type};
    out->vt = VT_USERDEFINED;
    out->hreftype = ref;
  }

  void variable(const VARDESC& v, const std::string& name, int n) {
    const std::uint32_t index = vars_++;
    if (FAILED(ct_->AddVarDesc(index, &v))) throw Fail{n, "cannot add " + name};
    if (FAILED(ct_->SetVarName(index, text::from_utf8(name).c_str()))) throw Fail{n, "name taken: " + name};
  }

  void implement(const std::string& name, std::int32_t flags, int n) {
    ITypeInfo* info = nullptr;
    if (name == "IUnknown" || name == "IDispatch") {
      stdole_->GetTypeInfoOfGuid(name == "IUnknown" ? IID_IUnknown : IID_IDispatch, &info);
    } else if (infos_.count(name)) {
      info = infos_[name];
      // GetTypeInfoOfGuid hands out a reference of its own, so the map's pointer gets one too, and
      // the one Release below fits both sources.
      info->AddRef();
    }
    if (!info) throw Fail{n, "unknown type " + name};
    HREFTYPE ref = 0;
    ct_->AddRefTypeInfo(info, &ref);
    info->Release();
    const std::uint32_t index = impls_++;
    if (FAILED(ct_->AddImplType(index, ref)) || FAILED(ct_->SetImplTypeFlags(index, flags))) {
      throw Fail{n, "cannot implement " + name};
    }
  }

  // Adds one function description. "method Find(bstr key) : long" gets two parameters in an
  // interface, the key and an [out, retval] pointer to a long, and answers an HRESULT; in a
  // dispinterface it has the key alone and returns the long.
  void member(INVOKEKIND kind, const std::string& name, const std::vector<std::string>& params,
              const std::string& ret, int n, MEMBERID given = MEMBERID_NIL) {
    if (!ct_ || kind_ == TKIND_COCLASS || kind_ == TKIND_ENUM) throw Fail{n, "a member outside an interface"};
    const bool dispatched = kind_ == TKIND_DISPATCH;
    MEMBERID id;
    // A given id is remembered for the property too: after "get Count : long id 5", a plain "put
    // Count : long" also gets 5.
    if (given != MEMBERID_NIL) {
      id = given;
      if (kind != INVOKE_FUNC) properties_[name] = id;
    } else if (kind != INVOKE_FUNC && properties_.count(name)) {
      id = properties_[name];
    } else {
      // Value takes no number from next_, so the next counted member gets the id it would have had
      // without it.
      id = name == "Value" && kind != INVOKE_FUNC ? DISPID_VALUE : next_++;
      if (kind != INVOKE_FUNC) properties_[name] = id;
    }
    std::vector<TYPEDESC> inner;
    inner.reserve(params.size() + 2);
    std::vector<ELEMDESC> elems;
    std::vector<std::u16string> names = {text::from_utf8(name)};
    // Builds the type chain of one parameter: "long" is VT_I4, "ref long" VT_PTR to VT_I4, "array"
    // VT_SAFEARRAY of VT_VARIANT, and "ref array" VT_PTR to that VT_SAFEARRAY.
    auto add = [&](VARTYPE vt, bool byRef, std::uint16_t flags) {
      ELEMDESC e{};
      if (vt == VT_SAFEARRAY) {
        inner.push_back(TYPEDESC{});
        inner.back().vt = VT_VARIANT;
        e.tdesc.vt = VT_SAFEARRAY;
        e.tdesc.lptdesc = &inner.back();
        if (byRef) {
          inner.push_back(e.tdesc);
          e.tdesc.vt = VT_PTR;
          e.tdesc.lptdesc = &inner.back();
        }
      } else if (byRef) {
        inner.push_back(TYPEDESC{});
        inner.back().vt = vt;
        e.tdesc.vt = VT_PTR;
        e.tdesc.lptdesc = &inner.back();
      } else {
        e.tdesc.vt = vt;
      }
      e.paramdesc.wParamFlags = flags;
      elems.push_back(e);
    };
    for (const std::string& p : params) {
      std::istringstream in(p);
      std::string a, b, c;
      in >> a >> b >> c;
      const bool byRef = a == "ref";
      add(type_of(byRef ? b : a, n), byRef, byRef ? PARAMFLAG_FIN | PARAMFLAG_FOUT : PARAMFLAG_FIN);
      // names starts with the member's own name, then the written parameters. The value of a put
      // and the [retval] parameter are added without a name.
      names.push_back(text::from_utf8(byRef ? c : b));
    }
    FUNCDESC f{};
    f.memid = id;
    f.invkind = kind;
    f.callconv = CC_STDCALL;
    f.funckind = dispatched ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
    if (kind == INVOKE_PROPERTYPUT) {
      add(type_of(ret, n), false, PARAMFLAG_FIN);
      f.elemdescFunc.tdesc.vt = dispatched ? VT_VOID : VT_HRESULT;
    } else if (dispatched) {
      f.elemdescFunc.tdesc.vt = ret.empty() ? VT_VOID : type_of(ret, n);
    } else {
      if (!ret.empty()) add(type_of(ret, n), true, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
      f.elemdescFunc.tdesc.vt = VT_HRESULT;
    }
    f.cParams = static_cast<std::int16_t>(elems.size());
    // Taken after the last add(), since a growing vector may move its elements.
    f.lprgelemdescParam = elems.empty() ? nullptr : elems.data();
    const std::uint32_t index = funcs_++;
    if (FAILED(ct_->AddFuncDesc(index, &f))) throw Fail{n, "cannot add " + name};
    std::vector<char16_t*> raw;
    for (std::u16string& s : names) raw.push_back(s.data());
    if (FAILED(ct_->SetFuncAndParamNames(index, raw.data(), static_cast<std::uint32_t>(raw.size())))) {
      throw Fail{n, "name taken: " + name};
    }
  }

  ICreateTypeLib2* lib_ = nullptr;
  ITypeLib* stdole_ = nullptr;
  // The open type, or null between types.
  ICreateTypeInfo* ct_ = nullptr;
  TYPEKIND kind_ = TKIND_INTERFACE;
  std::string name_;
  MEMBERID next_ = 1;
  std::uint32_t funcs_ = 0;
  std::uint32_t vars_ = 0;
  std::uint32_t impls_ = 0;
  // Ids of the open type's properties by name, so that get and put share one.
  std::map<std::string, MEMBERID> properties_;
  std::map<std::string, ITypeInfo*> infos_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kvtlbgen DESCRIPTION OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "kvtlbgen: %s cannot be read\n", argv[1]);
    return 1;
  }
  try {
    Generator g(text::from_utf8(argv[2]));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      // Counts skipped lines too, so that messages give the line's place in the file.
      ++n;
      const std::size_t hash = line.find('#');
      // Cut before quotes are looked at, so a DOC cannot contain '#'.
      if (hash != std::string::npos) line.erase(hash);
      if (trim(line).empty()) continue;
      g.line(trim(line), n);
    }
    // Reached only when no line has thrown; a failed description is not saved.
    g.save();
  } catch (const Fail& f) {
    std::fprintf(stderr, "kvtlbgen: %s:%d: %s\n", argv[1], f.line, f.what.c_str());
    return 1;
  }
  return 0;
}

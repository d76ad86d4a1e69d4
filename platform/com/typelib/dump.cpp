// A type library as sorted text, read through its public interfaces.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/com/typelib/typelib.h"
#include "platform/kernel/kernel.h"

namespace kvp::com {

namespace {

// The length comes from the BSTR itself, not from a terminator, so embedded nulls survive. A null
// BSTR reads as an empty string, so callers may pass a name that was not filled in.
std::string utf8(BSTR s) { return s ? text::to_utf8(std::u16string_view(s, ole::sys_string_len(s))) : std::string(); }

// A width of 0 gives no padding, while 8 pads with zeros: hex(0x1F) is "1F" and hex(0x1F, 8) is
// "0000001F".
std::string hex(std::uint32_t v, int width = 0) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", width, v);
  return buf;
}

std::string guid(const GUID& g) { return text::to_utf8(guid_to_string(g)); }

std::string name_of(ITypeInfo* info) {
  BSTR name = nullptr;
  info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
  std::string out = utf8(name);
  ole::sys_free_string(name);
  return out;
}

// GetRefTypeInfo hands over a reference, released here once the name is read. A reference that
// can't be followed prints as "?" and its handle in hex, so one broken link doesn't stop the dump.
std::string ref_name(ITypeInfo* info, HREFTYPE ref) {
  ITypeInfo* other = nullptr;
  if (FAILED(info->GetRefTypeInfo(ref, &other))) return "?" + hex(ref);
  std::string out = name_of(other);
  other->Release();
  return out;
}

// Works from the outside in by recursion: a VT_PTR to a VT_PTR to VT_I4 becomes "long**", and a
// safe array of VT_BSTR becomes "SAFEARRAY(BSTR)". User-defined types are printed by name and not
// expanded, so a record that points to itself can't recurse for ever.
std::string type_text(ITypeInfo* info, const TYPEDESC& t) {
  switch (t.vt) {
    case VT_PTR: return type_text(info, *t.lptdesc) + "*";
    case VT_SAFEARRAY: return "SAFEARRAY(" + type_text(info, *t.lptdesc) + ")";
    case VT_CARRAY: {
      std::string out = type_text(info, t.lpadesc->tdescElem);
      for (std::uint16_t d = 0; d < t.lpadesc->cDims; ++d) {
        // The second number is the element count, not the upper bound: five elements starting at 0
        // print as "[0:5]".
        out += "[" + std::to_string(t.lpadesc->rgbounds[d].lLbound) + ":" +
               std::to_string(t.lpadesc->rgbounds[d].cElements) + "]";
      }
      return out;
    }
    case VT_USERDEFINED: return ref_name(info, t.hreftype);
    default: break;
  }
  static const struct {
    VARTYPE vt;
    const char* name;
  } names[] = {{VT_EMPTY, "empty"},   {VT_NULL, "null"},     {VT_I2, "short"},        {VT_I4, "long"},
               {VT_R4, "float"},      {VT_R8, "double"},     {VT_CY, "currency"},     {VT_DATE, "date"},
               {VT_BSTR, "BSTR"},     {VT_DISPATCH, "IDispatch*"}, {VT_ERROR, "SCODE"}, {VT_BOOL, "bool"},
               {VT_VARIANT, "VARIANT"}, {VT_UNKNOWN, "IUnknown*"}, {VT_DECIMAL, "decimal"}, {VT_I1, "char"},
               {VT_UI1, "byte"},      {VT_UI2, "ushort"},    {VT_UI4, "ulong"},       {VT_I8, "int64"},
               {VT_UI8, "uint64"},    {VT_INT, "int"},       {VT_UINT, "uint"},       {VT_VOID, "void"},
               {VT_HRESULT, "HRESULT"}, {VT_LPSTR, "LPSTR"}, {VT_LPWSTR, "LPWSTR"}};
  for (const auto& n : names) {
    if (n.vt == t.vt) return n.name;
  }
  return "vt" + std::to_string(t.vt);
}

const char* kind_text(TYPEKIND k) {
  // Indexed by the TYPEKIND value, so the order must follow the enumeration from TKIND_ENUM to
  // TKIND_UNION.
  static const char* kinds[] = {"enum", "record", "module", "interface", "dispinterface", "coclass", "alias", "union"};
  return k >= 0 && k < TKIND_MAX ? kinds[k] : "?";
}

const char* invoke_text(INVOKEKIND k) {
  switch (k) {
    case INVOKE_FUNC: return "func";
    case INVOKE_PROPERTYGET: return "get";
    case INVOKE_PROPERTYPUT: return "put";
    case INVOKE_PROPERTYPUTREF: return "putref";
    default: return "?";
  }
}

std::string quoted(BSTR s) { return "\"" + utf8(s) + "\""; }

std::string value_text(const Variant* v) {
  if (!v) return "";
  Variant text;
  variant_init(&text);
  // The locale is fixed at 1033 (US English) so that numbers and dates in the dump don't change
  // with the user's settings. A value with no text form prints as "?".
  if (variant_change_type_ex(&text, v, 1033, 0, VT_BSTR) != S_OK) return "?";
  std::string out = utf8(text.bstrVal);
  variant_clear(&text);
  // Only text constants are quoted, which keeps the text "1" apart from the number 1.
  return v->vt == VT_BSTR ? "\"" + out + "\"" : out;
}

// Appends the lines of one type: its head, alias target, implemented types, functions with their
// parameters, and variables. Each line starts with the type's name and is complete by itself,
// because the caller sorts all the lines together.
void dump_type(ITypeInfo* info, std::vector<std::string>* lines) {
  TYPEATTR* a = nullptr;
  if (FAILED(info->GetTypeAttr(&a))) return;
  BSTR name = nullptr, doc = nullptr;
  std::uint32_t context = 0;
  info->GetDocumentation(MEMBERID_NIL, &name, &doc, &context, nullptr);
  const std::string prefix = "type " + utf8(name) + " ";
  lines->push_back(prefix + kind_text(a->typekind) + " " + guid(a->guid) + " flags " + hex(a->wTypeFlags) + " vft " +
                   std::to_string(a->cbSizeVft) + " version " + std::to_string(a->wMajorVerNum) + "." +
                   std::to_string(a->wMinorVerNum) + " doc " + quoted(doc) + " helpcontext " +
                   std::to_string(context));
  ole::sys_free_string(name);
  ole::sys_free_string(doc);
  if (a->typekind == TKIND_ALIAS) lines->push_back(prefix + "alias " + type_text(info, a->tdescAlias));
  for (std::uint16_t i = 0; i < a->cImplTypes; ++i) {
    HREFTYPE ref = 0;
    std::int32_t flags = 0;
    info->GetRefTypeOfImplType(i, &ref);
    info->GetImplTypeFlags(i, &flags);
    lines->push_back(prefix + "impl " + std::to_string(i) + " " + ref_name(info, ref) + " flags " +
                     std::to_string(flags));
  }
  for (std::uint16_t i = 0; i < a->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f))) continue;
    // GetNames puts the member's own name first and the parameters' names after it. The array
    // starts out null, and count tells how many entries were filled.
    BSTR names[64] = {};
    std::uint32_t count = 0;
    info->GetNames(f->memid, names, 64, &count);
    // GetNames answers the first member of the id; a property's accessors share names.
    BSTR fdoc = nullptr;
    info->GetDocumentation(f->memid, nullptr, &fdoc, nullptr, nullptr);
    // The id is printed as eight unsigned hex digits, so that -4 becomes FFFFFFFC and text order
    // equals unsigned number order. Parameter lines repeat this prefix to stay next to their
    // function after sorting.
    const std::string member = prefix + "func " + hex(static_cast<std::uint32_t>(f->memid), 8) + " " +
                               invoke_text(f->invkind) + " ";
    lines->push_back(member + (count ? utf8(names[0]) : std::string("?")) + " slot " + std::to_string(f->oVft) +
                     " returns " + type_text(info, f->elemdescFunc.tdesc) + " params " + std::to_string(f->cParams) +
                     " optional " + std::to_string(f->cParamsOpt) + " flags " + hex(f->wFuncFlags) + " doc " +
                     quoted(fdoc));
    for (std::int16_t p = 0; p < f->cParams; ++p) {
      const ELEMDESC& e = f->lprgelemdescParam[p];
      // Parameter p has its name at p + 1, behind the member's name. With a count of 2, parameter
      // 0 takes names[1] and parameter 1 prints "-", as happens for the unnamed value of a
      // property put.
      const std::string pname = static_cast<std::uint32_t>(p) + 1 < count ? utf8(names[p + 1]) : std::string("-");
      lines->push_back(member + "param " + std::to_string(p) + " " + pname + " " + type_text(info, e.tdesc) +
                       " flags " + hex(e.paramdesc.wParamFlags));
    }
    for (std::uint32_t k = 0; k < count; ++k) ole::sys_free_string(names[k]);
    ole::sys_free_string(fdoc);
    // The parameter descriptions read above live inside f, so it is released only after the last
    // of them is printed.
    info->ReleaseFuncDesc(f);
  }
  for (std::uint16_t i = 0; i < a->cVars; ++i) {
    VARDESC* v = nullptr;
    if (FAILED(info->GetVarDesc(i, &v))) continue;
    BSTR vname = nullptr;
    std::uint32_t count = 0;
    info->GetNames(v->memid, &vname, 1, &count);
    std::string line = prefix + "var " + hex(static_cast<std::uint32_t>(v->memid), 8) + " " + utf8(vname) + " " +
                       type_text(info, v->elemdescVar.tdesc);
    // lpvarValue shares its storage with the instance offset and is a pointer only for VAR_CONST,
    // so the kind must be tested first.
    if (v->varkind == VAR_CONST) line += " = " + value_text(v->lpvarValue);
    lines->push_back(line);
    ole::sys_free_string(vname);
    info->ReleaseVarDesc(v);
  }
  // The loops above take their counts from this structure, so it is given back last.
  info->ReleaseTypeAttr(a);
}

}  // namespace

std::string type_lib_text(ITypeLib* lib) {
  if (!lib) return "";
  std::vector<std::string> lines;
  TLIBATTR* attr = nullptr;
  if (SUCCEEDED(lib->GetLibAttr(&attr))) {
    BSTR name = nullptr, doc = nullptr, help = nullptr;
    std::uint32_t context = 0;
    // Index -1 asks for the documentation of the library itself and not of one of its types.
    lib->GetDocumentation(-1, &name, &doc, &context, &help);
    lines.push_back("library " + utf8(name) + " " + guid(attr->guid) + " " + std::to_string(attr->wMajorVerNum) + "." +
                    std::to_string(attr->wMinorVerNum) + " lcid " + hex(attr->lcid) + " flags " +
                    hex(attr->wLibFlags) + " doc " + quoted(doc) + " helpfile " + quoted(help) + " helpcontext " +
                    std::to_string(context));
    ole::sys_free_string(name);
    ole::sys_free_string(doc);
    ole::sys_free_string(help);
    lib->ReleaseTLibAttr(attr);
  }
  for (std::uint32_t i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    if (FAILED(lib->GetTypeInfo(i, &info))) continue;
    dump_type(info, &lines);
    info->Release();
  }
  // Sorting makes the text independent of the order in which the library lists its types. The
  // order is by character, so "param 10" comes before "param 2", and the "library" line comes
  // before the "type" lines.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace kvp::com

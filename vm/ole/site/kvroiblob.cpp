// Object data handed to a site as bytes: a compound file loads as it is; a
// document in the zip-based office format is first converted to its
// application's older binary format by driving that application through
// automation; other bytes are read as an OLE 1 object and converted into a
// compound file.
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/classobj.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/file/file.h"
#include "platform/ole/ole.h"
#include "platform/ole/oleobject.h"
#include "platform/storage/storage.h"
#include "vm/ole/site/kvroicontrol.h"

using kvp::HRESULT;
namespace fs = kvp::file;

namespace {

// These are negative because CreateFromBlob reads a result file back only when the status is at
// least 0, so a failed conversion goes to its caller as this status.
constexpr std::int32_t kNoApplication = -4001, kNoAutomation = -4008, kConversionFailed = -4011;
constexpr kvp::LCID kLocale = kvp::LOCALE_SYSTEM_DEFAULT;
// The application is an outside program: a local server where the platform
// has them; this platform serves registered classes in process only.
constexpr std::uint32_t kServerContexts = kvp::CLSCTX_LOCAL_SERVER | kvp::CLSCTX_INPROC_SERVER;

// One office application that converts its zip-format documents.
struct Converter {
  const char16_t* word;  // looked for in the site's class name
  const char16_t* progId;
  const char16_t* collection;
  bool openFlags;  // Open takes read-only, untitled and with-window flags after the name
  std::int32_t format;
};
// CreateFromBlob takes the first row whose word occurs anywhere in the class name, with case
// respected: "Excel.Sheet" contains "Excel" and so picks the second row.
constexpr Converter kConverters[] = {
    {u"Word", u"Word.Application", u"Documents", false, 0},
    {u"Excel", u"Excel.Application", u"Workbooks", false, 56},
    {u"PowerPoint", u"PowerPoint.Application", u"Presentations", true, 1},
};

// A null object, a failed lookup and an unknown name all come back as -1, so a caller needs one
// test before it invokes anything.
kvp::DISPID id_of(kvp::IDispatch* d, const char16_t* name) {
  kvp::DISPID id = -1;
  char16_t* names[] = {const_cast<char16_t*>(name)};
  return d && kvp::SUCCEEDED(d->GetIDsOfNames(kvp::IID_NULL, names, 1, kLocale, &id)) ? id : -1;
}

// The string allocated here belongs to the variant. It is freed when call() clears its arguments,
// so the variant must be handed to call() or cleared by hand.
kvp::Variant text_arg(const std::u16string& text) {
  kvp::Variant v{};
  v.vt = kvp::VT_BSTR;
  v.bstrVal = kvp::ole::sys_alloc_string(text.c_str());
  return v;
}
kvp::Variant int_arg(std::int32_t value) {
  kvp::Variant v{};
  v.vt = kvp::VT_I4;
  v.lVal = value;
  return v;
}

// Calls a member by name; arguments in the order of the call (they are
// cleared afterwards). -1 when the name is not known, else the call's answer.
HRESULT call(kvp::IDispatch* d, const char16_t* name, std::uint16_t flags, std::vector<kvp::Variant> args,
             kvp::Variant* result, bool* known = nullptr) {
  const kvp::DISPID id = id_of(d, name);
  if (known) *known = id != -1;
  HRESULT hr = kvp::E_FAIL;
  if (id != -1) {
    // Invoke wants the arguments last to first. SaveAs with target and format is therefore handed
    // over as format, target.
    std::vector<kvp::Variant> reversed(args.rbegin(), args.rend());
    kvp::DISPID named = kvp::DISPID_PROPERTYPUT;
    kvp::DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                           static_cast<std::uint32_t>(reversed.size()), 0};
    // Automation requires the new value of a property put to be a named argument with the id
    // DISPATCH_PROPERTYPUT uses for it; without this the object rejects the assignment.
    if (flags == kvp::DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &named;
      params.cNamedArgs = 1;
    }
    std::uint32_t argError = 0;
    hr = d->Invoke(id, kvp::IID_NULL, kLocale, flags, &params, result, nullptr, &argError);
  }
  // The reversed list holds the same string pointers as args, so only args is cleared. This also
  // runs when the name was not known, so callers have nothing to free on any path.
  for (kvp::Variant& v : args) kvp::com::variant_clear(&v);
  return hr;
}

// The returned pointer carries a reference of its own. The caller may clear the variant at once,
// as convert does with the collection, and must release the pointer later.
kvp::IDispatch* dispatch_of(const kvp::Variant& v) {
  if (v.vt != kvp::VT_DISPATCH || !v.pdispVal) return nullptr;
  v.pdispVal->AddRef();
  return v.pdispVal;
}

// Opens the source in the application and saves it as the target in the
// application's binary format: 0, or -4001, -4008, -4011.
std::int32_t convert(const Converter& c, const std::u16string& source, const std::u16string& target) {
  kvp::CLSID clsid{};
  kvp::IUnknown* unknown = nullptr;
  if (kvp::FAILED(kvp::com::clsid_from_prog_id(c.progId, &clsid)) ||
      kvp::FAILED(kvp::com::co_create_instance(clsid, nullptr, kServerContexts, kvp::IID_IUnknown,
                                                reinterpret_cast<void**>(&unknown))) ||
      !unknown)
    return kNoApplication;
  kvp::IDispatch* app = nullptr;
  const HRESULT asked = unknown->QueryInterface(kvp::IID_IDispatch, reinterpret_cast<void**>(&app));
  unknown->Release();
  if (kvp::FAILED(asked) || !app) return kNoAutomation;
  std::int32_t result = 0;
  // The answer is ignored on purpose of the flow: an application that lacks this property still
  // converts, while one that has it does not stop at a message box nobody would answer.
  call(app, u"DisplayAlerts", kvp::DISPATCH_PROPERTYPUT, {int_arg(0)}, nullptr);
  kvp::Variant got{};
  bool known = false;
  const HRESULT hr = call(app, c.collection, kvp::DISPATCH_PROPERTYGET, {}, &got, &known);
  if (known) {
    kvp::IDispatch* documents = kvp::SUCCEEDED(hr) ? dispatch_of(got) : nullptr;
    kvp::com::variant_clear(&got);
    if (!documents) {
      result = kConversionFailed;
    } else {
      std::vector<kvp::Variant> open{text_arg(source)};
      // The three extra arguments follow the file name in the order read-only, untitled,
      // with-window; all are 0, so the presentation opens without a window of its own.
      if (c.openFlags) open.insert(open.end(), {int_arg(0), int_arg(0), int_arg(0)});
      kvp::Variant opened{};
      if (kvp::FAILED(call(documents, u"Open", kvp::DISPATCH_METHOD, std::move(open), &opened))) {
        if (id_of(documents, u"Open") != -1) result = kConversionFailed;
      }
      // An Open that failed or returned no object leaves a variant that yields null here, so
      // saving and closing are skipped together.
      if (kvp::IDispatch* document = dispatch_of(opened)) {
        if (kvp::FAILED(call(document, u"SaveAs", kvp::DISPATCH_METHOD, {text_arg(target), int_arg(c.format)},
                             nullptr)))
          result = kConversionFailed;
        // The document is closed even when SaveAs failed, so that it no longer holds the source
        // file when CreateFromBlob deletes it.
        call(document, u"Close", kvp::DISPATCH_METHOD, {}, nullptr);
        document->Release();
      }
      kvp::com::variant_clear(&opened);
      documents->Release();
    }
  }
  // Once the application was obtained, each path leads through Quit and Release; a return placed
  // earlier would leave the outside program running.
  call(app, u"Quit", kvp::DISPATCH_METHOD, {}, nullptr);
  app->Release();
  return result;
}

bool write_whole(const std::u16string& name, const void* bytes, std::uint32_t count) {
  const kvp::HFILE f = fs::create_file(name, kvp::GENERIC_READ | kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS,
                                      kvp::FILE_ATTRIBUTE_NORMAL);
  if (f == kvp::INVALID_HANDLE_VALUE) return false;
  std::uint32_t done = 0;
  // A short write counts as a failure too, so a truncated file never reaches a converter.
  const bool ok = fs::write_file(f, bytes, count, &done) && done == count;
  fs::close_handle(f);
  return ok;
}

bool read_whole(const std::u16string& name, std::vector<std::uint8_t>* out) {
  const kvp::HFILE f = fs::create_file(name, kvp::GENERIC_READ, kvp::FILE_SHARE_READ, kvp::OPEN_EXISTING, 0);
  if (f == kvp::INVALID_HANDLE_VALUE) return false;
  const std::int64_t size = fs::file_size(f);
  // The upper limit keeps the size within the 32-bit count that read_file takes.
  bool ok = size >= 0 && size <= 0x7FFFFFFF;
  if (ok) {
    out->resize(static_cast<std::size_t>(size));
    std::uint32_t done = 0;
    // An empty file succeeds with an empty vector and no read; otherwise the read must deliver the
    // full size.
    ok = out->empty() || (fs::read_file(f, out->data(), static_cast<std::uint32_t>(size), &done) && done == size);
  }
  fs::close_handle(f);
  return ok;
}

// The OLE 1 stream over bytes in memory.
struct MemoryOle1Stream {
  // This must stay the first member: get_bytes receives a pointer to it and casts that back to the
  // whole structure.
  kvp::OLESTREAM stream;
  const std::vector<std::uint8_t>* bytes;
  std::size_t at;
};
// The count is cut to what is left. With 10 bytes, position 8 and a request for 4, it copies 2 and
// returns 2, and the next call returns 0. The position never passes the end, so the subtraction
// cannot wrap.
std::uint32_t get_bytes(kvp::OLESTREAM* s, void* out, std::uint32_t count) {
  auto* m = reinterpret_cast<MemoryOle1Stream*>(s);
  const std::size_t left = m->bytes->size() - m->at;
  const std::uint32_t n = count < left ? count : static_cast<std::uint32_t>(left);
  if (n) std::memcpy(out, m->bytes->data() + m->at, n);
  m->at += n;
  return n;
}
// The second slot, for writing, stays null because the conversion to a storage only reads from the
// stream.
kvp::OLESTREAMVTBL g_memoryOle1Stream{get_bytes, nullptr};

}  // namespace

// The file is replaced in place under its own name. Its bytes are read into memory first, since
// the same path is later created anew.
std::int32_t KVROICONTROL::ConvertOle1FileToOle2(const std::u16string& file) {
  std::vector<std::uint8_t> bytes;
  if (!read_whole(file, &bytes)) return kvvm::ole::kOle1Open;
  kvp::IStorage* converted = nullptr;
  // Without a name the storage is a temporary file that disappears on its last release. Converting
  // into it first means that bytes in another format are rejected before the caller's file is
  // touched.
  if (kvp::FAILED(kvp::stg::create_docfile(
          nullptr, kvp::STGM_CREATE | kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE | kvp::STGM_DELETEONRELEASE, 0,
          &converted)))
    return kvvm::ole::kOle1Temporary;
  MemoryOle1Stream in{{&g_memoryOle1Stream}, &bytes, 0};
  if (kvp::FAILED(kvp::ole::ole_convert_olestream_to_istorage(&in.stream, converted, nullptr))) {
    converted->Release();
    return kvvm::ole::kInvalidFormat;
  }
  kvp::IStorage* target = nullptr;
  // From here the caller's file is overwritten; the conversion has already succeeded at this
  // point.
  if (kvp::FAILED(kvp::stg::create_docfile(file.c_str(), kvp::STGM_CREATE | kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE,
                                           0, &target))) {
    converted->Release();
    return kvvm::ole::kOle1Create;
  }
  std::int32_t result = 0;
  if (kvp::FAILED(converted->CopyTo(0, nullptr, nullptr, target)) || kvp::FAILED(target->Commit(0)))
    result = kvvm::ole::kOle1Copy;
  target->Release();
  converted->Release();
  return result;
}

std::int32_t KVROICONTROL::CreateFromBlob(const void* bytes, std::uint32_t count) {
  // A negative answer does not only mean that the bytes are no compound file, it may also come
  // from loading the object. This first status is what the caller gets when no temporary file can
  // be made or no converter fits.
  const std::int32_t loaded = CreateFromImage(bytes, count);
  if (loaded >= 0) return loaded;
  const std::u16string folder = fs::temp_path();
  std::u16string first, second;
  if (folder.empty() || fs::temp_file_name(folder, u"KVO", 0, &first) == 0) return loaded;
  if (!write_whole(first, bytes, count)) {
    fs::delete_file(first);
    return loaded;
  }
  std::int32_t result = loaded;
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  const char16_t* className = m_pServerAppName ? m_pServerAppName->Text() : nullptr;
  // Zip data begins with the letters P and K. The class name is needed to choose the application,
  // so zip bytes without one take the OLE 1 route below.
  if (className && *className && count > 2 && b[0] == 'P' && b[1] == 'K') {
    const std::u16string name(className);
    for (const Converter& c : kConverters) {
      if (name.find(c.word) == std::u16string::npos) continue;
      if (fs::temp_file_name(folder, u"KVO", 0, &second) == 0) break;
      result = convert(c, first, second);
      // After the swap, first names the converted file and second the source, so the deletion
      // removes the source and the code below reads the result. Without success nothing is swapped
      // and the deletion removes the unfinished target.
      if (result == 0) std::swap(first, second);
      fs::delete_file(second);
      break;
    }
  } else {
    result = ConvertOle1FileToOle2(first);
  }
  // A class name that matches no row leaves the negative first status in place, so nothing is read
  // back and only the temporary file is removed.
  if (result >= 0) {
    std::vector<std::uint8_t> converted;
    result = read_whole(first, &converted) ? CreateFromImage(converted.data(), static_cast<std::uint32_t>(converted.size()))
                                           : kvvm::ole::kBlobStorage;
  }
  fs::delete_file(first);
  return result;
}

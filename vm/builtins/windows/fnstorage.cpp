// OLEStorage and OLEStream.
#include "vm/builtins/windows/fnstorage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vm/objmgr/objapi.h"
#include "vm/ole/kvroistorage.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"

namespace kvvm::storage {

namespace {

// The built-ins' blocks become the OLE layer's request records. A name that
// does not fit a record is refused with the status of a bad name.
constexpr std::uint32_t kNameTooLong = ((static_cast<std::uint32_t>(-4100) & 0xFFFF) << 16) | 0xFFF7u;

// Bridges two name sizes: the block's field has N units, the record always 129, so the longest
// name that passes is 128 units plus the terminator. The scan also stops at N, so a block filled
// to the end without a terminator is not read past. A refused name leaves the record as it was.
template <std::size_t N>
bool to_record(char16_t (&record)[129], const char16_t (&block)[N]) {
  std::size_t n = 0;
  while (n < N && block[n]) ++n;
  if (n >= 129) return false;
  std::copy(block, block + n, record);
  record[n] = u'\0';
  return true;
}

std::uint32_t storage_create(std::uint32_t* handle) {
  const std::int32_t reserved = 0;
  return KVROI_StorageCreate(&reserved, handle);
}
// The name is checked before the OLE layer is called, so a refused name opens nothing and the
// handle keeps its state.
std::uint32_t storage_open(std::uint32_t handle, KvStorageOpenBlock* block) {
  KVROI_StorageOpenInfo info{};
  if (!to_record(info.name, block->name)) return kNameTooLong;
  info.sourceKind = 0;
  info.readMode = block->openMode;
  info.shareMode = block->shareMode;
  info.parent = block->parent;
  return KVROI_StorageOpen(handle, &info);
}
std::uint32_t storage_save_as(std::uint32_t handle, KvStorageSaveAsBlock* block) {
  KVROI_StorageSaveAsInfo info{};
  info.reserved = block->reserved;
  info.parent = block->target;
  if (!to_record(info.name, block->name)) return kNameTooLong;
  return KVROI_StorageSaveAs(handle, &info);
}
std::uint32_t stream_open(std::uint32_t handle, KvStreamOpenBlock* block) {
  KVROI_StreamOpenInfo info{};
  info.storage = block->storage;
  if (!to_record(info.name, block->name)) return kNameTooLong;
  info.readMode = block->openMode;
  info.shareMode = block->shareMode;
  return KVROI_StreamOpen(handle, &info);
}
// Shared by read and write, which take the same record. The byte count goes back into the block
// whatever the answer is; it starts at 0, so a call that moves nothing reports 0.
std::uint32_t stream_io(std::uint32_t handle, KvStreamIOBlock* block, bool write) {
  KVROI_StreamIOInfo info{block->count, block->data, 0};
  const std::uint32_t answer = write ? KVROI_StreamWrite(handle, &info) : KVROI_StreamRead(handle, &info);
  block->done = info.done;
  return answer;
}
std::uint32_t stream_seek(std::uint32_t handle, KvStreamSeekBlock* block) {
  const KVROI_StreamSeekInfo info{block->offset, block->origin};
  return KVROI_StreamSeek(handle, &info);
}

std::uint32_t stream_read(std::uint32_t h, KvStreamIOBlock* b) { return stream_io(h, b, false); }
std::uint32_t stream_write(std::uint32_t h, KvStreamIOBlock* b) { return stream_io(h, b, true); }

// A constant table, so g_layer already points at something usable while other static objects are
// still being constructed.
constexpr Layer kDefaults = {KV_STORAGE_LAYER(KV_SEAM_DEFAULT)};

const Layer* g_layer = &kDefaults;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::storage::Layer", KV_STORAGE_LAYER, *g_layer, kDefaults);

}  // namespace

const Layer& default_layer() { return kDefaults; }
// Built-ins ask for the table at each call instead of keeping it, so a table installed later takes
// effect from the next operation on.
const Layer& layer() { return *g_layer; }
// Keeps the pointer, not a copy: the table must live as long as it is installed. Null brings the
// defaults back. The former table is returned so that the caller can reinstall it afterwards.
const Layer* install_layer(const Layer* table) {
  const Layer* old = g_layer;
  g_layer = table ? table : &kDefaults;
  return old;
}

}  // namespace kvvm::storage

namespace {

using namespace kvvm::sysfunc;
using kvvm::storage::kHandleField;
using kvvm::storage::kStorageField;
using kvvm::storage::layer;

constexpr std::int32_t kNoHandle = -99;
constexpr std::int32_t kEndOfStream = -100;
constexpr std::int32_t kReadFailed = -1;
// The layer's script results for a name it cannot take.
constexpr std::int32_t kBadStorageName = -9, kBadSaveAsName = -2, kBadStreamName = -6;
// The largest Read, and what an omitted count asks for.
constexpr std::uint32_t kMostRead = 32768;

// The script sees only the low half of an answer, read as a signed 16-bit number: kNameTooLong
// ends in 0xFFF7, which becomes -9. The upper half never reaches the script this way.
std::int32_t script_result(std::uint32_t answer) { return static_cast<std::int16_t>(answer & 0xFFFF); }
// Judges by the low half alone, so an answer with bits set only in its upper half still counts as
// success.
bool succeeded(std::uint32_t answer) { return script_result(answer) == 0; }


OB_OBJECT* receiver(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }
// Handles are unsigned in the OLE layer but sit in a signed long field, hence the casts here and
// wherever the field is written. 0 stands for "no handle" throughout.
std::uint32_t handle_of(ob_this* s, OB_OBJECT* o) {
  return o ? static_cast<std::uint32_t>(ob_get_long_field(s, o, kHandleField)) : 0;
}

// The receiver's handle; 0 when there is no receiver or no handle.
std::uint32_t own_handle(ob_this* s) { return handle_of(s, receiver(s)); }

// The next argument as an object (null for an empty reference).
OB_OBJECT* object_arg(ob_this* s) {
  void* o = nullptr;
  std::int32_t null = 0;
  ot_get_obinstarg(s, &o, &null);
  return null ? nullptr : static_cast<OB_OBJECT*>(o);
}

// Copies a name into a block's field of `units` units with its terminator;
// false for a name that does not fit.
bool copy_name(char16_t* field, std::size_t units, const char16_t* name) {
  const std::size_t length = text_length(name);
  if (length >= units) return false;
  std::memcpy(field, name, length * sizeof(char16_t));
  field[length] = u'\0';
  return true;
}

// The frame of the methods without arguments: the result of one operation
// on the receiver's handle.
template <typename Op>
std::int32_t on_handle(ob_this* s, Op op) {
  const std::uint32_t h = own_handle(s);
  return int_result(s, h ? script_result(op(h)) : kNoHandle);
}

// The next argument by reference, with what it holds.
struct Ref {
  Variable v;
  bool null = false;
};
Ref ref_arg(ob_this* s) {
  Ref r{variable_arg(s)};
  // A missing argument node counts as null too, so callers need to test only this flag before they
  // assign to the variable.
  r.null = !r.v.arg || ot_is_null(r.v.arg);
  return r;
}

// Stores the storage object (or none) in a stream's attribute 2, as the
// field's own store keeps references.
void set_storage(ob_this* s, OB_OBJECT* stream, OB_OBJECT* storage) {
  const OT_DATA_NODE value{ot_word(storage),
                           static_cast<std::uint16_t>(std::uint16_t{OT_STORE_POINTER} | (storage ? 0 : std::uint16_t{OT_STYLE_NULL})),
                           0x4093};
  ob_set_field(s, stream, kStorageField, &value);
}

// Files are reached only outside a secured session.
#define KV_REFUSED_SECURED(name) \
  if (refused_secured(s, name)) return 0

}  // namespace

extern "C" {

// ---- OLEStorage ----

std::int32_t fnstgCreate(ob_this* s, std::uint32_t) {
  std::uint32_t handle = 0;
  if (receiver(s) && !succeeded(layer().storage_create(&handle))) handle = 0;
  return_long(s, static_cast<std::int32_t>(handle));
  return 1;
}

std::int32_t fnstgDestroy(ob_this* s, std::uint32_t) {
  return on_handle(s, [](std::uint32_t h) { return layer().storage_destroy(h); });
}

// The field is zeroed only once the layer has succeeded; later calls on this object then answer
// -99. After a failure the handle stays, so the object can still be used to try again.
std::int32_t fnSTGClear(ob_this* s, std::uint32_t) {
  const std::uint32_t h = own_handle(s);
  if (!h) return int_result(s, kNoHandle);
  const std::uint32_t answer = layer().storage_clear(h);
  if (succeeded(answer)) ob_set_long_field(s, receiver(s), kHandleField, 0);
  return int_result(s, script_result(answer));
}

// The handle field is left alone, so a later Open on the same object still passes this handle to
// the layer.
std::int32_t fnCloseStg(ob_this* s, std::uint32_t) {
  return on_handle(s, [](std::uint32_t h) { return layer().storage_close(h); });
}

std::int32_t fnSTGSave(ob_this* s, std::uint32_t) {
  KV_REFUSED_SECURED(u"Save");
  return on_handle(s, [](std::uint32_t h) { return layer().storage_save(h); });
}

std::int32_t fnMemberDelete(ob_this* s, std::uint32_t) {
  KV_REFUSED_SECURED(u"MemberDelete");
  bool null = false;
  const char16_t* name = string_arg(s, &null);
  if (null) return null_result(s);
  return on_handle(s, [&](std::uint32_t h) { return layer().member_delete(h, name); });
}

// Both names are fetched before either is tested, and a null in one of them wins over a missing
// handle: the result is then null, not -99.
std::int32_t fnMemberRename(ob_this* s, std::uint32_t) {
  KV_REFUSED_SECURED(u"MemberRename");
  bool n1 = false, n2 = false;
  const char16_t* oldName = string_arg(s, &n1);
  const char16_t* newName = string_arg(s, &n2);
  if (n1 || n2) return null_result(s);
  return on_handle(s, [&](std::uint32_t h) { return layer().member_rename(h, oldName, newName); });
}

std::int32_t fnMemberExists(ob_this* s, std::uint32_t) {
  bool null = false;
  const char16_t* name = string_arg(s, &null);
  const Ref exists = ref_arg(s);
  if (null || exists.null) return null_result(s);
  const std::uint32_t h = own_handle(s);
  if (!h) return int_result(s, kNoHandle);
  std::int32_t flag = 0;
  const std::uint32_t answer = layer().member_exists(h, name, &flag);
  // The script's variable is written only on success; otherwise it keeps its old value and the
  // return code tells why.
  if (succeeded(answer)) assign_bool(s, exists.v, flag != 0);
  return int_result(s, script_result(answer));
}

// Reads all arguments first, then answers in a fixed order: null name or mode, missing handle,
// name too long, and at last the layer's own result. Omitted modes stay 0.
std::int32_t fnOpenStg(ob_this* s, std::uint32_t argCount) {
  KV_REFUSED_SECURED(u"Open");
  KvStorageOpenBlock block{};
  bool null = false, n2 = false, n3 = false;
  const char16_t* name = string_arg(s, &null);
  if (argCount >= 2) block.openMode = static_cast<std::uint32_t>(int_arg(s, &n2));
  if (argCount >= 3) block.shareMode = static_cast<std::uint32_t>(int_arg(s, &n3));
  // A null parent does not make the result null. It gives parent 0, the same as leaving the
  // argument out.
  if (argCount >= 4) block.parent = handle_of(s, object_arg(s));
  if (null || n2 || n3) return null_result(s);
  const std::uint32_t h = own_handle(s);
  if (!h) return int_result(s, kNoHandle);
  if (!copy_name(block.name, std::size(block.name), name)) return int_result(s, kBadStorageName);
  return int_result(s, script_result(layer().storage_open(h, &block)));
}

std::int32_t fnSTGSaveAs(ob_this* s, std::uint32_t argCount) {
  KV_REFUSED_SECURED(u"SaveAs");
  KvStorageSaveAsBlock block{};
  bool null = false;
  const char16_t* name = string_arg(s, &null);
  // As with Open's parent, an omitted or null target object becomes 0 and goes on to the layer.
  if (argCount >= 2) block.target = handle_of(s, object_arg(s));
  if (null) return null_result(s);
  const std::uint32_t h = own_handle(s);
  if (!h) return int_result(s, kNoHandle);
  if (!copy_name(block.name, std::size(block.name), name)) return int_result(s, kBadSaveAsName);
  return int_result(s, script_result(layer().storage_save_as(h, &block)));
}

// ---- OLEStream ----

std::int32_t fnstmCreate(ob_this* s, std::uint32_t) {
  std::uint32_t handle = 0;
  if (receiver(s) && !succeeded(layer().stream_create(&handle))) handle = 0;
  return_long(s, static_cast<std::int32_t>(handle));
  return 1;
}

std::int32_t fnstmDestroy(ob_this* s, std::uint32_t) {
  return on_handle(s, [](std::uint32_t h) { return layer().stream_destroy(h); });
}

std::int32_t fnCloseStm(ob_this* s, std::uint32_t) {
  const std::uint32_t h = own_handle(s);
  if (!h) return int_result(s, kNoHandle);
  const std::uint32_t answer = layer().stream_close(h);
  // Drops the stream's reference to its storage, but only after a successful close; a stream that
  // failed to close goes on holding it.
  if (succeeded(answer)) set_storage(s, receiver(s), nullptr);
  return int_result(s, script_result(answer));
}

std::int32_t fnLength(ob_this* s, std::uint32_t) {
  const Ref length = ref_arg(s);
  if (length.null) return null_result(s);
  const std::uint32_t h = own_handle(s);
  if (!h) return int_result(s, kNoHandle);
  std::uint32_t bytes = 0;
  const std::uint32_t answer = layer().stream_length(h, &bytes);
  if (succeeded(answer)) assign_long(s, length.v, static_cast<std::int32_t>(bytes));
  return int_result(s, script_result(answer));
}

std::int32_t fnOpenStm(ob_this* s, std::uint32_t argCount) {
  KvStreamOpenBlock block{};
  OB_OBJECT* storage = object_arg(s);
  bool null = false, n3 = false, n4 = false;
  const char16_t* name = string_arg(s, &null);
  if (argCount >= 3) block.openMode = static_cast<std::uint32_t>(int_arg(s, &n3));
  if (argCount >= 4) block.shareMode = static_cast<std::uint32_t>(int_arg(s, &n4));
  if (null || n3 || n4) return null_result(s);
  const std::uint32_t h = own_handle(s);
  // Unlike the parent in the storage's Open, the storage object is required here: a null one is
  // answered with -99, just like a missing handle on the stream itself.
  if (!h || !storage) return int_result(s, kNoHandle);
  block.storage = handle_of(s, storage);
  if (!copy_name(block.name, std::size(block.name), name)) return int_result(s, kBadStreamName);
  const std::uint32_t answer = layer().stream_open(h, &block);
  // Stored only after a successful open, so the attribute names the storage the stream was really
  // opened in. fnCloseStm empties it again.
  if (succeeded(answer)) set_storage(s, receiver(s), storage);
  return int_result(s, script_result(answer));
}

// Read: a string variable takes whole UTF-16 characters (an odd byte count
// asks one byte less; a stream that ends on half a character gives it as
// a character of its own), a blob variable the bytes as read.
std::int32_t fnRead(ob_this* s, std::uint32_t argCount) {
  const Ref target = ref_arg(s);
  std::uint32_t count = kMostRead;
  bool countNull = false;
  if (argCount >= 2) {
    OT_DATA_NODE* c = any_arg(s, &countNull);
    // Compared without sign: a negative count asks for the most.
    if (!countNull && c && is_number_type(c->type)) {
      // Worked cases: -1 becomes 4294967295 and is cut to 32768, while 100 stays 100. A count that
      // is not of a number type is ignored and leaves 32768.
      count = static_cast<std::uint32_t>(ot_get_long_value(s, c));
      if (count >= kMostRead) count = kMostRead;
    }
  }
  if (target.null || countNull) return null_result(s);
  const std::uint32_t h = own_handle(s);
  if (!h) return int_result(s, kNoHandle);
  const bool text = is_string(target.v);
  if (!text && !is_blob(target.v)) return int_result(s, kReadFailed);
  // Clears the lowest bit: 5 becomes 4. A count of 1 becomes 0, so nothing can be read and the
  // result is -100.
  if (text) count &= ~1u;
  // Room for the bytes and a whole terminating character.
  std::vector<std::uint8_t> buffer(count + 2, 0);
  KvStreamIOBlock io{count, buffer.data(), 0};
  if (!succeeded(layer().stream_read(h, &io))) return int_result(s, kReadFailed);
  // The layer's count is capped at what was asked for, since the copies below trust n and must
  // stay within the buffer.
  const std::uint32_t n = io.done < count ? io.done : count;
  // A successful read of no bytes is how the end of the stream shows. The target variable is not
  // assigned, so it keeps its former content.
  if (n == 0) return int_result(s, kEndOfStream);
  if (text) {
    // Rounds up to whole characters: 3 bytes give 2 characters, the second with the last byte as
    // its low half and zero from the fill as its high half.
    std::u16string t((n + 1) / 2, u'\0');
    std::memcpy(t.data(), buffer.data(), n);
    assign_text(s, target.v, t);
  } else {
    assign_bytes(s, target.v, std::string_view(reinterpret_cast<const char*>(buffer.data()), n));
  }
  // The result counts bytes for strings as well: 4 characters read give 8.
  return int_result(s, static_cast<std::int32_t>(n));
}

// An omitted origin goes to the layer as 0. The offset is signed, so its sign reaches the layer
// unchanged.
std::int32_t fnSeek(ob_this* s, std::uint32_t argCount) {
  KvStreamSeekBlock block{};
  bool n1 = false, n2 = false;
  block.offset = long_arg(s, &n1);
  if (argCount >= 2) block.origin = static_cast<std::uint32_t>(int_arg(s, &n2));
  if (n1 || n2) return null_result(s);
  return on_handle(s, [&](std::uint32_t h) { return layer().stream_seek(h, &block); });
}

// Write: a string as its UTF-16LE bytes, two per character; a blob as it
// stands.
std::int32_t fnWrite(ob_this* s, std::uint32_t) {
  bool null = false;
  OT_DATA_NODE* data = any_arg(s, &null);
  if (null || !data) {
    return_null(s, OT_LONG);
    return 1;
  }
  const std::uint32_t h = own_handle(s);
  if (!h) {
    return_long(s, kNoHandle);
    return 1;
  }
  KvStreamIOBlock io{};
  // Declared outside the branches because the block only points at the characters: the copy has to
  // live until stream_write has returned.
  std::u16string copy;
  if (data->type == OT_BLOB) {
    const void* blob = blob_of(s, data);
    // A blob without a body is written as 0 bytes from a null pointer; the layer is still called,
    // so its answer decides the result.
    io.count = blob ? ot_blob_size(blob) : 0;
    // The block serves reads too and therefore holds a writable pointer; the cast is needed only
    // to fit that type.
    io.data = blob ? const_cast<std::uint8_t*>(ot_blob_bytes(blob)) : nullptr;
  } else if (data->type == OT_STRING || data->type == OT_CHARACTER) {
    const char16_t* t = text_of(s, data);
    copy = t ? view(t) : std::u16string_view();
    // The count is in bytes: "abc" gives 6. The terminator is not written.
    io.count = static_cast<std::uint32_t>(copy.size() * sizeof(char16_t));
    io.data = copy.data();
  } else {
    return_long(s, -1);
    return 1;
  }
  const std::uint32_t answer = layer().stream_write(h, &io);
  // On failure the whole 32-bit answer is returned, not the low half that script_result would
  // give. On success it is the layer's own count, which may differ from the count requested.
  return_long(s, succeeded(answer) ? static_cast<std::int32_t>(io.done) : static_cast<std::int32_t>(answer));
  return 1;
}

// ---- For other parts ----

std::int32_t FN_StgGetHandle(ob_this* s, OB_OBJECT* storage) {
  return storage ? ob_get_long_field(s, storage, kHandleField) : 0;
}

// Changes the field only: a handle the object held before is neither closed nor destroyed here, so
// the caller has to deal with it first.
void FN_StgSetHandle(ob_this* s, OB_OBJECT* storage, std::int32_t handle) {
  if (storage) ob_set_long_field(s, storage, kHandleField, handle);
}

std::int32_t FN_StmGetHandle(ob_this* s, OB_OBJECT* stream) {
  return stream ? ob_get_long_field(s, stream, kHandleField) : 0;
}

// A null storage empties the attribute, as a successful close does; a null stream is ignored.
void FN_StmSetStorage(ob_this* s, OB_OBJECT* stream, OB_OBJECT* storage) {
  if (stream) set_storage(s, stream, storage);
}

}  // extern "C"

/*
 * Writes report instances into structured storages and reads them back, as a definition, OLE data,
 * child reports and rows. A save creates the sub-storage "olestg" along with the definition; the
 * OLE and child steps open it by name, so they must run afterwards. A load prefers the binary form
 * from the replaceable service behind g_binary and otherwise compiles the stored source text. When
 * child reports are present, a record on the loaded report keeps the file name, reader and name
 * table, from which rpLoadFromStorage later fetches a child by name.
 */
#include <cstdio>
#include <new>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/seams/seams.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/table/rpdatatable.h"

using kvp::HRESULT;

// The base service makes no binary form. Its Save result of 0 is not the 1 that rpSaveFullState
// requires, so a full-state save then returns -1, while its null Load sends load_definition to the
// source text.
std::int32_t RPBinaryFormService::Save(RPInstance*, RPStream*) { return 0; }
RPInstance* RPBinaryFormService::Load(RPStream*, ob_this*) { return nullptr; }

namespace {

RPBinaryFormService g_default_binary;
RPBinaryFormService* g_binary = &g_default_binary;
KV_SEAM_REGISTER_ONE(g_binaryFormServiceRegistration, "rpSetBinaryFormService", "binaryFormService", g_binary == &g_default_binary,
                     KV_SEAM_STANDIN("the base answers as if the part were absent"));

constexpr std::uint32_t kFsInfoNameUnits = 64;

template <class T>
void release(T*& p) {
  // Nulling the pointer lets cleanup code call this on a path where the object was never opened,
  // or call it twice.
  if (p) p->Release();
  p = nullptr;
}

// "<stem>_<n>".
void numbered(char16_t* out, const char16_t* stem, std::uint16_t n) {
  std::size_t i = 0;
  for (; stem[i]; ++i) out[i] = stem[i];
  char digits[8];
  // The longest suffix, "_65535", takes 6 characters and a terminator, so 8 bytes are enough. With
  // stem "source" and n 3 the result is "source_3"; the callers' 24-unit buffers hold the longest
  // such name.
  const int k = std::snprintf(digits, sizeof digits, "_%u", static_cast<unsigned>(n));
  for (int d = 0; d < k; ++d) out[i++] = static_cast<char16_t>(digits[d]);
  out[i] = 0;
}

// A write that succeeds but stores fewer than n bytes counts as a failure. With n equal to 0 the
// stream is not touched and the result is true.
bool write_all(RPStream* s, const void* data, std::uint32_t n) {
  std::uint32_t done = 0;
  return n == 0 || (kvp::SUCCEEDED(s->Write(data, n, &done)) && done == n);
}

// The definition's streams into a storage, "olestg" first.
std::int16_t save_definition(RPStorage* storage, const char16_t* syntax, RPInstance* r, bool withRsm) {
  // The result distinguishes three cases: RP_STG_FAILED when "olestg" cannot be created, 0 when a
  // "source" or "object" step fails, and otherwise whatever the binary service's Save returned.
  // Nothing is committed here; that is left to the caller.
  RPStorage* ole = nullptr;
  if (kvp::FAILED(storage->CreateStorage(u"olestg", RP_STG_CREATE, 0, 0, &ole))) return RP_STG_FAILED;
  // Only the existence of "olestg" matters at this point. rpSaveOleStg opens it again by name.
  release(ole);
  RPStream* source = nullptr;
  if (kvp::FAILED(storage->CreateStream(u"source", RP_STG_CREATE, 0, 0, &source))) return 0;
  const std::size_t units = std::char_traits<char16_t>::length(syntax);
  // The limit keeps the byte count within 32 bits: 0x7FFFFFFE units give 0xFFFFFFFC bytes. The
  // text is stored without a terminator, so its length follows from the stream's size.
  const bool written = units < 0x7FFFFFFF && write_all(source, syntax, static_cast<std::uint32_t>(2 * units));
  release(source);
  if (!written) return 0;
  RPStream* object = nullptr;
  // The stream is created even if the service writes nothing into it, because load_definition
  // gives up when "object" cannot be opened and would then never reach "source".
  if (kvp::FAILED(storage->CreateStream(u"object", RP_STG_CREATE, 0, 0, &object))) return 0;
  const std::int32_t result = g_binary->Save(r, object);
  release(object);
  // "RSM" is created empty, and a failure to create it does not change the result.
  if (withRsm) {
    RPStream* rsm = nullptr;
    if (kvp::SUCCEEDED(storage->CreateStream(u"RSM", RP_STG_CREATE, 0, 0, &rsm))) release(rsm);
  }
  return static_cast<std::int16_t>(result);
}

}  // namespace

RPBinaryFormService& rpBinaryFormService() { return *g_binary; }

// Null puts the base service back. The previous service is returned so that a caller can reinstate
// it later; no ownership changes hands, so a service must outlive its time in g_binary.
RPBinaryFormService* rpSetBinaryFormService(RPBinaryFormService* service) {
  RPBinaryFormService* old = g_binary;
  g_binary = service ? service : &g_default_binary;
  return old;
}

// The storage stays the caller's: it is neither committed nor released here.
std::int16_t rpSaveStorageStg(RPStorage* storage, const char16_t* syntax, RPInstance* r) {
  if (!storage || !syntax || !r) return RP_STG_BADARG;
  return save_definition(storage, syntax, r, true);
}

std::int16_t rpSaveReportFile(const char16_t* file, const char16_t* syntax, RPInstance* r) {
  if (!file || !syntax || !r) return RP_STG_BADARG;
  RPStorage* root = nullptr;
  if (kvp::FAILED(rpStgCreateFile(file, RP_STG_CREATE, 0, &root))) return -1;
  std::int16_t result = save_definition(root, syntax, r, false);
  // Any result but RP_STG_FAILED is committed, including the 0 of the base service, since the
  // source text written by then is enough for a later load to compile from.
  if (result != RP_STG_FAILED && kvp::FAILED(root->Commit(kvp::STGC_DEFAULT))) result = RP_STG_FAILED;
  release(root);
  return result;
}

// The context ends last because the storage record and the strings made by pool_copy live in it,
// and the steps before it still work on r.
void rpFreeLoadedReport(RPInstance* r) {
  if (!r) return;
  rpReleaseReportStorage(r);
  delete r->report;
  rpDestroyTableBuffers(r);
  kvstg_end(r->storage);
}

// Saves the report as it stands now: its current syntax is compiled into a temporary copy that
// supplies the definition, while OLE data, child reports and rows come from r itself. On success
// the result is the primary buffer's row count, or 0 without a data table; a later failure gives
// -1. The storage is not committed here.
std::int32_t rpSaveFullState(RPStorage* storage, RPInstance* r, bool fullState) {
  if (!storage || !r || !r->report) return RP_STG_BADARG;
  const char16_t* syntax = rpDescribeRequest(r->report, u"rowpane.syntax");
  if (!syntax) return -1;
  // Empty text or text starting with '!' is not accepted as syntax. It still came from r's
  // context, so it is given back there on this path as on the others.
  if (!*syntax || syntax[0] == u'!') {
    kvstg_fee(r->storage, const_cast<char16_t*>(syntax));
    return -1;
  }
  RPInstance* copy = rpCompile(syntax, nullptr, r->session, 0);
  if (!copy) {
    kvstg_fee(r->storage, const_cast<char16_t*>(syntax));
    return -1;
  }
  // The full-state record: its size, the format version (100 and more: the
  // UTF-16 form) and the definition name, at most 63 characters.
  std::uint8_t info[RP_FSINFO_SIZE] = {};
  info[0] = RP_FSINFO_SIZE;
  info[2] = 120;
  // Each UTF-16 unit goes in low byte first from offset 4, so U+0441 as the first character
  // becomes 0x41, 0x04 in info[4] and info[5]. The last usable index is 62, at bytes 128 and 129;
  // the zeroed array supplies the terminator.
  for (std::uint32_t i = 0; r->definitionName && i < kFsInfoNameUnits - 1 && r->definitionName[i]; ++i) {
    info[4 + 2 * i] = static_cast<std::uint8_t>(r->definitionName[i]);
    info[5 + 2 * i] = static_cast<std::uint8_t>(r->definitionName[i] >> 8);
  }
  RPStream* fs = nullptr;
  std::int32_t result = -1;
  if (kvp::SUCCEEDED(storage->CreateStream(u"FSInfo", RP_STG_CREATE, 0, 0, &fs))) {
    const bool ok = write_all(fs, info, sizeof info);
    release(fs);
    // A full state without its OLE storage or its rows is no full state:
    // both failures reach the caller.
    if (ok && save_definition(storage, syntax, copy, true) == 1 && rpSaveOleStg(storage, r) == RP_STG_OK &&
        rpSaveChildReportsStg(storage, r) == RP_STG_OK && rpSaveDataStreams(storage, r, fullState) == RP_STG_OK)
      result = r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  }
  // The copy has a context of its own and is freed whether or not the save worked. Neither r nor
  // its data depends on it.
  rpFreeLoadedReport(copy);
  kvstg_fee(r->storage, const_cast<char16_t*>(syntax));
  return result;
}

namespace {

// A definition from the stream "object" (or "object_N" for child N) of the
// storage, or compiled from the matching "source" when there is no usable
// binary form; *binary tells which.
RPInstance* load_definition(RPZQRFile* file, RPStorage* storage, ob_this* host, std::uint16_t child, bool* binary) {
  *binary = false;
  char16_t name[24] = u"object";
  // 0xFFFF stands for the report itself and selects the plain name; any other number selects a
  // child, so 2 opens "object_2".
  if (child != 0xFFFF) numbered(name, u"object", child);
  RPStream* object = nullptr;
  if (kvp::FAILED(storage->OpenStream(name, nullptr, RP_STG_READ, 0, &object))) return nullptr;
  RPInstance* made = g_binary->Load(object, host);
  release(object);
  if (made) {
    *binary = true;
    return made;
  }
  // The context serves only this one source load and ends right after it, whatever the outcome.
  kvstg_context* context = kvstg_begin_nofast(8192);
  if (!context) return nullptr;
  made = file->LoadSource(storage, host, context, nullptr, child);
  kvstg_end(context);
  return made;
}

// Units excludes the terminator, which is added here. The copy belongs to r's storage context and
// goes with it; null means the allocation failed.
char16_t* pool_copy(RPInstance* r, const char16_t* text, std::size_t units) {
  auto* copy = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(2 * (units + 1)), r->pool));
  if (!copy) return nullptr;
  std::memcpy(copy, text, 2 * units);
  copy[units] = 0;
  return copy;
}

// The definition name of a storage's "FSInfo", empty without one.
std::u16string stored_definition_name(RPStorage* storage) {
  RPStream* fs = nullptr;
  if (kvp::FAILED(storage->OpenStream(u"FSInfo", nullptr, RP_STG_READ, 0, &fs))) return {};
  std::uint8_t info[RP_FSINFO_SIZE] = {};
  std::uint32_t got = 0;
  // A short record counts as no record, so the name comes only from a completely read block.
  const bool read = kvp::SUCCEEDED(fs->Read(info, sizeof info, &got)) && got == sizeof info;
  release(fs);
  std::u16string name;
  // Reverses the packing done in rpSaveFullState: 0x41, 0x04 give U+0441. Reading stops at the
  // first zero unit or after 63 units, so a record without a terminator is still bounded.
  for (std::uint32_t i = 0; read && i < kFsInfoNameUnits - 1; ++i) {
    const auto unit = static_cast<char16_t>(info[4 + 2 * i] | info[5 + 2 * i] << 8);
    if (!unit) break;
    name.push_back(unit);
  }
  return name;
}

// The report's storage record, made on first need in its storage context.
RPReportStorageRecord* record_of(RPInstance* r) {
  if (!r->storageRecord) {
    void* block = kvstg_alc(r->storage, sizeof(RPReportStorageRecord), r->pool);
    // The record is built in place in memory from the report's context, so it must not be deleted
    // as a heap object. If the allocation fails the function returns null, which callers have to
    // check.
    if (block) r->storageRecord = new (block) RPReportStorageRecord();
    rpKeepReportStorage(r);
  }
  return r->storageRecord;
}

// What a report from a storage with child reports keeps: the file's name
// (none for a storage in memory), the report-file object and the name
// table of "rplookup".
void make_storage_record(RPZQRFile* file, RPStorage* storage, RPStorage* rpstg, RPInstance* r) {
  RPReportStorageRecord* record = record_of(r);
  if (!record) return;
  // Each field is filled only while it is still empty, so a name, reader or table that the record
  // already holds stays in place.
  if (!record->fileName) {
    kvp::STATSTG st{};
    if (kvp::SUCCEEDED(storage->Stat(&st, kvp::STATFLAG_DEFAULT))) {
      if (st.pwcsName && st.type != kvp::STGTY_LOCKBYTES)
        record->fileName = pool_copy(r, st.pwcsName, std::char_traits<char16_t>::length(st.pwcsName));
      // Stat with the default flag hands over an allocated name, which has to be freed here even
      // when it was not copied. The record keeps its own copy.
      kvp::stg::task_mem_free(st.pwcsName);
    }
  }
  // The pointer is stored without taking a further reference here, which is why rpLoadFile passes
  // its reader to rpReleaseUnlessKept instead of releasing it outright.
  if (!record->file) record->file = file;
  RPStream* lookup = nullptr;
  if (!record->names && kvp::SUCCEEDED(rpstg->OpenStream(u"rplookup", nullptr, RP_STG_READ, 0, &lookup))) {
    shhash* table = nullptr;
    if (record->file->ReadLookup(lookup, r->storage, &table)) record->names = table;
    release(lookup);
  }
}

}  // namespace

// Loads the definition alone: no OLE data, stored name or child-report record is attached.
RPInstance* rpLoadObjectStream(RPZQRFile* file, RPStorage* storage, ob_this* host) {
  if (!file || !storage) return nullptr;
  bool binary = false;
  return load_definition(file, storage, host, 0xFFFF, &binary);
}

RPInstance* rpLoadReportFileBlob(RPZQRFile* file, ob_this* host, RPStorage* storage) {
  if (!file || !storage) return nullptr;
  const std::u16string stored = stored_definition_name(storage);
  bool binary = false;
  RPInstance* made = load_definition(file, storage, host, 0xFFFF, &binary);
  if (!made) return nullptr;
  // The stored name is applied only to a report loaded from the binary form; one compiled from
  // source keeps what the compilation gave it. If the copy cannot be allocated, the existing name
  // stays.
  if (binary && !stored.empty()) {
    if (char16_t* name = pool_copy(made, stored.data(), stored.size())) made->definitionName = name;
  }
  // This has to follow the definition, because the objects to look for are listed from the loaded
  // report, not from the storage.
  rpLoadOleStg(storage, made);
  RPStorage* rpstg = nullptr;
  if (kvp::SUCCEEDED(storage->OpenStorage(u"rpstg", nullptr, RP_STG_READ, nullptr, 0, &rpstg))) {
    make_storage_record(file, storage, rpstg, made);
    release(rpstg);
  }
  return made;
}

RPInstance* rpLoadReportFile(RPZQRFile* file, const char16_t* name, ob_this* host) {
  if (!name) return nullptr;
  RPStorage* root = nullptr;
  if (kvp::FAILED(rpStgOpenFile(name, nullptr, RP_STG_FILE_READ, nullptr, 0, &root))) return nullptr;
  RPInstance* made = rpLoadReportFileBlob(file, host, root);
  // The root is not held open after the load. A child report requested later reopens the file
  // through the name kept in the record.
  release(root);
  return made;
}

// ---- OLE objects ----

namespace {

constexpr std::int32_t kMaxOleObjects = 256;

// Child 0 means the report itself: id 7 gives "ole_7", and the same id in child 3 gives "ole_7_3",
// so all reports can share one "olestg" without their ids colliding. Child numbers start at 1,
// which keeps 0 free for this.
std::u16string ole_name(std::int32_t id, std::uint16_t child) {
  char digits[32];
  const int n = child ? std::snprintf(digits, sizeof digits, "ole_%d_%u", static_cast<int>(id), unsigned{child})
                      : std::snprintf(digits, sizeof digits, "ole_%d", static_cast<int>(id));
  return std::u16string(digits, digits + n);
}

}  // namespace

// Needs an existing "olestg" and fails without one. The first stream that cannot be created or
// written in full stops the loop and gives RP_STG_FAILED.
std::int16_t rpSaveOleStg(RPStorage* storage, RPInstance* r, std::uint16_t child) {
  if (!r) return RP_STG_BADARG;
  if (!storage) return RP_STG_FAILED;
  RPStorage* ole = nullptr;
  if (kvp::FAILED(storage->OpenStorage(u"olestg", nullptr, RP_STG_WRITE, nullptr, 0, &ole))) return RP_STG_FAILED;
  std::vector<RPReportStoreServices::OleObject> objects(kMaxOleObjects);
  const std::int32_t count = rpReportStoreServices().OleObjects(r, objects.data(), kMaxOleObjects);
  std::int16_t result = RP_STG_OK;
  // The count is checked against the array's size as well, so a reported count above 256 never
  // leads to a read past the end.
  for (std::int32_t i = 0; i < count && i < kMaxOleObjects && result == RP_STG_OK; ++i) {
    const auto& o = objects[i];
    // An object without an id has no stream name, and one without bytes has nothing to store. Both
    // are passed over without being an error.
    if (o.oleId == 0 || !o.bytes) continue;
    RPStream* s = nullptr;
    const std::u16string name = ole_name(o.oleId, child);
    if (kvp::FAILED(ole->CreateStream(name.c_str(), RP_STG_CREATE, 0, 0, &s))) {
      result = RP_STG_FAILED;
      break;
    }
    // The stream starts with the size in four bytes, lowest first, independent of the machine's
    // byte order: 300 bytes of data give 0x2C, 0x01, 0, 0 and then the data.
    const std::uint8_t count4[4] = {static_cast<std::uint8_t>(o.size), static_cast<std::uint8_t>(o.size >> 8),
                                    static_cast<std::uint8_t>(o.size >> 16), static_cast<std::uint8_t>(o.size >> 24)};
    if (!write_all(s, count4, 4) || !write_all(s, o.bytes, o.size)) result = RP_STG_FAILED;
    release(s);
  }
  release(ole);
  return result;
}

// Works on an existing file that already holds "olestg". The change is committed only if the save
// succeeded.
std::int16_t rpSaveOleFile(const char16_t* file, RPInstance* r) {
  if (!file || !r) return RP_STG_BADARG;
  RPStorage* root = nullptr;
  if (kvp::FAILED(rpStgOpenFile(file, nullptr, RP_STG_WRITE, nullptr, 0, &root))) return RP_STG_FAILED;
  std::int16_t result = rpSaveOleStg(root, r);
  if (result == RP_STG_OK && kvp::FAILED(root->Commit(kvp::STGC_DEFAULT))) result = RP_STG_FAILED;
  release(root);
  return result;
}

// Loading is best effort and reports nothing: an object whose stream is missing, short or
// inconsistent is skipped and the loop goes on with the next one.
void rpLoadOleStg(RPStorage* storage, RPInstance* r, std::uint16_t child) {
  if (!storage || !r) return;
  RPStorage* ole = nullptr;
  if (kvp::FAILED(storage->OpenStorage(u"olestg", nullptr, RP_STG_READ, nullptr, 0, &ole))) return;
  std::vector<RPReportStoreServices::OleObject> objects(kMaxOleObjects);
  const std::int32_t count = rpReportStoreServices().OleObjects(r, objects.data(), kMaxOleObjects);
  for (std::int32_t i = 0; i < count && i < kMaxOleObjects; ++i) {
    if (objects[i].oleId == 0) continue;
    RPStream* s = nullptr;
    const std::u16string name = ole_name(objects[i].oleId, child);
    if (kvp::FAILED(ole->OpenStream(name.c_str(), nullptr, RP_STG_READ, 0, &s))) continue;
    kvp::STATSTG st{};
    std::uint8_t count4[4];
    std::uint32_t got = 0;
    if (kvp::SUCCEEDED(s->Stat(&st, kvp::STATFLAG_NONAME)) && kvp::SUCCEEDED(s->Read(count4, 4, &got)) && got == 4) {
      const std::uint32_t n = count4[0] | count4[1] << 8 | count4[2] << 16 | static_cast<std::uint32_t>(count4[3]) << 24;
      // The count must fit what the stream holds.
      if (st.cbSize >= 4 && n <= st.cbSize - 4) {
        // The additional byte means that even an object of size 0 asks for a real block.
        auto* block = static_cast<std::uint8_t*>(kvstg_alc(r->storage, n + 1, r->pool));
        std::uint32_t read = 0;
        // When SetOleData returns true the block is left with the report; when it returns false
        // the block is still ours and is given back to the context.
        if (block && (n == 0 || (kvp::SUCCEEDED(s->Read(block, n, &read)) && read == n)) &&
            !rpReportStoreServices().SetOleData(r, objects[i].oleId, block, n))
          kvstg_fee(r->storage, block);
      }
    }
    release(s);
  }
  release(ole);
}

void rpLoadOleFile(const char16_t* file, RPInstance* r) {
  if (!file || !r) return;
  RPStorage* root = nullptr;
  if (kvp::FAILED(rpStgOpenFile(file, nullptr, RP_STG_FILE_READ, nullptr, 0, &root))) return;
  rpLoadOleStg(root, r);
  release(root);
}

// ---- Child reports ----

namespace {

// Child reports of child reports are followed this deep at most, so that a
// report that names itself among its children ends.
constexpr int kMaxChildDepth = 16;

// An entry begins with its name, so the address of the entry is also the address of its key.
void* entry_key(void* element) { return element; }


// State shared by the whole recursive walk. The names table and the counter cover all levels, so a
// name is numbered once wherever it turns up, while depth rises and falls with the recursion.
struct ChildWalk {
  RPStorage* root;
  RPStorage* rpstg;
  shhash* names;
  kvstg_context* context;
  kvstg_pool* pool;
  std::uint16_t counter;
  int depth;
};

bool save_child(void* arg, const char16_t* name, RPInstance* child);

void save_children(ChildWalk* w, RPInstance* r) {
  if (w->depth >= kMaxChildDepth) return;
  ++w->depth;
  rpReportStoreServices().ForEachChildReport(r, save_child, w);
  --w->depth;
}

// One child: its definition under a new number when its name is new, then
// its own children.
bool save_child(void* arg, const char16_t* name, RPInstance* child) {
  auto* w = static_cast<ChildWalk*>(arg);
  if (!name || !*name || !child || !child->report) return true;
  // A name met before keeps its first number and its definition is not written again, but its
  // children are still walked. The depth limit is therefore what ends a cycle, not this table.
  if (!shhash_search(w->names, name)) {
    auto* entry = static_cast<char16_t*>(kvstg_alc(w->context, RP_LOOKUP_ENTRY, w->pool));
    if (!entry) return true;
    std::memset(entry, 0, RP_LOOKUP_ENTRY);
    // Entry layout in 16-bit units: the name in 0 to 40, a zero from the memset in 41, and the
    // number in 42. The first child gets number 1.
    for (int i = 0; i < 41 && name[i]; ++i) entry[i] = name[i];
    entry[42] = ++w->counter;
    shhash_insert(w->names, entry);
    char16_t* syntax = rpDescribeRequest(child->report, u"rowpane.syntax");
    // As in rpSaveFullState, the definition is saved from a freshly compiled copy, and unusable
    // syntax leaves copy null.
    RPInstance* copy = syntax && *syntax && *syntax != u'!' ? rpCompile(syntax, nullptr, child->session, 0) : nullptr;
    bool done = false;
    if (copy) {
      char16_t streamName[24];
      numbered(streamName, u"source", entry[42]);
      RPStream* source = nullptr;
      if (kvp::SUCCEEDED(w->rpstg->CreateStream(streamName, RP_STG_CREATE, 0, 0, &source))) {
        const std::size_t units = std::char_traits<char16_t>::length(syntax);
        done = write_all(source, syntax, static_cast<std::uint32_t>(2 * units));
        release(source);
      }
      numbered(streamName, u"object", entry[42]);
      RPStream* object = nullptr;
      if (done && kvp::SUCCEEDED(w->rpstg->CreateStream(streamName, RP_STG_CREATE, 0, 0, &object))) {
        // The Save result is not consulted: with the source stream already written,
        // load_definition can compile the child if the binary form is unusable.
        g_binary->Save(copy, object);
        release(object);
      } else {
        done = false;
      }
      rpFreeLoadedReport(copy);
    }
    if (syntax) kvstg_fee(child->storage, syntax);
    // A child whose definition was not stored gets no OLE data, and this visit does not descend
    // into its children. The walk itself is not failed by it.
    if (!done) return true;
    rpSaveOleStg(w->root, child, entry[42]);
  }
  save_children(w, child);
  return true;
}

}  // namespace

// Once the arguments are valid the result is RP_STG_OK, even if "olestg" is missing or a child
// could not be stored, so rpSaveFullState does not learn of such gaps from here.
std::int16_t rpSaveChildReportsStg(RPStorage* storage, RPInstance* r) {
  if (!storage || !r) return RP_STG_BADARG;
  RPStorage* ole = nullptr;
  if (kvp::FAILED(storage->OpenStorage(u"olestg", nullptr, RP_STG_READ, nullptr, 0, &ole))) return RP_STG_OK;
  RPStorage* rpstg = nullptr;
  RPStream* lookup = nullptr;
  // The name table and its entries exist only during the save and live in a pool of their own
  // within r's context.
  kvstg_pool* pool = kvstg_new_pool(r->storage);
  shhash* names = pool ? shhash_new(503, entry_key, 1, 0, r->storage, pool) : nullptr;
  if (names && kvp::SUCCEEDED(storage->CreateStorage(u"rpstg", RP_STG_CREATE, 0, 0, &rpstg)) &&
      kvp::SUCCEEDED(rpstg->CreateStream(u"rplookup", RP_STG_CREATE, 0, 0, &lookup))) {
    ChildWalk w{storage, rpstg, names, r->storage, pool, 0, 0};
    save_children(&w, r);
    // Written after the walk, when the table holds every name and number that was assigned.
    rpWriteLookupStream(lookup, names);
  }
  release(lookup);
  release(rpstg);
  release(ole);
  // The table goes before the pool, since it was built from the pool's memory.
  if (names) shhash_delete(names);
  if (pool) kvstg_free_pool(r->storage, pool);
  return RP_STG_OK;
}

// Loads one child report of master by name, or returns null. Storages are opened for this call and
// released before it ends; only the name table stays behind in the record.
RPInstance* rpLoadFromStorage(RPInstance* master, const char16_t* name) {
  RPReportStorageRecord* record = master ? master->storageRecord : nullptr;
  if (!record || !name || !record->file || (!record->root && !record->fileName)) return nullptr;
  // If the table is already loaded, an unknown name is answered without opening any storage.
  if (record->names && !shhash_search(record->names, name)) return nullptr;
  ob_this* host = master->session;
  // The root: the record's (the caller's), else the file opened for this call.
  RPStorage* root = nullptr;
  if (record->root) {
    RPWinStorage::Create(record->root, 0, &root);
  } else {
    rpStgOpenFile(record->fileName, nullptr, RP_STG_FILE_READ, nullptr, 0, &root);
  }
  RPStorage* rpstg = nullptr;
  if (root && kvp::FAILED(root->OpenStorage(u"rpstg", nullptr, RP_STG_READ, nullptr, 0, &rpstg))) {
    rpstg = nullptr;
    // The caller's storage may no longer be the report's: the file is.
    if (record->root && record->fileName) {
      release(root);
      if (kvp::SUCCEEDED(rpStgOpenFile(record->fileName, nullptr, RP_STG_FILE_READ, nullptr, 0, &root)) &&
          kvp::FAILED(root->OpenStorage(u"rpstg", nullptr, RP_STG_READ, nullptr, 0, &rpstg)))
        rpstg = nullptr;
    }
  }
  RPInstance* made = nullptr;
  if (rpstg) {
    if (!record->names) {
      RPStream* lookup = nullptr;
      if (kvp::SUCCEEDED(rpstg->OpenStream(u"rplookup", nullptr, RP_STG_READ, 0, &lookup))) {
        shhash* table = nullptr;
        // The table is read into master's context, not a temporary one, because the record keeps
        // it for later calls.
        if (record->file->ReadLookup(lookup, master->storage, &table)) record->names = table;
        release(lookup);
      }
    }
    const auto* entry = record->names ? static_cast<const char16_t*>(shhash_search(record->names, name)) : nullptr;
    if (entry) {
      bool binary = false;
      // Unit 42 of the entry is the number that save_child assigned. It selects both the
      // definition's streams and the child's OLE names: number 2 leads to "object_2" and names
      // such as "ole_7_2".
      made = load_definition(record->file, rpstg, host, entry[42], &binary);
      if (made) rpLoadOleStg(root, made, entry[42]);
    }
  }
  release(rpstg);
  release(root);
  return made;
}

// ---- Entry points ----

KVPANE_EXTERN_C std::int16_t rpLoadDataStorage(kvp::IStorage* storage, RPInstance* r, std::int32_t fullState) {
  if (!storage || !r) return RP_STG_BADARG;
  RPStorage* wrapped = nullptr;
  if (kvp::FAILED(RPWinStorage::Create(storage, 0, &wrapped))) return RP_STG_FAILED;
  // The report's own report-file object, else one for the call chosen by
  // the stream.
  RPZQRFile* kept = r->storageRecord ? r->storageRecord->file : nullptr;
  RPZQRFile* reader = kept;
  if (!reader && kvp::FAILED(rpReadDataStreamInfo(wrapped, u"data", &reader))) RPUnicodeZQRFile::Create(&reader);
  const std::int16_t result = reader ? rpLoadDataStreams(reader, wrapped, r, fullState != 0) : RP_STG_FAILED;
  // Only a reader obtained for this call is released; the one in the record belongs to the report.
  if (reader && reader != kept) reader->Release();
  wrapped->Release();
  return result;
}

// Opens a report file with its stored rows. A file without a "data" stream still yields a report,
// with the rows of its definition; a "data" stream that fails to load yields null instead of a
// partly filled report.
KVPANE_EXTERN_C RPInstance* rpLoadFile(const char16_t* file, ob_this* host) {
  if (!file) return nullptr;
  RPZQRFile* reader = nullptr;
  if (kvp::FAILED(rpOpenReportFileStorage(file, &reader))) return nullptr;
  RPInstance* made = rpLoadReportFile(reader, file, host);
  if (made) {
    RPStorage* root = nullptr;
    if (kvp::SUCCEEDED(rpStgOpenFile(file, nullptr, RP_STG_FILE_READ, nullptr, 0, &root))) {
      RPStream* data = nullptr;
      const bool hasRows = kvp::SUCCEEDED(root->OpenStream(u"data", nullptr, RP_STG_READ, 0, &data));
      release(data);
      // A full state (the report file of a save as) carries its row headers
      // in the rows: they are read as they were written.
      RPStream* info = nullptr;
      const bool fullState = kvp::SUCCEEDED(root->OpenStream(u"FSInfo", nullptr, RP_STG_READ, 0, &info));
      release(info);
      // The definition's own data rows make way for the stored ones.
      if (hasRows && made->dataTable && made->dataTable->primaryBuffer) {
        made->dataTable->primaryBuffer->FreeAllRows();
        made->dataTable->primaryBuffer->rowCount = 0;
      }
      if (hasRows && rpLoadDataStreams(reader, root, made, fullState) != RP_STG_OK) {
        // The reader goes with the report when the report kept it.
        if (made->storageRecord && made->storageRecord->file == reader) reader = nullptr;
        rpFreeLoadedReport(made);
        made = nullptr;
      }
      release(root);
    }
  }
  // Reached on success and failure alike, with made or reader possibly null by now.
  rpReleaseUnlessKept(reader, made);
  return made;
}

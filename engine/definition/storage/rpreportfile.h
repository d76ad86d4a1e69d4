#pragma once
// Report files: the rows of a report in the streams of a storage, and the
// report-file objects that read them back in the Unicode form (the one this
// system writes) or the older 8-bit form.
//
// Data stream ("data", "data_deleted", "data_filtered", child data):
//   "DAT" "110", byte-order byte 0, 1 when retrieval arguments follow, u32
//   column count C (row-header column 0 included); primary-buffer streams
//   then carry C column records (530 bytes: 262 UTF-16 units of name, u32
//   item length, u8 type code, u8 decimal places); u32 row count; per row C
//   items, each a u32 byte count (0xFFFFFFFF: null) and the bytes as they lie
//   in memory; item 0 is the row header with the full-state mark, else
//   0xFFFFFFFF alone; last, for the primary buffer, the argument block.
// Original values ("original_data..."): the 12-byte header, u32 row count,
// per row and column a u32 count (0xFFFFFFFF none, 0xFFFFFFFE null) and the
// bytes.
// Lookup ("rplookup" in "rpstg"): u32 count, 86-byte entries (42 UTF-16
// units of name, u16 child number).
//
// Streams go through one 64000-byte transfer buffer each. Results are 16-bit:
// 0 success, -5 a missing argument, -8 an element that could not be made or
// opened, a failed write or data that does not fit.
//
// Every count read is checked against the stream before it is used, and item
// lengths against their type's size; a stream whose byte-order byte is set
// is read with every field reversed, counts included.
#include <cstdint>

#include "base/containers/shhash.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/storage/rpstorage.h"
#include "engine/export.h"

class RPDataBuffer;
struct RPRow;
struct RPTableBlobItem;
struct RPInkItem;

inline constexpr std::int16_t RP_STG_OK = 0;
inline constexpr std::int16_t RP_STG_BADARG = -5;
inline constexpr std::int16_t RP_STG_FAILED = -8;

inline constexpr std::uint32_t RP_STG_TRANSFER = 64000;
inline constexpr std::uint32_t RP_DATA_HEADER = 12;
inline constexpr std::uint32_t RP_COLUMN_RECORD = 530;
inline constexpr std::uint32_t RP_COLUMN_NAME_UNITS = 262;
inline constexpr std::uint32_t RP_LOOKUP_ENTRY = 86;
inline constexpr std::uint32_t RP_FSINFO_SIZE = 132;
inline constexpr std::uint32_t RP_ITEM_NULL = 0xFFFFFFFFu;
inline constexpr std::uint32_t RP_ORIGINAL_NULL = 0xFFFFFFFEu;
// Element names longer than this cannot be stored in a compound file.
inline constexpr std::uint32_t RP_STG_NAME_MAX = 31;

// Access modes of the elements.
inline constexpr std::uint32_t RP_STG_CREATE = 0x1012;
inline constexpr std::uint32_t RP_STG_WRITE = 0x12;
inline constexpr std::uint32_t RP_STG_READ = 0x10;
inline constexpr std::uint32_t RP_STG_FILE_READ = 0x20;

// What the storage code needs of the report instance: its full-state and
// nested-instance marks, the drop-down child data of its columns and the
// refresh after a load. Installed by the instance layer; until then the
// default answers that the instance has neither mark, writes and reads no
// child data, and refuses the refresh and the setting of a mark (-8), so that
// work it cannot do is reported, not skipped.
class RPReportStoreServices {
 public:
  virtual ~RPReportStoreServices() = default;
  virtual bool FullStateMark(const RPInstance* instance);
  // False when the mark cannot be kept.
  virtual bool SetFullStateMark(RPInstance* instance, bool on);
  virtual bool NestedInstanceMark(const RPInstance* instance);
  // The drop-down child report of a column (1-based), with what names its
  // data stream: the nesting depth, the data-column index, the column's row
  // in the detail band and the qualified row path (or none). False when the
  // column has none; the default: none (the instance layer makes them).
  struct DropDown {
    RPInstance* child;
    std::int32_t depth;
    std::int32_t dataColumn;
    std::int32_t detailRow;
    const char16_t* path;
  };
  virtual bool DropDownChild(RPInstance* instance, std::int32_t column, DropDown* out);
  // The OLE objects of a report, up to max of them: their OLE id and the
  // data to save (none: nothing to save). The default: none (OLE objects
  // live in the OLE layer).
  struct OleObject {
    std::int32_t oleId;
    const void* bytes;
    std::uint32_t size;
  };
  virtual std::int32_t OleObjects(RPInstance* instance, OleObject* out, std::int32_t max);
  // Hands an OLE object the data read for it (n bytes); false when the
  // object takes none. The default: false.
  virtual bool SetOleData(RPInstance* instance, std::int32_t oleId, const void* bytes, std::uint32_t n);
  // A table-blob cell read from a report file: makes the item's OLE object
  // from the data (a block of a 32-bit count and the bytes, which stays the
  // caller's) and saves it into the item's data file. Without an OLE layer
  // the default writes the bytes into the file as they are. False when
  // nothing was saved.
  virtual bool TableBlobSave(RPInstance* instance, RPObjectDef* column, RPTableBlobItem* item, const void* data);
  // An ink-picture cell read from a report file takes its ink and its
  // background picture (blocks as above, either may be none). Without an
  // ink layer the default keeps a copy of the ink in the item and writes the
  // picture into a new temporary file. False when they could not be kept.
  virtual bool InkPictureLoad(RPInstance* instance, RPInkItem* item, const void* ink, const void* picture);
  // The crosstab-source mark: set while a crosstab's source rows are loaded
  // for a save (the default: never).
  virtual bool CrosstabSourceMark(const RPInstance* instance);
  // A crosstab's rows and columns were read and its crosstab built again
  // (the report's CalcData): the instance's crosstab-built mark is cleared.
  // The default has no such mark.
  virtual void CrosstabRowsRead(RPInstance* instance);
  // Sorting, filtering, grouping and redrawing after rows were loaded.
  virtual std::int16_t RefreshAfterLoad(RPInstance* instance, bool fullState);
  // The child reports of a report in walk order (the drop-down child of
  // every column, then the nested report of every object for every primary
  // row), each with its name; the walk stops when visit answers false. The
  // default visits none: child reports are made by the instance layer.
  using ChildVisit = bool (*)(void* arg, const char16_t* name, RPInstance* child);
  virtual void ForEachChildReport(RPInstance* instance, ChildVisit visit, void* arg);
  // The nested reports of one row of a buffer, up to max of them: their
  // object number, instance and the optional qualified row name and path
  // of their stream names. The default gives none (nested reports have no
  // run time without the instance layer).
  // With rowsGiven the rows written are rows (rowCount of them, rows of
  // the instance's table that no buffer holds now), else the instance's
  // primary rows. The default asks the run time that rpSetNestedRowReports
  // installed, and gives none without one.
  struct Nested {
    std::int32_t objectNumber;
    RPInstance* instance;
    const char16_t* qualifiedName;
    const char16_t* qualifiedPath;
    bool rowsGiven;
    RPRow** rows;
    std::int32_t rowCount;
  };
  virtual std::int32_t NestedReports(RPInstance* instance, std::int32_t buffer, std::int32_t row, Nested* out,
                                     std::int32_t max);
};

// How the nested-report run time lists the nested reports of a row (the
// default NestedReports); none: no row has any.
using RPNestedRowReports = std::int32_t (*)(RPInstance* instance, std::int32_t buffer, std::int32_t row,
                                            RPReportStoreServices::Nested* out, std::int32_t max);
void rpSetNestedRowReports(RPNestedRowReports reports);
RPReportStoreServices& rpReportStoreServices();
// Installs the services (none: the default); returns the ones replaced.
RPReportStoreServices* rpSetReportStoreServices(RPReportStoreServices* services);

// The report-file objects (heap objects, KvHeap_malloc).
class RPFile {
 public:
  virtual ~RPFile() = default;
  // Destroys the object; 0.
  virtual std::int32_t Release();
  static void* operator new(std::size_t bytes) noexcept;
  static void operator delete(void* block) noexcept;
};

class RPZQRFile : public RPFile {
 public:
  // Reads one data stream into a buffer (0 primary, 1 delete, 2 filter).
  virtual std::int16_t ReadDataStream(RPStream* stream, RPInstance* report, RPStorage* nested, RPStorage* storage,
                                      std::int32_t buffer) = 0;
  // Reads an original-values stream into the rows of a buffer.
  virtual std::int16_t ReadOriginalValues(RPStream* stream, RPInstance* report, RPDataBuffer* buffer,
                                          RPStorage* storage) = 0;
  // The drop-down child data of the report's columns ("dataddrp_..." in the
  // storage): 1 when a child's data could not be read, else 0.
  virtual std::int16_t ReadDdrpData(RPInstance* report, RPStorage* storage) = 0;
  // Reads a lookup stream into a new name table (503 buckets, entries
  // keyed by name) in the context; 1 when a table was built, else 0.
  virtual std::int32_t ReadLookup(RPStream* stream, kvstg_context* context, shhash** table) = 0;
  // Compiles the stream "source" ("source_N" for child N; 0xFFFF for the
  // report itself) and answers the new instance, or none.
  virtual RPInstance* LoadSource(RPStorage* storage, ob_this* host, kvstg_context* context, kvstg_pool* pool,
                                 std::uint16_t child) = 0;
  // 1 for the 8-bit form.
  virtual std::int32_t IsAnsi() const = 0;

  // The storage that the per-column child readers use.
  RPStorage* current = nullptr;
};

class RPUnicodeZQRFile final : public RPZQRFile {
 public:
  // 0; *out a new object, or none when memory ran out.
  static std::int32_t Create(RPZQRFile** out);
  std::int16_t ReadDataStream(RPStream* stream, RPInstance* report, RPStorage* nested, RPStorage* storage,
                              std::int32_t buffer) override;
  std::int16_t ReadOriginalValues(RPStream* stream, RPInstance* report, RPDataBuffer* buffer,
                                  RPStorage* storage) override;
  std::int16_t ReadDdrpData(RPInstance* report, RPStorage* storage) override;
  std::int32_t ReadLookup(RPStream* stream, kvstg_context* context, shhash** table) override;
  RPInstance* LoadSource(RPStorage* storage, ob_this* host, kvstg_context* context, kvstg_pool* pool,
                         std::uint16_t child) override;
  std::int32_t IsAnsi() const override { return 0; }
};

class RPAnsiZQRFile final : public RPZQRFile {
 public:
  static std::int32_t Create(RPZQRFile** out);
  std::int16_t ReadDataStream(RPStream* stream, RPInstance* report, RPStorage* nested, RPStorage* storage,
                              std::int32_t buffer) override;
  std::int16_t ReadOriginalValues(RPStream* stream, RPInstance* report, RPDataBuffer* buffer,
                                  RPStorage* storage) override;
  std::int16_t ReadDdrpData(RPInstance* report, RPStorage* storage) override;
  std::int32_t ReadLookup(RPStream* stream, kvstg_context* context, shhash** table) override;
  RPInstance* LoadSource(RPStorage* storage, ob_this* host, kvstg_context* context, kvstg_pool* pool,
                         std::uint16_t child) override;
  std::int32_t IsAnsi() const override { return 1; }
};

// ---- Choosing the reader ----

// The four characters at bytes 3 to 6 of a 12-byte header as a decimal
// number, read up to the first character that is not a digit.
std::int32_t rpBinVersion(const std::uint8_t* header);
// By "FSInfo" (version below 100: 8-bit), else by the header of "object"
// (version 1000 or more: Unicode). E_FAIL without storage or without either stream.
kvp::HRESULT rpReadStorageInfo(RPStorage* storage, RPZQRFile** out);
kvp::HRESULT rpReadStorageInfoStg(kvp::IStorage* storage, RPZQRFile** out);
kvp::HRESULT rpOpenReportFileStorage(const char16_t* name, RPZQRFile** out);
// By a data stream's header: version 1 to 99 is 8-bit, anything else
// (a short header included) Unicode. E_FAIL when the stream cannot be opened.
kvp::HRESULT rpReadDataStreamInfo(RPStorage* storage, const char16_t* stream, RPZQRFile** out);
kvp::HRESULT rpReadDataInfo(const char16_t* file, const char16_t* stream, RPZQRFile** out);

// ---- Rows ----

// Writes the rows of a buffer (0 primary, 1 delete, 2 filter) as a data
// stream. 0 or -8.
std::int16_t rpWriteDataStream(RPStream* stream, RPStorage* nested, RPInstance* report, RPRow** rows,
                               std::int32_t rowCount, std::int32_t buffer);
// Writes the original values of the rows. 0 or -8 (a failed write).
std::int16_t rpWriteOriginalValues(RPStream* stream, RPInstance* report, RPRow** rows, std::int32_t rowCount);
// Writes a lookup table's entries (nothing at all for an empty table). 0 or -8.
std::int16_t rpWriteLookupStream(RPStream* stream, shhash* table);

// Stores an item into a buffer row, appending the row at the index when it
// is the buffer's row count (growth: primary a tenth of the capacity and at
// least 100 rows, delete and filter their capacity plus 10). False when the
// row cannot be made or the index lies beyond the end.
bool rpBufferSetItem(RPInstance* report, std::int32_t buffer, std::int32_t row, std::int32_t column, void* value);
// Reverses an item in place by its column's type code.
void rpSwapItem(RPInstance* report, std::int32_t column, void* value);

// The rows of the three buffers with their originals ("data", "neststg",
// "data_deleted", ...). 0 or the first failure.
std::int16_t rpSaveDataStreams(RPStorage* storage, RPInstance* report, bool fullState);
// Reads them back through the report-file object; 0, -8 without "data", or
// the first reader failure. A report with a storage record but no file name
// keeps the storage as the record's root; a report with a record, or a full
// state, keeps the primary rows' "neststg" open (RPInstance::keptNested) for
// its nested reports' data, unless it is itself a nested report.
std::int16_t rpLoadDataStreams(RPZQRFile* file, RPStorage* storage, RPInstance* report, bool fullState);
// The primary rows as one named stream of a storage file (no full state),
// and back: 0, -5 without a name, -8 (an entry name longer than a
// compound file allows included). The loader retries a missing entry whose
// name is longer than 8 characters without the underscores after the 8th.
std::int16_t rpSaveDataEntry(const char16_t* file, RPInstance* report, const char16_t* entry);
std::int16_t rpLoadDataEntry(RPZQRFile* reader, RPInstance* report, const char16_t* file, const char16_t* entry);
// The rows of one nested report for one master row, from the stream
// "datanest_<master row + 1>_<object>[_<name>][_<path>]" of the storage (an
// older name without underscores is tried second): 0, -8 when missing.
std::int16_t rpLoadNestedData(RPZQRFile* reader, RPStorage* storage, RPInstance* nested, const char16_t* name,
                              const char16_t* path, std::int32_t objectNumber, std::int32_t masterRow);
// The whole rows of a report into a storage file (an empty data set
// without a report), committed; and back. -5 without a name, -8; the loader
// answers 0 when the file cannot be opened, and keeps neither the file nor
// its "neststg" afterwards.
std::int16_t rpSaveDataFile(const char16_t* file, RPInstance* report);
std::int16_t rpLoadDataFile(RPInstance* report, const char16_t* file);
// An empty data set: "data" holding a 32-bit 0, and the storages "neststg"
// and (withOle) "olestg". 0 or -8.
std::int16_t rpSaveEmptyDataSet(RPStorage* storage, bool withOle);
// Copies "data" (and "neststg", "rpstg", "olestg" when the source has them)
// between storages. The source is read whole before the destination is
// touched; on a failure after that the destination gets an empty data set.
std::int16_t rpSaveDataCopyStg(RPStorage* destination, RPStorage* source, kvstg_context* context, kvstg_pool* pool);
// The same between files; a destination that does not exist yet receives
// an empty data set when the source cannot be read.
std::int16_t rpSaveDataCopyFile(const char16_t* destination, const char16_t* source, kvstg_context* context,
                                kvstg_pool* pool);

// ---- Definitions ----

// The compiled binary form as the storage code reaches it. The default
// writes nothing (0), so that a save reports that the form is missing, and
// loads nothing (none), so that a load compiles the stored syntax instead.
class RPBinaryFormService {
 public:
  virtual ~RPBinaryFormService() = default;
  // Writes the binary form of the instance into the stream: 1 written, 0 not.
  virtual std::int32_t Save(RPInstance* instance, RPStream* stream);
  // A new instance from a binary form stream, or none.
  virtual RPInstance* Load(RPStream* stream, ob_this* host);
};
RPBinaryFormService& rpBinaryFormService();
RPBinaryFormService* rpSetBinaryFormService(RPBinaryFormService* service);

// The definition into a storage: "olestg" (-8 when it cannot be made),
// "source" with the syntax text and "object" with the binary form (0 when
// either cannot be made or written), "RSM". Else the binary writer's result.
std::int16_t rpSaveStorageStg(RPStorage* storage, const char16_t* syntax, RPInstance* report);
// The same into a new compound file, committed: -5 without a name, -1 when
// the file cannot be created.
std::int16_t rpSaveReportFile(const char16_t* file, const char16_t* syntax, RPInstance* report);
// The whole report: "FSInfo", its definition as rpSaveStorageStg writes it,
// and its rows (with the full-state mark when fullState). The primary row
// count; -1 when the definition, its OLE storage, its binary form or the rows
// could not be written; -5 for a missing argument.
std::int32_t rpSaveFullState(RPStorage* storage, RPInstance* report, bool fullState);
// A report from a storage's "object" stream, or compiled from "source" when
// there is no usable binary form. None when neither works.
RPInstance* rpLoadObjectStream(RPZQRFile* file, RPStorage* storage, ob_this* host);
// The same, then the data of its OLE objects, the definition name of
// "FSInfo" (after a binary load) and, when the storage has "rpstg", the
// report's storage record with its name table; the report-file object
// becomes the record's when it has none (rpReleaseUnlessKept).
RPInstance* rpLoadReportFileBlob(RPZQRFile* file, ob_this* host, RPStorage* storage);
RPInstance* rpLoadReportFile(RPZQRFile* file, const char16_t* name, ob_this* host);
// Frees a report that a loader made, with what it keeps of its storages.
void rpFreeLoadedReport(RPInstance* report);

// ---- OLE objects ----

// The data of the report's OLE objects as "ole_<id>" ("ole_<id>_<child>"
// for child report N; child 0: the report itself) streams of "olestg": a
// 32-bit count and the bytes. 0; -5 without report; -8 when "olestg" cannot
// be opened or a stream cannot be made or written.
std::int16_t rpSaveOleStg(RPStorage* storage, RPInstance* report, std::uint16_t child = 0);
std::int16_t rpSaveOleFile(const char16_t* file, RPInstance* report);
// Reads them back into the report's OLE objects (missing streams are skipped).
void rpLoadOleStg(RPStorage* storage, RPInstance* report, std::uint16_t child = 0);
void rpLoadOleFile(const char16_t* file, RPInstance* report);

// ---- Child reports ----

// What a report loaded from a report file keeps to load its child reports
// by name later (RPInstance::storageRecord, made in the report's storage
// context by the first load that finds "rpstg"): the name table of
// "rplookup" (read on first use), the file name (none for a storage in
// memory), the root storage (the caller's storage that rows were last
// loaded from when there is no file name; the record holds a reference to
// it) and the report-file object, which the report owns from then on.
// rowsById: the rows were last read from a full state, whose nested data
// streams are named by the master rows' ids, not their places.
struct RPReportStorageRecord {
  shhash* names = nullptr;
  kvp::IStorage* root = nullptr;
  const char16_t* fileName = nullptr;
  RPZQRFile* file = nullptr;
  bool rowsById = false;
};

// Marks the instance as keeping a storage record or a kept nested storage,
// so that freeing it lets them go (rpReleaseReportStorage).
void rpKeepReportStorage(RPInstance* report);

// The caller's part after a successful load: the report-file object stays
// with the report when its storage record names it, else it is released.
inline void rpReleaseUnlessKept(RPZQRFile* file, const RPInstance* report) {
  if (file && !(report && report->storageRecord && report->storageRecord->file == file)) file->Release();
}

// Saves the definitions of every child report into "rpstg" ("source_N",
// "object_N" per distinct name, N from 1) with the lookup stream. 0; -5 for
// a missing argument. A storage without "olestg" gets nothing.
std::int16_t rpSaveChildReportsStg(RPStorage* storage, RPInstance* report);
// A child report of a report loaded from a report file, by name, from the
// master's storage record (its file, or the storage its rows came from),
// under the master's session; none when the master has no record, the name
// is not among its children, or the child cannot be loaded.
RPInstance* rpLoadFromStorage(RPInstance* master, const char16_t* name);

// ---- Entry points of the engine ----

// The rows of a caller's storage into a report (the storage stays the
// caller's); the reader is chosen by the storage's "data" stream. -5 without
// storage or report, else rpLoadDataStreams's result.
KVPANE_EXTERN_C std::int16_t rpLoadDataStorage(kvp::IStorage* storage, RPInstance* report, std::int32_t fullState);
// A report with its rows from a report file, or none.
KVPANE_EXTERN_C RPInstance* rpLoadFile(const char16_t* file, ob_this* host);

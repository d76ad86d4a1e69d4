/*
 * Answers what the fetching and writing code needs from a report's surroundings, with platform
 * behaviour until another service object is installed. Callers go through rpDataServices(), which
 * picks the installed object or the static default at each call. After a call that can run outside
 * code, such as message pumping, they ask rpInstanceLost, which also leaves a mark for the thread
 * that the outermost driver takes with rpTakeInstanceLost. Blob values take another path: two
 * slots, one per kind of object, hold the functions that are run for the kinds a report shows.
 */
#include "engine/data/retrieve/rpdataservices.h"

#include <iterator>

#include "base/dbi/dbi.h"
#include "base/seams/seams.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rprefresh.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/user.h"

namespace {

RPDataServices g_default;
RPDataServices* g_services = nullptr;
KV_SEAM_REGISTER_ONE(g_dataServicesRegistration, "rpSetDataServices", "dataServices", g_services == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
// Stays set until rpTakeInstanceLost clears it, so callers further up the stack learn of the loss
// without asking about a destroyed instance again.
thread_local bool t_lost = false;

}  // namespace

bool RPDataServices::PumpMessages(RPInstance*) {
  bool quit = false;
  kvp::usr::Message m{};
  while (kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE)) {
    if (m.message == kvp::WM_QUIT) {
      quit = true;
      // Messages behind the quit message stay in the queue for the outer loop.
      break;
    }
    kvp::usr::translate_message(&m);
    kvp::usr::dispatch_message(&m);
  }
  // PM_REMOVE took the quit message off the queue. Unless it is posted again, the outer loop would
  // never see it and the program would keep running.
  if (quit) kvp::usr::post_quit_message(0);
  return quit;
}

void* RPDataServices::BeginWait(RPInstance*) {
  return kvp::usr::set_cursor(kvp::usr::load_stock_cursor(kvp::IDC_WAIT));
}

void RPDataServices::EndWait(RPInstance*, void* previous) { kvp::usr::set_cursor(previous); }

std::int32_t RPDataServices::MessageBox(RPInstance*, const char16_t* text, const char16_t* title, std::uint32_t style) {
  return kvp::usr::message_box(nullptr, text ? text : u"", title ? title : u"", style);
}

// Only the pointer is kept, so the caller must keep the object alive while it is installed. Null
// brings the default back.
RPDataServices* rpSetDataServices(RPDataServices* services) {
  RPDataServices* previous = g_services;
  g_services = services;
  return previous;
}

bool RPDataServices::QueryTexts(RPInstance* instance, std::u16string* criteria, std::u16string* sort) {
  const RPQueryModeHooks& hooks = rpQueryModeHooks();
  return hooks.queryTexts && hooks.queryTexts(instance, criteria, sort);
}

RPDataServices& rpDataServices() { return g_services ? *g_services : g_default; }

// The live list is searched by address first, and instance->window is read only for an instance
// found there. Reversing this order would read the memory of a destroyed report.
bool RPDataServices::InstanceAlive(RPInstance* instance) {
  // A completed instance is asked as it stands; a record never completed
  // (compiled or loaded only) lives until something destroys it.
  if (rpLiveContains(instance)) return rpInstanceIsValid(instance, instance->window) != 0;
  return !rpLiveRetired(instance);
}

bool rpInstanceLost(RPInstance* instance) {
  if (rpDataServices().InstanceAlive(instance)) return false;
  t_lost = true;
  return true;
}

bool rpInstanceWasLost() { return t_lost; }

// tblRetrieve calls this at its start as well, so that a loss left by an earlier operation does
// not end the new one.
bool rpTakeInstanceLost() {
  const bool lost = t_lost;
  t_lost = false;
  return lost;
}

RPWaitCursor::RPWaitCursor(RPInstance* instance) : instance_(instance) {
  if (instance_ && instance_->window) {
    previous_ = rpDataServices().BeginWait(instance_);
    shown_ = true;
  }
}

RPWaitCursor::~RPWaitCursor() {
  // Tests shown_ and not the window, because the report may have been destroyed while the cursor
  // was up and must not be read here.
  if (shown_) rpDataServices().EndWait(instance_, previous_);
}

void RPDataServices::RepaintItem(RPInstance* instance, std::int32_t row, std::int32_t column) {
  // A null list means that nothing depends on the column, and then nothing is evaluated.
  if (RPDependNode** list = rpColumnDependents(instance, column)) rpEvalAllObjectAttributes(instance, *list, row);
}

// ---------------------------------------------------------------- blob columns

namespace {

// The order fixes the index into g_blobIO. The two registrations below name 0 and 1 by hand, so a
// new or moved kind must be changed there too.
constexpr std::uint8_t kBlobKinds[] = {RP_GOB_TABLEBLOB, RP_GOB_INKPIC};
RPBlobColumnIO g_blobIO[std::size(kBlobKinds)] = {};
constexpr RPBlobColumnIO kNoBlobIO{};
// One table per kind: "rpSetBlobColumnIO[kind]".
void walk_blob_io(std::size_t k, kvseam::EntryVisit visit, void* data) {
  const RPBlobColumnIO& inForce_ = g_blobIO[k];
  const RPBlobColumnIO& defaults_ = kNoBlobIO;
  RP_BLOB_COLUMN_IO(KV_SEAM_VISIT_)
}
const kvseam::Registration g_tableBlobIO("rpSetBlobColumnIO[tableblob]",
                                         [](kvseam::EntryVisit v, void* d) { walk_blob_io(0, v, d); });
const kvseam::Registration g_inkPictureIO("rpSetBlobColumnIO[inkpicture]",
                                          [](kvseam::EntryVisit v, void* d) { walk_blob_io(1, v, d); });

RPBlobColumnIO* blob_io(std::uint8_t kind) {
  for (std::size_t i = 0; i < std::size(kBlobKinds); ++i)
    if (kBlobKinds[i] == kind) return &g_blobIO[i];
  // Null for a kind without a slot, which makes rpSetBlobColumnIO ignore such a kind silently.
  return nullptr;
}

// Whether a blob column of the report is shown by an object of the kind.
bool shows_blobs(const RPInstance* r, std::uint8_t kind) {
  const RPDataTable* t = r ? r->dataTable : nullptr;
  // Starts at 1 because column 0 is the row header. Without a table the loop does not run and the
  // answer is false.
  for (std::uint16_t c = 1; t && c < t->columnCount; ++c) {
    const RPColumnInfo& info = t->columns[c];
    if ((info.type == RP_TYPE_BLOB || info.type == RP_TYPE_BLOB2) && info.object && info.object->kind == kind)
      return true;
  }
  return false;
}

// The block fails with a text of its own.
std::int32_t no_blob_io(KvDbRequest* block) {
  // Each path returns 0, so ReadBlobs and WriteBlobs can hand the result straight on as their
  // failure.
  if (!block) return 0;
  static constexpr char16_t kText[] = u"The blob columns of this report cannot be read or written here.";
  block->status = KVDB_ERROR;
  std::size_t n = 0;
  // Stops one unit short of the message size, which leaves room for the terminator even if the
  // text had to be cut.
  for (; kText[n] && n + 1 < KVDB_MESSAGE_SIZE; ++n) block->message[n] = kText[n];
  block->message[n] = 0;
  return 0;
}

}  // namespace

void rpSetBlobColumnIO(std::uint8_t kind, const RPBlobColumnIO& io) {
  if (RPBlobColumnIO* slot = blob_io(kind)) *slot = io;
}

void rpResetBlobColumns(RPInstance* r) {
  for (std::size_t i = 0; i < std::size(kBlobKinds); ++i)
    if (g_blobIO[i].reset && shows_blobs(r, kBlobKinds[i])) g_blobIO[i].reset(r);
}

std::int32_t RPDataServices::ReadBlobs(RPInstance* r, KvDbRequest* block, std::int32_t row) {
  for (std::size_t i = 0; i < std::size(kBlobKinds); ++i) {
    // Kinds the report does not show are skipped, so a report without such columns gets 1 even
    // when no reader is installed.
    if (!shows_blobs(r, kBlobKinds[i])) continue;
    if (!g_blobIO[i].read) return no_blob_io(block);
    // The first failure ends the row, and a later kind is not read. op_fetch then looks at the
    // block's status: KVDB_END_OF_ROWS lets it continue, anything else stops the fetch.
    if (!g_blobIO[i].read(r, block, row, 0)) return 0;
  }
  return 1;
}

std::int32_t RPDataServices::WriteBlobs(RPInstance* r, KvDbRequest* block, RPDataBuffer* buffer, std::int32_t row,
                                        std::u16string* statement) {
  for (std::size_t i = 0; i < std::size(kBlobKinds); ++i) {
    if (!shows_blobs(r, kBlobKinds[i])) continue;
    // Without a writer the block gets the error text, but *statement keeps whatever the caller had
    // in it.
    if (!g_blobIO[i].write) return no_blob_io(block);
    if (!g_blobIO[i].write(r, block, buffer, row, 0, statement)) return 0;
  }
  return 1;
}

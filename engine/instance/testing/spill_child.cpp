// A process that holds a report in disk storage, for the tests of its spill
// file (rpspill_db_test.cpp): it logs in through the ODBC interface with the
// connection parameters of its first argument, retrieves the rows of the
// table big (id, name "row <id>", qty id / 2) into a report whose items live
// in its spill file, reads every item back, and writes "ready <rows>" to its
// standard output. Then, as its second argument says: "destroy" destroys
// the report and exits, "exit" exits with the report alive, "wait" waits to
// be killed. Exit status 0, or 1 when a step failed (its line on stderr).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/dbi/dbi.h"
#include "base/memory/kvstg.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpinstance.h"

namespace {

const char16_t kReport[] =
    u"release 12;\n"
    u"table(column=(type=long name=id dbname=\"big.id\") column=(type=char(40) name=name dbname=\"big.name\") "
    u"column=(type=number name=qty dbname=\"big.qty\") "
    u"retrieve=\"select id, name, qty from big order by id\" data.storage=disk)\n";

int failed(const char* step) {
  std::fprintf(stderr, "spill child: %s\n", step);
  return 1;
}

std::u16string wide(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

std::string narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += static_cast<char>(*s);
  return out;
}

// Every item as the rows were written.
bool rows_read_back(RPInstance* r, std::int32_t rows) {
  for (std::int32_t row = 1; row <= rows; ++row) {
    char16_t* text = nullptr;
    std::int32_t length = 0;
    double id = 0, qty = 0;
    const std::int32_t got = tblGetItemString(r, 0, row, 2, &text, 0, 0, &length, nullptr, 0);
    const std::string name = text ? narrow(text) : "(none)";
    if (text) kvstg_fee(r->storage, text);
    const std::int32_t a = tblGetItemDouble(r, 0, row, 1, &id, 0), b = tblGetItemDouble(r, 0, row, 3, &qty, 0);
    if (name != "row " + std::to_string(row) || id != row || qty != row / 2.0) {
      std::fprintf(stderr, "spill child: row %d reads %d '%s', %d %g, %d %g\n", row, got, name.c_str(), a, id, b, qty);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return failed("usage: spill_child CONNECTION-PARAMETERS destroy|exit|wait");
  const std::string end = argv[2];
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
  kvstg_context* ctx = kvstg_begin(0);
  const std::u16string parm = wide(argv[1]);
  KvDbRequest* block = nullptr;
  DBI_LogIn(ctx, u"ODBC", u"", u"", u"", parm.c_str(), 0, &block);
  if (!block || block->status != 0) return failed("log in");
  DBI_Connect(block, u"", u"", u"", u"");
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(kReport, error, nullptr, 0);
  if (!r || r->report->Init() != 1) return failed("compile");
  if (r->dataTable->storageMode != RP_STORAGE_DISK || !r->dataTable->spillFile) return failed("disk storage");
  r->dataTable->transaction = block;
  const std::int32_t rows = r->report->Retrieve(nullptr, 0);
  if (rows <= 0) return failed("retrieve");
  if (!rows_read_back(r, rows)) return failed("items read back");
  std::printf("ready %d\n", rows);
  std::fflush(stdout);
  if (end == "wait") {
    for (;;) ::pause();
  }
  if (end == "exit") std::exit(0);
  r->report->Destroy();
  DBI_Disconnect(block);
  kvstg_end(ctx);
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
  return 0;
}

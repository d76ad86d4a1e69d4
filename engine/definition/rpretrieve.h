#pragma once
// Retrieval strategies: how the rows of a report's data table are fetched.
// The report's data-source object owns one strategy, chosen by the data
// table's data-source kind (none for a table without a data source).
#include <cstdint>
#include <string>

#include "base/seams/seams.h"
#include "base/trace/shdbg.h"

struct RPInstance;
struct RPDataTable;
struct RPWebService;

// The connection values the owner sets one by one on the data-source
// object; a private connection needs the first seven (an empty text counts
// as set).
struct RPConnectValues {
  enum Which { Vendor, LogId, LogPass, Server, Database, UserId, DbPass, DbParm, Count };
  void Set(Which which, const char16_t* text) {
    value[which] = text ? text : u"";
    set[which] = text != nullptr;
  }
  const char16_t* Text(Which which) const { return set[which] ? value[which].c_str() : nullptr; }
  bool HasLogIn() const {
    for (int i = Vendor; i < DbParm; ++i)
      if (!set[i]) return false;
    return true;
  }
  std::u16string value[Count];
  bool set[Count] = {};
};

// Kinds answered by GetKind.
inline constexpr std::int32_t RP_RETRIEVE_SQL = 0;
inline constexpr std::int32_t RP_RETRIEVE_PROCEDURE = 1;
inline constexpr std::int32_t RP_RETRIEVE_WEBSERVICE = 2;

class RPRetrieveBase {
 public:
  RPRetrieveBase(RPDataTable* table, RPInstance* instance) : table(table), instance(instance) {}
  virtual ~RPRetrieveBase() = default;
  virtual void Cancel(RPInstance* instance) = 0;
  virtual std::int16_t Connect(RPInstance* instance) = 0;
  virtual std::int16_t Disconnect(RPInstance* instance) = 0;
  // 1 rows retrieved, 0 not.
  virtual std::int16_t Execute(RPInstance* instance, void* arguments, std::int32_t repaintRows,
                               std::int32_t rowEvents, std::int32_t rebuildCrosstab) = 0;
  virtual std::int32_t GetKind() const = 0;
  virtual void Fetch(RPInstance* instance, std::int32_t rowLimit, std::int32_t repaintRows,
                     std::int32_t rowEvents) = 0;
  virtual std::int16_t ReportError(std::int32_t messageId) = 0;
  // 1 done, 0 nothing pending, else the error report's result.
  virtual std::int16_t ContinueRetrieve(RPInstance* instance, std::int32_t allRows) = 0;

  RPDataTable* table;
  RPInstance* instance;
};

class RPRetrieveDbiSql;

// The database strategies' operations, installed by the retrieval module
// (rpfetch.cpp) where it is linked. Without it a connect, a retrieval and a
// continued retrieval fail (-1) and say so in the trace, and nothing is
// fetched.
inline std::int16_t rpRetrieveNotLinked(const char16_t* operation) {
  _sh_dbg_out(SH_DBG_ALWAYS, u"Internal Error: the retrieval's %s is not available\n", operation);
  return -1;
}
inline void rp_dbi_no_cancel(RPRetrieveDbiSql*, RPInstance*) {}
inline std::int16_t rp_dbi_no_connect(RPRetrieveDbiSql*, RPInstance*) { return rpRetrieveNotLinked(u"Connect"); }
inline std::int16_t rp_dbi_no_disconnect(RPRetrieveDbiSql*, RPInstance*) { return 0; }
inline std::int16_t rp_dbi_no_execute(RPRetrieveDbiSql*, RPInstance*, void*, std::int32_t, std::int32_t, std::int32_t) {
  return rpRetrieveNotLinked(u"Execute");
}
inline void rp_dbi_no_fetch(RPRetrieveDbiSql*, RPInstance*, std::int32_t, std::int32_t, std::int32_t) {
  rpRetrieveNotLinked(u"Fetch");
}
inline std::int16_t rp_dbi_no_report(RPRetrieveDbiSql*, std::int32_t) { return rpRetrieveNotLinked(u"ReportError"); }
inline std::int16_t rp_dbi_no_continue(RPRetrieveDbiSql*, RPInstance*, std::int32_t) {
  return rpRetrieveNotLinked(u"ContinueRetrieve");
}
#define RP_RETRIEVE_DBI_OPS(X)                                                                                       \
  X(cancel, void(RPRetrieveDbiSql* self, RPInstance* instance), rp_dbi_no_cancel, RP_RETRIEVE_KIND)                  \
  X(connect, std::int16_t(RPRetrieveDbiSql* self, RPInstance* instance), rp_dbi_no_connect, RP_RETRIEVE_KIND)        \
  X(disconnect, std::int16_t(RPRetrieveDbiSql* self, RPInstance* instance), rp_dbi_no_disconnect, RP_RETRIEVE_KIND)  \
  X(execute,                                                                                                         \
    std::int16_t(RPRetrieveDbiSql* self, RPInstance* instance, void* arguments, std::int32_t repaintRows,            \
                 std::int32_t rowEvents, std::int32_t rebuildCrosstab),                                              \
    rp_dbi_no_execute, RP_RETRIEVE_KIND)                                                                             \
  X(fetch,                                                                                                           \
    void(RPRetrieveDbiSql* self, RPInstance* instance, std::int32_t rowLimit, std::int32_t repaintRows,              \
         std::int32_t rowEvents),                                                                                    \
    rp_dbi_no_fetch, RP_RETRIEVE_KIND)                                                                               \
  X(reportError, std::int16_t(RPRetrieveDbiSql* self, std::int32_t messageId), rp_dbi_no_report, RP_RETRIEVE_KIND)   \
  X(continueRetrieve, std::int16_t(RPRetrieveDbiSql* self, RPInstance* instance, std::int32_t allRows),              \
    rp_dbi_no_continue, RP_RETRIEVE_KIND)
#define RP_RETRIEVE_KIND KV_SEAM_STANDIN("the retrieval module is not in the program")
struct RPRetrieveDbiOps {
  RP_RETRIEVE_DBI_OPS(KV_SEAM_MEMBER)
};
inline constexpr RPRetrieveDbiOps rpRetrieveDbiDefaults = {RP_RETRIEVE_DBI_OPS(KV_SEAM_DEFAULT)};
inline RPRetrieveDbiOps rpRetrieveDbiOps = rpRetrieveDbiDefaults;

// SQL selects and unbound tables.
class RPRetrieveDbiSql : public RPRetrieveBase {
 public:
  RPRetrieveDbiSql(RPDataTable* table, RPInstance* instance) : RPRetrieveBase(table, instance) {}
  void Cancel(RPInstance* i) override { rpRetrieveDbiOps.cancel(this, i); }
  std::int16_t Connect(RPInstance* i) override { return rpRetrieveDbiOps.connect(this, i); }
  std::int16_t Disconnect(RPInstance* i) override { return rpRetrieveDbiOps.disconnect(this, i); }
  std::int16_t Execute(RPInstance* i, void* a, std::int32_t repaint, std::int32_t events, std::int32_t rebuild) override {
    return rpRetrieveDbiOps.execute(this, i, a, repaint, events, rebuild);
  }
  std::int32_t GetKind() const override { return RP_RETRIEVE_SQL; }
  void Fetch(RPInstance* i, std::int32_t limit, std::int32_t repaint, std::int32_t events) override {
    rpRetrieveDbiOps.fetch(this, i, limit, repaint, events);
  }
  std::int16_t ReportError(std::int32_t id) override { return rpRetrieveDbiOps.reportError(this, id); }
  std::int16_t ContinueRetrieve(RPInstance* i, std::int32_t all) override {
    return rpRetrieveDbiOps.continueRetrieve(this, i, all);
  }

  // Connection context: instance, transaction in use, cursor block, the
  // statement being run and its length + 1 (words 0, 5, 6, 7 and 8).
  void* connection[9] = {};
  std::u16string statement;  // the text of word 7
};

// Stored procedures: the SQL strategy that answers its own kind.
class RPRetrieveDbiSP : public RPRetrieveDbiSql {
 public:
  using RPRetrieveDbiSql::RPRetrieveDbiSql;
  std::int32_t GetKind() const override { return RP_RETRIEVE_PROCEDURE; }
};

// Web services: the strategy's operations, installed by the web-service
// module when it is linked. Without it a connect and a retrieval fail (-17)
// and nothing is called.
class RPRetrieveWS;
struct RPWSState;
inline void rp_ws_no_destroy(RPRetrieveWS*) {}
inline std::int16_t rp_ws_no_connect(RPRetrieveWS*, RPInstance*) { return -17; }
inline std::int16_t rp_ws_no_execute(RPRetrieveWS*, RPInstance*, void*, std::int32_t, std::int32_t, std::int32_t) {
  return -17;
}
inline void rp_ws_no_fetch(RPRetrieveWS*, RPInstance*, std::int32_t, std::int32_t, std::int32_t) {}
inline std::int16_t rp_ws_no_report(RPRetrieveWS*, std::int32_t) { return 0; }
#define RP_RETRIEVE_WS_OPS(X)                                                                                        \
  X(destroy, void(RPRetrieveWS* self), rp_ws_no_destroy, RP_RETRIEVE_WS_KIND)                                        \
  X(connect, std::int16_t(RPRetrieveWS* self, RPInstance* instance), rp_ws_no_connect, RP_RETRIEVE_WS_KIND)          \
  X(execute,                                                                                                         \
    std::int16_t(RPRetrieveWS* self, RPInstance* instance, void* arguments, std::int32_t repaintRows,                \
                 std::int32_t rowEvents, std::int32_t rebuildCrosstab),                                              \
    rp_ws_no_execute, RP_RETRIEVE_WS_KIND)                                                                           \
  X(fetch,                                                                                                           \
    void(RPRetrieveWS* self, RPInstance* instance, std::int32_t rowLimit, std::int32_t repaintRows,                  \
         std::int32_t rowEvents),                                                                                    \
    rp_ws_no_fetch, RP_RETRIEVE_WS_KIND)                                                                             \
  X(reportError, std::int16_t(RPRetrieveWS* self, std::int32_t messageId), rp_ws_no_report, RP_RETRIEVE_WS_KIND)
#define RP_RETRIEVE_WS_KIND KV_SEAM_STANDIN("the web-service module is not in the program")
struct RPRetrieveWSOps {
  RP_RETRIEVE_WS_OPS(KV_SEAM_MEMBER)
};
inline constexpr RPRetrieveWSOps rpRetrieveWSDefaults = {RP_RETRIEVE_WS_OPS(KV_SEAM_DEFAULT)};
inline RPRetrieveWSOps rpRetrieveWSOps = rpRetrieveWSDefaults;

class RPRetrieveWS : public RPRetrieveBase {
 public:
  RPRetrieveWS(RPInstance* instance, RPDataTable* table, RPWebService* service)
      : RPRetrieveBase(table, instance), service(service) {}
  ~RPRetrieveWS() override { rpRetrieveWSOps.destroy(this); }
  void Cancel(RPInstance*) override {}
  std::int16_t Connect(RPInstance* i) override { return rpRetrieveWSOps.connect(this, i); }
  std::int16_t Disconnect(RPInstance*) override { return 0; }
  // 1 rows retrieved, 0 stopped before the call, -17 failed.
  std::int16_t Execute(RPInstance* i, void* a, std::int32_t repaint, std::int32_t events, std::int32_t rebuild) override {
    return rpRetrieveWSOps.execute(this, i, a, repaint, events, rebuild);
  }
  std::int32_t GetKind() const override { return RP_RETRIEVE_WEBSERVICE; }
  void Fetch(RPInstance* i, std::int32_t limit, std::int32_t repaint, std::int32_t events) override {
    rpRetrieveWSOps.fetch(this, i, limit, repaint, events);
  }
  std::int16_t ReportError(std::int32_t id) override { return rpRetrieveWSOps.reportError(this, id); }
  // A web service's result set cannot be continued.
  std::int16_t ContinueRetrieve(RPInstance*, std::int32_t) override { return -1; }

  RPWebService* service;
  // The runtime, the engine object and the last call's result (the module's).
  RPWSState* state = nullptr;
};

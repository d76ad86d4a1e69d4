#pragma once
// Retrieval strategies: how the rows of a report's data table are fetched.
// The report's data-source object owns one strategy, chosen by the data
// table's data-source kind (none for a table without a data source).
#include <cstdint>
#include <string>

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
// when it is linked (without it they do nothing and retrieve nothing).
struct RPRetrieveDbiOps {
  void (*cancel)(RPRetrieveDbiSql* self, RPInstance* instance);
  std::int16_t (*connect)(RPRetrieveDbiSql* self, RPInstance* instance);
  std::int16_t (*disconnect)(RPRetrieveDbiSql* self, RPInstance* instance);
  std::int16_t (*execute)(RPRetrieveDbiSql* self, RPInstance* instance, void* arguments, std::int32_t repaintRows,
                          std::int32_t rowEvents, std::int32_t rebuildCrosstab);
  void (*fetch)(RPRetrieveDbiSql* self, RPInstance* instance, std::int32_t rowLimit, std::int32_t repaintRows,
                std::int32_t rowEvents);
  std::int16_t (*reportError)(RPRetrieveDbiSql* self, std::int32_t messageId);
  std::int16_t (*continueRetrieve)(RPRetrieveDbiSql* self, RPInstance* instance, std::int32_t allRows);
};
inline RPRetrieveDbiOps rpRetrieveDbiOps{};

// SQL selects and unbound tables.
class RPRetrieveDbiSql : public RPRetrieveBase {
 public:
  RPRetrieveDbiSql(RPDataTable* table, RPInstance* instance) : RPRetrieveBase(table, instance) {}
  void Cancel(RPInstance* i) override {
    if (rpRetrieveDbiOps.cancel) rpRetrieveDbiOps.cancel(this, i);
  }
  std::int16_t Connect(RPInstance* i) override { return rpRetrieveDbiOps.connect ? rpRetrieveDbiOps.connect(this, i) : 0; }
  std::int16_t Disconnect(RPInstance* i) override {
    return rpRetrieveDbiOps.disconnect ? rpRetrieveDbiOps.disconnect(this, i) : 0;
  }
  std::int16_t Execute(RPInstance* i, void* a, std::int32_t repaint, std::int32_t events, std::int32_t rebuild) override {
    return rpRetrieveDbiOps.execute ? rpRetrieveDbiOps.execute(this, i, a, repaint, events, rebuild) : 0;
  }
  std::int32_t GetKind() const override { return RP_RETRIEVE_SQL; }
  void Fetch(RPInstance* i, std::int32_t limit, std::int32_t repaint, std::int32_t events) override {
    if (rpRetrieveDbiOps.fetch) rpRetrieveDbiOps.fetch(this, i, limit, repaint, events);
  }
  std::int16_t ReportError(std::int32_t id) override {
    return rpRetrieveDbiOps.reportError ? rpRetrieveDbiOps.reportError(this, id) : 0;
  }
  std::int16_t ContinueRetrieve(RPInstance* i, std::int32_t all) override {
    return rpRetrieveDbiOps.continueRetrieve ? rpRetrieveDbiOps.continueRetrieve(this, i, all) : 0;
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
struct RPRetrieveWSOps {
  void (*destroy)(RPRetrieveWS* self);
  std::int16_t (*connect)(RPRetrieveWS* self, RPInstance* instance);
  std::int16_t (*execute)(RPRetrieveWS* self, RPInstance* instance, void* arguments, std::int32_t repaintRows,
                          std::int32_t rowEvents, std::int32_t rebuildCrosstab);
  void (*fetch)(RPRetrieveWS* self, RPInstance* instance, std::int32_t rowLimit, std::int32_t repaintRows,
                std::int32_t rowEvents);
  std::int16_t (*reportError)(RPRetrieveWS* self, std::int32_t messageId);
};
inline RPRetrieveWSOps rpRetrieveWSOps{};

class RPRetrieveWS : public RPRetrieveBase {
 public:
  RPRetrieveWS(RPInstance* instance, RPDataTable* table, RPWebService* service)
      : RPRetrieveBase(table, instance), service(service) {}
  ~RPRetrieveWS() override {
    if (rpRetrieveWSOps.destroy) rpRetrieveWSOps.destroy(this);
  }
  void Cancel(RPInstance*) override {}
  std::int16_t Connect(RPInstance* i) override { return rpRetrieveWSOps.connect ? rpRetrieveWSOps.connect(this, i) : -17; }
  std::int16_t Disconnect(RPInstance*) override { return 0; }
  // 1 rows retrieved, 0 stopped before the call, -17 failed.
  std::int16_t Execute(RPInstance* i, void* a, std::int32_t repaint, std::int32_t events, std::int32_t rebuild) override {
    return rpRetrieveWSOps.execute ? rpRetrieveWSOps.execute(this, i, a, repaint, events, rebuild) : -17;
  }
  std::int32_t GetKind() const override { return RP_RETRIEVE_WEBSERVICE; }
  void Fetch(RPInstance* i, std::int32_t limit, std::int32_t repaint, std::int32_t events) override {
    if (rpRetrieveWSOps.fetch) rpRetrieveWSOps.fetch(this, i, limit, repaint, events);
  }
  std::int16_t ReportError(std::int32_t id) override {
    return rpRetrieveWSOps.reportError ? rpRetrieveWSOps.reportError(this, id) : 0;
  }
  // A web service's result set cannot be continued.
  std::int16_t ContinueRetrieve(RPInstance*, std::int32_t) override { return -1; }

  RPWebService* service;
  // The runtime, the engine object and the last call's result (the module's).
  RPWSState* state = nullptr;
};

#pragma once
// Retrieval strategies: how the rows of a report's data table are fetched.
// The report's data-source object owns one strategy, chosen by the data
// table's data-source kind (none for a table without a data source).
#include <cstdint>

struct RPInstance;
struct RPDataTable;
struct RPWebService;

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

// SQL selects and unbound tables. The statement operations do nothing yet.
class RPRetrieveDbiSql : public RPRetrieveBase {
 public:
  RPRetrieveDbiSql(RPDataTable* table, RPInstance* instance) : RPRetrieveBase(table, instance) {}
  void Cancel(RPInstance*) override {}
  std::int16_t Connect(RPInstance*) override { return 0; }
  std::int16_t Disconnect(RPInstance*) override { return 0; }
  std::int16_t Execute(RPInstance*, void*, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
  std::int32_t GetKind() const override { return RP_RETRIEVE_SQL; }
  void Fetch(RPInstance*, std::int32_t, std::int32_t, std::int32_t) override {}
  std::int16_t ReportError(std::int32_t) override { return 0; }
  std::int16_t ContinueRetrieve(RPInstance*, std::int32_t) override { return 0; }

  // Connection context: instance, transaction in use, cursor block, the
  // statement being run and its length + 1 (words 0, 5, 6, 7 and 8).
  void* connection[9] = {};
};

// Stored procedures: the SQL strategy that answers its own kind.
class RPRetrieveDbiSP : public RPRetrieveDbiSql {
 public:
  using RPRetrieveDbiSql::RPRetrieveDbiSql;
  std::int32_t GetKind() const override { return RP_RETRIEVE_PROCEDURE; }
};

// Web services: no runtime on this system, so nothing is retrieved.
class RPRetrieveWS : public RPRetrieveBase {
 public:
  RPRetrieveWS(RPInstance* instance, RPDataTable* table, RPWebService* service)
      : RPRetrieveBase(table, instance), service(service) {}
  void Cancel(RPInstance*) override {}
  std::int16_t Connect(RPInstance*) override { return 0; }
  std::int16_t Disconnect(RPInstance*) override { return 0; }
  std::int16_t Execute(RPInstance*, void*, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
  std::int32_t GetKind() const override { return RP_RETRIEVE_WEBSERVICE; }
  void Fetch(RPInstance*, std::int32_t, std::int32_t, std::int32_t) override {}
  std::int16_t ReportError(std::int32_t) override { return 0; }
  std::int16_t ContinueRetrieve(RPInstance*, std::int32_t) override { return 0; }

  RPWebService* service;
};

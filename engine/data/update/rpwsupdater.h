#pragma once
// Writing a report's changes through web-service methods: every deleted,
// new or modified row becomes one call of the delete, insert or update
// method, made through the table's web-service runtime; the method's
// argument mapping gives its parameters, and output parameters come back
// into the row. There is no transaction, no SQL and no row-count check: a
// failed call is reported as a web-service error and ends the update.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/definition/rprecords.h"

class RPDataBuffer;
class RPWSEngine;
class RPWSRuntime;

class RPWebServiceUpdater {
 public:
  // The runtime's method objects 1 (insert), 2 (update) and 3 (delete) make
  // the calls; the settings of its object 0 (retrieval) are copied to them.
  RPWebServiceUpdater(RPInstance* instance, RPDataTable* table, RPWSRuntime* runtime);

  // 0 when every row was written; -17 when a pass failed (reported). With
  // keepFlags 0 the rows' update flags are reset afterwards. Nothing can be
  // taken back at the service, so after a failure every row this run wrote
  // keeps its written mark and loses its update flags (a deleted one leaves
  // the delete buffer) whatever keepFlags says: a later run sends only the
  // rows not yet written.
  std::int32_t Run(std::int32_t keepFlags);
  // Over one buffer: 0, or the failing result.
  std::int32_t DeletePass(RPDataBuffer* buffer);
  std::int32_t WritePass(RPDataBuffer* buffer);
  // One row's call: parameters set, method invoked, results copied back;
  // the runtime's result (0 success). Nothing (0) without a method object.
  std::int32_t DeleteRow(RPDataBuffer* buffer, std::int32_t row, RPWSEngine* method);
  std::int32_t InsertRow(RPDataBuffer* buffer, std::int32_t row, RPWSEngine* method);
  std::int32_t UpdateRow(RPDataBuffer* buffer, std::int32_t row, RPWSEngine* method);

  void SetParameters(const RPMethod* method, RPDataBuffer* buffer, std::int32_t row, RPWSEngine* engine);
  // Parameter p of the web-service type from an item of the column type, or
  // from the expression evaluated for the row; a pair the engine takes no
  // value of sets nothing.
  void SetParameterFromValue(RPWSEngine* engine, std::int32_t p, std::uint8_t columnType, std::int32_t wsType,
                             const void* value);
  void SetParameterFromExpression(RPWSEngine* engine, std::int32_t p, std::int32_t wsType, RPAttrValue* expression,
                                  RPDataBuffer* buffer, std::int32_t row);
  void CopyResults(const RPMethod* method, RPDataBuffer* buffer, std::int32_t row, RPWSEngine* engine);

  std::int32_t inserted = 0;
  std::int32_t updated = 0;
  std::int32_t deleted = 0;

 private:
  // The method object of the kind made ready for the method's calls: its
  // assembly, class and method loaded, the retrieval's settings copied,
  // connected. None when the runtime has no object of the kind (the pass
  // calls nothing); *failed after a failure, which is reported.
  RPWSEngine* PrepareMethod(std::int32_t kind, const RPMethod* method, RPDataBuffer* buffer, bool* failed);
  std::int32_t CallRow(std::int32_t op, RPDataBuffer* buffer, std::int32_t row, RPWSEngine* engine);
  // The failure reported after the written rows were settled.
  void Report(const char16_t* operation, std::int32_t row, RPDataBuffer* buffer, const RPWebService* service,
              const RPWSEngine* engine);
  void MarkWritten(RPDataBuffer* buffer, std::int32_t row);
  void SettleWritten();

  RPInstance* r_;
  RPDataTable* t_;
  RPWSRuntime* runtime_;
  std::vector<std::pair<RPDataBuffer*, RPRow*>> written_;  // by this run, in order
};

// The update through web-service methods, as the update driver runs it: the
// table's runtime (one made for this update when the table retrieves
// otherwise), the method objects of the three operations made, the updater
// run. 0, or -17.
std::int32_t rpWSUpdate(RPInstance* instance, std::int32_t keepFlags);

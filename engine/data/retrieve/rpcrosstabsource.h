#pragma once
// The source table of a crosstab's retrieval (a report of the crosstab style
// without a crosstab object fetches its rows as any report does): while it
// is in place it is the strategy's and the instance's table; the crosstab's
// own table comes back when the rows were fetched (the report's CalcData
// installs it with the crosstab made from them) or when the retrieval
// failed.
#include <cstdint>

#include "base/containers/shlist.h"
#include "engine/definition/rpretrieve.h"

// How the crosstab style gives a source table made from a description the
// types that the report's definition declares for its columns (the crosstab
// style installs it): a database that describes a computed column only as
// text would otherwise leave the crosstab's numeric values text. Without it
// the described types stay.
using RPCrosstabSourceTyper = void (*)(RPInstance* crosstab, RPDataTable* source, const RPDataTable* own);
// Installs the typer; gives the previous one.
RPCrosstabSourceTyper rpSetCrosstabSourceTyper(RPCrosstabSourceTyper typer);

class RPCrosstabSource {
 public:
  // Active for a crosstab retrieval of a report that has a crosstab object.
  RPCrosstabSource(RPRetrieveBase* strategy, RPInstance* instance, bool crosstab);
  ~RPCrosstabSource();
  RPCrosstabSource(const RPCrosstabSource&) = delete;
  RPCrosstabSource& operator=(const RPCrosstabSource&) = delete;

  // The source table made from the described columns (the names generated
  // as for that many tables) and put in place; false when it cannot be.
  bool Begin(shlist* described, std::int32_t tables);
  // The crosstab built from the fetched rows; false when the report is gone.
  bool Calculate();

  const bool active;

 private:
  RPRetrieveBase* self_;
  RPInstance* r_;
  RPDataTable* own_;
  RPDataTable* source_ = nullptr;
};

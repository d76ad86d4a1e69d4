#pragma once
// What the data store asks of the report window and its object while rows
// are fetched or written: message pumping, the wait cursor, message boxes,
// whether the report still exists after control left the engine, argument
// and criteria prompts, repainting, the reports that share the data, the
// in-place editor, the update flags of the rows and the blob and crosstab
// readers and writers. The defaults use the platform (pumping, cursor, box)
// or do nothing; the window layer installs its own.
#include <cstdint>
#include <string>

#include "base/seams/seams.h"

struct RPInstance;
struct RPRetrieveArgs;
struct KvDbRequest;
class RPDataBuffer;

class RPDataServices {
 public:
  virtual ~RPDataServices() = default;
  // Takes and dispatches the thread's waiting messages; true when a quit
  // message was among them (it is posted again for the outer loop).
  virtual bool PumpMessages(RPInstance* instance);
  // Shows the wait cursor; the cursor to put back.
  virtual void* BeginWait(RPInstance* instance);
  virtual void EndWait(RPInstance* instance, void* previous);
  virtual std::int32_t MessageBox(RPInstance* instance, const char16_t* text, const char16_t* title,
                                  std::uint32_t style);
  // False once the report has been destroyed (by a script run from a
  // notification, a dispatched message or while a box was up).
  virtual bool InstanceAlive(RPInstance* instance);
  // Asks the user for the retrieval arguments: true when the prompt filled
  // the arguments (their values stay the prompt's until the next prompt).
  virtual bool PromptArguments(RPInstance* instance, RPRetrieveArgs** arguments) {
    (void)instance; (void)arguments;
    return false;
  }
  // Asks the user for retrieval criteria: true with the SELECT that the
  // retrieval runs in place of the report's (a new text of the instance's
  // pool), false when refused or when nothing can ask (the retrieval stops).
  virtual bool PromptCriteria(RPInstance* instance, char16_t** select) {
    (void)instance; (void)select;
    return false;
  }
  // The query-mode object's criteria and sort texts for the next
  // retrieval: false when the report holds no query-mode criteria. The
  // base asks the query-mode object of the instance layer (none: false).
  virtual bool QueryTexts(RPInstance* instance, std::u16string* criteria, std::u16string* sort);
  // Lets the drop-down child reports of the report's columns retrieve on
  // the report's transaction.
  virtual void RetrieveDropDownReports(RPInstance* instance) { (void)instance; }
  // Whether the report's bands are higher than its page.
  virtual bool BandsExceedPage(RPInstance* instance) { (void)instance; return false; }
  // Rows changed: lay out and repaint.
  virtual void Refresh(RPInstance* instance) { (void)instance; }
  // After a retrieval: the rows show from the top and the first row is the
  // current row, with the editor on its first editable cell (no owner is
  // asked).
  virtual void ShowFromFirstRow(RPInstance* instance) { (void)instance; }
  // Passes the rows on to the reports that share the data (as the fetch
  // loop shows them, and after rows changed).
  virtual void RowsToSharers(RPInstance* instance) { (void)instance; }
  // The reports that share the data take over the rows after a retrieval,
  // a filter, a continued retrieval or a change blob, and show them again
  // from the top, their editors at the row (from 1).
  virtual void NotifySharers(RPInstance* instance, std::int32_t row) { (void)instance; (void)row; }
  // An item of a row (0-based) changed: repaint it and the objects that
  // depend on it. The base refreshes the objects of the column's dependency
  // list for the row.
  virtual void RepaintItem(RPInstance* instance, std::int32_t row, std::int32_t column);
  // Accepts the text pending in the in-place editor: false when it is refused.
  virtual bool AcceptText(RPInstance* instance) { (void)instance; return true; }
  // The text the in-place editor holds; false when there is no editor.
  virtual bool EditorText(RPInstance* instance, std::u16string* text) { (void)instance; (void)text; return false; }
  // Clears the update flags of every row; false lets the data store do it
  // itself.
  virtual bool ResetUpdate(RPInstance* instance) { (void)instance; return false; }
  // The blob values of one fetched row (row index from 0): 1 read, 0 failed
  // (the block's result code tells whether only the data ended). The base
  // asks the reader of each kind of object that shows a blob column of the
  // report (RPBlobColumnIO).
  virtual std::int32_t ReadBlobs(RPInstance* instance, KvDbRequest* block, std::int32_t row);
  // The blob values of one written row: 1 written, 0 failed with the text
  // of the failed statement in *statement. The base asks the writers as
  // ReadBlobs asks the readers.
  virtual std::int32_t WriteBlobs(RPInstance* instance, KvDbRequest* block, RPDataBuffer* buffer, std::int32_t row,
                                  std::u16string* statement);
  // The crosstab's source rows after a retrieval (crosstab style only).
  virtual void BuildCrosstab(RPInstance* instance, std::int32_t rebuild) { (void)instance; (void)rebuild; }
  // While a crosstab is rebuilt its window shows the picture it had when
  // the retrieval started: taken, then dropped (the drop never reads the
  // instance, which may be gone by then). The base has no windows.
  virtual void CrosstabSnapshot(RPInstance* instance, bool take) { (void)instance; (void)take; }
};

// The reader and writer of the blob columns shown by one kind of object
// (table blobs, ink pictures), installed by the layer that owns the
// objects; column 0 means every column of that kind. Both answer 1, or 0
// after a failure reported in the block (the writer leaves the failed
// statement's text). A report with such a column but no reader or writer
// for its kind fails its blob reads and writes.
// X(entry, type, default, kind); none until the OLE columns and the ink pictures install theirs.
#define RP_BLOB_COLUMN_IO(X)                                                                                         \
  X(read, std::int32_t(RPInstance* instance, KvDbRequest* block, std::int32_t row, std::int32_t column),             \
    nullptr, KV_SEAM_STANDIN("the blob columns of that kind are not in the program"))                                \
  X(write,                                                                                                           \
    std::int32_t(RPInstance* instance, KvDbRequest* block, RPDataBuffer* buffer, std::int32_t row,                   \
      std::int32_t column, std::u16string* statement),                                                               \
    nullptr, KV_SEAM_STANDIN("the blob columns of that kind are not in the program"))                                \
  /* After the update: every cell of the kind counts as unchanged again. */                                          \
  X(reset, void(RPInstance* instance),                                                                               \
    nullptr, KV_SEAM_STANDIN("the blob columns of that kind are not in the program"))

struct RPBlobColumnIO {
  RP_BLOB_COLUMN_IO(KV_SEAM_MEMBER)
};
void rpSetBlobColumnIO(std::uint8_t objectKind, const RPBlobColumnIO& io);
// The reset of every installed kind, for the update's reset of the rows.
void rpResetBlobColumns(RPInstance* instance);

RPDataServices* rpSetDataServices(RPDataServices* services);
RPDataServices& rpDataServices();

// The check after control left the engine: true (and the loss remembered
// for the thread) when the report no longer exists; the caller then leaves
// at once without touching the instance, its table or its strategy.
bool rpInstanceLost(RPInstance* instance);
// Whether an operation on this thread lost its report since the flag was
// last taken; rpTakeInstanceLost also clears it (the drivers take it at
// their start and end).
bool rpInstanceWasLost();
bool rpTakeInstanceLost();

// Shows the wait cursor while it lives (when the report has a window).
class RPWaitCursor {
 public:
  explicit RPWaitCursor(RPInstance* instance);
  ~RPWaitCursor();
  RPWaitCursor(const RPWaitCursor&) = delete;
  RPWaitCursor& operator=(const RPWaitCursor&) = delete;

 private:
  RPInstance* instance_;
  void* previous_ = nullptr;
  bool shown_ = false;
};

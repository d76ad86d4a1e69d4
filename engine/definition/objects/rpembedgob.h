#pragma once
// The objects that embed something the report does not draw itself: the
// nested report (kind 11, statement "report"), the crosstab definition
// (kind 10, "crosstab"), the table blob (kind 8, "tableblob") and the ink
// picture (kind 15, "inkpic"); and the two services they reach outside the
// definition: the nested-report run time (child reports made, retrieved and
// laid out per master row) and the control sites of OLE objects and ink
// controls. Neither service exists in this engine yet: until one is
// installed, the base answers as a report without it, and every request
// that needs it fails (a child name cannot be proved, a control answers the
// missing-site code).
#include <cstdint>
#include <string>

#include "engine/definition/objects/rpgobclass.h"
#include "engine/definition/rpobject.h"

// ---------------------------------------------------------------- nested report

// RPReportDef::nestFlags.
inline constexpr std::uint16_t RP_NEST_NEWPAGE = 1u << 15;
inline constexpr std::uint16_t RP_NEST_TRAIL_FOOTER = 1u << 14;
inline constexpr std::uint16_t RP_NEST_SHOWBACKGROUND = 1u << 13;

// The retrieval arguments of a child report, in argument order (4 + 4 x n
// bytes in the image): expressions of any type.
struct RPNestArguments {
  std::uint16_t count;
  RPAttrValue* values[];
};

// A nested report object (140 bytes in the image).
struct RPReportDef : RPObjectDef {
  RPAttrValue* x;                      // 88
  RPAttrValue* y;                      // 92
  RPAttrValue* height;                 // 96
  RPAttrValue* width;                  // 100
  RPAttrValue* border;                 // 104
  char16_t* criteria;                  // 108
  char16_t* dataObject;                // 112: the child definition's name
  std::int32_t runtimeRow;             // 116: the run time's row value; 0 when compiled
  RPNestArguments* arguments;          // 120
  std::uint16_t sequence;              // 124: 1-based among the nested reports of its band kind
  std::uint16_t nestFlags;             // 126
  RPAttrValue* accessibleName;         // 128
  RPAttrValue* accessibleDescription;  // 132
  std::int32_t accessibleRole;         // 136
};

// The state bits of a row's nested-data entry.
inline constexpr std::uint8_t RP_NESTED_RELAYOUT = 1u << 7;
inline constexpr std::uint8_t RP_NESTED_REMAKE = 1u << 3;

// A row's nested-data entry for one nested report object (80 bytes in the
// run time's records).
struct RPNestedEntry {
  RPInstance* child;
  void* window;           // the child's window, none when it has none
  RPObjectDef* owner;     // the nested report definition
  std::int32_t row;
  std::int32_t runtimeRow;
  std::uint8_t state;
  std::uint8_t reserved[3];
  std::int32_t layout[12];  // the run time's layout words
};

// The nested-report run time as the definition reaches it.
class RPNestedRuntime {
 public:
  virtual ~RPNestedRuntime() = default;
  // True when the name is a report definition of the report's libraries or
  // a report file (the loaded definition is freed at once). The base has no
  // loader: nothing can be proved to exist.
  virtual bool ChildExists(RPInstance* instance, const char16_t* name) {
    (void)instance; (void)name; return false;
  }
  // The row's nested-data entry for the object (index: sequence less one);
  // none when the row has none.
  virtual RPNestedEntry* RowEntry(RPRowpane* report, std::int16_t index, std::int32_t row, RPBandDef* band,
                                  RPReportDef* definition) {
    (void)report; (void)index; (void)row; (void)band; (void)definition; return nullptr;
  }
  // Whether the entry's child holds rows; its retrieval state reset unless
  // its data table forbids it.
  virtual bool ChildHasRows(RPNestedEntry* entry) { (void)entry; return false; }
  virtual void ResetChildRetrieve(RPNestedEntry* entry) { (void)entry; }
  // The entry taken out of its row's list and freed.
  virtual void RemoveEntry(RPRowpane* report, RPBandDef* band, std::int32_t row, RPNestedEntry* entry) {
    (void)report; (void)band; (void)row; (void)entry;
  }
  virtual void DestroyChildWindow(RPNestedEntry* entry) { (void)entry; }
  // The object leaves the run time's list; the run-time block is freed.
  virtual void Forget(RPRowpane* report, RPReportDef* definition) { (void)report; (void)definition; }
  virtual void FreeRuntimeBlock(RPRowpane* report) { (void)report; }
  // The nested reports laid out again.
  virtual void Refresh(RPRowpane* report) { (void)report; }
  // The laid-out height of the row's child in pixels; 0 when no nested
  // heights are computed, -1 when the child cannot be made (the base: it
  // cannot be made).
  virtual std::int32_t ChildHeight(RPInstance* instance, RPReportDef* definition, std::int32_t row) {
    (void)instance; (void)definition; (void)row; return -1;
  }
  // The nested instance of a master row (from 0) for the object, made
  // (with its rows retrieved when asked) when the row has none; *kept says
  // whether the run time keeps it past the caller's hold, which Release
  // lets go. The base cannot make one: none.
  virtual RPInstance* Acquire(RPRowpane* report, RPReportDef* definition, std::int32_t row, bool retrieve,
                              bool* kept) {
    (void)report; (void)definition; (void)row; (void)retrieve;
    if (kept) *kept = false;
    return nullptr;
  }
  virtual void Release(RPRowpane* report, RPReportDef* definition, std::int32_t row, RPInstance* nested) {
    (void)report; (void)definition; (void)row; (void)nested;
  }
  // The child's vertical extent for the row; 0 without a layout.
  virtual std::int32_t ChildExtent(RPInstance* instance, RPReportDef* definition, std::int32_t row) {
    (void)instance; (void)definition; (void)row; return 0;
  }
};

// Installs the run time (none restores the base) and answers the previous one.
RPNestedRuntime* rpSetNestedRuntime(RPNestedRuntime* runtime);
RPNestedRuntime& rpNestedRuntime();

// Reads an argument list, after "=" (its opening parenthesis next): the
// list, or none for "()" or on failure (the error flag set).
RPNestArguments* rpParseNestArguments(RPCompileContext* context, std::int16_t* error);
// The written form of a list; "?" for none or an empty one.
std::u16string rpWriteNestArguments(RPRequestContext* context, const RPNestArguments* arguments);
void rpFreeNestArguments(RPCompileContext* context, RPNestArguments** slot);

// The child instances of a nested report object after its child changed
// (reset) or when it goes (discard).
enum class RPNestedReset : std::uint8_t { Discard, Reset };
void rpResetNestedInstances(RPRowpane* report, RPReportDef* definition, RPNestedReset mode);

extern const RPKeyword rpReportGobKeywords[27];

class RPReportGob final : public RPGob {
 public:
  explicit RPReportGob(RPReportDef* definition);
  RPReportDef* Def() const { return static_cast<RPReportDef*>(definition); }

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitReport(this) : 0; }
  void Destroy(RPRequestContext* request) override;
  void RecompileExpressions(RPInstance* instance) override;
  void FreeExpressions(RPRequestContext* request) override;
  std::int32_t GetX(RPInstance* instance) override;
  std::int32_t GetY(RPInstance* instance) override;
  std::int32_t GetWidth(RPInstance* instance) override;
  std::int32_t GetHeight(RPInstance* instance) override;
  std::int32_t NeededHeight(RPInstance* instance) override;
  std::int32_t GetSlidY(RPInstance* instance) override;
  std::int32_t GetDesignX(RPInstance* instance) override;
  std::int32_t GetDesignWidth(RPInstance* instance) override;
  std::uint32_t DefinitionSize() const override { return 140; }
  void InvalidateAttributes() override;

  RPGobFields Fields() const;
};

// ---------------------------------------------------------------- crosstab definition

extern const RPKeyword rpCrosstabGobKeywords[9];

class RPCrosstabGob final : public RPGob {
 public:
  explicit RPCrosstabGob(RPCrosstabDef* definition) : RPGob(definition) {}
  RPCrosstabDef* Def() const { return static_cast<RPCrosstabDef*>(definition); }

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override {
    (void)context; (void)path; return 1;
  }
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitCrosstab(this) : 0; }
  void Destroy(RPRequestContext* request) override { (void)request; }
  void RecompileExpressions(RPInstance* instance) override { (void)instance; }
  void GetXAndWidth(RPInstance* instance, std::int32_t out[4]) override { (void)instance; (void)out; }
  std::uint32_t DefinitionSize() const override { return 128; }
};

// ---------------------------------------------------------------- control sites

// Site request and control codes of the OLE container.
inline constexpr std::int32_t KVROI_NO_SITE = -4008;
inline constexpr std::int32_t KVROI_NO_RECORD = -4074;

// Object data taken from a site: the bytes, their count and the memory
// block that holds them.
struct KVROIBinary {
  void* data;
  std::uint32_t count;
  void* memory;
};

// A draw request of a site: the rectangle, the device context and the
// window drawn for.
struct KVROIDraw {
  std::int32_t rect[4];
  void* deviceContext;
  void* window;
};

// An activation request: the window, the rectangle and the verb.
struct KVROIActivation {
  void* window;
  std::int32_t rect[4];
  std::int32_t verb;
};

// A live ink-picture control of the presentation layer: the column it
// shows and its size word (-1: to be measured again).
struct RPInkControl {
  std::int16_t column;
  void* control;
  std::int32_t size;
};

// The control sites of OLE objects and ink pictures, and the ink controls
// that the presentation layer keeps for a report. The base has no OLE
// container: every site call answers KVROI_NO_SITE (or 0 where 0 means
// failure) and there are no live controls.
class RPControlSites {
 public:
  virtual ~RPControlSites() = default;
  virtual std::int32_t GetBinary(void* site, KVROIBinary* out) {
    (void)site; if (out) *out = KVROIBinary{}; return KVROI_NO_SITE;
  }
  virtual void FreeBinary(void* site, KVROIBinary* record) { (void)site; (void)record; }
  // A block of a 32-bit count and the bytes.
  virtual std::int32_t SetBinary(void* site, const void* block) { (void)site; (void)block; return KVROI_NO_SITE; }
  virtual std::int32_t HasBinary(void* site, std::int32_t* has) {
    (void)site; if (has) *has = 0; return KVROI_NO_SITE;
  }
  virtual void Destroy(void* site) { (void)site; }
  virtual void DrawMode(void* site, std::int32_t on) { (void)site; (void)on; }
  virtual void Show(void* site, const KVROIDraw* draw) { (void)site; (void)draw; }
  virtual void Clear(void* site) { (void)site; }
  virtual void SetDisplayName(void* site, const char16_t* name) { (void)site; (void)name; }
  // 0 on failure.
  virtual std::int32_t Activate(void* site, const KVROIActivation* activation) {
    (void)site; (void)activation; return 0;
  }
  // A setting of an ink picture: its id and a reference to the value.
  virtual std::int32_t UpdateInkPic(void* control, std::int32_t setting, const void* value) {
    (void)control; (void)setting; (void)value; return KVROI_NO_SITE;
  }
  // The report's ink-control list.
  virtual std::int32_t InkControlCount(RPInstance* instance) { (void)instance; return 0; }
  virtual RPInkControl* InkControl(RPInstance* instance, std::int32_t index) {
    (void)instance; (void)index; return nullptr;
  }
  // The control window's in-place ink activation of a control.
  virtual void InkActivate(RPInstance* instance, RPInkControl* control) { (void)instance; (void)control; }
  // The cursor code of a pointer name for the current row.
  virtual std::int32_t CursorCode(RPInstance* instance, const RPAttrValue* pointer) {
    (void)instance; (void)pointer; return 0;
  }
};

RPControlSites* rpSetControlSites(RPControlSites* sites);
RPControlSites& rpControlSites();

// ---------------------------------------------------------------- table blob and ink picture

// A table blob (168 bytes in the image).
struct RPTableBlobDef : RPObjectDef {
  RPAttrValue* x;                      // 88
  RPAttrValue* y;                      // 92
  RPAttrValue* height;                 // 96
  RPAttrValue* width;                  // 100
  char16_t* table;                     // 104
  char16_t* keyClause;                 // 108
  RPAttrValue* templateFile;           // 112
  RPAttrValue* oleClass;               // 116
  RPAttrValue* clientName;             // 120
  RPAttrValue* border;                 // 124
  std::int16_t id;                     // 128: 1-based column
  std::int16_t reserved130;            // 130
  RPAttrValue* accessibleName;         // 132
  RPAttrValue* accessibleDescription;  // 136
  std::int32_t accessibleRole;         // 140
  std::uint32_t reserved144[2];        // 144
  std::uint32_t drawMode;              // 152: bits 0 to 3
  std::uint32_t reserved156[3];        // 156
};

// An ink picture (240 bytes in the image); its pointer is kept at 164, the
// header's stays empty.
struct RPInkPicDef : RPObjectDef {
  RPAttrValue* x;                      // 88
  RPAttrValue* y;                      // 92
  RPAttrValue* height;                 // 96
  RPAttrValue* width;                  // 100
  char16_t* table;                     // 104
  char16_t* keyClause;                 // 108
  RPAttrValue* backImage;              // 112
  RPAttrValue* border;                 // 116
  std::int16_t id;                     // 120
  std::int16_t rowInDetail;            // 122: counted from 0
  std::int32_t autoErase;              // 124
  std::int32_t backColor;              // 128
  std::int16_t collectionMode;         // 132
  std::int16_t editMode;               // 134
  std::int32_t dynamicRendering;       // 136
  std::int32_t enabled;                // 140
  std::int32_t eraserWidth;            // 144
  std::int32_t highContrastInk;        // 148
  std::int32_t inkEnabled;             // 152
  std::int32_t marginX;                // 156
  std::int32_t marginY;                // 160
  RPAttrValue* inkPointer;             // 164
  std::int16_t eraserMode;             // 168
  std::int16_t pictureSizeMode;        // 170
  std::int32_t antiAliased;            // 172
  std::int32_t ignorePressure;         // 176
  std::int32_t inkColor;               // 180
  std::int32_t inkHeight;              // 184
  std::int32_t inkWidth;               // 188
  std::int16_t penTip;                 // 192
  std::int16_t transparency;           // 194
  std::uint32_t reserved196[2];        // 196
  RPAttrValue* accessibleName;         // 204
  RPAttrValue* accessibleDescription;  // 208
  std::int32_t accessibleRole;         // 212
  std::uint32_t reserved216[6];        // 216
};

extern const RPKeyword rpTableBlobKeywords[27];
extern const RPKeyword rpInkPicKeywords[48];

// What the table blob and the ink picture share: the box, the column link,
// the table and key clause.
class RPBlobGobBase : public RPGob {
 public:
  using RPGob::RPGob;
  std::int32_t GetX(RPInstance* instance) override;
  std::int32_t GetY(RPInstance* instance) override;
  std::int32_t GetWidth(RPInstance* instance) override;
  std::int32_t GetHeight(RPInstance* instance) override;
  std::int32_t GetDesignX(RPInstance* instance) override;
  std::int32_t GetDesignWidth(RPInstance* instance) override;
  void InvalidateAttributes() override;
  void FreeExpressions(RPRequestContext* request) override;

 protected:
  virtual RPAttrValue** Box() const = 0;  // x, y, height, width in a row
};

class RPTableBlobGob final : public RPBlobGobBase {
 public:
  explicit RPTableBlobGob(RPTableBlobDef* definition);
  RPTableBlobDef* Def() const { return static_cast<RPTableBlobDef*>(definition); }

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitTableBlob(this) : 0; }
  void Destroy(RPRequestContext* request) override;
  void RecompileExpressions(RPInstance* instance) override;
  std::uint32_t DefinitionSize() const override { return 168; }
  RPGobFields Fields() const;

 protected:
  RPAttrValue** Box() const override { return &Def()->x; }
};

class RPInkPicGob final : public RPBlobGobBase {
 public:
  explicit RPInkPicGob(RPInkPicDef* definition);
  RPInkPicDef* Def() const { return static_cast<RPInkPicDef*>(definition); }

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitInkPic(this) : 0; }
  void Destroy(RPRequestContext* request) override;
  void RecompileExpressions(RPInstance* instance) override;
  std::uint32_t DefinitionSize() const override { return 240; }
  RPGobFields Fields() const;

 protected:
  RPAttrValue** Box() const override { return &Def()->x; }

 private:
  // The setting sent to the live control of the object's column.
  void SendSetting(RPRequestContext* context, std::int32_t setting, const void* value);
};

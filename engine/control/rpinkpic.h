#pragma once
// Ink picture cells: per row and column of a blob column shown by an ink
// picture object, the ink picture control of the virtual machine's OLE
// layer with the cell's ink and background picture, and the control site
// through which the control talks back. The OLE layer is reached through
// RPInkPictureLayer: by default kvvm's ink-picture operations, bound by name
// once kvvm is loaded. Its base, which answers while kvvm is missing, has
// no ink component: creation fails (and with it every later ink picture of
// the process), nothing else is done.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rprecords.h"
#include "platform/gdi/types.h"
#include "base/contracts/iroiclientsite.h"

// Ink data up to this many bytes stay in memory; larger ones go to a
// temporary file.
inline constexpr std::uint32_t RP_INK_IN_MEMORY = 10240;
// The control's properties the engine updates.
inline constexpr std::int32_t RP_INK_EDIT_MODE = 26, RP_INK_MOUSE_POINTER = 34;
// The size word of a live control (RPInkControl::size).
inline constexpr std::int32_t RP_INK_SIZE_MEASURE = -1, RP_INK_SIZE_REDRAW = 0, RP_INK_SIZE_KEPT = 1;

// The creation record of a control: the class name and a second name.
struct RPInkCreateRecord {
  const char16_t* className = u"Rowpane";
  const char16_t* secondName = u"";
};

class KVROIControlSite_RPI;
struct KvDbRequest;
struct RPPaintContext;
class RPGob;

// What a control draws a cell with: the cell, the drawing target and
// rectangle, the report window, the background picture and ink, the three
// state values the control keeps per cell and the cell's cached picture
// (the control replaces and frees it when the cell's size changed; the
// cell frees the last one).
struct RPInkShowRecord {
  std::int32_t row;
  std::int32_t column;
  kvp::HDC dc;
  kvp::gdi::Rect rect;
  void* window;
  const std::u16string* pictureFile;
  const std::vector<std::uint8_t>* ink;
  std::int32_t state[3];
  kvp::HBITMAP bitmap;
};
// The activation mode that hands a control back to the report.
inline constexpr std::int32_t RP_INK_DEACTIVATE = 2;
struct RPInkPicDef;
class RPDataBuffer;

class RPInkPictureLayer {
 public:
  virtual ~RPInkPictureLayer() = default;
  virtual void* ControlCreate(const RPInkCreateRecord& record) { (void)record; return nullptr; }
  // Negative when the control refuses to become an ink picture.
  virtual std::int32_t InsertInkPicture(void* control) { (void)control; return -1; }
  virtual void SetClientSite(void* control, KVROIControlSite_RPI* site) { (void)control; (void)site; }
  // Drop target, display type, contents allowed and link update options.
  virtual void SetOptions(void* control, std::int32_t dropTarget, std::int32_t display, std::int32_t contents,
                          std::int32_t linkUpdate) {
    (void)control; (void)dropTarget; (void)display; (void)contents; (void)linkUpdate;
  }
  virtual std::int32_t Activate(void* control, std::int32_t row, std::int32_t column, std::int32_t show,
                                void* window, const kvp::gdi::Rect& rect, const std::u16string& picture,
                                const std::vector<std::uint8_t>& ink) {
    (void)control; (void)row; (void)column; (void)show; (void)window; (void)rect; (void)picture; (void)ink;
    return 0;
  }
  // 0 once the control took the setting, else the layer's status.
  virtual std::int32_t Update(void* control, std::int32_t property, std::int32_t value) {
    (void)control; (void)property; (void)value;
    return -4008;
  }
  virtual void Destroy(void* control) { (void)control; }
  // The control hands its ink back (through its site's data slot).
  virtual void SaveData(void* control) { (void)control; }
  // Draws a cell; on success (0) the control's state values of the cell
  // are given back in record.state.
  virtual std::int32_t Show(void* control, RPInkShowRecord& record) {
    (void)control; (void)record;
    return -1;
  }
  // The ink or the picture the control holds, in a format: 0 with the
  // bytes, or negative.
  virtual std::int32_t SaveInk(void* control, std::int32_t format, std::vector<std::uint8_t>* out) {
    (void)control; (void)format; (void)out;
    return -1;
  }
  virtual std::int32_t SavePicture(void* control, std::int32_t format, std::vector<std::uint8_t>* out) {
    (void)control; (void)format; (void)out;
    return -1;
  }
};
RPInkPictureLayer& rpInkPictureLayer();
// Installs the OLE layer's ink pictures (none restores the base); the
// previous one.
RPInkPictureLayer* rpSetInkPictureLayer(RPInkPictureLayer* layer);

// One cell's record.
struct RPInkPictureItem {
  RPInstance* instance = nullptr;
  void* control = nullptr;
  std::int32_t row = 0;  // from 0
  std::int16_t column = 0;
  kvp::gdi::Rect rect{};  // of the control, as its site last gave it
  bool pendingFile = false;  // the ink lives in the temporary file
  std::u16string inkFile;
  std::vector<std::uint8_t> ink;
  std::u16string pictureFile;
  kvp::HBITMAP bitmap = nullptr;
  bool modified = false;  // the control handed new ink back: written with the row
  bool painting = false;  // being drawn by its control
  std::int32_t state[3] = {};  // the control's, from its last drawing
};

// The control site of one cell (the engine's part of the OLE layer's
// client site): data handed back, the control's rectangle, and the
// answers to its questions (every slot answers 0, success). The cell's
// records own it; the OLE layer's references do not free it.
class KVROIControlSite_RPI final : public IROIClientSite {
 public:
  explicit KVROIControlSite_RPI(RPInkPictureItem* item);
  ~KVROIControlSite_RPI() override = default;
  std::int32_t DataChanged(const std::vector<std::uint8_t>& ink, std::int32_t* out);  // slot 11
  std::int32_t SetRect(const kvp::gdi::Rect& rect, std::int32_t* out);                // slot 37
  std::int32_t AnswerOne(std::int32_t* out);                                          // slots 57 to 59
  std::int32_t AnswerPair(std::int32_t* first, std::int32_t* second);                 // slot 60

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++references); }
  std::uint32_t Release() override { return static_cast<std::uint32_t>(references > 0 ? --references : 0); }
  // Ink of a cell: the record names the row and column and carries a blob
  // of the shared heap, which becomes the site's.
  HRESULT OnInkPictureData(const I32* record, I32* err) override;
  HRESULT OnRectangleChanged(const Rect* rect, I32* err) override { return rect ? SetRect(*rect, err) : Done(err); }
  HRESULT BackColor(kvp::COLORREF*, I32* err) override { return AnswerOne(err); }
  HRESULT Font(void**, I32* err) override { return AnswerOne(err); }
  HRESULT TextAlign(I32*, I32* err) override { return AnswerOne(err); }
  HRESULT PreferSiteWindow(I32* out, I32* err) override { return AnswerPair(out, err); }
  HRESULT DocWindow(kvp::HWND* out, I32* err) override { return ReportWindow(out, err); }
  HRESULT Window(kvp::HWND* out, I32* err) override { return ReportWindow(out, err); }
  HRESULT Rectangle(Rect* out, I32* err) override;
  HRESULT ScrolledRectangle(Rect* out, I32* err) override { return Rectangle(out, err); }
  // Every other request is done as far as the report is concerned.
  HRESULT Invalidate(I32* err) override { return Done(err); }
  HRESULT OnInPlaceDeactivated(I32* err) override { return Done(err); }
  HRESULT OnDragEnter(I32, I32* err) override { return Done(err); }
  HRESULT OnDragOver(I32, I32* err) override { return Done(err); }
  HRESULT OnDragLeave(I32, I32* err) override { return Done(err); }
  HRESULT OnViewChange(I32, I32* err) override { return Done(err); }
  HRESULT OnNotify(I32, I32* err) override { return Done(err); }
  HRESULT OnSave(I32, I32* err) override { return Done(err); }
  HRESULT OnRename(I32, I32* err) override { return Done(err); }
  HRESULT OnClose(I32, I32* err) override { return Done(err); }
  HRESULT CopyCursor(I32* err) override { return Done(err); }
  HRESULT MoveCursor(I32* err) override { return Done(err); }
  HRESULT LinkCursor(I32* err) override { return Done(err); }
  HRESULT OnDrop(I32* err) override { return Done(err); }
  HRESULT OnUIActivate(I32* err) override { return Done(err); }
  HRESULT OnUIDeactivate(I32* err) override { return Done(err); }
  HRESULT OnInPlaceKillFocus(I32* err) override { return Done(err); }
  HRESULT TranslateAccelerator(kvp::usr::Message*, std::uint16_t, I32* err) override { return Done(err); }
  HRESULT OnInPlaceActivate(I32* err) override { return Done(err); }
  HRESULT OnInPlaceDeactivate(I32* err) override { return Done(err); }
  HRESULT DeactivateAndUndo(I32* err) override { return Done(err); }
  HRESULT DiscardUndoState(I32* err) override { return Done(err); }
  HRESULT Scroll(I32* err) override { return Done(err); }
  HRESULT OnInPlaceSetFocus(I32* err) override { return Done(err); }
  HRESULT OnObjectInserted(I32* err) override { return Done(err); }
  HRESULT OnObjectExtent(const Rect*, I32* err) override { return Done(err); }
  HRESULT OnPosRectChange(const Rect*, I32* err) override { return Done(err); }
  HRESULT OnObjectCleared(I32* err) override { return Done(err); }
  HRESULT SetFrameBorder(const Rect*, I32* err) override { return Done(err); }
  HRESULT SetWindowBorder(const Rect*, I32* err) override { return Done(err); }
  HRESULT EnableModeless(I32, I32* err) override { return Done(err); }
  HRESULT SetStatusText(const char16_t*, I32* err) override { return Done(err); }
  HRESULT ContextSensitiveHelp(I32, I32* err) override { return Done(err); }
  HRESULT FrameRectangle(Rect*, I32* err) override { return Done(err); }
  HRESULT WindowRectangle(Rect*, I32* err) override { return Done(err); }
  HRESULT FrameWindow(kvp::HWND*, I32* err) override { return Done(err); }
  HRESULT IsMDI(I32*, I32* err) override { return Done(err); }
  HRESULT InPlaceAccelerators(void**, std::uint32_t*, I32* err) override { return Done(err); }
  HRESULT ClippingRectangle(Rect*, I32* err) override { return Done(err); }
  HRESULT CheckFrameBorder(const Rect*, I32* err) override { return Done(err); }
  HRESULT CheckWindowBorder(const Rect*, I32* err) override { return Done(err); }
  HRESULT GetMenuEntryCount(I32*, I32* err) override { return Done(err); }
  HRESULT GetMenuEntries(void*, I32* err) override { return Done(err); }
  HRESULT GetDesignMode(I32*, I32* err) override { return Done(err); }
  HRESULT GetDesignModeAlt(I32*, I32* err) override { return Done(err); }
  HRESULT GetUserMode(I32*, I32* err) override { return Done(err); }
  HRESULT IsDesignMode(I32*, I32* err) override { return Done(err); }
  HRESULT ForeColor(kvp::COLORREF*, I32* err) override { return Done(err); }

  std::int32_t references = 0;
  RPInkPictureItem* item;
  RPInstance* instance;

 private:
  static HRESULT Done(I32* err) {
    if (err) *err = 0;
    return 0;
  }
  HRESULT ReportWindow(kvp::HWND* out, I32* err);
};

// The ink pictures of the instances of the process.
class RPInkPictures {
 public:
  // The code of a mouse-pointer name (case-free), 0 for any other.
  static std::int32_t PointerCode(const char16_t* name);
  // The cell's record, made when missing.
  RPInkPictureItem* Item(RPInstance* instance, std::int32_t row, std::int16_t column);
  // The cell's record, none when it has none.
  RPInkPictureItem* Find(RPInstance* instance, std::int32_t row, std::int16_t column);
  // Reads the ink and background picture of a fetched row (from 0) from the
  // database, every ink-picture column or the one given: 1, or 0 when the
  // database reported a failure (in the block). Row 0 makes the control and
  // gives it the object's settings; later rows share it.
  std::int32_t ReadFromDatabase(RPInstance* instance, KvDbRequest* block, std::int32_t row, std::int32_t column);
  // Writes the changed ink of a written row: 1, or 0 after a failure (as
  // rpBlobWrite).
  std::int32_t WriteBlobs(RPInstance* instance, KvDbRequest* block, RPDataBuffer* buffer, std::int32_t row,
                          std::int32_t column, std::u16string* statement);
  // New ink handed back by the control: kept in memory, the cell and its
  // row marked changed. 0 without item or instance, else 1.
  std::int32_t TakeData(RPInkPictureItem* item, const std::vector<std::uint8_t>& ink);
  // After an update no cell of the instance counts as changed.
  void ResetModified(RPInstance* instance);
  // The object's ink settings that differ from the control's own defaults,
  // or only its edit mode.
  static void ApplyAttributes(void* control, const RPInkPicDef* object, bool editModeOnly);
  // The control of a cell: 0 when it has one, -4008 none made, -4001 the
  // control refused to be an ink picture, else the insert's answer.
  std::int32_t CreateControl(RPInkPictureItem* item);
  // The cell's ink (none: cleared) and background picture (none: no
  // picture): 1. Row 0 makes the control, later rows share it.
  std::int32_t SetData(RPInkPictureItem* item, const std::vector<std::uint8_t>* ink,
                       const std::vector<std::uint8_t>* picture);
  // Shows the cell's control over its rectangle (the object's when the
  // site gave none); the edit mode is set when the control asks for it.
  std::int32_t Activate(RPInkPictureItem* item, const kvp::gdi::Rect& objectRect, std::int32_t show,
                        std::int16_t editMode);
  // The mouse pointer of the cell changed.
  void PointerChanged(RPInkPictureItem* item, const char16_t* pointer);
  // Every record and control of an instance goes (each record closed).
  void DestroyAll(RPInstance* instance);
  // The cell's control hands its ink back and goes back to the report; the
  // cell's temporary files are deleted.
  void CloseItem(RPInstance* instance, RPInkPictureItem* item);
  // Every control of the instance (or the one given) goes back to the
  // report; nothing once ink pictures are off.
  void ActivateAll(RPInstance* instance);
  void ActivateOne(RPInstance* instance, void* control);
  // The instance's live controls, one per ink-picture column, in the order
  // they were made. A control's size word is RP_INK_SIZE_KEPT while its
  // cells keep their cached pictures; a Modify sets it to
  // RP_INK_SIZE_MEASURE (the cells measured and drawn again) or to
  // RP_INK_SIZE_REDRAW (the cells drawn again), which the next paint does.
  std::int32_t ControlCount(RPInstance* instance);
  RPInkControl* Control(RPInstance* instance, std::int32_t index);
  // Draws the cell of a row (from 0, in the primary buffer) of an ink
  // picture object through its control when the cell is in the pass's
  // update region: 1 when drawn.
  std::int32_t Paint(RPInstance* instance, RPPaintContext* context, std::int32_t row, RPGob* object);
  // 2 once a control could not be made: no ink picture is made again.
  static std::int32_t& ProcessState();

  // The report's ink operations on the cells of an ink-picture object (1 or
  // -1). Reset: the ink of a row (from 1) or every row (0 or -1) cleared,
  // the cleared cells marked changed and repainted; -1 when no cell had
  // ink. SaveBlob: a row's (from 0) ink as a block of a 32-bit count and
  // the bytes in the instance's pool. Save and SavePicture: the ink or the
  // picture of a row (from 0) loaded into the control and written to a
  // file in a format.
  std::int32_t Reset(RPInstance* instance, const RPInkPicDef* object, std::int32_t row);
  std::int32_t SaveBlob(RPInstance* instance, const RPInkPicDef* object, std::int32_t row, void** block);
  std::int32_t Save(RPInstance* instance, const RPInkPicDef* object, std::int32_t row, const char16_t* file,
                    std::int32_t format, bool picture);

 private:
  struct Cells {
    std::map<std::pair<std::int32_t, std::int16_t>, std::unique_ptr<RPInkPictureItem>> items;
    std::vector<std::unique_ptr<RPInkControl>> controls;
    std::vector<std::unique_ptr<KVROIControlSite_RPI>> sites;
  };
  std::map<RPInstance*, Cells> instances_;
};
RPInkPictures& rpInkPictures();

class RPRowpane;
class RPRuntimeService;
// The ink service of a report (IRPInkService over rpInkPictures).
RPRuntimeService* rpCreateInkService(RPRowpane* report);

#pragma once
// The accessible objects of a report control: RPRowpaneAccessible for the
// control window, whose children are the visible report objects of every
// band occurrence (one per object of the foreground, header, group header,
// detail, group trailer, summary, footer and background bands, detail and
// group objects once per row of the primary buffer), and the children's
// classes by object kind and edit style. Every answer is an HRESULT;
// children are VT_I4 ids from 1 to the child count, 0 the object itself.
//
// The control object keeps one object per instance; it is made by
// KV_CreateRowpaneAccessible for WM_GETOBJECT. When the instance ends
// before its clients let go, the object and its children are disconnected
// and answer E_FAIL from then on.
#include <cstdint>
#include <string>
#include <vector>

#include "base/seams/seams.h"
#include "engine/definition/rprecords.h"
#include "engine/export.h"
#include "platform/acc/acc.h"

class RPRowpaneCtrl;
struct CTLDATA;

inline constexpr kvp::IID IID_IKV_RP_Accessible = {
    0x402E343C, 0x9E36, 0x47F6, {0x8A, 0x34, 0xE9, 0x45, 0xF4, 0x0C, 0x55, 0x59}};
inline constexpr kvp::IID IID_IKV_RP_ChildAccessible = {
    0xA05B4F27, 0x3B3C, 0x4178, {0x9B, 0x5D, 0x7E, 0x79, 0x6D, 0xA1, 0x93, 0x9F}};

class RPChildAccessible;

// The control's object: IAccessible and three operations of its own.
class IKV_RP_Accessible : public kvp::IAccessible {
 public:
  // The child of the current row and column: S_FALSE when none.
  virtual kvp::HRESULT GetFocusChild(RPChildAccessible** child) = 0;
  // The first child whose rectangle meets the window's: S_FALSE when none.
  virtual kvp::HRESULT GetChildFromWindow(kvp::HWND window, RPChildAccessible** child) = 0;
  // The id of GetFocusChild's child (left as it was when there is none).
  virtual kvp::HRESULT GetFocusChildId(std::int32_t* id) = 0;

 protected:
  ~IKV_RP_Accessible() = default;
};

// Band areas of the children.
enum class RPAccArea : std::int32_t {
  Foreground = 0, Header = 1, Detail = 2, GroupHeader = 3, GroupTrailer = 4, Footer = 5, Summary = 6, Background = 7,
};

class RPRowpaneAccessible;

// A child: one report object in one band occurrence. The subclasses by
// kind and edit style override what differs (rpaccchild.cpp).
class RPChildAccessible : public kvp::IAccessible {
 public:
  RPChildAccessible(RPRowpaneAccessible* parent, std::int32_t id, RPObjectDef* object, std::int32_t row, RPAccArea area);

  // IUnknown, IDispatch.
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  kvp::HRESULT GetTypeInfo(std::uint32_t index, kvp::LCID lcid, kvp::ITypeInfo** out) override;
  kvp::HRESULT GetIDsOfNames(kvp::REFIID, char16_t**, std::uint32_t, kvp::LCID, kvp::DISPID*) override;
  kvp::HRESULT Invoke(kvp::DISPID, kvp::REFIID, kvp::LCID, std::uint16_t, kvp::DISPPARAMS*, kvp::Variant*,
                      kvp::EXCEPINFO*, std::uint32_t*) override;
  // IAccessible: the base behaviour.
  kvp::HRESULT get_accParent(kvp::IDispatch** parent) override;
  kvp::HRESULT get_accChildCount(std::int32_t* count) override;
  kvp::HRESULT get_accChild(kvp::Variant child, kvp::IDispatch** out) override;
  kvp::HRESULT get_accName(kvp::Variant child, kvp::BSTR* name) override;
  kvp::HRESULT get_accValue(kvp::Variant child, kvp::BSTR* value) override;
  kvp::HRESULT get_accDescription(kvp::Variant child, kvp::BSTR* description) override;
  kvp::HRESULT get_accRole(kvp::Variant child, kvp::Variant* role) override;
  kvp::HRESULT get_accState(kvp::Variant child, kvp::Variant* state) override;
  kvp::HRESULT get_accHelp(kvp::Variant child, kvp::BSTR* help) override;
  kvp::HRESULT get_accHelpTopic(kvp::BSTR* helpFile, kvp::Variant child, std::int32_t* topic) override;
  kvp::HRESULT get_accKeyboardShortcut(kvp::Variant child, kvp::BSTR* shortcut) override;
  kvp::HRESULT get_accFocus(kvp::Variant* child) override;
  kvp::HRESULT get_accSelection(kvp::Variant* children) override;
  kvp::HRESULT get_accDefaultAction(kvp::Variant child, kvp::BSTR* action) override;
  kvp::HRESULT accSelect(std::int32_t flags, kvp::Variant child) override;
  kvp::HRESULT accLocation(std::int32_t* left, std::int32_t* top, std::int32_t* width, std::int32_t* height,
                           kvp::Variant child) override;
  kvp::HRESULT accNavigate(std::int32_t direction, kvp::Variant start, kvp::Variant* end) override;
  kvp::HRESULT accHitTest(std::int32_t x, std::int32_t y, kvp::Variant* child) override;
  kvp::HRESULT accDoDefaultAction(kvp::Variant child) override;
  kvp::HRESULT put_accName(kvp::Variant child, kvp::BSTR name) override;
  kvp::HRESULT put_accValue(kvp::Variant child, kvp::BSTR value) override;

  // The child's own operations.
  std::int32_t GetId() const { return id; }
  RPObjectDef* GetObjectDef() const { return object; }
  std::int32_t GetRow() const { return row; }
  // 0 when the child's screen rectangle meets the rectangle (screen).
  std::int32_t IntersectsRect(const kvp::gdi::Rect& screen);
  // 0 when the child is of the row (0-based) and its object is that data column.
  std::int32_t MatchesRowCol(std::int32_t row, std::int32_t column) const;
  // 0 when the screen point lies in the child's rectangle.
  std::int32_t HitTest(std::int32_t x, std::int32_t y);
  // 1 when the child's rectangle lies outside the window's visible area.
  std::int32_t IsOffscreen();
  // Column children with a tab order take part in navigation (0: none).
  virtual std::int32_t TabOrder() const { return 0; }
  // The instance ended: every later request answers E_FAIL.
  void Disconnect() { instance = nullptr, parent = nullptr; }

  // The child's client rectangle (the object in its row); false when it
  // cannot be had.
  bool ClientRect(kvp::gdi::Rect* out);

  std::int32_t id;
  RPObjectDef* object;
  std::int32_t row;
  RPAccArea area;
  kvp::HWND window;
  RPInstance* instance;
  RPRowpaneAccessible* parent;

 protected:
  virtual ~RPChildAccessible() = default;
  // S_OK for a VT_I4 0 on a live child, E_INVALIDARG for another request,
  // E_FAIL once disconnected.
  kvp::HRESULT Self(const kvp::Variant& child) const;
  // The request for the child itself or for one of its list entries
  // (1-based in *entry, 0 for itself); E_INVALIDARG beyond the entries.
  kvp::HRESULT SelfOrEntry(const kvp::Variant& child, std::int32_t* entry);
  virtual std::int32_t EntryCount() { return 0; }
  // The base state of the child (visible, shown, resizeable).
  std::int32_t BaseState();
  // Runs with the instance's evaluation row set to the child's row.
  template <typename F>
  auto ForRow(F&& f) -> decltype(f());

 private:
  kvp::RefCount refs_;
};

// How many children an object gives (one for most kinds, one per entry of
// a radio-button column's value list, none for shapes, ink pictures and
// columns without an accessible edit style), and the child made for one of
// them (none when memory runs out).
std::int32_t rpAccChildCountOf(RPInstance* instance, RPObjectDef* object);
RPChildAccessible* rpAccMakeChild(RPRowpaneAccessible* parent, std::int32_t id, RPObjectDef* object, std::int32_t row,
                                  RPAccArea area, std::int32_t index);

class RPRowpaneAccessible final : public IKV_RP_Accessible {
 public:
  // A new object for the control window (one reference, the caller's), or
  // none when memory runs out.
  static RPRowpaneAccessible* Create(kvp::HWND window, RPInstance* instance, RPRowpaneCtrl* control);

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  kvp::HRESULT GetTypeInfo(std::uint32_t index, kvp::LCID lcid, kvp::ITypeInfo** out) override;
  kvp::HRESULT GetIDsOfNames(kvp::REFIID, char16_t**, std::uint32_t, kvp::LCID, kvp::DISPID*) override;
  kvp::HRESULT Invoke(kvp::DISPID, kvp::REFIID, kvp::LCID, std::uint16_t, kvp::DISPPARAMS*, kvp::Variant*,
                      kvp::EXCEPINFO*, std::uint32_t*) override;
  kvp::HRESULT get_accParent(kvp::IDispatch** parent) override;
  kvp::HRESULT get_accChildCount(std::int32_t* count) override;
  kvp::HRESULT get_accChild(kvp::Variant child, kvp::IDispatch** out) override;
  kvp::HRESULT get_accName(kvp::Variant child, kvp::BSTR* name) override;
  kvp::HRESULT get_accValue(kvp::Variant child, kvp::BSTR* value) override;
  kvp::HRESULT get_accDescription(kvp::Variant child, kvp::BSTR* description) override;
  kvp::HRESULT get_accRole(kvp::Variant child, kvp::Variant* role) override;
  kvp::HRESULT get_accState(kvp::Variant child, kvp::Variant* state) override;
  kvp::HRESULT get_accHelp(kvp::Variant child, kvp::BSTR* help) override;
  kvp::HRESULT get_accHelpTopic(kvp::BSTR* helpFile, kvp::Variant child, std::int32_t* topic) override;
  kvp::HRESULT get_accKeyboardShortcut(kvp::Variant child, kvp::BSTR* shortcut) override;
  kvp::HRESULT get_accFocus(kvp::Variant* child) override;
  kvp::HRESULT get_accSelection(kvp::Variant* children) override;
  kvp::HRESULT get_accDefaultAction(kvp::Variant child, kvp::BSTR* action) override;
  kvp::HRESULT accSelect(std::int32_t flags, kvp::Variant child) override;
  kvp::HRESULT accLocation(std::int32_t* left, std::int32_t* top, std::int32_t* width, std::int32_t* height,
                           kvp::Variant child) override;
  kvp::HRESULT accNavigate(std::int32_t direction, kvp::Variant start, kvp::Variant* end) override;
  kvp::HRESULT accHitTest(std::int32_t x, std::int32_t y, kvp::Variant* child) override;
  kvp::HRESULT accDoDefaultAction(kvp::Variant child) override;
  kvp::HRESULT put_accName(kvp::Variant child, kvp::BSTR name) override;
  kvp::HRESULT put_accValue(kvp::Variant child, kvp::BSTR value) override;
  kvp::HRESULT GetFocusChild(RPChildAccessible** child) override;
  kvp::HRESULT GetChildFromWindow(kvp::HWND window, RPChildAccessible** child) override;
  kvp::HRESULT GetFocusChildId(std::int32_t* id) override;

  // Navigation among the column children from a child's id.
  kvp::HRESULT Navigate(std::int32_t direction, std::int32_t startId, kvp::Variant* end);
  // The instance ends first: the children are dropped and disconnected,
  // and every later request answers E_FAIL.
  void Disconnect();
  // The report moved its current item: EVENT_OBJECT_FOCUS with the id of
  // the child of the current row and column.
  void NotifyFocus();
  RPInstance* Instance() const { return instance_; }
  kvp::HWND Window() const { return window_; }

 private:
  RPRowpaneAccessible(kvp::HWND window, RPInstance* instance, RPRowpaneCtrl* control);
  ~RPRowpaneAccessible();
  // The children anew (when the data changed), then the child of the id;
  // none for the object itself.
  kvp::HRESULT Lookup(const kvp::Variant& child, RPChildAccessible** out);
  void RebuildIfChanged();
  kvp::HRESULT BuildChildren();
  void DropChildren();
  kvp::HRESULT AddChildren(RPObjectDef* object, std::int32_t row, RPAccArea area);
  kvp::HRESULT AddBand(RPBandDef* band, std::int32_t row, RPAccArea area);
  // The control's script-object texts (accessiblename, accessibledescription,
  // title) and role, through the window layer.
  CTLDATA* Record() const;

  kvp::RefCount refs_;
  RPInstance* instance_;
  kvp::IAccessible* windowObject_ = nullptr;
  CTLDATA* record_ = nullptr;
  std::int32_t childCount_ = 0;
  std::vector<RPChildAccessible*> children_;
  kvp::HWND window_;
  RPRowpaneCtrl* control_;
  // The primary buffer as the children were built for it.
  std::int32_t builtRows_ = -1;
  const void* builtArray_ = nullptr;
};

// What the accessible object asks of the window layer about the control's
// script object: its accessiblename, accessibledescription and title texts
// and its accessiblerole. The default reads the record's script object
// through the virtual machine's exports (its session is the record's task);
// a record without a script object has none of them, and without the
// virtual machine (the build without it) the fields cannot be read (-1).
// X(entry, type, default, kind); the defaults are rpaccessible.cpp's.
#define RP_ACC_CONTROL_TEXTS(X)                                                                                      \
  /* 1 and the field's text (empty when the field is empty), 0 without a */                                          \
  /* script object, -1 when the object's fields cannot be read. */                                                   \
  X(text, std::int32_t(CTLDATA* record, std::int32_t field, std::u16string* out),                                    \
    field_text, KV_SEAM_WHEN(!kvengine::kSecondBuild, "the second build has no virtual machine"))                    \
  X(role, std::int32_t(CTLDATA* record, std::int32_t* out),                                                          \
    field_role, KV_SEAM_WHEN(!kvengine::kSecondBuild, "the second build has no virtual machine"))

struct RPAccControlTexts {
  RP_ACC_CONTROL_TEXTS(KV_SEAM_MEMBER)
};
RPAccControlTexts& rpAccControlTexts();

// A text's mnemonic: with exactly one "&" followed by a character, the name
// without it and the shortcut "Alt+" and the character; otherwise the text
// unchanged and no shortcut.
struct RPAccMnemonic {
  std::u16string name;
  std::u16string shortcut;
};
RPAccMnemonic rpAccMnemonic(const char16_t* text);

// The item of a row (0-based) and data column formatted with the column's
// display format: a new BSTR and S_OK, or S_FALSE for an empty text or a
// row or column outside the table.
kvp::HRESULT rpAccFormatItem(RPInstance* instance, std::int32_t row, std::int32_t column, kvp::BSTR* out);

// The cell of entry i of a radio-button column in its rectangle: the grid
// has columns-across columns (0 is taken as 1) and the entries divided by
// them, rounded up, rows; entries fill it column by column.
kvp::gdi::Rect rpAccRadioCell(const kvp::gdi::Rect& column, std::int32_t entries, std::int32_t across,
                              std::int32_t i);

// The child id of a report's current item, for the events its clicks raise:
// -1 while the report has no accessible object or no child is current.
std::int32_t rpAccFocusChildId(RPInstance* instance);

// The export of the control window's accessible object: 0 with the
// instance's object in *object (made when there is none), 0 leaving *object
// for a window without an instance, E_OUTOFMEMORY with none when it cannot
// be made. *object holds a reference: one to another object is released,
// and the object handed out comes with one of its own (none more when
// *object held it already).
KVPANE_EXTERN_C kvp::HRESULT KV_CreateRowpaneAccessible(void* window, kvp::IAccessible** object);

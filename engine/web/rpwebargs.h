#pragma once
// The settings of one web generation, gathered once from the report's
// htmlgen and htmltable definitions, its run-time htmlgen settings, the
// instance and the browser the page is for; the HTML settings also choose
// and own the tag writer. And the argument object of the client-script
// template, which answers the template's letters and condition flags from
// the settings.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/template/template.h"
#include "engine/definition/rphtmlgenrecord.h"

class RPHTML32;
struct RPHtmlLinkBlock;
using RPSelfLink = RPHtmlLinkBlock;

// The address of a page's form and action links when the htmlgen settings
// give no self link.
inline constexpr char16_t RP_NO_SELF_LINK[] = u"****** ERROR NO SELF LINK SPECIFIED! ******";

// Whether a column's edit style (its kind bits and flags word) asks for a
// value: edit and ink edit 0x80000, rich text 0x1000000 or 0x80000,
// drop-down list and drop-down report 0x400000, edit mask 0x80000000.
bool rpEditStyleRequired(std::uint32_t editStyle);

// The text of a link argument's value for the instance's evaluation row: a
// text as it stands, a number, date or other value as its value text (empty
// for a null).
std::u16string rpLinkArgumentText(RPInstance* instance, RPAttrValue* value);

// A page's object name as the page uses it: in script identifiers, element
// ids and class names, and as the first word of its post-back context.
// Every character outside A-Z, a-z, 0-9 and "_" becomes "_", and a name
// that does not begin with an ASCII letter gets "rp" in front ("1st" is
// "rp1st"). An empty name stays empty.
std::u16string rpWebScriptName(std::u16string_view name);

// One side of a page's row focus rectangle: an empty division, hidden
// until the client object places it; the four sides in the order left,
// top, right, bottom.
struct RPRowFocusSide {
  std::u16string id;     // the object name, "_rowfocusindicator_" and the side
  std::u16string style;  // its attributes: " style=..." with the side's dotted border
};
std::vector<RPRowFocusSide> rpRowFocusSides(const std::u16string& objectName);

class RPWebGenArgs {
 public:
  explicit RPWebGenArgs(RPInstance* instance);
  RPWebGenArgs(const RPWebGenArgs&) = delete;
  RPWebGenArgs& operator=(const RPWebGenArgs&) = delete;
  virtual ~RPWebGenArgs() = default;

  // The URL of a script file into lastUrl: 0, or 0x80000000 when the file
  // setting is absent or empty.
  virtual std::uint32_t MakeCommonJSFileURL() { return MakeFileURL(commonJSFile); }
  virtual std::uint32_t MakeDateJSFileURL() { return MakeFileURL(dateJSFile); }
  virtual std::uint32_t MakeNumberJSFileURL() { return MakeFileURL(numberJSFile); }
  virtual std::uint32_t MakeStringJSFileURL() { return MakeFileURL(stringJSFile); }
  virtual std::uint32_t MakeUserJSFileURL() { return MakeFileURL(userJSFile); }
  virtual void SetInternetExplorer(const char16_t* text);
  virtual void SetNetscape(const char16_t* mozillaVersion);
  virtual void SetOpera(const char16_t* text);

  // The same URL rule into a caller buffer: 0, or 0x80004005 when the
  // buffer is too small.
  std::uint32_t MakeURL(const char16_t* file, char16_t* out, std::int32_t capacity) const;
  // The URL of a file: the resource base, "/" and the name, unless the name
  // holds "//" or there is no base.
  std::u16string URLOf(const char16_t* file) const;
  // Recognises the browser from the identification text.
  void DetectBrowser();

  // Texts are the definition's (owned copies where said).
  std::u16string resourceBase, commonJSFile, dateJSFile, numberJSFile, stringJSFile, userJSFile;
  std::u16string lastUrl;
  std::set<std::u16string> includedScripts;
  RPInstance* instance;
  std::uint32_t generation = 0;
  std::int32_t xmlWeb = 0, fourGLWeb = 0, gridLike = 0, inputForm = 0, dropDownPage = 0, rowFocusIndicator = 0;
  std::int32_t renderBackground = 0, renderForeground = 0, renderGraph = 0, renderZeroHeightBands = 1;
  std::int32_t queryModeRendering = 0, shareDataRendering = 0, shareDataRenderingAsSlave = 0;
  std::int32_t buttonRendering = 0, readOnlyEvents = 0;
  std::int32_t suppressDynamicOptions = 0, suppressEditFormat = 0, highlightText = 0;
  std::int32_t disableDataContext = 0, disableRowSelectedState = 0, controlDisable = 0, standardCompliant = 0;
  std::int32_t clientCallbackable = 0, pageCallbackRendering = 0;
  std::int32_t pagingMethod = 0;
  std::u16string formAction;
  std::int32_t firstRow = -1, endRow = -1;
  std::int32_t generateScript = 1, generateDropDownFrames = 1;
  std::int32_t clientEvents = 1, clientValidation = 1, clientScriptable = 0;
  std::int32_t clientFormatting = 1, clientComputedFields = 1;
  std::int32_t firstOnPage = 1;
  std::int32_t scriptLevel4 = 0;
  std::int32_t dynamicEventHook = 0;
  std::int32_t isIE = 0, isNetscape = 0, isOpera = 0;
  std::int32_t browserVersion = 0;
  std::int32_t tabIndexBase = 0;
  std::int32_t controlsOwnStyle = 0;
  std::int32_t pageSize = 0;
  std::int32_t pageFirstRow = 0;
  std::int32_t pagingState = 0;
  std::u16string objectName;  // through rpWebScriptName
  std::u16string masterObjectName;
  std::u16string browser;
  std::u16string treeMinusIcon = u"./fn1498minusxp.bmp", treePlusIcon = u"./fn1499plusxp.bmp";
  RPSelfLink* selfLink = nullptr;
  std::int32_t encodeSelfLinkArgs = 1;
  std::int32_t doubleClickedEvent = 0, rButtonDownEvent = 0;
  // The host's picture store of the web context record, for graph images.
  RPWebPictureStore pictureCallback = nullptr;
  void* pictureContext = nullptr;

 protected:
  std::uint32_t MakeFileURL(const std::u16string& file);
  RPHtmlGenRecord* htmlgen_ = nullptr;
};

class RPHTMLGenArgs : public RPWebGenArgs {
 public:
  explicit RPHTMLGenArgs(RPInstance* instance);
  ~RPHTMLGenArgs() override;

  void SetInternetExplorer(const char16_t* text) override;
  void SetNetscape(const char16_t* mozillaVersion) override;
  void SetOpera(const char16_t* text) override;

  // A script element referring to the file, once per page: 0, or the URL
  // operation's failure (0x80000000 without a file setting). inScript: the
  // caller is inside an open inline script element.
  std::uint32_t IncludeCommonJSFile(std::int32_t inScript);
  std::uint32_t IncludeDateJSFile(std::int32_t inScript);
  std::uint32_t IncludeNumberJSFile(std::int32_t inScript);
  std::uint32_t IncludeStringJSFile(std::int32_t inScript);
  std::uint32_t IncludeUserJSFile(std::int32_t inScript);
  // The page takes another object name; the tag writer is made anew for
  // it, so this comes before anything is written.
  void SetObjectName(std::u16string name);
  // Whether the report's htmlgen settings give the object name.
  bool NamedByDefinition() const;

  std::int32_t layers = 0, webReport = 0, styleSheet = 0, html40 = 0, positioned = 1, noWrap = 0;
  std::int32_t border = -1, cellSpacing = -1, cellPadding = -1, tableWidth = -1;
  RPHTML32* writer = nullptr;

 private:
  void Levels(std::int32_t script4, std::int32_t html, std::int32_t sheet, std::int32_t script);
  void MakeWriter();
  std::uint32_t Include(const std::u16string& file, std::int32_t inScript);
};

// The argument object of the client-script template.
class RPHTMLTemplateArgs : public SH_TEMPLATE_ARGS {
 public:
  explicit RPHTMLTemplateArgs(RPWebGenArgs* settings);
  virtual ~RPHTMLTemplateArgs() = default;
  // Row, column, object name (none: "no_name") and row offset; clears the
  // strings, numbers and switches.
  void Reset(std::int32_t row, std::int32_t column, const char16_t* name, std::int32_t offset = 0);
  void SetGenArgs(RPWebGenArgs* settings) { settings_ = settings; }

  std::int32_t IsFlagSet(const char16_t* name) override;
  const char16_t* GetArg(char16_t letter) override;

  std::int32_t row = -1, column = -1;
  const char16_t *a = nullptr, *g = u"no_name", *b = nullptr, *d = nullptr, *e = nullptr;
  std::int32_t autoSelect = 0;
  std::int32_t numbers[5] = {-1, -1, -1, -1, -1};
  std::int32_t switches[5] = {};
  const char16_t* s = nullptr;
  std::int32_t offset = 0;

 private:
  char16_t scratch_[64] = {};
  RPWebGenArgs* settings_;
};

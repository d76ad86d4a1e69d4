/*
 * Collects the settings for generating a report's web page and answers the questions that page
 * templates ask about them. The base constructor stamps a new generation number on the instance,
 * copies the runtime's switches and evaluates the definition's attributes. The HTML constructor
 * then adds table settings, works out the browser from its identification text and creates the
 * writer that suits the resulting levels. The report's web record is allocated on first use and
 * stays with the instance, so page position and page size pass from one generation to the next
 * post-back. Template arguments read these settings through a pointer and do not own them.
 */
#include "engine/web/rpwebargs.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/memory/kvstg.h"

#include "base/containers/shsort.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rphtmltable.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rptaborder.h"
#include "engine/expr/rpattr.h"
#include "engine/instance/rpinstance.h"
#include "engine/web/rphtmlgen.h"
#include "engine/web/rphtmltags.h"

namespace {

// An absent attribute and one that evaluates to null both give an empty text, so callers cannot
// tell the two apart.
std::u16string text_of(RPInstance* r, RPAttrValue* attr) {
  if (!attr) return {};
  const char16_t* t = rpEvalStringAttr(r, attr);
  return t ? std::u16string(t) : std::u16string();
}
// The fallback stands only for an absent attribute. One that is present and evaluates to false
// gives 0, even where the fallback is 1.
std::int32_t flag_of(RPInstance* r, RPAttrValue* attr, std::int32_t otherwise) {
  return attr ? (rpEvalBoolAttr(r, attr) ? 1 : 0) : otherwise;
}
std::int32_t number_of(RPInstance* r, RPAttrValue* attr, std::int32_t otherwise) {
  return attr ? rpEvalLongAttr(r, attr) : otherwise;
}

// The integer value of the leading digits of at most 15 characters that
// end at one of the stop characters.
std::int32_t leading_number(std::u16string_view text, std::u16string_view stops) {
  // The first character that is not a digit ends the number even when it is no stop character:
  // "4.01" gives 4, and a text that starts with a letter gives 0.
  std::int32_t value = 0;
  for (std::size_t i = 0; i < text.size() && i < 15; ++i) {
    const char16_t c = text[i];
    if (stops.find(c) != std::u16string_view::npos) break;
    if (c < u'0' || c > u'9') break;
    value = value * 10 + (c - u'0');
    // Leaving once the value passes 100000 bounds the result at 1000009, so a long run of digits
    // cannot overflow the 32-bit value.
    if (value > 100000) break;
  }
  return value;
}


}  // namespace

// ---------------------------------------------------------------- RPWebGenArgs

bool rpEditStyleRequired(std::uint32_t k) {
  // The low byte selects the edit style and a higher bit, different for each group of styles, says
  // that a value is required. For example 0x400002 is style 2 with its bit set and gives true,
  // while 0x80002 gives false because that bit belongs to styles 1 and 64.
  switch (k & 0xFF) {
    case 1:    // edit
    case 64: return (k & 0x80000u) != 0;  // ink edit
    case 128: return (k & 0x1080000u) != 0;  // rich text
    case 2:    // drop-down list
    case 16: return (k & 0x400000u) != 0;  // drop-down report
    case 32: return (k & 0x80000000u) != 0;  // edit mask
    default: return false;
  }
}

// Numbers, dates, times, decimals and yes/no values go through the expression engine's text form;
// every other kind is evaluated as a string attribute. A null instance or value gives an empty
// text.
std::u16string rpLinkArgumentText(RPInstance* r, RPAttrValue* value) {
  if (!r || !value) return {};
  switch (value->kind) {
    case RP_KIND_YESNO:
    case RP_KIND_NUMBER:
    case RP_KIND_NUMATTR:
    case RP_KIND_DATE:
    case RP_KIND_TIME:
    case RP_KIND_DATETIME:
    case RP_KIND_DECIMAL: {
      char16_t* text = rpExprValueText(r, value);
      std::u16string out = text ? text : u"";
      // The text was allocated in the report's storage, so it is released there, and only after it
      // has been copied into the result.
      if (text) kvstg_fee(r->storage, text);
      return out;
    }
    default:
      return text_of(r, value);
  }
}

// Makes a name usable as a script identifier. Characters other than ASCII letters, digits and
// underscore become underscores, and a name that does not begin with a letter gets "rp" in front:
// "my-report" becomes "my_report" and "1st" becomes "rp1st". An empty name stays empty, which lets
// callers put in their own default.
std::u16string rpWebScriptName(std::u16string_view name) {
  std::u16string out;
  if (name.empty()) return out;
  auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  if (!letter(name[0])) out = u"rp";
  for (const char16_t c : name) out += letter(c) || (c >= u'0' && c <= u'9') || c == u'_' ? c : u'_';
  return out;
}

// Gives the four edges of the focus rectangle in the order left, top, right, bottom, each as an
// element name and its style attribute. For the object "htmlrp" the first name is
// "htmlrp_rowfocusindicator_left". The edges start hidden and without size.
std::vector<RPRowFocusSide> rpRowFocusSides(const std::u16string& objectName) {
  static const char16_t* const kSides[][2] = {
      {u"left", u"LEFT"}, {u"top", u"TOP"}, {u"right", u"RIGHT"}, {u"bottom", u"BOTTOM"}};
  std::vector<RPRowFocusSide> out;
  for (const auto& side : kSides)
    out.push_back({objectName + u"_rowfocusindicator_" + side[0],
                   std::u16string(u" style=\"POSITION:absolute; WIDTH:0px; HEIGHT:0px; BACKGROUND-COLOR:transparent; "
                                  u"BORDER-") +
                       side[1] + u":1px dotted; OVERFLOW: hidden; VISIBILITY: hidden;\""});
  return out;
}

// Returns the instance's web record with its runtime part present, creating whichever is absent.
// Null means there is no instance or an allocation failed. If only the runtime failed, the record
// stays attached and the next call tries again.
RPHtmlGenRecord* rpHtmlGenRecord(RPInstance* r) {
  if (!r) return nullptr;
  if (!r->htmlGen) {
    void* block = kvstg_alc(r->storage, sizeof(RPHtmlGenRecord), r->pool);
    if (!block) return nullptr;
    // The zero fill leaves the runtime pointer null, which is what makes the test below allocate
    // it.
    std::memset(block, 0, sizeof(RPHtmlGenRecord));
    r->htmlGen = block;
  }
  auto* h = static_cast<RPHtmlGenRecord*>(r->htmlGen);
  if (!h->runtime) {
    void* block = kvstg_alc(r->storage, sizeof(RPHtmlGenRuntime), r->pool);
    if (!block) return nullptr;
    std::memset(block, 0, sizeof(RPHtmlGenRuntime));
    h->runtime = static_cast<RPHtmlGenRuntime*>(block);
  }
  return h;
}


RPWebGenArgs::RPWebGenArgs(RPInstance* r) : instance(r) {
  // The number is drawn even without an instance. Once stored in the runtime, it is what a
  // post-back compares with the page's own number to decide whether the page's older state must be
  // applied again first.
  generation = sh_get_next_sequence_number();
  if (!r) return;
  // The instance keeps the number of its last generation for the page's
  // post-back.
  if (r->storage)
    if (RPHtmlGenRecord* record = rpHtmlGenRecord(r)) record->runtime->generation = generation;
  // Read from the instance and not from the call above: without storage nothing is allocated, but
  // a record that is already attached still counts. Both the record and its runtime may be null
  // from here on.
  htmlgen_ = static_cast<RPHtmlGenRecord*>(r->htmlGen);
  RPHtmlGenRecord* h = htmlgen_;
  RPHtmlGenRuntime* rt = h ? h->runtime : nullptr;
  if (rt) {
    fourGLWeb = rt->fourGLWeb;
    renderBackground = rt->renderBackground;
    renderForeground = rt->renderForeground;
    renderGraph = rt->renderGraph;
    // The sense is reversed here: the runtime says what to leave out, the setting says what to
    // render.
    renderZeroHeightBands = rt->noObjectsInZeroHeightBands ? 0 : 1;
    queryModeRendering = rt->queryModeRendering;
    shareDataRendering = rt->shareDataRendering;
    shareDataRenderingAsSlave = rt->shareDataRenderingAsSlave;
    buttonRendering = rt->buttonRendering;
    readOnlyEvents = rt->readOnlyEvents;
    suppressDynamicOptions = rt->suppressDynamicOptions;
    suppressEditFormat = rt->suppressEditFormat;
    highlightText = rt->highlightText;
    disableDataContext = rt->disableDataContext;
    disableRowSelectedState = rt->disableRowSelectedState;
    controlDisable = rt->controlDisable;
    standardCompliant = rt->standardCompliant;
    clientCallbackable = rt->clientCallbackable;
    pageCallbackRendering = rt->pageCallbackRendering;
    dynamicEventHook = rt->dynamicEventHook;
    controlsOwnStyle = rt->controlsOwnStyle;
    if (rt->masterObjectName) masterObjectName = rt->masterObjectName;
    doubleClickedEvent = rt->doubleClickedEvent;
    rButtonDownEvent = rt->rButtonDownEvent;
    if (rt->treeMinusIcon) treeMinusIcon = rt->treeMinusIcon;
    if (rt->treePlusIcon) treePlusIcon = rt->treePlusIcon;
    pictureCallback = rt->pictureStore;
    pictureContext = rt->pictureStoreContext;
  }
  // The module-wide switch can only turn the hook on; when it is off, the runtime's value stands.
  if (rpModule().htmlDynamicEventHook) dynamicEventHook = 1;
  const bool preview = (r->stateFlags & RP_STATE_PRINT_PREVIEW) != 0;
  // The row focus indicator: the focus rectangle or a picture of the
  // report's own (the hand is the window's alone); none in print preview.
  const bool ownPicture = r->focusKind == 3 && ((r->focusPicture && *r->focusPicture) || r->focusBitmap);
  rowFocusIndicator = !preview && (r->focusKind == 1 || ownPicture) ? 1 : 0;
  if (h) {
    resourceBase = text_of(r, h->resourceBase);
    commonJSFile = text_of(r, h->commonJSFile);
    dateJSFile = text_of(r, h->dateJSFile);
    numberJSFile = text_of(r, h->numberJSFile);
    stringJSFile = text_of(r, h->stringJSFile);
    userJSFile = text_of(r, h->userJSFile);
    tabIndexBase = number_of(r, h->tabIndexBase, 0);
    pagingMethod = static_cast<std::int16_t>(h->pagingMethod & 0xFFFF);
  }
  gridLike = r->processing == 1 || r->processing == 4 || r->processing == 9;
  const RPDataTable* t = r->dataTable;
  // A page takes input only outside print preview, with at least one column in the tab sequence
  // and no display-only mark. The HTML constructor may still withdraw this when a web report
  // generates no script.
  inputForm = !preview && t && t->tabSequenced > 0 && !(rt && rt->displayOnly);
  if (h) {
    // Without attributes in the definition, events, validation, formatting and computed fields are
    // on, and only scriptability is off.
    clientEvents = flag_of(r, h->clientEvents, 1);
    clientValidation = flag_of(r, h->clientValidation, 1);
    clientScriptable = flag_of(r, h->clientScriptable, 0);
    clientFormatting = flag_of(r, h->clientFormatting, 1);
    clientComputedFields = flag_of(r, h->clientComputedFields, 1);
    firstOnPage = flag_of(r, h->firstOnPage, 1);
  }
  if (rt) {
    // The value -1 marks a report that has not been paged yet. Writing 0 back matters to later
    // actions: RETRIEVE does nothing while the runtime still holds -1.
    if (rt->pageFirstRow == -1) rt->pageFirstRow = 0;
    pageFirstRow = rt->pageFirstRow;
    pagingState = rt->previousPageFirstRow;
    // The page size attribute is evaluated only while the runtime holds -1, then the result is
    // kept. Performing an action does the same, so whichever comes first fixes the size for both.
    // Negative sizes become 0, with which the paging actions stay at the first row.
    if (rt->pageSize != -1) {
      pageSize = rt->pageSize;
    } else {
      pageSize = h ? number_of(r, h->pageSize, 0) : 0;
      if (pageSize < 0) pageSize = 0;
      rt->pageSize = pageSize;
    }
  } else if (h) {
    // With no runtime to keep it in, the size is evaluated for this object alone.
    pageSize = number_of(r, h->pageSize, 0);
    if (pageSize < 0) pageSize = 0;
  }
  if (h) {
    generateScript = flag_of(r, h->generateJavaScript, 1);
    generateDropDownFrames = flag_of(r, h->generateDDRPFrames, 1);
    objectName = rpWebScriptName(text_of(r, h->objectName));
    selfLink = h->selfLink;
    encodeSelfLinkArgs = flag_of(r, h->encodeSelfLinkArgs, 1);
  }
}

// Puts the resource base in front of a file name unless the base is empty or the name contains
// "//", which marks a complete address. A slash is added only when neither side has one: "js" with
// "a.js" and "js" with "/a.js" both give "js/a.js".
std::u16string RPWebGenArgs::URLOf(const char16_t* file) const {
  const std::u16string name = file ? file : u"";
  if (resourceBase.empty() || name.find(u"//") != std::u16string::npos) return name;
  std::u16string url = resourceBase;
  if (url.back() != u'/' && (name.empty() || name[0] != u'/')) url += u'/';
  return url + name;
}

std::uint32_t RPWebGenArgs::MakeFileURL(const std::u16string& file) {
  // An empty name is reported as a failure and leaves the last address as it was.
  if (file.empty()) return 0x80000000u;
  lastUrl = URLOf(file.c_str());
  return 0;
}

std::uint32_t RPWebGenArgs::MakeURL(const char16_t* file, char16_t* out, std::int32_t capacity) const {
  const std::u16string url = URLOf(file);
  // With a resource base the demanded room includes 10 spare characters, more than the joining
  // slash and the terminator take. For "js" and "a.js" the address needs 8 characters but a
  // capacity of 16 is asked for. Without a base the demand is exact.
  const std::size_t need = resourceBase.empty() ? url.size() + 1 : resourceBase.size() + (file ? std::char_traits<char16_t>::length(file) : 0) + 10;
  if (!out || capacity < 0 || need > static_cast<std::size_t>(capacity)) return 0x80004005u;
  std::memcpy(out, url.c_str(), (url.size() + 1) * sizeof(char16_t));
  return 0;
}

// Reads the identification text, which must already be in place. "Mozilla/4.0 (compatible; MSIE
// 6.0; ...)" has its parenthesis followed by "compatible;", so the part from "MSIE" on is examined
// and version 6 results. Without "compatible;" the browser counts as Netscape. A text that does
// not start with "Mozilla" or has no parenthesis leaves version 0 and sets no browser.
void RPWebGenArgs::DetectBrowser() {
  browserVersion = 0;
  const std::u16string_view id(browser);
  if (id.substr(0, 7) != u"Mozilla") return;
  std::u16string_view version = id.size() > 8 ? id.substr(8) : std::u16string_view();
  version = version.substr(0, std::min(version.find(u' '), std::size_t{15}));
  const std::size_t paren = id.find(u'(');
  if (paren == std::u16string_view::npos) return;
  const std::u16string_view inside = id.substr(paren + 1);
  if (inside.substr(0, 11) != u"compatible;") {
    SetNetscape(std::u16string(version).c_str());
    return;
  }
  // Skips the parenthesis, the 11 characters of "compatible;" and one space, 13 in all. The length
  // test keeps the start within the text, since substr throws beyond its end.
  const std::u16string rest(paren + 12 < id.size() ? id.substr(paren + 13) : std::u16string_view());
  // Opera is looked for first because it can present itself as MSIE and add its own name further
  // on.
  if (rest.find(u"Opera") != std::u16string::npos) SetOpera(rest.c_str());
  else if (rest.compare(0, 4, u"MSIE") == 0) SetInternetExplorer(rest.c_str());
}

void RPWebGenArgs::SetInternetExplorer(const char16_t* text) {
  isIE = 1;
  const std::u16string_view t(text ? text : u"");
  // The version starts after "MSIE" and a space, at the sixth character; a shorter text gives
  // version 0.
  browserVersion = t.size() > 5 ? leading_number(t.substr(5), u";") : 0;
}

void RPWebGenArgs::SetNetscape(const char16_t* mozillaVersion) {
  isNetscape = 1;
  const std::int32_t mozilla = leading_number(mozillaVersion ? mozillaVersion : u"", u" ");
  // Below 5 the Mozilla number is itself the browser version. From 5 on it no longer tells
  // versions apart, so the number after "Netscape" is used, with 6 when there is none.
  if (mozilla < 5) {
    browserVersion = mozilla;
    return;
  }
  const std::size_t at = browser.find(u"Netscape");
  if (at == std::u16string::npos) {
    browserVersion = 6;
    return;
  }
  // Searching for the slash allows for digits within the name: both "Netscape/7.1" and
  // "Netscape6/6.2" are read correctly, as 7 and 6.
  const std::size_t slash = browser.find(u'/', at);
  browserVersion = slash == std::u16string::npos
                       ? 6
                       : leading_number(std::u16string_view(browser).substr(slash + 1), u" ");
}

void RPWebGenArgs::SetOpera(const char16_t* text) {
  isOpera = 1;
  const std::u16string_view t(text ? text : u"");
  const std::size_t at = t.find(u"Opera");
  // One separator after the name is skipped whatever it is, so "Opera 7.5" and "Opera/7.5" both
  // give 7. If nothing follows, the version is left unchanged.
  if (at != std::u16string_view::npos && at + 6 < t.size()) browserVersion = leading_number(t.substr(at + 6), u"; ");
}

// ---------------------------------------------------------------- RPHTMLGenArgs

RPHTMLGenArgs::RPHTMLGenArgs(RPInstance* r) : RPWebGenArgs(r) {
  // Without an instance there is nothing to evaluate, yet a plain writer and a default name are
  // still set up so that output is possible.
  if (!r) {
    objectName = u"htmlrp";
    writer = new RPHTML32(0, 0, 0);
    return;
  }
  RPHtmlGenRecord* h = htmlgen_;
  const auto* t = static_cast<const RPHtmlTableRecord*>(r->htmlTable);
  // Must be read before the browser is detected, because the levels for Netscape 4 take their HTML
  // 4.0 setting from it.
  if (h) layers = flag_of(r, h->netscapeLayers, 0);
  webReport = (r->displayFlags & RP_DISPLAY_HTMLRP) != 0;
  if (t) {
    noWrap = flag_of(r, t->noWrap, 0);
    // A web report shows the table border only in the grid-like styles; otherwise the attribute is
    // not evaluated and the border keeps its initial value.
    if (t->border && (!webReport || gridLike)) border = number_of(r, t->border, -1);
    if (t->cellSpacing) cellSpacing = number_of(r, t->cellSpacing, -1);
    if (t->cellPadding) cellPadding = number_of(r, t->cellPadding, -1);
    tableWidth = number_of(r, t->width, -1);
    styleSheet = flag_of(r, t->generateCss, 0);
  }
  if (objectName.empty()) objectName = u"htmlrp";
  if (h) browser = text_of(r, h->browser);
  DetectBrowser();
  // The definition's HTML version counts only when no browser was recognized; "4.0" then turns on
  // all four levels together.
  if (!isIE && !isNetscape && !isOpera && h && rpSameNoCase(text_of(r, h->htmlVersion), u"4.0"))
    scriptLevel4 = generateScript = html40 = styleSheet = 1;
  if (webReport && !generateScript) inputForm = 0;
  // Comes last because the writer's class and its arguments depend on the levels, the object name
  // and the browser settled above.
  MakeWriter();
}

RPHTMLGenArgs::~RPHTMLGenArgs() { delete writer; }

// Replaces the writer by the richest one the levels allow: HTML 4.0 first, then style sheets, then
// plain. The old writer is deleted, so a pointer to it must not be kept across this call.
void RPHTMLGenArgs::MakeWriter() {
  delete writer;
  if (html40) writer = new RPHTML40(instance, objectName.c_str(), isIE, isNetscape, gridLike);
  else if (styleSheet) writer = new RPHTML32WithStyleSheet(instance, objectName.c_str(), isIE, isNetscape, gridLike);
  else writer = new RPHTML32(isIE, isNetscape, gridLike);
  // These two are not constructor arguments and are set again on each new writer. Changing the
  // settings later does not reach a writer that already exists.
  writer->version = browserVersion;
  writer->controlsOwnStyle = controlsOwnStyle;
}

void RPHTMLGenArgs::SetObjectName(std::u16string name) {
  objectName = rpWebScriptName(name);
  if (objectName.empty()) objectName = u"htmlrp";
  // The name is handed over when a writer is constructed, so a new name needs a new writer.
  MakeWriter();
}

// Tests that the attribute exists, not what it evaluates to: a name that evaluates to empty still
// counts as defined.
bool RPHTMLGenArgs::NamedByDefinition() const { return htmlgen_ && htmlgen_->objectName; }

void RPHTMLGenArgs::Levels(std::int32_t script4, std::int32_t html, std::int32_t sheet, std::int32_t script) {
  scriptLevel4 = script4;
  html40 = html;
  styleSheet = sheet;
  // This replaces the script setting read from the definition, so a matched browser version
  // outweighs that attribute.
  generateScript = script;
}

void RPHTMLGenArgs::SetInternetExplorer(const char16_t* text) {
  // The base method must run first, since it sets the version that the ranges below test.
  RPWebGenArgs::SetInternetExplorer(text);
  const std::int32_t v = browserVersion;
  // Version 0, which also stands for a number that could not be read, falls in the lowest range
  // and switches script off.
  if (v >= 0 && v <= 2) Levels(0, 0, 0, 0);
  else if (v == 3) Levels(0, 0, 1, 1);
  else if (v >= 4 && v <= 9) Levels(1, 1, 1, 1);
}

void RPHTMLGenArgs::SetNetscape(const char16_t* mozillaVersion) {
  RPWebGenArgs::SetNetscape(mozillaVersion);
  const std::int32_t v = browserVersion;
  // Version 4 gets HTML 4.0 output only when the definition asks for layers, but its script level
  // is raised either way.
  if (v >= 1 && v <= 3) Levels(0, 0, 0, 1);
  else if (v == 4) Levels(1, layers, 1, 1);
  else if (v >= 5 && v <= 9) Levels(1, 1, 1, 1);
}

void RPHTMLGenArgs::SetOpera(const char16_t* text) {
  RPWebGenArgs::SetOpera(text);
  Levels(0, 0, 0, 1);
}

std::uint32_t RPHTMLGenArgs::Include(const std::u16string& file, std::int32_t inScript) {
  if (file.empty()) return 0x80000000u;
  const std::u16string url = URLOf(file.c_str());
  // Each address is written once for this object, however many callers ask for it. A repeated
  // request is a success that writes nothing.
  if (!includedScripts.insert(url).second || !writer) return 0;
  // Script elements cannot nest, so a script block that is open is closed before the include and
  // opened again after it.
  if (inScript) writer->WriteScriptEnd();
  writer->WriteScriptStart(u"JavaScript", url.c_str());
  writer->WriteScriptEnd();
  if (inScript) writer->WriteScriptStart(u"JavaScript", nullptr);
  return 0;
}

std::uint32_t RPHTMLGenArgs::IncludeCommonJSFile(std::int32_t inScript) { return Include(commonJSFile, inScript); }
std::uint32_t RPHTMLGenArgs::IncludeDateJSFile(std::int32_t inScript) { return Include(dateJSFile, inScript); }
std::uint32_t RPHTMLGenArgs::IncludeNumberJSFile(std::int32_t inScript) { return Include(numberJSFile, inScript); }
std::uint32_t RPHTMLGenArgs::IncludeStringJSFile(std::int32_t inScript) { return Include(stringJSFile, inScript); }
std::uint32_t RPHTMLGenArgs::IncludeUserJSFile(std::int32_t inScript) { return Include(userJSFile, inScript); }

// ---------------------------------------------------------------- RPHTMLTemplateArgs

RPHTMLTemplateArgs::RPHTMLTemplateArgs(RPWebGenArgs* settings) : settings_(settings) {}

// Prepares the arguments for one use of a template, clearing whatever the previous use left. The
// name is kept as a pointer and not copied, so the caller's text must live as long as the
// arguments are read.
void RPHTMLTemplateArgs::Reset(std::int32_t r, std::int32_t c, const char16_t* name, std::int32_t o) {
  row = r;
  column = c;
  g = name ? name : u"no_name";
  offset = o;
  a = b = d = e = s = nullptr;
  autoSelect = 0;
  // Numbers not set afterwards are written as -1, and switches not set as "false".
  for (std::int32_t& n : numbers) n = -1;
  for (std::int32_t& f : switches) f = 0;
}

// Gives the value of a template condition by name, ignoring the case of ASCII letters. An unknown
// or null name gives 0.
std::int32_t RPHTMLTemplateArgs::IsFlagSet(const char16_t* name) {
  if (!name) return 0;
  RPWebGenArgs* w = settings_;
  // The script level decides here and not the HTML level; the two differ for Netscape 4 without
  // layers, where script is 1 and HTML is 0.
  auto html40 = [w] { return w->scriptLevel4; };
  const std::int32_t processing = w && w->instance ? w->instance->processing : 0;
  struct Flag {
    const char16_t* name;
    std::int32_t id;
  };
  static constexpr Flag kFlags[] = {
      {u"INPUTFORM", 0},        {u"CLIENTVALIDATION", 1}, {u"CLIENTEVENTS", 2},        {u"CLIENTSCRIPTABLE", 3},
      {u"CLIENTFORMATTING", 4}, {u"CLIENTCOMPUTEDFIELDS", 5}, {u"AUTOSELECT", 6},        {u"JAVASCRIPT40", 7},
      {u"NOTJAVASCRIPT40", 8},  {u"4GLWEB", 9},           {u"NOT4GLWEB", 10},          {u"XMLWEB", 11},
      {u"NOTXMLWEB", 12},       {u"XMLEVENTS", 13},       {u"NOTXMLEVENTS", 14},       {u"SHAREDATARENDERING", 15},
      {u"QUERYMODERENDERING", 16}, {u"ROWFOCUSINDICATOR", 17}, {u"DYNAMICEVENTHOOK", 18}, {u"CLIENTCALLBACK", 19},
      {u"TREEVIEW", 20},        {u"NOTTREEVIEW", 21},
  };
  for (const Flag& f : kFlags) {
    std::size_t i = 0;
    // The comparison ends with the table's name, so text after it in the argument does not prevent
    // a match. An argument that ends early differs at its terminator, and nothing beyond that is
    // read.
    for (; f.name[i]; ++i) {
      char16_t c = name[i];
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      if (c != f.name[i]) break;
    }
    if (f.name[i]) continue;
    // These three need no settings and are answered before the null test. Without settings the
    // processing style counts as 0, so NOTTREEVIEW is true.
    if (f.id == 6) return autoSelect;
    if (f.id == 20) return processing == 8 || processing == 9;
    if (f.id == 21) return processing != 8 && processing != 9;
    if (!w) return 0;
    switch (f.id) {
      case 0: return w->inputForm;
      case 1: return w->clientValidation;
      case 2: return w->clientEvents;
      case 3: return w->clientScriptable;
      case 4: return w->clientFormatting;
      case 5: return w->clientComputedFields;
      case 7: return html40();
      case 8: return !html40();
      case 9: return w->fourGLWeb;
      case 10: return !w->fourGLWeb;
      case 11: return w->xmlWeb;
      case 12: return !w->xmlWeb;
      // Both event conditions also need client events: with those off, XMLEVENTS and NOTXMLEVENTS
      // are both 0 and are not opposites.
      case 13: return w->xmlWeb && w->clientEvents;
      case 14: return !w->xmlWeb && w->clientEvents;
      case 15: return w->shareDataRendering;
      case 16: return w->queryModeRendering;
      case 17: return w->rowFocusIndicator;
      case 18: return w->dynamicEventHook;
      case 19: return w->clientCallbackable || w->xmlWeb;
      default: return 0;
    }
  }
  return 0;
}

// Returns the text for one argument letter. Null comes back for an unknown letter and for a text
// argument that was not set, so the caller must allow for it.
const char16_t* RPHTMLTemplateArgs::GetArg(char16_t letter) {
  auto number = [this](std::int32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    std::size_t i = 0;
    // All numbers share this one buffer, so a returned number must be used or copied before the
    // next numeric letter is asked for.
    for (; text[i]; ++i) scratch_[i] = static_cast<char16_t>(text[i]);
    scratch_[i] = 0;
    return scratch_;
  };
  switch (letter) {
    case u'N': return settings_ ? settings_->objectName.c_str() : nullptr;
    case u'M': return settings_ ? settings_->masterObjectName.c_str() : nullptr;
    case u'R': return number(row);
    case u'C': return number(column);
    case u'G': return g ? g : u"no_name";
    case u'I': return number(offset);
    case u'A': return a;
    case u'B': return b;
    case u'D': return d;
    case u'E': return e;
    case u'S': return s;
    default: break;
  }
  // Digits split into two groups: "3" gives the number at index 3, while "7" gives the switch at
  // index 2 as a script literal.
  if (letter >= u'0' && letter <= u'4') return number(numbers[letter - u'0']);
  if (letter >= u'5' && letter <= u'9') return switches[letter - u'5'] ? u"true" : u"false";
  return nullptr;
}

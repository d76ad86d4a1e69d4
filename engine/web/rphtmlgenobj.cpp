// The htmlgen statement of a report definition and its definition object:
// the statement's parse, the syntax it writes back, and Describe and Modify
// of its attributes and of the run-time settings beside them.
#include <cstring>
#include <string>

#include "engine/definition/exprengine.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpsyntax.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/web/rphtmlgen.h"

namespace {

// The ids run without gaps from 0 to 52, and parse uses them as indexes into an array with one
// slot for each keyword. A new attribute needs both an id here and a row in kKeywords. An explicit
// number that leaves a gap would push the last ids past the end of that array.
enum : std::uint16_t {
  kBrowser, kClientCallbackable, kClientEvents, kClientValidation, kClientComputedFields, kClientFormatting,
  kClientScriptable, kCommonJSFile, kControlDisable, kControlsOwnStyle, kDateJSFile, kDisableDataContext,
  kDisableRowSelectedState, kDisplayOnly, kDoubleClickedEvent, kDynamicEventHook, kEncodeSelfLinkArgs,
  kExemptedScriptCallbackDropDown, kFirstOnPage, kFourGLWeb, kGenerateDDRPFrames, kGenerateJavaScript,
  kHighlightText, kHtmlVersion, kMasterObjectName, kNetscapeLayers, kNumberJSFile, kObjectName,
  kPageCallbackRendering, kPageSize, kPagingMethod, kButtonRendering, kReadOnlyEvents, kQueryModeRendering,
  kRButtonDownEvent, kRenderBackground, kRenderForeground, kZeroHeightBandObjects, kRenderGraph, kResourceBase,
  kScriptCallbackDropDown, kSelfLink, kSelfLinkArgs, kShareDataRendering, kShareDataRenderingAsSlave,
  kStandardCompliant, kStringJSFile, kSuppressDynamicOptions, kSuppressEditFormat, kTabIndexBase,
  kTreeMinusIcon, kTreePlusIcon, kUserJSFile,
};

// Sorted by keyword for the search; listed: the attributes of the syntax
// and FOURGLWEB.
constexpr RPKeyword kKeywords[] = {
    {u"BROWSER", kBrowser, 1},
    {u"CLIENTCALLBACKABLE", kClientCallbackable, 0},
    {u"CLIENTCOMPUTEDFIELDS", kClientComputedFields, 1},
    {u"CLIENTEVENTS", kClientEvents, 1},
    {u"CLIENTFORMATTING", kClientFormatting, 1},
    {u"CLIENTSCRIPTABLE", kClientScriptable, 1},
    {u"CLIENTVALIDATION", kClientValidation, 1},
    {u"COMMONJSFILE", kCommonJSFile, 1},
    {u"CONTROLDISABLE", kControlDisable, 0},
    {u"CONTROLSASKVSTYLE", kControlsOwnStyle, 0},
    {u"DATEJSFILE", kDateJSFile, 1},
    {u"DISABLEDATACONTEXT", kDisableDataContext, 0},
    {u"DISABLEROWSELECTEDSTATE", kDisableRowSelectedState, 0},
    {u"DISPLAYONLY", kDisplayOnly, 0},
    {u"DOUBLECLICKEDEVENT", kDoubleClickedEvent, 0},
    {u"DYNAMICEVENTHOOK", kDynamicEventHook, 0},
    {u"ENCODESELFLINKARGS", kEncodeSelfLinkArgs, 1},
    {u"EXEMPTEDSCRIPTCALLBACKDDRP", kExemptedScriptCallbackDropDown, 0},
    {u"FIRSTONPAGE", kFirstOnPage, 1},
    {u"FOURGLWEB", kFourGLWeb, 1},
    {u"GENERATEDDRPFRAMES", kGenerateDDRPFrames, 1},
    {u"GENERATEJAVASCRIPT", kGenerateJavaScript, 1},
    {u"HIGHLIGHTTEXT", kHighlightText, 0},
    {u"HTMLVERSION", kHtmlVersion, 1},
    {u"KVNETBUTTONRENDERING", kButtonRendering, 0},
    {u"KVNETREADONLYEVENTS", kReadOnlyEvents, 0},
    {u"MASTEROBJECTNAME", kMasterObjectName, 0},
    {u"NETSCAPELAYERS", kNetscapeLayers, 1},
    {u"NUMBERJSFILE", kNumberJSFile, 1},
    {u"OBJECTNAME", kObjectName, 1},
    {u"PAGECALLBACKRENDERING", kPageCallbackRendering, 0},
    {u"PAGESIZE", kPageSize, 1},
    {u"PAGINGMETHOD", kPagingMethod, 1},
    {u"QUERYMODERENDERING", kQueryModeRendering, 0},
    {u"RBUTTONDOWNEVENT", kRButtonDownEvent, 0},
    {u"RENDERBACKGROUND", kRenderBackground, 0},
    {u"RENDERFOREGROUND", kRenderForeground, 0},
    {u"RENDERGOBSINZEROHEIGHTBAND", kZeroHeightBandObjects, 0},
    {u"RENDERGRAPH", kRenderGraph, 0},
    {u"RESOURCEBASE", kResourceBase, 1},
    {u"SCRIPTCALLBACKDDRP", kScriptCallbackDropDown, 0},
    {u"SELFLINK", kSelfLink, 1},
    {u"SELFLINKARGS", kSelfLinkArgs, 1},
    {u"SHAREDATARENDERING", kShareDataRendering, 0},
    {u"SHAREDATARENDERINGASSLAVE", kShareDataRenderingAsSlave, 0},
    {u"STANDARDCOMPLIANT", kStandardCompliant, 0},
    {u"STRINGJSFILE", kStringJSFile, 1},
    {u"SUPPRESSDYNAMICOPTIONS", kSuppressDynamicOptions, 0},
    {u"SUPPRESSEDITEDITFORMAT", kSuppressEditFormat, 0},
    {u"TABINDEXBASE", kTabIndexBase, 1},
    {u"TREEVIEWMINUSICONURL", kTreeMinusIcon, 0},
    {u"TREEVIEWPLUSICONURL", kTreePlusIcon, 0},
    {u"USERJSFILE", kUserJSFile, 1},
};
// Sizes the values array in parse as well as bounding the search. With 53 rows, the highest id,
// kUserJSFile at 52, is the last index that fits.
constexpr std::int32_t kKeywordCount = static_cast<std::int32_t>(sizeof kKeywords / sizeof kKeywords[0]);

// The expression attributes of the record, in the order the syntax writes
// them (pagingMethod follows pageSize, the self link resourceBase).
struct ValueAttr {
  // Ties the row to its keyword. It is also the index under which parse holds the value until the
  // whole statement has been read.
  std::uint16_t id;
  RPAttrValue* RPHtmlGenRecord::*slot;
  // The kind handed to the expression parser, both when the statement is read and when Modify
  // reads a new value, so both accept the same sort of value.
  std::int16_t kind;
  const char16_t* name;
};
// A row here is enough for parse, Describe, Modify and WriteSyntax to handle an attribute whose
// keyword is known. The row order matters only for writing; reading finds attributes by keyword,
// so a definition may give them in another order.
constexpr ValueAttr kValues[] = {
    {kBrowser, &RPHtmlGenRecord::browser, RP_KIND_TEXT, u"browser"},
    {kClientComputedFields, &RPHtmlGenRecord::clientComputedFields, RP_KIND_YESNO, u"clientComputedFields"},
    {kClientEvents, &RPHtmlGenRecord::clientEvents, RP_KIND_YESNO, u"clientEvents"},
    {kClientFormatting, &RPHtmlGenRecord::clientFormatting, RP_KIND_YESNO, u"clientFormatting"},
    {kClientScriptable, &RPHtmlGenRecord::clientScriptable, RP_KIND_YESNO, u"clientScriptable"},
    {kClientValidation, &RPHtmlGenRecord::clientValidation, RP_KIND_YESNO, u"clientValidation"},
    {kCommonJSFile, &RPHtmlGenRecord::commonJSFile, RP_KIND_TEXT, u"commonJSFile"},
    {kDateJSFile, &RPHtmlGenRecord::dateJSFile, RP_KIND_TEXT, u"dateJSFile"},
    {kEncodeSelfLinkArgs, &RPHtmlGenRecord::encodeSelfLinkArgs, RP_KIND_YESNO, u"encodeSelfLinkArgs"},
    {kFirstOnPage, &RPHtmlGenRecord::firstOnPage, RP_KIND_YESNO, u"firstOnPage"},
    {kGenerateDDRPFrames, &RPHtmlGenRecord::generateDDRPFrames, RP_KIND_YESNO, u"generateDDRPFrames"},
    {kGenerateJavaScript, &RPHtmlGenRecord::generateJavaScript, RP_KIND_YESNO, u"generateJavaScript"},
    {kHtmlVersion, &RPHtmlGenRecord::htmlVersion, RP_KIND_TEXT, u"htmlVersion"},
    {kNetscapeLayers, &RPHtmlGenRecord::netscapeLayers, RP_KIND_YESNO, u"netscapeLayers"},
    {kNumberJSFile, &RPHtmlGenRecord::numberJSFile, RP_KIND_TEXT, u"numberJSFile"},
    {kObjectName, &RPHtmlGenRecord::objectName, RP_KIND_TEXT, u"objectName"},
    {kPageSize, &RPHtmlGenRecord::pageSize, RP_KIND_NUMATTR, u"pageSize"},
    {kResourceBase, &RPHtmlGenRecord::resourceBase, RP_KIND_TEXT, u"resourceBase"},
    {kStringJSFile, &RPHtmlGenRecord::stringJSFile, RP_KIND_TEXT, u"stringJSFile"},
    {kTabIndexBase, &RPHtmlGenRecord::tabIndexBase, RP_KIND_NUMATTR, u"tabIndexBase"},
    {kUserJSFile, &RPHtmlGenRecord::userJSFile, RP_KIND_TEXT, u"userJSFile"},
};

// Tells the expression attributes from the rest. Callers test it first and treat an id without a
// row as paging method, self link or run-time setting.
const ValueAttr* value_attr(std::uint16_t id) {
  for (const ValueAttr& a : kValues)
    if (a.id == id) return &a;
  return nullptr;
}

// The run-time settings beside the syntax.
struct FlagAttr {
  std::uint16_t id;
  // Member of the run-time record that holds the setting as a number. Describe writes it as yes or
  // no.
  std::int32_t RPHtmlGenRuntime::*word;
};
// These can be described or modified but not given in the statement, where parse refuses them. The
// row for kZeroHeightBandObjects points to a member of opposite sense: the keyword says that
// objects are rendered, the member that they are not.
constexpr FlagAttr kFlags[] = {
    {kClientCallbackable, &RPHtmlGenRuntime::clientCallbackable},
    {kControlDisable, &RPHtmlGenRuntime::controlDisable},
    {kControlsOwnStyle, &RPHtmlGenRuntime::controlsOwnStyle},
    {kDisableDataContext, &RPHtmlGenRuntime::disableDataContext},
    {kDisableRowSelectedState, &RPHtmlGenRuntime::disableRowSelectedState},
    {kDisplayOnly, &RPHtmlGenRuntime::displayOnly},
    {kDoubleClickedEvent, &RPHtmlGenRuntime::doubleClickedEvent},
    {kDynamicEventHook, &RPHtmlGenRuntime::dynamicEventHook},
    {kFourGLWeb, &RPHtmlGenRuntime::fourGLWeb},
    {kHighlightText, &RPHtmlGenRuntime::highlightText},
    {kPageCallbackRendering, &RPHtmlGenRuntime::pageCallbackRendering},
    {kButtonRendering, &RPHtmlGenRuntime::buttonRendering},
    {kReadOnlyEvents, &RPHtmlGenRuntime::readOnlyEvents},
    {kQueryModeRendering, &RPHtmlGenRuntime::queryModeRendering},
    {kRButtonDownEvent, &RPHtmlGenRuntime::rButtonDownEvent},
    {kRenderBackground, &RPHtmlGenRuntime::renderBackground},
    {kRenderForeground, &RPHtmlGenRuntime::renderForeground},
    {kZeroHeightBandObjects, &RPHtmlGenRuntime::noObjectsInZeroHeightBands},
    {kRenderGraph, &RPHtmlGenRuntime::renderGraph},
    {kScriptCallbackDropDown, &RPHtmlGenRuntime::scriptCallbackDropDown},
    {kShareDataRendering, &RPHtmlGenRuntime::shareDataRendering},
    {kShareDataRenderingAsSlave, &RPHtmlGenRuntime::shareDataRenderingAsSlave},
    {kStandardCompliant, &RPHtmlGenRuntime::standardCompliant},
    {kSuppressDynamicOptions, &RPHtmlGenRuntime::suppressDynamicOptions},
    {kSuppressEditFormat, &RPHtmlGenRuntime::suppressEditFormat},
};
// Run-time settings kept as strings. The run-time record owns the text: Modify frees the old
// string to the instance's storage when it puts in a new one.
struct TextAttr {
  std::uint16_t id;
  char16_t* RPHtmlGenRuntime::*text;
};
constexpr TextAttr kTexts[] = {
    {kExemptedScriptCallbackDropDown, &RPHtmlGenRuntime::exemptedScriptCallbackDropDown},
    {kMasterObjectName, &RPHtmlGenRuntime::masterObjectName},
    {kTreeMinusIcon, &RPHtmlGenRuntime::treeMinusIcon},
    {kTreePlusIcon, &RPHtmlGenRuntime::treePlusIcon},
};

// Indexed by the stored paging method: 0 is PostBack, 1 Callback, 2 XMLClientSide. The order must
// agree with the ids in modify_paging, or a described value would be set back as a different
// method.
const char16_t* const kPagingNames[] = {u"PostBack!", u"Callback!", u"XMLClientSide!"};

// Appends to the request's answer. The storage is that of the receiving instance if there is one,
// else of the request's own instance, else of the request itself.
void put(RPRequestContext* w, const char16_t* text) {
  const RPInstance* owner = w->receiving ? w->receiving : w->instance;
  rpBufAppend(owner ? owner->storage : w->storage, nullptr, &w->answer, &w->answerCapacity, &w->answerLength, text);
}

// The self link's block, made empty when there is none.
RPSelfLink* self_link(kvstg_context* storage, RPHtmlGenRecord* h) {
  if (!h->selfLink) {
    auto* block = static_cast<RPSelfLink*>(kvstg_alc(storage, rpHtmlLinkBlockSize(1), nullptr));
    if (!block) return nullptr;
    // Zeroing leaves link and arguments null, which Describe and Modify test or replace before
    // either has been set.
    std::memset(static_cast<void*>(block), 0, rpHtmlLinkBlockSize(1));
    h->selfLink = block;
  }
  return h->selfLink;
}

// After "htmlgen(": attribute = value pairs up to the closing parenthesis;
// 0 read, 1 refused. The values are kept once all have been read.
std::int16_t parse(RPCompileContext* c, std::int32_t) {
  RPInstance* r = c->instance;
  // One slot for each keyword id; null means that the attribute was not given. Nothing reaches the
  // record while the loop runs, so a statement refused halfway leaves earlier values as they were.
  RPAttrValue* values[kKeywordCount] = {};
  std::int32_t pagingMethod = 0;
  RPAttrValue* link = nullptr;
  char16_t* linkArgs = nullptr;
  // Releases all that has been gathered so far and yields the refusal code, so that each failure
  // can leave with one return. It may be called only while the locals still own their values, that
  // is, before they are handed to the record below.
  auto drop = [&] {
    for (RPAttrValue* v : values) rpFreeExpr(c, v);
    rpFreeExpr(c, link);
    if (linkArgs) kvstg_fee(r->storage, linkArgs);
    return std::int16_t{1};
  };
  for (;;) {
    sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
    // The list ends where no identifier follows. An empty list is therefore accepted, and still
    // makes the record.
    if (!word) break;
    const std::uint16_t id = rpKeywordSearch(word->text, kKeywords, kKeywordCount);
    // The id has been worked out by now, so the token can go before the checks, and the refusal
    // paths need not release it.
    rpReleaseToken(c, word);
    if (id == RP_KEYWORD_NONE || !rpAcceptEquals(c)) return drop();
    std::int16_t error = 0;
    if (id == kPagingMethod) {
      // A result other than zero means failure here, the reverse of rpParseSignedLong in
      // modify_paging.
      if (rpParseLong(c, &pagingMethod)) return drop();
    } else if (id == kSelfLinkArgs) {
      char16_t* text = rpParseString(c);
      if (!text) return drop();
      // An attribute given twice keeps its last value. The earlier text is freed here, and the
      // expressions below are treated the same way.
      if (linkArgs) kvstg_fee(r->storage, linkArgs);
      linkArgs = text;
    } else if (id == kSelfLink) {
      RPAttrValue* node = rpParseExpression(c, &error, RP_KIND_TEXT);
      if (error || !node) return drop();
      rpFreeExpr(c, link);
      // The expression to keep is the one that comes back, which need not be the node passed in.
      link = rpShareConstExpr(c, node);
    } else if (const ValueAttr* a = value_attr(id)) {
      RPAttrValue* node = rpParseExpression(c, &error, a->kind);
      if (error || !node) return drop();
      rpFreeExpr(c, values[id]);
      values[id] = rpShareConstExpr(c, node);
    } else {
      return drop();  // a run-time setting has no place in the syntax
    }
  }
  // Must be asked before the next call, which creates a missing record and would make the answer
  // false in every case.
  const bool fresh = !r->htmlGen;
  RPHtmlGenRecord* h = rpHtmlGenRecord(r);
  if (!h) return drop();
  // The arguments are parsed before any old value is replaced, since this is the last step that
  // can fail. With selfLink alone, linkArgs is null and the block is still made to carry the link.
  if (link || linkArgs) {
    std::int16_t error = 0;
    RPSelfLink* block = rpParseLinkArgs(c, &error, linkArgs, nullptr);
    if (!block || error) {
      if (block) {
        // drop frees linkArgs, so the block must give up its pointer first; otherwise the same
        // text could be freed twice.
        block->arguments = nullptr;
        rpFreeHtmlLinkBlock(c, &block);
      }
      return drop();
    }
    if (h->selfLink) rpFreeHtmlLinkBlock(c, &h->selfLink);
    // The block now owns the link and its text. No path after this may call drop, which would free
    // them while the record still uses them.
    block->link = link;
    block->arguments = linkArgs;
    h->selfLink = block;
  }
  for (const ValueAttr& a : kValues) {
    // An attribute left out keeps what the record already had, unlike pagingMethod, which goes
    // back to 0 when it is not given.
    if (!values[a.id]) continue;
    rpFreeExpr(c, h->*a.slot);
    h->*a.slot = values[a.id];
  }
  // Keeps the low 16 bits: 65537 becomes 1, and -1 becomes 65535. Values above 2 are stored as
  // well; Describe shows them as "?".
  h->pagingMethod = pagingMethod & 0xFFFF;
  if (fresh) {
    // Done for a new record only, so reading the statement into an existing one leaves its
    // run-time state alone. Modify puts the same -1 into the run-time page size when the pageSize
    // expression changes.
    h->runtime->pageFirstRow = h->runtime->previousPageFirstRow = h->runtime->pageSize = -1;
    h->runtime->fourGLWeb = 0;
  }
  return 0;
}

// Serves one htmlgen record. Describe and Modify return -1 for an unknown keyword, 0 when the
// request is not carried out and 1 when it is. Both try the expression attributes first, then the
// special cases, then the run-time tables.
class RPHTMLGen : public RPObject {
 public:
  explicit RPHTMLGen(RPHtmlGenRecord* record) : record_(record) {}

  std::int16_t Describe(RPRequestContext* c, const char16_t* path) override {
    const std::uint16_t id = rpKeywordSearch(path ? path : u"", kKeywords, kKeywordCount);
    if (id == RP_KEYWORD_NONE) return -1;
    RPHtmlGenRecord* h = record_;
    if (!h) {
      rpSynPutRawText(c, u"?");
      return 1;
    }
    if (const ValueAttr* a = value_attr(id)) {
      rpSynPutConstant(c, h->*a->slot, u"");
      return 1;
    }
    switch (id) {
      case kPagingMethod: {
        const std::int32_t m = h->pagingMethod & 0xFFFF;
        // The bound matches the three names, so a stored number such as 5 never indexes past the
        // table.
        rpSynPutRawText(c, m < 3 ? kPagingNames[m] : u"?");
        return 1;
      }
      case kSelfLink:
        if (h->selfLink) rpSynPutConstant(c, h->selfLink->link, u"");
        else rpSynPutRawText(c, u"?");
        return 1;
      case kSelfLinkArgs:
        rpSynPutText(c, h->selfLink ? h->selfLink->arguments : nullptr);
        return 1;
      // Known keywords that can be modified but not described: the answer is 0, not the -1 of an
      // unknown name.
      case kZeroHeightBandObjects:
      case kTreeMinusIcon:
      case kTreePlusIcon:
        return 0;
      default: break;
    }
    RPHtmlGenRuntime* rt = h->runtime;
    if (!rt) return 0;
    for (const FlagAttr& f : kFlags) {
      if (f.id != id) continue;
      rpSynPutYesNo(c, rt->*f.word);
      return 1;
    }
    for (const TextAttr& t : kTexts) {
      if (t.id != id) continue;
      rpSynPutText(c, rt->*t.text);
      return 1;
    }
    return 0;
  }

  std::int16_t Modify(RPRequestContext* c, const char16_t* path) override {
    const std::uint16_t id = rpKeywordSearch(path ? path : u"", kKeywords, kKeywordCount);
    if (id == RP_KEYWORD_NONE) return -1;
    RPHtmlGenRecord* h = record_;
    if (!h || !rpAcceptEqualsSign(c)) return 0;
    RPInstance* r = c->instance;
    if (const ValueAttr* a = value_attr(id)) {
      if (!replace(c, &(h->*a->slot), a->kind)) return 0;
      // The number held at run time belongs to the old expression, so it is set back to -1, as for
      // a new record.
      if (id == kPageSize && h->runtime) h->runtime->pageSize = -1;
      return 1;
    }
    switch (id) {
      case kPagingMethod: return modify_paging(c, h);
      case kSelfLink: {
        RPSelfLink* block = self_link(r->storage, h);
        return block && replace(c, &block->link, RP_KIND_TEXT) ? 1 : 0;
      }
      case kSelfLinkArgs: {
        char16_t* text = rpParseString(c);
        if (!text) return 0;
        RPSelfLink* block = self_link(r->storage, h);
        if (!block) {
          kvstg_fee(r->storage, text);
          return 0;
        }
        std::int16_t error = 0;
        // The block may be replaced by the call, so the result is stored in the record again
        // below. On null the record keeps its old block and arguments, and only the new text is
        // freed.
        block = rpReparseLinkArgs(&c->compile, &error, text, block);
        if (!block) {
          kvstg_fee(r->storage, text);
          return 0;
        }
        // The old text is freed only now, after the reparse has returned a block; until then the
        // record may still need it.
        if (block->arguments) kvstg_fee(r->storage, block->arguments);
        block->arguments = text;
        h->selfLink = block;
        // With an error but a block, the new text stays in the record although the answer is 0.
        return error ? 0 : 1;
      }
      default: break;
    }
    RPHtmlGenRuntime* rt = h->runtime;
    for (const FlagAttr& f : kFlags) {
      if (f.id != id) continue;
      std::int16_t error = 0;
      // The value is read before the run-time record is tested, so it is taken from the input even
      // when there is nowhere to store it.
      const std::int16_t flag = rpParseKeyword(c, &error);
      if (error || !rt) return 0;
      // A yes for RENDERGOBSINZEROHEIGHTBAND is stored as 0, because its member says that such
      // objects are left out.
      rt->*f.word = id == kZeroHeightBandObjects ? !flag : flag;
      return 1;
    }
    for (const TextAttr& t : kTexts) {
      if (t.id != id) continue;
      char16_t* text = rpParseString(c);
      if (!text) return 0;
      if (!rt) {
        kvstg_fee(r->storage, text);
        return 0;
      }
      if (rt->*t.text) kvstg_fee(r->storage, rt->*t.text);
      rt->*t.text = text;
      return 1;
    }
    return 0;
  }

  // Writes the statement in a form that parse reads back. Run-time settings are left out, since
  // parse would refuse them.
  void WriteSyntax(RPRequestContext* w) override {
    const RPHtmlGenRecord* h = record_;
    if (!h) return;
    put(w, u"htmlgen(");
    for (const ValueAttr& a : kValues) {
      rpSynPutQuoted(w, h->*a.slot, a.name);
      if (a.id == kPageSize) {
        char16_t number[24];
        // Written as a number because parse reads it with rpParseLong; the names with "!" belong
        // to Describe and Modify. Method 1 gives "pagingMethod=1 ".
        const std::string digits = "pagingMethod=" + std::to_string(h->pagingMethod) + " ";
        std::size_t i = 0;
        // Widens the ASCII characters one by one and leaves room for the final zero. The largest
        // value parse can store, 65535, makes 19 characters, within the 23 that fit.
        for (; i < digits.size() && i + 1 < sizeof number / sizeof number[0]; ++i) number[i] = digits[i];
        number[i] = 0;
        put(w, number);
      }
      if (a.id == kResourceBase && h->selfLink) {
        rpSynPutQuoted(w, h->selfLink->link, u"selfLink");
        if (h->selfLink->arguments) {
          // The text goes between double quotes, so it is escaped first. The escaped copy belongs
          // to this method and is freed once it has been appended.
          char16_t* escaped = rpSynEscape(w, h->selfLink->arguments);
          put(w, u" selfLinkArgs=\"");
          put(w, escaped ? escaped : u"");
          put(w, u"\" ");
          if (escaped) kvstg_fee(w->storage, escaped);
        }
      }
    }
    put(w, u")\r\n");
  }

 private:
  // A new value of the kind in place of the slot's; false leaves the old.
  static bool replace(RPRequestContext* c, RPAttrValue** slot, std::int16_t kind) {
    std::int16_t error = 0;
    RPAttrValue* node = rpParseModifyValue(c, &error, kind);
    if (error || !node) return false;
    // The old expression is let go only once a new one has been read, so a failed value cannot
    // leave the slot empty.
    rpReleaseExpr(c, *slot);
    *slot = node;
    return true;
  }

  // A number from 0 to 2, or a method's name and the "!" after it.
  static std::int16_t modify_paging(RPRequestContext* c, RPHtmlGenRecord* h) {
    std::int32_t method = -1;
    if (sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER)) {
      // Sorted by keyword for the search, while the ids are the paging numbers. For "Callback!"
      // the word gives id 1, the next call takes the "!", and method becomes 1.
      const RPKeyword names[] = {{u"CALLBACK", 1, 0}, {u"POSTBACK", 0, 0}, {u"XMLCLIENTSIDE", 2, 0}};
      const std::uint16_t id = rpKeywordSearch(word->text, names, 3);
      rpReleaseToken(c, word);
      if (id == RP_KEYWORD_NONE) return 0;
      shtokenCheck(c->tokenizer, SHTOKEN_ANY);
      method = id;
    } else if (!rpParseSignedLong(c, &method)) {
      return 0;
    }
    // Checks typed numbers; the names already lie in this range. A 3 is refused and the old method
    // stays.
    if (method < 0 || method > 2) return 0;
    h->pagingMethod = method;
    return 1;
  }

  // Borrowed: the class never frees it.
  RPHtmlGenRecord* record_;
};

// The maker that was installed before make_part, or null. Its constant initializer takes effect
// before g_registrar's constructor runs, so it cannot wipe out the maker saved there.
RPObject* (*g_nextPart)(RPRowpane*, RPReportPart, void*) = nullptr;

// Answers only for the htmlgen part with a record. Other parts, and an htmlgen part without a
// record, go on to the earlier maker, so several makers can share one hook.
RPObject* make_part(RPRowpane* report, RPReportPart part, void* record) {
  if (part == RPReportPart::HtmlGen && record) return new RPHTMLGen(static_cast<RPHtmlGenRecord*>(record));
  return g_nextPart ? g_nextPart(report, part, record) : nullptr;
}

// Installs the statement during static initialization, so linking this code in is enough and no
// explicit call is needed.
struct Registrar {
  Registrar() { rpInstallHtmlGenStatement(); }
} g_registrar;

}  // namespace

void rpInstallHtmlGenStatement() {
  rpSetStatementEntry(RP_STMT_HTMLGEN, RPStatementEntry{parse, 0});
  // A reference to the hook itself, so the assignment at the end changes what the report calls.
  auto& maker = rpObjectHooks().createPart;
  // Makes a repeated call harmless while make_part is the current maker. Without this test
  // make_part would be saved as its own successor and would call itself without end for any other
  // part.
  if (maker == make_part) return;
  g_nextPart = maker;
  maker = make_part;
}

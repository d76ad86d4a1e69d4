#pragma once
// The record of a report's htmlgen group and its run-time record of
// settings that are described and modified but not written in the syntax.
// The compiled form stores the record with its self link; the run-time
// record is made afresh when the record is loaded.
#include <cstdint>

#include "engine/definition/rprecords.h"
#include "platform/gdi/types.h"

// The host's store of the pictures of a generated page: it gets the bitmap
// of an object's picture for a row (the caller keeps the bitmap) and
// answers non-zero with the address under which the page reaches the
// picture, written into the buffer of size characters.
using RPWebPictureStore = std::int32_t (*)(void* context, kvp::HBITMAP bitmap, const char16_t* objectName,
                                           std::int32_t row, char16_t* buffer, std::int32_t size);

// The 42 words of the run-time record, then the host's picture store. Texts
// are pool copies.
struct RPHtmlGenRuntime {
  std::int32_t pageFirstRow;   // 0: the first row of the page; -1 none yet
  std::int32_t previousPageFirstRow;  // 1
  std::int32_t pageSize;       // 2: the page size in use; -1 until evaluated
  std::int32_t actionRow;      // 3: the row a posted action works on (from 0)
  char16_t* actionArgument;    // 4: pool text: the sort criteria of a posted sort
  std::int32_t fourGLWeb;      // 5
  std::int32_t disableDataContext, disableRowSelectedState, controlDisable, displayOnly;  // 6-9
  std::int32_t renderBackground, renderForeground, renderGraph;                            // 10-12
  std::int32_t noObjectsInZeroHeightBands;  // 13: stored inverted
  std::int32_t queryModeRendering, shareDataRendering, shareDataRenderingAsSlave;           // 14-16
  std::int32_t buttonRendering, readOnlyEvents;                                             // 17-18
  char16_t* masterObjectName;  // 19
  std::int32_t standardCompliant;  // 20
  std::uint32_t generation;    // 21: the number of the last page generated
  std::int32_t clientCallbackable, pageCallbackRendering, highlightText;                    // 22-24
  char16_t* treeMinusIcon;     // 25
  char16_t* treePlusIcon;      // 26
  std::int32_t suppressEditFormat, suppressDynamicOptions, dynamicEventHook;                // 27-29
  std::int32_t doubleClickedEvent, rButtonDownEvent, controlsOwnStyle;                      // 30-32
  // 33-39: what the last posted context carried for the web output.
  std::int32_t xmlFirst, xmlSecond, xslMark, transformMark;
  std::int32_t treeNodeCount;
  std::int32_t* treeNodes;     // pool block
  char16_t* selectedNode;      // pool text
  std::int32_t scriptCallbackDropDown;  // 40
  char16_t* exemptedScriptCallbackDropDown;  // 41
  // Where the pictures of graphs go (none: a graph's image has no source).
  RPWebPictureStore pictureStore;
  void* pictureStoreContext;
  // The pages whose posted contexts were applied, so that a page is posted
  // once: the generations of the last ones, and every generation up to the
  // floor.
  std::uint32_t postedGenerations[16];
  std::uint32_t postedCount;
  std::uint32_t postedFloor;
  // The numbers of the made-up names that the nested pages of the report's
  // XHTML page took at its first generation, in the order they were made (a
  // pool block), so that every generation gives them the same names.
  std::uint32_t* nestedNames;
  std::uint32_t nestedNameCount;
  // The action of the post-back in hand (a pool text), the text that the
  // owner is told with it before it is performed.
  char16_t* postedAction;
};

// The self link: its link expression, the argument text as written and
// the (name, expression) pairs read from it.
using RPSelfLink = RPHtmlLinkBlock;

struct RPHtmlGenRecord {
  RPAttrValue* generateJavaScript;
  RPAttrValue* clientEvents;
  RPAttrValue* clientValidation;
  RPAttrValue* clientComputedFields;
  RPAttrValue* clientFormatting;
  RPAttrValue* clientScriptable;
  RPAttrValue* firstOnPage;
  RPAttrValue* pageSize;
  RPSelfLink* selfLink;
  RPAttrValue* encodeSelfLinkArgs;
  RPAttrValue* objectName;
  RPAttrValue* browser;
  RPAttrValue* htmlVersion;
  RPAttrValue* resourceBase;
  RPAttrValue* commonJSFile;
  RPAttrValue* dateJSFile;
  RPAttrValue* numberJSFile;
  RPAttrValue* stringJSFile;
  RPAttrValue* userJSFile;
  RPAttrValue* netscapeLayers;
  RPAttrValue* tabIndexBase;
  std::int32_t pagingMethod;  // low 16 bits: 0 post back, 1 callback, 2 XML client side
  RPAttrValue* generateDDRPFrames;
  RPHtmlGenRuntime* runtime;
  std::int32_t reserved[2];
};

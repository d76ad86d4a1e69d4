// The companion files of an XHTML page: the style sheets, the XML data, the
// transform and the scripts that a generation writes beside the page. Each
// generation of a report's page numbers its files afresh (the base number
// and the serial are kept in the htmlgen run-time record, as the page's
// state carries them back), so that a browser never reads a stale file;
// the previous generation's files are deleted.
#include <string>

#include "base/containers/shsort.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/web/rphtmlgen.h"
#include "engine/web/rpxhtmlgen.h"
#include "engine/xhtml/rpxhtmlrenderer.h"
#include "platform/file/file.h"

namespace {

std::u16string text_of(RPInstance* r, RPAttrValue* attr) {
  if (!attr) return {};
  const char16_t* t = rpEvalStringAttr(r, attr);
  return t ? std::u16string(t) : std::u16string();
}

std::u16string decimal(std::int64_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

bool ends_with(const std::u16string& text, char16_t c) { return !text.empty() && text.back() == c; }

}  // namespace

std::int32_t rpEnsureFolder(const std::u16string& path, bool create) {
  const std::uint32_t attributes = kvp::file::file_attributes(path);
  if (attributes != kvp::INVALID_FILE_ATTRIBUTES) return (attributes & kvp::FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
  if (!create) return 1;
  return kvp::file::create_directory(path) ? 0 : 1;
}

std::int32_t RPXHTMLGenArgs::MakeFileLocation(std::u16string* url, std::u16string* path, const std::u16string& base,
                                              const std::u16string& publish, const std::u16string& suffix) const {
  // An application server is told of a file that has no place to go.
  if (base.empty() || publish.empty()) rpXhtmlLogFailure(instance, RP_XHTML_MSG_LOCATION, suffix.c_str());
  std::u16string folder = publish;
  std::u16string name = webName;
  if (!folder.empty() && rpEnsureFolder(folder, false) != 0) {
    // A file path: its folder, and its name without extension as the base.
    const std::size_t slash = publish.rfind(u'\\');
    const std::u16string last = slash == std::u16string::npos ? publish : publish.substr(slash + 1);
    folder = slash == std::u16string::npos ? std::u16string() : publish.substr(0, slash);
    const std::size_t dot = last.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) name = last.substr(0, dot);
  }
  // Without a resource base the page refers to a local folder by its file
  // URL (the folder the files go to, so that the URL finds them).
  std::u16string urlBase = base;
  if (base.empty() && folder.find(u'\\') != std::u16string::npos) {
    urlBase = u"file:///";
    for (char16_t c : folder) urlBase += c == u':' ? u'|' : c == u'\\' ? u'/' : c;
  }
  if (url) *url = urlBase + (urlBase.empty() || ends_with(urlBase, u'/') ? u"" : u"/") + name + suffix;
  if (path) *path = folder + (folder.empty() || ends_with(folder, u'\\') ? u"" : u"\\") + name + suffix;
  return !folder.empty() && rpEnsureFolder(folder, true) != 0 ? 1 : 0;
}

void RPXHTMLGenArgs::SetTransformFlags() {
  auto set = [this](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e) {
    transformFlags[0] = a, transformFlags[1] = b, transformFlags[2] = c, transformFlags[3] = d, transformFlags[4] = e;
  };
  const std::int32_t v = browserVersion;
  if (isIE) {
    transformFlags[4] = 0;
    if (v <= 3) set(0, 0, 0, 0, 0);
    else if (v <= 5) set(1, 0, 1, 0, 0);
    else if (v <= 9) set(0, 1, 0, 1, 0);
  } else if (isNetscape) {
    if (v >= 1 && v <= 5) set(0, 0, 0, 0, 0);
    else if (v >= 6 && v <= 9) set(0, 1, 0, 0, 1);
    else transformFlags[0] = transformFlags[2] = transformFlags[3] = 0;
  } else {
    set(0, 1, 0, 1, 0);
    if (isOpera) set(0, 0, 0, 0, 0);
  }
}

void RPXHTMLGenArgs::NumberFiles() {
  RPInstance* r = instance;
  if (!r) return;
  if (const auto* c = static_cast<const RPCssGenRecord*>(r->cssGen)) {
    cssBase = text_of(r, c->resourceBase);
    cssFolder = text_of(r, c->publishPath);
    sessionSpecific = c->flag && rpEvalBoolAttr(r, c->flag) ? 1 : 0;
  }
  if (const auto* x = static_cast<const RPXmlGenRecord*>(r->xmlGen)) {
    xmlBase = text_of(r, x->resourceBase);
    xmlFolder = text_of(r, x->publishPath);
    inlineXml = x->flag && rpEvalBoolAttr(r, x->flag) ? 1 : 0;
  }
  if (!xmlWeb && pageCallbackRendering) inlineXml = 1;
  if (const auto* x = static_cast<const RPXsltGenRecord*>(r->xsltGen)) {
    xslBase = text_of(r, x->resourceBase);
    xslFolder = text_of(r, x->publishPath);
  }
  if (const auto* j = static_cast<const RPJsGenRecord*>(r->jsGen)) {
    jsBase = text_of(r, j->resourceBase);
    jsFolder = text_of(r, j->publishPath);
  }

  const std::int32_t rows = r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  // A paged report renews its style files with each page.
  stylesPerPage = pageSize > 0 && rows > pageSize ? 1 : 0;
  RPHtmlGenRecord* h = rpHtmlGenRecord(r);
  RPHtmlGenRuntime* rt = h ? h->runtime : nullptr;
  // Kept numbers are those the settings were given.
  std::int32_t base = keepNumbering ? fileBaseNumber : rt ? rt->xmlFirst : 0;
  std::int32_t serial = keepNumbering ? fileCounter : rt ? rt->xmlSecond : 0;
  if (!keepNumbering) {
    if (base) {
      const std::int64_t previous = static_cast<std::int64_t>(base) + serial;
      const std::u16string n = decimal(previous);
      std::u16string gone[5];
      std::int32_t count = 0;
      if (xmlWeb) MakeFileLocation(nullptr, &gone[count++], xmlBase, xmlFolder, n + u".xml");
      MakeFileLocation(nullptr, &gone[count++], jsBase, jsFolder, u"_rows" + n + u".js");
      if (stylesPerPage) {
        MakeFileLocation(nullptr, &gone[count++], cssBase, cssFolder, n + u".css");
        MakeFileLocation(nullptr, &gone[count++], cssBase, cssFolder, u"2" + n + u".css");
        MakeFileLocation(nullptr, &gone[count++], xslBase, xslFolder, (transformFlags[0] ? u"2" : u"") + n + u".xsl");
      }
      for (std::int32_t i = 0; i < count; ++i) kvp::file::delete_file(gone[i]);
      ++serial;
    } else if (rows > 0 || pagingMethod == 2) {
      base = static_cast<std::int32_t>(sh_get_next_sequence_number());
      serial = 0;
    }
    if (rt) {
      rt->xmlFirst = base;
      rt->xmlSecond = serial;
    }
  }
  fileBaseNumber = base;
  fileCounter = serial;
}

void RPXHTMLGenArgs::NameFiles() {
  if (!instance) return;
  const std::int64_t base = fileBaseNumber, serial = fileCounter;
  const std::u16string number = decimal(static_cast<std::int64_t>(base) + serial);
  const bool perPage = stylesPerPage || sessionSpecific;
  // Shared names carry the base number when the style files are named for
  // the session only.
  const std::u16string styleNumber = stylesPerPage ? number : sessionSpecific ? decimal(base) : u"";
  MakeFileLocation(&cssUrl, &cssPath, cssBase, cssFolder, styleNumber + u".css");
  MakeFileLocation(&css2Url, &css2Path, cssBase, cssFolder, u"2" + styleNumber + u".css");
  if (xmlWeb) {
    MakeFileLocation(&xmlUrl, &xmlPath, xmlBase, xmlFolder, number + u".xml");
    MakeFileLocation(&xslUrl, &xslPath, xslBase, xslFolder,
                     (transformFlags[0] ? u"2" : u"") + (perPage ? styleNumber : u"") + u".xsl");
  }
  std::u16string control = u"_control.js";
  if (perPage) control = nameDefaulted ? u"_control" + number + u".js" : u"_control_" + objectName + u"_" + number + u".js";
  MakeFileLocation(&controlJsUrl, &controlJsPath, jsBase, jsFolder, control);
  MakeFileLocation(&rowsJsUrl, &rowsJsPath, jsBase, jsFolder, u"_rows" + number + u".js");
}

// The renderers of the XML export: the default template of a report, the
// data document and its saves, and the XML save of a report.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/saveas/replacedfile.h"
#include "base/saveas/saveas.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/saveas/xml/rpxmlexport.h"
#include "engine/saveas/xml/rpxmlschema.h"
#include "engine/saveas/xml/rpxmltemplates.h"

using kvp::E_FAIL;
using kvp::HRESULT;
using kvp::S_OK;

RPXMLRendererBase::RPXMLRendererBase(RPXMLExportSettings* settings)
    : instance_(settings ? settings->instance : nullptr), settings_(settings) {}

RPXMLRendererBase::~RPXMLRendererBase() { delete settings_; }

HRESULT RPXMLRendererBase::Render() {
  if (!settings_->templateText.Empty()) return Build();
  std::u16string root = settings_->templateName.Str();
  if (root.empty()) {
    const char16_t* name = instance_ ? instance_->definitionName : nullptr;
    root = name && *name ? name : u"data";
  }
  // The root element, and the elements made of it, bear an XML name
  // whatever the report or its template is called.
  root = kvshared::saveas::xml_name(root);
  if (root != settings_->templateName.Str()) settings_->templateName.Set(root);
  BuildDefaultTemplate(root, &settings_->templateText);
  return Build();
}

namespace {

// The element name of each column and by-column name of the default
// template. The XML names of two report names can be the same (a$ and a#
// are both a_), and the schema declares each element name once, so each
// report name gets a name of its own: the first in column order keeps its
// XML name (even where the root bears it, as it always did), each later one
// takes that name with "_2", "_3", ... added, never a name that another
// column bears nor one of the template's own elements (root, row, groups).
// The same report name always gets the same element name.
class ElementNames {
 public:
  ElementNames(const std::vector<std::u16string>& names, const std::vector<std::u16string>& structural) {
    std::set<std::u16string> taken(structural.begin(), structural.end());
    std::set<std::u16string> claimed;
    for (const std::u16string& n : names) taken.insert(kvshared::saveas::xml_name(n));
    std::vector<const std::u16string*> later;
    for (const std::u16string& n : names) {
      if (tags_.count(n)) continue;
      std::u16string tag = kvshared::saveas::xml_name(n);
      if (claimed.insert(tag).second) tags_[n] = tag;
      else later.push_back(&n);
    }
    for (const std::u16string* n : later) {
      if (tags_.count(*n)) continue;
      const std::u16string base = kvshared::saveas::xml_name(*n);
      for (int k = 2;; ++k) {
        const std::string number = std::to_string(k);
        std::u16string tag = base + u"_" + std::u16string(number.begin(), number.end());
        if (!taken.insert(tag).second) continue;
        tags_[*n] = tag;
        break;
      }
    }
  }
  const std::u16string& Of(const std::u16string& name) const { return tags_.at(name); }

 private:
  std::map<std::u16string, std::u16string> tags_;
};

}  // namespace

void RPXMLRendererBase::BuildDefaultTemplate(const std::u16string& root, RPStringRef* out) {
  const RPDataTable* table = instance_ ? instance_->dataTable : nullptr;
  auto exported = [&](std::int32_t c) {
    const RPColumnInfo& info = table->columns[c];
    return info.type != RP_TYPE_BLOB && !info.compute && info.name && *info.name;
  };
  // The by-columns of each group level, and every name that gets an
  // element: the exported columns in column order, then by-columns that
  // are no exported column.
  std::vector<std::vector<std::u16string>> byNames;
  std::vector<std::u16string> structural{root, root + u"_row"};
  std::int32_t levels = 0;
  for (RPGroupDef* g = instance_ ? instance_->groups : nullptr; g; g = g->next) {
    byNames.emplace_back();
    for (std::int16_t i = 0; i < g->byCount; ++i) {
      const RPAttrValue* by = g->by[i];
      if (!by || !by->text) continue;
      RPObjectDef* object = rpXMLFindReportObject(instance_, by->text);
      if (!object || object->kind != RP_GOB_COLUMN) continue;
      std::u16string name = by->text;
      const std::size_t first = name.find_first_not_of(u' ');
      name = first == std::u16string::npos ? u"" : name.substr(first, name.find_last_not_of(u' ') - first + 1);
      byNames.back().push_back(name);
    }
    const std::string number = std::to_string(++levels);
    structural.push_back(root + u"_group" + std::u16string(number.begin(), number.end()));
  }
  std::vector<std::u16string> names;
  for (std::int32_t c = 1; table && c < table->columnCount; ++c)
    if (exported(c)) names.emplace_back(table->columns[c].name);
  for (const std::vector<std::u16string>& level : byNames) names.insert(names.end(), level.begin(), level.end());
  const ElementNames tags(names, structural);
  // A column's or object's element holds the name itself, which the
  // template parser reads as the reference.
  auto element = [&](const std::u16string& name) {
    const std::u16string& tag = tags.Of(name);
    return u"<" + tag + u">" + name + u"</" + tag + u">";
  };
  std::u16string t = u"<?xml version=\"" + settings_->version.Str() + u"\" encoding=\"" + kRPXMLDefaultEncoding +
                     u"\" standalone=\"no\"?>";
  t += u"<" + root + u">";
  if (levels == 0) {
    t += u"<" + root + u"_row __kvband=\"detail\">";
    for (std::int32_t c = 1; table && c < table->columnCount; ++c)
      if (exported(c)) t += element(table->columns[c].name);
    t += u"</" + root + u"_row>";
  } else {
    t += u"<" + root + u"_row>";
    std::vector<std::u16string> named;
    std::u16string closing;
    for (std::int32_t level = 0; level < levels; ++level) {
      for (const std::u16string& name : byNames[level]) {
        t += element(name);
        named.push_back(name);
      }
      const std::u16string& group = structural[2 + level];
      t += u"<" + group + u" __kvband=\"" + (level + 1 < levels ? u"group" : u"detail") + u"\">";
      closing = u"</" + group + u">" + closing;
    }
    for (std::int32_t c = 1; table && c < table->columnCount; ++c) {
      if (!exported(c)) continue;
      const std::u16string name = table->columns[c].name;
      bool seen = false;
      for (const std::u16string& n : named) seen = seen || n == name;
      if (!seen) t += element(name);
    }
    t += closing + u"</" + root + u"_row>";
  }
  t += u"</" + root + u">";
  out->Set(t);
}

HRESULT RPXMLRenderer::Build() {
  if (settings_->templateText.Empty()) return S_OK;
  RPXML document;
  HRESULT hr = document.LoadString(settings_->templateText.Text());
  if (hr < 0) {
    RPStringRef errors;
    document.GetErrorText(&errors);
    rpXMLKeepErrorText(instance_, errors.Text());
    return hr;
  }
  std::unique_ptr<RPXMLRPTemplateParser> parser;
  if (instance_ && instance_->groups && settings_->headGroups) parser = std::make_unique<RPXMLRPGroupTemplateParser>(settings_);
  else parser = std::make_unique<RPXMLRPTemplateParser>(settings_);
  hr = parser->Process(&document);
  if (hr >= 0 && settings_->metadataType != 0 && settings_->saveMetadata == 0)
    hr = parser->BuildMetadata(&document, settings_->xml, 0);
  return hr;
}

HRESULT RPXMLRenderer::PrepareDocumentType() {
  if (!settings_->xml) return S_OK;
  // The template's own internal subset wins over a generated DTD.
  std::u16string text;
  if (IRP_ExportDataXMLTemplate* t = rpXMLGetExportTemplate(instance_)) {
    const char16_t* own = nullptr;
    if (ISH_String* s = t->GetInternalSubset(); s && s->GetText(&own) >= 0 && own) text = own;
  }
  if (text.empty()) text = settings_->dtdText.Str();
  if (text.empty()) return S_OK;
  const std::u16string subset = u"[" + text + u"]";
  return settings_->xml->SetInternalSubset(subset.c_str(), nullptr);
}

HRESULT RPXMLRenderer::SaveToFile(const char16_t* fileName, const char16_t* encoding) {
  if (!settings_->xml) return E_FAIL;
  if (const HRESULT hr = PrepareDocumentType(); hr < 0) return hr;
  return settings_->xml->SaveToFile(fileName, encoding, settings_->includeWhitespace);
}

HRESULT RPXMLRenderer::SaveToString(RPStringRef* out) {
  if (!settings_->xml) return S_OK;
  PrepareDocumentType();
  return settings_->xml->SaveToString(settings_->includeWhitespace, settings_->encoding.Text(), out);
}

HRESULT rpXMLRenderGuarded(RPXMLRendererBase* renderer) { return renderer->Render(); }

bool rpXMLTemplateHasDocumentType(RPInstance* instance) {
  IRP_ExportDataXMLTemplate* t = rpXMLGetExportTemplate(instance);
  if (!t) return false;
  auto given = [](ISH_String* s) {
    const char16_t* text = nullptr;
    return s && s->GetText(&text) >= 0 && text && *text;
  };
  return given(t->GetPublicId()) || given(t->GetSystemId()) || given(t->GetInternalSubset());
}

std::int32_t rpSaveAsXML(RPInstance* instance, const char16_t* fileName) {
  if (!instance) return -5;
  return rpSaveAsXMLWith(new RPXMLExportSettings(instance), fileName);
}

std::int32_t rpSaveAsXMLWith(RPXMLExportSettings* settings, const char16_t* fileName) {
  RPInstance* instance = settings->instance;
  const std::u16string file = fileName ? fileName : u"";
  if (settings->templateName.Empty()) {
    // The file's own name names the root element when it can.
    std::u16string name = file;
    const std::size_t slash = name.find_last_of(u"\\/");
    if (slash != std::u16string::npos) name = name.substr(slash + 1);
    if (name.size() > 512) name.resize(512);
    const std::size_t dot = name.find(u'.');
    if (dot != std::u16string::npos) name.resize(dot);
    for (char16_t& c : name)
      if (c == u' ') c = u'_';
    if (rpXMLIsValidRootName(name.c_str())) settings->templateName.Set(name);
  }
  // A template's own document type wins over a generated DTD.
  if (settings->metadataType == 2 && rpXMLTemplateHasDocumentType(instance)) settings->metadataType = 0;
  const std::int32_t metadataType = settings->metadataType;
  const bool external = metadataType != 0 && settings->saveMetadata == 1;
  std::u16string metadataFile;
  if (external) {
    metadataFile = rpXMLMetadataFileName(file, metadataType);
    const std::size_t slash = metadataFile.find_last_of(u"\\/");
    settings->schemaLocation.Set(slash == std::u16string::npos ? metadataFile : metadataFile.substr(slash + 1));
  }
  RPXMLRenderer renderer(settings);
  // Each file is written under a temporary name and moves over its target
  // only when every file of the save is written.
  RPReplacedFile data(file.c_str());
  if (!data.Writable()) return -1;
  const char16_t* dataName = data.Name() ? data.Name() : file.c_str();
  if (rpXMLRenderGuarded(&renderer) < 0) return -1;
  const std::u16string encoding = settings->encoding.Empty() ? kRPXMLDefaultEncoding : settings->encoding.Str();
  if (!external) return renderer.SaveToFile(dataName, encoding.c_str()) >= 0 && data.Replace() ? 1 : -1;

  // The schema or DTD file beside the data, made from the same definition.
  // It is made and written before the data file, and replaces its target
  // first, so that no data file names a schema or DTD that was not written.
  RPReplacedFile schema(metadataFile.c_str());
  if (!schema.Writable()) return -1;
  auto* metadata = new RPXMLExportSettings(instance);
  metadata->metadataType = metadataType;
  metadata->saveMetadata = settings->saveMetadata;
  metadata->headGroups = settings->headGroups;
  metadata->includeWhitespace = settings->includeWhitespace;
  metadata->templateText = settings->templateText;
  metadata->namespacePrefix = settings->namespacePrefix;
  metadata->namespaceUri = settings->namespaceUri;
  metadata->encoding = settings->encoding;
  if (metadata->templateName.Empty()) metadata->templateName = settings->templateName;
  std::unique_ptr<RPXMLRendererBase> writer;
  if (metadataType == 1) writer = std::make_unique<RPXSDRenderer>(metadata);
  else writer = std::make_unique<RPDTDRenderer>(metadata);
  if (rpXMLRenderGuarded(writer.get()) < 0) return -1;
  if (writer->SaveToFile(schema.Name() ? schema.Name() : metadataFile.c_str(), encoding.c_str()) < 0) return -1;
  if (renderer.SaveToFile(dataName, encoding.c_str()) < 0) return -1;
  return schema.Replace() && data.Replace() ? 1 : -1;
}

// The export data chain and the import list of a report in the compiled
// binary form: one record per list and per template, in the byte order of
// the form, their attribute values and texts stored as blocks of their own.
//   XML list (24):     PDF list, useTemplate, headGroups, includeWhitespace,
//                      metadata type (16), save metadata (16), first template
//   XML template (40): next, previous, name, comment, xml, encoding,
//                      publicId, systemId, internalSubset, options
//   PDF list (20):     XHTML list, previous list, method (16), padding (16),
//                      distill.customPostScript, xslfop.print
//   XHTML list (16):   0, previous list, useTemplate, first template
//   XHTML template (20): next, previous, name, comment, xhtml
//   import list (8):   0, useTemplate; 16 when it traces: and the trace
//                      flag (32), the trace file
// A loaded chain is always the XML, PDF and XHTML lists, empty lists
// standing in for records that are not there; the previous-list fields are
// never read.
#include <cstdint>
#include <vector>

#include "engine/binary/rpbin.h"
#include "engine/saveas/xml/rpxmltemplates.h"

namespace {

// These types go to the read context only. The writer stores none of them, so a loader knows the
// kind of a record from the field that named it.
enum : std::uint8_t {
  kXmlList = RP_BIN_TYPE_OUTSIDE,
  kXmlTemplate,
  kPdfList,
  kXhtmlList,
  kXhtmlTemplate,
  kImportList,
};

// Writer and Reader both work with fixed offsets inside these sizes, so a new field means changing
// the size and both sides together. An XML template is two links and eight texts, 10 numbers of 4
// bytes; an XHTML template has three texts, so 5 numbers.
constexpr std::uint32_t kXmlListSize = 24;
constexpr std::uint32_t kXmlTemplateSize = 40;
constexpr std::uint32_t kPdfListSize = 20;
constexpr std::uint32_t kXhtmlListSize = 16;
constexpr std::uint32_t kXhtmlTemplateSize = 20;
constexpr std::uint32_t kImportListSize = 8;
// Nothing in the import record says which form it has; the loader tells the two apart by the
// record's length alone.
constexpr std::uint32_t kTracedImportListSize = 16;

// ---------------------------------------------------------------- storing

class Writer {
 public:
  // The context is borrowed and must outlive the writer, which exists for a single save call.
  explicit Writer(RPBinWriteContext* w) : w_(w) {}

  // The record gets its number before its content is known, because the PDF record stores that
  // number as its previous list. The image is filled while the dependent records are written and
  // replaces the reserved block at the end. The result is the number by which the report refers to
  // the chain.
  std::uint32_t Exports(CRP_DataTemplateList* head) {
    auto* xml = static_cast<CRP_ExportDataXMLTemplateList*>(head->FindListByKind(RP_LIST_XML));
    auto* pdf = static_cast<CRP_ExportDataPDF*>(head->FindListByKind(RP_LIST_PDF));
    auto* xhtml = static_cast<CRP_ExportDataXHTMLTemplateList*>(head->FindListByKind(RP_LIST_XHTML));
    // A chain without an XML list (a definition that gave export.pdf or
    // export.xhtml alone) is stored under an empty XML list record.
    std::uint8_t image[kXmlListSize] = {};
    // Starts as true for the case without an XML list: PutBlock does not touch it, and the empty
    // record must still be completed with its link to the PDF record.
    bool fresh = true;
    const std::uint32_t n = xml ? w_->Reserve(xml, kXmlListSize, &fresh) : w_->PutBlock(image, kXmlListSize);
    // A list that already has its record is named by that number and not written again.
    if (!fresh) return n;
    if (xml) {
      Put(image + 4, w_->PutExpr(xml->UseTemplateValue()));
      Put(image + 8, w_->PutExpr(xml->HeadGroupsValue()));
      Put(image + 12, w_->PutExpr(xml->IncludeWhitespaceValue()));
      // The two 16-bit values share one 4-byte slot, which puts the first template at 20.
      Put(image + 16, static_cast<std::uint32_t>(xml->GetMetadataType()), 2);
      Put(image + 18, static_cast<std::uint32_t>(xml->GetSaveMetadata()), 2);
      Put(image + 20, XmlTemplates(xml->First()));
    }
    // The XHTML record can be reached only through the PDF one, so a chain with XHTML alone still
    // gets an empty PDF record: XML, PDF, XHTML.
    if (pdf || xhtml) Put(image, Pdf(pdf, xhtml, n));
    // Must come after the calls above, as the image is complete only when the numbers of the other
    // records are in it.
    w_->ReplaceBlock(n, image, kXmlListSize);
    return n;
  }

  std::uint32_t Imports(CRP_ImportDataXMLTemplateList* list) {
    // A trace file without the trace flag is enough for the long form, so the name is kept while
    // tracing is off.
    const std::uint32_t size = list->trace || !list->traceFile.Empty() ? kTracedImportListSize : kImportListSize;
    bool fresh = false;
    const std::uint32_t n = w_->Reserve(list, size, &fresh);
    if (!fresh) return n;
    std::uint8_t image[kTracedImportListSize] = {};
    Put(image + 4, w_->PutExpr(list->UseTemplateValue()));
    if (size == kTracedImportListSize) {
      // Any nonzero flag is stored as 1.
      Put(image + 8, list->trace ? 1 : 0);
      Put(image + 12, Text(list->traceFile.get()));
    }
    w_->ReplaceBlock(n, image, size);
    return n;
  }

 private:
  void Put(std::uint8_t* at, std::uint32_t value, std::uint32_t width = 4) {
    rpBinPutNumber(at, width, value, w_->BigEndian());
  }
  // Returns 0 for a missing string object, a failed read and a null text alike. Reader::Text takes
  // 0 as no text, so such a field comes back unset.
  std::uint32_t Text(ISH_String* s) {
    const char16_t* t = nullptr;
    return s && s->GetText(&t) >= 0 && t ? w_->PutText(t) : 0;
  }

  // Callers pass at least one of the two lists. Without a PDF list the method and both expression
  // fields stay 0 and the record serves only as the step to the XHTML list.
  std::uint32_t Pdf(CRP_ExportDataPDF* pdf, CRP_ExportDataXHTMLTemplateList* xhtml, std::uint32_t previous) {
    std::uint8_t image[kPdfListSize] = {};
    bool fresh = true;
    const std::uint32_t n = pdf ? w_->Reserve(pdf, kPdfListSize, &fresh) : w_->PutBlock(image, kPdfListSize);
    if (!fresh) return n;
    Put(image + 4, previous);
    if (pdf) {
      Put(image + 8, static_cast<std::uint32_t>(pdf->GetMethod()), 2);
      Put(image + 12, w_->PutExpr(pdf->CustomPostScriptValue()));
      Put(image + 16, w_->PutExpr(pdf->XslfopPrintValue()));
    }
    // Follows the reservation, since the XHTML record stores n as its previous list.
    if (xhtml) Put(image, Xhtml(xhtml, n));
    w_->ReplaceBlock(n, image, kPdfListSize);
    return n;
  }

  std::uint32_t Xhtml(CRP_ExportDataXHTMLTemplateList* list, std::uint32_t previous) {
    bool fresh = false;
    const std::uint32_t n = w_->Reserve(list, kXhtmlListSize, &fresh);
    if (!fresh) return n;
    std::uint8_t image[kXhtmlListSize] = {};
    Put(image + 4, previous);
    Put(image + 8, w_->PutExpr(list->UseTemplateValue()));
    Put(image + 12, XhtmlTemplates(static_cast<IRP_ExportDataXHTMLTemplate*>(list->GetFirstTemplate())));
    w_->ReplaceBlock(n, image, kXhtmlListSize);
    return n;
  }

  // A chain of templates: every record reserved first, so that each can
  // name the one after it.
  template <typename T, typename Texts>
  std::uint32_t Chain(T* first, std::uint32_t size, Texts texts) {
    std::vector<T*> chain;
    // The bound of 65536 ends the walk when the chain is a ring. For A, B, A the walk gathers A B
    // A B and so on, and the reservation below then meets A a second time and fails the save.
    for (T* t = first; t && chain.size() < 0x10000;) {
      chain.push_back(t);
      // Preset to null so that a GetNext that sets nothing ends the walk.
      T* next = nullptr;
      t->GetNext(&next);
      t = next;
    }
    std::vector<std::uint32_t> numbers;
    for (T* t : chain) {
      bool fresh = false;
      numbers.push_back(w_->Reserve(t, size, &fresh));
      if (!fresh) {
        w_->ok = false;  // a template met twice: the chain runs into itself
        return 0;
      }
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
      std::vector<std::uint8_t> image(size);
      // For templates numbered 5, 6 and 7 the middle record gets next 7 and previous 5. The first
      // has previous 0 and the last has next 0, which is where the loader stops.
      Put(image.data(), i + 1 < chain.size() ? numbers[i + 1] : 0);
      Put(image.data() + 4, i ? numbers[i - 1] : 0);
      // The texts start behind the two links. The callback must give no more than (size - 8) / 4
      // strings, or the writes would run past the image: eight for an XML template, three for an
      // XHTML one.
      std::uint32_t at = 8;
      for (ISH_String* s : texts(chain[i])) {
        Put(image.data() + at, Text(s));
        at += 4;
      }
      w_->ReplaceBlock(numbers[i], image.data(), size);
    }
    // An empty chain is stored as 0, which loads as a list without templates.
    return numbers.empty() ? 0 : numbers[0];
  }
  std::uint32_t XmlTemplates(IRP_ExportDataXMLTemplate* first) {
    return Chain(first, kXmlTemplateSize, [](IRP_ExportDataXMLTemplate* t) {
      // This order is the layout of the record and has to match the setters in
      // Reader::XmlTemplates, since the fields carry no names.
      return std::vector<ISH_String*>{t->GetName(),     t->GetComment(),  t->GetXML(),            t->GetEncoding(),
                                      t->GetPublicId(), t->GetSystemId(), t->GetInternalSubset(), t->GetOptions()};
    });
  }
  std::uint32_t XhtmlTemplates(IRP_ExportDataXHTMLTemplate* first) {
    return Chain(first, kXhtmlTemplateSize, [](IRP_ExportDataXHTMLTemplate* t) {
      // Bound in the same way to the setters in Reader::XhtmlTemplates.
      return std::vector<ISH_String*>{t->GetName(), t->GetComment(), t->GetXHTML()};
    });
  }

  RPBinWriteContext* w_;
};

// The hooks pass untyped pointers, so the chain must have been turned into void* from exactly
// CRP_DataTemplateList*; the cast back adjusts nothing.
std::uint32_t save_exports(RPBinWriteContext* w, void* chain) {
  return Writer(w).Exports(static_cast<CRP_DataTemplateList*>(chain));
}

std::uint32_t save_imports(RPBinWriteContext* w, void* list) {
  return Writer(w).Imports(static_cast<CRP_ImportDataXMLTemplateList*>(list));
}

// ---------------------------------------------------------------- loading

class Reader {
 public:
  explicit Reader(RPBinReadContext* c) : c_(c) {}

  // The record of a number of the type and size; none (the load fails)
  // for another size or a record already made.
  // A second size may be allowed (0: none); *length gets the record's.
  const std::uint8_t* Record(std::uint32_t number, std::uint8_t type, std::uint32_t size, std::uint32_t other = 0,
                             std::uint32_t* length = nullptr) {
    // The size is checked before a field is read, which keeps the fixed offsets of the callers
    // inside the record.
    std::uint32_t got = 0;
    const std::uint8_t* p = c_->GetObject(number, &got);
    if (length) *length = got;
    if (!p || (got != size && (!other || got != other)) || c_->Made(number, type) || !c_->ok) {
      c_->ok = false;
      return nullptr;
    }
    // The record's own bytes are entered as the made object, purely as a mark: a second reference
    // to the same number is then refused, which also stops links that run in a circle.
    c_->SetMade(number, const_cast<std::uint8_t*>(p), type);
    return p;
  }
  std::uint32_t Get(const std::uint8_t* at, std::uint32_t width = 4) { return rpBinGetNumber(at, width, c_->Swapped()); }
  // Restores the sign that a plain two-byte read loses: 0xFFFF comes back as -1 and not as 65535.
  std::int32_t Get16(const std::uint8_t* at) { return static_cast<std::int16_t>(Get(at, 2)); }
  // A stored text as a string object.
  void Text(std::uint32_t number, RPStringRef* out) {
    // Emptied first, so that number 0 or an unreadable text leaves nothing of an earlier value.
    out->Reset();
    if (!number) return;
    char16_t* t = c_->Text(number);
    if (!t) return;
    out->Set(t);
    // The text was allocated from the context's storage and is given back here, after the string
    // object has been set from it.
    kvstg_fee(c_->storage, t);
  }

  // Starts from a complete chain of three lists and fills in what the records provide, so a
  // missing PDF or XHTML record leaves that list as it was created. A failure on the way releases
  // the chain and gives null.
  CRP_DataTemplateList* Exports(std::uint32_t number) {
    auto* xml = static_cast<CRP_ExportDataXMLTemplateList*>(CreateExportDataList());
    if (!xml) return Fail<CRP_ExportDataXMLTemplateList>(nullptr);
    // The casts rely on CreateExportDataList linking its lists in the order XML, PDF, XHTML.
    auto* pdf = static_cast<CRP_ExportDataPDF*>(xml->GetNextList());
    auto* xhtml = static_cast<CRP_ExportDataXHTMLTemplateList*>(pdf->GetNextList());
    const std::uint8_t* p = Record(number, kXmlList, kXmlListSize);
    if (!p) return Fail(xml);
    xml->SetUseTemplate(c_->LoadExpr(Get(p + 4)));
    xml->SetHeadGroups(c_->LoadExpr(Get(p + 8)));
    xml->SetIncludeWhitespace(c_->LoadExpr(Get(p + 12)));
    xml->SetMetadataType(Get16(p + 16));
    xml->SetSaveMetadata(Get16(p + 18));
    xml->SetFirstTemplate(XmlTemplates(Get(p + 20)));
    // Number 0 means that there is no PDF record, and then no XHTML record either, as its number
    // is stored in the PDF one.
    if (const std::uint32_t pdfNumber = Get(p)) {
      const std::uint8_t* q = Record(pdfNumber, kPdfList, kPdfListSize);
      if (!q) return Fail(xml);
      pdf->SetMethod(Get16(q + 8));
      pdf->SetCustomPostScript(c_->LoadExpr(Get(q + 12)));
      pdf->SetXslfopPrint(c_->LoadExpr(Get(q + 16)));
      if (const std::uint32_t xhtmlNumber = Get(q)) {
        const std::uint8_t* x = Record(xhtmlNumber, kXhtmlList, kXhtmlListSize);
        if (!x) return Fail(xml);
        xhtml->SetUseTemplate(c_->LoadExpr(Get(x + 8)));
        xhtml->SetFirstTemplate(XhtmlTemplates(Get(x + 12)));
      }
    }
    // Expressions and templates can fail without stopping the steps above; this last look at ok
    // discards a chain that was filled only in part.
    return c_->ok ? xml : Fail(xml);
  }

  CRP_ImportDataXMLTemplateList* Imports(std::uint32_t number, RPInstance* owner) {
    auto* list = static_cast<CRP_ImportDataXMLTemplateList*>(CreateImportDataList());
    if (!list) return Fail<CRP_ImportDataXMLTemplateList>(nullptr);
    std::uint32_t length = 0;
    const std::uint8_t* p = Record(number, kImportList, kImportListSize, kTracedImportListSize, &length);
    if (!p) return Fail(list);
    list->SetUseTemplate(c_->LoadExpr(Get(p + 4)));
    // The short record ends at byte 8, so the trace fields may be read only when the long length
    // was found.
    if (length == kTracedImportListSize) {
      list->trace = Get(p + 8) ? 1 : 0;
      Text(Get(p + 12), &list->traceFile);
    }
    list->Follow(owner);
    return c_->ok ? list : Fail(list);
  }

 private:
  template <typename T>
  T* Fail(T* list) {
    // Marks the whole load as failed and not just this list, so the other readers of the context
    // see it too.
    c_->ok = false;
    if (list) list->Release();
    return nullptr;
  }

  // The templates of a chain of records, linked in their order; each
  // record is made once (a chain that runs into itself fails the load).
  template <typename T, typename Make, typename Fill>
  T* Chain(std::uint32_t number, std::uint8_t type, std::uint32_t size, Make make, Fill fill) {
    T* first = nullptr;
    T* last = nullptr;
    // Also ends when a text read by fill has cleared ok; the template concerned is linked by then
    // and is removed with the rest below.
    while (number && c_->ok) {
      const std::uint8_t* p = Record(number, type, size);
      if (!p) break;
      T* t = make();
      if (!t) {
        c_->ok = false;
        break;
      }
      fill(t, p);
      if (last) last->InsertAfter(t);
      else first = t;
      last = t;
      // Only the next link is followed; the order of the list comes from it alone.
      number = Get(p);
    }
    // All or nothing: if the third record is refused, the two templates already made are deleted.
    // The next pointer has to be fetched before Delete, while the template still exists.
    if (c_->ok) return first;
    while (first) {
      T* next = nullptr;
      first->GetNext(&next);
      first->Delete();
      first = next;
    }
    return nullptr;
  }
  void* XmlTemplates(std::uint32_t number) {
    return Chain<IRP_ExportDataXMLTemplate>(number, kXmlTemplate, kXmlTemplateSize, CreateXMLTemplate,
                                            [&](IRP_ExportDataXMLTemplate* t, const std::uint8_t* p) {
                                              using S = void (IRP_ExportDataXMLTemplate::*)(ISH_String*);
                                              // Setter i receives the text at offset 8 + 4 * i:
                                              // the name at 8, the comment at 12, and so on to the
                                              // options at 36, the last field of the 40 bytes.
                                              const S setters[] = {&IRP_ExportDataXMLTemplate::SetName,
                                                                   &IRP_ExportDataXMLTemplate::SetComment,
                                                                   &IRP_ExportDataXMLTemplate::SetXML,
                                                                   &IRP_ExportDataXMLTemplate::SetEncoding,
                                                                   &IRP_ExportDataXMLTemplate::SetPublicId,
                                                                   &IRP_ExportDataXMLTemplate::SetSystemId,
                                                                   &IRP_ExportDataXMLTemplate::SetInternalSubset,
                                                                   &IRP_ExportDataXMLTemplate::SetOptions};
                                              SetTexts(t, p, setters);
                                            });
  }
  void* XhtmlTemplates(std::uint32_t number) {
    return Chain<IRP_ExportDataXHTMLTemplate>(number, kXhtmlTemplate, kXhtmlTemplateSize, CreateXHTMLTemplate,
                                              [&](IRP_ExportDataXHTMLTemplate* t, const std::uint8_t* p) {
                                                using S = void (IRP_ExportDataXHTMLTemplate::*)(ISH_String*);
                                                const S setters[] = {&IRP_ExportDataXHTMLTemplate::SetName,
                                                                     &IRP_ExportDataXHTMLTemplate::SetComment,
                                                                     &IRP_ExportDataXHTMLTemplate::SetXHTML};
                                                SetTexts(t, p, setters);
                                              });
  }
  // The texts after the two links, each through a new string object.
  template <typename T, typename S, std::size_t N>
  void SetTexts(T* t, const std::uint8_t* p, const S (&setters)[N]) {
    // The count comes from the setter array, so a longer array reads further into the record and
    // needs a larger record size. A field of 0 leaves the template's value untouched instead of
    // setting an empty one.
    for (std::size_t i = 0; i < N; ++i) {
      RPStringRef text;
      Text(Get(p + 8 + 4 * i), &text);
      if (!text.IsNull()) (t->*setters[i])(text.get());
    }
  }

  RPBinReadContext* c_;
};

void* load_exports(RPBinReadContext* c, std::uint32_t number) { return Reader(c).Exports(number); }

// Unlike the export chain, the import list is also given the owning instance, which it follows
// once its fields are set.
void* load_imports(RPBinReadContext* c, std::uint32_t number, RPInstance* owner) {
  return Reader(c).Imports(number, owner);
}

// Takes what the two load hooks returned. The chain may be null and is checked here; the list is
// passed on unchecked.
void release(void* chain, void* list) {
  if (chain) static_cast<CRP_DataTemplateList*>(chain)->Release();
  rpXMLReleaseImportList(list);
}

}  // namespace

// The functions above have internal linkage and are reached only through these hooks, so this has
// to run before a report with such lists is saved or loaded in the binary form.
void rpInstallXMLBinaryForm() {
  // The reference matters: set on a copy, the hooks would be lost when the function returns.
  RPBinListHooks& hooks = rpBinListHooks();
  hooks.saveExports = save_exports;
  hooks.saveImports = save_imports;
  hooks.loadExports = load_exports;
  hooks.loadImports = load_imports;
  hooks.release = release;
}

// The XML library's SAX parser over Xerces-C, loaded as the provider loads
// it: documents with a document type, read under each validation scheme.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/values/values.h"
#include "base/xmlsvc/xmlparser.h"

namespace {

std::string Ascii(const char16_t* t) {
  std::string s;
  for (; t && *t; ++t) s += static_cast<char>(*t);
  return s;
}

// An external DTD subset is read as empty: a document that it alone would
// declare is refused under validation, one its internal subset declares is
// read. Every parse gives back what it took (the sanitizer build's leak
// check holds this test to it).
TEST(XmlLibrary, DocumentsWithAnExternalDtdAreJudgedByTheirInternalSubset) {
  void* library = dlopen(KV_XERCES_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto create = reinterpret_cast<std::intptr_t (*)(std::intptr_t)>(dlsym(library, "KV_CreateXMLSAXParser"));
  ASSERT_NE(create, nullptr);
  const struct {
    const char16_t* document;
    std::int32_t scheme;
    std::int32_t result;
    const char* message;  // the start of the error's message
  } cases[] = {
      {u"<!DOCTYPE r SYSTEM 'file:///nonexistent/kv.dtd'><r/>", KV_XML_VAL_NEVER, 0, ""},
      {u"<!DOCTYPE r SYSTEM 'file:///nonexistent/kv.dtd'><r/>", KV_XML_VAL_ALWAYS, -1, "no declaration found"},
      {u"<!DOCTYPE r SYSTEM 'file:///nonexistent/kv.dtd'><r/>", KV_XML_VAL_AUTO, -1, "no declaration found"},
      {u"<!DOCTYPE r SYSTEM 'kv.dtd' [<!ELEMENT r EMPTY>]><r/>", KV_XML_VAL_AUTO, 0, ""},
      {u"<!DOCTYPE r SYSTEM 'kv.dtd' [<!ELEMENT r EMPTY>]><r><q/></r>", KV_XML_VAL_ALWAYS, -1, "no declaration found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Ascii(c.document) + " scheme " + std::to_string(c.scheme));
    IKV_XMLSAXParser* parser = nullptr;
    ASSERT_EQ(create(reinterpret_cast<std::intptr_t>(&parser)), 0);
    ASSERT_NE(parser, nullptr);
    ASSERT_EQ(parser->SetValidationScheme(c.scheme), 0);
    ISH_String* text = nullptr;
    ASSERT_EQ(CreateString(c.document, &text), 0);
    EXPECT_EQ(parser->ParseText(text), c.result);
    IKV_XMLError* error = nullptr;
    std::string message;
    if (parser->GetLastError(&error) == 0 && error) {
      const char16_t* t = nullptr;
      error->GetMessage(&t);
      message = Ascii(t);
      error->Release();
    }
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    text->Release();
    parser->Release();
  }
}

}  // namespace

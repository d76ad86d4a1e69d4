/*
 * Runs the XML service provider against a library double whose exports answer with numbers built
 * from their arguments, and checks what comes back through the provider's slots. The first four
 * tests redirect the library name before creating a provider and remove the redirection at the
 * end, because it would otherwise carry over into the next test. They cover the missing library,
 * the forwarding of arguments, the object factory handed to the library and the balance of library
 * loads. The last test runs child processes instead, since which copy is found depends on the
 * loader's state at process start.
 */
#include "base/xmlsvc/xmlsvc.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "base/values/test_support.h"
#include "platform/dl/dl.h"

namespace {

using kvtest::Ref;

const std::string kBeside = std::string(KV_XERCES_BESIDE) + "/libkvxerces120.so";

TEST(XmlProvider, WithoutTheLibraryEverySlotAnswersZero) {
  // The redirections below only affect how the library is found, so a copy already loaded in this
  // process would defeat the test.
  ASSERT_FALSE(kvp::dl::is_loaded(u"kvxerces120.dll"));
  kvshared::xmlsvc::set_module_folder("/nonexistent/kv-no-xml-library");  // not the shipped one beside the test
  // nor the one the loader's search finds
  kvp::dl::set_library_double(u"kvxerces120.dll", "/nonexistent/kv-no-xml-library/libkvxerces120.so");
  {
    // The inner scope releases the provider before the redirection and the folder are put back.
    Ref<ISH_XMLServiceProvider> provider;
    ASSERT_EQ(KV_CreateXMLServiceProvider(provider.out()), kvp::S_OK);
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->CreateXMLDOMDocument(5), 0);
    EXPECT_EQ(provider->ConvertNodeToText(1, 2), 0);
    EXPECT_EQ(provider->StringToFileEncoded(1, 2, 3), 0);
    EXPECT_EQ(provider->GetAnsiEncoding(0), 0);
  }
  kvp::dl::set_library_double(u"kvxerces120.dll", std::nullopt);
  kvshared::xmlsvc::set_module_folder("");
}

TEST(XmlProvider, SlotsReachTheirExportsWithTheirArguments) {
  kvp::dl::set_library_double(u"kvxerces120.dll", kBeside);
  Ref<ISH_XMLServiceProvider> provider;
  ASSERT_EQ(KV_CreateXMLServiceProvider(provider.out()), kvp::S_OK);
  ISH_XMLServiceProvider* p = provider.get();
  // The double answers its export's number times 1000 plus the arguments as decimal digits: export
  // 1 called with 7 gives 1007.
  EXPECT_EQ(p->CreateXMLDOMDocument(7), 1007);
  EXPECT_EQ(p->CreateXMLSAXParser(7), 0);  // these two always answer 0
  EXPECT_EQ(p->CreateXMLTrace(7), 0);
  // With 1 and 2 as arguments, export 6 gives 6012. Swapped arguments would give 6021, and a slot
  // bound to the wrong export would show in the thousands.
  struct Case {
    KvXmlArg (ISH_XMLServiceProvider::*slot)(KvXmlArg, KvXmlArg);
    KvXmlArg expect;
  } cases[] = {
      {&ISH_XMLServiceProvider::ConvertNodeToDocument, 5012},
      {&ISH_XMLServiceProvider::ConvertNodeToText, 6012},
      {&ISH_XMLServiceProvider::ConvertNodeToElement, 7012},
      {&ISH_XMLServiceProvider::ConvertNodeToAttr, 8012},
      {&ISH_XMLServiceProvider::ConvertTextToNode, 9012},
      {&ISH_XMLServiceProvider::ConvertElementToNode, 10012},
      {&ISH_XMLServiceProvider::ConvertDocumentTypeToNode, 11012},
      {&ISH_XMLServiceProvider::ConvertXMLDeclToNode, 12012},
      {&ISH_XMLServiceProvider::ConvertProcessingInstructionToNode, 13012},
      {&ISH_XMLServiceProvider::ConvertAttrToNode, 14012},
      {&ISH_XMLServiceProvider::ConvertCommentToNode, 15012},
      {&ISH_XMLServiceProvider::ConvertCDATASectionToNode, 16012},
      {&ISH_XMLServiceProvider::IsEncodingSupported, 17012},
      {&ISH_XMLServiceProvider::GetSupportedEncodings, 18012},
      {&ISH_XMLServiceProvider::SetLocale, 21012},
      {&ISH_XMLServiceProvider::GetLocale, 22012},
  };
  for (const Case& c : cases) EXPECT_EQ((p->*c.slot)(1, 2), c.expect);
  EXPECT_EQ(p->StringToFileEncoded(1, 2, 3), 19123);
  EXPECT_EQ(p->GetDefaultEncoding(4), 20004);
  // The last digit here is the copy number of the double, not an argument: 23000 + 4 * 10 + copy
  // 1.
  EXPECT_EQ(p->GetAnsiEncoding(4), 23041);
  kvp::dl::set_library_double(u"kvxerces120.dll", std::nullopt);
}

TEST(XmlProvider, TheLibraryGetsAFactoryOfTheValueObjects) {
  kvp::dl::set_library_double(u"kvxerces120.dll", kBeside);
  kvp::HMODULE library = kvp::dl::load_library(u"kvxerces120.dll");  // keeps it loaded for this test
  ASSERT_NE(library, nullptr);
  auto factoryOf = reinterpret_cast<void* (*)()>(kvp::dl::get_proc_address(library, "XercesDouble_Factory"));
  ASSERT_NE(factoryOf, nullptr);
  {
    Ref<ISH_XMLServiceProvider> provider;
    ASSERT_EQ(KV_CreateXMLServiceProvider(provider.out()), kvp::S_OK);
    // The pointer is there only after a provider has been created, since creating one hands the
    // factory to the library.
    auto* factory = static_cast<ISH_ObjectFactory*>(factoryOf());
    ASSERT_NE(factory, nullptr);
    void* same = nullptr;
    ASSERT_EQ(factory->QueryInterface(IID_ISH_ObjectFactory, &same), kvp::S_OK);
    EXPECT_EQ(same, factory);
    // Gives back the reference that QueryInterface added. The pointer from factoryOf is borrowed
    // and is not released here.
    factory->Release();

    Ref<ISH_String> viaFactory, direct;
    ASSERT_EQ(factory->CreateString(u"r\u00e9sum\u00e9", viaFactory.out()), kvp::S_OK);
    ASSERT_EQ(CreateString(u"r\u00e9sum\u00e9", direct.out()), kvp::S_OK);
    // Starts at 9 so that the 0 expected below can only come from Compare.
    std::int32_t order = 9;
    ASSERT_EQ(viaFactory->Compare(direct.get(), &order), kvp::S_OK);
    EXPECT_EQ(order, 0);
    Ref<ISH_List> list;
    ASSERT_EQ(factory->CreateList(list.out()), kvp::S_OK);
    std::int32_t empty = 0;
    list->IsEmpty(&empty);
    EXPECT_NE(empty, 0);
  }
  kvp::dl::free_library(library);
  kvp::dl::set_library_double(u"kvxerces120.dll", std::nullopt);
}

// Loads are counted by freeing until free_library fails. The test holds one load and the provider
// takes a second, so two successful frees mean the provider kept its load and one means it gave it
// back.
TEST(XmlProvider, LibraryIsFreedOnlyWhenItAllowsIt) {
  kvp::dl::set_library_double(u"kvxerces120.dll", kBeside);
  kvp::HMODULE mine = kvp::dl::load_library(u"kvxerces120.dll");
  ASSERT_NE(mine, nullptr);
  auto answer = reinterpret_cast<void (*)(std::int32_t)>(kvp::dl::get_proc_address(mine, "XercesDouble_SetUnloadAnswer"));
  ASSERT_NE(answer, nullptr);
  ISH_XMLServiceProvider* provider = nullptr;

  answer(1);  // S_FALSE: the provider keeps its load
  ASSERT_EQ(KV_CreateXMLServiceProvider(&provider), kvp::S_OK);
  // The release is explicit because the counts below depend on it having happened.
  provider->Release();
  EXPECT_TRUE(kvp::dl::free_library(mine));
  EXPECT_TRUE(kvp::dl::free_library(mine));  // the provider's load was never released
  EXPECT_FALSE(kvp::dl::free_library(mine));

  mine = kvp::dl::load_library(u"kvxerces120.dll");
  // The frees above unloaded the double, so the earlier function address is stale and has to be
  // fetched again from the new load.
  answer = reinterpret_cast<void (*)(std::int32_t)>(kvp::dl::get_proc_address(mine, "XercesDouble_SetUnloadAnswer"));
  answer(0);  // S_OK: the provider frees its load
  ASSERT_EQ(KV_CreateXMLServiceProvider(&provider), kvp::S_OK);
  provider->Release();
  EXPECT_TRUE(kvp::dl::free_library(mine));
  EXPECT_FALSE(kvp::dl::free_library(mine));
  kvp::dl::set_library_double(u"kvxerces120.dll", std::nullopt);
}

// In a child whose loader search reaches the second copy: which copy a
// provider loads, told by the copy number in its last export's answer.
void report_copy(const char* besideFolder) {
  kvshared::xmlsvc::set_module_folder(besideFolder);
  ISH_XMLServiceProvider* provider = nullptr;
  if (KV_CreateXMLServiceProvider(&provider) != kvp::S_OK) std::exit(9);
  // The shipped library answers 0: copy 3.
  const KvXmlArg answer = provider->GetAnsiEncoding(0);
  // With argument 0 only the copy number is left above 23000: 23001 is copy 1 and 23002 is copy 2.
  const KvXmlArg copy = answer == 0 ? 3 : answer - 23000;
  provider->Release();
  // The exit status carries the copy number to the parent, with 9 set apart for a provider that
  // could not be created.
  std::exit(static_cast<int>(copy));
}

TEST(XmlProviderDeathTest, TheCopyBesideKvsharedWins) {
  // The threadsafe style starts the test program anew for each child. The loader reads
  // LD_LIBRARY_PATH at process start, so a merely forked child would not follow the change made
  // below.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* old = std::getenv("LD_LIBRARY_PATH");
  // Copied because setenv may invalidate the text that getenv returned.
  const std::string before = old ? old : "";
  ::setenv("LD_LIBRARY_PATH", KV_XERCES_PATH, 1);
  EXPECT_EXIT(report_copy(KV_XERCES_BESIDE), ::testing::ExitedWithCode(1), "");
  // None beside kvshared: the search looks beside the calling module before
  // the search path, and finds the shipped library that sits beside this test.
  EXPECT_EXIT(report_copy("/nonexistent/kv-no-xml-library"), ::testing::ExitedWithCode(3), "");
  // Naming the second copy's folder as kvshared's own selects copy 2, ahead of the shipped library
  // beside the test.
  EXPECT_EXIT(report_copy(KV_XERCES_PATH), ::testing::ExitedWithCode(2), "");
  if (old)
    ::setenv("LD_LIBRARY_PATH", before.c_str(), 1);
  else
    ::unsetenv("LD_LIBRARY_PATH");
}

}  // namespace

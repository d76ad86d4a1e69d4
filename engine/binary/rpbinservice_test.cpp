// The report storages reach the real binary form: a report saved into a
// memory storage's "object" stream loads back with the same syntax.
#include <gtest/gtest.h>

#include <string>

#include "engine/binary/rpbin.h"
#include "engine/definition/objects/request_fixture.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/definition/storage/rpownstorage.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/storage/rpstorage.h"
#include "platform/storage/storage.h"

namespace {

std::string Text(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(BinaryFormService, StoragesSaveAndLoadTheRealForm) {
  const std::u16string syntax =
      u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\"))\n"
      u"text(band=detail text=\"Hi\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" name=t)\n";
  objtest::CompiledReport c(syntax, true);
  ASSERT_TRUE(c) << Text(c.error);
  kvp::IStorage* memory = nullptr;
  ASSERT_EQ(rpStgCreateInMemory(nullptr, RP_STG_CREATE, 0, &memory), kvp::S_OK);
  RPStorage* storage = nullptr;
  ASSERT_EQ(RPWinStorage::Create(memory, 1, &storage), kvp::S_OK);
  // The definition's writer answers what the binary form wrote.
  EXPECT_EQ(rpSaveStorageStg(storage, syntax.c_str(), c.r), 1);
  RPStream* object = nullptr;
  ASSERT_TRUE(kvp::SUCCEEDED(storage->OpenStream(u"object", nullptr, kvp::STGM_READ | kvp::STGM_SHARE_EXCLUSIVE, 0,
                                                 &object)));
  RPInstance* loaded = rpBinaryFormService().Load(object, nullptr);
  object->Release();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(Text(roundtrip::Write(loaded)), Text(roundtrip::Write(c.r)));
  rpBinFreeInstance(loaded);
  storage->Release();
}

}  // namespace

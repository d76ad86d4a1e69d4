// The value encoding of the distributed-object protocol against the data
// blob's own primitives, in the same run: 10^5 mixed values (whole numbers
// of each width, reals, texts, booleans, characters, date-times, decimals,
// blobs, NULLs and a small array of longs) written as tagged values into a
// message and read back into value records of the session, against the same
// bytes appended to a data blob and read back with its typed reads. Both
// sides check what they read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/blob/kvblob.h"
#include "base/heap/kvheap.h"
#include "bench/native_class.h"
#include "bench/ratio_reporter.h"
#include "platform/file/scratch_drive.h"
#include "vm/dkv/marshal/dkvvalue.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obvalue.h"

namespace {

constexpr const char16_t* kVm = u"G:\\vm.kvd";
constexpr const char16_t* kLib = u"G:\\svc.kvd";
constexpr std::uint32_t kValues = 100000;
constexpr std::uint32_t kKinds = 16;  // value i is of kind i % 16
constexpr const char16_t* kText = u"a value's text";
constexpr std::uint8_t kBlobBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::uint32_t kArrayItems = 4;

// A session for the records, the values and a codec writing into fresh messages.
struct World {
  World() : session(kVm, kLib, u"svc", [](ob_this*) -> OB_OBJECT_BASE* { return nullptr; }) {
    if (!session.ready()) return;
    s = session.context();
    manager = kvvm::smi::ServiceManager::CreateDetached();
    manager->CreateConnection(&connection);
    codec = new kvvm::dkv::DkvValueCodec(s, connection, nullptr);
    for (std::uint32_t i = 0; i < kValues; ++i) values.push_back(Make(i));
  }
  ~World() {
    for (OT_DATA_NODE& v : values) ot_free_out_node(s, &v);
    delete codec;
    if (connection != nullptr) connection->Release();
    if (manager != nullptr) manager->Release();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  OT_DATA_NODE Make(std::uint32_t i) {
    switch (i % kKinds) {
      case 0:
      case 11: return {i, 0x1D00, OT_LONG};
      case 1: return {i & 0x7FFF, 0x0500, OT_INTEGER};
      case 2: {
        double* d = ob_alloc_double(s);
        *d = i * 0.5;
        return {ot_word(d), 0x0D00, OT_DOUBLE};
      }
      case 3: return {ot_word(ob_dup_string(s, kText)), 0x0D00, OT_STRING};
      case 4: return {i & 1, 0x0500, OT_BOOLEAN};
      case 5: {
        SHTime* t = ob_alloc_time(s);
        *t = SHTime{static_cast<std::int32_t>(i), 105, 0, 2, 3, 4, 5};
        return {ot_word(t), 0x0D00, OT_DATETIME};
      }
      case 6: {
        SHDEC* d = ob_alloc_dec(s);
        std::memset(d, 0, sizeof *d);
        std::memcpy(d, &i, sizeof i);
        return {ot_word(d), 0x0D00, OT_DECIMAL};
      }
      case 7: return {i * 7, 0x1D00, OT_ULONG};
      case 8: return {u'a' + i % 26, 0x0500, OT_CHARACTER};
      case 9: return {0, 0x0D01, OT_STRING};
      case 10: {
        const float f = static_cast<float>(i);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        return {bits, 0x0900, OT_REAL};
      }
      case 12: return {ot_word(ob_dup_string(s, u"k")), 0x0D00, OT_STRING};
      case 13: return {0, 0x1D01, OT_LONG};
      case 14: {
        std::uint8_t block[4 + sizeof kBlobBytes];
        const std::uint32_t n = sizeof kBlobBytes;
        std::memcpy(block, &n, 4);
        std::memcpy(block + 4, kBlobBytes, n);
        return {ot_word(ob_dup_blob(s, block)), 0x0D00, OT_BLOB};
      }
      default: {
        OB_NARRAY* a = ob_narray_create_dynamic(s, s->lvaluePool, 0xFFFF, OT_LONG, sizeof(OT_DATA_NODE), 0x1D00, 0, 1,
                                                ob_array_item_init_callback);
        for (std::uint32_t k = 0; k < kArrayItems; ++k)
          *static_cast<OT_DATA_NODE*>(ob_narray_item(s, a, k, 1)) = {i + k, 0x1D00, OT_LONG};
        return {ot_word(a), 0x2D00, OT_LONG};
      }
    }
  }

  kvp::testing::ScratchDrive drive{u'G'};
  kvbench::NativeClassSession session;
  ob_this* s = nullptr;
  kvvm::smi::ServiceManager* manager = nullptr;
  kvvm::smi::Connection* connection = nullptr;
  kvvm::dkv::DkvValueCodec* codec = nullptr;
  std::vector<OT_DATA_NODE> values;
};

World* g_world = nullptr;

// What both sides sum of the numbers they read back: the same for both.
std::uint64_t expected_sum() {
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < kValues; ++i) {
    switch (i % kKinds) {
      case 0:
      case 11: sum += i; break;
      case 7: sum += i * 7; break;
      case 15:
        for (std::uint32_t k = 0; k < kArrayItems; ++k) sum += i + k;
        break;
      default: break;
    }
  }
  return sum;
}

void codec_values(benchmark::State& state) {
  World& w = *g_world;
  if (w.codec == nullptr) return state.SkipWithError("no session");
  std::uint64_t sum = 0;
  for (auto _ : state) {
    kvvm::smi::Message* m = kvvm::smi::Message::Create();
    m->AddRef();
    m->InitRequest(0, 1);
    w.codec->SetMessage(m);
    for (const OT_DATA_NODE& v : w.values)
      if (w.codec->WriteValue(&v, nullptr) < 0) return state.SkipWithError("a value was not written");
    kvvm::smi::MessageReader* r = nullptr;
    m->GetReader(&r);
    sum = 0;
    for (std::uint32_t i = 0; i < kValues; ++i) {
      OT_DATA_NODE got{};
      std::uint16_t group = 0;
      if (w.codec->ReadValue(r, &got, false, &group) < 0) return state.SkipWithError("a value was not read");
      if (got.type == OT_LONG || got.type == OT_ULONG) {
        if (ot_is_array(&got)) {
          auto* a = ot_ptr<OB_NARRAY>(&got);
          for (std::uint32_t k = 0; k < ob_narray_count(w.s, a); ++k)
            sum += static_cast<OT_DATA_NODE*>(ob_narray_item(w.s, a, k, 0))->value;
        } else if (!ot_is_null(&got)) {
          sum += got.value;
        }
      }
      ot_free_out_node(w.s, &got);
    }
    r->Release();
    w.codec->SetMessage(nullptr);
    m->Release();
  }
  if (sum != expected_sum()) state.SkipWithError("values read back wrong");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}

// The same bytes through the blob's primitives: a tag byte and the payload,
// read back by the tag.
void blob_values(benchmark::State& state) {
  World& w = *g_world;
  if (w.codec == nullptr) return state.SkipWithError("no session");
  std::uint64_t sum = 0;
  for (auto _ : state) {
    SH_IMI_BLOB* b = shmi_CreateDataBlob();
    for (std::uint32_t i = 0; i < kValues; ++i) {
      const OT_DATA_NODE& v = w.values[i];
      const bool null = ot_is_null(&v);
      const bool array = i % kKinds == 15;
      shmi_DataBlob_addByte(b, static_cast<std::uint8_t>(array ? 0x79 : v.type | (null ? 0x80 : 0)));
      if (null) continue;
      switch (i % kKinds) {
        case 0:
        case 11: shmi_DataBlob_addLong(b, static_cast<std::int32_t>(v.value)); break;
        case 1: shmi_DataBlob_addShort(b, static_cast<std::int16_t>(v.value)); break;
        case 2: shmi_DataBlob_addDouble(b, *ot_ptr<double>(&v)); break;
        case 3:
        case 12: shmi_DataBlob_addString(b, ot_ptr<char16_t>(&v)); break;
        case 4: shmi_DataBlob_addBool(b, v.value != 0); break;
        case 5: shmi_DataBlob_addDateTime(b, ot_ptr<SHTime>(&v)); break;
        case 6: shmi_DataBlob_addDecimal(b, ot_ptr<SHDEC>(&v)); break;
        case 7: shmi_DataBlob_addULong(b, v.value); break;
        case 8: shmi_DataBlob_addChar(b, static_cast<char16_t>(v.value)); break;
        case 10: {
          float f = 0;
          std::memcpy(&f, &v.value, 4);
          shmi_DataBlob_addFloat(b, f);
          break;
        }
        case 14: shmi_DataBlob_addShBlob(b, ot_ptr<shBinary>(&v)); break;
        default: {
          auto* a = ot_ptr<OB_NARRAY>(&v);
          shmi_DataBlob_addByte(b, OT_LONG);
          shmi_DataBlob_addUShort(b, a->elemStyle);
          const std::uint32_t n = ob_narray_count(w.s, a);
          shmi_DataBlob_addULong(b, n);
          for (std::uint32_t k = 0; k < n; ++k) {
            shmi_DataBlob_addByte(b, OT_LONG);
            shmi_DataBlob_addLong(b, static_cast<std::int32_t>(static_cast<OT_DATA_NODE*>(ob_narray_item(w.s, a, k, 0))->value));
          }
        }
      }
    }
    SH_IMI_BLOB_ITER* it = shmi_DataBlob_GetDataIterator(b);
    sum = 0;
    for (std::uint32_t i = 0; i < kValues; ++i) {
      std::uint8_t tag = 0;
      shmi_DataIter_GetByte(it, &tag);
      if (tag & 0x80) continue;
      std::int32_t l = 0;
      std::uint32_t u = 0;
      std::int16_t h = 0;
      std::uint16_t uh = 0;
      switch (i % kKinds) {
        case 0:
        case 11:
          shmi_DataIter_GetLong(it, &l);
          sum += static_cast<std::uint32_t>(l);
          break;
        case 1: shmi_DataIter_GetShort(it, &h); break;
        case 2: {
          double d = 0;
          shmi_DataIter_GetDouble(it, &d);
          benchmark::DoNotOptimize(d);
          break;
        }
        case 3:
        case 12: {
          char16_t* t = nullptr;
          shmi_DataIter_GetString(it, nullptr, nullptr, &t);
          KvHeap_free(t);
          break;
        }
        case 4: shmi_DataIter_GetBool(it, &l); break;
        case 5: {
          SHTime t{};
          shmi_DataIter_GetDateTime(it, &t);
          benchmark::DoNotOptimize(t);
          break;
        }
        case 6: {
          SHDEC d{};
          shmi_DataIter_GetDecimal(it, &d);
          benchmark::DoNotOptimize(d);
          break;
        }
        case 7:
          shmi_DataIter_GetULong(it, &u);
          sum += u;
          break;
        case 8: {
          char16_t c = 0;
          shmi_DataIter_GetChar(it, &c);
          break;
        }
        case 10: {
          float f = 0;
          shmi_DataIter_GetFloat(it, &f);
          benchmark::DoNotOptimize(f);
          break;
        }
        case 14: {
          shBinary* blob = nullptr;
          shmi_DataIter_GetShBlob(it, nullptr, nullptr, &blob);
          KvHeap_free(blob);
          break;
        }
        default: {
          std::uint8_t element = 0;
          shmi_DataIter_GetByte(it, &element);
          shmi_DataIter_GetUShort(it, &uh);
          std::uint32_t n = 0;
          shmi_DataIter_GetULong(it, &n);
          for (std::uint32_t k = 0; k < n; ++k) {
            shmi_DataIter_GetByte(it, &tag);
            shmi_DataIter_GetLong(it, &l);
            sum += static_cast<std::uint32_t>(l);
          }
        }
      }
    }
    it->Release();
    shmi_DataBlob_Release(b);
  }
  if (sum != expected_sum()) state.SkipWithError("values read back wrong");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  World world;
  g_world = &world;
  struct Run {
    const char* name;
    void (*run)(benchmark::State&);
  } runs[] = {{"dkv/values/codec", codec_values}, {"base/values/blob", blob_values}};
  for (const Run& r : runs)
    benchmark::RegisterBenchmark(r.name, r.run)
        ->Repetitions(kvbench::kRepetitions)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  reporter.ratio_line("10^5 mixed values written and read as tagged values / the same bytes through the blob",
                      "dkv/values/codec/", "base/values/blob/", 4);
  g_world = nullptr;
  return reporter.exit_code();
}

#include <cstring>
#include <string>

#include "base/memory/kvstg.h"
#include "engine/data/rpdatatable.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/storage/rpreportfile.h"

using kvp::HRESULT;

std::int32_t RPBinaryFormService::Save(RPInstance*, RPStream*) { return 0; }
RPInstance* RPBinaryFormService::Load(RPStream*, ob_this*) { return nullptr; }

namespace {

RPBinaryFormService g_default_binary;
RPBinaryFormService* g_binary = &g_default_binary;

template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

bool write_all(RPStream* s, const void* data, std::uint32_t n) {
  std::uint32_t done = 0;
  return n == 0 || (kvp::SUCCEEDED(s->Write(data, n, &done)) && done == n);
}

// The definition's streams into a storage, "olestg" first.
std::int16_t save_definition(RPStorage* storage, const char16_t* syntax, RPInstance* r, bool withRsm) {
  RPStorage* ole = nullptr;
  if (kvp::FAILED(storage->CreateStorage(u"olestg", RP_STG_CREATE, 0, 0, &ole))) return RP_STG_FAILED;
  release(ole);
  RPStream* source = nullptr;
  if (kvp::FAILED(storage->CreateStream(u"source", RP_STG_CREATE, 0, 0, &source))) return 0;
  const std::size_t units = std::char_traits<char16_t>::length(syntax);
  const bool written = units < 0x7FFFFFFF && write_all(source, syntax, static_cast<std::uint32_t>(2 * units));
  release(source);
  if (!written) return 0;
  RPStream* object = nullptr;
  if (kvp::FAILED(storage->CreateStream(u"object", RP_STG_CREATE, 0, 0, &object))) return 0;
  const std::int32_t result = g_binary->Save(r, object);
  release(object);
  if (withRsm) {
    RPStream* rsm = nullptr;
    if (kvp::SUCCEEDED(storage->CreateStream(u"RSM", RP_STG_CREATE, 0, 0, &rsm))) release(rsm);
  }
  return static_cast<std::int16_t>(result);
}

}  // namespace

RPBinaryFormService& rpBinaryFormService() { return *g_binary; }

RPBinaryFormService* rpSetBinaryFormService(RPBinaryFormService* service) {
  RPBinaryFormService* old = g_binary;
  g_binary = service ? service : &g_default_binary;
  return old;
}

std::int16_t rpSaveStorageStg(RPStorage* storage, const char16_t* syntax, RPInstance* r) {
  if (!storage || !syntax || !r) return RP_STG_BADARG;
  return save_definition(storage, syntax, r, true);
}

std::int16_t rpSaveReportFile(const char16_t* file, const char16_t* syntax, RPInstance* r) {
  if (!file || !syntax || !r) return RP_STG_BADARG;
  RPStorage* root = nullptr;
  if (kvp::FAILED(rpStgCreateFile(file, RP_STG_CREATE, 0, &root))) return -1;
  std::int16_t result = save_definition(root, syntax, r, false);
  if (result != RP_STG_FAILED && kvp::FAILED(root->Commit(kvp::STGC_DEFAULT))) result = RP_STG_FAILED;
  release(root);
  return result;
}

void rpFreeLoadedReport(RPInstance* r) {
  if (!r) return;
  delete r->report;
  rpDestroyTableBuffers(r);
  kvstg_end(r->storage);
}

std::int32_t rpSaveFullState(RPStorage* storage, RPInstance* r, bool fullState) {
  if (!storage || !r || !r->report) return RP_STG_BADARG;
  const char16_t* syntax = rpDescribeRequest(r->report, u"rowpane.syntax");
  if (!syntax) return -1;
  if (!*syntax || syntax[0] == u'!') {
    kvstg_fee(r->storage, const_cast<char16_t*>(syntax));
    return -1;
  }
  RPInstance* copy = rpCompile(syntax, nullptr, r->session, 0);
  if (!copy) {
    kvstg_fee(r->storage, const_cast<char16_t*>(syntax));
    return -1;
  }
  // The full-state record: its size, the format version (100 and more: the
  // UTF-16 form) and the definition name (this build keeps none).
  std::uint8_t info[RP_FSINFO_SIZE] = {};
  info[0] = RP_FSINFO_SIZE;
  info[2] = 120;
  RPStream* fs = nullptr;
  std::int32_t result = -1;
  if (kvp::SUCCEEDED(storage->CreateStream(u"FSInfo", RP_STG_CREATE, 0, 0, &fs))) {
    const bool ok = write_all(fs, info, sizeof info);
    release(fs);
    // A full state without its OLE storage or its rows is no full state:
    // both failures reach the caller.
    if (ok && save_definition(storage, syntax, copy, true) == 1 &&
        rpSaveDataStreams(storage, r, fullState) == RP_STG_OK)
      result = r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  }
  rpFreeLoadedReport(copy);
  kvstg_fee(r->storage, const_cast<char16_t*>(syntax));
  return result;
}

RPInstance* rpLoadObjectStream(RPZQRFile* file, RPStorage* storage, ob_this* host) {
  if (!file || !storage) return nullptr;
  RPStream* object = nullptr;
  if (kvp::FAILED(storage->OpenStream(u"object", nullptr, RP_STG_READ, 0, &object))) return nullptr;
  RPInstance* made = g_binary->Load(object, host);
  release(object);
  if (made) return made;
  kvstg_context* context = kvstg_begin_nofast(8192);
  if (!context) return nullptr;
  made = file->LoadSource(storage, host, context, nullptr, 0xFFFF);
  kvstg_end(context);
  return made;
}

RPInstance* rpLoadReportFileBlob(RPZQRFile* file, ob_this* host, RPStorage* storage) {
  return rpLoadObjectStream(file, storage, host);
}

RPInstance* rpLoadReportFile(RPZQRFile* file, const char16_t* name, ob_this* host) {
  if (!name) return nullptr;
  RPStorage* root = nullptr;
  if (kvp::FAILED(rpStgOpenFile(name, nullptr, RP_STG_FILE_READ, nullptr, 0, &root))) return nullptr;
  RPInstance* made = rpLoadReportFileBlob(file, host, root);
  release(root);
  return made;
}

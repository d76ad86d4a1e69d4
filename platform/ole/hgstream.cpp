// Streams over movable global memory: the stream's bytes are the block's,
// which grows as the stream is written past its end.
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/ole/hgstream.h"
#include "platform/storage/storage.h"

namespace kvp::ole {
namespace {

// The block and the stream size that every clone shares.
struct Shared {
  ~Shared() {
    if (owns && block) gmem::global_free(block);
  }
  std::mutex m;
  HGLOBAL block = nullptr;
  std::uint64_t size = 0;
  bool owns = false;
};

class GlobalStream final : public IStream {
 public:
  explicit GlobalStream(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_,
                      {{&IID_IUnknown, static_cast<IStream*>(this)},
                       {&IID_ISequentialStream, static_cast<IStream*>(this)},
                       {&IID_IStream, static_cast<IStream*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }

  HRESULT Read(void* buffer, std::uint32_t n, std::uint32_t* done) override {
    if (done) *done = 0;
    if (!buffer && n) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> g(shared_->m);
    const std::uint64_t left = position_ < shared_->size ? shared_->size - position_ : 0;
    const std::uint32_t take = static_cast<std::uint32_t>(left < n ? left : n);
    if (take) {
      auto* base = static_cast<std::uint8_t*>(gmem::global_lock(shared_->block));
      if (!base) return E_OUTOFMEMORY;
      std::memcpy(buffer, base + position_, take);
      gmem::global_unlock(shared_->block);
    }
    position_ += take;
    if (done) *done = take;
    return take == n ? S_OK : S_FALSE;
  }

  HRESULT Write(const void* data, std::uint32_t n, std::uint32_t* done) override {
    if (done) *done = 0;
    if (!data && n) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> g(shared_->m);
    const std::uint64_t end = position_ + n;
    if (end > shared_->size && !grow(end)) return STG_E_MEDIUMFULL;
    if (n) {
      auto* base = static_cast<std::uint8_t*>(gmem::global_lock(shared_->block));
      if (!base) return E_OUTOFMEMORY;
      std::memcpy(base + position_, data, n);
      gmem::global_unlock(shared_->block);
    }
    position_ = end;
    if (end > shared_->size) shared_->size = end;
    if (done) *done = n;
    return S_OK;
  }

  HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* position) override {
    std::lock_guard<std::mutex> g(shared_->m);
    std::int64_t base = 0;
    if (origin == STREAM_SEEK_CUR) {
      base = static_cast<std::int64_t>(position_);
    } else if (origin == STREAM_SEEK_END) {
      base = static_cast<std::int64_t>(shared_->size);
    } else if (origin != STREAM_SEEK_SET) {
      return STG_E_INVALIDFUNCTION;
    }
    const std::int64_t to = base + move;
    if (to < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<std::uint64_t>(to);
    if (position) *position = position_;
    return S_OK;
  }

  HRESULT SetSize(std::uint64_t size) override {
    std::lock_guard<std::mutex> g(shared_->m);
    if (size > shared_->size && !grow(size)) return STG_E_MEDIUMFULL;
    shared_->size = size;
    return S_OK;
  }

  HRESULT CopyTo(IStream* target, std::uint64_t n, std::uint64_t* read, std::uint64_t* written) override {
    if (read) *read = 0;
    if (written) *written = 0;
    if (!target) return STG_E_INVALIDPOINTER;
    std::uint8_t chunk[8192];
    while (n > 0) {
      std::uint32_t got = 0;
      const HRESULT hr = Read(chunk, static_cast<std::uint32_t>(n < sizeof chunk ? n : sizeof chunk), &got);
      if (FAILED(hr)) return hr;
      if (got == 0) break;
      if (read) *read += got;
      std::uint32_t put = 0;
      const HRESULT w = target->Write(chunk, got, &put);
      if (written) *written += put;
      if (FAILED(w)) return w;
      if (put != got) return STG_E_MEDIUMFULL;
      n -= got;
    }
    return S_OK;
  }

  HRESULT Commit(std::uint32_t) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* out, std::uint32_t) override {
    if (!out) return STG_E_INVALIDPOINTER;
    std::memset(out, 0, sizeof *out);
    out->type = STGTY_STREAM;
    std::lock_guard<std::mutex> g(shared_->m);
    out->cbSize = shared_->size;
    out->grfMode = STGM_READWRITE;
    return S_OK;
  }

  HRESULT Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    auto* c = new GlobalStream(shared_);
    c->position_ = position_;
    *out = c;
    return S_OK;
  }

 private:
  ~GlobalStream() = default;

  // Called with the lock held.
  bool grow(std::uint64_t size) {
    if (size > 0x7FFFFFFFu) return false;
    if (gmem::global_size(shared_->block) >= size) return true;
    HGLOBAL h = gmem::global_realloc(shared_->block, static_cast<std::size_t>(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!h) return false;
    shared_->block = h;
    return true;
  }

  RefCount refs_;
  std::shared_ptr<Shared> shared_;
  std::uint64_t position_ = 0;
};

}  // namespace

HRESULT create_stream_on_hglobal(HGLOBAL block, bool deleteOnRelease, IStream** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  auto shared = std::make_shared<Shared>();
  if (block) {
    if (gmem::global_flags(block) & GMEM_INVALID_HANDLE) return E_INVALIDARG;
    shared->block = block;
    shared->size = gmem::global_size(block);
  } else {
    shared->block = gmem::global_alloc(GMEM_MOVEABLE | GMEM_NODISCARD, 0);
    if (!shared->block) return E_OUTOFMEMORY;
  }
  shared->owns = deleteOnRelease;
  *out = new GlobalStream(std::move(shared));
  return S_OK;
}

}  // namespace kvp::ole

// The "NamedPipes" driver: client connections, the listener and its server
// pipe instances (see npipe.h).
#include "vm/dkv/npipe/npipe.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/pipe/pipe.h"
#include "platform/res/resources.h"
#include "platform/ui/msgbox.h"

namespace kvvm::smi {

namespace {

using kvp::pipe::HPIPE;
using kvp::pipe::INVALID_PIPE;

// A frame larger than this is no message of the protocol.
constexpr std::uint32_t kMaxBody = 64u * 1024u * 1024u;
// How many seconds a close waits for the peer's acknowledgement.
constexpr int kCloseSteps = 5;

enum class State : int { New = 0, Waiting = 1, Closing = 2, Closed = 3, Broken = 4, Connected = 5 };

int g_npipe_tag() { return 0; }

// The text of a driver message id, with its "%i" filled with the error code.
std::int32_t error_text(std::int32_t id, std::uint32_t osError, char16_t* buffer, std::int32_t capacity) {
  static const kvp::HMODULE self = kvp::kernel::module_of(reinterpret_cast<const void*>(&g_npipe_tag));
  if (buffer == nullptr || capacity <= 0 || id < 0) return 0;
  char16_t text[256] = {};
  if (kvp::res::load_string(self, static_cast<std::uint32_t>(id) + 20000u, text, 256) <= 0) return 0;
  std::u16string out(text);
  if (id == kNPReadFailed || id == kNPWriteFailed || id == kNPConnectFailed) {
    const std::size_t at = out.find(u"%i");
    if (at != std::u16string::npos) {
      std::u16string number;
      for (char c : std::to_string(static_cast<std::int32_t>(osError))) number += static_cast<char16_t>(c);
      out.replace(at, 2, number);
    }
  }
  const std::size_t n = std::min<std::size_t>(out.size(), static_cast<std::size_t>(capacity - 1));
  out.copy(buffer, n);
  buffer[n] = 0;
  return 1;
}

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

class NPListener;

// What both pipe ends share.
class NPConnection : public DriverConnection {
 public:
  std::int32_t GetErrorFormat(std::int32_t kind, char16_t* buffer, std::int32_t capacity) override {
    return error_text(kind, lastError_, buffer, capacity);
  }
  HRESULT Connect(const ConnectRecord* record) override;
  HRESULT SetOwner(Connection* connection) override {
    owner_ = connection;
    return 0;
  }
  HRESULT Send(Message* message) override;
  HRESULT SetSink(ConnectionSink* sink) override {
    sink_ = sink;
    return 0;
  }
  HRESULT Disconnect() override {
    Close();
    return 0;
  }
  HRESULT WaitForDisconnect() override {
    WaitClosed();
    return 0;
  }

  void SetBufferSize(std::uint32_t size) { bufSize_ = size; }
  std::uint32_t LastError() const { return lastError_; }

 protected:
  explicit NPConnection(bool server) : server_(server), usable_(server), atEnd_(!server) {}
  ~NPConnection() override;

  void Report(std::int32_t kind, std::initializer_list<ErrorArg> args);
  // One read or write call; false for a failure (reported) or a closed pipe.
  bool ReadCall(std::uint8_t* to, std::uint32_t count, std::uint32_t* got);
  bool WriteCall(const std::uint8_t* from, std::uint32_t count);
  // Several pieces handed to the pipe together, each as a write call of its own.
  bool WritePiecesCall(const kvp::pipe::PipePiece* pieces, std::uint32_t count);
  // The failure of a write call: kept, reported; false.
  bool WriteFailed();
  bool ReadFull(std::uint8_t* to, std::uint32_t count);
  // Writes in chunks of at most the buffer size.
  bool WriteUnit(const std::uint8_t* from, std::uint32_t count);
  bool WriteHeader(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3, std::uint32_t w4,
                   std::uint32_t w5);
  // A data header and its body, both in pieces of at most the buffer size.
  bool WriteData(const std::uint8_t* body, std::uint32_t size);
  // Reads one unit; false when the reading must stop.
  bool ReadMessage();
  bool ReadBody(std::uint32_t length);
  void ForceClose();
  void Close();
  void WaitClosed();
  bool ReadingAllowed() const {
    const State s = state_.load();
    return s == State::Connected || s == State::Closing;
  }
  // A pipe that breaks while this end closes stays closing.
  void MarkBroken() {
    State s = State::Connected;
    state_.compare_exchange_strong(s, State::Broken);
  }
  bool OnReader() const { return reader_.load() == std::this_thread::get_id(); }
  HPIPE Pipe() const { return pipe_.load(); }
  void ClosePipe() {
    const HPIPE h = pipe_.exchange(INVALID_PIPE);
    if (h != INVALID_PIPE) kvp::pipe::close_pipe(h);
  }
  // The reader's loop has ended: nothing is delivered any more.
  void ReaderDone();
  // The peer went away (closed or broken) without this end closing.
  void TellLost();

  const bool server_;
  std::atomic<State> state_{State::New};
  std::atomic<bool> usable_;
  std::atomic<bool> atEnd_;
  std::atomic<bool> writing_{false};
  std::atomic<bool> peerClosing_{false};
  std::atomic<std::uint32_t> lastError_{0};
  std::atomic<std::uint32_t> lastMessage_{0};
  std::uint32_t bufSize_ = kNPDefaultBuffer;
  Connection* owner_ = nullptr;
  Listener* listenerOwner_ = nullptr;  // a server instance's context until its client's connection takes it
  ConnectionSink* sink_ = nullptr;
  std::u16string host_;
  std::u16string pipeName_;
  std::u16string name_;
  std::atomic<HPIPE> pipe_{INVALID_PIPE};

  std::mutex lock_;  // close-done, the acknowledgement's token and sending it
  std::condition_variable changed_;
  bool closeDone_ = false;
  std::uint32_t awaitedToken_ = 0;
  bool acknowledged_ = false;
  bool readerActive_ = false;
  std::atomic<std::thread::id> reader_{};
  bool refused_ = false;  // the reader's: the peer sent a frame that ends the stream
  // The peer sent a header that no frame has: the stream ends without the close handshake.
  std::atomic<bool> misframed_{false};

 private:
  void Open();
  void ClientReader();
  bool opened_ = false;  // the reader's
};

void NPConnection::Report(std::int32_t kind, std::initializer_list<ErrorArg> args) {
  if (owner_ != nullptr) {
    owner_->ReportError(kind, args);
  } else if (listenerOwner_ != nullptr) {
    listenerOwner_->ReportError(kind, args);
  }
}

NPConnection::~NPConnection() {
  ClosePipe();
  state_ = State::Closed;
  std::lock_guard<std::mutex> hold(lock_);
  closeDone_ = true;
  changed_.notify_all();
}

bool NPConnection::ReadCall(std::uint8_t* to, std::uint32_t count, std::uint32_t* got) {
  *got = 0;
  const HPIPE h = Pipe();
  if (!ReadingAllowed() || h == INVALID_PIPE) return false;
  if (kvp::pipe::read_pipe(h, to, count, got)) return true;
  const std::uint32_t error = kvp::file::last_error();
  if (state_.load() == State::Closed || error == kvp::pipe::ERROR_OPERATION_ABORTED) return false;
  if (error != kvp::pipe::ERROR_BROKEN_PIPE) {
    lastError_ = error;
    lastMessage_ = kNPReadFailed;
    Report(kNPReadFailed, {292u});
    ForceClose();
  }
  atEnd_ = true;
  MarkBroken();
  return false;
}

bool NPConnection::WriteCall(const std::uint8_t* from, std::uint32_t count) {
  const HPIPE h = Pipe();
  if (!ReadingAllowed() || h == INVALID_PIPE) return false;
  std::uint32_t written = 0;
  if (kvp::pipe::write_pipe(h, from, count, &written)) return true;
  return WriteFailed();
}

bool NPConnection::WritePiecesCall(const kvp::pipe::PipePiece* pieces, std::uint32_t count) {
  const HPIPE h = Pipe();
  if (!ReadingAllowed() || h == INVALID_PIPE) return false;
  std::uint32_t written = 0;
  if (kvp::pipe::write_pipe_pieces(h, pieces, count, &written)) return true;
  return WriteFailed();
}

bool NPConnection::WriteFailed() {
  const std::uint32_t error = kvp::file::last_error();
  if (state_.load() == State::Closed || error == kvp::pipe::ERROR_OPERATION_ABORTED) return false;
  if (error == kvp::pipe::ERROR_BROKEN_PIPE || error == kvp::pipe::ERROR_NO_DATA) {
    atEnd_ = true;
    MarkBroken();
    if (error == kvp::pipe::ERROR_NO_DATA) usable_ = false;
  }
  lastError_ = error;
  lastMessage_ = kNPWriteFailed;
  Report(kNPWriteFailed, {575u});
  return false;
}

bool NPConnection::ReadFull(std::uint8_t* to, std::uint32_t count) {
  std::uint32_t have = 0;
  while (have < count) {
    std::uint32_t got = 0;
    if (!ReadCall(to + have, count - have, &got)) return false;
    have += got;
  }
  return true;
}

bool NPConnection::WriteUnit(const std::uint8_t* from, std::uint32_t count) {
  while (count > 0) {
    const std::uint32_t chunk = std::min(count, bufSize_);
    if (!WriteCall(from, chunk)) return false;
    from += chunk;
    count -= chunk;
  }
  return true;
}

bool NPConnection::WriteHeader(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3,
                               std::uint32_t w4, std::uint32_t w5) {
  std::uint8_t header[kNPHeaderBytes];
  const std::uint32_t words[6] = {w0, w1, w2, w3, w4, w5};
  for (int i = 0; i < 6; ++i) put32(header + 4 * i, words[i]);
  return WriteUnit(header, kNPHeaderBytes);
}

bool NPConnection::WriteData(const std::uint8_t* body, std::uint32_t size) {
  std::uint8_t header[kNPHeaderBytes] = {};
  put32(header, size);
  put32(header + 4, 1);
  // The pieces go to the pipe a batch at a time: a reader waiting for the
  // message is woken for a batch, not for each piece.
  constexpr std::uint32_t kBatch = 64;
  kvp::pipe::PipePiece pieces[kBatch];
  std::uint32_t n = 0;
  const auto add = [&](const std::uint8_t* from, std::uint32_t count) {
    while (count > 0) {
      const std::uint32_t chunk = std::min(count, bufSize_);
      pieces[n++] = {from, chunk};
      from += chunk;
      count -= chunk;
      if (n == kBatch) {
        n = 0;
        if (!WritePiecesCall(pieces, kBatch)) return false;
      }
    }
    return true;
  };
  return add(header, kNPHeaderBytes) && add(body, size) && (n == 0 || WritePiecesCall(pieces, n));
}

HRESULT NPConnection::Send(Message* message) {
  if (message == nullptr) return 0;
  if (Pipe() == INVALID_PIPE || !ReadingAllowed()) {
    // A pipe that never opened, or one that broke or closed, carries nothing:
    // the message is not sent, and the sender hears so.
    lastError_ = Pipe() == INVALID_PIPE ? kvp::ERROR_INVALID_HANDLE : kvp::pipe::ERROR_BROKEN_PIPE;
    lastMessage_ = kNPWriteFailed;
    Report(kNPWriteFailed, {575u});
    return SMI_E_COMMS;
  }
  writing_ = true;
  AddRef();
  const std::uint32_t size = message->GetSize();
  SH_IMI_BLOB_ITER* it = message->GetBlobIterator();
  const std::uint8_t* data = it != nullptr ? it->GetBlockPointer() : nullptr;
  const bool sent = data != nullptr && WriteData(data, size);
  if (sent && owner_ != nullptr) {
    Statistics& st = owner_->GetStatistics();
    st.Enter();
    ++st.counters[6];
    ++st.counters[9];
    st.counters[11] += size;
    st.Leave();
  }
  if (it != nullptr) it->Release();
  {
    std::lock_guard<std::mutex> hold(lock_);
    writing_ = false;
  }
  changed_.notify_all();
  Release();
  return sent ? 0 : SMI_E_COMMS;
}

bool NPConnection::ReadBody(std::uint32_t length) {
  if (!ReadingAllowed()) return false;
  Message* m = sink_ != nullptr ? sink_->CreateMessage(length) : nullptr;
  std::uint8_t* to = nullptr;
  if (m != nullptr) {
    m->DoingBlockWrite();
    to = m->GetBlockPointer(length);
  }
  if (to == nullptr) {
    if (m != nullptr) m->Release();
    Report(kNPNoBuffer, {u"CreateMessageBuffer", 408u});
    // The body is read past, so that the next header is read where it begins.
    std::uint8_t scrap[512];
    for (std::uint32_t left = length; left > 0;) {
      std::uint32_t got = 0;
      if (!ReadCall(scrap, std::min<std::uint32_t>(left, sizeof scrap), &got)) return false;
      left -= got;
    }
    return true;
  }
  std::uint32_t have = 0;
  while (Pipe() != INVALID_PIPE && !atEnd_.load() && have < length) {
    std::uint32_t got = 0;
    if (!ReadCall(to + have, length - have, &got)) {
      m->Release();
      return false;
    }
    have += got;
  }
  m->Advance(have);
  if (have == length && state_.load() != State::Closed) {
    if (owner_ != nullptr) {
      Statistics& st = owner_->GetStatistics();
      st.Enter();
      ++st.counters[7];
      ++st.counters[8];
      st.counters[10] += length;
      st.Leave();
    }
    if (sink_ != nullptr) sink_->MessageReceived(m);
  }
  m->Release();
  return true;
}

bool NPConnection::ReadMessage() {
  AddRef();
  reader_ = std::this_thread::get_id();
  bool goOn = false;
  std::uint8_t header[kNPHeaderBytes];
  if (ReadFull(header, kNPHeaderBytes)) {
    std::uint32_t w[6];
    for (int i = 0; i < 6; ++i) w[i] = get32(header + 4 * i);
    if (w[0] != 0 && w[1] == 1 && w[0] > kMaxBody) {
      // No message of the protocol is that long: the stream is given up.
      Report(kNPNoBuffer, {u"CreateMessageBuffer", 408u});
      refused_ = true;
    } else if (w[0] != 0 && w[1] == 1) {
      goOn = ReadBody(w[0]);
    } else if (w[0] != 0) {
      // A header with a length that is no data header: what follows it is
      // no frame of this stream, so the stream ends here, nothing of it
      // delivered, and the pipe is closed without the close handshake.
      Report(kNPBadHeader, {w[0], w[1], w[2], w[3], w[4], w[5]});
      misframed_ = true;
      refused_ = true;
    } else if (w[2] == 1) {
      peerClosing_ = true;
      {
        std::unique_lock<std::mutex> hold(lock_);
        while (writing_.load()) changed_.wait_for(hold, std::chrono::milliseconds(1000));
        WriteHeader(0, 0, 2, w[3], w[4], w[5]);
        closeDone_ = true;
      }
      changed_.notify_all();
      goOn = false;
    } else if (w[2] == 2) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (w[3] != 0 && w[3] == awaitedToken_) acknowledged_ = true;
        closeDone_ = true;
      }
      changed_.notify_all();
      goOn = true;
    } else {
      goOn = true;
    }
  }
  Release();
  return goOn;
}

void NPConnection::ForceClose() {
  ClosePipe();
  state_ = State::Closed;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closeDone_ = true;
  }
  changed_.notify_all();
}

void NPConnection::Close() {
  state_ = State::Closing;
  if (!peerClosing_.load() && !misframed_.load()) {
    if (OnReader()) {
      // The reader is this thread: it reads the acknowledgement itself.
      if (WriteHeader(0, 0, 1, 0, 0, 0)) {
        std::uint8_t ack[kNPHeaderBytes];
        ReadFull(ack, kNPHeaderBytes);
      }
    } else {
      static std::atomic<std::uint32_t> tokens{0};
      std::uint32_t token = ++tokens;
      if (token == 0) token = ++tokens;
      {
        std::lock_guard<std::mutex> hold(lock_);
        awaitedToken_ = token;
        acknowledged_ = false;
      }
      if (WriteHeader(0, 0, 1, token, 0, 0)) {
        std::unique_lock<std::mutex> hold(lock_);
        // A peer that never answers holds the close up for a few seconds, not for ever.
        for (int step = 0; step < kCloseSteps && !acknowledged_ &&
                           (state_.load() == State::Connected || state_.load() == State::Closing);
             ++step)
          changed_.wait_for(hold, std::chrono::milliseconds(1000));
      }
    }
  }
  state_ = State::Closed;
  ClosePipe();
  usable_ = false;
  atEnd_ = true;
  // Once closed from another thread, the reader delivers nothing more.
  if (!OnReader()) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return !readerActive_; });
  }
}

void NPConnection::WaitClosed() {
  if (OnReader()) return;
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return closeDone_; });
}

void NPConnection::ReaderDone() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    readerActive_ = false;
  }
  changed_.notify_all();
}

void NPConnection::TellLost() {
  const State s = state_.load();
  if (s == State::Closing || s == State::Closed || sink_ == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closeDone_ = true;
  }
  changed_.notify_all();
  sink_->ConnectionLost();
}

// ---- the client end ----

void NPConnection::Open() {
  ClosePipe();
  const auto attempt = [this] { return kvp::pipe::open_named_pipe(name_); };
  HPIPE h = attempt();
  std::uint32_t error = h == INVALID_PIPE ? kvp::file::last_error() : 0;
  if (h == INVALID_PIPE && error == kvp::pipe::ERROR_PIPE_BUSY) {
    if (kvp::pipe::wait_named_pipe(name_, kvp::pipe::NMPWAIT_USE_DEFAULT_WAIT)) {
      h = attempt();
      error = h == INVALID_PIPE ? kvp::file::last_error() : 0;
      if (error == kvp::pipe::ERROR_PIPE_BUSY) {
        usable_ = false;
        lastError_ = error;
        lastMessage_ = kNPBusy;
        Report(1, {name_.c_str()});
        return;
      }
    } else {
      error = kvp::file::last_error();
      lastError_ = error;
      Report(5, {static_cast<std::uint32_t>(kNPBusy), error});
      return;
    }
  }
  if (h != INVALID_PIPE) {
    pipe_ = h;
    opened_ = true;
    atEnd_ = false;
    usable_ = true;
    return;
  }
  lastError_ = error;
  if (error == kvp::ERROR_FILE_NOT_FOUND) {
    lastMessage_ = kNPNotFound;
    if (state_.load() == State::New) Report(2, {name_.c_str()});
  } else if (error == kvp::pipe::ERROR_SEEK_ON_DEVICE) {
    lastMessage_ = kNPDeviceError;
    if (state_.load() == State::New) Report(5, {static_cast<std::uint32_t>(kNPDeviceError), 872u});
  } else {
    lastMessage_ = kNPCreateFailed;
    Report(5, {static_cast<std::uint32_t>(kNPCreateFailed), error});
  }
}

HRESULT NPConnection::Connect(const ConnectRecord* record) {
  if (server_) return 0;
  if (record == nullptr || record->application == nullptr) {
    lastMessage_ = kNPNoAddress;
    Report(kNPNoAddress, {792u});
    return 0;
  }
  host_ = record->location != nullptr ? record->location : u"";
  pipeName_ = record->application;
  name_ = np_pipe_name(record->location, record->application, false);
  std::unique_lock<std::mutex> hold(lock_);
  bool started = false;
  readerActive_ = true;
  AddRef();  // the reader thread's
  std::thread([this, &started] {
    reader_ = std::this_thread::get_id();
    Open();
    {
      std::lock_guard<std::mutex> signal(lock_);
      if (Pipe() != INVALID_PIPE) {
        state_ = State::Connected;
        closeDone_ = false;
      } else {
        // The open failed (reported): nothing may be sent on the connection.
        usable_ = false;
        state_ = State::Broken;
        closeDone_ = true;
      }
      started = true;
    }
    changed_.notify_all();
    ClientReader();
  }).detach();
  changed_.wait(hold, [&started] { return started; });
  return 0;
}

void NPConnection::ClientReader() {
  while (usable_.load() && Pipe() != INVALID_PIPE && !peerClosing_.load() && !atEnd_.load()) {
    if (!ReadMessage() && refused_) break;
    if (!usable_.load()) break;
    const State s = state_.load();
    if (atEnd_.load() && !peerClosing_.load() && s == State::Broken) {
      // The server went away: open the pipe again, unless this end began
      // closing meanwhile.
      Open();
      State broken = State::Broken;
      if (Pipe() != INVALID_PIPE && !state_.compare_exchange_strong(broken, State::Connected)) ClosePipe();
    }
  }
  // A connection that never opened its pipe has lost nothing.
  if (opened_ && (peerClosing_.load() || Pipe() == INVALID_PIPE || refused_)) TellLost();
  ReaderDone();
  Release();
}

// ---- the listener and its server pipe instances ----

class NPServer final : public NPConnection {
 public:
  // A new instance waiting for a client, its thread running; no reference
  // of its own yet.
  static NPServer* Create(NPListener* listener);
  // Ends the waiting instance (StopListening).
  void EndWaiting();

  NPServer* next_ = nullptr;
  NPServer* prev_ = nullptr;
  std::atomic<bool> accepting_{true};

 private:
  explicit NPServer(NPListener* listener);
  ~NPServer() override;
  void Serve(std::mutex* startLock, std::condition_variable* started, bool* isStarted);
  void Unlink();

  NPListener* listener_;
};

class NPListener final : public DriverListener {
 public:
  explicit NPListener(Listener* owner) : owner_(owner) {}
  std::int32_t GetErrorFormat(std::int32_t kind, char16_t* buffer, std::int32_t capacity) override {
    return error_text(kind, lastError_, buffer, capacity);
  }
  HRESULT SetSink(ListenerSink* sink) override {
    acceptor_ = sink;
    return 0;
  }
  HRESULT Listen(const ConnectRecord* record) override;
  HRESULT StopListening() override;

  void Report(std::int32_t kind, std::initializer_list<ErrorArg> args) {
    if (owner_ != nullptr) owner_->ReportError(kind, args);
  }
  void Keep(std::uint32_t error, std::uint32_t message) {
    lastError_ = error;
    lastMessage_ = message;
  }

  std::mutex chain_;  // the links of the instances and the first instance
  NPServer* first_ = nullptr;
  bool stopped_ = false;
  ListenerSink* acceptor_ = nullptr;
  Listener* owner_;
  std::u16string host_;
  std::u16string pipe_;

 private:
  ~NPListener() override = default;
  std::uint32_t lastError_ = 0;
  std::uint32_t lastMessage_ = 0;
};

NPServer::NPServer(NPListener* listener) : NPConnection(true), listener_(listener) {
  listener_->AddRef();
  listenerOwner_ = listener->owner_;
  host_ = listener->host_;
  pipeName_ = listener->pipe_;
}

NPServer::~NPServer() {
  if (next_ != nullptr) next_->Release();
  if (prev_ != nullptr) prev_->Release();
  listener_->Release();
}

NPServer* NPServer::Create(NPListener* listener) {
  auto* s = new (std::nothrow) NPServer(listener);
  if (s == nullptr) return nullptr;
  s->name_ = np_pipe_name(nullptr, listener->pipe_.c_str(), true);
  const HPIPE h = kvp::pipe::create_named_pipe(s->name_, kNPDefaultTimeout);
  if (h == INVALID_PIPE) {
    s->lastError_ = kvp::file::last_error();
    s->lastMessage_ = kNPCreateFailed;
    listener->Keep(s->lastError_, kNPCreateFailed);
    s->Report(kNPCreateFailed, {986u});
  } else {
    s->pipe_ = h;
  }
  std::mutex startLock;
  std::condition_variable started;
  bool isStarted = false;
  s->readerActive_ = true;
  std::thread([s, &startLock, &started, &isStarted] { s->Serve(&startLock, &started, &isStarted); }).detach();
  std::unique_lock<std::mutex> hold(startLock);
  started.wait(hold, [&isStarted] { return isStarted; });
  return s;
}

void NPServer::EndWaiting() {
  usable_ = false;
  state_ = State::Closed;
  ClosePipe();
  {
    std::lock_guard<std::mutex> hold(lock_);
    closeDone_ = true;
  }
  changed_.notify_all();
  accepting_ = false;
}

void NPServer::Serve(std::mutex* startLock, std::condition_variable* started, bool* isStarted) {
  AddRef();
  reader_ = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> hold(*startLock);
    *isStarted = true;
    started->notify_all();  // the start block is gone once the creator wakes
  }
  bool connected = false;
  if (Pipe() != INVALID_PIPE) {
    state_ = State::Waiting;
    const HPIPE h = Pipe();
    const bool ok = h != INVALID_PIPE && kvp::pipe::connect_named_pipe(h);
    const std::uint32_t error = ok ? 0 : kvp::file::last_error();
    if ((ok || error == kvp::pipe::ERROR_PIPE_CONNECTED) && accepting_.load()) {
      connected = true;
      state_ = State::Connected;
      atEnd_ = false;
    } else if (!ok && error != kvp::pipe::ERROR_OPERATION_ABORTED && error != kvp::ERROR_INVALID_HANDLE) {
      lastError_ = error;
      lastMessage_ = kNPConnectFailed;
      listener_->Keep(error, kNPConnectFailed);
      state_ = State::Broken;
    }
    if (connected) {
      if (listener_->acceptor_ != nullptr) listener_->acceptor_->ConnectionAccepted(this);
      NPServer* next = nullptr;
      {
        std::lock_guard<std::mutex> hold(listener_->chain_);
        if (!listener_->stopped_) next = Create(listener_);
      }
      if (next != nullptr) {
        next->AddRef();
        NPServer* dropped = nullptr;
        {
          std::lock_guard<std::mutex> hold(listener_->chain_);
          next->prev_ = this;
          AddRef();
          next_ = next;
          next->AddRef();
          if (listener_->stopped_) {
            // Listening stopped while the instance was made.
            next->EndWaiting();
            next->prev_ = nullptr;
            next_ = nullptr;
            dropped = this;
          }
        }
        if (dropped != nullptr) {
          Release();
          next->Release();
        }
        next->Release();
      }
    } else if (state_.load() == State::Waiting) {
      kvp::usr::message_box(nullptr, u"Connection Failure", u"Listening", kvp::MB_OK);
    }
    while (connected && ReadingAllowed() && usable_.load() && Pipe() != INVALID_PIPE) {
      if (!kvp::pipe::impersonate_named_pipe_client(Pipe())) break;
      while (usable_.load() && Pipe() != INVALID_PIPE && !atEnd_.load())
        if (!ReadMessage()) break;
      kvp::pipe::revert_to_self();
      // Each instance serves one client and then ends.
      break;
    }
  }
  if (connected) TellLost();
  ReaderDone();
  Unlink();
  Release();
}

void NPServer::Unlink() {
  std::vector<NPServer*> drop;
  {
    std::lock_guard<std::mutex> hold(listener_->chain_);
    if (next_ != nullptr) {
      next_->prev_ = prev_;
      if (prev_ != nullptr) prev_->AddRef();
      drop.push_back(this);
    }
    if (prev_ != nullptr) {
      prev_->next_ = next_;
      if (next_ != nullptr) next_->AddRef();
      drop.push_back(this);
    } else if (listener_->first_ == this) {
      listener_->first_ = next_;
      if (next_ != nullptr) next_->AddRef();
      drop.push_back(this);
    }
    if (next_ != nullptr) drop.push_back(next_);
    if (prev_ != nullptr) drop.push_back(prev_);
    next_ = nullptr;
    prev_ = nullptr;
  }
  for (NPServer* s : drop) s->Release();
}

HRESULT NPListener::Listen(const ConnectRecord* record) {
  if (record == nullptr || record->application == nullptr) {
    Keep(0, kNPNoAddress);
    Report(5, {static_cast<std::uint32_t>(kNPNoAddress), 1208u});
    return 0;
  }
  std::lock_guard<std::mutex> hold(chain_);
  // Listening again after StopListening adds a waiting instance behind the
  // instances still serving; while one waits, Listen is refused.
  if (first_ != nullptr && !stopped_) return kvp::E_FAIL;
  stopped_ = false;
  host_ = record->location != nullptr ? record->location : u"";
  pipe_ = record->application;
  NPServer* waiting = NPServer::Create(this);
  if (waiting == nullptr) return 0;
  waiting->AddRef();
  if (first_ == nullptr) {
    first_ = waiting;
    return 0;
  }
  NPServer* last = first_;
  while (last->next_ != nullptr) last = last->next_;
  last->next_ = waiting;  // the reference just taken
  waiting->prev_ = last;
  last->AddRef();
  return 0;
}

HRESULT NPListener::StopListening() {
  std::vector<NPServer*> drop;
  {
    std::lock_guard<std::mutex> hold(chain_);
    stopped_ = true;
    for (NPServer* s = first_; s != nullptr; s = s->next_) {
      if (s->next_ != nullptr) {
        s->accepting_ = false;
        continue;
      }
      s->EndWaiting();
      if (s->prev_ != nullptr) {
        drop.push_back(s);  // the previous instance's hold on it
        s->prev_->next_ = nullptr;
        drop.push_back(s->prev_);
        s->prev_ = nullptr;
      }
      break;
    }
  }
  for (NPServer* s : drop) s->Release();
  return 0;
}

}  // namespace

std::u16string np_pipe_name(const char16_t* host, const char16_t* pipe, bool serverEnd) {
  std::u16string name = u"\\\\";
  name += serverEnd || host == nullptr || *host == 0 ? u"." : host;
  name += u"\\PIPE\\";
  if (pipe != nullptr) name += pipe;
  return name;
}

DriverConnection* GetConnection_NPdriv(Connection* owner) {
  if (owner == nullptr) {
    std::fprintf(stderr, "NULL Context passed to GetConnection_NPdriv, %X\n", 1455u);
    return nullptr;
  }
  struct Client final : NPConnection {
    Client() : NPConnection(false) {}
  };
  auto* c = new (std::nothrow) Client();
  if (c == nullptr) return nullptr;
  c->SetOwner(owner);
  const std::int32_t size = owner->GetPropertyInt(u"BufSize", static_cast<std::int32_t>(kNPDefaultBuffer));
  // A size below 1 would write empty chunks for ever: the default serves.
  c->SetBufferSize(size >= 1 ? static_cast<std::uint32_t>(size) : kNPDefaultBuffer);
  c->AddRef();
  return c;
}

DriverListener* GetListener_NPdriv(Listener* owner) {
  auto* l = new (std::nothrow) NPListener(owner);
  if (l == nullptr) return nullptr;
  l->AddRef();
  return l;
}

}  // namespace kvvm::smi

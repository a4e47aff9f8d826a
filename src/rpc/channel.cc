#include "rpc/channel.h"

#include <nghttp2/nghttp2.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <vector>

#include "gofmt/excerpt.h"
#include "rpc/conn.h"
#include "rpc/tls.h"

namespace rpc {
namespace {

// Flow-control windows, for each stream and for the connection: large
// enough that a response of hundreds of megabytes streams without the
// server waiting for window updates. Received bytes are taken at once, so
// the window does not bound memory.
constexpr std::int32_t kWindowSize = 64 << 20;
// The largest DATA frame the server may send.
constexpr std::uint32_t kMaxFrameSize = 1 << 20;
// Bytes read from the connection between two chances to send (window
// updates) and to see the context's end.
constexpr std::size_t kReadBudget = 1 << 20;
constexpr std::size_t kReadBuffer = 256 << 10;
constexpr std::size_t kWriteBatch = 256 << 10;

Status Unavailable(std::string message) {
  return {Code::kUnavailable, std::move(message)};
}

bool IsContextEnd(const Status& s) {
  return s.code == Code::kCanceled || s.code == Code::kDeadlineExceeded;
}

// The status of a stream the server reset without sending a status, as the
// protocol maps the HTTP/2 error codes.
Status FromReset(std::uint32_t error_code) {
  Code code = Code::kInternal;
  switch (error_code) {
    case NGHTTP2_REFUSED_STREAM:
      code = Code::kUnavailable;
      break;
    case NGHTTP2_CANCEL:
      code = Code::kCanceled;
      break;
    case NGHTTP2_ENHANCE_YOUR_CALM:
      code = Code::kResourceExhausted;
      break;
    case NGHTTP2_INADEQUATE_SECURITY:
      code = Code::kPermissionDenied;
      break;
    default:
      break;
  }
  return {code, std::string("stream terminated by RST_STREAM with error code: ") +
                    nghttp2_http2_strerror(error_code)};
}

// One call on the connection, from its request to its closed stream.
struct Stream {
  Stream(BodySource& body, std::size_t max_receive, MessageSink* sink)
      : body(body), reader(max_receive, sink) {}

  BodySource& body;
  std::size_t sent = 0;
  bool body_read = false;     // the source gave its last byte
  bool body_flushed = false;  // and the connection took it
  MessageReader reader;
  Status local;  // a failure found on this side while receiving
  bool closed = false;
  std::uint32_t reset = NGHTTP2_NO_ERROR;
  int http_status = 0;
  std::string content_type;
  std::optional<std::string> grpc_status;
  std::string grpc_message;

  // The call's outcome once the stream is closed.
  StatusOr<Message> Outcome() && {
    if (!local.ok()) return std::unexpected(local);
    if (grpc_status) {
      const Code code = ParseCode(*grpc_status).value_or(Code::kUnknown);
      if (code != Code::kOk) {
        return std::unexpected(Status{code, gofmt::PeerText(DecodeMessage(grpc_message))});
      }
      return std::move(reader).Finish();
    }
    if (reset != NGHTTP2_NO_ERROR) return std::unexpected(FromReset(reset));
    if (http_status != 0 && http_status != 200) {
      return std::unexpected(StatusFromHTTP(http_status));
    }
    if (http_status == 200 && !content_type.starts_with("application/grpc")) {
      return std::unexpected(Status{
          Code::kUnknown,
          "transport: received unexpected content-type \"" + gofmt::PeerText(content_type) + "\""});
    }
    return std::unexpected(
        Status{Code::kInternal, "server closed the stream without sending trailers"});
  }
};

Stream* StreamOf(nghttp2_session* h2, std::int32_t id) {
  return static_cast<Stream*>(nghttp2_session_get_stream_user_data(h2, id));
}

nghttp2_nv Header(std::string_view name, std::string_view value) {
  return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
          value.size(), NGHTTP2_NV_FLAG_NONE};
}

}  // namespace

class Channel::Tls {
 public:
  SSLCtxPtr ctx;
  std::string server_name;
};

// The HTTP/2 connection and its one stream at a time.
class Channel::Session {
 public:
  static StatusOr<std::unique_ptr<Session>> New(std::unique_ptr<Conn> conn) {
    std::unique_ptr<Session> s(new Session(std::move(conn)));
    nghttp2_session_callbacks* cbs = nullptr;
    if (nghttp2_session_callbacks_new(&cbs) != 0) {
      return std::unexpected(Status{Code::kInternal, "out of memory"});
    }
    nghttp2_session_callbacks_set_on_header_callback(cbs, OnHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, OnData);
    nghttp2_session_callbacks_set_on_stream_close_callback(cbs, OnClose);
    const int rc = nghttp2_session_client_new(&s->h2_, cbs, s.get());
    nghttp2_session_callbacks_del(cbs);
    if (rc != 0) return std::unexpected(Status{Code::kInternal, nghttp2_strerror(rc)});
    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kWindowSize},
        {NGHTTP2_SETTINGS_MAX_FRAME_SIZE, kMaxFrameSize},
    };
    if (nghttp2_submit_settings(s->h2_, NGHTTP2_FLAG_NONE, settings, std::size(settings)) != 0 ||
        nghttp2_session_set_local_window_size(s->h2_, NGHTTP2_FLAG_NONE, 0, kWindowSize) != 0) {
      return std::unexpected(Status{Code::kInternal, "unable to set up the HTTP/2 session"});
    }
    return s;
  }

  ~Session() {
    if (h2_) nghttp2_session_del(h2_);
  }

  // Whether another call may use the connection.
  bool Usable() const { return !broken_ && nghttp2_session_check_request_allowed(h2_) != 0; }

  // Takes in what the server sent since the last call (a GOAWAY, the end of
  // the connection) without waiting; whether the connection is still usable.
  bool Refresh() {
    bool more = true;
    while (more && !broken_) {
      if (!Receive(&more).ok() || !Flush().ok()) broken_ = true;
    }
    return Usable();
  }

  StatusOr<Message> Call(Waiter& waiter, const std::vector<nghttp2_nv>& headers, BodySource& body,
                         std::size_t max_receive, MessageSink* sink) {
    Stream stream(body, max_receive, sink);
    struct Current {
      Session* s;
      ~Current() {
        s->stream_ = nullptr;
        s->waiter_ = nullptr;
      }
    } current{this};
    stream_ = &stream;
    waiter_ = &waiter;
    nghttp2_data_provider provider{};
    provider.source.ptr = &stream;
    provider.read_callback = ReadBody;
    const std::int32_t id =
        nghttp2_submit_request(h2_, nullptr, headers.data(), headers.size(), &provider, &stream);
    if (id < 0) {
      broken_ = true;
      return std::unexpected(Unavailable(std::string("transport: ") + nghttp2_strerror(id)));
    }
    Status pumped = Pump(waiter, stream);
    if (!pumped.ok()) {
      if (IsContextEnd(pumped) && !broken_ && !stream.closed) {
        // Tell the server at once; the connection stays usable when the
        // reset could be sent without waiting.
        nghttp2_submit_rst_stream(h2_, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
        if (!Flush().ok() || !stream.closed || out_at_ < out_.size()) broken_ = true;
      } else if (!stream.closed) {
        broken_ = true;
      }
      // The stream may outlive this call in a session that is dropped.
      nghttp2_session_set_stream_user_data(h2_, id, nullptr);
      return std::unexpected(pumped);
    }
    return std::move(stream).Outcome();
  }

 private:
  explicit Session(std::unique_ptr<Conn> conn)
      : conn_(std::move(conn)), in_(new char[kReadBuffer]) {}

  // Runs the connection until `stream` is closed. A stream that closed
  // stands as it closed even when the connection failed right after: a
  // server may end the connection straight after its trailers.
  Status Pump(Waiter& waiter, Stream& stream) {
    bool readable = false;
    for (;;) {
      const Status flushed = Flush();
      if (stream.closed) return {};
      if (!flushed.ok()) return flushed;
      if (Status ended = Ended(waiter); !ended.ok()) return ended;
      if (nghttp2_session_want_read(h2_) == 0 && nghttp2_session_want_write(h2_) == 0 &&
          out_at_ == out_.size()) {
        return Unavailable("transport: the connection was closed");
      }
      if (!readable) {
        short events = POLLIN;
        if (out_at_ < out_.size() || read_wants_write_) events |= POLLOUT;
        short revents = 0;
        if (Status s = Wait(waiter, conn_->fd(), events, &revents); !s.ok()) return s;
        readable = (revents & (POLLIN | POLLHUP | POLLERR)) != 0 ||
                   (read_wants_write_ && (revents & POLLOUT) != 0);
        if (!readable) continue;
      }
      const Status received = Receive(&readable);
      if (stream.closed) return {};
      if (!received.ok()) return received;
    }
  }

  // Sends what the session has to send, as far as the connection takes it.
  Status Flush() {
    for (;;) {
      if (out_at_ == out_.size()) {
        // What was written so far holds the whole request body.
        if (stream_ && stream_->body_read) stream_->body_flushed = true;
        out_.clear();
        out_at_ = 0;
        while (out_.size() < kWriteBatch) {
          const std::uint8_t* data = nullptr;
          const ssize_t n = nghttp2_session_mem_send(h2_, &data);
          if (n < 0) {
            broken_ = true;
            return Unavailable(std::string("transport: ") + nghttp2_strerror(static_cast<int>(n)));
          }
          if (n == 0) break;
          out_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
        }
        if (out_.empty()) return {};
      }
      const IOResult r = conn_->Write(out_.data() + out_at_, out_.size() - out_at_);
      switch (r.state) {
        case IOResult::kDone:
          out_at_ += r.n;
          // Only the request's own bytes count as the call moving: the
          // answers to a server's pings do not keep a stalled call alive.
          if (r.n > 0 && stream_ && !stream_->body_flushed) Moved();
          continue;
        case IOResult::kWantRead:
        case IOResult::kWantWrite:
          return {};
        case IOResult::kClosed:
          broken_ = true;
          return Unavailable("transport: the connection was closed");
        case IOResult::kFailed:
          broken_ = true;
          return Unavailable("transport: " + r.error);
      }
    }
  }

  // Reads what has arrived, up to the read budget; `*more` tells whether
  // more may be waiting already.
  Status Receive(bool* more) {
    read_wants_write_ = false;
    std::size_t taken = 0;
    while (taken < kReadBudget) {
      const IOResult r = conn_->Read(in_.get(), kReadBuffer);
      switch (r.state) {
        case IOResult::kDone: {
          const ssize_t n =
              nghttp2_session_mem_recv(h2_, reinterpret_cast<const std::uint8_t*>(in_.get()), r.n);
          if (n < 0) {
            broken_ = true;
            return Unavailable(std::string("transport: ") + nghttp2_strerror(static_cast<int>(n)));
          }
          taken += r.n;
          continue;
        }
        case IOResult::kWantRead:
          *more = false;
          return {};
        case IOResult::kWantWrite:
          read_wants_write_ = true;
          *more = false;
          return {};
        case IOResult::kClosed:
          broken_ = true;
          return Unavailable("error reading from server: EOF");
        case IOResult::kFailed:
          broken_ = true;
          return Unavailable("error reading from server: " + r.error);
      }
    }
    *more = true;
    return {};
  }

  static ssize_t ReadBody(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length,
                          std::uint32_t* flags, nghttp2_data_source* source, void*) {
    auto* stream = static_cast<Stream*>(source->ptr);
    const std::size_t want = std::min(length, stream->body.size() - stream->sent);
    std::size_t n = 0;
    while (n < want) {
      auto got = stream->body.Read(reinterpret_cast<char*>(buf) + n, want - n);
      if (!got || *got == 0) {
        if (stream->local.ok()) {
          stream->local = got ? Status{Code::kInternal, "request body ended early"} : got.error();
        }
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;  // resets the stream
      }
      n += *got;
    }
    stream->sent += n;
    if (stream->sent == stream->body.size()) {
      *flags |= NGHTTP2_DATA_FLAG_EOF;
      stream->body_read = true;
    }
    return static_cast<ssize_t>(n);
  }

  // Some bytes of the current call moved.
  void Moved() {
    if (waiter_) waiter_->Progress();
  }

  static int OnHeader(nghttp2_session* h2, const nghttp2_frame* frame, const std::uint8_t* name,
                      std::size_t name_len, const std::uint8_t* value, std::size_t value_len,
                      std::uint8_t, void* user) {
    if (frame->hd.type != NGHTTP2_HEADERS) return 0;
    Stream* stream = StreamOf(h2, frame->hd.stream_id);
    if (!stream) return 0;
    static_cast<Session*>(user)->Moved();
    const std::string_view n(reinterpret_cast<const char*>(name), name_len);
    const std::string_view v(reinterpret_cast<const char*>(value), value_len);
    if (n == ":status") {
      stream->http_status = 0;
      for (char c : v) stream->http_status = stream->http_status * 10 + (c - '0');
    } else if (n == "content-type") {
      stream->content_type = v;
    } else if (n == "grpc-status") {
      stream->grpc_status = std::string(v);
    } else if (n == "grpc-message") {
      stream->grpc_message = v;
    }
    return 0;
  }

  static int OnData(nghttp2_session* h2, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                    std::size_t len, void* user) {
    Stream* stream = StreamOf(h2, id);
    if (!stream || !stream->local.ok()) return 0;
    static_cast<Session*>(user)->Moved();
    stream->local = stream->reader.Feed(std::string_view(reinterpret_cast<const char*>(data), len));
    if (!stream->local.ok()) nghttp2_submit_rst_stream(h2, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
    return 0;
  }

  static int OnClose(nghttp2_session* h2, std::int32_t id, std::uint32_t error_code, void*) {
    if (Stream* stream = StreamOf(h2, id)) {
      stream->closed = true;
      stream->reset = error_code;
    }
    return 0;
  }

  std::unique_ptr<Conn> conn_;
  nghttp2_session* h2_ = nullptr;
  // Left uninitialised: a small response touches only the pages it fills.
  std::unique_ptr<char[]> in_;
  std::string out_;
  std::size_t out_at_ = 0;
  bool read_wants_write_ = false;
  bool broken_ = false;
  // The call running, and its waiter.
  Stream* stream_ = nullptr;
  Waiter* waiter_ = nullptr;
};

base::Result<std::unique_ptr<Channel>> Channel::Open(std::string target, ChannelOptions options) {
  if (target.empty()) return base::Error("missing address");
  std::unique_ptr<Channel> ch(new Channel());
  if (options.tls) {
    CVX_ASSIGN(ctx, NewClientContext(*options.tls));
    SSL_CTX_set_mode(ctx.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Several records per read from the socket, not two reads per record.
    SSL_CTX_set_read_ahead(ctx.get(), 1);
    SSL_CTX_set_default_read_buffer_len(ctx.get(), kReadBuffer);
    ch->tls_ = std::make_unique<Tls>(Tls{std::move(ctx), options.tls->server_name});
  }
  ch->target_ = std::move(target);
  ch->options_ = std::move(options);
  return ch;
}

Channel::~Channel() = default;

StatusOr<Channel::Session*> Channel::Connected(Waiter& waiter) {
  if (session_ && session_->Refresh()) return session_.get();
  session_.reset();
  if (Status ended = Ended(waiter); !ended.ok()) return std::unexpected(ended);
  auto conn = Dial(waiter, target_, tls_ ? tls_->ctx.get() : nullptr,
                   tls_ ? tls_->server_name : std::string());
  if (!conn) return std::unexpected(conn.error());
  auto session = Session::New(std::move(*conn));
  if (!session) return std::unexpected(session.error());
  session_ = std::move(*session);
  return session_.get();
}

Status Channel::Connect(const base::Context& ctx) {
  auto waiter = NewWaiter(ctx);
  if (!waiter) return waiter.error();
  auto session = Connected(**waiter);
  return session ? Status{} : session.error();
}

StatusOr<Message> Channel::Call(const base::Context& ctx, std::string_view method, std::string body,
                                std::size_t max_receive) {
  StringBody source(std::move(body));
  return Call(ctx, method, source, CallSettings{.max_receive = max_receive});
}

StatusOr<Message> Channel::Call(const base::Context& ctx, std::string_view method, BodySource& body,
                                const CallSettings& settings) {
  std::size_t max_receive = settings.max_receive;
  if (max_receive == 0 || max_receive > options_.max_receive_message_size) {
    max_receive = options_.max_receive_message_size;
  }
  const std::size_t size = body.size() - kPrefixSize;
  if (size > options_.max_send_message_size) {
    return std::unexpected(
        Status{Code::kResourceExhausted, "grpc: trying to send message larger than max (" +
                                             std::to_string(size) + " vs. " +
                                             std::to_string(options_.max_send_message_size) + ")"});
  }
  auto waiter = NewWaiter(ctx);
  if (!waiter) return std::unexpected(waiter.error());
  const bool transfer = settings.idle_timeout > std::chrono::nanoseconds::zero();
  if (transfer) (*waiter)->SetIdleTimeout(settings.idle_timeout);
  auto session = Connected(**waiter);
  if (!session) return std::unexpected(session.error());

  std::string timeout;
  if (auto deadline = ctx.Deadline(); deadline && !transfer) {
    timeout = EncodeTimeout(*deadline - base::Context::Clock::now());
  }
  const std::string_view scheme = tls_ ? "https" : "http";
  const std::string authority = tls_                        ? tls_->server_name
                                : UnixPath(target_).empty() ? target_
                                                            : std::string("localhost");
  std::vector<nghttp2_nv> headers = {
      Header(":method", "POST"),
      Header(":scheme", scheme),
      Header(":path", method),
      Header(":authority", authority),
      Header("content-type", "application/grpc"),
      Header("te", "trailers"),
  };
  if (!timeout.empty()) headers.push_back(Header("grpc-timeout", timeout));
  auto result = (*session)->Call(**waiter, headers, body, max_receive, settings.sink);
  if (!(*session)->Usable()) session_.reset();
  return result;
}

}  // namespace rpc

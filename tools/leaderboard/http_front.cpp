#include "http_front.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstring>

namespace lbhttp {

struct Server::Impl {
  MHD_Daemon* daemon = nullptr;
  Server* owner = nullptr;
};

namespace {

struct Pending {
  std::string body;
  bool too_large = false;
};

MHD_Result AddHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* req = static_cast<Request*>(cls);
  if (req->headers.size() >= 64) return MHD_NO;
  std::string k(key ? key : "");
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  req->headers.emplace_back(std::move(k), value ? value : "");
  return MHD_YES;
}

MHD_Result Send(MHD_Connection* c, const Response& r) {
  MHD_Response* resp =
      MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!resp) return MHD_NO;
  MHD_add_response_header(resp, "Content-Type", r.type.c_str());
  MHD_add_response_header(resp, "Cache-Control", "no-store");
  // The browser build may be served from another origin; requests carry no
  // cookies, a write is proven by its signature alone.
  MHD_add_response_header(resp, "Access-Control-Allow-Origin", "*");
  const MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(r.status), resp);
  MHD_destroy_response(resp);
  return ok;
}

void Completed(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
  delete static_cast<Pending*>(*con_cls);
  *con_cls = nullptr;
}

}  // namespace

static MHD_Result OnRequest(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                            const char* upload, size_t* upload_size, void** con_cls) {
  auto* self = static_cast<Server*>(cls);
  auto* p = static_cast<Pending*>(*con_cls);
  if (!p) {
    *con_cls = p = new Pending;
    return MHD_YES;
  }
  if (*upload_size > 0) {
    if (!p->too_large) {
      if (p->body.size() + *upload_size > self->limits().max_body) {
        p->too_large = true;
        p->body.clear();
      } else {
        p->body.append(upload, *upload_size);
      }
    }
    *upload_size = 0;
    return MHD_YES;
  }
  if (p->too_large) return Send(c, {413, "application/json", "{\"error\":\"request too large\"}"});
  Request req;
  req.method = method ? method : "";
  req.path = url ? url : "";
  req.body = std::move(p->body);
  MHD_get_connection_values(c, MHD_HEADER_KIND, &AddHeader, &req);
  // The raw query: libmicrohttpd hands arguments decoded, so they are put back.
  struct Q {
    std::string* out;
  } q{&req.query};
  MHD_get_connection_values(
      c, MHD_GET_ARGUMENT_KIND,
      [](void* cls2, MHD_ValueKind, const char* k, const char* v) -> MHD_Result {
        auto* s = static_cast<Q*>(cls2)->out;
        auto enc = [&](const char* t) {
          static const char* kHex = "0123456789ABCDEF";
          for (const unsigned char* u = reinterpret_cast<const unsigned char*>(t); u && *u; ++u) {
            if (std::isalnum(*u) || *u == '-' || *u == '_' || *u == '.' || *u == '~') {
              *s += static_cast<char>(*u);
            } else {
              *s += '%';
              *s += kHex[*u >> 4];
              *s += kHex[*u & 15];
            }
          }
        };
        if (!s->empty()) *s += '&';
        enc(k);
        if (v) {
          *s += '=';
          enc(v);
        }
        return MHD_YES;
      },
      &q);
  if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
    char buf[INET6_ADDRSTRLEN] = {};
    const sockaddr* sa = ci->client_addr;
    if (sa && sa->sa_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    else if (sa && sa->sa_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
    req.remote = buf;
  }
  return Send(c, self->handle(req));
}

Server::Server(Handler handler, Limits limits) : handler_(std::move(handler)), limits_(limits) {}

Server::~Server() { Stop(); }

int Server::Listen(const std::string& host, int port, std::string& err) {
  Stop();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    err = "not an IPv4 address: " + host;
    return -1;
  }
  MHD_Daemon* d = MHD_start_daemon(
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
      &OnRequest, this, MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_CONNECTION_LIMIT, limits_.max_connections,
      MHD_OPTION_CONNECTION_TIMEOUT, limits_.timeout_sec, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<size_t>(32 * 1024), MHD_OPTION_NOTIFY_COMPLETED, &Completed, nullptr, MHD_OPTION_LISTENING_ADDRESS_REUSE,
      1, MHD_OPTION_END);
  if (!d) {
    err = "cannot listen on " + host + ":" + std::to_string(port);
    return -1;
  }
  impl_ = new Impl{d, this};
  const MHD_DaemonInfo* info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
  return info ? info->port : port;
}

void Server::Stop() {
  if (!impl_) return;
  MHD_stop_daemon(impl_->daemon);
  delete impl_;
  impl_ = nullptr;
}

}  // namespace lbhttp

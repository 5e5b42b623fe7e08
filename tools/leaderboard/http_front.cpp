#include "http_front.h"

#include <thread>

#include "http_server.h"

namespace lbhttp {

struct Server::Impl {
  std::unique_ptr<vhttp::HttpServer> http;
  std::thread loop;
};

Server::Server(Handler handler, Limits limits) : handler_(std::move(handler)), limits_(limits) {}

Server::~Server() { Stop(); }

int Server::Listen(const std::string& host, int port, std::string& err) {
  Stop();
  vhttp::Limits lim;
  lim.maxBody = limits_.max_body;
  lim.maxConnections = static_cast<int>(limits_.max_connections);
  lim.headTimeoutMs = static_cast<int>(limits_.timeout_sec * 1000);
  // A report waits for its group commit: the more of them wait together,
  // the more one commit carries, so workers are kept for many at once
  // rather than grown after a stall.
  lim.idleWorkers = 64;
  auto impl = std::make_unique<Impl>();
  impl->http = std::make_unique<vhttp::HttpServer>(lim, [this](vhttp::Exchange& ex) {
    const vhttp::Request& in = ex.req();
    Request req;
    req.method = in.method;
    req.path = in.path;
    req.query = in.query;
    req.body = in.body;
    req.remote = in.remote;
    req.headers = in.headers;
    const Response r = handler_(req);
    // The browser build may be served from another origin; requests carry
    // no cookies, a write is proven by its signature alone.
    ex.respond(r.status,
               {{"Content-Type", r.type}, {"Cache-Control", "no-store"}, {"Access-Control-Allow-Origin", "*"}},
               r.body);
  });
  vhttp::HttpServer* http = impl->http.get();
  http->onRefused = [](const std::string&, const std::string&, int) {};
  const int bound = http->bind(host, port, err);
  if (bound < 0) return -1;
  impl->loop = std::thread([http] { http->run(); });
  impl_ = std::move(impl);
  return bound;
}

void Server::Stop() {
  if (!impl_) return;
  impl_->http->stop();
  if (impl_->loop.joinable()) impl_->loop.join();
  impl_.reset();
}

}  // namespace lbhttp

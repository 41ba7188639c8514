/*
 * Forwards each CWebServer call unchanged to its Impl, an HttpServerCore that takes the sites and
 * options through the core's inherited constructor, so the public header names the core only
 * through the forward-declared Impl.
 */
#include "platform/web/http_server.h"

#include <utility>

#include "platform/web/http_server_core.h"

namespace velmora {

struct CWebServer::Impl : HttpServerCore {
  using HttpServerCore::HttpServerCore;
};

CWebServer::CWebServer(std::vector<CWebSite> sites, WebServerOptions options)
    : m_impl(std::make_unique<Impl>(std::move(sites), std::move(options))) {}

// Defaulted here, where Impl is a complete type, because the unique_ptr's deleter needs that type
// to destroy it.
CWebServer::~CWebServer() = default;

bool CWebServer::Listen(std::string* error) { return m_impl->Listen(error); }

// The core hands back a reference to its list; this returns a copy of it.
std::vector<std::string> CWebServer::ListeningEndpoints() const { return m_impl->ListeningEndpoints(); }

uint16_t CWebServer::FirstPort() const { return m_impl->FirstPort(); }

void CWebServer::HandleSignals(bool stopSignals) { m_impl->HandleSignals(stopSignals); }

void CWebServer::Run() { m_impl->Run(); }

void CWebServer::Stop() { m_impl->Stop(); }

}  // namespace velmora

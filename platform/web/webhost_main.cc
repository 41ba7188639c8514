// webhost: serves the web sites of the machine root and runs the extensions.
//
//   webhost                       the sites recorded in the settings store
//   webhost --root DIR --port N   one site instead: DIR on every address, port N
//
// Either option alone also replaces the recorded sites (the directory then
// defaults to the machine root's web/ folder, the port to 80). Port 0 takes a
// free port. One line "webhost: listening on ADDRESS:PORT" per listener goes
// to standard output once the server accepts connections. SIGTERM or SIGINT
// stops it gracefully; SIGHUP reopens the access log.
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/log/platform_log.h"
#include "platform/registry/registry.h"
#include "platform/root/machine_root.h"
#include "platform/web/http_server.h"
#include "platform/web/site_config.h"

namespace {

struct CommandLine {
  std::optional<std::string> root;
  std::optional<uint16_t> port;
};

int Usage() {
  std::fprintf(stderr, "usage: webhost [--root DIR] [--port N]\n");
  return 2;
}

bool ParsePortArgument(const char* text, uint16_t* port) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

bool ParseCommandLine(int argc, char** argv, CommandLine* commandLine) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (option == "--root") {
      commandLine->root = value;
    } else if (option == "--port") {
      uint16_t port = 0;
      if (!ParsePortArgument(value, &port)) return false;
      commandLine->port = port;
    } else {
      return false;
    }
  }
  return true;
}

void Report(const std::string& message) {
  std::fprintf(stderr, "webhost: %s\n", message.c_str());
  velmora::PlatformLogError("webhost: %s\r\n", message.c_str());
}

bool LoadSites(const CommandLine& commandLine, std::vector<velmora::CWebSite>* sites) {
  if (commandLine.root || commandLine.port) {
    sites->push_back(velmora::MakeCommandLineSite(commandLine.root.value_or(velmora::MachineRootPath("web")),
                                                  commandLine.port.value_or(80)));
    return true;
  }
  velmora::CRegistry registry = velmora::CRegistry::ForMachineRoot();
  std::vector<std::string> problems;
  const velmora::RegStatus status = velmora::LoadWebSites(registry, sites, &problems);
  for (const std::string& problem : problems) Report(problem);
  if (status == velmora::RegStatus::kNotFound) {
    Report("no web sites are recorded in the settings; start with --root DIR --port N");
    return false;
  }
  if (status != velmora::RegStatus::kOk) {
    Report(std::string("cannot read the web sites: ") + velmora::RegStatusText(status));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine commandLine;
  if (!ParseCommandLine(argc, argv, &commandLine)) return Usage();

  // A browser that leaves while an extension writes must not end the host.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string logDir = velmora::MachineRootPath("log");
  mkdir(logDir.c_str(), 0750);
  velmora::SetPlatformLogDir(logDir.c_str());
  velmora::CRegistry::SetErrorSink(
      [](const std::string& line) { velmora::PlatformLogError("%s\r\n", line.c_str()); });

  std::vector<velmora::CWebSite> sites;
  if (!LoadSites(commandLine, &sites)) return 1;

  velmora::WebServerOptions options;
  options.libDir = velmora::MachineRootPath("lib");
  options.accessLogDir = logDir;
  velmora::CWebServer server(std::move(sites), std::move(options));
  std::string error;
  if (!server.Listen(&error)) {
    Report(error);
    return 1;
  }
  for (const std::string& endpoint : server.ListeningEndpoints()) {
    std::printf("webhost: listening on %s\n", endpoint.c_str());
  }
  std::fflush(stdout);
  server.HandleSignals();
  server.Run();
  return 0;
}

// libadmin.so as it runs in production: loaded by a real webhost at
// "/admin.dll" in a test's machine root, asked over real HTTP. Tests only.
#ifndef VELMORA_ADMIN_CORE_TESTING_WEBHOST_TEST_SUPPORT_H_
#define VELMORA_ADMIN_CORE_TESTING_WEBHOST_TEST_SUPPORT_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "admin/core/testing/admin_test_support.h"

namespace velmora::admin_testing {

inline constexpr int kWebhostWaitMs = 20000;  // longest wait for the host; never a speed target

struct CHttpAnswer {
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;
};

// webhost as a child serving the root's web/ on a free port; its standard
// error goes to `errorLog`.
class CWebhost {
 public:
  CWebhost(const std::string& webDir, const std::string& errorLog) {
    int out[2];
    if (pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      const int err = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (err >= 0) dup2(err, STDERR_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(WEBHOST_PATH, WEBHOST_PATH, "--root", webDir.c_str(), "--port", "0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    m_out = out[0];
    const std::string line = ReadLine();
    const std::string prefix = "webhost: listening on ";
    if (line.compare(0, prefix.size(), prefix) == 0) m_port = std::stoi(line.substr(line.rfind(':') + 1));
  }
  ~CWebhost() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      waitpid(m_pid, &status, 0);
    }
    if (m_out >= 0) close(m_out);
  }
  int port() const { return m_port; }

  // webhost on `root`'s web/, with `library` as its lib/libadmin.so.
  static std::unique_ptr<CWebhost> WithAdministration(const CAdminTestRoot& root, const std::string& library) {
    std::filesystem::create_directories(root.Root() + "/lib");
    std::filesystem::create_symlink(library, root.Root() + "/lib/libadmin.so");
    return std::make_unique<CWebhost>(root.WebDir(), root.Root() + "/log/webhost.err");
  }

  // `from`: the loopback address the request comes from (127.0.0.1 when
  // empty), so that a test can be several clients. The request names the
  // host 127.0.0.1 with the port, unless `headers` hold a Host line.
  CHttpAnswer Get(const std::string& target, const std::string& headers = {}, const std::string& from = {}) const {
    return Send("GET " + target + " HTTP/1.1\r\n" + headers, {}, from);
  }
  // A post of `body` with the header lines `headers` (each ending "\r\n").
  CHttpAnswer Post(const std::string& target, const std::string& headers, const std::string& body,
                   const std::string& from = {}) const {
    return Send("POST " + target + " HTTP/1.1\r\n" + headers +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n",
                body, from);
  }

 private:
  // `head`: the request line and header lines of the test's own.
  CHttpAnswer Send(const std::string& head, const std::string& body, const std::string& from) const {
    CHttpAnswer answer;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!from.empty()) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      inet_pton(AF_INET, from.c_str(), &source.sin_addr);
      bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string raw;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::string host =
          head.find("\r\nHost: ") == std::string::npos ? "Host: 127.0.0.1:" + std::to_string(m_port) + "\r\n" : "";
      const std::string request = head + host +
                                  "User-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\nConnection: close\r\n\r\n" +
                                  body;
      if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[65536];
        pollfd poller{fd, POLLIN, 0};
        while (poll(&poller, 1, kWebhostWaitMs) > 0) {
          const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
          if (got <= 0) break;
          raw.append(buffer, static_cast<size_t>(got));
        }
      }
    }
    close(fd);
    const size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) return answer;
    answer.head = raw.substr(0, headEnd);
    answer.body = raw.substr(headEnd + 4);
    if (answer.head.size() > 12) answer.status = std::stoi(answer.head.substr(9, 3));
    return answer;
  }

  std::string ReadLine() {
    std::string line;
    char c = 0;
    pollfd poller{m_out, POLLIN, 0};
    while (poll(&poller, 1, kWebhostWaitMs) > 0 && read(m_out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  pid_t m_pid = -1;
  int m_out = -1;
  int m_port = 0;
};

}  // namespace velmora::admin_testing

#endif  // VELMORA_ADMIN_CORE_TESTING_WEBHOST_TEST_SUPPORT_H_

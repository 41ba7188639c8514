// An extension for the host's tests: it echoes what the host hands it and
// answers in each of the ways a real extension may (buffered, streamed with
// pauses, deferred to another thread, redirected, failed), all through the
// command table.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/root/machine_root.h"
#include "platform/rpc/rpc_loop_hooks.h"
#include "platform/web/command_table.h"

namespace {

using velmora::CHttpServerContext;

// The host's loop hooks, as it hands them to an extension that calls the
// service.
const RpcLoopHooks* g_loopHooks = nullptr;

// Waits until the file `path` appears, for 20 seconds at most.
void WaitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  struct stat info;
  while (stat(path.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Touch(const std::string& path) {
  if (FILE* file = std::fopen(path.c_str(), "w")) std::fclose(file);
}

class CEchoExtension : public velmora::CHttpServer {
 public:
  CEchoExtension() {
    AddCommand("Default", &CEchoExtension::Default, {});
    AddRawCommand("Vars", &CEchoExtension::Vars);
    AddCommand("Args", &CEchoExtension::Args,
               {velmora::LongArg("Id"), velmora::ShortArg("Small", "5"), velmora::TextArg("Text", "~")});
    AddCommand("Stream", &CEchoExtension::Stream, {velmora::TextArg("Gate", "~")});
    AddCommand("Pieces", &CEchoExtension::Pieces,
               {velmora::LongArg("Count"), velmora::LongArg("Size"), velmora::LongArg("Length")});
    AddCommand("Later", &CEchoExtension::Later, {velmora::TextArg("Gate", "~"), velmora::LongArg("Size")});
    AddCommand("Redirect", &CEchoExtension::Redirect, {velmora::TextArg("To", "~")});
    AddCommand("Boom", &CEchoExtension::Boom, {});
    AddCommand("Thread", &CEchoExtension::Thread, {velmora::LongArg("Hold", "0"), velmora::LongArg("Spin", "0")});
    AddCommand("Plant", &CEchoExtension::Plant, {velmora::TextArg("Lines"), velmora::TextArg("Via", "add")});
    AddCommand("HandOff", &CEchoExtension::HandOff, {velmora::TextArg("Gate")});
  }

  bool GetExtensionVersion(velmora::CExtensionVersion* pVer) override {
    velmora::CHttpServer::GetExtensionVersion(pVer);
    std::snprintf(pVer->m_szDescription, sizeof pVer->m_szDescription, "Echo Extension");
    return true;
  }

  // Leaves a mark so a test can tell that the host terminated the extension.
  bool TerminateExtension(uint32_t dwFlags) override {
    const std::string path = velmora::MachineRootPath("log") + "/echo_terminated";
    if (FILE* file = std::fopen(path.c_str(), "a")) {
      std::fprintf(file, "terminated %u\n", dwFlags);
      std::fclose(file);
    }
    return true;
  }

  void Default(CHttpServerContext* pCtxt) {
    StartContent(pCtxt);
    WriteTitle(pCtxt);
    *pCtxt << "echo default";
    EndContent(pCtxt);
  }

  // "Vars?A&B": one line per named server variable.
  void Vars(CHttpServerContext* pCtxt, std::string_view raw) {
    while (!raw.empty()) {
      const size_t amp = raw.find('&');
      const std::string name(raw.substr(0, amp));
      raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
      const std::optional<std::string> value = pCtxt->GetServerVariable(name);
      *pCtxt << name << (value ? "=" + *value : std::string(" absent")) << "\n";
    }
  }

  void Args(CHttpServerContext* pCtxt, int32_t id, int16_t small, const std::string& text) {
    *pCtxt << std::to_string(id) << "|" << std::to_string(small) << "|" << text;
  }

  // Writes "first", waits until the file named Gate appears in the
  // application's directory, then writes "second". Meanwhile the file
  // Gate.waiting shows that it waits (a gathered "first" does not).
  void Stream(CHttpServerContext* pCtxt, const std::string& gate) {
    pCtxt->WriteClient("first");
    if (gate.find('/') != std::string::npos) throw std::runtime_error("gate outside the directory");
    const std::string path = pCtxt->GetServerVariable("APPL_PHYSICAL_PATH").value_or("/nonexistent/") + gate;
    Touch(path + ".waiting");
    WaitForFile(path);
    pCtxt->WriteClient("second");
  }

  // Writes Count pieces of Size bytes, the i-th all of the letter
  // 'a' + i % 26; announced with a Content-Length when Length is 1,
  // streamed otherwise.
  void Pieces(CHttpServerContext* pCtxt, int32_t count, int32_t size, int32_t length) {
    if (length == 1) {
      pCtxt->AddHeader("Content-Length: " + std::to_string(int64_t{count} * size) + "\r\n");
    }
    pCtxt->SendResponseHeader();
    for (int32_t i = 0; i < count; ++i) {
      if (!pCtxt->WriteClient(std::string(static_cast<size_t>(size), static_cast<char>('a' + i % 26)))) return;
    }
  }

  // Defers the answer to a thread of its own, which waits for the file
  // named Gate (none: not at all, often before this handler returns) and
  // then answers with an X-Later line and Size bytes of 'L'.
  void Later(CHttpServerContext* pCtxt, const std::string& gate, int32_t size) {
    pCtxt->AddHeader("X-Later: yes\r\n");
    const std::shared_ptr<velmora::CDeferredAnswer> answer = pCtxt->Defer();
    if (answer == nullptr) throw std::runtime_error("the host cannot defer");
    const std::string path =
        gate == "~" ? std::string() : pCtxt->GetServerVariable("APPL_PHYSICAL_PATH").value_or("/nonexistent/") + gate;
    std::thread([answer, path, size] {
      if (!path.empty()) WaitForFile(path);
      answer->Context() << std::string(static_cast<size_t>(size), 'L');
      answer->Complete();
    }).detach();
  }

  // Hands the host's thread apart from the loops a piece of work that
  // waits for the file named Gate, as a lookup waits for a name service
  // that does not answer, and answers at once without awaiting it. The
  // work leaves Gate.waiting when it begins and Gate.ran when it ends; its
  // end leaves Gate.returned.
  void HandOff(CHttpServerContext* pCtxt, const std::string& gate) {
    void* loop = g_loopHooks != nullptr ? g_loopHooks->currentLoop() : nullptr;
    if (loop == nullptr) throw std::runtime_error("not on a loop");
    auto* path = new std::string(pCtxt->GetServerVariable("APPL_PHYSICAL_PATH").value_or("/nonexistent/") + gate);
    g_loopHooks->offLoop(
        loop,
        [](void* arg) {
          const std::string& gatePath = *static_cast<std::string*>(arg);
          Touch(gatePath + ".waiting");
          WaitForFile(gatePath);
          Touch(gatePath + ".ran");
        },
        [](void* arg) {
          const std::unique_ptr<std::string> gatePath(static_cast<std::string*>(arg));
          Touch(*gatePath + ".returned");
        },
        path);
    *pCtxt << "handed off";
  }

  void Redirect(CHttpServerContext* pCtxt, const std::string& to) {
    if (pCtxt->ServerRedirect(to)) *pCtxt << "moved";
  }

  void Boom(CHttpServerContext*) { throw std::runtime_error("boom"); }

  // Holds the thread it runs on for Hold milliseconds, asleep as a call
  // that blocks (Spin 0) or busy as one that computes, or as a thread the
  // scheduler has set aside (Spin 1), then answers with that thread's id.
  void Thread(CHttpServerContext* pCtxt, int32_t hold, int32_t spin) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(hold);
    if (spin == 0) std::this_thread::sleep_until(until);
    while (std::chrono::steady_clock::now() < until) {
    }
    *pCtxt << std::to_string(gettid());
  }

  // Hands the host Lines as header text, the way Via names: "add" with the
  // buffered answer, "send" sent at once before a streamed body, "redirect"
  // as the address of the server's redirect.
  void Plant(CHttpServerContext* pCtxt, const std::string& lines, const std::string& via) {
    if (via == "redirect") {
      if (pCtxt->ServerRedirect(lines)) *pCtxt << "moved";
      return;
    }
    pCtxt->AddHeader(lines);
    if (via == "send") pCtxt->SendResponseHeader();
    *pCtxt << "planted body";
  }
};

CEchoExtension theExtension;

}  // namespace

VELMORA_EXTENSION_ENTRY_POINTS(theExtension)

extern "C" __attribute__((visibility("default"))) void VelmoraSetRpcLoopHooks(const RpcLoopHooks* hooks) {
  g_loopHooks = hooks;
}

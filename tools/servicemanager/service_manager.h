// Harrowin's logic, apart from its window: the Velmora service's state as a
// text, a picture and the buttons it allows, the start, continue, pause and
// stop requests, and the start type. Every call reads the service afresh
// through the service control manager; nothing is kept between runs.
//
// The window refreshes the display every second, so it follows changes made
// elsewhere (velmora-sc, setup, a service that ends); a request's outcome is
// never reported, the next refresh shows what followed.
#ifndef VELMORA_TOOLS_SERVICEMANAGER_SERVICE_MANAGER_H_
#define VELMORA_TOOLS_SERVICEMANAGER_SERVICE_MANAGER_H_

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

inline constexpr const char* kServiceManagerTitle = "Velmora Service Manager";
inline constexpr int kStateRefreshMs = 1000;

// Which of Start/Continue, Pause and Stop a state allows.
struct CServiceButtons {
  bool startContinue = false;
  bool pause = false;
  bool stop = false;

  bool operator==(const CServiceButtons&) const = default;
};

// The sign in the lower right corner of the state picture.
enum class CStatePicture {
  kStopped,  // a red square
  kRunning,  // a green triangle
  kPaused,   // a pause sign
  kNone,     // an empty sign: starting, or not installed
};

// "Stopped", "Starting", "Stopping", "Running", "Continue pending",
// "Pausing", "Paused"; "Not installed" for any other state, 0 included.
std::string StateText(uint32_t state);
CServiceButtons ButtonsFor(uint32_t state);
// A stopping service (3) shows the picture of the state it had when Stop was
// pressed (`remembered`), or the empty sign when there is none.
CStatePicture PictureFor(uint32_t state, std::optional<uint32_t> remembered);

// What the logic needs of the window.
class IServiceManagerUi {
 public:
  virtual ~IServiceManagerUi() = default;
  virtual void EnableButtons(const CServiceButtons& buttons) = 0;
  virtual void SetStateText(const std::string& text) = 0;
  virtual void ShowPicture(CStatePicture picture) = 0;
  virtual void SetAutoStart(bool automatic) = 0;
};

class CServiceManager {
 public:
  // `computerName`: the machine's name as the state text shows it.
  CServiceManager(IServiceManagerUi& ui, std::string serviceName, std::string computerName);

  // The first display: buttons, the automatic check box and the state text.
  void Init();
  // Reads the state and shows it: buttons, picture and text.
  void RefreshState();
  // A stopped service is started, any other is sent continue.
  void StartContinue();
  void Pause();
  void Stop();
  // Writes the start type: automatic when ticked, else on demand.
  void SetAutoStart(bool automatic);

  // The state text last shown.
  const std::string& ShownText() const { return m_shownText; }

 private:
  // The state's text, and what the service says beside it (`words`).
  void ShowStateText(uint32_t state, const std::string& words = "");
  // A request is pending: its state's text, the buttons off until a refresh.
  void BeginRequest(uint32_t pendingState);

  IServiceManagerUi& m_ui;
  const std::string m_serviceName;
  const std::string m_computerName;
  std::optional<uint32_t> m_rememberedState;  // read when Stop was last pressed
  std::string m_shownText;
};

// The machine's host name, at most 15 characters.
std::string ComputerName();

}  // namespace velmora

#endif  // VELMORA_TOOLS_SERVICEMANAGER_SERVICE_MANAGER_H_

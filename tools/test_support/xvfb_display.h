// A private X display for the tests of the desktop programs: starts Xvfb on
// a display number it picks itself (so parallel tests never collide), points
// DISPLAY at it for this process and the programs it starts, and stops it
// again. The toolkit is told to use X11 and to leave the accessibility bus
// alone, which a bare test machine does not run. Tests only.
#ifndef VELMORA_TOOLS_TEST_SUPPORT_XVFB_DISPLAY_H_
#define VELMORA_TOOLS_TEST_SUPPORT_XVFB_DISPLAY_H_

#include <sys/types.h>

#include <string>

namespace velmora::testing {

class CXvfbDisplay {
 public:
  CXvfbDisplay() = default;
  // Stops the server when it runs.
  ~CXvfbDisplay();
  CXvfbDisplay(const CXvfbDisplay&) = delete;
  CXvfbDisplay& operator=(const CXvfbDisplay&) = delete;

  // Starts the server (a screen of 1280 x 1024 x 24) and waits until it
  // accepts clients; false with *error when it cannot.
  bool Start(std::string* error);
  void Stop();
  // ":N" once started.
  const std::string& Display() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

}  // namespace velmora::testing

#endif  // VELMORA_TOOLS_TEST_SUPPORT_XVFB_DISPLAY_H_

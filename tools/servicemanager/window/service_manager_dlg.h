// Harrowin's window: the Velmora service's state as a picture and a text,
// the buttons Start/Continue, Pause and Stop, and the automatic start check
// box. It refreshes the display every second and whenever it gains focus.
#ifndef VELMORA_TOOLS_SERVICEMANAGER_WINDOW_SERVICE_MANAGER_DLG_H_
#define VELMORA_TOOLS_SERVICEMANAGER_WINDOW_SERVICE_MANAGER_DLG_H_

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <memory>
#include <string>

#include "tools/servicemanager/service_manager.h"

namespace velmora {

enum {
  IDC_START_CONTINUE = 1002,
  IDC_STOP = 1003,
  IDC_STATE_TEXT = 1005,
  IDC_PAUSE = 1007,
  IDC_AUTO_START = 1008,
  kRefreshTimerId = 201,
};

// "About Harrowin": the service picture and "Harrowin Version 1.2"; the
// window's "&About Harrowin..." opens it.
inline constexpr const char* kServiceManagerAboutLabel = "&About Harrowin...";
std::unique_ptr<wxDialog> MakeServiceManagerAboutDlg(wxWindow* parent);

class CServiceManagerDlg : public wxDialog, private IServiceManagerUi {
 public:
  CServiceManagerDlg(wxWindow* parent, const std::string& serviceName);
  ~CServiceManagerDlg() override;

  // The state text as shown, and the picture last drawn.
  const CServiceManager& Manager() const { return m_manager; }
  CStatePicture Picture() const { return m_picture; }

  void OnStartContinue(wxCommandEvent& event);
  void OnPause(wxCommandEvent& event);
  void OnStop(wxCommandEvent& event);
  void OnAutoStart(wxCommandEvent& event);

  wxButton* m_pStartContinue = nullptr;
  wxButton* m_pPause = nullptr;
  wxButton* m_pStop = nullptr;
  wxCheckBox* m_pAutoStart = nullptr;
  wxStaticText* m_pStateText = nullptr;

 private:
  void EnableButtons(const CServiceButtons& buttons) override;
  void SetStateText(const std::string& text) override;
  void ShowPicture(CStatePicture picture) override;
  void SetAutoStart(bool automatic) override;

  void OnPaint(wxPaintEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnActivate(wxActivateEvent& event);

  CServiceManager m_manager;
  CStatePicture m_picture = CStatePicture::kNone;
  wxTimer m_timer;
};

}  // namespace velmora

#endif  // VELMORA_TOOLS_SERVICEMANAGER_WINDOW_SERVICE_MANAGER_DLG_H_

#include "tools/test_support/window_test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
// The generic box, after the declarations it builds on.
#include <wx/generic/msgdlgg.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>

#include "tools/test_support/xvfb_display.h"
#include "tests/support/process_test_support.h"

// The toolkit and the libraries under it keep caches for the life of the
// process that a leak check would report; our own code stays checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libX11.so\n"
         "leak:libwx_gtk3u_core\n"
         "leak:libwx_baseu\n";
}

namespace velmora::testing {
namespace {

CXvfbDisplay g_display;
bool g_toolkitStarted = false;

}  // namespace

::testing::AssertionResult StartToolkit(const char* program, wxApp* app) {
  std::string error;
  if (!g_display.Start(&error)) {
    delete app;
    return ::testing::AssertionFailure() << "no X display: " << error;
  }
  wxApp::SetInstance(app != nullptr ? app : new wxApp);
  // The toolkit keeps argv for the life of the application.
  static std::string name;
  static char* argv[2];
  name = program;
  argv[0] = name.data();
  argv[1] = nullptr;
  int argc = 1;
  if (!wxEntryStart(argc, argv)) return ::testing::AssertionFailure() << "the toolkit did not start";
  g_toolkitStarted = true;
  return ::testing::AssertionSuccess();
}

void StopToolkit() {
  if (g_toolkitStarted) {
    wxTheApp->OnExit();
    wxEntryCleanup();
    g_toolkitStarted = false;
  }
  g_display.Stop();
}

std::string ScreenshotPath(const std::string& name) {
  return std::string(VELMORA_SCREENSHOT_DIR) + "/" + name;
}

void DrawPendingWindows(wxWindow* window) {
  // Tests drive the windows without running the main loop; a yield handles
  // what is pending all the same.
  wxYield();
  window->Update();
}

namespace {

// The channel of a pixel that `mask` selects, scaled to 0..255.
unsigned char Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long value = (pixel & mask) >> shift;
  const unsigned long top = mask >> shift;
  return static_cast<unsigned char>(value * 255 / top);
}

// What the X server shows inside `rect` of the root window. The toolkit's
// own screen reading does not work on every back end; the X server's does.
bool ReadScreen(const wxRect& rect, wxImage* image) {
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (display == nullptr) return false;
  XImage* pixels = XGetImage(display.get(), DefaultRootWindow(display.get()), rect.GetX(),
                             rect.GetY(), static_cast<unsigned>(rect.GetWidth()),
                             static_cast<unsigned>(rect.GetHeight()), AllPlanes, ZPixmap);
  if (pixels == nullptr) return false;
  image->Create(rect.GetWidth(), rect.GetHeight(), false);
  unsigned char* rgb = image->GetData();
  for (int y = 0; y < rect.GetHeight(); ++y) {
    for (int x = 0; x < rect.GetWidth(); ++x) {
      const unsigned long pixel = XGetPixel(pixels, x, y);
      *rgb++ = Channel(pixel, pixels->red_mask);
      *rgb++ = Channel(pixel, pixels->green_mask);
      *rgb++ = Channel(pixel, pixels->blue_mask);
    }
  }
  XDestroyImage(pixels);
  return true;
}

int CountColours(const wxImage& image) {
  std::set<unsigned long> colours;
  const unsigned char* rgb = image.GetData();
  const size_t pixels = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
  for (size_t i = 0; i < pixels && colours.size() < 16; ++i) {
    colours.insert(static_cast<unsigned long>(rgb[3 * i]) << 16 | rgb[3 * i + 1] << 8 |
                   rgb[3 * i + 2]);
  }
  return static_cast<int>(colours.size());
}

}  // namespace

bool SaveWindowScreenshot(wxWindow* window, const std::string& path, int* distinctColours) {
  // A window just shown reaches the screen a few server round trips later:
  // wait, within a limit, until its area holds more than one colour.
  wxImage image;
  int colours = 0;
  bool readable = true;
  WaitUntil(
      [&] {
        DrawPendingWindows(window);
        const wxRect rect = window->GetScreenRect();
        readable = !rect.IsEmpty() && ReadScreen(rect, &image);
        if (readable) colours = CountColours(image);
        return !readable || colours > 1;
      },
      std::chrono::seconds(10));
  if (!readable) return false;
  if (distinctColours != nullptr) *distinctColours = colours;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  return image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
}

bool ReadWindowAsShown(wxWindow* window, wxImage* image) {
  const wxRect rect = window->GetScreenRect();
  return !rect.IsEmpty() && ReadScreen(rect, image);
}

CModalPicture PictureModal(wxDialog* dialog, const std::string& path) {
  CModalPicture picture;
  dialog->CallAfter([&picture, dialog, path] {
    picture.saved = SaveWindowScreenshot(dialog, path, &picture.colours);
    for (wxWindow* child : dialog->GetChildren()) {
      picture.showsPicture |= dynamic_cast<wxStaticBitmap*>(child) != nullptr;
    }
    dialog->EndModal(wxID_OK);
  });
  dialog->ShowModal();
  return picture;
}

void ExpectAboutButton(wxWindow* window, const char* label) {
  auto* button = dynamic_cast<wxButton*>(window->FindWindow(wxID_ABOUT));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetLabel().utf8_string(), label);
}

void ExpectMessageBoxIcon(wxDialog* box, const std::string& path) {
  ASSERT_NE(dynamic_cast<wxGenericMessageDialog*>(box), nullptr);
  const CModalPicture shown = PictureModal(box, path);
  EXPECT_TRUE(shown.showsPicture);
  EXPECT_GT(shown.colours, 2);
}

void ExpectAboutBox(wxDialog* about, const std::string& caption, const std::string& version,
                    const std::string& path) {
  EXPECT_EQ(about->GetTitle().utf8_string(), caption);
  bool versionShown = false;
  for (wxWindow* child : about->GetChildren()) {
    auto* text = dynamic_cast<wxStaticText*>(child);
    if (text == nullptr) continue;
    EXPECT_GE(text->GetSize().GetWidth(), text->GetBestSize().GetWidth()) << text->GetLabel();
    versionShown |= text->GetLabel().utf8_string() == version;
  }
  EXPECT_TRUE(versionShown) << version;
  const CModalPicture picture = PictureModal(about, path);
  EXPECT_TRUE(picture.saved);
  EXPECT_GT(picture.colours, 2);
  EXPECT_TRUE(picture.showsPicture);
}

}  // namespace velmora::testing

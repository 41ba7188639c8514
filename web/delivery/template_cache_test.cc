/*
 * Tests of banner templates, first of FillTemplate on plain strings and on the built-in texts,
 * then of CTemplateCache through a fixture. The fixture gives each test a fresh temporary
 * directory holding a Template folder, passed as the application's directory, and a cache of its
 * own. Files are written before or after the first Write to show that a template is read once and
 * kept, and that unusable files give the built-in text. The last two tests contend for
 * g_csTemplates to show what a request gets while another loads.
 */
#include "web/delivery/template_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(FillTemplateTest, ReplacesEveryPlaceholder) {
  EXPECT_EQ(FillTemplate("<p>{banner_html}</p>", "AD"), "<p>AD</p>");
  EXPECT_EQ(FillTemplate("{banner_html}{banner_html}x{banner_html}", "A"), "AAxA");
  EXPECT_EQ(FillTemplate("no place", "A"), "no place");
  // A placeholder without its closing brace is never matched, so the text passes through
  // unchanged.
  EXPECT_EQ(FillTemplate("{banner_html", "A"), "{banner_html");
  // Markup that holds the placeholder is not filled again.
  EXPECT_EQ(FillTemplate("[{banner_html}]", "{banner_html}"), "[{banner_html}]");
  EXPECT_EQ(FillTemplate(BuiltInTemplate(TemplateKind::kScript), "x"),
            "var bSend = true;var bIE = navigator.userAgent.lastIndexOf('MSIE') != -1;"
            "if (bIE) if (document.designMode == 'On') bSend = false;if (bSend) document.write('x');");
  // The iframe text is checked only for having no placeholder left.
  EXPECT_EQ(FillTemplate(BuiltInTemplate(TemplateKind::kIFrame), "x").find("{banner_html}"), std::string::npos);
}

class TemplateCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "template_cache.XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so `pattern` becomes the new directory's name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern + "/";
    fs::create_directories(m_dir + "Template");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  void Write(std::string_view file, const std::string& text) {
    // Binary mode writes a zero byte in `text` as it stands, which the truncation case relies on.
    std::ofstream(m_dir + std::string(file), std::ios::binary) << text;
  }

  std::string m_dir;  // ends with "/", as the application's directory does
  CTemplateCache m_cache;
};

TEST_F(TemplateCacheTest, ReadsEachTemplateOnceAndKeepsIt) {
  Write(kIFrameTemplateFile, "<body>{banner_html}</body>");
  EXPECT_EQ(m_cache.Write(TemplateKind::kIFrame, "AD", m_dir), "<body>AD</body>");
  Write(kIFrameTemplateFile, "changed {banner_html}");
  // The file has changed, yet the text read by the first call is still used.
  EXPECT_EQ(m_cache.Write(TemplateKind::kIFrame, "B", m_dir), "<body>B</body>");

  // No script template: the built-in one, which then stays too.
  const std::string builtIn = FillTemplate(BuiltInTemplate(TemplateKind::kScript), "S");
  EXPECT_EQ(m_cache.Write(TemplateKind::kScript, "S", m_dir), builtIn);
  Write(kScriptTemplateFile, "late {banner_html}");
  // A file that appears after the built-in text was cached is not picked up.
  EXPECT_EQ(m_cache.Write(TemplateKind::kScript, "S", m_dir), builtIn);
}

TEST_F(TemplateCacheTest, UnusableFilesGiveTheBuiltInText) {
  const std::string builtIn = FillTemplate(BuiltInTemplate(TemplateKind::kIFrame), "AD");
  {
    CTemplateCache cache;
    EXPECT_EQ(cache.Write(TemplateKind::kIFrame, "AD", std::nullopt), builtIn);  // no directory
  }
  {
    Write(kIFrameTemplateFile, "");
    CTemplateCache cache;
    EXPECT_EQ(cache.Write(TemplateKind::kIFrame, "AD", m_dir), builtIn);
  }
  {
    fs::remove(m_dir + std::string(kIFrameTemplateFile));
    // A directory at the file's path opens but is not a regular file, so the built-in text is
    // used.
    fs::create_directory(m_dir + std::string(kIFrameTemplateFile));  // not a file
    CTemplateCache cache;
    EXPECT_EQ(cache.Write(TemplateKind::kIFrame, "AD", m_dir), builtIn);
    fs::remove(m_dir + std::string(kIFrameTemplateFile));
  }
  {
    // The explicit length of 25 keeps the zero byte and "rest": 20 bytes of markup, one zero, four
    // more.
    Write(kIFrameTemplateFile, std::string("<i>{banner_html}</i>\0rest", 25));
    CTemplateCache cache;
    EXPECT_EQ(cache.Write(TemplateKind::kIFrame, "AD", m_dir), "<i>AD</i>");  // up to the zero byte
  }
}

TEST_F(TemplateCacheTest, ARequestDuringALoadWritesTheBuiltInTextWithoutWaiting) {
  Write(kIFrameTemplateFile, "file {banner_html}");
  std::mutex gate;
  std::condition_variable changed;
  bool held = false, release = false;
  std::thread loader([&] {
    // Holding g_csTemplates until `release` is set makes Write's try_lock fail.
    std::lock_guard<std::mutex> section(g_csTemplates);  // another request loading
    std::unique_lock<std::mutex> lock(gate);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> lock(gate);
    // Write must not run before the loader holds the section, or it would load the file itself.
    changed.wait(lock, [&] { return held; });
  }
  EXPECT_EQ(m_cache.Write(TemplateKind::kIFrame, "AD", m_dir),
            FillTemplate(BuiltInTemplate(TemplateKind::kIFrame), "AD"));
  {
    std::lock_guard<std::mutex> lock(gate);
    release = true;
  }
  changed.notify_all();
  loader.join();
  // The built-in text was not cached: the next request loads the file.
  EXPECT_EQ(m_cache.Write(TemplateKind::kIFrame, "AD", m_dir), "file AD");
}

TEST_F(TemplateCacheTest, ConcurrentFirstRequestsSeeWholeTexts) {
  Write(kScriptTemplateFile, "file {banner_html}");
  const std::string fromFile = "file AD";
  const std::string builtIn = FillTemplate(BuiltInTemplate(TemplateKind::kScript), "AD");
  std::vector<std::string> results(16);
  std::vector<std::thread> threads;
  for (std::string& result : results) {
    threads.emplace_back([&] { result = m_cache.Write(TemplateKind::kScript, "AD", m_dir); });
  }
  for (std::thread& thread : threads) thread.join();
  // A thread that lost the try_lock gets the built-in text; one that loaded or found the template
  // published gets the file's.
  for (const std::string& result : results) EXPECT_TRUE(result == fromFile || result == builtIn) << result;
  // Some thread held the section whenever another was refused, and that holder loaded the file, so
  // it is now published.
  EXPECT_EQ(m_cache.Write(TemplateKind::kScript, "AD", m_dir), fromFile);
}

}  // namespace
}  // namespace velmora

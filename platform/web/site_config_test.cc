// Site records, address routing, file resolution and the access log line:
// the parts of webhost that decide what a request may reach.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text/log_text.h"
#include "platform/web/access_log.h"
#include "platform/web/extension_loader.h"
#include "platform/web/request_router.h"
#include "platform/web/site_config.h"
#include "platform/web/site_names.h"
#include "platform/web/static_files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
constexpr RegHive kLM = RegHive::kLocalMachine;

// Creates a fresh, uniquely named directory under the system temp directory and removes it with
// everything in it when the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "webhost_config_test.XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so afterwards pattern holds the created directory's
    // name.
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    m_path = pattern;
  }
  ~TempDir() { fs::remove_all(m_path); }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  // The stream is a temporary, closed and flushed at the end of this statement, so the file is
  // complete before the caller goes on.
  std::ofstream(path) << text;
}

// Covers the empty address, bracketed IPv6 with and without a name, a missing third colon, ports 0
// and 65536 just outside the range, a non-digit port and empty text.
TEST(SiteConfig, ParsesBindings) {
  const struct {
    std::string text;
    bool ok;
    std::string address;
    uint16_t port;
    std::string hostName;
  } cases[] = {
      {":80:", true, "", 80, ""},
      {"127.0.0.1:8080:", true, "127.0.0.1", 8080, ""},
      {":81:ads.example.net", true, "", 81, "ads.example.net"},
      {"[::1]:80:", true, "::1", 80, ""},
      {"[::1]:80:localhost", true, "::1", 80, "localhost"},
      {"127.0.0.1:80", false, "", 0, ""},
      {":0:", false, "", 0, ""},
      {":65536:", false, "", 0, ""},
      {":8x:", false, "", 0, ""},
      {"", false, "", 0, ""},
  };
  // Outputs start as "unchanged" and are compared only on success, so the test says nothing about
  // what a failed parse leaves in them.
  for (const auto& c : cases) {
    std::string address = "unchanged";
    std::string hostName = "unchanged";
    uint16_t port = 0;
    EXPECT_EQ(ParseBinding(c.text, &address, &port, &hostName), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
      EXPECT_EQ(hostName, c.hostName) << c.text;
    }
  }
}

// Builds a settings store in a temp file with three sites. Site 1 has a root, an execute-enabled
// application directory, a subdirectory below it without the Application flag, and a key lacking
// Path. Site 2 is stopped, and site 3 has a binding without colons.
TEST(SiteConfig, LoadsSitesAndVirtualDirectoriesFromTheSettings) {
  TempDir dir;
  CRegistry registry(dir.path() + "/registry");
  const std::string site = std::string(kWebSitesKey) + "\\1";
  registry.WriteString(kLM, site, "ServerBindings", "127.0.0.1:8081:");
  registry.WriteString(kLM, site, "ServerComment", "Quorvel Tarnwick");
  registry.WriteDword(kLM, site, "ServerSize", 1);
  registry.WriteString(kLM, site, "ServerName", "ads.example.net");
  // The trailing slash here is expected to be trimmed, as checked below.
  registry.WriteString(kLM, site + "\\ROOT", "Path", "/srv/www/");
  registry.WriteString(kLM, site + "\\ROOT/Velmora", "Path", "/opt/velmora/web");
  registry.WriteDword(kLM, site + "\\ROOT/Velmora", "AccessExecute", 1);
  registry.WriteDword(kLM, site + "\\ROOT/Velmora", "AccessRead", 1);
  registry.WriteString(kLM, site + "\\ROOT/Velmora", "DefaultDoc", "Default.htm, Default.asp");
  registry.WriteDword(kLM, site + "\\ROOT/Velmora", "Application", 1);
  registry.WriteString(kLM, site + "\\ROOT/Velmora/Reports", "Path", "/opt/reports");
  registry.WriteString(kLM, site + "\\ROOT/NoPath", "Comment", "no Path value");
  // A stopped site, and one whose binding cannot be used.
  registry.WriteString(kLM, std::string(kWebSitesKey) + "\\2", "ServerBindings", ":80:");
  registry.WriteDword(kLM, std::string(kWebSitesKey) + "\\2", "ServerState", 2);
  registry.WriteString(kLM, std::string(kWebSitesKey) + "\\3", "ServerBindings", "80");

  std::vector<CWebSite> sites;
  std::vector<std::string> problems;
  ASSERT_EQ(LoadWebSites(registry, &sites, &problems), RegStatus::kOk);
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(problems.size(), 2u);  // NoPath and site 3

  const CWebSite& first = sites[0];
  EXPECT_EQ(first.m_number, 1u);
  EXPECT_EQ(first.m_bindingAddress, "127.0.0.1");
  EXPECT_EQ(first.m_port, 8081);
  EXPECT_EQ(first.m_comment, "Quorvel Tarnwick");
  EXPECT_TRUE(first.m_running);
  EXPECT_EQ(first.m_serverName, "ads.example.net");
  // Three directories remain because the key without Path is skipped.
  ASSERT_EQ(first.m_dirs.size(), 3u);
  // Index 0 is the root because of the sort in LoadSite, whatever order the keys were enumerated
  // in.
  EXPECT_EQ(first.m_dirs[0].m_urlPath, "/");
  EXPECT_EQ(first.m_dirs[0].m_physicalPath, "/srv/www");
  EXPECT_FALSE(first.m_dirs[0].m_accessExecute);
  const CVirtualDirectory& velmora = first.m_dirs[1];
  EXPECT_EQ(velmora.m_urlPath, "/Velmora");
  EXPECT_TRUE(velmora.m_accessExecute);
  EXPECT_EQ(velmora.m_defaultDocs, (std::vector<std::string>{"Default.htm", "Default.asp"}));

  // The longest matching directory, whole segments, any case.
  std::string_view rest;
  EXPECT_EQ(FindVirtualDirectory(first, "/velmora/x.gif", &rest), &velmora);
  EXPECT_EQ(rest, "/x.gif");
  EXPECT_EQ(FindVirtualDirectory(first, "/Velmora/Reports/a.htm", &rest)->m_urlPath, "/Velmora/Reports");
  // The prefix matches in any case but is followed by 'x', not '/', so only the root holds this
  // path.
  EXPECT_EQ(FindVirtualDirectory(first, "/Velmorax", &rest)->m_urlPath, "/");
  // The application root holds the directories below it.
  EXPECT_EQ(ApplicationPhysicalPath(first, first.m_dirs[2]), "/opt/velmora/web");
  // The root has no Application flag and nothing lies above it, so its own physical path is
  // returned.
  EXPECT_EQ(ApplicationPhysicalPath(first, first.m_dirs[0]), "/srv/www");

  // Site 2 is loaded although stopped, and with no ServerName it takes the machine's host name.
  EXPECT_FALSE(sites[1].m_running);
  EXPECT_EQ(sites[1].m_serverName, MachineHostName());

  // A store with no site key at all returns the enumeration's status rather than an empty success.
  CRegistry empty(dir.path() + "/empty");
  EXPECT_EQ(LoadWebSites(empty, &sites, &problems), RegStatus::kNotFound);
}

// The names a site answers to, on a connection that reached it over
// loopback and on one that reached it at an address of the network: the
// names recorded and given, the address reached, and over loopback the
// loopback names. A site bound without a name and reached off loopback
// still serves its files, delivery and counting under any name; the
// administration, never.
TEST(SiteNames, ServesTheNamesOfTheSiteAndTheAddressReached) {
  // The site has a server name and one known name recorded with a trailing dot; each host in the
  // table is tried against them.
  CWebSite site;
  site.m_serverName = "ads.example.net";
  site.m_knownNames = {"banners.example.org."};
  const auto loopback = boost::asio::ip::make_address("127.0.0.1");
  const auto network = boost::asio::ip::make_address("192.0.2.7");
  const auto mapped = boost::asio::ip::make_address("::ffff:192.0.2.7");
  const auto mappedLoopback = boost::asio::ip::make_address("::ffff:127.0.0.1");
  const struct {
    const char* host;
    bool overLoopback;
    bool onTheNetwork;
  } cases[] = {
      {"", true, true},
      {"ads.example.net", true, true},
      {"ADS.Example.Net.:8080", true, true},
      {"banners.example.org", true, true},
      {"localhost", true, false},
      {"localhost:8141", true, false},
      {"127.0.0.1", true, false},
      {"127.9.9.9:80", true, false},
      {"[::1]", true, false},
      {"192.0.2.7:80", false, true},
      {"[::ffff:192.0.2.7]", false, true},
      {"192.0.2.8", false, false},
      {"rebind.example", false, false},
      {"localhost.rebind.example", false, false},
      {"127.0.0.1.rebind.example", false, false},
      {"ads.example.net.rebind.example", false, false},
      {"example.net", false, false},
  };
  // Each host is tried from a loopback peer, in IPv4 and IPv4-mapped IPv6 forms and with either
  // anyNameRoute value, and all must agree. From a network peer without anyNameRoute, the mapped
  // form must match the plain one, and with anyNameRoute every host is served.
  for (const auto& c : cases) {
    for (const bool anyNameRoute : {false, true}) {
      EXPECT_EQ(ServesHost(site, c.host, loopback, anyNameRoute), c.overLoopback) << c.host;
      EXPECT_EQ(ServesHost(site, c.host, mappedLoopback, anyNameRoute), c.overLoopback) << c.host;
    }
    EXPECT_EQ(ServesHost(site, c.host, network, false), c.onTheNetwork) << c.host;
    EXPECT_EQ(ServesHost(site, c.host, mapped, false), c.onTheNetwork) << c.host;
    EXPECT_TRUE(ServesHost(site, c.host, network, true)) << c.host;
  }
  // A binding that names its host answers its names alone, wherever reached.
  site.m_bindingHostName = "www.example.com";
  // Once the binding names a host, that name matches in any case and with a port. The address
  // reached still passes with anyNameRoute, and another name fails even then.
  EXPECT_TRUE(ServesHost(site, "WWW.example.com:80", network, false));
  EXPECT_TRUE(ServesHost(site, "192.0.2.7", network, true));
  EXPECT_FALSE(ServesHost(site, "cname.example", network, true));
}

TEST(SiteNames, ReadsAuthoritiesAndTheHostOfAnAddress) {
  // Leading zeros in a port, percent escapes and punycode labels are all accepted.
  for (const char* valid : {"a", "ads.example.net:8080", "[::1]", "[::1]:80", "a:1", "a:65535", "a:080",
                            "xn--bcher-kva.example", "a%41b"}) {
    EXPECT_TRUE(IsValidAuthority(valid)) << valid;
  }
  // A port is a number from 1 to 65535: an empty one names none.
  for (const char* invalid : {"", "a b", "a@127.0.0.1", ":80", "a:8o", "[::1", "[::g]", "a/b", "a:80:80", "127.0.0.1:",
                              "[::1]:", "a:0", "a:65536", "a:99999999999", "a:184467440737095516160080"}) {
    // Refused: user information, unclosed or non-hex brackets, a path, two ports, an empty port
    // after the colon, ports 0 and 65536, and digit strings far beyond any integer type.
    EXPECT_FALSE(IsValidAuthority(invalid)) << invalid;
  }
  const struct {
    const char* address;
    const char* host;
  } cases[] = {
      {"http://Ads.Example:8080/Velmora", "Ads.Example"},
      {"HTTPS://ads.example.net", "ads.example.net"},
      {"http://[::1]:8141/", "::1"},
      {"http://localhost.?a", "localhost"},
      {"http://user@ads.example.net/", ""},
      {"ftp://ads.example.net/", ""},
      {"ads.example.net", ""},
      {"", ""},
  };
  // The expected hosts keep their case but lose brackets and a trailing dot; the host is empty for
  // user information, a scheme other than http or https, no scheme, or empty text.
  for (const auto& c : cases) EXPECT_EQ(HostOfWebAddress(c.address), c.host) << c.address;
}

TEST(RequestRouter, NormalizesAndRefusesPathsThatClimbOut) {
  const struct {
    std::string raw;
    bool ok;
    std::string path;
  } cases[] = {
      {"/", true, "/"},
      {"/a//./b/", true, "/a/b"},
      {"/a%20b/%41.htm", true, "/a b/A.htm"},
      {"/a+b", true, "/a+b"},
      {"/..", false, ""},
      {"/a/../b", false, ""},
      {"/..%2f..%2fetc%2fpasswd", false, ""},
      {"/%2e%2e/x", false, ""},
      {"/a%2", false, ""},
      {"/a%00b", false, ""},
  };
  // Escapes are decoded before the path is split, so "..%2f.." becomes two ".." segments and is
  // refused; "+" is left as it is.
  for (const auto& c : cases) {
    std::string path;
    EXPECT_EQ(NormalizeUrlPath(c.raw, &path), c.ok) << c.raw;
    if (c.ok) {
      EXPECT_EQ(path, c.path) << c.raw;
    }
  }
}

// The command-line site's root loses execute access, and a second directory gets execute without
// read, so each kind of refusal can be reached.
TEST(RequestRouter, RoutesExtensionsInAnyCaseAndFilesByDirectoryAccess) {
  CWebSite site = MakeCommandLineSite("/srv/www", 80);
  site.m_dirs[0].m_accessExecute = false;
  CVirtualDirectory velmora;
  velmora.m_urlPath = "/Velmora";
  velmora.m_physicalPath = "/opt/velmora/web";
  velmora.m_accessExecute = true;
  velmora.m_accessRead = false;
  site.m_dirs.push_back(velmora);

  // The directory and the extension name both match in any case; scriptName keeps the case as
  // sent, and with nothing after the name, pathInfo is empty.
  Route route = RouteRequest(site, "/Velmora/TESSIK.DLL");
  EXPECT_EQ(route.kind, RouteKind::kExtension);
  EXPECT_STREQ(kExtensionLibraries[route.extension].libraryFile, "libtessik.so");
  EXPECT_EQ(route.scriptName, "/Velmora/TESSIK.DLL");
  EXPECT_EQ(route.pathInfo, "");

  // Everything after the extension segment goes to pathInfo, leading "/" included.
  route = RouteRequest(site, "/velmora/Admin.dll/extra/path");
  EXPECT_EQ(route.kind, RouteKind::kExtension);
  EXPECT_STREQ(kExtensionLibraries[route.extension].libraryFile, "libadmin.so");
  EXPECT_EQ(route.pathInfo, "/extra/path");

  EXPECT_EQ(RouteRequest(site, "/corvane.dll").kind, RouteKind::kForbidden);  // root lacks execute
  EXPECT_EQ(RouteRequest(site, "/Velmora/a.gif").kind, RouteKind::kForbidden);  // no read access
  // A name ending in ".dll" that is no known extension is just a file under the root.
  EXPECT_EQ(RouteRequest(site, "/other.dll").kind, RouteKind::kStatic);
  route = RouteRequest(site, "/img/a.gif");
  EXPECT_EQ(route.kind, RouteKind::kStatic);
  EXPECT_EQ(route.relativePath, "/img/a.gif");
}

TEST(StaticFiles, ServesKnownKindsInsideTheDirectoryOnly) {
  TempDir dir;
  const std::string site = dir.path() + "/site";
  WriteFile(site + "/index.htm", "<p>index</p>");
  WriteFile(site + "/img/Logo.PNG", "png");
  WriteFile(site + "/notes.md", "no kind");
  WriteFile(site + "/docs/Default.htm", "default");
  WriteFile(dir.path() + "/secret.txt", "outside");
  // Three links: to a file outside the site, to the directory above it, and to a file inside it.
  fs::create_symlink(dir.path() + "/secret.txt", site + "/escape.txt");
  fs::create_symlink(dir.path(), site + "/up");
  fs::create_symlink(site + "/index.htm", site + "/alias.html");

  const struct {
    std::string relative;
    bool found;
    std::string contentType;
    std::string file;  // below `site`
  } cases[] = {
      {"/index.htm", true, "text/html; charset=utf-8", "/index.htm"},
      {"/img/Logo.PNG", true, "image/png", "/img/Logo.PNG"},
      {"/docs", true, "text/html; charset=utf-8", "/docs/Default.htm"},
      {"/alias.html", true, "text/html; charset=utf-8", "/index.htm"},  // a link inside the site
      {"/notes.md", false, "", ""},
      {"/missing.htm", false, "", ""},
      {"/escape.txt", false, "", ""},      // a link out of the site
      {"/up/secret.txt", false, "", ""},   // a directory link out of the site
      {"", false, "", ""},                 // the root has no Default.htm
  };
  // Expected paths are built on the canonical site path, since the temp directory itself may sit
  // behind a link.
  const std::string realSite = fs::canonical(site).string();
  for (const auto& c : cases) {
    StaticFile file;
    // With default documents enabled and Default.htm listed, "/docs" resolves to the file inside
    // it, while the empty relative path (the root) has none.
    EXPECT_EQ(ResolveStaticFile(site, c.relative, true, {"Default.htm"}, &file), c.found) << c.relative;
    if (c.found) {
      EXPECT_EQ(file.contentType, c.contentType) << c.relative;
      EXPECT_EQ(file.path, realSite + c.file) << c.relative;
    }
  }
  StaticFile file;
  // With default documents disabled, a directory address is not served even though Default.htm
  // exists.
  EXPECT_FALSE(ResolveStaticFile(site, "/docs", false, {"Default.htm"}, &file));
}

// The same answers from the open directory as from the path walk, including
// links by absolute path, which the kernel hands back to the walk.
TEST(StaticFiles, OpenDirectoryOpensTheSameFilesAndNothingOutside) {
  TempDir dir;
  const std::string site = dir.path() + "/site";
  WriteFile(site + "/index.htm", "<p>index</p>");
  WriteFile(site + "/img/Logo.PNG", "png");
  WriteFile(site + "/notes.md", "no kind");
  WriteFile(site + "/docs/Default.htm", "default");
  WriteFile(dir.path() + "/secret.txt", "outside");
  fs::create_symlink(dir.path() + "/secret.txt", site + "/escape.txt");
  // Relative links are added here: one escapes through "..", and one stays inside the site from a
  // subdirectory.
  fs::create_symlink("../secret.txt", site + "/relative-escape.txt");
  fs::create_symlink(dir.path(), site + "/up");
  fs::create_symlink(site + "/index.htm", site + "/alias.html");
  fs::create_symlink("../index.htm", site + "/img/relative.html");
  ASSERT_EQ(mkfifo((site + "/pipe.txt").c_str(), 0600), 0);  // must not hold the open

  const struct {
    std::string relative;
    std::string file;  // below `site`; empty: nothing is served
  } cases[] = {
      {"/index.htm", "/index.htm"},
      {"/img/Logo.PNG", "/img/Logo.PNG"},
      {"/docs", "/docs/Default.htm"},
      {"/alias.html", "/index.htm"},
      {"/img/relative.html", "/index.htm"},
      {"/notes.md", ""},
      {"/missing.htm", ""},
      {"/escape.txt", ""},
      {"/relative-escape.txt", ""},
      {"/up/secret.txt", ""},
      {"/pipe.txt", ""},
      {"", ""},
  };
  const CStaticDirectory opened(site);
  for (const auto& c : cases) {
    OpenStaticFile file;
    // An empty expected file means Open must fail; otherwise it must succeed.
    ASSERT_EQ(opened.Open(c.relative, true, {"Default.htm"}, &file), !c.file.empty()) << c.relative;
    if (c.file.empty()) continue;
    // The opened descriptor is compared by inode with a stat of the expected file, so the check
    // proves which file was opened, not only which path was named.
    struct stat served, expected;
    ASSERT_EQ(fstat(file.fd, &served), 0);
    ASSERT_EQ(stat((site + c.file).c_str(), &expected), 0);
    EXPECT_EQ(served.st_ino, expected.st_ino) << c.relative;
    EXPECT_EQ(file.sizeBytes, static_cast<uint64_t>(expected.st_size)) << c.relative;
    // For "/docs" the content type follows the default document's name rather than the directory
    // address.
    EXPECT_STREQ(file.contentType, ContentTypeFor(c.relative == "/docs" ? c.file : c.relative)) << c.relative;
  }
  OpenStaticFile file;
  EXPECT_FALSE(opened.Open("/docs", false, {"Default.htm"}, &file));
}

// A directory that did not exist at start is still found by its path.
TEST(StaticFiles, OpenDirectoryFindsADirectoryMadeLater) {
  TempDir dir;
  const std::string site = dir.path() + "/later";
  // Constructed before the directory exists; the directory is created afterwards.
  const CStaticDirectory opened(site);
  WriteFile(site + "/index.htm", "<p>index</p>");
  WriteFile(dir.path() + "/secret.txt", "outside");
  fs::create_symlink(dir.path() + "/secret.txt", site + "/escape.txt");
  OpenStaticFile file;
  EXPECT_TRUE(opened.Open("/index.htm", true, {}, &file));
  // 12 is the length of "<p>index</p>".
  EXPECT_EQ(file.sizeBytes, 12u);
  // A link out of the site stays refused for a directory found this way.
  EXPECT_FALSE(opened.Open("/escape.txt", true, {}, &file));
}

TEST(AccessLog, CommonLogFormatWithOutsideTextEscaped) {
  AccessLogEntry entry;
  entry.remoteAddress = "127.0.0.1";
  entry.time = 0;
  entry.method = "GET";
  // The quote, backslash and control byte are expected as \x22, \x5C and \x01, so logged text
  // cannot break the line's quoted fields.
  entry.target = "/a\"b\\c\x01";
  entry.status = 404;
  entry.bodyBytes = 0;
  const std::string line = FormatAccessLogLine(entry);
  EXPECT_EQ(line.rfind("127.0.0.1 - - [", 0), 0u) << line;
  // A body size of 0 is logged as "-", as the common log format does.
  EXPECT_NE(line.find("] \"GET /a\\x22b\\x5Cc\\x01 HTTP/1.1\" 404 -\n"), std::string::npos) << line;
  // The backslash in the user name is escaped too, and a non-zero size appears as digits.
  entry.remoteUser = "HOST\\jane";
  entry.bodyBytes = 1043;
  EXPECT_NE(FormatAccessLogLine(entry).find(" - HOST\\x5Cjane ["), std::string::npos);
  EXPECT_NE(FormatAccessLogLine(entry).find("\" 404 1043\n"), std::string::npos);

  // A long target is cut with a mark, so a request cannot flood the log.
  const std::string longTarget = "/tessik.dll?GetBannerEx?ZoneCodeName=" + std::string(15 * 1024, 'z');
  // 15 KiB of target is cut to kLogTextMaxChars followed by the cut mark, and the rest of the line
  // stays intact.
  entry.target = longTarget;
  EXPECT_NE(FormatAccessLogLine(entry).find(" " + longTarget.substr(0, kLogTextMaxChars) +
                                            std::string(kLogTextCutMark) + " HTTP/1.1\" 404 1043\n"),
            std::string::npos);
}

TEST(AccessLog, MasksTheValuesOfPasswordArguments) {
  const struct {
    std::string target;
    std::string logged;
  } cases[] = {
      {"/admin.dll?Logon?LoginName=jane&Password=Tumble", "/admin.dll?Logon?LoginName=jane&Password=***"},
      {"/admin.dll?MfcISAPICommand=SetUser&NewPassword=a&PASSWORD2=b&x=1",
       "/admin.dll?MfcISAPICommand=SetUser&NewPassword=***&PASSWORD2=***&x=1"},
      {"/admin.dll?Logon?Pass%77ord=secret&Password=", "/admin.dll?Logon?Pass%77ord=***&Password=***"},
      {"/admin.dll?Logon?Password", "/admin.dll?Logon?Password"},  // no value to mask
      {"/Password=x.htm", "/Password=x.htm"},                      // a path, not an argument
      {"/tessik.dll?GetBanner?PageId=1&&ContextType=html&", "/tessik.dll?GetBanner?PageId=1&&ContextType=html&"},
  };
  // The cases require masking every argument whose name contains password in any case, also with
  // an escaped letter and an empty value, while x=1 and the empty arguments between "&&" pass
  // through unchanged.
  for (const auto& c : cases) EXPECT_EQ(MaskPasswordArguments(c.target), c.logged) << c.target;

  AccessLogEntry entry;
  entry.method = "GET";
  entry.target = "/admin.dll?Logon?Password=Tumble";
  // Masking also applies inside FormatAccessLogLine, so the value never reaches the line.
  EXPECT_EQ(FormatAccessLogLine(entry).find("Tumble"), std::string::npos);
}

TEST(AccessLog, WritesAFilePerLocalHour) {
  TempDir dir;
  CAccessLog log(dir.path());
  const std::time_t start = 1767225600;  // a whole hour in every time zone with whole-hour offsets
  // File names come from the entry's local time, one file per hour: offsets 0 and 3599 share a
  // file, and 3600 opens the next.
  const auto fileOf = [&](std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    char name[32];
    std::strftime(name, sizeof name, "/access%y%m%d%H.log", &local);
    return dir.path() + name;
  };
  AccessLogEntry entry;
  entry.method = "GET";
  for (const auto& [offset, target] : std::vector<std::pair<std::time_t, std::string>>{
           {0, "/first"}, {3599, "/second"}, {3600, "/third"}}) {
    entry.time = start + offset;
    entry.target = target;
    log.Write(entry);
  }
  const auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string first = read(fileOf(start)), second = read(fileOf(start + 3600));
  EXPECT_NE(first.find("/first "), std::string::npos) << first;
  EXPECT_NE(first.find("/second "), std::string::npos) << first;
  EXPECT_NE(second.find("/third "), std::string::npos) << second;
  EXPECT_EQ(second.find("/second "), std::string::npos) << second;
  struct stat info {};
  ASSERT_EQ(stat(fileOf(start).c_str(), &info), 0);
  // 0077 & ~0040 keeps the group write and execute bits and every bit for others, which must all
  // be clear.
  EXPECT_EQ(info.st_mode & 0077 & ~0040, 0u);  // nobody but the owner (and the group, reading)

  // Reopen: a file moved away is not written again; a new one takes its place.
  fs::rename(fileOf(start + 3600), dir.path() + "/moved.log");
  // After Reopen the next write creates a new file under the hour's name instead of reaching the
  // renamed one.
  log.Reopen();
  entry.target = "/fourth";
  log.Write(entry);
  EXPECT_EQ(read(dir.path() + "/moved.log").find("/fourth"), std::string::npos);
  EXPECT_NE(read(fileOf(start + 3600)).find("/fourth "), std::string::npos);
}

TEST(AccessLog, GatheredLinesReachTheirHoursFilesOnFlush) {
  TempDir dir;
  CAccessLog log(dir.path());
  const std::time_t start = 1767225600;
  const auto read = [&](std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    char name[32];
    std::strftime(name, sizeof name, "/access%y%m%d%H.log", &local);
    std::ifstream in(dir.path() + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  AccessLogEntry entry;
  entry.method = "GET";
  std::vector<bool> firstOfBatch;
  for (const auto& [offset, target] : std::vector<std::pair<std::time_t, std::string>>{
           {0, "/first"}, {1, "/second"}, {3600, "/third"}, {3601, "/fourth"}}) {
    entry.time = start + offset;
    entry.target = target;
    // Append buffers the line and returns whether it started a new batch: true for the first line
    // and for the first after the hour changes.
    firstOfBatch.push_back(log.Append(entry));
  }
  // The hour's change wrote the lines before it.
  EXPECT_EQ(firstOfBatch, (std::vector<bool>{true, false, true, false}));
  // The second line is already on disk, yet the later hour's file stays empty until Flush.
  EXPECT_NE(read(start).find("/second "), std::string::npos);
  EXPECT_EQ(read(start + 3600), "");
  log.Flush();
  const std::string first = read(start), second = read(start + 3600);
  // After Flush each file holds exactly its two lines, the later hour's in the order appended.
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 2) << first;
  EXPECT_NE(second.find("/third "), std::string::npos) << second;
  EXPECT_LT(second.find("/third "), second.find("/fourth ")) << second;
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 2) << second;
}

}  // namespace
}  // namespace velmora

/*
 * Builds the lists of files that setup stages and copies, keeping only the web files that the
 * build has. Built keeps, in the given order, each name whose "folder/name" appears in the table
 * generated at build time, and keeps the folder even when no name is left. StagedFiles joins the
 * programs, the database, the extensions and every web group into one flat list of relative paths
 * in copy order.
 */
#include "tools/installation/install_manifest.h"

#include <algorithm>
#include <iterator>

namespace velmora {
namespace {

// The web files of the build, as "Template/IFrame.htm" (generated from the
// templates folder when the build is configured).
const char* const kBuiltWebFiles[] = {
#include "tools/installation/built_web_files.inc"
};

// The search is linear and compares std::string with const char*, so a match is exact and
// case-sensitive, for example "Template/IFrame.htm".
bool IsBuilt(const std::string& path) {
  return std::find(std::begin(kBuiltWebFiles), std::end(kBuiltWebFiles), path) != std::end(kBuiltWebFiles);
}

// Example: Built("Css", {"Ad.css"}) holds Ad.css only when the table lists "Css/Ad.css"; otherwise
// its list of names is empty.
CWebFileGroup Built(const std::string& folder, const std::vector<std::string>& names) {
  CWebFileGroup group{folder, {}};
  for (const std::string& name : names) {
    if (IsBuilt(folder + "/" + name)) group.names.push_back(name);
  }
  return group;
}

}  // namespace

CWebFileGroup DeliveryTemplates() { return Built("Template", {"IFrame.htm", "JavaScpt.js"}); }

std::vector<CWebFileGroup> AdministrationFiles() {
  // The four administration groups below share this prefix.
  const std::string english = "Template/Admin/English";
  return {
      Built(english, {"AdWizard.htm", "Header.htm", "MsgBox.htm", "Bottom.htm", "Top.htm"}),
      Built(english + "/AdWizard",
            {"Step0.htm", "Step1.htm", "Step2.htm", "Step3.htm", "Step4.htm", "Step5.htm", "Step6.htm",
             "Step7.htm", "Step8.htm", "Step9.htm", "Step10.htm", "Step11.htm", "Stat.htm", "PageCap.htm",
             "PageDay.htm", "User.htm", "Perm.htm"}),
      Built(english + "/Forms",
            {"About.htm", "Advert.htm", "Banner.htm", "BanType.htm", "Camp.htm", "Logon.htm", "LogonTip.htm",
             "Order.htm", "Page.htm", "PageCap.htm", "PageDay.htm", "PagePos.htm", "Perm.htm", "Preview.htm",
             "Stat.htm", "User.htm", "Weight.htm", "Zone.htm"}),
      Built(english + "/Lists",
            {"Advert.htm", "Banner.htm", "BanType.htm", "Camp.htm", "Order.htm", "Page.htm", "PageCap.htm",
             "PageDay.htm", "PagePos.htm", "Perm.htm", "Stat.htm", "StatOne.htm", "StatTwo.htm", "User.htm",
             "Weight.htm", "Zone.htm"}),
      // The pages the administration's Help link opens, one for each kind
      // of page and an index.
      Built("Help/Velmora",
            {"Velmora.htm", "Advertis.htm", "Orders.htm", "Campaign.htm", "Banners.htm", "BaWeight.htm",
             "Pages.htm", "Zones.htm", "PageCaps.htm", "PageCDay.htm", "PagePos.htm", "BaTypes.htm", "ReInitDt.htm",
             "Stats.htm"}),
      Built("Css", {"Ad.css"}),
      Built("Img", {"_468_60.gif", "Button01.gif", "Button02.gif", "Exclama.gif", "No.gif", "Yes.gif", "Open.gif",
                    "Close.gif"}),
  };
}

CWebFileGroup DemoPictures() { return Built("demo", {"banner1.gif", "banner2.gif", "banner3.gif", "banner4.gif"}); }

// The order is: the service, the web host, the four tools, uninstall, the database, the service
// manager, import, the delivery extension with its templates, then the counting and admin
// extensions, the administration groups and the demo pictures.
std::vector<std::string> StagedFiles() {
  std::vector<std::string> files{kServiceProgram, kWebHostProgram};
  files.insert(files.end(), std::begin(kToolPrograms), std::end(kToolPrograms));
  files.push_back(kUninstallProgram);
  // The database is listed by its bare name, directly below the staging directory.
  files.push_back(kDatabaseFileName);
  files.push_back(kServiceManagerProgram);
  files.push_back(kImportProgram);
  files.push_back(kDeliveryExtension);
  const CWebFileGroup delivery = DeliveryTemplates();
  // Each web file becomes folder + "/" + name, for example "Template/JavaScpt.js".
  for (const std::string& name : delivery.names) files.push_back(delivery.folder + "/" + name);
  files.push_back(kCountingExtension);
  files.push_back(kAdminExtension);
  std::vector<CWebFileGroup> groups = AdministrationFiles();
  groups.push_back(DemoPictures());
  for (const CWebFileGroup& group : groups) {
    for (const std::string& name : group.names) files.push_back(group.folder + "/" + name);
  }
  return files;
}

}  // namespace velmora

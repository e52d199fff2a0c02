// Which addresses count as the program's own pages, and which embedded file a path gets.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/scheme.h"

// Two tables of literal inputs drive is_app_uri and resolve_asset, one row per rule. The second
// table depends on the embedded resources, whose registration function has C linkage and so is
// declared here, outside the namespaces.
extern "C" void velmar_resources_register_resource(void);

namespace velmar::shell {
namespace {

TEST(AppScheme, OnlyAppLocalhostIsTheProgramsOwn) {
  struct Case {
    const char* uri;
    bool own;
  };
  const std::vector<Case> cases = {
      {"app://localhost/", true},
      {"app://localhost", true},
      {"app://localhost/player-setting/123451?x=1#y", true},
      {"app://localhost?x", true},
      {"app://localhost.example.com/", false},
      {"app://localhostx/", false},
      {"app://localhost:8080/", false},
      {"app://localhost@example.com/", false},
      {"app://other/", false},
      {"https://localhost/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(is_app_uri(c.uri), c.own);
  }
}

TEST(AppScheme, PathsNamingNoEmbeddedFileGetIndex) {
  // Comes before the lookups, since the rows under /assets/ expect real files to be found.
  velmar_resources_register_resource();
  const std::string root = "/com/velmar/player/ui";
  struct Case {
    const char* path;
    std::string asset;
  };
  // A trailing slash turns even an existing file into a miss, and "/../shell/bridge.js" must not
  // climb out of root.
  const std::vector<Case> cases = {
      {"/", root + "/index.html"},
      {"/index.html", root + "/index.html"},
      {"/assets/index.js", root + "/assets/index.js"},
      {"/assets/style.css", root + "/assets/style.css"},
      {"/black-list", root + "/index.html"},
      {"/player-setting/123451", root + "/index.html"},
      {"/assets/", root + "/index.html"},
      {"/assets/index.js/", root + "/index.html"},
      {"/assets/../index.html", root + "/index.html"},
      {"/assets/nothing.js", root + "/index.html"},
      {"/%zz", root + "/index.html"},
      {"", root + "/index.html"},
      {"/../shell/bridge.js", root + "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(resolve_asset(c.path), c.asset);
  }
}

}  // namespace
}  // namespace velmar::shell

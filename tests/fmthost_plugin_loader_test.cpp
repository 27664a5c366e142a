// Finding and loading the plug-in.
#include "fmthost/plugin_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fmthost {
namespace {

TEST(PluginLoader, LooksBesideTheExecutableThenWhereAnInstallationPutsIt) {
  const std::string name = PluginFileName();
#if defined(_WIN32)
  // The directory goes in front as it stands, separator included, and the ".." of the second
  // candidate is not resolved.
  const std::vector<std::string> expected = {"C:\\bin\\" + name,
                                             "C:\\bin\\..\\lib\\gzfmt\\" + name};
  EXPECT_EQ(PluginCandidates("C:\\bin\\"), expected);
#else
  const std::vector<std::string> expected = {"/opt/x/bin/" + name,
                                             "/opt/x/bin/../lib/gzfmt/" + name};
  EXPECT_EQ(PluginCandidates("/opt/x/bin/"), expected);
#endif
  // An empty directory gives no candidates at all, not even a bare file name.
  EXPECT_TRUE(PluginCandidates("").empty());
}

TEST(PluginLoader, AMissingPlugInIsReportedWithWhereItWasLookedFor) {
  Plugin plugin;
  std::string error;
  // An empty first argument means no explicit path, so the directory is searched. The message has
  // to name that directory and the option that gets round the search.
  EXPECT_FALSE(LoadPlugin("", "/nonexistent/fmthost-dir/", &plugin, &error));
  EXPECT_NE(error.find("/nonexistent/fmthost-dir/"), std::string::npos) << error;
  EXPECT_NE(error.find("--plugin"), std::string::npos) << error;
}

TEST(PluginLoader, AnExplicitPathThatCannotBeLoadedIsReported) {
  Plugin plugin;
  std::string error;
  // Only a non-empty message is asked for here, not its wording.
  EXPECT_FALSE(LoadPlugin("/nonexistent/libnothing.so", "", &plugin, &error));
  EXPECT_FALSE(error.empty());
}

TEST(SharedLibrary, FindsNothingWhenNothingIsLoaded) {
  SharedLibrary library;
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(library.Find("Prepare"), nullptr);
}

}  // namespace
}  // namespace fmthost

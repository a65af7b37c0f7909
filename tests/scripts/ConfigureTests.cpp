#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptCheck.h"
#include "support/TempDir.h"

using bltest::TempDir;

// scripts/configure on a project of its own: a library whose second source uses a type that only
// its batch-mate's header defines (its own header only declares it), as a model source once used
// the preferences through the environment's forward declaration.
namespace {

void writeFixture(const TempDir &root) {
  bltest::writeFile(root / "CMakeLists.txt",
                    "cmake_minimum_required(VERSION 3.25)\n"
                    "project(Fixture CXX)\n"
                    "include(" BL_SOURCE_DIR "/cmake/BaylarkBatches.cmake)\n"
                    "add_library(pair STATIC Holder.cpp User.cpp)\n"
                    "bl_compile_in_batches(pair)\n");
  bltest::writeFile(root / "Prefs.h", "#pragma once\nstruct Prefs { int exclusions() const; };\n");
  bltest::writeFile(root / "Env.h", "#pragma once\nstruct Prefs;\nstruct Env { Prefs *prefs; };\n");
  bltest::writeFile(root / "Holder.cpp",
                    "#include \"Prefs.h\"\nint Prefs::exclusions() const { return 0; }\n");
  bltest::writeFile(root / "User.cpp", "#include \"Env.h\"\nint count(const Env &env) { return "
                                       "env.prefs->exclusions(); }\n");
}

CheckRun configureAndBuild(const std::string &run, const TempDir &source, const TempDir &build) {
  const CheckRun configured = runPlainly(
      "/bin/bash", {BL_SOURCE_DIR "/scripts/configure", run, build.path(), source.path()});
  if (configured.status != 0)
    return configured;
  return runPlainly("/usr/bin/cmake", {"--build", build.path()});
}

} // namespace

TEST(Configure, ThePlainRunFailsOnASourceThatOnlyCompilesBesideABatchMate) {
  struct Case {
    std::string run;
    bool builds;
  };
  // The sanitizer runs' batches hide the fault; the plain run compiles each source alone, as a
  // user's build does.
  const std::vector<Case> cases = {{"plain", false}, {"address", true}, {"thread", true}};
  TempDir source;
  writeFixture(source);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.run);
    TempDir build;
    const CheckRun built = configureAndBuild(c.run, source, build);
    if (c.builds) {
      EXPECT_EQ(built.status, 0) << built.output;
      continue;
    }
    EXPECT_NE(built.status, 0) << built.output;
    EXPECT_NE(built.output.find("User.cpp"), std::string::npos) << built.output;
    EXPECT_NE(built.output.find("incomplete type"), std::string::npos) << built.output;
  }
}

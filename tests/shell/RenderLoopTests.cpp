#include <QGuiApplication>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <string>

#include "RenderLoop.h"

using namespace baylark::shell;

TEST(RenderLoop, SoftwareRenderersAreKnownByTheirName) {
  struct Case {
    const char *renderer;
    bool software;
  };
  for (const Case &c :
       {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Case{"softpipe", true},
        Case{"Mesa X11 (swrast)", true}, Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        Case{"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false}, Case{"", false}})
    EXPECT_EQ(drawsInSoftware(c.renderer), c.software) << c.renderer;
}

// Under the tests' X server OpenGL is Mesa's software renderer: every window then draws on the
// main thread, unless the user chose a loop or another graphics API.
TEST(RenderLoop, TheSoftwareDriverGetsTheBasicLoopUnlessTheUserChoseOne) {
  struct Case {
    const char *loop;    // QSG_RENDER_LOOP before, or nullptr
    const char *backend; // QSG_RHI_BACKEND, or nullptr
    std::string chosen;  // QSG_RENDER_LOOP after
  };
  int argc = 1;
  char name[] = "RenderLoopTests";
  char *argv[] = {name, nullptr};
  QGuiApplication application(argc, argv);
  for (const Case &c : {Case{nullptr, nullptr, "basic"}, Case{"threaded", nullptr, "threaded"},
                        Case{nullptr, "opengl", "basic"}, Case{nullptr, "vulkan", ""}}) {
    qunsetenv("QSG_RENDER_LOOP");
    qunsetenv("QSG_RHI_BACKEND");
    if (c.loop)
      qputenv("QSG_RENDER_LOOP", c.loop);
    if (c.backend)
      qputenv("QSG_RHI_BACKEND", c.backend);
    chooseRenderLoop();
    EXPECT_EQ(qEnvironmentVariable("QSG_RENDER_LOOP").toStdString(), c.chosen)
        << (c.loop ? c.loop : "-") << " " << (c.backend ? c.backend : "-");
  }
}

/*
 * Selects Qt Quick's basic render loop when the OpenGL driver draws in software, and changes
 * nothing otherwise, also when no context or surface can be made. The result travels only through
 * an environment variable, so the probe must run before Qt Quick reads it for its first window.
 */
#include "RenderLoop.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QString>
#include <QtGlobal>
#include <array>

namespace baylark::shell {

bool drawsInSoftware(std::string_view renderer) {
  constexpr std::array<std::string_view, 3> software{"llvmpipe", "softpipe", "swrast"};
  for (const std::string_view name : software)
    if (renderer.find(name) != std::string_view::npos)
      return true;
  return false;
}

void chooseRenderLoop() {
  if (!qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
    return;
  const QString backend = qEnvironmentVariable("QSG_RHI_BACKEND");
  if (!backend.isEmpty() && backend != QStringLiteral("opengl"))
    return;
  QOpenGLContext context;
  if (!context.create())
    return;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface))
    return;
  // glGetString needs the context current; a null answer counts as hardware.
  const auto *renderer =
      reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
  const bool software = renderer && drawsInSoftware(renderer);
  context.doneCurrent();
  if (software)
    qputenv("QSG_RENDER_LOOP", "basic");
}

} // namespace baylark::shell

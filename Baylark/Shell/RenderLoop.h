#pragma once

#include <string_view>

namespace baylark::shell {

// Whether an OpenGL renderer of this name draws in software (Mesa's llvmpipe, softpipe, swrast).
// Two windows' render threads ending their frames at once crash such a driver, as the Settings
// window beside the main one did on a machine without a GPU.
bool drawsInSoftware(std::string_view renderer);

// Before the first window: draws every window on the main thread (the basic render loop) where
// OpenGL draws in software, unless the user chose a loop (QSG_RENDER_LOOP) or another graphics
// API (QSG_RHI_BACKEND). Asks the driver through an offscreen context, once.
void chooseRenderLoop();

} // namespace baylark::shell

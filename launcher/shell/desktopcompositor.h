#pragma once

// Whether the X screen composes windows, i.e. a compositing manager owns the screen's
// "_NET_WM_CM_S<n>" selection. Only then does a translucent window show what lies beneath it:
// without one (a field computer often runs none) the X server puts a translucent window's
// clear pixels on the screen as they are, black. Other platforms than X11 (the tests' offscreen
// one) count as composing.
namespace desktopcompositor {

bool isRunning();

} // namespace desktopcompositor

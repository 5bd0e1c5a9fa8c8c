// The viewport's background, drawn before anything else of a frame: a vertical two-colour
// gradient, a background image stretched over the viewport, or a sky object drawn around the
// camera (AppOptions::UseBackgrImage 0, 1, 2; any other value draws nothing). The gradient's
// colours and the image's texture coordinates refer to the whole initial viewport InitVP, so a
// background drawn piece by piece matches one drawn whole. The background is drawn whatever
// the depth buffer holds, and the depth of what it covers is reset to the far plane.
//
// The sky object ("Textures/sky_object.obj") and its render mesh are made on first use and
// kept for the run; a missing file is tried again on the next call. Main thread (GL).
#pragma once

#include "app/render/Rct.h"

// Draws the background into the part of r (y upward) inside InitVP; depth testing of the
// batch is on afterwards, whatever the mode.
void RenderBackground(Rct r);
namespace background {
// The colour-only screen shader (colours not modulated by a texture); -1 before the shaders
// exist.
int SolidUI();
} // namespace background
// Loads the sky object and makes its render mesh when they do not exist yet.
void CreateSkyMesh();

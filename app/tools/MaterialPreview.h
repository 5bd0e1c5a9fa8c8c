// The previews of the chosen material: GeneralPen::RenderMtlPreview (declared in GeneralPen.h)
// lays the material and stencil over the viewport as the next stroke picks them up, and in
// cube mapping GlobalCubemapPreview draws the paint mesh itself with the material cube-projected
// onto it while the projection is steered.
//
// Main thread only, inside the frame's drawing.
#pragma once

// True while the cube projection is steered (the material projection under the navigation
// control and MappingType 1), also when nothing could be drawn for want of a texture or shader:
// the paint mesh is then not drawn the usual way. Otherwise false, and the preview's mesh of
// the visible faces is freed, to be built again next time.
bool GlobalCubemapPreview();

// The material preview's kept state back to program load: the radii of the radius swap, the
// previous frame's matrix and the cube-map mesh (tests, shutdown).
void ResetMaterialPreview();

// Whole-layer images: one paint layer as a texture-sized image (colour, specular or depth) and
// such an image written back into the layer, for the editing tools' exchange with image
// editors. The six operations are PolyMesh methods (declared in app/paintmesh/PolyMesh.h,
// defined in app/export/LayerImages.cpp).
//
// - Images are ExportSizeX x ExportSizeY, row-major. Colour and specular words keep row 0 at
//   the top of the texture (v = 1), depth floats at the bottom (v = 0).
// - With a per-texel store on the export UV set (of the image's size) the store does the work;
//   otherwise the quads' point grids are rasterised or sampled.
// - Grid point (x, y) of a w x h grid stands for face parameter ((x + 0.5) / w, (y + 0.5) / h)
//   through the bilinear UV of the quad's corners (UV0 with UseOriginalUVforExport).
// - The Set operations change the layer in place and write no undo record.
//
// Main thread only: the face walkers keep static tables and progress is shown.
#pragma once

// The image-plane import of the File menu: the scene becomes a flat square plane of W x W quads
// whose N x N point grids carry a chosen colour image and, as relief, a chosen depth image.
// The command asks before a changed scene is replaced, shows its parameter record (a function-
// level static, so the choices stay for the run) and holds the file commands' busy flag while
// it runs. Images are render-system textures; their sizes and files come through the hooks
// below. Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>
#include <initializer_list>

class PolyMesh;
class TexturePattern;

// Where the imports learn about the chosen textures. Defaults: the render system.
struct ImageImport_Services {
    // The size of texture Id; 0 x 0 for -1 or a texture that is not there.
    static void (*TextureSize)(int Id, int &Width, int &Height);
    // The file texture Id was loaded from; "" when none.
    static const char *(*TextureFile)(int Id);
    static void ResetAll();
};

// Empties the enumeration of that name and fills it with Items valued 0, 1, ...
void RefillEnum(const char *Name, std::initializer_list<const char *> Items);

class ImagePlaneParams : public BaseClass {
public:
    PELM_CLASS_BASICS(ImagePlaneParams)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    int32_t DepthTexture = -1;
    int32_t ColorTexture = -1;
    float DepthScale = 1.0f;
    int32_t MeshResolution = 0;
    int32_t WireframeResolution = 0;
};

// Texture side T, quads per side W and grid points per face side N.
struct ImagePlaneSizes {
    int T, W, N;
};
// From the largest side of the chosen images (0 without) and the two resolution choices.
ImagePlaneSizes PlanImagePlane(int LargestSide, int MeshResolution, int WireframeResolution);

// Replaces Mesh (the scene's PMS) by the plane. Color and Depth may be null (not chosen); Grey
// stands in for a missing colour image where a depth image asks for layer-1 colour. False
// (logged, the mesh left empty) when memory ran out for the point grids.
bool BuildImagePlane(PolyMesh &Mesh, const ImagePlaneSizes &Sizes, const TexturePattern *Color,
                     const TexturePattern *Depth, const TexturePattern *Grey, float DepthScale);

// Refills "MESH_RES" and "WIRE_RES", asks before replacing a changed scene, shows the record
// and on OK replaces the scene by the plane. Answers 1.
int ImportImagePlane();

// Installs the command into the File menu's and the start screen's entries.
void ImagePlaneImport_Install();

// The shape-map import of the File menu: an object is added to the scene over a grid of X x Y
// quads whose edges are joined as a cylinder, a sphere, a torus or left open as a plane; a shape
// map (a picture whose pixels hold positions in their three low bytes) moves the vertices, a
// colour picture is painted onto the object's own per-texel store. Without a map the primitive
// itself is built. Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

class PolyMesh;
class TexturePattern;

class SLMapParams : public BaseClass {
public:
    PELM_CLASS_BASICS(SLMapParams)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    int32_t SL_MapName = -1;
    int32_t SL_ColorTex = -1;
    int32_t SL_Topology = 0;
    int32_t SL_WireResX = 0;
    int32_t SL_WireResY = 0;
    int32_t SL_TexResX = 5;
};

enum ShapeMapTopology { sl_Cylinder = 0, sl_Sphere = 1, sl_Toruas = 2, sl_Plane = 3 };

// The grid of a map enlarged by pixel repetition: the largest block side n of 8, 4, 2, 1 whose
// test blocks are uniform, then a half-block shifted test for larger n. Texels: Width x Height
// words, row-major. Only blocks lying wholly inside the map are tested, and n is taken only when
// some block was tested and Width / n and Height / n are both at least 2; otherwise X and Y are
// left as they came and the answer is false.
bool DetectShapeMapGrid(const uint32_t *Texels, int Width, int Height, int &X, int &Y);

// The texture size: TexRes 0 takes E (capped at 4096), else 16 << TexRes; the height follows the
// grid's aspect and is held to 2048 (the width shrinks with it) and to at least 1.
void PlanShapeMapTexture(int TexRes, int E, int X, int Y, int &TX, int &TY);

// Appends the object to Mesh (the scene's PMS): X columns and Y rows of quads (each at least 1),
// Map (or null) giving the positions, ColorFile ("" for none) painted onto the new target.
// Answers the suffix n of its "SL_RT<n>" parts.
int BuildShapeMapObject(PolyMesh &Mesh, int Topology, int X, int Y, int TX, int TY, const TexturePattern *Map,
                        const char *ColorFile);

// Refills "MESH_TOPO", "WIRE_RESSLA" and "MESH_RESSLA", shows the record and on OK adds the
// object. Answers 1.
int ImportSLMap();

// Installs the command into the File menu's entry.
void ShapeMapImport_Install();

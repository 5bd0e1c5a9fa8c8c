// The texture and map commands: the options of displacement maps, the coefficient kept
// between an export and the next import, the loop that writes every used UV set, the
// displacement and Ptex commands, and the position map of a regular grid mesh. The writers and
// readers live above this folder and reach it through MapCommands_Services. Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "comms/core/cVec3.h"

#include <string>
#include <utility>
#include <vector>

class PolyMesh;
class BasicFileDialog;
class DString;
namespace comms {
class cImage;
}

// The options of displacement exports and imports; all members are static, VDPM is the one
// instance the box edits.
class VDispParams : public BaseClass {
public:
    PELM_CLASS_BASICS(VDispParams)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    unsigned int GetClassMask() override;

    static int SpaceType; // "SPACETYPE"
    static int VMapType;  // "VMAPTYPE"
    static float ScaleCoef;
    static bool OnImport, ShowSpace;
};
extern VDispParams VDPM;

// Reported by the last displacement export and offered to the next import.
extern float LastDispCoef;

// One vertex of the position map's grid.
struct PaintMapVertex {
    float u = 0, v = 0;
    comms::cVec3 Position;
};
struct MapCommands_Services {
    static bool (*SaveTexture)(PolyMesh &Mesh, const char *Path, bool);
    // The displacement writers answer the coefficient they used.
    static float (*SaveLayerDisplacement)(PolyMesh &Mesh, const char *Path, bool, int VMapType);
    static float (*SaveAllLayersDisplacement)(PolyMesh &Mesh, const char *Path, bool, int VMapType);
    static float (*SaveLayersVectorDisplacement)(PolyMesh &Mesh, const char *Path, int, int SpaceType, int VMapType);
    static bool (*LoadLayerDisplacement)(PolyMesh &Mesh, const char *Path, float Coef, bool, int VMapType);
    // Encodes (Write) or decodes the Ptex channel 0..4 of the mesh on the file.
    static bool (*PtexCodec)(PolyMesh &Mesh, const char *Path, bool Write, int Channel);
    // The text question of the coefficient; true when confirmed.
    static bool (*EnterString)(const char *TextKey, const char *CaptionKey, char *Buffer, int Size);
    // Writes the position map (in the format of the extension).
    static bool (*SaveImage)(const char *Path, const comms::cImage &Image);
    // The vertices of the current UV set's grid from the mid-polygon face table; false when
    // the mesh has no such table.
    static bool (*PaintMapGrid)(PolyMesh &Mesh, std::vector<PaintMapVertex> &Grid);
    static void ResetAll();
};

bool GetVDispExportOptions(bool ShowSpace);
bool GetVDispImportOptions(bool ShowSpace);
// Appends "<object name>  : <coef>" to "ExportDispHistory.txt"; nothing when it cannot open.
void SaveDispHistory(float Coef);

// {UV-set index, path} per file of an every-UV-set export of Path: one entry {0, Path} for at
// most one UV set, else one per used set, "<folder><name>_<set name><ext>". Separators and
// control characters of a set name become "_", so each stays one file in the chosen folder.
std::vector<std::pair<int, std::string>> CreateTexList(PolyMesh &Mesh, const char *Path);

// The commands.
void SaveTex();
void SaveCurLayerDispMap();
void SaveLayersDispMap();
void SaveLayersVDispMap(int);
void LoadLayerDispMap();
void SavePtexColor();
void SavePtexSpecular();
void SavePtexDisp();
void SavePtexAbsPos();
void SavePtexVDisp();
void LoadPtexColor();
void LoadPtexSpecular();
void LoadPtexDisp();
void LoadPtexAbsPos();
void LoadPtexVDisp();

// The label of a "SAVEHIPOLYX" entry: Text followed by "(<n>k poly)", n = Faces * 4^(k+1) / 1000.
std::string HiPolyLabel(const char *Text, long long Faces, int k);

// The position map of the grid's vertices on a texture of W x H: an Rgba8 image of 2c x 2d,
// already flipped and in file byte order; false (nothing made) when the count matches no grid.
bool BuildPaintMap(const std::vector<PaintMapVertex> &Grid, int W, int H, comms::cImage &Image, int &Columns);
// The position map command: a UV set without "all", its grid, then the save dialog.
void ExportPaintMap();

// The texture imports: a reference-only target takes the file as its texture; otherwise the
// image (or the specular texture) is painted into the current layer.
void LoadTexture();
void LoadSpecular();

// The writers and readers that have no entry of their own above: one route per name (the
// command tables' writer names, e.g. "SaveNormalmap", "StoreAllLayersToPSD", "SaveSrcObj"),
// called with the path and the mesh's targets already set. Default: logged, false.
struct MapRoutes_Services {
    static bool (*Route)(const char *Name, PolyMesh &Mesh, const char *Path, int Argument);
    static void ResetAll();
};

// The texture, layer, import and mesh commands that hand one path to a route.
void SaveSpecl();
void SaveNmap();
void SaveLoPolyTang();
void SaveLoPolyTangLayer0();
void SaveMidPolyTang();
void SaveLayer();
void SaveAllLayers();
void SaveAllLayersSpec();
void SaveAllLayersExr();
void SaveAllLayersExrPsd();
void LoadLayers();
void LoadLayersSpec();
void LoadLayersExr();
void LoadLayersExrPsd();
void LoadLoPolyTang();
void SaveUV();
// Keeps the chosen extension (with its dot) as the next default, folder state "DEFEXT".
void SaveLoPolyObj(int Flag);
void SaveHiPolyMesh(int Level);
void SaveDiff();
void SaveMidPolyDisp();
void SaveLoPolyDisp();
void SaveMidPolyObj();

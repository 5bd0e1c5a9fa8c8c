// The texture and map commands: the options of displacement maps, the coefficient kept
// between an export and the next import, the loop that writes every used UV set, the
// displacement and Ptex commands, and the position map of a regular grid mesh. The writers and
// readers live above this folder and are reached through FileServices.h. Main thread only.
#pragma once

#include "app/files/FileServices.h"
#include "app/reflection/BaseClass.h"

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

bool GetVDispExportOptions(bool ShowSpace);
bool GetVDispImportOptions(bool ShowSpace);
// Appends "<object name>  : <coef>" to "ExportDispHistory.txt"; nothing when it cannot open.
void SaveDispHistory(float Coef);

// {UV-set index, path} per file of an every-UV-set export of Path: one entry {0, Path} for at
// most one UV set, else one per used set named by UVSetFilePath (app/files/ExportSettings.h),
// so each stays one file in the chosen folder.
std::vector<std::pair<int, std::string>> CreateTexList(PolyMesh &Mesh, const char *Path);

// The commands.
void SaveTex();
void SaveCurLayerDispMap();
void SaveLayersDispMap();
void SaveLayersVDispMap(int);
void LoadLayerDispMap();
// Asks the UV set, the file, then the options (with the space); the reader gets ScaleCoef.
void LoadLayerVDispMap(int);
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

// The position map of the grid's vertices on a texture of W x H: an Rgba8 image of 2c x 2d,
// already flipped and in file byte order; false (nothing made) when the count matches no grid.
bool BuildPaintMap(const std::vector<PaintMapVertex> &Grid, int W, int H, comms::cImage &Image, int &Columns);
// The position map command: a UV set without "all", its grid, then the save dialog.
void ExportPaintMap();

// The texture imports: a reference-only target takes the file as its texture; otherwise the
// image (or the specular texture) is painted into the current layer.
void LoadTexture();
void LoadSpecular();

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

/*
 * Runs the map import and export commands: each asks for a UV set where it needs one, shows its
 * options and file dialogs, and passes the chosen path to a service entry that does the reading or
 * writing. A step that is cancelled ends the command before the service is called. Most commands
 * are rows of data for Run, while displacement and Ptex have their own helpers. State passes
 * between the steps through PMS.ExportUVSet, the static VDispParams options and LastDispCoef, so
 * the dialogs must come before the call. BuildPaintMap is the one command step that computes its
 * image here.
 */
#include "app/files/MapCommands.h"

#include "app/core/FillEdges.h"
#include "app/core/PackedColor.h"
#include "app/core/ToFloat.h"
#include "app/files/ExportSettings.h"
#include "app/files/FileCommands.h"
#include "app/files/MaterialLists.h"
#include "app/paintmesh/MeshLists.h"
#include "app/options/AppOptions.h"
#include "app/options/FileHelpers.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RgbaImage.h"
#include "app/shell/PenInterface.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageIO.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

using namespace recordmembers;

int VDispParams::SpaceType = 1;
int VDispParams::VMapType = 0;
float VDispParams::ScaleCoef = 1.0f;
bool VDispParams::OnImport = false;
bool VDispParams::ShowSpace = true;
VDispParams VDPM;
float LastDispCoef = 1.0f;

namespace {

// Must equal the position of "ZEROBASED" in the list that RegisterMembers gives to FillOnce, which
// numbers items from 0.
constexpr int ZeroBased = 1; // "ZEROBASED" in "VMAPTYPE"
// The value of PMS.ExportUVSet that makes WriteEach loop over the used sets. Most exports also
// pass it as the ExportMtl value for that loop.
constexpr int EveryUVSet = -2;

bool NoTexture(PolyMesh &, const char *, bool) { return false; }
float NoDisp(PolyMesh &, const char *, bool, int) { return 1.0f; }
float NoVDisp(PolyMesh &, const char *, int, int, int) { return 1.0f; }
bool NoLoadDisp(PolyMesh &, const char *, float, bool, int) { return false; }
bool NoLoadVDisp(PolyMesh &, const char *, float, bool, int, int) { return false; }
bool NoPtex(PolyMesh &, const char *, bool, int) { return false; }
// The UV vertices a..m that the current texture target's faces span in the mid-polygon face
// table (every face's corners), each with its mesh vertex position.
bool MeshGrid(PolyMesh &M, std::vector<PaintMapVertex> &Grid) {
    Grid.clear();
    const int t = M.ExportUVSet;
    // Starting with a at the largest value and m at 0 makes a > m when no face belongs to the
    // target, which the test after the loop turns into false.
    unsigned int a = ~0u, m = 0;
    DynArray<unsigned int> C;
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (M.Faces[f].RTIndex != t) {
            continue;
        }
        C.Clear();
        const int n = M.GetFaceVerts(unsigned(f), C);
        for (int k = 0; k < n; k++) {
            a = std::min(a, C[k]);
            m = std::max(m, C[k]);
        }
    }
    // Checking only m is enough, as no index in a..m is larger. The range is taken whole, so a
    // vertex inside it is included even if none of these faces uses it.
    if (a > m || m >= unsigned(M.Corners.Count())) {
        return false;
    }
    Grid.reserve(m - a + 1);
    for (unsigned int i = a; i <= m; i++) {
        const VertexUV &V = M.Corners[int(i)];
        // One bad position index rejects the whole grid, because skipping the vertex would change
        // the count from which BuildPaintMap finds the grid size.
        if (V.PosIndex >= unsigned(M.Positions.Count())) {
            Grid.clear();
            return false;
        }
        PaintMapVertex g;
        g.u = V.UV.x;
        g.v = V.UV.y;
        g.Position = M.Positions[int(V.PosIndex)].Pos;
        Grid.push_back(g);
    }
    return true;
}
bool TextQuestion(const char *TextKey, const char *CaptionKey, char *Buffer, int Size) {
    return PleaseEnterString1(TextKey, CaptionKey, Buffer, Size);
}
bool WriteImage(const char *Path, const comms::cImage &Image) { return comms::SaveImage(Path, Image); }

// Fills the enumerator only while it is empty, so a second call adds no duplicates. Values follow
// the order of Items from 0, and stored option values depend on that order.
void FillOnce(const char *Name, std::initializer_list<const char *> Items) {
    Enumerator *e = ENUM.Get(Name);
    if (e->GetAmount() != 0) {
        return;
    }
    unsigned v = 0;
    for (const char *i : Items) {
        e->Add(i, v++);
    }
}

// The dialog step; a folder that is not remembered goes back to the remembered one.
bool MapDialog(BasicFileDialog &d, DString &Folder, const char *Key, bool Remember) {
    // Folder is taken from the state stored under Key before the dialog opens. With Remember the
    // chosen folder is stored for the next time; without it Folder is read back, so this choice
    // does not carry over. A cancel stores nothing.
    EnsureUD(Folder);
    AppOptions::RememFolderState(Key, Folder);
    if (!PenInterface::ShowFileDialog(d, Folder, true)) {
        return false;
    }
    if (Remember) {
        AppOptions::MemFolderState(Key, Folder.cpchar());
    } else {
        AppOptions::RememFolderState(Key, Folder);
    }
    return true;
}

// A null path becomes an empty string, as std::string cannot be built from null.
std::string ChosenPath(BasicFileDialog &d) { return d.GetFilePath() != nullptr ? d.GetFilePath() : ""; }

// The writer once, or per used UV set when every set was chosen. The border question of the
// batch is asked by its first large fill only.
template <class Writer> void WriteEach(const std::string &Path, int NoMaterial, Writer Write) {
    // A single chosen set is already in PMS.ExportUVSet, so the path is used as it is.
    if (PMS.ExportUVSet != EveryUVSet) {
        Write(Path.c_str());
        return;
    }
    // The file list is complete before the loop starts changing PMS.ExportUVSet, which the writers
    // read to know their set. After the loop it holds the last set written, not EveryUVSet.
    const auto List = CreateTexList(PMS, Path.c_str());
    AutoUseFillPrevResult = 1;
    for (const auto &[Set, File] : List) {
        PMS.ExportMtl = NoMaterial;
        PMS.ExportUVSet = Set;
        Write(File.c_str());
    }
    // Cleared after the batch, so that a later single export asks its own border question.
    AutoUseFillPrevResult = 0;
}

// PtexFolder is stored under the key "LOADTEX", the same one the texture imports use, so a folder
// chosen in either place is offered in the other. Displacement exports and imports share
// DispFolder in the same way.
DString TexFolder("UserData\\"), DispFolder("UserData\\"), PtexFolder("UserData\\");

void DispFilters(BasicFileDialog &d, const char *ExrLabel, const char *BmpLabel) {
    d.AddFilter("tiff - files,32 bit, float", "*.tiff");
    d.AddFilter("tif - files,16 bit", "*.tif");
    d.AddFilter(ExrLabel, "*.exr");
    d.AddFilter(BmpLabel, "*.bmp");
}

// Runs once per written file. After a batch over several UV sets, LastDispCoef is that of the last
// file, while the history has a line for each.
void RecordCoef(float Coef) {
    LastDispCoef = Coef;
    SaveDispHistory(Coef);
}

// The options box must precede the writing, because the Write functions read the VDispParams
// statics when they are called. Write returns the coefficient of the file it wrote.
template <class Writer> void DispExport(BasicFileDialog &d, bool ShowSpace, int NoMaterial, Writer Write) {
    PMS.SetDefaultCurrMtl();
    if (!SelectCurrentUVSet(true) || !GetVDispExportOptions(ShowSpace) || !MapDialog(d, DispFolder, "DISPTEMP", true)) {
        return;
    }
    WriteEach(ChosenPath(d), NoMaterial, [&](const char *p) { RecordCoef(Write(p)); });
}

// Channel is only passed on to the codec. Write selects both the kind of dialog and the codec's
// direction.
void Ptex(int Channel, bool Write) {
    std::unique_ptr<BasicFileDialog> d;
    if (Write) {
        d = std::make_unique<SaveFileDialog>();
    } else {
        d = std::make_unique<OpenFileDialog>();
    }
    d->AddFilter("ptx - files", "*.ptx");
    d->SetDefaultExtension("ptx");
    if (MapDialog(*d, PtexFolder, "LOADTEX", true)) {
        MapCommands_Services::PtexCodec(PMS, ChosenPath(*d).c_str(), Write, Channel);
    }
}

} // namespace

// Each row gives an entry's name and a function from the namespace above with that entry's
// signature. A changed signature has to be changed in both places.
#define PELM_MAPCOMMANDS_ENTRIES(X, T)                                                             \
    X(T, SaveTexture, NoTexture, Hook)                                                             \
    X(T, SaveLayerDisplacement, NoDisp, Hook)                                                      \
    X(T, SaveAllLayersDisplacement, NoDisp, Hook)                                                  \
    X(T, SaveLayersVectorDisplacement, NoVDisp, Hook)                                              \
    X(T, LoadLayerDisplacement, NoLoadDisp, Hook)                                                  \
    X(T, LoadLayerVDisplacement, NoLoadVDisp, Hook)                                                \
    X(T, PtexCodec, NoPtex, Hook)                                                                  \
    X(T, EnterString, TextQuestion, Seam)                                                          \
    X(T, SaveImage, WriteImage, Seam)                                                              \
    X(T, PaintMapGrid, MeshGrid, Seam)
PELM_HOOK_TABLE(MapCommands_Services, PELM_MAPCOMMANDS_ENTRIES)

void VDispParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    FillOnce("SPACETYPE", {"WORLDSPACE", "TANGENTSPACE", "ABSOLUTEPOS"});
    FillOnce("VMAPTYPE", {"GREYBASED", "ZEROBASED", "ZEROBASED_NORM", "ZEROBASED_ABS"});
    // The options are static members rather than parts of the instance, so StaticMode is set ahead
    // of each registration. The last arguments, 2 for SpaceType and 1 for ScaleCoef, are the bits
    // that GetClassMask switches.
    BaseClass::StaticMode = true;
    Member<_index>(this, SpaceType, "SpaceType", ENUM.Get("SPACETYPE"), 2);
    BaseClass::StaticMode = true;
    Member<_index>(this, VMapType, "VMapType", ENUM.Get("VMAPTYPE"));
    BaseClass::StaticMode = true;
    Member<_float>(this, ScaleCoef, "ScaleCoef", nullptr, 1);
}

unsigned int VDispParams::GetClassMask() {
    // Bit 2 goes with SpaceType and bit 1 with ScaleCoef. An import with the space shown and
    // VMapType 0 gives 2 + 1 = 3, both fields; an export without the space gives 4, which has
    // neither bit, leaving VMapType.
    const unsigned Base = ShowSpace ? 2 : 4;
    return OnImport && VMapType != ZeroBased ? Base + 1 : Base;
}

bool GetVDispExportOptions(bool ShowSpace) {
    // Both flags are set before the box opens, since GetClassMask reads them to choose the fields.
    // The option values are static, so the last choices are shown again next time.
    VDispParams::OnImport = false;
    VDispParams::ShowSpace = ShowSpace;
    return FileCommands_Services::Ask("", "VDispExportHdr", StdButtons::OkCancel(), 1, &VDPM) == 1;
}

bool GetVDispImportOptions(bool ShowSpace) {
    VDispParams::OnImport = true;
    VDispParams::ShowSpace = ShowSpace;
    return FileCommands_Services::Ask("", "VDispImportHdr", StdButtons::OkCancel(), 1, &VDPM) == 1;
}

void SaveDispHistory(float Coef) {
    FILE *f = OpenFILE("ExportDispHistory.txt", "a");
    if (f == nullptr) {
        return;
    }
    // The name is that of the first object in the list, whichever one was exported, or empty when
    // there is none. A coefficient of 1.25 on "Cube" appends "Cube  : 1.2500".
    std::fprintf(f, "%s  : %.04f\n", PMS.Objects.Count() > 0 ? PMS.Objects[0]->Name.cpchar() : "", Coef);
    std::fclose(f);
}

std::vector<std::pair<int, std::string>> CreateTexList(PolyMesh &Mesh, const char *Path) {
    std::vector<std::pair<int, std::string>> List;
    if (Mesh.UVSets.Count() <= 1) {
        List.emplace_back(0, Path);
        return List;
    }
    comms::cStr Drive, Folder, Name, Ext;
    _splitpath(Path, &Drive, &Folder, &Name, &Ext);
    // Marks the sets that at least one face refers to; a face with an index outside the list is
    // ignored. With three sets and faces on 0 and 2 only, the result has two entries, numbered 0
    // and 2.
    std::vector<bool> Used(Mesh.UVSets.Count(), false);
    for (int f = 0; f < Mesh.Faces.Count(); f++) {
        const int k = Mesh.Faces[f].UVSetIndex;
        if (k >= 0 && k < int(Used.size())) {
            Used[k] = true;
        }
    }
    for (int k = 0; k < Mesh.UVSets.Count(); k++) {
        if (!Used[k]) {
            continue;
        }
        std::string File = UVSetFilePath(std::string(Drive.ToCharPtr()) + Folder.ToCharPtr(), Name.ToCharPtr(),
                                         Mesh.UVSets[k]->Name.cpchar(), Ext.ToCharPtr());
        // A set for which no file path could be formed is left out, so the list can be shorter
        // than the number of used sets.
        if (!File.empty()) {
            List.emplace_back(k, std::move(File));
        }
    }
    return List;
}

void SaveTex() {
    SaveFileDialog d;
    d.AddFilter("tga,bmp,png,jpg,dds,tif,tiff,exr - files", "*.tga;*.bmp;*.png;*.jpg;*.dds,*.tif,*.tiff,*.exr");
    d.SetDefaultExtension("tga");
    PMS.SetDefaultCurrMtl();
    if (!SelectCurrentUVSet(true) || !MapDialog(d, TexFolder, "SAVETEX", false)) {
        return;
    }
    WriteEach(ChosenPath(d), EveryUVSet, [](const char *p) { MapCommands_Services::SaveTexture(PMS, p, true); });
}

void SaveCurLayerDispMap() {
    SaveFileDialog d;
    DispFilters(d, "exr - files,32 bit, float", "bmp - files,8 bit");
    d.SetDefaultExtension("tif");
    // The space choice is hidden here because this writer takes only VMapType, which is read after
    // the options box has closed.
    DispExport(d, false, EveryUVSet, [](const char *p) {
        return MapCommands_Services::SaveLayerDisplacement(PMS, p, true, VDispParams::VMapType);
    });
}

void SaveLayersDispMap() {
    SaveFileDialog d;
    DispFilters(d, "exr - files,32 bit", "bmp - files");
    d.SetDefaultExtension("tif");
    DispExport(d, false, EveryUVSet, [](const char *p) {
        return MapCommands_Services::SaveAllLayersDisplacement(PMS, p, true, VDispParams::VMapType);
    });
}

void SaveLayersVDispMap(int) {
    SaveFileDialog d;
    d.AddFilter("tga - files,8 bit", "*.tga");
    d.AddFilter("bmp - files,8 bit", "*.bmp");
    d.AddFilter("tiff - files,32 bit, float", "*.tiff");
    d.AddFilter("tif - files,16 bit", "*.tif");
    d.AddFilter("exr - files,32 bit", "*.exr");
    d.SetDefaultExtension("exr");
    // In a batch, this export sets PMS.ExportMtl to -1, where the other displacement exports set
    // it to EveryUVSet.
    DispExport(d, true, -1, [](const char *p) {
        return MapCommands_Services::SaveLayersVectorDisplacement(PMS, p, -1, VDispParams::SpaceType,
                                                                  VDispParams::VMapType);
    });
}

void LoadLayerDispMap() {
    OpenFileDialog d;
    d.AddFilter("tiff,tif,tga,exr,bmp,png,jpg,dds - files", "*.tif;*.tiff;*.tga;*.exr;*.bmp;*.png;*.jpg;*.dds");
    d.SetDefaultExtension("tiff");
    if (!SelectCurrentUVSetToImport(true) || !GetVDispImportOptions(false) ||
        !MapDialog(d, DispFolder, "DISPTEMP", true)) {
        return;
    }
    char Buffer[64];
    // Offers the last coefficient with three decimals. Accepting the text unchanged stores the
    // rounded value: 1.23456 is shown as 1.235 and becomes 1.235.
    std::snprintf(Buffer, sizeof(Buffer), "%.03f", LastDispCoef);
    if (!MapCommands_Services::EnterString("ENTER_DISP_COEF", "DISP_MAP_LOADING", Buffer, 64)) {
        return;
    }
    // Ends the text inside the buffer whatever the entry function wrote, before ToFloat reads it.
    Buffer[63] = 0;
    const float Coef = ToFloat(Buffer);
    // A word or a zero would import a flat map: the kept coefficient stays.
    if (std::isfinite(Coef) && Coef != 0.0f) {
        LastDispCoef = Coef;
    } else {
        comms::CoreWarning("Displacement import: \"%s\" is not a coefficient, %.03f is used", Buffer, LastDispCoef);
    }
    MapCommands_Services::LoadLayerDisplacement(PMS, ChosenPath(d).c_str(), LastDispCoef, true,
                                                VDispParams::VMapType);
}

void LoadLayerVDispMap(int) {
    OpenFileDialog d;
    d.AddFilter("tif,exr,bmp,tga - files", "*.tif*;*.tiff;*.exr;*.tga;*.bmp");
    d.SetDefaultExtension("exr");
    // The options box follows the file dialog here, unlike the other displacement commands.
    if (!SelectCurrentUVSetToImport(true) || !MapDialog(d, DispFolder, "DISPTEMP", true) ||
        !GetVDispImportOptions(true)) {
        return;
    }
    MapCommands_Services::LoadLayerVDisplacement(PMS, ChosenPath(d).c_str(), VDispParams::ScaleCoef, true,
                                                 VDispParams::SpaceType, VDispParams::VMapType);
}

// The save and load commands of a pair pass the same channel number, 0 to 4, and must stay paired
// for a map to come back into the channel it was saved from.
void SavePtexColor() { Ptex(0, true); }
void SavePtexSpecular() { Ptex(1, true); }
void SavePtexDisp() { Ptex(2, true); }
void SavePtexAbsPos() { Ptex(3, true); }
void SavePtexVDisp() { Ptex(4, true); }
void LoadPtexColor() { Ptex(0, false); }
void LoadPtexSpecular() { Ptex(1, false); }
void LoadPtexDisp() { Ptex(2, false); }
void LoadPtexAbsPos() { Ptex(3, false); }
void LoadPtexVDisp() { Ptex(4, false); }

// Finds the grid size from the vertex count, scales the positions into bytes, and paints one block
// of up to 2 x 2 pixels per vertex. Columns is set only on success.
bool BuildPaintMap(const std::vector<PaintMapVertex> &Grid, int W, int H, comms::cImage &Image, int &Columns) {
    const long long n = static_cast<long long>(Grid.size());
    if (W <= 0 || H <= 0) {
        return false;
    }
    int c = 0, d = 0;
    for (int l = 0; l < 8 && c == 0; l++) {
        // Tries 4, 8, 16 up to 512 columns, with rows in the proportion of the texture, and takes
        // the first that fits. The four products allow for a grid with or without its closing row
        // and column. For 2048 x 1024 and 561 vertices, 32 x 16 fits, as 33 * 17 = 561. The 64-bit
        // product keeps cc * H from overflowing.
        const int cc = 4 << l;
        const int dd = static_cast<int>(static_cast<long long>(cc) * H / W);
        const long long a = cc, b = dd;
        if (n == a * b || n == (b + 1) * a || n == (a + 1) * b || n == (b + 1) * (a + 1)) {
            c = cc;
            d = dd;
        }
    }
    // A very wide texture can round the rows down to 0, which is refused here. An empty grid also
    // ends here, so the bounds below always have at least one vertex.
    if (c == 0 || d <= 0 || !CreateRgbaImage(Image, 2 * c, 2 * d)) {
        return false;
    }
    const float Inf = std::numeric_limits<float>::infinity();
    comms::cVec3 Lo(Inf, Inf, Inf), Hi(-Inf, -Inf, -Inf);
    for (const PaintMapVertex &g : Grid) {
        for (int i = 0; i < 3; i++) {
            Lo[i] = std::min(Lo[i], g.Position[i]);
            Hi[i] = std::max(Hi[i], g.Position[i]);
        }
    }
    const comms::cVec3 C((Lo.x + Hi.x) / 2, (Lo.y + Hi.y) / 2, (Lo.z + Hi.z) / 2);
    // r is the largest distance from the middle along any axis. One scale for all three axes keeps
    // the proportions of the shape.
    float r = 0;
    for (const PaintMapVertex &g : Grid) {
        for (int i = 0; i < 3; i++) {
            r = std::max(r, std::fabs(g.Position[i] - C[i]));
        }
    }
    // Coincident vertices have no extent: their components sit at the middle.
    const auto Part = [r](float Offset) { return r > 0 ? Offset / r * 127.0f + 128.0f : 128.0f; };
    // Pixels are written as 32-bit words, which relies on the image having four bytes per pixel.
    uint32_t *Px = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    const int IW = 2 * c, IH = 2 * d;
    for (const PaintMapVertex &g : Grid) {
        // Rounds to the nearest grid line, so small errors in the UVs do not move a vertex to its
        // neighbour. With c = 16, u = 0.5 gives p = 8.
        const int p = static_cast<int>(std::floor(c * g.u + 0.5f));
        const int q = static_cast<int>(std::floor((1.0f - g.v) * d + 0.5f));
        // Components run from 1 to 255 with the middle at 128: for r = 2, an offset of -2 gives 1
        // and an offset of 2 gives 255. The order is y, negated x, z, with the fourth fixed at
        // 255.
        comms::cVec4 f(Part(g.Position.y - C.y), Part(-(g.Position.x - C.x)), Part(g.Position.z - C.z), 255.0f);
        const uint32_t Word = V4D2DW(f);
        // Each block lies across its grid line: p = 8 covers columns 15 and 16. At the borders
        // half of it falls outside and is cut by the test below, so p = 0 fills only column 0 and
        // p = c only column 2c - 1.
        for (int y = 2 * q - 1; y <= 2 * q; y++) {
            for (int x = 2 * p - 1; x <= 2 * p; x++) {
                if (x >= 0 && y >= 0 && x < IW && y < IH) {
                    Px[y * IW + x] = Word;
                }
            }
        }
    }
    Image.Flip();
    // Must follow all the painting, as it changes the byte order that V4D2DW words are written in.
    ARGB2RGBA(Image);
    Columns = c;
    return true;
}

// ---- the routed commands

namespace {

bool NoRoute(const char *Name, PolyMesh &, const char *Path, int) {
    comms::CoreWarning("%s is not available here; \"%s\" was not written", Name, Path);
    return false;
}

// ChooseAll lets the user pick every set and goes through WriteEach. Import asks for one target
// set, and None asks nothing; both call the route once.
enum class UVChoice { None, ChooseAll, Import };

struct Filter {
    const char *Label, *Pattern;
};

// Filters does not own its entries. A command written with inline braces is valid only until the
// end of the Run call, so it must not be stored.
struct RoutedCommand {
    const char *Route;
    bool Save;
    std::initializer_list<Filter> Filters;
    const char *Extension;
    const char *Key;
    bool Remember;
    UVChoice Choice;
    // Handed to the route as its last argument, with a meaning that depends on the route.
    int Argument;
};

const std::initializer_list<Filter> TexFilters = {
    {"tga,bmp,png,jpg,dds,tif,tiff,exr - files", "*.tga;*.bmp;*.png;*.jpg;*.dds,*.tif,*.tiff,*.exr"}};
const std::initializer_list<Filter> TangFilters = {
    {"tga files", "*.tga"}, {"png files", "*.png"}, {"dds files", "*.dds"}};
const std::initializer_list<Filter> PsdFilters = {{"psd - files", "*.psd"}};
const std::initializer_list<Filter> ExrFilters = {{"exr - files", "*.exr"}};
const std::initializer_list<Filter> XmlFilters = {{"layers_xml - files", "*.layers_xml"}};

DString SaveTexFolder("UserData\\"), TangFolder("UserData\\"), LoadTexFolder("UserData\\"), SaveSLFolder("UserData\\");

// Returns the variable itself, so that MapDialog can update it. A key that is not listed,
// "SAVETEX" among them, uses SaveTexFolder.
DString &FolderOf(const char *Key) {
    const std::string k = Key;
    if (k == "SAVEOBJ") {
        return ObjDir;
    }
    if (k == "TEXDIR") {
        return TangFolder;
    }
    if (k == "LOADTEX") {
        return LoadTexFolder;
    }
    if (k == "SAVESL") {
        return SaveSLFolder;
    }
    return SaveTexFolder;
}

void Run(const RoutedCommand &c, BasicFileDialog *Given = nullptr) {
    SaveFileDialog s;
    OpenFileDialog o;
    // Given is a dialog that the caller owns and may have filled with filters already; those of
    // the command are added after them. Without it, Save picks one of the two local dialogs.
    BasicFileDialog &d = Given != nullptr ? *Given : c.Save ? static_cast<BasicFileDialog &>(s) : o;
    for (const Filter &f : c.Filters) {
        d.AddFilter(f.Label, f.Pattern);
    }
    if (c.Extension != nullptr) {
        d.SetDefaultExtension(c.Extension);
    }
    if (c.Choice == UVChoice::ChooseAll) {
        PMS.SetDefaultCurrMtl();
        if (!SelectCurrentUVSet(true)) {
            return;
        }
    } else if (c.Choice == UVChoice::Import && !SelectCurrentUVSetToImport(true)) {
        return;
    }
    if (!MapDialog(d, FolderOf(c.Key), c.Key, c.Remember)) {
        return;
    }
    // The route's result is dropped, so in a batch one failed file does not stop the next.
    const auto Call = [&c](const char *p) { MapRoutes_Services::Route(c.Route, PMS, p, c.Argument); };
    if (c.Choice == UVChoice::ChooseAll) {
        WriteEach(ChosenPath(d), EveryUVSet, Call);
    } else {
        Call(ChosenPath(d).c_str());
    }
}

} // namespace

#define PELM_MAPROUTES_ENTRIES(X, T) X(T, Route, NoRoute, Hook)
PELM_HOOK_TABLE(MapRoutes_Services, PELM_MAPROUTES_ENTRIES)

void SaveSpecl() {
    Run({"SaveDiffuseAndSpecular", true, {{"tga - files", "*.tga"}, {"png - files", "*.png"}, {"dds - files", "*.dds"}},
         "tga", "SAVETEX", true, UVChoice::ChooseAll, 0});
}
void SaveNmap() { Run({"SaveNormalmap", true, TexFilters, "tga", "SAVETEX", true, UVChoice::ChooseAll, 0}); }
void SaveLoPolyTang() {
    Run({"CreateTangentSpaceNormalMap", true, TangFilters, "tga", "TEXDIR", true, UVChoice::ChooseAll, 0});
}
void SaveLoPolyTangLayer0() {
    // Read as a global by the route, so it has to be on for the whole of Run. A cancelled dialog
    // also returns through here, and the flag is off again afterwards.
    GlobalUseN0 = true;
    Run({"CreateTangentSpaceNormalMap", true, TangFilters, "tga", "TEXDIR", true, UVChoice::ChooseAll, 0});
    GlobalUseN0 = false;
}
void SaveMidPolyTang() {
    // The same route as SaveLoPolyTang; the final 1 in place of 0 is what tells them apart.
    Run({"CreateTangentSpaceNormalMap", true, TangFilters, "tga", "TEXDIR", true, UVChoice::ChooseAll, 1});
}
void SaveLayer() { Run({"StoreLayerToPSD", true, PsdFilters, "psd", "SAVETEX", false, UVChoice::ChooseAll, 0}); }
void SaveAllLayers() {
    Run({"StoreAllLayersToPSD", true, PsdFilters, "psd", "SAVETEX", false, UVChoice::ChooseAll, 0});
}
void SaveAllLayersSpec() {
    Run({"StoreAllSpecLayersToPSD", true, PsdFilters, "psd", "SAVETEX", false, UVChoice::ChooseAll, 0});
}
void SaveAllLayersExr() {
    Run({"StoreAllLayersToEXR", true, ExrFilters, "exr", "SAVETEX", false, UVChoice::ChooseAll, 0});
}
void SaveAllLayersExrPsd() {
    Run({"StoreAllLayersToEXRPSD", true, XmlFilters, "exr", "SAVETEX", false, UVChoice::ChooseAll, 0});
}
void LoadLayers() { Run({"LoadLayersFromPSD", false, PsdFilters, "psd", "LOADTEX", true, UVChoice::Import, 0}); }
void LoadLayersSpec() {
    Run({"LoadSpecLayersFromPSD", false, PsdFilters, "psd", "LOADTEX", true, UVChoice::Import, 0});
}
void LoadLayersExr() { Run({"LoadLayersFromEXR", false, ExrFilters, "exr", "LOADTEX", true, UVChoice::Import, 0}); }
void LoadLayersExrPsd() {
    Run({"LoadLayersFromEXRPSD", false, XmlFilters, "exr", "LOADTEX", true, UVChoice::Import, 0});
}
void LoadLoPolyTang() { Run({"LoadNormalmap", false, TexFilters, "jpg", "LOADTEX", true, UVChoice::Import, 0}); }

void SaveUV() {
    SaveFileDialog d;
    AddMeshCodecFilters(d, true);
    // The filters come from the mesh codecs and are already in d, which is why the command's own
    // list is empty.
    Run({"PerformUnifiedExport", true, {}, "obj", "SAVEOBJ", true, UVChoice::None, 1}, &d);
}

void SaveLoPolyObj(int Flag) {
    char Ext[64] = "obj";
    // Ext starts as "obj" and is overwritten by the stored extension. That one was stored with its
    // dot, so ".fbx" has to become "fbx" before it can be the default extension.
    AppOptions::RememFolderState("DEFEXT", Ext, sizeof(Ext));
    Ext[sizeof(Ext) - 1] = 0;
    SaveFileDialog d;
    AddMeshCodecFilters(d, true);
    d.SetDefaultExtension(Ext[0] == '.' ? Ext + 1 : Ext);
    if (!MapDialog(d, ObjDir, "SAVEOBJ", true)) {
        return;
    }
    const std::string Path = ChosenPath(d);
    // Flag is reduced to 0 or 1. Run is not used here because the chosen path is needed again
    // afterwards for its extension, which is stored whatever the route returned.
    MapRoutes_Services::Route("SaveSrcObj", PMS, Path.c_str(), Flag != 0);
    comms::cStr Drive, Folder, Name, Extension;
    _splitpath(Path.c_str(), &Drive, &Folder, &Name, &Extension);
    AppOptions::MemFolderState("DEFEXT", Extension.ToCharPtr());
}

void SaveHiPolyMesh(int Level) {
    Run({"SaveHiPolyObjFile", true, {{"obj files", "*.obj"}}, "obj", "SAVEOBJ", true, UVChoice::None, Level});
}

void SaveDiff() {
    // Shares its route with SaveSpecl but passes 1 and asks for no UV set, so exactly one file is
    // written.
    Run({"SaveDiffuseAndSpecular",
         true,
         {{"tga - files", "*.tga"}, {"bmp - files", "*.bmp"}, {"jpg - files", "*.jpg"}, {"png - files", "*.png"},
          {"dds - files", "*.dds"}},
         "tga",
         "SAVETEX",
         true,
         UVChoice::None,
         1});
}
void SaveMidPolyDisp() { Run({"SaveMidPolyDisp", true, TexFilters, "tga", "TEXDIR", true, UVChoice::None, 1}); }
void SaveLoPolyDisp() { Run({"SaveLoPolyDisp", true, TexFilters, "tga", "TEXDIR", true, UVChoice::None, 0}); }
void SaveMidPolyObj() {
    Run({"SaveBigObjFile", true, {{"obj files", "*.obj"}}, "obj", "SAVEOBJ", true, UVChoice::None, 0});
}

void ExportPaintMap() {
    if (!SelectCurrentUVSet(false)) {
        return;
    }
    const int t = PMS.ExportUVSet;
    // Rejects negative values, EveryUVSet included, since the map is built from one target only.
    if (t < 0 || t >= std::max(PMS.RenderTargets.Count(), PMS.UVSets.Count())) {
        return;
    }
    std::vector<PaintMapVertex> Grid;
    comms::cImage Image;
    int Columns = 0;
    // The image is made before the dialog opens, so a mesh that is not a regular grid never asks
    // for a file name.
    if (!MapCommands_Services::PaintMapGrid(PMS, Grid) ||
        !BuildPaintMap(Grid, PMS.ExportSizeX, PMS.ExportSizeY, Image, Columns)) {
        return;
    }
    SaveFileDialog d;
    d.AddFilter("tga - files", "*.tga");
    d.AddFilter("bmp - files", "*.bmp");
    d.AddFilter("jpg - files", "*.jpg");
    d.AddFilter("png - files", "*.png");
    d.AddFilter("dds - files", "*.dds");
    d.SetDefaultExtension("bmp");
    if (MapDialog(d, SaveSLFolder, "SAVESL", false)) {
        MapCommands_Services::SaveImage(ChosenPath(d).c_str(), Image);
    }
}

void LoadTexture() {
    OpenFileDialog d;
    for (const Filter &f : TexFilters) {
        d.AddFilter(f.Label, f.Pattern);
    }
    d.SetDefaultExtension("jpg");
    if (!SelectCurrentUVSetToImport(true) || !MapDialog(d, LoadTexFolder, "LOADTEX", true)) {
        return;
    }
    const std::string Path = ChosenPath(d);
    const int t = PMS.ExportUVSet;
    // A reference target shows the file directly: its texture and stored name are replaced and
    // nothing is painted. All faces are then invalidated, not just those of this target, before
    // the meshes are created again.
    if (t >= 0 && t < PMS.RenderTargets.Count() && PMS.RenderTargets[t]->IsRef()) {
        MRenderTarget &r = *PMS.RenderTargets[t];
        r.ColorTexture = IRS->GetTextureID(Path.c_str(), false);
        r.ExtTextureName = Path.c_str();
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            PMS.InvalidateFaceGeometry(unsigned(f), false, false);
        }
        PolyMesh::GeoChanged = true;
        PMS.CreateMeshes();
        return;
    }
    comms::cImage Image;
    // An image that fails to load leaves the layer as it was. The rows are flipped before
    // painting, the same step BuildPaintMap takes before saving.
    if (LoadRgbaImage(Image, Path.c_str())) {
        Image.Flip();
        PMS.ApplyTexture(Image, true);
    }
}

void LoadSpecular() {
    OpenFileDialog d;
    for (const Filter &f : TexFilters) {
        d.AddFilter(f.Label, f.Pattern);
    }
    d.SetDefaultExtension("jpg");
    if (!SelectCurrentUVSetToImport(true) || !MapDialog(d, LoadTexFolder, "LOADTEX", true)) {
        return;
    }
    const int Id = IRS->GetTextureID(ChosenPath(d).c_str(), false);
    // An Id of -1 means there is no texture to paint, and the layer is left unchanged.
    if (Id != -1) {
        PMS.ApplySpecular(Id, true);
    }
}

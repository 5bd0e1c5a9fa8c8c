/*
 * Runs the modal option boxes of a mesh import and turns the answers into changes on the mesh, the
 * application options and the caller's outputs. AskAboutUV and AskAboutUV_PTEX go the same way:
 * refill the level list, register a record, load it with defaults, show it through Answer, then
 * apply what was chosen. Some settings live in globals or statics that the box edits directly, so
 * they outlast the record. The enumerations have to be filled before a box is shown, since the
 * records hold indexes into them. AskAboutUV_InstallHooks hands the dialogs to the import code.
 */
#include "app/files/AskAboutUV.h"

#include "app/options/AppOptions.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/scene/ImportDP.h"
#include "app/scene/MeshImport.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/TextManager.h"
#include "comms/core/cHookRegistry.h"
#include "comms/image/cImage.h"
#include "excomms/cMeshIO.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace recordmembers;

// Each dialog keeps an angle of its own. Being static, it survives the local record, so the next
// import opens with the angle last chosen, whereas AUTO_SMOOTH_GROUPS starts unticked again.
float AskAboutUV_class::AUTO_SMOOTH_LIMIT_ANGLE = 30.0f;
float AskAboutUV_Ptex::AUTO_SMOOTH_LIMIT_ANGLE = 30.0f;
int AskAboutUVStyle = 0;
bool ExchangeImportRuns = false;

namespace {

CtrlFSliderParams ResolutionRange{0.3f, 10, 4, 1, 0};
CtrlFSliderParams AngleRange{0, 180, 30, 1, 0};
CtrlISliderParams SubpatchRange{0, 16, 0};

// Texture memory assumed at most, whatever the driver reports.
constexpr long long TextureBudgetCap = 377487360;
// 512 << 4 is 8192, the last entry of TEXTURE_SIZE_ENUM. The two have to grow together, because
// the clamps on the rows use this index.
constexpr int LargestSizeIndex = 4;

// Registers a variable that lives outside the record. StaticMode is raised immediately before the
// Member call for each such variable, so the pair has to stay together.
void Shared(BaseClass *Owner, bool &Flag, const char *Name, unsigned int Mask) {
    BaseClass::StaticMode = true;
    Member<_bool>(Owner, Flag, Name, nullptr, Mask);
}
// Mask 8 matches the bit that GetClassMask adds only while SMOOTH_OBJECT and AUTO_SMOOTH_GROUPS
// are both ticked.
void SharedAngle(BaseClass *Owner, float &Angle) {
    BaseClass::StaticMode = true;
    Member<CtrlFSlider>(Owner, Angle, "AUTO_SMOOTH_LIMIT_ANGLE", &AngleRange, 8);
}

// Values follow the order of Items from 0, so an index stored in a record is the position in this
// list. A list that already has entries is left alone, which lets callers repeat the call without
// doubling them.
void FillEnum(const char *Name, std::initializer_list<const char *> Items) {
    Enumerator *e = ENUM.Get(Name);
    if (e == nullptr || e->GetAmount() != 0) {
        return;
    }
    unsigned int v = 0;
    for (const char *Item : Items) {
        e->Add(Item, v++);
    }
}

int ShowInBox(const char *TextKey, const char *CaptionKey, ClassArray<_str> &Buttons, unsigned Style,
              BaseClass *Object) {
    return ShowModalMessageBox(TextManager::GetText(TextKey), TextManager::GetText(CaptionKey), Buttons, Style,
                               Object, nullptr, nullptr, 0);
}
// Asks the import routes' hook at call time, so a later replacement of that hook still counts
// here.
bool NoSkip() { return MeshImport_Services::SkipImport(); }
// The header test reads just 24 bytes; a file it turns down is decoded as a whole. Width and
// Height stay as they were when both attempts fail.
bool HeaderOrImage(const char *Path, int &Width, int &Height) {
    if (ReadPngSize(Path, Width, Height)) {
        return true;
    }
    comms::cImage Image;
    if (!LoadRgbaImage(Image, Path)) {
        return false;
    }
    Width = Image.Width;
    Height = Image.Height;
    return true;
}

// The options the caller reads, written whatever the answer.
template <class Record>
void WriteOutputs(const Record &r, float Angle, float &Resolution, bool &AutoSmooth, float &AngleOut, bool &Preserve,
                  int &Polygons) {
    Resolution = r.MESH_RESOLUTION;
    // IgnoreSmoothingGroups wins over the chosen angle: it forces automatic smoothing on with a
    // limit of 180 degrees, even when AUTO_SMOOTH_GROUPS is off.
    AutoSmooth = r.AUTO_SMOOTH_GROUPS || r.IgnoreSmoothingGroups;
    AngleOut = r.IgnoreSmoothingGroups ? 180.0f : Angle;
    Preserve = r.PRESERVE_POSITIONS;
    // Each level multiplies the count by four, as FillPolsEnum lists it, hence the shift by twice
    // the level: 10000 polygons at level 1 become 10000 << 2 = 40000. Limiting the level to 15
    // keeps the shift at 30 or less, which fits 64 bits for an int count, and the minimum then
    // brings the result back into int range.
    const int Level = std::max(0, std::min(r.CARCASS_RES, 15));
    Polygons = int(std::min<long long>(static_cast<long long>(Polygons) << (2 * Level), 0x7FFFFFFF));
}

// Whether the box is shown and how it answered (1 OK).
int Answer(const char *TextKey, const char *CaptionKey, BaseClass *Record) {
    // During an exchange import a skip request suppresses the box, and the record's defaults count
    // as accepted.
    if (ExchangeImportRuns && AskAboutUV_Services::SkipImport()) {
        return 1;
    }
    const int Pressed = AskAboutUV_Services::ShowRecord(TextKey, CaptionKey, StdButtons::OkCancel(), 1, Record);
    // The box can still appear during an exchange import, but the button no longer matters: Cancel
    // is turned into OK.
    return ExchangeImportRuns ? 1 : Pressed;
}

// The per-texel import's settings box: the reflected settings with OK and Cancel, PerFrame
// keeping its sizes in step.
bool EditImportSettings(BaseClass *Settings, const char *TextKey, const char *CaptionKey, void (*PerFrame)(int)) {
    return ShowModalMessageBox(TextManager::GetText(TextKey), TextManager::GetText(CaptionKey), StdButtons::OkCancel(), 1,
                               Settings, nullptr, PerFrame, 0) == 1;
}
void ShowImportMessage(const char *TextKey, const char *CaptionKey) {
    ShowModalMessageBox(TextManager::GetText(TextKey), TextManager::GetText(CaptionKey), StdButtons::Ok(), 0, nullptr,
                        nullptr, nullptr, 0);
}
// The options keep the size as the index this dialog proposes from (512 << index), so that the
// next import starts from the size of the last one.
void KeepTextureSize(int Width, int Height) {
    // A size of zero or less leaves that axis of the options alone. 2048 is kept as index 2, and a
    // size between two steps goes to the larger one: 3000 becomes 3, that is 4096.
    if (Width > 0) {
        AppOptions::TexSizeX = TextureSizeIndex(Width);
    }
    if (Height > 0) {
        AppOptions::TexSizeY = TextureSizeIndex(Height);
    }
}

// The fields go in by reference, so what the dialog writes, on Cancel as well, lands in the
// caller's ImportOptions.
int AdaptUV(ImportOptions &o, PolyMesh *m) {
    return AskAboutUV(o.Resolution, o.AutoSmooth, o.SmoothAngle, o.Preserve, o.Polygons, o.UvSmoothType, m);
}
int AdaptPtex(ImportOptions &o, PolyMesh *m) {
    return AskAboutUV_PTEX(o.Resolution, o.AutoSmooth, o.SmoothAngle, o.Preserve, o.Polygons, o.UvSmoothType, m);
}

} // namespace

// Each entry pairs a service with the function it starts with. Answer consults ShowRecord and
// SkipImport, ProposeUVSetSize consults ImageSize.
#define PELM_ASKABOUTUV_ENTRIES(X, T)                                                              \
    X(T, ShowRecord, ShowInBox, Seam)                                                              \
    X(T, SkipImport, NoSkip, Seam)                                                                 \
    X(T, ImageSize, HeaderOrImage, Seam)
PELM_HOOK_TABLE(AskAboutUV_Services, PELM_ASKABOUTUV_ENTRIES)

void ImpUVSet::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Enumerator *Sizes = ENUM.Get("TEXTURE_SIZE_ENUM");
    Member<_str>(this, UVSetName, "UVSetName");
    Member<_index>(this, TEXTURE_SIZE_X, "TEXTURE_SIZE_X", Sizes);
    Member<_index>(this, TEXTURE_SIZE_Y, "TEXTURE_SIZE_Y", Sizes);
    PanelCode(this, "D");
}

// The members are described once, and the guard skips that for later instances. The masks pair
// with GetClassMask: 4 for the UV set rows, 64 for the single texture size, 8 for the angle.
void AskAboutUV_class::RegisterMembers() {
    if (!Registered(this)) {
        PanelCode(this, "OBJ_READING_HEADER");
        Member<CtrlFSlider>(this, MESH_RESOLUTION, "MESH_RESOLUTION", &ResolutionRange);
        Member<_index>(this, CARCASS_RES, "CARCASS_RES", ENUM.Get("POLS_ENUM"), 1);
        Member<_bool>(this, SMOOTH_OBJECT, "SMOOTH_OBJECT");
        Member<_index>(this, UV_MAPPING_TYPE, "UV_MAPPING_TYPE", ENUM.Get("UV_MAPPING_ENUM"));
        Member<_bool>(this, InvertNormals, "InvertNormals");
        Member<_bool>(this, WeldVertices, "WeldVertices");
        Shared(this, comms::cMeshIO::m_SwapYZ, "SwapYZ", AllMasks);
        Shared(this, Global_DontSnapSubdVertices, "DontSnapSubdVertices", 2048);
        Shared(this, Global_DontCentrify, "DontCentrify", 4096);
        Member<_index>(this, UvSmoothType, "UvSmoothType", ENUM.Get("UV_SMOOTHING"), 4);
        Member<_bool>(this, PRESERVE_POSITIONS, "PRESERVE_POSITIONS", nullptr, 2);
        Member<_bool>(this, IgnoreSmoothingGroups, "IgnoreSmoothingGroups", nullptr, 2);
        Member<_bool>(this, AUTO_SMOOTH_GROUPS, "AUTO_SMOOTH_GROUPS", nullptr, 2);
        SharedAngle(this, AUTO_SMOOTH_LIMIT_ANGLE);
        PanelCode(this, "D");
        Member<ClassArray<ImpUVSet>>(this, UVSets, "UVSets", nullptr, 4);
        Member<_index>(this, TEXTURE_SIZE_X, "TEXTURE_SIZE_X", ENUM.Get("TEXTURE_SIZE_ENUM"), 64);
        Member<_index>(this, TEXTURE_SIZE_Y, "TEXTURE_SIZE_Y", ENUM.Get("TEXTURE_SIZE_ENUM"), 64);
        // List and Row serve just to register their types and are gone when the block ends.
        ClassArray<ImpUVSet> List;
        reg_class_auto(&List, nullptr);
        ImpUVSet Row;
        reg_class(&Row, nullptr);
    }
    // Outside the guard because the parent link belongs to this instance, not to the class, and
    // each dialog builds a new record.
    UVSets.SetParent(this);
}

// The sum works as a set of bits, each added at most once. With mapping 0, smoothing on and the
// other conditions off it is 33 + 4 + 2 + 4096 = 4135. Bits 4 and 64 exclude each other: mapping 2
// shows one texture size, mappings 0 and 1 show the rows of the UV sets.
unsigned int AskAboutUV_class::GetClassMask() {
    unsigned int m = SmoothMethod == 0 ? 33u : 32u;
    if (UV_MAPPING_TYPE == 2) {
        m += 64;
    } else if ((UV_MAPPING_TYPE == 0 || UV_MAPPING_TYPE == 1) && SmoothMethod == 0) {
        m += 4;
    }
    if (SMOOTH_OBJECT) {
        m += 2;
        if (AUTO_SMOOTH_GROUPS) {
            m += 8;
        }
    }
    if (PMS.KeepRefScale) {
        m += 2048;
    }
    return m + 4096;
}

// The texture size is registered without mask 64 here and the UV set rows not at all, in keeping
// with AskAboutUV, which applies one size to all rows of a patch import.
void AskAboutUVPatch_class::RegisterMembers() {
    if (!Registered(this)) {
        PanelCode(this, "D");
        Member<CtrlFSlider>(this, MESH_RESOLUTION, "MESH_RESOLUTION", &ResolutionRange);
        Member<_index>(this, CARCASS_RES, "CARCASS_RES", ENUM.Get("POLS_ENUM"), 1);
        Member<_bool>(this, SMOOTH_OBJECT, "SMOOTH_OBJECT");
        Member<_bool>(this, WeldVertices, "WeldVertices");
        Member<_index>(this, UV_MAPPING_TYPE, "UV_MAPPING_TYPE", ENUM.Get("UV_MAPPING_ENUM"));
        Shared(this, Global_DontSnapSubdVertices, "DontSnapSubdVertices", 2048);
        Shared(this, Global_DontCentrify, "DontCentrify", 4096);
        Member<_index>(this, UvSmoothType, "UvSmoothType", ENUM.Get("UV_SMOOTHING"), 4);
        Member<_bool>(this, PRESERVE_POSITIONS, "PRESERVE_POSITIONS", nullptr, 2);
        Member<_bool>(this, AUTO_SMOOTH_GROUPS, "AUTO_SMOOTH_GROUPS", nullptr, 2);
        SharedAngle(this, AUTO_SMOOTH_LIMIT_ANGLE);
        PanelCode(this, "D");
        Member<_index>(this, TEXTURE_SIZE_X, "TEXTURE_SIZE_X", ENUM.Get("TEXTURE_SIZE_ENUM"));
        Member<_index>(this, TEXTURE_SIZE_Y, "TEXTURE_SIZE_Y", ENUM.Get("TEXTURE_SIZE_ENUM"));
    }
    UVSets.SetParent(this);
}

// Masking the bit out, rather than subtracting it, stays correct even if the base class stops
// adding it.
unsigned int AskAboutUVPatch_class::GetClassMask() { return AskAboutUV_class::GetClassMask() & ~4096u; }

void AskAboutUV_Ptex::RegisterMembers() {
    // Comes before the guard, so the list is filled even when the class is already registered.
    // Index 0 is 256 here, one step below TEXTURE_SIZE_ENUM, so the two kinds of index are not
    // interchangeable.
    FillEnum("PTTSIZE", {"#256x256", "#512x512", "#1024x1024", "#2048x2048", "#4096x4096", "#8192x8192"});
    if (Registered(this)) {
        return;
    }
    PanelCode(this, "OBJ_READING_HEADER");
    Member<CtrlFSlider>(this, MESH_RESOLUTION, "MESH_RESOLUTION", &ResolutionRange);
    Member<_index>(this, CARCASS_RES, "CARCASS_RES", ENUM.Get("POLS_ENUM"), 1);
    // PtexTextureSize is an application option rather than a field of the record, hence StaticMode
    // before it.
    BaseClass::StaticMode = true;
    Member<_index>(this, AppOptions::PtexTextureSize, "PtexTextureSizeForExport", ENUM.Get("PTTSIZE"), 1);
    Member<_bool>(this, SMOOTH_OBJECT, "SMOOTH_OBJECT");
    Member<_bool>(this, WeldVertices, "WeldVertices");
    Shared(this, Global_DontSnapSubdVertices, "DontSnapSubdVertices", 2048);
    Shared(this, Global_DontCentrify, "DontCentrify", 4096);
    Member<_bool>(this, PRESERVE_POSITIONS, "PRESERVE_POSITIONS", nullptr, 2);
    Shared(this, comms::cMeshIO::m_SwapYZ, "SwapYZ", AllMasks);
    Member<_bool>(this, IgnoreSmoothingGroups, "IgnoreSmoothingGroups");
    Member<_bool>(this, InvertNormals, "InvertNormals");
    Member<_bool>(this, AUTO_SMOOTH_GROUPS, "AUTO_SMOOTH_GROUPS");
    SharedAngle(this, AUTO_SMOOTH_LIMIT_ANGLE);
}

// Bits 2048 and 4096 depend on MeshSnapping and IsSceneMesh, so AskAboutUV_PTEX sets both before
// the box is shown. A scene mesh with smoothing on, automatic groups off and no snapping gives 33
// + 2 + 4096 = 4131.
unsigned int AskAboutUV_Ptex::GetClassMask() {
    unsigned int m = SmoothMethod == 0 ? 33u : 32u;
    if (SMOOTH_OBJECT) {
        m += 2;
        if (AUTO_SMOOTH_GROUPS) {
            m += 8;
        }
    }
    if (MeshSnapping) {
        m += 2048;
    }
    if (IsSceneMesh) {
        m += 4096;
    }
    return m;
}

void OnePatchInfo::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    PanelCode(this, "D");
    BaseClass::ReadOnlyMode = true;
    Member<_str>(this, UVSetName, "UVSetName");
    Member<_bool>(this, ShowPolygonesAsIs, "ShowPolygonesAsIs", nullptr, 4);
    Member<_bool>(this, DontUseNormalmapForRender, "DontUseNormalmapForRender", nullptr, 1);
    Member<CtrlISlider>(this, SubpatchLevel, "SubpatchLevel", &SubpatchRange, 2);
}

// One target with a non-null GetMPS is enough for 2, which leaves SubpatchLevel of the masked
// members. Otherwise bit 4 keeps ShowPolygonesAsIs visible, and ticking it swaps SubpatchLevel
// (bit 2) for DontUseNormalmapForRender (bit 1).
unsigned int OnePatchInfo::GetClassMask() {
    for (int i = 0; i < PMS.RenderTargets.Count(); i++) {
        if (PMS.GetMPS(i) != nullptr) {
            return 2;
        }
    }
    return ShowPolygonesAsIs ? 5u : 6u;
}

// The order of the entries carries meaning: the mapping index plus one goes into AskAboutUV's
// return value, and texture index n stands for 512 << n.
void FillImportEnums() {
    FillEnum("UV_MAPPING_ENUM", {"REMAIN_UV", "REMAIN_CLUSTERS", "FULL_UNWRAP"});
    FillEnum("TEXTURE_SIZE_ENUM", {"512", "1024", "2048", "4096", "8192"});
    FillEnum("UV_SMOOTHING", {"NO_UV_SMOOTHING", "KEEP_UV_CLUSTERS_EDGES", "FULL_UV_SMOOTHING", "KEEP_UV_CORNERS"});
    FillEnum("SMOOTH_METHOD_ENUM", {"SUBDIVISION", "ADAPTIVE_SUBDIV"});
}

// Polygons has to be above zero: zero stays zero when multiplied and the loop would not end, so
// BeginDialog returns before this call for such a mesh. 10000 yields 10000, 40000, 160000 and
// 640000 with default 1; 2000000 yields just itself with default 0.
int FillPolsEnum(int Polygons) {
    Enumerator *e = ENUM.Get("POLS_ENUM");
    if (e != nullptr) {
        e->Clear();
    }
    int Default = 0;
    long long Count = Polygons;
    char Text[32];
    for (int k = 0; k == 0 || Count < 999997; k++) {
        if (e != nullptr) {
            std::snprintf(Text, sizeof Text, "%lld", Count);
            e->Add(Text, unsigned(k));
        }
        if (Count < 60000) {
            Default = k;
        }
        Count *= 4;
    }
    return Default;
}

int TextureBudgetIndex(int Start, int Sets, long long Budget) {
    // At the cap and with Start 3, two sets need 2 * 8 * 4096 * 4096 = 268435456 bytes and stay at
    // 3; three need 402653184, so s drops to 2. Index 0 is accepted without a test. The product is
    // taken in 64 bits because sixteen sets at 4096 already reach 2^31.
    Budget = std::min(Budget, TextureBudgetCap);
    int s = Start;
    while (s > 0) {
        const long long Side = 512LL << s;
        if (static_cast<long long>(Sets) * 8 * Side * Side < Budget) {
            break;
        }
        s--;
    }
    return s;
}

int TextureSizeIndex(int Pixels) {
    int e = 0;
    // 1024 gives 1 and 1025 gives 2. Anything up to 512, zero and negatives included, gives 0, and
    // sizes beyond 8192 stop at 4.
    while (e < LargestSizeIndex && (512LL << e) < Pixels) {
        e++;
    }
    return e;
}

bool ReadPngSize(const char *Path, int &Width, int &Height) {
    FILE *f = Path != nullptr ? std::fopen(Path, "rb") : nullptr;
    if (f == nullptr) {
        return false;
    }
    // These bytes reach to the end of the PNG height: 8 of signature, 4 of chunk length, 4 of
    // chunk type, then width and height with 4 each.
    unsigned char h[24];
    const bool Got = std::fread(h, 1, sizeof h, f) == sizeof h;
    std::fclose(f);
    static const unsigned char Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!Got || std::memcmp(h, Signature, 8) != 0 || std::memcmp(h + 12, "IHDR", 4) != 0) {
        return false;
    }
    // PNG stores numbers with the high byte first, so they are assembled by hand whatever the
    // machine's order: 00 00 08 00 gives 2048.
    const auto BE = [](const unsigned char *p) {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    };
    const uint32_t w = BE(h + 16), hh = BE(h + 20);
    // A value above 0x7FFFFFFF would not fit the int outputs. The test precedes both assignments,
    // so a failure leaves them untouched.
    if (w == 0 || hh == 0 || w > 0x7FFFFFFFu || hh > 0x7FFFFFFFu) {
        return false;
    }
    Width = int(w);
    Height = int(hh);
    return true;
}

bool ProposeUVSetSize(PolyMesh &Mesh, int UVSet, int &SizeX, int &SizeY) {
    if (UVSet < 0 || UVSet >= Mesh.UVSets.Count() || Mesh.UVSets[UVSet] == nullptr) {
        return false;
    }
    RTUVSet &Set = *Mesh.UVSets[UVSet];
    int w = 0, h = 0;
    for (int i = 0; i < Set.MtlsList.Count(); i++) {
        const OneMtlInUVSet *In = Set.MtlsList[i];
        if (In == nullptr || In->MtlIndex < 0 || In->MtlIndex >= Mesh.Materials.Count() ||
            Mesh.Materials[In->MtlIndex] == nullptr) {
            continue;
        }
        const char *Name = Mesh.Materials[In->MtlIndex]->TexName.cpchar();
        int iw = 0, ih = 0;
        // Width and height are taken together from one image. A material whose texture gives no
        // size does not undo an earlier find. A 2048x1000 texture ends as indexes 2 and 1.
        if (Name != nullptr && Name[0] != 0 && AskAboutUV_Services::ImageSize(Name, iw, ih) && iw > 0) {
            w = iw;
            h = ih;
        }
    }
    if (w <= 0) {
        return false;
    }
    SizeX = TextureSizeIndex(w);
    SizeY = TextureSizeIndex(h);
    return true;
}

namespace {

// The start both dialogs share: the level list refilled and the default texture sizes kept
// within 4096. The default level; -1 (after the warning) for an empty mesh.
int BeginDialog(int Polygons, PolyMesh *Mesh) {
    // Cleared ahead of the test for an empty mesh, so the levels of an earlier mesh do not linger
    // in the list.
    if (Enumerator *e = ENUM.Get("POLS_ENUM")) {
        e->Clear();
    }
    if (Polygons == 0 || Mesh == nullptr) {
        MeshImport_Services::ShowMessage("The_model_is_empty", "Warning");
        return -1;
    }
    const int Level = FillPolsEnum(Polygons);
    // The limit is written back to the options. Index 4 can still come from a large image through
    // ProposeUVSetSize or from the user's choice.
    AppOptions::TexSizeX = std::min(AppOptions::TexSizeX, 3);
    AppOptions::TexSizeY = std::min(AppOptions::TexSizeY, 3);
    return Level;
}

} // namespace

int AskAboutUV(float &Mapping, bool &AutoSmooth, float &Angle, bool &Preserve, int &Polygons, int &UvSmooth,
               PolyMesh *Mesh) {
    // Precedes RegisterMembers, which looks the enumerations up by name.
    FillImportEnums();
    const int DefaultLevel = BeginDialog(Polygons, Mesh);
    if (DefaultLevel < 0) {
        return -1;
    }
    AskAboutUV_class Plain;
    AskAboutUVPatch_class PatchRecord;
    // Both records are handled through the base reference; the virtual RegisterMembers and
    // GetClassMask decide what the box shows.
    const bool Patch = AskAboutUVStyle != 0;
    AskAboutUV_class &r = Patch ? PatchRecord : Plain;
    r.RegisterMembers();
    r.UVSets.DeleteAll();

    const int Sets = Mesh->UVSets.Count();
    const int Budget = TextureBudgetIndex(AppOptions::TexSizeX, Sets, IRS->GetTexMemorySize());
    // A null UV set gets a row too, with an empty name, so that row k and set k keep matching when
    // the answer is applied. The budget size goes in first because ProposeUVSetSize leaves it
    // alone when no texture can be measured.
    for (int k = 0; k < Sets; k++) {
        ImpUVSet *Row = new ImpUVSet;
        Row->UVSetName.Assign(Mesh->UVSets[k] != nullptr ? Mesh->UVSets[k]->Name.cpchar() : "");
        Row->TEXTURE_SIZE_X = Row->TEXTURE_SIZE_Y = Budget;
        ProposeUVSetSize(*Mesh, k, Row->TEXTURE_SIZE_X, Row->TEXTURE_SIZE_Y);
        r.UVSets.Add(Row);
    }

    r.IsSceneMesh = Mesh == &PMS;
    r.MeshSnapping = Mesh->SnapSubdVertices;
    // Mapping is read here as the proposed mapping, cut to a whole number from 0 to 2;
    // WriteOutputs later stores the mesh resolution in it.
    r.UV_MAPPING_TYPE = std::max(0, std::min(int(Mapping), 2));
    r.SMOOTH_OBJECT = true;
    r.CARCASS_RES = DefaultLevel;
    r.PRESERVE_POSITIONS = r.AUTO_SMOOTH_GROUPS = r.InvertNormals = r.IgnoreSmoothingGroups = false;
    r.TEXTURE_SIZE_X = AppOptions::TexSizeX;
    r.TEXTURE_SIZE_Y = AppOptions::TexSizeY;
    r.MESH_RESOLUTION = AppOptions::MillionsOfPolygons;
    r.SmoothMethod = 0;
    r.UvSmoothType = 0;
    // The box changes the global itself, so the former value is needed to tell whether the mesh,
    // read before the dialog, has to be swapped.
    const bool SwapWas = comms::cMeshIO::m_SwapYZ;

    const int Pressed = Patch ? Answer("PATCH_IMPORTING_HEADER", "PATCH_IMPORTING", &r)
                              : Answer("REMAIN_UV_MAPPING", "OBJ_READING", &r);
    const bool Ok = Pressed == 1;
    // A weld chosen in the box has happened whatever the answer.
    if (r.WeldVertices) {
        Mesh->WeldVertices();
    }
    const bool WholeSize = r.UV_MAPPING_TYPE == 2 || Patch;
    if (Ok) {
        // The edited names go back first, because the loop further down copies them to the render
        // targets.
        for (int k = 0; k < Mesh->UVSets.Count() && k < r.UVSets.Count(); k++) {
            if (Mesh->UVSets[k] != nullptr && r.UVSets[k] != nullptr) {
                Mesh->UVSets[k]->Name.Assign(r.UVSets[k]->UVSetName.cpchar());
            }
        }
        if (r.InvertNormals) {
            ReverseFaceCorners(*Mesh);
        }
        // Zero starts a running maximum: rows with indexes 1 and 3 leave 3 as the starting size of
        // the next import.
        AppOptions::TexSizeX = AppOptions::TexSizeY = 0;
        AppOptions::MillionsOfPolygons = r.MESH_RESOLUTION;
        for (int k = 0; k < Sets && k < r.UVSets.Count(); k++) {
            ImpUVSet &Row = *r.UVSets[k];
            // With a full unwrap or a patch the user picks a single size, which replaces the
            // proposal in each row.
            if (WholeSize) {
                Row.TEXTURE_SIZE_X = r.TEXTURE_SIZE_X;
                Row.TEXTURE_SIZE_Y = r.TEXTURE_SIZE_Y;
            }
            Row.TEXTURE_SIZE_X = std::max(0, std::min(Row.TEXTURE_SIZE_X, LargestSizeIndex));
            Row.TEXTURE_SIZE_Y = std::max(0, std::min(Row.TEXTURE_SIZE_Y, LargestSizeIndex));
            MRenderTarget *t = new MRenderTarget;
            RTUVSet *Set = Mesh->UVSets[k];
            t->Name.Assign(Set != nullptr ? Set->Name.cpchar() : "");
            t->rtSizeX = 512 << Row.TEXTURE_SIZE_X;
            t->rtSizeY = 512 << Row.TEXTURE_SIZE_Y;
            Mesh->RenderTargets.Add(t);
            if (Set != nullptr) {
                Set->uvTexSizeX = t->rtSizeX;
                Set->uvTexSizeY = t->rtSizeY;
            }
            AppOptions::TexSizeX = std::max(AppOptions::TexSizeX, Row.TEXTURE_SIZE_X);
            AppOptions::TexSizeY = std::max(AppOptions::TexSizeY, Row.TEXTURE_SIZE_Y);
        }
    }
    // Applies after Cancel as well. The clamp comes before the shifts and keeps the export size
    // between 512 and 8192.
    if (WholeSize) {
        r.TEXTURE_SIZE_X = std::max(0, std::min(r.TEXTURE_SIZE_X, LargestSizeIndex));
        r.TEXTURE_SIZE_Y = std::max(0, std::min(r.TEXTURE_SIZE_Y, LargestSizeIndex));
        Mesh->ExportSizeX = 512 << r.TEXTURE_SIZE_X;
        Mesh->ExportSizeY = 512 << r.TEXTURE_SIZE_Y;
        AppOptions::TexSizeX = r.TEXTURE_SIZE_X;
        AppOptions::TexSizeY = r.TEXTURE_SIZE_Y;
    }
    WriteOutputs(r, AskAboutUV_class::AUTO_SMOOTH_LIMIT_ANGLE, Mapping, AutoSmooth, Angle, Preserve, Polygons);
    UvSmooth = r.UvSmoothType;
    if (comms::cMeshIO::m_SwapYZ != SwapWas) {
        Mesh->SwapYZ();
    }
    if (!Ok) {
        return -1;
    }
    // Mapping 0 with smoothing gives 1 + 8 = 9, a full unwrap with smoothing 3 + 8 = 11. The
    // mapping part is at most 3, so it does not run into the higher bits.
    return (r.UV_MAPPING_TYPE + 1) + 8 * (r.SMOOTH_OBJECT ? 1 : 0) + 32 * r.SmoothMethod;
}

// There is no UV mapping to report, so the low three bits stay zero: 8 with smoothing, 0 without.
// FillImportEnums is not needed, since the record uses just POLS_ENUM, filled by BeginDialog, and
// PTTSIZE, filled on registration. No render targets are made here.
int AskAboutUV_PTEX(float &Resolution, bool &AutoSmooth, float &Angle, bool &Preserve, int &Polygons,
                    int &UvSmooth, PolyMesh *Mesh) {
    const int DefaultLevel = BeginDialog(Polygons, Mesh);
    if (DefaultLevel < 0) {
        return -1;
    }
    AskAboutUV_Ptex r;
    r.RegisterMembers();
    r.IsSceneMesh = Mesh == &PMS;
    r.MeshSnapping = Mesh->SnapSubdVertices;
    r.MESH_RESOLUTION = AppOptions::MillionsOfPolygons;
    r.CARCASS_RES = DefaultLevel;
    r.SMOOTH_OBJECT = true;
    const bool SwapWas = comms::cMeshIO::m_SwapYZ;
    const bool Ok = Answer("PTEX_IMPORTING_HEADER", "OBJ_READING", &r) == 1;
    if (r.WeldVertices) {
        Mesh->WeldVertices();
    }
    if (Ok) {
        if (r.InvertNormals) {
            ReverseFaceCorners(*Mesh);
        }
        AppOptions::TexSizeX = AppOptions::TexSizeY = 0;
        AppOptions::MillionsOfPolygons = r.MESH_RESOLUTION;
    }
    WriteOutputs(r, AskAboutUV_Ptex::AUTO_SMOOTH_LIMIT_ANGLE, Resolution, AutoSmooth, Angle, Preserve, Polygons);
    UvSmooth = 0;
    if (comms::cMeshIO::m_SwapYZ != SwapWas) {
        Mesh->SwapYZ();
    }
    if (!Ok) {
        return -1;
    }
    return 8 * (r.SMOOTH_OBJECT ? 1 : 0) + 32 * r.SmoothMethod;
}

// Plain assignments that keep no earlier hook, so repeating the call does no harm.
void AskAboutUV_InstallHooks() {
    MeshImport_Services::AskAboutUV = AdaptUV;
    MeshImport_Services::AskAboutUV_PTEX = AdaptPtex;
    MeshImport_Services::ShowMessage = ShowImportMessage;
    ImportDP_Services::EditSettings = EditImportSettings;
    ImportDP_Services::AskYesNo = Ask;
    ImportDP_Services::SetTextureSize = KeepTextureSize;
}

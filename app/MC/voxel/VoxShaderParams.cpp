/*
 * Binds a voxel object to a shader: a name yields a folder, the folder's variables file yields the
 * user parameters, and these with the global shader state yield the defines the program is built
 * with. AssignShader does this work and caches the ids; Activate then sends the current values for
 * drawing, so it has nothing to do before a successful assignment. Each binding has its own
 * parameter list, while programs and textures are shared by id, which is why all bindings are
 * unlinked before any is assigned again. The editor changes the list in memory and can write it
 * back to the folder, and the hooks at the end let the voxel store save and restore a binding as a
 * name plus XML text.
 */
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/MC/voxel/VoxToolSettings.h"

#include "ClassEngine/Resfile.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/pens/TexturePattern.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RgbaImage.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/TextManager.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageIO.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"

#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

using comms::cLog;
using comms::cStr;
using comms::cVec4;
using namespace recordmembers;

float GlobalLMod = 1.0f;
int ShadowTextureID = -1;
int DepthTexureID = -1;
float Global_Shadow_Value = 0.25f;

namespace {

const char *const DefaultShader = "mcubes";
const char *const FallbackShader = "Custom/Default/mcubes";
constexpr int MaxFolderBytes = 200;

// The order follows Kind: position k is registered as enumeration value k, so a name and its Kind
// value have to move together.
const char *const KindNames[ExShaderParam::KindCount] = {"float",     "float3",     "float4",    "slider01",
                                                         "slider010", "slider0100", "slider-11", "texture",
                                                         "method",    "float_bool", "define"};

// The slider records of the four slider kinds: minimum, maximum, 1, display scale 1, not inverted.
CtrlFSliderParams Range01{0, 1, 1, 1, 0};
CtrlFSliderParams Range010{0, 10, 1, 1, 0};
CtrlFSliderParams Range0100{0, 100, 1, 1, 0};
CtrlFSliderParams RangeM11{-1, 1, 1, 1, 0};

// Shifting 2 instead of 1 leaves bit 0 unused by the kinds: Float gives 2, Texture (7) gives 256,
// Define (10) gives 2048. GetClassMask must compute the same value for Type, or a parameter would
// lose its rows.
constexpr unsigned ParamTypeMask(ExShaderParam::Kind k) { return 2u << k; }

// The mask ties a separator to one kind, so a parameter shows only the layout row that belongs to
// its own type.
void Separator(BaseClass *Owner, const char *Code, unsigned int MaskBits) {
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    reg_auto(Owner, GDLM, Code, nullptr, MaskBits);
}

// The class must be known by name before a file can add its elements.
void RegisterParamClass() {
    static bool Done = false;
    if (!Done) {
        // Set before the sample is built, so a nested call during registration returns at once.
        // The sample itself is needed only while reg_class runs.
        Done = true;
        ExShaderParam Sample;
        reg_class(&Sample, nullptr);
    }
}

// An accepted ID is pasted into a "#define" line, where a blank or a newline would change what the
// line defines. The explicit ASCII ranges do not depend on the locale: "USE_AO2" passes, while
// "2SIDED", "A B", the empty string and null are refused.
bool IsIdentifier(const char *s) {
    if (s == nullptr || !((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z') || *s == '_')) {
        return false;
    }
    for (; *s != 0; s++) {
        const char c = *s;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

// Folder brings its own trailing slash: "" gives "Shaders/Variables.xml" and "Custom/Default/"
// gives "Shaders/Custom/Default/Variables.xml".
cStr VariablesPath(const DString &Folder) { return cStr::Format("Shaders/%sVariables.xml", Folder.cpchar()); }

// Moves the elements of From to the end of To (From ends empty, nothing deleted).
void MoveParams(ClassArray<ExShaderParam> &From, ClassArray<ExShaderParam> &To) {
    for (int i = 0; i < From.Count(); i++) {
        // A negative result means To did not take the element, which would then have no owner, so
        // it is deleted here.
        if (To.Add(From[i]) < 0) {
            delete From[i];
        }
    }
    // The base class's Clear only forgets the pointers. Deleting the elements here would leave To
    // with dangling ones.
    static_cast<DynArray<ExShaderParam *> &>(From).Clear();
}

// Compares position by position, so "a, b" and "b, a" differ. Two empty lists are the same, and a
// null element on either side counts as a difference.
bool SameIDs(ClassArray<ExShaderParam> &a, ClassArray<ExShaderParam> &b) {
    if (a.Count() != b.Count()) {
        return false;
    }
    for (int i = 0; i < a.Count(); i++) {
        if (a[i] == nullptr || b[i] == nullptr || std::strcmp(a[i]->ID.cpchar(), b[i]->ID.cpchar()) != 0) {
            return false;
        }
    }
    return true;
}

int SamplerOf(int Program, const char *Name) { return comms::cRender::GetSamplerID(Program, Name); }

} // namespace

// ---- names

bool IsVoxShaderName(const char *Name) {
    if (Name == nullptr) {
        return false;
    }
    if (std::strcmp(Name, DefaultShader) == 0) {
        return true;
    }
    static const char Prefix[] = "Custom/", Suffix[] = "/mcubes";
    const size_t n = std::strlen(Name), p = sizeof Prefix - 1, s = sizeof Suffix - 1;
    // The length test comes first because it keeps Name + n - s inside the string. It also refuses
    // an empty folder: "Custom//mcubes" has 14 bytes, exactly 7 + 7.
    if (n <= p + s || std::strncmp(Name, Prefix, p) != 0 || std::strcmp(Name + n - s, Suffix) != 0) {
        return false;
    }
    const size_t Folder = n - p - s;
    if (Folder > size_t(MaxFolderBytes)) {
        return false;
    }
    for (size_t i = p; i < p + Folder; i++) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 folder names, do not turn negative and
        // fall under the control byte test.
        const unsigned char c = static_cast<unsigned char>(Name[i]);
        // Name[i + 1] stays in bounds, since after the last folder byte it reads the '/' of the
        // suffix. A single dot is fine: "v1.2" passes, "a..b" does not.
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F || (c == '.' && Name[i + 1] == '.')) {
            return false;
        }
    }
    return true;
}

const char *ShaderStateDefines(int State) {
    // The second bit counts only together with the first: 0 and 2 give no defines, 1 gives
    // SHADOWS, 3 gives both. Higher bits are ignored, so 7 acts like 3.
    if ((State & 1) == 0) {
        return "";
    }
    return (State & 2) != 0 ? "#define SHADOWS\n#define AOPASS\n" : "#define SHADOWS\n";
}

// ---- ExShaderParam

void ExShaderParam::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Enumerator *Kinds = ENUM.Get("SHPARAMTYPE");
    // The enumeration is shared by name, so it is filled only while empty; otherwise its entries
    // would be added twice.
    if (Kinds != nullptr && Kinds->GetAmount() == 0) {
        for (int k = 0; k < KindCount; k++) {
            Kinds->Add(KindNames[k], unsigned(k));
        }
    }
    // ID and Type carry no type mask, because the mask of a parameter is itself computed from
    // Type.
    BaseClass::InvisibleMode = true;
    Member<_str>(this, ID, "ID");
    BaseClass::InvisibleMode = true;
    Member<_index>(this, Type, "Type", Kinds);

    // From here the same fields are registered once per kind under different masks. That lets
    // Default serve as a plain number, a slider value or the X of a vector, with only the matching
    // row active.
    Separator(this, "2", ParamTypeMask(Float));
    Member<_str>(this, ShortName, "!ShortName", nullptr, ParamTypeMask(Float));
    Member<_float>(this, Default, "$Default", nullptr, ParamTypeMask(Float));

    Separator(this, "4", ParamTypeMask(Float3));
    Member<_str>(this, ShortName, "!ShortName", nullptr, ParamTypeMask(Float3));
    Member<_float>(this, Default, "$DefaultX", nullptr, ParamTypeMask(Float3));
    Member<_float>(this, DefaultY, "$DefaultY", nullptr, ParamTypeMask(Float3));
    Member<_float>(this, DefaultZ, "$DefaultZ", nullptr, ParamTypeMask(Float3));

    Separator(this, "2", ParamTypeMask(Float4));
    Member<_str>(this, ShortName, "!ShortName", nullptr, ParamTypeMask(Float4));
    Member<_color>(this, DefaultColor, "$Default", nullptr, ParamTypeMask(Float4));

    // Only the table is local; the range records it points to have static storage and outlive the
    // registration.
    const struct {
        Kind k;
        CtrlFSliderParams *Range;
    } Sliders[] = {{Slider01, &Range01}, {Slider010, &Range010}, {Slider0100, &Range0100}, {SliderM11, &RangeM11}};
    for (const auto &s : Sliders) {
        Separator(this, "2", ParamTypeMask(s.k));
        Member<_str>(this, ShortName, "!ShortName", nullptr, ParamTypeMask(s.k));
        Member<CtrlFSlider>(this, Default, "$Default", s.Range, ParamTypeMask(s.k));
    }

    Separator(this, "2", ParamTypeMask(Texture));
    Member<_str>(this, ShortName, "!ShortName", nullptr, ParamTypeMask(Texture));
    RegisterOneMember(_get_method(this, &ExShaderParam::ChooseTexture), this, "ChooseTexture", nullptr,
                      GetClassName(), false, ParamTypeMask(Texture));

    Separator(this, "2", ParamTypeMask(FloatBool));
    Member<_str>(this, ShortName, "!ShortName", nullptr, ParamTypeMask(FloatBool));
    Member<_bool>(this, DefaultBool, "$Default", nullptr, ParamTypeMask(FloatBool));

    // A define takes effect when AssignShader adds its ID to the program text, so changing
    // DefaultBool needs a new assignment to show.
    BaseClass::InvisibleMode = true;
    Member<_str>(this, ShortName, "!ShortName", nullptr, ParamTypeMask(Define));
    BaseClass::InvisibleMode = true;
    Member<_bool>(this, DefaultBool, "$Default", nullptr, ParamTypeMask(Define));
}

// Type can come from a file, so it is checked before the shift; a negative or too large shift
// count would be undefined behaviour.
unsigned int ExShaderParam::GetClassMask() { return Type >= 0 && Type < KindCount ? 2u << Type : 0u; }

void ExShaderParam::ChooseTexture() {
    // The way up has two steps: the parameter's parent is the list, and the list's parent is the
    // binding, set in the VoxShaderParams constructor.
    BaseClass *List = GetParent();
    VoxShaderParams *Owner = List != nullptr ? dynamic_cast<VoxShaderParams *>(List->GetParent()) : nullptr;
    if (Owner == nullptr || Type != Texture) {
        return;
    }
    // The rank is zero-based, so 0 to 7 stand for the files CustomSampler1 to CustomSampler8.
    if (TextureIndex < 0 || TextureIndex >= 8) {
        cLog::Warning("Shader texture \"%s\": only eight custom textures exist", ID.cpchar());
        return;
    }
    // The duplicate offer is prepared but not shown; its answer would change nothing.
    NewShaderParams Offer;
    Offer.NewShaderName.Assign(Owner->ShaderName);
    Offer.NewShaderName.Add("_copy");
    const int Answer = ShowModalMessageBox(TextManager::GetText("AskDuplicateShader"), " ", StdButtons::OkCancel(), 1,
                                           nullptr, nullptr, nullptr, 0);
    if (Answer != 1) {
        return;
    }
    DString Folder;
    // "TEXFLD" is the key of the remembered folder. It is updated only after a file was chosen, so
    // Cancel keeps the earlier one.
    ButtonManagerHooks::RememFolderState("TEXFLD", Folder);
    OpenFileDialog Dialog;
    // The program's standard image filter.
    Dialog.AddFilter("tga,bmp,png,jpg,dds,tif,tiff,exr - files", "*.tga;*.bmp;*.png;*.jpg;*.dds;*.tif;*.tiff;*.exr");
    Dialog.SetDefaultExtension("jpg");
    Dialog.FilePath = Folder.cpchar();
    if (!cVoxel_Services::ShowFileDialog(Dialog)) {
        return;
    }
    const cStr Chosen(Dialog.GetFilePath());
    ButtonManagerHooks::MemFolderState("TEXFLD", DString(Chosen.GetFilePath().ToCharPtr()));

    // The first texture parameter (rank 0) of "Custom/Default/mcubes" writes
    // "Shaders/Custom/Default/CustomSampler1.dds".
    const cStr Target =
        cStr::Format("Shaders/%sCustomSampler%d.dds", Owner->FolderPart().cpchar(), int(TextureIndex) + 1);
    // Textures are looked up by name, so the loaded one is deleted before its file changes;
    // otherwise the lookup at the end could return the old picture.
    const int Old = IRS->GetTextureID(Target.ToCharPtr(), false);
    if (Old >= 0) {
        IRS->DeleteTexture(Old);
    }
    // A DDS file is copied byte for byte, which keeps its format as it is; other images are
    // decoded, brought to power-of-two size and saved as DDS. In both branches saving is tried
    // only after loading worked, so an unreadable source leaves the old file in place.
    if (strcasecmp(Chosen.GetFileExtension().ToCharPtr(), "dds") == 0) {
        comms::cFile Bytes;
        if (!comms::cIO::LoadFile(Chosen.ToCharPtr(), &Bytes, true) ||
            !comms::cIO::SaveFile(Target.ToCharPtr(), Bytes, false, true)) {
            cLog::Warning("Shader texture \"%s\" was not replaced", Target.ToCharPtr());
        }
    } else {
        comms::cImage Image;
        if (!LoadRgbaImage(Image, Chosen.ToCharPtr()) || !Image.MakePowerOfTwo() ||
            !comms::SaveImage(Target.ToCharPtr(), Image)) {
            cLog::Warning("Shader texture \"%s\" was not replaced by \"%s\"", Target.ToCharPtr(), Chosen.ToCharPtr());
        }
    }
    // Runs after a failure too: the old texture was already deleted above, so the file that
    // remains has to be loaded again.
    IRS->GetTextureID(Target.ToCharPtr(), false);
}

// ---- NewShaderParams

void NewShaderParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    // Mask 3 covers both results of GetClassMask, so the switch is present in either state, while
    // the name needs mask 1 and appears only once the switch is set.
    Member<_bool>(this, DuplicateShader, "DuplicateShader", nullptr, 3);
    Member<_str>(this, NewShaderName, "NewShaderName", nullptr, 1);
}

// ---- VoxShaderParams

VoxShaderParams::VoxShaderParams() { ExParams.SetParent(this); }

void VoxShaderParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<ClassArray<ExShaderParam>>(this, ExParams, "ExParams");
}

DString VoxShaderParams::FolderPart() const {
    DString Folder(ShaderName);
    const char *s = Folder.cpchar();
    const char *Last = std::strrchr(s, '/');
    // For "Custom/Default/mcubes" the last '/' is at index 14, so 15 bytes remain:
    // "Custom/Default/". "mcubes" has no slash and gives the empty string.
    Folder.Limit(Last != nullptr ? int(Last - s) + 1 : 0);
    return Folder;
}

// The steps depend on each other: the name gives the folder, the folder gives the parameters,
// their defines go into the program, and the ids can be asked only of a finished program.
void VoxShaderParams::AssignShader(const char *Name) {
    const bool Reload = Name == nullptr;
    // A copy, so Name may point into this binding's own ShaderName, which is overwritten below.
    DString Wanted(Reload ? ShaderName.cpchar() : Name);
    if (!IsVoxShaderName(Wanted.cpchar())) {
        cLog::Warning("Voxel shader name \"%.64s\" is not a shader of the library; \"mcubes\" is used",
                      Wanted.cpchar());
        Wanted.Assign(DefaultShader);
    }
    cStr Defines(ShaderStateDefines(VoxToolSettings::ShadersState));
    ShaderName.Assign(Wanted);
    RegisterParamClass();
    const cStr Variables = VariablesPath(FolderPart());
    if (!Reload) {
        ExParams.DeleteAll();
        ExParams.ReadFromFile(comms::cIO::ResolveReadPath(Variables.ToCharPtr()).ToCharPtr());
    } else {
        // The file is read into a separate list so that the user's values can survive. If the IDs
        // match, the current list is left alone; if not, also when the file yields nothing, the
        // old values are dropped.
        ClassArray<ExShaderParam> Fresh;
        Fresh.ReadFromFile(comms::cIO::ResolveReadPath(Variables.ToCharPtr()).ToCharPtr());
        if (!SameIDs(Fresh, ExParams)) {
            ExParams.DeleteAll();
            MoveParams(Fresh, ExParams);
        }
    }
    for (int i = 0; i < ExParams.Count(); i++) {
        const ExShaderParam *p = ExParams[i];
        // Only defines that are switched on reach the program text; one that is off leaves no
        // trace in it.
        if (p == nullptr || p->Type != ExShaderParam::Define || !p->DefaultBool) {
            continue;
        }
        if (!IsIdentifier(p->ID.cpchar())) {
            cLog::Warning("Voxel shader \"%s\": define \"%.64s\" is not a name and is left out", ShaderName.cpchar(),
                          p->ID.cpchar());
            continue;
        }
        Defines.Append(cStr::Format("#define %s\n", p->ID.cpchar()));
    }
    ShaderID = IRS->GetShaderID(ShaderName.cpchar(), comms::cVertex::PositionNormal::FormatID, Defines.ToCharPtr());
    if (ShaderID == -1) {
        if (std::strcmp(ShaderName.cpchar(), FallbackShader) != 0) {
            cLog::Warning("Voxel shader \"%s\" did not build; \"%s\" is used", ShaderName.cpchar(), FallbackShader);
            // The recursion is one level deep, because the nested call runs with FallbackShader
            // and a second failure ends at the test above. The nested call also replaces the name
            // and the parameter list, so both match the program in use.
            AssignShader(FallbackShader);
        }
        return;
    }
    // Publishes the default program's id for the display meshes; UnlinkShader withdraws it when
    // that program is freed.
    if (std::strcmp(ShaderName.cpchar(), DefaultShader) == 0) {
        GlobalMCubesShaders = ShaderID;
    }
    IRS->SetShader(ShaderID);
    ShadowSamplerID = SamplerOf(ShaderID, "ShadowSampler");
    CustomSampler3ID = SamplerOf(ShaderID, "CustomSampler3");
    DepthSamplerID = SamplerOf(ShaderID, "DepthSampler");
    const DString Folder = FolderPart();
    for (int k = 1; k <= 8; k++) {
        const cStr File = cStr::Format("Shaders/%sCustomSampler%d.dds", Folder.cpchar(), k);
        // A folder keeps only the samplers its shader reads; an absent one is no fault.
        const unsigned Probe = RReset(File.ToCharPtr());
        // The file is opened only to learn whether it exists. Storing -1 matters as well: it drops
        // the id left by the previous shader, whose folder may have had this sampler.
        if (Probe == 0xffffffffu) {
            CustomTextures[k - 1] = -1;
            continue;
        }
        RClose(Probe);
        CustomTextures[k - 1] = IRS->GetTextureID(File.ToCharPtr(), false);
    }
    // Comes after the list is settled, since both paths above may have put in new elements with
    // unset ranks.
    EnumTextures();
    HasDepthSampler = DepthSamplerID != -1;
    DuVarID = IRS->GetShaderVarID(ShaderID, "du");
    DvVarID = IRS->GetShaderVarID(ShaderID, "dv");
    LDirVarID = IRS->GetShaderVarID(ShaderID, "LDir");
    LDirAVarID = IRS->GetShaderVarID(ShaderID, "LDirA");
    LightColorVarID = IRS->GetShaderVarID(ShaderID, "LightColor");
    LocalViewPosVarID = IRS->GetShaderVarID(ShaderID, "g_LocalViewPos");
    ShadowMinVarID = IRS->GetShaderVarID(ShaderID, "ShadowMin");
    ShadowTMVarID = IRS->GetShaderVarID(ShaderID, "ShadowTM");
}

// Saves a lookup by name for each parameter on each Activate. Position alone is not enough for a
// hit: the stored ID must match too, so a changed list corrects its entries one by one.
int VoxShaderParams::VarIDOf(int Index, const char *ID, bool Keep) {
    const size_t i = size_t(Index);
    if (Keep && i < FoundVars.size() && std::strcmp(FoundVars[i].ID.c_str(), ID) == 0) {
        return FoundVars[i].VarID;
    }
    const int VarID = IRS->GetShaderVarID(ShaderID, ID);
    // Entries are stored only without gaps. After a null element at position 0, index 1 is beyond
    // the empty cache and is looked up anew each time instead of being stored.
    if (Keep && i <= FoundVars.size()) {
        if (i == FoundVars.size()) {
            FoundVars.emplace_back();
        }
        FoundVars[i].ID = ID;
        FoundVars[i].VarID = VarID;
    }
    return VarID;
}

void VoxShaderParams::Activate() {
    if (ShaderID == -1) {
        return;
    }
    const int Version = comms::cRender::GetShadersVersion(), Generation = comms::cRender::GetGeneration();
    // Uniform ids belong to one build of one program, so a change of version, backend start or
    // program empties the cache. A negative version gives nothing to compare with; then the cache
    // is cleared each time and VarIDOf is told not to keep anything.
    if (Version < 0 || Version != FoundVersion || Generation != FoundGeneration || ShaderID != FoundShader) {
        FoundVars.clear();
        FoundVersion = Version;
        FoundGeneration = Generation;
        FoundShader = ShaderID;
    }
    IRS->SetShader(ShaderID);
    // The slots are global and used by whichever binding is active, so all eight are written, -1
    // included, or textures of the previous shader would stay in them.
    for (int k = 0; k < 8; k++) {
        UserSamplerTes[k] = CustomTextures[k];
    }
    // The light factor scales the common level: 1.0 sends 1.69, the highlight's 1.2 sends 2.028.
    SetShaderDefaults(ShaderID, GlobalLMod * 1.69f);
    if (ShadowSamplerID != -1 && ShadowTextureID != -1) {
        comms::cRender::SetTexture(ShadowSamplerID, ShadowTextureID);
    }
    if (DepthSamplerID != -1 && DepthTexureID != -1) {
        comms::cRender::SetTexture(DepthSamplerID, DepthTexureID);
    }
    if (ShadowMinVarID != -1) {
        IRS->SetShaderVar(ShaderID, ShadowMinVarID, Global_Shadow_Value);
    }
    for (int i = 0; i < ExParams.Count(); i++) {
        ExShaderParam *p = ExParams[i];
        if (p == nullptr) {
            continue;
        }
        p->VarID = VarIDOf(i, p->ID.cpchar(), Version >= 0);
        if (p->VarID == -1) {
            continue;
        }
        switch (p->Type) {
        case ExShaderParam::Float3:
            IRS->SetShaderVar(ShaderID, p->VarID, cVec4(p->Default, p->DefaultY, p->DefaultZ, p->DefaultW));
            break;
        case ExShaderParam::Float4: {
            const uint32_t c = p->DefaultColor;
            // The bytes go out in the order red, green, blue, alpha: the default 0xFF808080
            // becomes about 0.502 three times and 1.0.
            IRS->SetShaderVar(ShaderID, p->VarID,
                              cVec4(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                    float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f));
            break;
        }
        case ExShaderParam::FloatBool:
            IRS->SetShaderVar(ShaderID, p->VarID, p->Default);
            IRS->SetShaderVar(ShaderID, p->VarID, p->DefaultBool ? 1.0f : 0.0f);
            break;
        default:
            // Kinds without a case of their own are sent as one float. The range test skips a Type
            // that a file set outside the enumeration.
            if (p->Type >= 0 && p->Type < ExShaderParam::KindCount) {
                IRS->SetShaderVar(ShaderID, p->VarID, p->Default);
            }
            break;
        }
    }
}

void VoxShaderParams::CopyTo(VoxShaderParams &Dst) const {
    // Without this test DeleteAll below would empty the list that is about to be copied.
    if (&Dst == this) {
        return;
    }
    Dst.ShaderName.Assign(ShaderName);
    // Only ids are copied, so unlinking either binding releases what the other draws with.
    // FoundVars is left out because Dst's own cache notices a changed ShaderID by itself.
    Dst.ShaderID = ShaderID;
    for (int k = 0; k < 8; k++) {
        Dst.CustomTextures[k] = CustomTextures[k];
    }
    Dst.ShadowSamplerID = ShadowSamplerID;
    Dst.DepthSamplerID = DepthSamplerID;
    Dst.CustomSampler3ID = CustomSampler3ID;
    Dst.DuVarID = DuVarID;
    Dst.DvVarID = DvVarID;
    Dst.LDirAVarID = LDirAVarID;
    Dst.LDirVarID = LDirVarID;
    Dst.LocalViewPosVarID = LocalViewPosVarID;
    Dst.ShadowMinVarID = ShadowMinVarID;
    Dst.ShadowTMVarID = ShadowTMVarID;
    Dst.LightColorVarID = LightColorVarID;
    Dst.HasDepthSampler = HasDepthSampler;
    Dst.ExParams.DeleteAll();
    for (int i = 0; i < ExParams.Count(); i++) {
        const ExShaderParam *p = ExParams[i];
        if (p == nullptr) {
            continue;
        }
        // Every field, the texture rank included, so that the copy's texture buttons write
        // the same files.
        ExShaderParam *e = new (std::nothrow) ExShaderParam(*p);
        if (e != nullptr && Dst.ExParams.Add(e) < 0) {
            delete e;
        }
    }
}

void VoxShaderParams::EnumTextures() {
    int n = 0;
    for (int i = 0; i < ExParams.Count(); i++) {
        if (ExShaderParam *p = ExParams[i]; p != nullptr) {
            // The rank is stored before counting, so the list float, texture, slider, texture gets
            // 0, 0, 1, 1, and the second texture belongs to CustomSampler2.dds.
            p->TextureIndex = n;
            n += p->Type == ExShaderParam::Texture ? 1 : 0;
        }
    }
}

void VoxShaderParams::UnlinkShader() {
    // By reference, so each released id becomes -1 and a second call does not delete it again.
    for (int &t : CustomTextures) {
        if (t != -1) {
            IRS->DeleteTexture(t);
            t = -1;
        }
    }
    if (ShaderID != -1) {
        comms::cRender::FreeShader(ShaderID);
        if (GlobalMCubesShaders == ShaderID) {
            GlobalMCubesShaders = -1; // the display meshes load theirs again
        }
    }
}

void VoxShaderParams::Edit(bool Permanent) {
    const bool Incremental = VoxToolSettings::IncrementalRender;
    // Off while the modal box is open and restored at the end; a new early return in between would
    // leave it off for the whole program.
    VoxToolSettings::IncrementalRender = false;
    if (ExParams.Count() == 0) {
        // An empty list never reaches the writing branch, so it cannot replace the variables file.
        ShowModalMessageBox(TextManager::GetText("NoParamsToEdit"), " ", StdButtons::OkCancel(), 0, &ExParams,
                            nullptr, nullptr, 0);
    } else if (ShowModalMessageBox("", " ", StdButtons::OkCancel(), 0, &ExParams, nullptr, nullptr, 0) == 1 &&
               Permanent) {
        // The box works on ExParams itself, so Permanent decides only whether the values also go
        // to the file.
        const cStr Variables = VariablesPath(FolderPart());
        if (!ExParams.WriteToFile(comms::cIO::ResolveWritePath(Variables.ToCharPtr(), true).ToCharPtr())) {
            cLog::Warning("Voxel shader parameters were not written to \"%s\"", Variables.ToCharPtr());
        }
    }
    VoxToolSettings::IncrementalRender = Incremental;
}

// ---- free functions

void setShColor(int Program, uint32_t Color) {
    const int Id = IRS->GetShaderVarID(Program, "Color");
    if (Id != -1) {
        // The divisor is 260100, so a full byte of 255 is sent as 1/1020, about 0.00098.
        const float k = 1.0f / (255.0f * 1020.0f);
        IRS->SetShaderVar(Program, Id,
                          cVec4(float((Color >> 16) & 0xFF) * k, float((Color >> 8) & 0xFF) * k,
                                float(Color & 0xFF) * k, 1.0f));
    }
    SetShaderDefaults(Program, 1.69f);
}

uint32_t GetAvgColor(const char *File) {
    TexturePattern Pattern;
    if (!Pattern.LoadTexture(File, false) || Pattern.Texels == nullptr) {
        return 0xFFFFFFFFu;
    }
    const int w = Pattern.getWidth(), h = Pattern.getHeight();
    // A width of 512 gives centre 256 and radius 196 (196.9 cut off). The centre is taken from the
    // width for y as well, so an image of little height simply cuts the disc.
    const int a = w / 2;
    const int r = int(float(a) / 1.3f);
    double Sum[4] = {0, 0, 0, 0};
    int Count = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const int dx = x - a, dy = y - a;
            if (dx * dx + dy * dy >= r * r) {
                continue;
            }
            const uint32_t c = Pattern.Texels[size_t(y) * size_t(w) + size_t(x)];
            for (int ch = 0; ch < 4; ch++) {
                Sum[ch] += double((c >> (8 * ch)) & 0xFF);
            }
            Count++;
        }
    }
    // Widths below 4 end here: width 3 gives a = 1 and a radius of 0.77, cut to 0, and the strict
    // distance test then admits no pixel. Width 4 has radius 1 and takes just the centre.
    if (Count == 0) {
        return 0xFFFFFFFFu;
    }
    uint32_t Out = 0xFF000000u;
    for (int ch = 0; ch < 3; ch++) {
        // A mean of bytes is at most 255, so the rounded value fits its eight bits and cannot
        // spill into the next channel. The summed alpha is not used.
        Out |= uint32_t(std::lround(Sum[ch] / Count)) << (8 * ch);
    }
    return Out;
}

// ---- the voxel store's services

namespace {

// The text belongs to the binding, so the pointer should not be kept across an AssignShader.
const char *StoredShaderName(VolumeObject *Volume) { return Volume->Shader.ShaderName.cpchar(); }

bool StoredShaderText(VolumeObject *Volume, DString &Text) {
    VoxShaderParams &s = Volume->Shader;
    // False leaves Text untouched. The XML holds only the parameter list, as ShaderName is not
    // reflected; the name travels through StoredShaderName.
    if (s.ExParams.Count() == 0) {
        return false;
    }
    xmlQuote Root("VoxShaderParams");
    s.Save(Root, &s, nullptr);
    Text.Clear();
    Root.GetXMLSource(&Text, 0);
    return true;
}

void AssignStoredShader(VolumeObject *Volume, const char *Name) { Volume->Shader.AssignShader(Name); }

// Meant to follow the assignment of the name: it replaces the list AssignShader read from the
// variables file and leaves the program and its ids alone.
void LoadStoredShaderText(VolumeObject *Volume, const char *Text) {
    RegisterParamClass();
    xmlQuote Root;
    // Unusable text returns before the list is touched, so the current values stay.
    if (Text == nullptr || Root.Load(Text) <= 0 || Root.GetNSubQuotes() == 0) {
        return;
    }
    VoxShaderParams &s = Volume->Shader;
    ClassArray<ExShaderParam> Kept;
    // Set aside rather than deleted, so that they can be put back if the text yields no parameter.
    MoveParams(s.ExParams, Kept);
    ErrorPager Silent;
    s.Load(Root, &s, &Silent, nullptr);
    if (s.ExParams.Count() == 0) {
        MoveParams(Kept, s.ExParams); // nothing readable: the file's values stay
    }
    // The texture rank is not among the reflected members, so loaded elements have to be numbered
    // again.
    s.EnumTextures();
}

} // namespace

void VoxShaderParams_InstallHooks() {
    cVoxelStore_Services::ShaderName = StoredShaderName;
    cVoxelStore_Services::ShaderText = StoredShaderText;
    cVoxelStore_Services::AssignShader = AssignStoredShader;
    cVoxelStore_Services::LoadShaderText = LoadStoredShaderText;
}

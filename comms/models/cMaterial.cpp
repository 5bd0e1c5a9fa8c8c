/*
 * Implements the material kinds: their defaults, the members they show to the class system, their
 * textures and their imports. A textured kind starts with ids of -1; Create makes the textures
 * once, ReCreate frees and remakes them from the slots' files, and Free returns the ids to -1.
 * Imports go through cMaterial_Import and remake the textures when something was imported. Decals
 * also animate colour and texture offset by the time since their last ReCreate. The classes are
 * registered together, with the shared base ahead of the kinds built on it.
 */
#include "comms/models/cMaterial.h"

#include "comms/core/cIO.h"
#include "comms/core/cMath.h"
#include "comms/image/cImage.h"
#include "comms/models/cMaterials.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"

#include <cmath>

namespace comms {

namespace {

// Indexed by GetType(), so the order has to follow the type numbers, and the range test in
// ToString has to follow the size.
const char *const TypeNames[6] = {"None", "Bump", "Cartoon", "Glass", "Decal", "Interface"};

// The sampler states, each made once per process.
int SamplerState_TrilinearWrap() {
    // The static is set on the first call; later calls return the same id without asking the
    // renderer again.
    static int SamplerState_TrilinearWrap = cRender::GetSamplerStateID(
        cFilter::TrilinearAniso, cAddressMode::Wrap, cAddressMode::Wrap, cAddressMode::Wrap);
    return SamplerState_TrilinearWrap;
}
int SamplerState_LinearClamp() {
    // Clamping makes coordinates outside 0 to 1 take the border texel instead of coming round to
    // the opposite side. The cartoon material's DiffuseWarp uses this.
    static int SamplerState_LinearClamp =
        cRender::GetSamplerStateID(cFilter::Linear, cAddressMode::Clamp, cAddressMode::Clamp, cAddressMode::Clamp);
    return SamplerState_LinearClamp;
}
int SamplerState_LinearWrap() {
    // Used for interface maps, which are imported without mipmaps.
    static int SamplerState_LinearWrap =
        cRender::GetSamplerStateID(cFilter::Linear, cAddressMode::Wrap, cAddressMode::Wrap, cAddressMode::Wrap);
    return SamplerState_LinearWrap;
}

// A texture of the slot's file; -1 when it is empty or cannot be read. The sampler state is
// asked for only when there is an image, so that it is made while a renderer exists.
int MakeTexture(const cImageSwatchFile &Slot, int (*SamplerState)()) {
    if (Slot.File.IsEmpty()) {
        return -1;
    }
    cImage Image;
    // An unreadable file ends like an empty slot, so callers need to handle just the one value -1.
    if (!cIO::LoadImage(Slot.File.ToCharPtr(), &Image)) {
        return -1;
    }
    return cRender::AddTexture(Image, SamplerState());
}

void FreeTextureID(int *ID) {
    // Resetting the id through the pointer makes a second call do nothing, so a texture is not
    // released twice.
    if (*ID != -1) {
        cRender::FreeTexture(*ID);
        *ID = -1;
    }
}

cColor Modulated(const cColorEdit &Edit) {
    // Element 0 is the slider's value; 1 and 2 are its limits. Alpha is scaled too: (0.4, 0.4, 1,
    // 1) at 0.5 gives (0.2, 0.2, 0.5, 0.5). The result is not clamped.
    const float m = Edit.Modulator[0];
    return cColor(Edit.Color.r * m, Edit.Color.g * m, Edit.Color.b * m, Edit.Color.a * m);
}

cColor Lerp(const cColor &a, const cColor &b, float s) {
    // An s of 0 gives a and 1 gives b; s itself is not limited to that range.
    return cColor(a.r + (b.r - a.r) * s, a.g + (b.g - a.g) * s, a.b + (b.b - a.b) * s, a.a + (b.a - a.a) * s);
}

// Fills the value, minimum and maximum of a slider in that order. Value is stored as given, so it
// should lie within the limits.
void SetRanged(float *Ranged, float Value, float Min, float Max) {
    Ranged[0] = Value;
    Ranged[1] = Min;
    Ranged[2] = Max;
}

// Makes sure the embedded member classes have prototypes before a material registers them,
// so that registering them now cannot use up a mode byte meant for the material's member.
void RegisterEmbeddedClasses() {
    cClass_GetClassMember<cColorEdit>(nullptr, "cColorEdit");
    cClass_GetClassMember<cImageSwatchFile>(nullptr, "cImageSwatchFile");
}

void RegBaseMembers(cClass *Kind) {
    // Takes the shared members from the cMaterial prototype. The derived kinds call this before
    // listing members of their own.
    cClass_RegParent(Kind, cClass_GetClassMember<cMaterial>(nullptr, "cMaterial"));
}

// The bump and cartoon materials' shared import options.
void ResetImportOptions(bool *DiffuseKeepAlpha, bool *NormalKeepAlpha, bool *InvertGreen, float *ScaleZ,
                        bool *HeightAsAlpha) {
    *DiffuseKeepAlpha = true;
    *NormalKeepAlpha = false;
    *InvertGreen = false;
    *ScaleZ = 1.0f;
    *HeightAsAlpha = false;
}

// The import of a bump or cartoon material: its options and its two slots.
template <class T> bool ImportInto(T *Material, cMaterial::ImportType::Enum Type) {
    // A template because the two materials have fields of the same names but do not inherit them
    // from a common class. A new option has to exist in both.
    cMaterial_ImportArgs Args;
    Args.Type = Type;
    Args.DiffuseMapKeepAlpha = Material->ImportDiffuseMapKeepAlpha;
    Args.DiffuseMapMipMaps = true;
    Args.NormalMapKeepAlpha = Material->ImportNormalMapKeepAlpha;
    Args.NormalMapInvertGreen = Material->ImportNormalMapInvertGreen;
    Args.HeightMapScaleZ = Material->ImportHeightMapScaleZ;
    Args.HeightMapSaveHeightAsAlpha = Material->ImportHeightMapSaveHeightAsAlpha;
    // The slots are passed by address, so the import works on the material's own slots.
    Args.DiffuseMap = &Material->DiffuseMap;
    Args.NormalMap = &Material->NormalMap;
    cMaterial_Import(&Args);
    // False tells the caller to leave the present textures alone.
    return Args.Imported;
}

template <class T> void Register() {
    T Temporary;
    cClass_RegClass<T>(&Temporary, nullptr);
}

} // namespace

// ---- cMaterial ----

void cMaterial::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    RegValue("_cStr", &MaterialName, "MaterialName");
    RegSeparator();
}

// Builds the label shown for a material: the third entry of its parent, named Brick and of type 1,
// reads "3. Brick (Bump)". A nameless one reads "3. (Bump)", and without a parent the number is
// left out.
cStr cMaterial::ToString() {
    cStr Text = MaterialName;
    const int Type = GetType();
    // Keeps a type outside the table from being used as an index; such a material shows its name
    // alone.
    if (Type >= 0 && Type <= 5) {
        if (!Text.IsEmpty()) {
            Text.Append(" ");
        }
        Text.AppendFormat("(%s)", TypeNames[Type]);
    }
    cClass *List = GetParent();
    const int Index = List != nullptr ? List->IndexOf(static_cast<cClass *>(this)) : -1;
    if (Index < 0) {
        return Text;
    }
    // List positions count from 0, the label from 1.
    cStr Shown = cStr::Format("%d", Index + 1);
    Shown.Append(". ");
    Shown.Append(Text.ToCharPtr());
    return Shown;
}

// ---- cMaterial_Bump ----

void cMaterial_Bump::CustomCtor() {
    ResetImportOptions(&ImportDiffuseMapKeepAlpha, &ImportNormalMapKeepAlpha, &ImportNormalMapInvertGreen,
                       &ImportHeightMapScaleZ, &ImportHeightMapSaveHeightAsAlpha);
    Created = false;
    // Must be set before the first Free, which would hand any other value to the renderer as a
    // texture.
    DiffuseMapID = NormalMapID = -1;
}

// The order of these calls is the order the files keep, so members should not be moved around here
// for tidiness.
void cMaterial_Bump::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    RegisterEmbeddedClasses();
    RegBaseMembers(this);
    RegMethod(&cMaterial_Bump::ReCreate, "&cMaterial_Bump::ReCreate");
    RegComposite(DiffuseMapModulator, "DiffuseMapModulator");
    // The mode serves the next composite registered, which is why it is set again directly before
    // each one that needs it. DiffuseMapModulator above is registered without it.
    SimpleMode = 1;
    RegComposite(DiffuseMap, "DiffuseMap");
    RegMethod(&cMaterial_Bump::ImportDiffuseMap, "&cMaterial_Bump::ImportDiffuseMap");
    RegValue("_cBool", &ImportDiffuseMapKeepAlpha, "ImportDiffuseMapKeepAlpha");
    SimpleMode = 1;
    RegComposite(NormalMap, "NormalMap");
    RegMethod(&cMaterial_Bump::ImportHeightMap, "&cMaterial_Bump::ImportHeightMap");
    RegValue("_cFloat", &ImportHeightMapScaleZ, "ImportHeightMapScaleZ");
    RegValue("_cBool", &ImportHeightMapSaveHeightAsAlpha, "ImportHeightMapSaveHeightAsAlpha");
    RegMethod(&cMaterial_Bump::ImportNormalMap, "&cMaterial_Bump::ImportNormalMap");
    RegValue("_cBool", &ImportNormalMapKeepAlpha, "ImportNormalMapKeepAlpha");
    RegValue("_cBool", &ImportNormalMapInvertGreen, "ImportNormalMapInvertGreen");
    RegMethod(&cMaterial_Bump::ImportNormalMapPlusHeightMap, "&cMaterial_Bump::ImportNormalMapPlusHeightMap");
}

void cMaterial_Bump::Create() {
    // Repeated calls cost nothing, but they also do not notice a changed file; ReCreate does that.
    if (!Created) {
        ReCreate();
    }
}

void cMaterial_Bump::ReCreate() {
    // The old textures go first, as their ids are about to be overwritten and could not be
    // released afterwards.
    Free();
    DiffuseMapID = MakeTexture(DiffuseMap, SamplerState_TrilinearWrap);
    NormalMapID = MakeTexture(NormalMap, SamplerState_TrilinearWrap);
    // Set even if a texture came out as -1, so Create does not try a missing file again on each
    // call.
    Created = true;
}

void cMaterial_Bump::Free() {
    FreeTextureID(&DiffuseMapID);
    FreeTextureID(&NormalMapID);
    Created = false;
}

void cMaterial_Bump::ListTextureFiles(cList<cStr> *Files) {
    // Adds to what Files already holds, and an empty slot adds an empty name.
    Files->Add(DiffuseMap.File);
    Files->Add(NormalMap.File);
}

cColor cMaterial_Bump::GetDiffuseMapModulator() const { return Modulated(DiffuseMapModulator); }

void cMaterial_Bump::Import(ImportType::Enum Type) {
    // When nothing was imported the material keeps the textures it has.
    if (ImportInto(this, Type)) {
        ReCreate();
    }
}

// ---- cMaterial_Cartoon ----

void cMaterial_Cartoon::CustomCtor() {
    ResetImportOptions(&ImportDiffuseMapKeepAlpha, &ImportNormalMapKeepAlpha, &ImportNormalMapInvertGreen,
                       &ImportHeightMapScaleZ, &ImportHeightMapSaveHeightAsAlpha);
    // This slot starts with a file, so a new cartoon material tries to load its warp texture
    // without any import.
    DiffuseWarp.File = "Textures/DiffuseWarp.dds";
    Created = false;
    DiffuseMapID = DiffuseWarpID = NormalMapID = -1;
}

void cMaterial_Cartoon::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    RegisterEmbeddedClasses();
    RegBaseMembers(this);
    RegMethod(&cMaterial_Cartoon::ReCreate, "&cMaterial_Cartoon::ReCreate");
    RegComposite(DiffuseMapModulator, "DiffuseMapModulator");
    SimpleMode = 1;
    RegComposite(DiffuseMap, "DiffuseMap");
    RegMethod(&cMaterial_Cartoon::ImportDiffuseMap, "&cMaterial_Cartoon::ImportDiffuseMap");
    RegValue("_cBool", &ImportDiffuseMapKeepAlpha, "ImportDiffuseMapKeepAlpha");
    // Set once for each of the three image slots, since one setting does not carry over to the
    // next.
    SimpleMode = 1;
    RegComposite(DiffuseWarp, "DiffuseWarp");
    SimpleMode = 1;
    RegComposite(NormalMap, "NormalMap");
    RegMethod(&cMaterial_Cartoon::ImportHeightMap, "&cMaterial_Cartoon::ImportHeightMap");
    RegValue("_cFloat", &ImportHeightMapScaleZ, "ImportHeightMapScaleZ");
    RegValue("_cBool", &ImportHeightMapSaveHeightAsAlpha, "ImportHeightMapSaveHeightAsAlpha");
    RegMethod(&cMaterial_Cartoon::ImportNormalMap, "&cMaterial_Cartoon::ImportNormalMap");
    RegValue("_cBool", &ImportNormalMapKeepAlpha, "ImportNormalMapKeepAlpha");
    RegValue("_cBool", &ImportNormalMapInvertGreen, "ImportNormalMapInvertGreen");
    RegMethod(&cMaterial_Cartoon::ImportNormalMapPlusHeightMap, "&cMaterial_Cartoon::ImportNormalMapPlusHeightMap");
}

void cMaterial_Cartoon::Create() {
    if (!Created) {
        ReCreate();
    }
}

void cMaterial_Cartoon::ReCreate() {
    Free();
    DiffuseMapID = MakeTexture(DiffuseMap, SamplerState_TrilinearWrap);
    // The warp is clamped, unlike the two maps around it, which repeat across the surface.
    DiffuseWarpID = MakeTexture(DiffuseWarp, SamplerState_LinearClamp);
    NormalMapID = MakeTexture(NormalMap, SamplerState_TrilinearWrap);
    Created = true;
}

void cMaterial_Cartoon::Free() {
    FreeTextureID(&DiffuseMapID);
    // Every id ReCreate fills needs its line here, or that texture would be lost on the next
    // ReCreate.
    FreeTextureID(&DiffuseWarpID);
    FreeTextureID(&NormalMapID);
    Created = false;
}

void cMaterial_Cartoon::ListTextureFiles(cList<cStr> *Files) {
    Files->Add(DiffuseMap.File);
    Files->Add(DiffuseWarp.File);
    Files->Add(NormalMap.File);
}

cColor cMaterial_Cartoon::GetDiffuseMapModulator() const { return Modulated(DiffuseMapModulator); }

void cMaterial_Cartoon::Import(ImportType::Enum Type) {
    if (ImportInto(this, Type)) {
        ReCreate();
    }
}

// ---- cMaterial_Glass ----

void cMaterial_Glass::CustomCtor() {
    // Sliders are given as value, minimum, maximum. ReflectionDepth below has a range of -2 to 0,
    // so its value is negative or zero.
    SetRanged(RefractionDepth, 0.1f, 0.0f, 1.0f);
    SetRanged(ReflectionDepth, -1.5f, -2.0f, 0.0f);
    Color.Color = cColor(0.4f, 0.4f, 1.0f, 1.0f);
    // A modulator of 1 leaves the colour as it is; the limit of 2 allows doubling it.
    SetRanged(Color.Modulator, 1.0f, 0.0f, 2.0f);
    SetRanged(AmbientCoeff, 0.2f, 0.0f, 1.0f);
    SetRanged(DiffuseCoeff, 3.0f, 0.0f, 5.0f);
    SetRanged(MixRatio, 1.0f, 0.0f, 1.0f);
    Created = false;
}

void cMaterial_Glass::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    RegisterEmbeddedClasses();
    RegBaseMembers(this);
    RegMethod(&cMaterial_Glass::ReCreate, "&cMaterial_Glass::ReCreate");
    SimpleMode = 1;
    RegComposite(Color, "Color");
    // Reflection before refraction, the reverse of the fields: the files keep this order.
    RegValue("_cSliderRangedF", ReflectionDepth, "ReflectionDepth");
    RegValue("_cSliderRangedF", RefractionDepth, "RefractionDepth");
    RegValue("_cSliderRangedF", AmbientCoeff, "AmbientCoeff");
    RegValue("_cSliderRangedF", DiffuseCoeff, "DiffuseCoeff");
    RegValue("_cSliderRangedF", MixRatio, "MixRatio");
}

// With the defaults this is (0.4, 0.4, 1, 1), the plain colour.
cColor cMaterial_Glass::GetColor() const { return Modulated(Color); }

// ---- cMaterial_Decal ----

void cMaterial_Decal::CustomCtor() {
    PeriodSec = 1.0f;
    // Zero periods switch the texture scrolling off; see GetTextureMatrix.
    UPeriodSec = VPeriodSec = 0.0f;
    Created = false;
    DecalMapID = -1;
    StartTime = 0.0f;
}

void cMaterial_Decal::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    RegisterEmbeddedClasses();
    RegBaseMembers(this);
    RegMethod(&cMaterial_Decal::ReCreate, "&cMaterial_Decal::ReCreate");
    SimpleMode = 1;
    RegComposite(DecalMap, "DecalMap");
    RegMethod(&cMaterial_Decal::ImportDecalMap, "&cMaterial_Decal::ImportDecalMap");
    SimpleMode = 1;
    RegComposite(Color0, "Color0");
    SimpleMode = 1;
    RegComposite(Color1, "Color1");
    RegValue("_cFloat", &PeriodSec, "PeriodSec");
    RegMethod(&cMaterial_Decal::SwapColors, "&cMaterial_Decal::SwapColors");
    RegValue("_cFloat", &UPeriodSec, "UPeriodSec");
    RegValue("_cFloat", &VPeriodSec, "VPeriodSec");
}

void cMaterial_Decal::Create() {
    if (!Created) {
        ReCreate();
    }
}

void cMaterial_Decal::ReCreate() {
    Free();
    DecalMapID = MakeTexture(DecalMap, SamplerState_TrilinearWrap);
    // Restarts the animation: right after this the colour is Color0's and the texture offset is
    // zero.
    StartTime = cTimer::GetTimeSec();
    Created = true;
}

void cMaterial_Decal::Free() {
    FreeTextureID(&DecalMapID);
    Created = false;
}

void cMaterial_Decal::ListTextureFiles(cList<cStr> *Files) { Files->Add(DecalMap.File); }

// Swings between the two modulated colours, one way per period, so a full cycle takes two. Even
// periods run from Color0 to Color1 and odd ones back, which joins them without a jump.
cColor cMaterial_Decal::GetColor() const {
    const cColor c0 = Modulated(Color0), c1 = Modulated(Color1);
    // The blend divides by the period: without one the colour holds.
    if (PeriodSec == 0.0f) {
        return c0;
    }
    const float t = cTimer::GetTimeSec() - StartTime;
    int k = 0;
    const float Phase = cMath::Periodic(t, 0.0f, PeriodSec, &k);
    // The quarter sine rises from 0 to 1 over the period, quickly at first and slowly at the end.
    // With a period of 2 and t = 3, k is 1, Phase is 1 and s is about 0.707, so the colour is 71
    // percent of the way back to Color0.
    const float s = std::sin(Phase * (cMath::Pi / 2.0f) / PeriodSec);
    return (k & 1) == 0 ? Lerp(c0, c1, s) : Lerp(c1, c0, s);
}

cMat4 cMaterial_Decal::GetTextureMatrix() const {
    const float t = cTimer::GetTimeSec() - StartTime;
    // The offset is the elapsed fraction of the period: 5 seconds at a period of 4 give 0.25. The
    // step from 1 back to 0 shifts by a whole texture, which the wrapping sampler does not show.
    // The test also keeps a zero period out of the division.
    const float u = UPeriodSec > 0.0f ? cMath::Periodic(t, 0.0f, UPeriodSec, nullptr) / UPeriodSec : 0.0f;
    const float v = VPeriodSec > 0.0f ? cMath::Periodic(t, 0.0f, VPeriodSec, nullptr) / VPeriodSec : 0.0f;
    return cMat4::Translation(u, v);
}

void cMaterial_Decal::SwapColors() {
    const cColor c = Color0.Color;
    Color0.Color = Color1.Color;
    Color1.Color = c;
    // The limits change places along with the value, so each value stays within the range it was
    // set in. No texture is involved, so nothing needs recreating.
    for (int i = 0; i < 3; i++) {
        const float m = Color0.Modulator[i];
        Color0.Modulator[i] = Color1.Modulator[i];
        Color1.Modulator[i] = m;
    }
}

void cMaterial_Decal::ImportDecalMap() {
    cMaterial_ImportArgs Args;
    // A decal has one image, so it goes through the diffuse import with its own slot in place of a
    // diffuse map. The alpha channel is not kept.
    Args.Type = ImportType::Diffuse;
    Args.DiffuseMapKeepAlpha = false;
    Args.DiffuseMapMipMaps = true;
    Args.DiffuseMap = &DecalMap;
    cMaterial_Import(&Args);
    if (Args.Imported) {
        ReCreate();
    }
}

// ---- cMaterial_Interface ----

void cMaterial_Interface::CustomCtor() {
    Specular = false;
    Created = false;
    InterfaceMapID = -1;
}

void cMaterial_Interface::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    RegisterEmbeddedClasses();
    RegBaseMembers(this);
    RegMethod(&cMaterial_Interface::ReCreate, "&cMaterial_Interface::ReCreate");
    SimpleMode = 1;
    RegComposite(InterfaceMap, "InterfaceMap");
    RegMethod(&cMaterial_Interface::ImportInterfaceMap, "&cMaterial_Interface::ImportInterfaceMap");
    RegValue("_cBool", &Specular, "Specular");
}

void cMaterial_Interface::Create() {
    if (!Created) {
        ReCreate();
    }
}

void cMaterial_Interface::ReCreate() {
    Free();
    // Wraps like the other maps, but with plain linear filtering.
    InterfaceMapID = MakeTexture(InterfaceMap, SamplerState_LinearWrap);
    Created = true;
}

void cMaterial_Interface::Free() {
    FreeTextureID(&InterfaceMapID);
    Created = false;
}

void cMaterial_Interface::ListTextureFiles(cList<cStr> *Files) { Files->Add(InterfaceMap.File); }

void cMaterial_Interface::ImportInterfaceMap() {
    cMaterial_ImportArgs Args;
    Args.Type = ImportType::Diffuse;
    // The reverse of the decal import: alpha is kept and no mipmaps are made.
    Args.DiffuseMapKeepAlpha = true;
    Args.DiffuseMapMipMaps = false;
    Args.DiffuseMap = &InterfaceMap;
    cMaterial_Import(&Args);
    if (Args.Imported) {
        ReCreate();
    }
}

// ---- Registration ----

void cMaterial_RegisterClasses() {
    static bool Registered = false;
    if (Registered) {
        return;
    }
    // Set before the work starts, so a call arriving from within the registration returns at once.
    Registered = true;
    cClassTypes::Init();
    RegisterEmbeddedClasses();
    // The base class comes before the five kinds, whose RegisterMembers fetch its prototype; the
    // group, library and collection classes follow.
    Register<cMaterial>();
    Register<cMaterial_Bump>();
    Register<cMaterial_Cartoon>();
    Register<cMaterial_Glass>();
    Register<cMaterial_Decal>();
    Register<cMaterial_Interface>();
    Register<cMaterialsGroup>();
    Register<cMaterialsLibrary>();
    Register<cMaterials>();
}

} // namespace comms

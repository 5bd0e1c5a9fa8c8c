/*
 * Captures the current brush (pen shapes, strip, material, colours, strengths and fill settings)
 * as named presets, applies them again and keeps them in an XML file. CreatePreset copies the
 * pen's shared state into a preset, and ActivatePreset copies back the groups the preset's flags
 * allow. Shapes are stored by pattern path or list index and resolved again through the helpers
 * below. Preview textures are not stored, so LoadPresets rebuilds them after reading. The member
 * names registered here are the file format, and registration has to come before saving or
 * loading.
 */
#include "app/options/Presets.h"

#include "app/core/PackedColor.h"
#include "app/options/AppOptions.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/TexturePatternTransform.h"
#include "comms/core/cBadAlloc.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

using namespace recordmembers;

PresetsManager PrManager;
// Numbers the default names of new presets. It is not a registered member, so each run starts
// again at 1 and a name can repeat one already in the file; names are labels, not keys.
int PresetsManager::Counter = 1;

// ---- records

void PresetsSettings::Init() {
    // Sets the default choice of what a preset restores; colours are off, so applying one keeps
    // the colours in use. StoreCurrentTool, StorePenSettings and StoreFillPattern are not assigned
    // here and keep their values.
    StorePenShape = StoreStrip = StoreRadius = StoreDepth = StoreFocal = StoreSmooth = true;
    StoreColors = false;
    StoreOpacity = StoreSpecular = StoreSpeclOpacity = StoreMaterial = true;
}

void PresetsSettings::reset_class(void *Data) {
    // A null Data means this object itself. As in the other records, the void pointer goes through
    // BaseClass before the cast down.
    static_cast<PresetsSettings *>(static_cast<BaseClass *>(Data != nullptr ? Data : this))->Init();
}

// Copies the flags one by one instead of assigning the object, so whatever the base class holds in
// To, such as its parent, is untouched. A new flag has to be added here as well as in
// RegisterMembers, or new presets will not take it over from the options.
void PresetsSettings::CopyTo(PresetsSettings &To) const {
    To.StoreCurrentTool = StoreCurrentTool;
    To.StorePenShape = StorePenShape;
    To.StorePenSettings = StorePenSettings;
    To.StoreStrip = StoreStrip;
    To.StoreRadius = StoreRadius;
    To.StoreDepth = StoreDepth;
    To.StoreFocal = StoreFocal;
    To.StoreSmooth = StoreSmooth;
    To.StoreColors = StoreColors;
    To.StoreOpacity = StoreOpacity;
    To.StoreSpecular = StoreSpecular;
    To.StoreSpeclOpacity = StoreSpeclOpacity;
    To.StoreMaterial = StoreMaterial;
    To.StoreFillPattern = StoreFillPattern;
}

void PresetsSettings::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_bool>(this, StoreCurrentTool, "StoreCurrentTool");
    Member<_bool>(this, StorePenShape, "StorePenShape");
    Member<_bool>(this, StorePenSettings, "StorePenSettings");
    Member<_bool>(this, StoreStrip, "StoreStrip");
    Member<_bool>(this, StoreRadius, "StoreRadius");
    Member<_bool>(this, StoreDepth, "StoreDepth");
    Member<_bool>(this, StoreFocal, "StoreFocal");
    Member<_bool>(this, StoreSmooth, "StoreSmooth");
    Member<_bool>(this, StoreColors, "StoreColors");
    Member<_bool>(this, StoreOpacity, "StoreOpacity");
    Member<_bool>(this, StoreSpecular, "StoreSpecular");
    Member<_bool>(this, StoreSpeclOpacity, "StoreSpeclOpacity");
    Member<_bool>(this, StoreMaterial, "StoreMaterial");
    Member<_bool>(this, StoreFillPattern, "StoreFillPattern");
}

void OneRandomPen::RegisterMembers() {
    if (!Registered(this)) {
        // PreviewTexture is left out because a texture id means nothing in another run;
        // LoadPresets finds it again from the name.
        Member<_str>(this, Name, "Name");
    }
}

// Separate from RegisterMembers so that OneToolPreset can register the same fields under its own
// class without meeting the Registered test of OnePreset.
void OnePreset::RegisterPresetMembers() {
    Member<_str>(this, Name, "Name");
    Member<ClassArray<OneRandomPen>>(this, RPens, "RPens");
    Member<PresetsSettings>(this, Sets, "Sets");
    Member<_str>(this, MtlPreviewTexture, "MtlPreviewTexture");
    Member<_str>(this, PensFolder, "PensFolder");
    Member<_str>(this, StripsFolder, "StripsFolder");
    Member<_str>(this, MtlsFolder, "MtlsFolder");
    Member<_str>(this, ShapeName, "ShapeName");
    Member<_str>(this, StripName, "StripName");
    Member<_str>(this, BrushSettings, "BrushSettings");
    Member<_float>(this, Radius, "Radius");
    Member<_float>(this, Depth, "Depth");
    Member<_float>(this, Focal, "Focal");
    Member<_float>(this, Falloff, "Falloff");
    Member<_float>(this, Smooth, "Smooth");
    Member<_DWORD>(this, Color, "Color");
    Member<_DWORD>(this, Color2, "Color2");
    Member<_float>(this, Opacity, "Opacity");
    Member<_float>(this, SpecOpacity, "SpecOpacity");
    Member<_float>(this, Specular, "Specular");
    Member<_int>(this, MtlIndex, "MtlIndex");
    Member<_int>(this, MappingType, "MappingType");
    Member<_bool>(this, IgnoreColor, "IgnoreColor");
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 4; k++) {
            // Builds the names "M00" to "M33", row first, so the sixteen matrix entries are stored
            // as separate floats. M[1][2] is stored as "M12".
            char Id[4] = {'M', char('0' + i), char('0' + k), 0};
            Member<_float>(this, M[i][k], Id);
        }
    }
    Member<_bool>(this, EnableFillPattern, "EnableFillPattern");
    Member<_str>(this, Filler, "Filler");
    // Loading makes the random pens by class name.
    OneRandomPen Pen;
    reg_class(&Pen, nullptr);
}

void OnePreset::RegisterMembers() {
    if (!Registered(this)) {
        RegisterPresetMembers();
    }
}

void OneToolPreset::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    // The base class must be registered before it is named as the base of this one. A temporary
    // object is enough, and if OnePreset is known already its RegisterMembers does nothing.
    OnePreset Base;
    Base.RegisterMembers();
    reg_base(this, &Base);
    RegisterPresetMembers();
    Member<_str>(this, ToolName, "ToolName");
}

void OneToolPreset::SetDefOptions() {
    // Tool presets start with other defaults than Init gives: shape, strip and strengths are
    // restored, while colours, material and fill pattern are not.
    Sets.StorePenShape = Sets.StoreStrip = Sets.StoreRadius = Sets.StoreDepth = Sets.StoreFocal = true;
    Sets.StoreSmooth = Sets.StoreOpacity = Sets.StoreSpecular = Sets.StoreSpeclOpacity = true;
    Sets.StoreColors = Sets.StoreMaterial = Sets.StoreFillPattern = false;
}

void PresetsManager::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    // Elements are made by their stored class names.
    OnePreset Preset;
    reg_class(&Preset, nullptr);
    OneToolPreset Tool;
    reg_class(&Tool, nullptr);
    Member<ClassArray<OnePreset>>(this, Presets, "Presets");
}

// ---- colours and names

uint32_t PackPresetColor(const float Components[4]) {
    // Scales 0..1 to 0..255 before packing. UnpackPresetColor expects component 0 in the lowest
    // byte and component 3 in the highest.
    comms::cVec4 v(Components[0] * 255.0f, Components[1] * 255.0f, Components[2] * 255.0f, Components[3] * 255.0f);
    return V4D2DW(v);
}

void UnpackPresetColor(uint32_t Packed, float Components[4]) {
    for (int i = 0; i < 4; i++) {
        // Byte i becomes component i. For 0xFF000080 component 0 is 128/255, about 0.502,
        // components 1 and 2 are 0 and component 3 is 1.
        Components[i] = float((Packed >> (8 * i)) & 0xFFu) * (1.0f / 255.0f);
    }
}

namespace {

uint32_t PackVec(const comms::cVec4 &c) {
    const float f[4] = {c.x, c.y, c.z, c.w};
    return PackPresetColor(f);
}
comms::cVec4 UnpackVec(uint32_t Packed) {
    float f[4];
    UnpackPresetColor(Packed, f);
    return comms::cVec4(f[0], f[1], f[2], f[3]);
}

// The index after "#": digits only, below the list's length; -1 otherwise.
int HashIndex(const char *Name, int Count) {
    // Rejects names that are not in index form and a bare "#", which would otherwise pass the loop
    // below and come out as index 0.
    if (Name == nullptr || Name[0] != '#' || Name[1] == 0) {
        return -1;
    }
    long v = 0;
    for (const char *p = Name + 1; *p != 0; p++) {
        if (*p < '0' || *p > '9') {
            return -1;
        }
        v = v * 10 + (*p - '0');
        // Testing after each digit also keeps v small, so a long row of digits cannot overflow.
        // For "#12" v is 1, then 12: accepted with 20 shapes listed, refused with 10.
        if (v >= Count) {
            return -1;
        }
    }
    return int(v);
}

// The last pattern shape of the list whose pattern path equals Name exactly; -1 for none.
int FindPattern(DynArray<BasicPenShape *> &List, const char *Name) {
    int Found = -1;
    for (int i = 0; i < List.Count(); i++) {
        // The cast gives null both for a null entry and for a built-in shape without a pattern, so
        // one test skips both. The loop runs on after a hit, which makes the last of several equal
        // paths win.
        PatternPen *p = dynamic_cast<PatternPen *>(List[i]);
        if (p != nullptr && std::strcmp(p->Pattern.FileName.cpchar(), Name) == 0) {
            Found = i;
        }
    }
    return Found;
}

// -1 stands for "no preview texture" throughout the presets.
int PreviewOf(BasicPenShape *Shape) { return Shape != nullptr ? Shape->GetPreviewTextureBW() : -1; }

// A pattern file read into a temporary shape: its flat preview when the pattern has pixels.
template <class Shape> int PreviewFromFile(const char *Name) {
    Shape *s = new (std::nothrow) Shape;
    if (s == nullptr) {
        return -1;
    }
    int Id = -1;
    // A file may read and still hold no pixels, hence the width test before a preview is asked
    // for.
    if (s->Pattern.ReadFromFile(Name) && s->Pattern.Width > 0) {
        Id = s->GetPreviewTextureBW();
    }
    delete s;
    return Id;
}

// Lets the callers compare and pass on names without testing for null each time.
const char *Text(const _str &s) { return s.cpchar() != nullptr ? s.cpchar() : ""; }

} // namespace

// Gives a shape the name by which ActivatePen and GetPenPreview find it again: the file path for a
// pattern, "#" and the list position for a built-in shape. The built-in shape at position 2
// becomes "#2". The result is empty for null, for a shape not in the list, or for a built-in one
// when IndexForm is false.
void GetShapeName(BasicPenShape *Shape, _str &Name, bool IndexForm) {
    Name.Assign("");
    if (Shape == nullptr) {
        return;
    }
    if (PatternPen *p = dynamic_cast<PatternPen *>(Shape)) {
        Name.Assign(p->Pattern.FileName.cpchar());
        return;
    }
    if (!IndexForm) {
        return;
    }
    for (int k = 0; k < GeneralPen::RadialShapes.Count(); k++) {
        // Compares addresses, so the number is the position in the list at this moment. Changing
        // the order of the built-in shapes would make stored "#" names mean other shapes.
        if (GeneralPen::RadialShapes[k] == Shape) {
            char Buf[16];
            std::snprintf(Buf, sizeof Buf, "#%d", k);
            Name.Assign(Buf);
            return;
        }
    }
}

int GetPenPreview(const char *Name) {
    if (Name == nullptr || Name[0] == 0) {
        return -1;
    }
    DynArray<BasicPenShape *> &L = GeneralPen::RadialShapes;
    // An index name is looked up in the list alone. It is not a path, so an index out of range
    // ends with no preview instead of a file read.
    if (Name[0] == '#') {
        const int k = HashIndex(Name, L.Count());
        return k >= 0 ? PreviewOf(L[k]) : -1;
    }
    const int k = FindPattern(L, Name);
    // A pattern that is not in the list is read from its file, so a preset can show its shape even
    // when another folder is listed.
    return k >= 0 ? PreviewOf(L[k]) : PreviewFromFile<PatternPen>(Name);
}

int GetStripPreview(const char *Name) {
    if (Name == nullptr || Name[0] == 0) {
        return -1;
    }
    // Strips have no "#" form, as CreatePreset stores them with IndexForm false. Every name is
    // therefore treated as a path.
    const int k = FindPattern(GeneralPen::Strips, Name);
    return k >= 0 ? PreviewOf(GeneralPen::Strips[k]) : PreviewFromFile<StripPen>(Name);
}

// Makes the named shape current. With Add the shapes already active stay active and this one joins
// the random selection; without it the current one is switched off first. Unknown names change
// nothing.
void ActivatePen(const char *Name, bool Add) {
    if (GeneralPen::CurrentShapePtr == nullptr || Name == nullptr || Name[0] == 0) {
        return;
    }
    DynArray<BasicPenShape *> &L = GeneralPen::RadialShapes;
    const int k = Name[0] == '#' ? HashIndex(Name, L.Count()) : FindPattern(L, Name);
    // Asking for the shape that is already current does nothing. ActivatePreset sets CurrentShape
    // to -1 beforehand to get past this. In a random list A, A the second entry is dropped here,
    // while in A, B, A the third is added again.
    if (k < 0 || k >= L.Count() || k == GeneralPen::CurrentShape) {
        return;
    }
    if (!Add) {
        GeneralPen::CurrentShapePtr->DeActivate();
    }
    GeneralPen::CurrentShapePtr = L[k];
    GeneralPen::CurrentShape = k;
    L[k]->Activate();
    if (Add) {
        GeneralPen::SelectedShapes.Add(k);
    }
}

void ActivateStrip(const char *Name) {
    if (GeneralPen::CurrentStripPtr == nullptr) {
        return;
    }
    // The old strip is switched off even if the same one is chosen again, so it always gets a
    // matching Activate when a strip is listed.
    GeneralPen::CurrentStripPtr->DeActivate();
    DynArray<BasicPenShape *> &L = GeneralPen::Strips;
    int k = Name != nullptr && Name[0] != 0 ? FindPattern(L, Name) : -1;
    if (k < 0) {
        // An empty or unknown name selects strip 0. CreatePreset stores an empty name for a strip
        // without a pattern, so such a preset comes back to this entry.
        k = 0;
    }
    if (k >= L.Count()) {
        return; // no strips listed at all
    }
    GeneralPen::CurrentStripPtr = L[k];
    GeneralPen::CurrentStrip = k;
    L[k]->Activate();
}

// ---- creating and applying

void PresetsManager::CreatePreset(OnePreset *p) {
    if (p == nullptr) {
        return;
    }
    // The preset may have been filled before; without this its random pens would pile up at each
    // capture.
    p->RPens.DeleteAll();
    DynArray<BasicPenShape *> &L = GeneralPen::RadialShapes;
    for (int i = 0; i < GeneralPen::SelectedShapes.Count(); i++) {
        const int k = GeneralPen::SelectedShapes[i];
        // The selection holds list positions, and the list may have become shorter since, so
        // positions beyond its end are skipped.
        if (k < 0 || k >= L.Count()) {
            continue;
        }
        OneRandomPen *r = new (std::nothrow) OneRandomPen;
        if (r == nullptr || p->RPens.Add(r) < 0) {
            delete r;
            comms::CoreError("Presets: no memory for a random pen");
            // The pens gathered so far stay, and the rest of the preset is still filled in.
            break;
        }
        GetShapeName(L[k], r->Name, true);
        r->PreviewTexture = PreviewOf(L[k]);
    }
    p->PensFolder.Assign(GeneralPen::PFolder.GetCurrFolder());
    p->StripsFolder.Assign(GeneralPen::SFolder.GetCurrFolder());
    p->MtlsFolder.Assign(GeneralPen::MFolder.GetCurrFolder());
    GetShapeName(GeneralPen::CurrentShapePtr, p->ShapeName, true);
    GetShapeName(GeneralPen::CurrentStripPtr, p->StripName, false);
    p->ShapePreview = PreviewOf(GeneralPen::CurrentShapePtr);
    // Strip 0 is the entry ActivateStrip falls back to, and a preset using it shows no strip
    // preview.
    p->StripPreview = GeneralPen::CurrentStrip == 0 ? -1 : PreviewOf(GeneralPen::CurrentStripPtr);
    // These values are captured whatever the flags say. The flags decide in ActivatePreset, so one
    // switched on later finds a value to restore.
    p->Radius = GeneralPen::PenRadius;
    p->Depth = GeneralPen::DeepDegree;
    p->Focal = GeneralPen::FocalShift;
    p->Falloff = GeneralPen::Falloff;
    p->Smooth = GeneralPen::SmoothDegree;
    p->Color = PackVec(GeneralPen::Color);
    p->Color2 = PackVec(GeneralPen::Color2);
    p->Opacity = GeneralPen::ColorOpacity;
    p->Specular = GeneralPen::SpecularDegree;
    p->SpecOpacity = GeneralPen::SpecularOpacity;
    // Has to come before the fill settings below, which are captured only when the flag copied
    // here asks for them.
    AppOptions::PresSets.CopyTo(p->Sets);
    p->MtlIndex = GeneralPen::CurrentPen;
    p->MtlTexture = GeneralPen::CurrentPenPtr != nullptr ? GeneralPen::CurrentPenPtr->PreviewTexture : -1;
    // A texture id is valid for this run only, so the name is stored beside it and LoadPresets
    // turns it back into an id.
    const char *Tex = p->MtlTexture != -1 && IRS != nullptr ? IRS->GetTextureName(p->MtlTexture) : nullptr;
    p->MtlPreviewTexture.Assign(Tex != nullptr ? Tex : "");
    p->MappingType = GeneralPen::MappingType;
    p->IgnoreColor = GeneralPen::EnableColor == 0;
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 4; k++) {
            p->M[i][k] = TransMtl.UVMatrix.m[i][k];
        }
    }
    // Cleared first, so that capturing again with the fill flag off does not keep the earlier fill
    // settings.
    p->Filler.Assign("");
    BaseClass *Fill = OptionServices::FillTool();
    if (p->Sets.StoreFillPattern && Fill != nullptr) {
        // The fill tool's settings are saved as a small XML tree and kept as text in one string
        // member, so the preset format does not depend on what that tool stores.
        xmlQuote Node;
        Fill->Save(Node, Fill, nullptr);
        DString Out;
        Node.GetXMLSource(&Out, 0);
        p->Filler.Assign(Out.cpchar() != nullptr ? Out.cpchar() : "");
    }
}

void PresetsManager::ActivatePreset(OnePreset *p) {
    if (p == nullptr) {
        return;
    }
    const PresetsSettings &s = p->Sets;
    if (s.StoreRadius) {
        GeneralPen::PenRadius = p->Radius;
    }
    // Depth and smoothing are applied together under the depth flag.
    if (s.StoreDepth) {
        GeneralPen::DeepDegree = p->Depth;
        GeneralPen::SmoothDegree = p->Smooth;
    }
    if (s.StoreFocal) {
        GeneralPen::FocalShift = p->Focal;
        GeneralPen::Falloff = p->Falloff;
    }
    // Runs whether or not the preset stores a focal shift. With the control hidden the user could
    // neither see nor undo a value left there, so it is forced to 0; the falloff below is treated
    // the same way.
    if (!AppOptions::ShowFocalShift) {
        GeneralPen::FocalShift = 0;
    }
    if (!AppOptions::ShowFalloff) {
        GeneralPen::Falloff = 0;
    }
    if (s.StoreColors) {
        GeneralPen::Color = UnpackVec(p->Color);
        GeneralPen::Color2 = UnpackVec(p->Color2);
        // The preset stores the opposite sense: IgnoreColor true means EnableColor 0.
        GeneralPen::EnableColor = p->IgnoreColor ? 0 : 1;
    }
    if (s.StoreOpacity) {
        GeneralPen::ColorOpacity = p->Opacity;
    }
    if (s.StoreSpecular) {
        GeneralPen::SpecularDegree = p->Specular;
    }
    if (s.StoreSpeclOpacity) {
        GeneralPen::SpecularOpacity = p->SpecOpacity;
    }
    if (s.StorePenShape) {
        // All active shapes are switched off before the selection is emptied and the names are
        // resolved, so none from the earlier brush stays active beside the new ones.
        GeneralPen::DeactivateActivePens();
        GeneralPen::SelectedShapes.Free();
        GeneralPen::PFolder.SetCurrentFolder(Text(p->PensFolder));
        const int Before = GeneralPen::CurrentShape;
        // Keeps ActivatePen from taking the wanted shape for the current one and returning early,
        // since it was just switched off. A value still at -1 afterwards shows that no name was
        // found.
        GeneralPen::CurrentShape = -1;
        // Random pens take precedence over ShapeName. Each one activated becomes current, so the
        // last one found ends as the current shape.
        if (p->RPens.Count() != 0) {
            for (int i = 0; i < p->RPens.Count(); i++) {
                if (p->RPens[i] != nullptr) {
                    ActivatePen(Text(p->RPens[i]->Name), true);
                }
            }
        } else {
            ActivatePen(Text(p->ShapeName), false);
        }
        // A shape that is gone (its pen deleted) would leave no shape current: the first one,
        // a built-in shape, takes its place.
        // Without any shape listed nothing can take its place, and the index stays as it was.
        DynArray<BasicPenShape *> &L = GeneralPen::RadialShapes;
        if (GeneralPen::CurrentShape == -1 && L.Count() == 0) {
            GeneralPen::CurrentShape = Before;
        } else if (GeneralPen::CurrentShape == -1) {
            GeneralPen::CurrentShape = 0;
            GeneralPen::CurrentShapePtr = L[0];
            L[0]->Activate();
        }
    }
    if (s.StoreStrip) {
        GeneralPen::SFolder.SetCurrentFolder(Text(p->StripsFolder));
        ActivateStrip(Text(p->StripName));
    }
    if (s.StoreMaterial) {
        GeneralPen::MFolder.SetCurrentFolder(Text(p->MtlsFolder));
        DynArray<OnePenStyle *> &L = GeneralPen::Pens;
        // The material is first looked for by its preview texture, because its position may have
        // changed since saving. With 5 stored and the texture now found at 7, MtlIndex becomes 7
        // in the preset too. Without a match the stored index is used.
        if (!p->MtlPreviewTexture.IsEmpty()) {
            for (int i = 0; i < L.Count(); i++) {
                if (L[i] != nullptr && L[i]->PreviewTexture == p->MtlTexture) {
                    p->MtlIndex = i;
                    break;
                }
            }
        }
        const int k = p->MtlIndex;
        // An index outside the list leaves the material as it is, and one that is already current
        // is not activated again. The matrix and the mapping type below are applied in either
        // case.
        if (k >= 0 && k < L.Count() && L[k] != nullptr && k != GeneralPen::CurrentPen) {
            if (GeneralPen::CurrentPenPtr != nullptr) {
                GeneralPen::CurrentPenPtr->DeActivate();
            }
            GeneralPen::CurrentPen = k;
            GeneralPen::CurrentPenPtr = L[k];
            L[k]->Activate();
        }
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) {
                TransMtl.UVMatrix.m[i][j] = p->M[i][j];
            }
        }
        GeneralPen::MappingType = p->MappingType;
    }
    BaseClass *Fill = OptionServices::FillTool();
    if (s.StoreFillPattern && !p->Filler.IsEmpty() && Fill != nullptr) {
        xmlQuote Node;
        // The text is parsed before the tool is reset, so text that does not read leaves the
        // current fill settings in place. The reset then keeps old values from mixing with entries
        // the text does not have.
        if (Node.Load(Text(p->Filler)) > 0) {
            Fill->reset_class(Fill);
            ErrorPager Silent;
            Fill->Load(Node, Fill, &Silent, nullptr);
        } else {
            comms::cLog::Warning("Presets: the fill settings of \"%s\" do not read", Text(p->Name));
        }
    }
}

void PresetsManager::ActivatePreset(int Index) {
    if (Index < 0 || Index >= Presets.Count() || Presets[Index] == nullptr) {
        return;
    }
    ActivatePreset(Presets[Index]);
    // The pen values were changed behind the controls, so the interface is built again to show
    // them. The overload taking a preset leaves this to its caller.
    BasicTool::RecreateInterface();
}

void PresetsManager::AddPreset() {
    OnePreset *p = new (std::nothrow) OnePreset;
    // New presets go to the front. TakeShortcutPreset relies on this when it takes element 0 as
    // the one just made.
    if (p == nullptr || !Presets.Insert(0, p)) {
        delete p;
        comms::CoreError("Presets: no memory for a new preset");
        return;
    }
    char Buf[32];
    std::snprintf(Buf, sizeof Buf, "Preset #%d", Counter++);
    p->Name.Assign(Buf);
    CreatePreset(p);
    // The list is written at once, so a new preset does not depend on a later save.
    SavePresets("Presets.xml");
}

OnePreset *TakeShortcutPreset() {
    PrManager.AddPreset();
    ClassArray<OnePreset> &List = PrManager.Presets;
    if (List.Count() == 0 || List[0] == nullptr) {
        return nullptr;
    }
    OnePreset *p = List[0];
    // Del of the plain pointer array takes the entry out without deleting the object, which is
    // still used and returned below. From here the caller owns it.
    static_cast<DynArray<OnePreset *> &>(List).Del(0, 1);
    p->SetParent(nullptr);
    PresetsSettings &s = p->Sets;
    // Leaves the material as the only brush group to restore: applying the shortcut sets the
    // material, its matrix and its mapping type, but not radius, shape or colours.
    s.StorePenShape = s.StorePenSettings = s.StoreStrip = s.StoreRadius = s.StoreDepth = s.StoreFocal = false;
    s.StoreSmooth = s.StoreColors = s.StoreOpacity = s.StoreSpecular = s.StoreSpeclOpacity = false;
    s.StoreFillPattern = false;
    s.StoreMaterial = true;
    return p;
}

// Lends the preset to the list for the length of one activation, because activating with an
// interface rebuild works by index. Ownership stays with the caller.
void ApplyShortcutPreset(OnePreset *Preset) {
    if (Preset == nullptr) {
        return;
    }
    // Remembered because being in the list can change the parent; it is put back at the end.
    BaseClass *Owner = Preset->GetParent();
    ClassArray<OnePreset> &List = PrManager.Presets;
    const int i = List.Add(Preset);
    if (i < 0) {
        return;
    }
    PrManager.ActivatePreset(i);
    // The list may have changed while the interface was rebuilt: take out this preset only.
    for (int k = List.Count() - 1; k >= 0; k--) {
        if (List[k] == Preset) {
            // Takes out the pointer without deleting the preset. The search by address runs from
            // the end, where Add put it.
            static_cast<DynArray<OnePreset *> &>(List).Del(k, 1);
            break;
        }
    }
    Preset->SetParent(Owner);
}

namespace {
// Matches the bare name only. A full path that ends in Presets.xml is an ordinary file, used
// exactly as given.
bool IsMainFile(const char *Path) { return std::strcmp(Path, "Presets.xml") == 0; }

// "Presets.xml" resolves through the file hub: read from the write folder's copy when there is
// one, written into the write folder.
comms::cStr WritePath(const char *Path) {
    return IsMainFile(Path) ? comms::cIO::ResolveWritePath(Path, true) : comms::cStr(Path);
}
} // namespace

bool PresetsManager::SavePresets(const char *Path) {
    if (Path == nullptr || Path[0] == 0) {
        return false;
    }
    // The writer works from the registered members, so registration must come first; it does
    // nothing when already done.
    RegisterMembers();
    const comms::cStr Target = WritePath(Path);
    if (!WriteToFile(Target.ToCharPtr())) {
        comms::CoreError("Presets: cannot write \"%s\"; the previous file is kept", Target.ToCharPtr());
        return false;
    }
    return true;
}

namespace {

// Moves the damaged main file of the write folder beside it under the first free name,
// "Presets.damaged.xml", then "Presets.damaged.2.xml" and so on: a copy kept earlier is never
// replaced. The kept path; empty when the file could not be moved.
comms::cStr KeepDamagedFile(const char *Path) {
    const comms::cStr From = comms::cIO::ResolveWritePath(Path, false);
    // With the plain name and number 2 taken, the file goes to "Presets.damaged.3.xml". When all
    // 9999 names are taken the loop ends and the empty result reports the failure.
    for (int n = 1; n < 10000; n++) {
        char Name[40];
        if (n == 1) {
            std::snprintf(Name, sizeof(Name), "Presets.damaged.xml");
        } else {
            std::snprintf(Name, sizeof(Name), "Presets.damaged.%d.xml", n);
        }
        const comms::cStr To = comms::cIO::ResolveWritePath(Name, true);
        // A new link never takes a name that exists; a file system without links gets the
        // rename, and only to a name that is free.
        if (link(From.ToCharPtr(), To.ToCharPtr()) == 0) {
            // Until this call both names refer to the same file, so the data has a name at every
            // moment of the move.
            unlink(From.ToCharPtr());
            return To;
        }
        struct stat Info;
        // errno is tested first because lstat may change it. lstat does not follow symbolic links,
        // so even a link to nowhere counts as a taken name.
        if (errno == EEXIST || lstat(To.ToCharPtr(), &Info) == 0) {
            continue;
        }
        return std::rename(From.ToCharPtr(), To.ToCharPtr()) == 0 ? To : comms::cStr();
    }
    return comms::cStr();
}

} // namespace

// Reads a preset file into the list. With Replace the file's presets become the whole list;
// otherwise they come first and the earlier ones follow, so A, B with a file of C, D gives C, D,
// A, B. If the file is missing or does not read, the result is false and the list is empty or back
// to A, B.
bool PresetsManager::LoadPresets(const char *Path, bool Replace) {
    if (Path == nullptr) {
        return false;
    }
    {
        OnePreset *Proto = new OnePreset;
        reg_class(Proto, nullptr);
        delete Proto;
    }
    RegisterMembers();
    DynArray<OnePreset *> Kept;
    if (Replace) {
        Presets.DeleteAll();
    } else {
        for (int i = 0; i < Presets.Count(); i++) {
            Kept.Add(Presets[i]);
        }
        // The presets now belong to Kept, so the list only lets go of its pointers. Emptying it
        // also lets the error path below delete everything loaded without touching them.
        Presets.Clear();
    }
    const comms::cStr Source = IsMainFile(Path) ? comms::cIO::ResolveReadPath(Path) : comms::cStr(Path);
    uint64_t Size = 0;
    // Opened just to learn whether there is a regular file. A missing file is normal on a first
    // start and is not logged, while one that exists but does not read is reported.
    const int Fd = comms::cIO::OpenRegularFile(Source.ToCharPtr(), &Size);
    const bool Exists = Fd >= 0;
    if (Fd >= 0) {
        close(Fd);
    }
    xmlQuote Root;
    // The root element must carry this class's name, which keeps another kind of XML file from
    // being loaded as an empty preset list.
    bool Ok = Exists && Root.ReadFromFile(Source.ToCharPtr()) && std::strcmp(Root.GetQuoteName(), GetClassName()) == 0;
    if (Ok) {
        // Running out of memory during the load counts as a failed read, so the half-built list is
        // cleared below instead of the exception leaving this method.
        Ok = comms::FalseOnBadAlloc("Presets", [&] {
            ErrorPager Silent;
            Load(Root, this, &Silent, nullptr);
            return true;
        });
    }
    if (!Ok) {
        // Anything half loaded goes: the list is as the flag says.
        Presets.DeleteAll();
        if (Exists) {
            comms::CoreError("Presets: \"%s\" does not read", Source.ToCharPtr());
        }
        // Only the main file is moved aside, because AddPreset writes to that name and would
        // replace the damaged data. A file the caller named by path stays where it is.
        if (Exists && IsMainFile(Path)) {
            const comms::cStr Beside = KeepDamagedFile(Path);
            if (Beside.IsEmpty()) {
                comms::CoreError("Presets: cannot keep the damaged file \"%s\"", Source.ToCharPtr());
            } else {
                comms::CoreError("Presets: the damaged file is kept as \"%s\"", Beside.ToCharPtr());
            }
        }
    }
    for (int i = 0; i < Presets.Count(); i++) {
        OnePreset *p = Presets[i];
        if (p == nullptr) {
            continue;
        }
        // From here on the values that are not stored are worked out again from the names and
        // indexes just read.
        p->ShapePreview = GetPenPreview(Text(p->ShapeName));
        p->StripPreview = GetStripPreview(Text(p->StripName));
        const int k = p->MtlIndex;
        p->MtlTexture = k >= 0 && k < GeneralPen::Pens.Count() && GeneralPen::Pens[k] != nullptr
                            ? GeneralPen::Pens[k]->PreviewTexture
                            : -1;
        // The stored texture name outranks the index, as the material list may have another order
        // now. ActivatePreset compares this id with the listed materials.
        if (!p->MtlPreviewTexture.IsEmpty() && IRS != nullptr) {
            p->MtlTexture = IRS->GetTextureID(Text(p->MtlPreviewTexture), false);
        }
        for (int r = 0; r < p->RPens.Count(); r++) {
            if (p->RPens[r] != nullptr) {
                p->RPens[r]->PreviewTexture = GetPenPreview(Text(p->RPens[r]->Name));
            }
        }
    }
    for (int i = 0; i < Kept.Count(); i++) {
        if (Presets.Add(Kept[i]) < 0) {
            // A preset that cannot go back into the list has no other owner left, so it is deleted
            // here.
            delete Kept[i];
            comms::CoreError("Presets: no memory to keep a preset");
        }
    }
    return Ok;
}

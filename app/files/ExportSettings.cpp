/*
 * Keeps the mesh export options in one global object, loads and stores them as Export.xml, and
 * builds the texture file names for a mesh's UV sets. The members are registered with the
 * reflection layer under bit masks, and GetClassMask works out from the current options which bits
 * apply; while the object is being stored or loaded it answers with all of them. Choices are kept
 * as positions in named ENUM lists, so those lists have to be filled before members are registered
 * or names looked up. The setters near the end change the same global object that the reader and
 * writer use.
 */
#include "app/files/ExportSettings.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/PlatformShims.h"
#include "app/shell/PenInterface.h"
#include "comms/platform/cLog.h"
#include "excomms/cMeshIO.h"
#include "excomms/cMeshLwo.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <initializer_list>
#include <new>

ExportOpt bc;

namespace {

using recordmembers::AllMasks;
using recordmembers::Command;
using recordmembers::Member;
using recordmembers::PanelCode;

// Only an empty list is filled, so CreateBasicEnum can be called from several entry points without
// doubling the items. Each item's value equals its position.
void Fill(const char *Name, std::initializer_list<const char *> Items) {
    Enumerator *e = ENUM.Get(Name);
    if (e == nullptr || e->GetAmount() != 0) {
        return;
    }
    unsigned v = 0;
    for (const char *s : Items) {
        e->Add(s, v++);
    }
}

// For variables that are not part of the object, such as cMeshIO::m_SwapYZ. StaticMode has to be
// set before Member runs, because it applies to the registration that follows.
template <class Type, class F> void Static(BaseClass *Owner, F &Field, const char *Name, unsigned Mask) {
    BaseClass::StaticMode = true;
    Member<Type>(Owner, Field, Name, nullptr, Mask);
}

template <class F> void Indexed(BaseClass *Owner, F &Field, const char *Name, const char *List, unsigned Mask) {
    Member<_index>(Owner, Field, Name, ENUM.Get(List), Mask);
}

// The shared separator, shown with the displacement block only.
void DisplSeparator(BaseClass *Owner) {
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    reg_auto(Owner, GDLM, "D", nullptr, 512);
}

// The position of the last item of List named Name, or -1.
int LastNamed(const char *List, const char *Name) {
    Enumerator *e = ENUM.Get(List);
    int Found = -1;
    // Runs to the end instead of stopping at the first match, so a repeated name gives the later
    // position. A missing list or a null Name gives -1.
    for (int i = 0; e != nullptr && Name != nullptr && i < e->GetAmount(); i++) {
        const char *s = e->GetStr(i);
        if (s != nullptr && std::strcmp(s, Name) == 0) {
            Found = i;
        }
    }
    return Found;
}

// Indexed by DisplDepth, so the order must match VMADEP: 0 is 8 bits, 1 is 16 bits, 2 is 32 bits.
const char *const DispLists[] = {"DISPEXT8", "DISPEXT16", "DISPEXT32"};

} // namespace

// The order of the items matters: fields hold positions, so moving an item changes the meaning of
// the numbers set in Init and by callers.
void CreateBasicEnum() {
    Fill("MRESL", {"LOW-POLY", "MID-POLY"});
    Fill("TEXEXT", {"TGA", "BMP", "PNG", "JPG", "TIF", "TIFF", "EXR"});
    Fill("VMADEP", {"8 bits", "16 bits", "32 bits"});
    Fill("VMAPTYPE", {"GREYBASED", "ZEROBASED", "ZEROBASED_NORM", "ZEROBASED_ABS"});
    Fill("DISPEXT", {"BMP", "TGA", "PNG", "TIFF", "TIF", "EXR"});
    Fill("DISPEXT8", {"BMP", "TGA", "PNG"});
    Fill("DISPEXT16", {"TIF"});
    Fill("DISPEXT32", {"TIFF", "EXR"});
}

// The numbers are list positions: MID-POLY for the resolution, TGA for colour and BMP for the
// other maps. The displacement fields, PickSourcePositions, MeasurementScale and Morphs are not
// touched here.
void ExportOpt::Init() {
    ExportResolution = 1;
    ColorFileExtension = 0;
    SpecNormExtension = 1;
    ExportColor = ExportSpecular = ExportNormalmap = CreatePadding = true;
    PickDepthFromLayer0 = PreserveInitialNodes = ApplyMeasurementScale = CoarseMesh = false;
}

void ExportOpt::reset_class(void *Data) {
    if (Data == this) {
        Init();
    } else {
        BaseClass::reset_class(Data);
    }
}

// Marks the object at Data (when it is an ExportOpt) as being stored while the scope lives.
class ExportOpt::StoringScope {
public:
    // Data must point at a BaseClass, since the cast from void cannot check that. Null or another
    // class leaves Object null, and the scope then does nothing.
    explicit StoringScope(void *Data) : Object(dynamic_cast<ExportOpt *>(static_cast<BaseClass *>(Data))) {
        if (Object != nullptr) {
            Was = Object->Storing;
            Object->Storing = true;
        }
    }
    ~StoringScope() {
        if (Object != nullptr) {
            // Puts back the earlier value, not false, so that a scope nested in another does not
            // end the outer one's effect.
            Object->Storing = Was;
        }
    }
    StoringScope(const StoringScope &) = delete;
    StoringScope &operator=(const StoringScope &) = delete;

private:
    ExportOpt *Object;
    bool Was = false;
};

// During the base call GetClassMask answers AllMasks, so what is stored does not depend on which
// options the panel currently shows.
bool ExportOpt::Save(xmlQuote &Node, void *Data, void *Extra) {
    StoringScope Scope(Data);
    return BaseClass::Save(Node, Data, Extra);
}

void ExportOpt::SaveBin(void *Data, void *Extra, BinStream *Out, Enumerator *Strings, Enumerator *Skip) {
    StoringScope Scope(Data);
    BaseClass::SaveBin(Data, Extra, Out, Strings, Skip);
}

bool ExportOpt::LoadBin(void *Data, void *Extra, BinStream *In, Enumerator *Strings) {
    StoringScope Scope(Data);
    return BaseClass::LoadBin(Data, Extra, In, Strings);
}

// DisplExt is registered three times, once per depth list, so a file can hold three entries of
// that name for one field. The base class loads everything first; then DisplExt is set back and
// taken again from the entry that belongs to the depth just loaded.
bool ExportOpt::Load(xmlQuote &Node, void *Data, ErrorPager *Errors, void *Extra) {
    const int Kept = DisplExt;
    bool Ok;
    {
        StoringScope Scope(Data);
        Ok = BaseClass::Load(Node, Data, Errors, Extra);
    }
    if (Data != this) {
        return Ok;
    }
    DisplExt = Kept;
    int n = 0;
    for (int i = 0; i < Node.GetNSubQuotes(); i++) {
        xmlQuote *Sub = Node.GetSubQuote(i);
        if (Sub == nullptr || std::strcmp(Sub->GetQuoteName(), "DisplExt") != 0) {
            continue;
        }
        // n counts the DisplExt entries only, in file order, which must be the registration order.
        // With DisplDepth 2 the third entry is used, and "EXR" there gives position 1 of
        // DISPEXT32. A missing entry or an unknown name leaves the value held before loading.
        if (n++ == DisplDepth && DisplDepth >= 0 && DisplDepth < 3) {
            const int k = LastNamed(DispLists[DisplDepth], Sub->Get_string());
            if (k >= 0) {
                DisplExt = k;
            }
        }
    }
    return Ok;
}

void ExportOpt::RegisterMembers() {
    if (!recordmembers::Registered(this)) {
        RegisterOnce();
    }
    // Done on every call, outside the check, because the link belongs to this object's own Morphs.
    Morphs.SetParent(this);
}

void ExportOpt::RegisterOnce() {
    // Must come first: Indexed fetches each list from ENUM at the moment of registration.
    CreateBasicEnum();
    {
        // Loading makes the morph list's entries by class name.
        OneMorphInfo Entry;
        reg_class(&Entry, nullptr);
    }
    Indexed(this, ExportResolution, "ExportResolution", "MRESL", AllMasks);
    Static<_bool>(this, comms::cMeshIO::m_SwapYZ, "SwapYZ", AllMasks);
    Indexed(this, ColorFileExtension, "ColorFileExtension", "TEXEXT", AllMasks);
    Indexed(this, SpecNormExtension, "SpecNormExtension", "TEXEXT", AllMasks);
    Member<_bool>(this, ExportColor, "ExportColor");
    Member<_bool>(this, ExportSpecular, "ExportSpecular");
    Member<_bool>(this, ExportNormalmap, "ExportNormalmap");
    DisplSeparator(this);
    Member<_bool>(this, ExportDispl, "ExportDispl");
    Indexed(this, DisplDepth, "DisplDepth", "VMADEP", 512);
    Indexed(this, DisplNorm, "DisplNorm", "VMAPTYPE", 512);
    // Three entries share one field, each with its own list and bit. Keep them in the order of
    // DispLists: Load counts them by position, and GetClassMask shifts 1024 by the depth to pick
    // one, so depth 1 gives 2048.
    Indexed(this, DisplExt, "DisplExt", "DISPEXT8", 1024);
    Indexed(this, DisplExt, "DisplExt", "DISPEXT16", 2048);
    Indexed(this, DisplExt, "DisplExt", "DISPEXT32", 4096);
    DisplSeparator(this);
    Member<_bool>(this, PickSourcePositions, "PickSourcePositions", nullptr, 1);
    Member<_bool>(this, PickDepthFromLayer0, "PickDepthFromLayer0", nullptr, 2);
    Member<_bool>(this, CoarseMesh, "CoarseMesh");
    BaseClass::NoSaveMode = true;
    reg_auto(this, Delim, "D", nullptr, AllMasks);
    Member<_bool>(this, CreatePadding, "CreatePadding");
    Member<_bool>(this, PreserveInitialNodes, "PreserveInitialNodes", nullptr, 128);
    Static<_bool>(this, UseLwoSubpatch, "UseLwoSubpatch", 128);
    Member<_bool>(this, ApplyMeasurementScale, "ApplyMeasurementScale");
    Member<_float>(this, MeasurementScale, "MeasurementScale", nullptr, 256);
    PanelCode(this, "4");
    Command(this, &ExportOpt::AddMorph, "&ExportOpt::AddMorph");
    PanelCode(this, "");
    PanelCode(this, "");
    PanelCode(this, "");
    Member<ClassArray<OneMorphInfo>>(this, Morphs, "Morphs");
}

// The bits select members by the masks given in RegisterOnce. For example, resolution 1 with
// displacement on at depth 2 and nothing else set gives 2 + 512 + 4096 = 4610.
unsigned int ExportOpt::GetClassMask() {
    if (Storing) {
        return AllMasks;
    }
    // Bit 1 goes with PickSourcePositions and bit 2 with PickDepthFromLayer0. A nonzero resolution
    // leaves only the second; at resolution 0 both are offered until PickSourcePositions is on,
    // which removes the second.
    unsigned int Mask = ExportResolution != 0 ? 2u : PickSourcePositions ? 1u : 3u;
    // This bit follows whether the count is odd, so the mask changes each time one morph is added
    // or removed.
    if (Morphs.Count() % 2 != 0) {
        Mask += 0x2000u;
    }
    if (IsLwoTarget) {
        Mask += 128u;
    }
    if (ApplyMeasurementScale) {
        Mask |= 256u;
    }
    if (PenInterface::DetectDP()) {
        Mask = (Mask & ~2u) | 0x10000u;
    }
    if (ExportDispl) {
        Mask |= 512u;
        // A depth outside the three lists shows none of the file types.
        if (DisplDepth >= 0 && DisplDepth < 3) {
            Mask |= 1024u << DisplDepth;
        }
    }
    return Mask;
}

void ExportOpt::AddMorph() {
    OneMorphInfo *m = new (std::nothrow) OneMorphInfo;
    if (m == nullptr) {
        return;
    }
    char Name[32];
    // The number is the current count plus one: with two morphs in the list the new one is
    // "Morph3".
    std::snprintf(Name, sizeof Name, "Morph%d", Morphs.Count() + 1);
    m->MrName.Assign(Name);
    m->LayerID = 0;
    // A negative answer means the list did not take the entry, so it is still owned here and has
    // to be freed.
    if (Morphs.Add(m) < 0) {
        delete m;
    }
}

void OneMorphInfo::RegisterMembers() {
    if (recordmembers::Registered(this)) {
        return;
    }
    PanelCode(this, "5");
    PanelCode(this, "MrName");
    Member<_str>(this, MrName, "$MrName");
    PanelCode(this, "MorphSrc");
    // CreateBasicEnum does not fill NZLAYERS, so its items have to come from elsewhere.
    Member<_index>(this, LayerID, "$LayerID", ENUM.Get("NZLAYERS"));
    Command(this, &OneMorphInfo::DelMorphCommand, "&OneMorphInfo::DelMorph");
}

// Finds this entry by address in the list that is its parent, and answers false when the parent is
// not such a list. The loop is left right after the removal, as the element removed is this very
// object.
bool OneMorphInfo::DelMorph() {
    auto *List = dynamic_cast<ClassArray<OneMorphInfo> *>(GetParent());
    for (int i = 0; List != nullptr && i < List->Count(); i++) {
        if ((*List)[i] == this) {
            return List->DelElement(i);
        }
    }
    return false;
}

void NM_question::RegisterMembers() {
    if (recordmembers::Registered(this)) {
        return;
    }
    Member<_bool>(this, FlipRedChannel, "FlipRedChannel");
    Member<_bool>(this, FlipGreenChannel, "FlipGreenChannel");
    Member<_bool>(this, SwapRedGreen, "SwapRedGreen");
}

comms::cStr ExportSettingsPath() {
    // The folder is joined to the name with nothing between, so it must end with a separator. A
    // null folder gives a path relative to the working directory.
    const char *Folder = GetSafeUserFolder2("");
    comms::cStr Path(Folder != nullptr ? Folder : "");
    Path.Append("Export.xml");
    return Path;
}

bool ReadExpportSettings() {
    CreateBasicEnum();
    const comms::cStr Path = ExportSettingsPath();
    struct stat s;
    // A file that is not there gives false without a warning, and bc is unchanged.
    if (stat(Path.ToCharPtr(), &s) != 0) {
        return false;
    }
    // A file that does not parse leaves bc as it was, its morphs too; one that does replaces
    // the morphs, which loading would otherwise append to.
    xmlQuote Probe;
    if (!Probe.ReadFromFile(Path.ToCharPtr())) {
        comms::cLog::Warning("The export options \"%s\" do not read; the current ones are kept", Path.ToCharPtr());
        return false;
    }
    bc.Morphs.reset_class(&bc.Morphs);
    if (!bc.SafeReadFromFile(Path.ToCharPtr())) {
        comms::cLog::Warning("The export options \"%s\" do not read; the current ones are kept", Path.ToCharPtr());
        return false;
    }
    return true;
}

bool SaveExportSettings() {
    CreateBasicEnum();
    const comms::cStr Path = ExportSettingsPath();
    // The writer replaces the file through a fresh temporary of its own.
    if (!bc.WriteToFile(Path.ToCharPtr())) {
        comms::cLog::Warning("Could not write the export options \"%s\"", Path.ToCharPtr());
        return false;
    }
    return true;
}

// Map is a position in the array: 0 colour, 1 specular, 2 normal map, 3 displacement. Other values
// are ignored.
void SetExportMap(int Map, bool On) {
    bool *Field[] = {&bc.ExportColor, &bc.ExportSpecular, &bc.ExportNormalmap, &bc.ExportDispl};
    if (Map >= 0 && Map < 4) {
        *Field[Map] = On;
    }
}

void SetBoolOpt(int Option, bool On) {
    // The order of this array is the meaning of Option. Entry 3 is a mesh reader and writer
    // setting outside bc, so it affects more than this object.
    bool *Field[] = {&bc.PickSourcePositions, &bc.PickDepthFromLayer0, &bc.CoarseMesh, &comms::cMeshIO::m_SwapYZ,
                     &bc.ApplyMeasurementScale};
    if (Option >= 0 && Option < 5) {
        *Field[Option] = On;
    }
}

// Set the depth (option 0) before the displacement type (option 2), as the type's position counts
// within the current depth's list. At depth 0 "PNG" gives 2; at depth 1 only "TIF" is known. An
// unknown name changes nothing.
void SetExportEnum(int Option, const char *Name) {
    CreateBasicEnum();
    if (Option < 0 || Option > 5) {
        return;
    }
    // The displacement type is looked up in the list of the current depth.
    const char *Depth = bc.DisplDepth >= 0 && bc.DisplDepth < 3 ? DispLists[bc.DisplDepth] : nullptr;
    // Lists and Fields run in parallel and are both indexed by Option, so an entry added to one
    // needs its partner in the other and a wider range check above.
    const char *Lists[] = {"VMADEP", "VMAPTYPE", Depth, "TEXEXT", "TEXEXT", "MRESL"};
    int *Fields[] = {&bc.DisplDepth,         &bc.DisplNorm,         &bc.DisplExt,
                     &bc.ColorFileExtension, &bc.SpecNormExtension, &bc.ExportResolution};
    const int i = Lists[Option] != nullptr ? LastNamed(Lists[Option], Name) : -1;
    if (i >= 0) {
        *Fields[Option] = i;
    }
}

// Dir must end with a separator, since the parts are simply joined: "out/", "head", "a/b" and
// ".tga" give "out/head_a_b.tga". An empty result means the name was refused.
std::string UVSetFilePath(const std::string &Dir, const std::string &Base, const char *SetName,
                          const std::string &Tail) {
    std::string Name = SetName != nullptr ? SetName : "";
    for (char &c : Name) {
        // The cast keeps bytes above 127, as in UTF-8 names, from counting as negative and being
        // replaced like control characters.
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32 || c == 127) {
            c = '_';
        }
    }
    // The "_" after the base keeps "." and ".." inside one name; the check guards the rest.
    const std::string File = Base + "_" + Name + Tail;
    const std::filesystem::path Whole(Dir + File);
    // Only the set name was cleaned above, so a separator in Base or Tail is caught here.
    if (File.find_first_of("/\\") != std::string::npos || Whole.filename() != File ||
        Whole.parent_path() != std::filesystem::path(Dir).parent_path()) {
        comms::cLog::Error("Texture list: the file of UV set \"%s\" would leave the folder \"%s\"", Name.c_str(),
                           Dir.c_str());
        return std::string();
    }
    return Dir + File;
}

void CreateTexList(PolyMesh &Mesh, const char *Path, const char *Suffix, ClassArray<OneMtl> &List) {
    // Cleared before the path is checked, so a null or empty path leaves an empty list, not the
    // previous one.
    List.DeleteAll();
    if (Path == nullptr || *Path == 0) {
        return;
    }
    std::error_code Error;
    const std::filesystem::path Whole = std::filesystem::absolute(std::filesystem::path(Path), Error);
    const std::string Absolute = Error ? std::string(Path) : Whole.string();
    comms::cStr Drive, Folder, Base, Ext;
    _splitpath(Absolute.c_str(), &Drive, &Folder, &Base, &Ext);
    // A given Suffix replaces the extension too, so it must bring its own: "_color.tga" for
    // /tmp/head.obj and set "skin" gives /tmp/head_skin_color.tga.
    const std::string Tail = Suffix != nullptr ? Suffix : Ext.ToCharPtr();
    const std::string Dir = std::string(Drive.ToCharPtr()) + Folder.ToCharPtr();
    for (int k = 0; k < Mesh.UVSets.Count(); k++) {
        const std::string File =
            UVSetFilePath(Dir, Base.ToCharPtr(), Mesh.UVSets[k] != nullptr ? Mesh.UVSets[k]->Name.cpchar() : "", Tail);
        if (File.empty()) {
            continue;
        }
        OneMtl *Entry = new OneMtl;
        // Index is the UV set's number, not the position in List. The two differ once a set has
        // been skipped: if set 1 is refused, set 2 sits at position 1.
        Entry->Index = k;
        Entry->Name = File.c_str();
        List.Add(Entry);
    }
}

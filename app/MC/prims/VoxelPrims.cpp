// The primitive list, the active primitive of the voxel tool's primitive mode and its undo
// record.
#include "app/MC/prims/BasePrim.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/prims/PrimSettings.h"
#include "app/MC/prims/WidgetsScheme.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "comms/core/cHookRegistry.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "app/reflection/DString.h"
#include "app/reflection/xmlQuote.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr unsigned int TagVPRM = BinTag("VPRM");
constexpr int PrimMode = 37;
} // namespace

// The same list is expanded to register the hooks and, in ResetAll, to reset them, so a hook added
// here gets both.
#define PELM_VOXPRIM_KINDS_ENTRIES(X, T)                                                             \
    X(T, MakeFreeForm, nullptr, Hook)
PELM_HOOK_ENTRIES(cVoxPrim_Kinds, PELM_VOXPRIM_KINDS_ENTRIES)

// Null until the kind's source installs it; each slot is an entry of its own.
BasePrim *(*cVoxPrim_Kinds::Make[cVoxPrim_Kinds::Count])() = {};

namespace {
// One name per slot of Make: a Count below nine would not compile, and a larger one would leave
// null names at the end.
const char *const MakeNames[cVoxPrim_Kinds::Count] = {"Make[0]", "Make[1]", "Make[2]", "Make[3]", "Make[4]",
                                                      "Make[5]", "Make[6]", "Make[7]", "Make[8]"};
// Registers the slots while static objects are constructed. The rows are a member, and the object
// is static, so the entries outlive the call to Add.
struct MakeRows {
    comms::cHookEntry Rows[cVoxPrim_Kinds::Count];
    MakeRows() {
        for (int i = 0; i < cVoxPrim_Kinds::Count; i++) {
            Rows[i] = comms::hookreg::Make("cVoxPrim_Kinds", MakeNames[i], comms::HookKind::Hook, &cVoxPrim_Kinds::Make[i],
                                           nullptr);
        }
        comms::cHookRegistry::Add("cVoxPrim_Kinds", Rows, cVoxPrim_Kinds::Count, &cVoxPrim_Kinds::ResetAll);
    }
};
const MakeRows s_MakeRows;
} // namespace

// Empties the array slots by hand, because the macro list covers the single hook and not the
// array.
void cVoxPrim_Kinds::ResetAll() {
    for (auto &m : Make) {
        m = nullptr;
    }
    PELM_HOOK_RESET(cVoxPrim_Kinds, PELM_VOXPRIM_KINDS_ENTRIES)
}

ClassArray<BasePrim> PrimSettings::PrimList;
ClassPtr<BasePrim> PrimSettings::PrimParam;

// This text is also the key by which ActivatePrim finds a primitive, so the prefix must agree with
// the ids passed there.
void BasePrim::GetName(comms::cStr &Out) {
    std::string s = "prm_";
    s += GetClassName();
    Out = s.c_str();
}

// Draws the mesh in the pen colour with the raw shader. It draws nothing without a mesh, the
// shader or its Color variable; the world matrix is not touched before those checks, so the early
// returns have none to restore.
void BasePrim::RenderMeshPreview(StaticMesh *Mesh, const comms::cMat4 &World) {
    if (Mesh == nullptr) {
        return;
    }
    rsEnableZ(true);
    comms::cRender::SetCullMode(comms::cCullMode::None);
    // Looked up again after each backend start: an id kept from an earlier one names nothing.
    static comms::cRenderCachedID RawShader, RawColour;
    const int Shader =
        RawShader.Get([] { return IRS->GetShaderID("raw", comms::cVertex::PositionNormalTextured::FormatID, ""); });
    if (Shader == -1) {
        return;
    }
    IRS->SetShader(Shader);
    SetShaderDefaults(Shader, 1.0f);
    const int ColorID = RawColour.Get([Shader] { return IRS->GetShaderVarID(Shader, "Color"); });
    if (ColorID == -1) {
        return;
    }
    const comms::cVec4 &c = GeneralPen::Color;
    for (float Alpha : {0.01f, 0.7f}) {
        // Red and blue change places on the way from the pen's colour to the shader's variable.
        IRS->SetShaderVar(Shader, ColorID, comms::cVec4(c.z, c.y, c.x, Alpha));
        comms::cRender::SetWorldMatrix(World);
        Mesh->setShader(Shader);
        Mesh->render();
    }
    // Back to identity, so that what is drawn next is not moved by this primitive's matrix.
    comms::cRender::SetWorldMatrix(comms::cMat4::Identity);
    comms::cRender::SetCullMode(comms::cCullMode::None);
}

static bool SameText(const comms::cStr &a, const comms::cStr &b) {
    // Comparing the lengths first keeps memcmp inside both texts.
    return a.Length() == b.Length() && std::memcmp(a.ToCharPtr(), b.ToCharPtr(), size_t(a.Length())) == 0;
}

bool BasePrim::Eq(BasePrim *Other) {
    if (Other == nullptr) {
        return false;
    }
    comms::cStr a, b;
    GetName(a);
    Other->GetName(b);
    return SameText(a, b);
}

// Stricter than Eq, as the second names must agree too. The exchange between the list and the
// active primitive relies on it to find the matching entry.
bool BasePrim::Eq2(BasePrim *Other) {
    if (!Eq(Other)) {
        return false;
    }
    comms::cStr a, b;
    GetName2(a);
    Other->GetName2(b);
    return SameText(a, b);
}

// Appends to List without clearing it: first one entry per installed kind, then the free-form
// primitives found in the preset folders.
void CreatePrimList(ClassArray<BasePrim> &List) {
    for (int k = 0; k < cVoxPrim_Kinds::Count; k++) {
        if (cVoxPrim_Kinds::Make[k] == nullptr) {
            continue;
        }
        BasePrim *Sample = cVoxPrim_Kinds::Make[k]();
        if (Sample == nullptr) {
            continue;
        }
        // The class is registered from a throwaway object, before the object meant for the list is
        // made.
        reg_class(Sample, nullptr);
        delete Sample;
        BasePrim *p = cVoxPrim_Kinds::Make[k]();
        const int i = List.Add(p);
        // A negative index means the list did not take the object, so it is still ours to delete.
        if (i < 0) {
            delete p;
            continue;
        }
        p->GeneralIndex = p->BaseIndex = p->CurIndex = i;
        p->SubIndex = 0;
    }
    // Without the free-form maker the folders are not searched, and the list holds the built-in
    // kinds alone.
    if (cVoxPrim_Kinds::MakeFreeForm == nullptr) {
        return;
    }
    {
        BasePrim *Sample = cVoxPrim_Kinds::MakeFreeForm("", "", nullptr, false, 0);
        if (Sample != nullptr) {
            reg_class(Sample, nullptr);
            delete Sample;
        }
    }
    comms::cList<comms::cStr> Folders, More;
    comms::cIO::SearchFolders("ToolsPresets/FreeFormPrimitives/Volume/", &Folders);
    comms::cIO::SearchFolders("ToolsPresets/FreeFormPrimitives/Surface/", &More);
    for (const comms::cStr &f : More) {
        Folders.Add(f);
    }
    // Last part of a path, with trailing separators removed first: "a/b/" gives "b", where a plain
    // search would give an empty name.
    auto Last = [](const comms::cStr &Path) {
        std::string s = Path.ToCharPtr();
        while (!s.empty() && (s.back() == '/' || s.back() == '\\')) {
            s.pop_back();
        }
        const size_t Slash = s.find_last_of("/\\");
        return Slash == std::string::npos ? s : s.substr(Slash + 1);
    };
    auto IsSurface = [](const comms::cStr &Path) {
        std::string s = Path.ToCharPtr();
        for (char &c : s) {
            c = char(std::toupper((unsigned char)c));
        }
        return s.find("/SURFACE/") != std::string::npos;
    };
    // Folder groups continue the numbering of the kinds. After 9 kinds, a folder with three
    // subfolders gives entries 9 to 11, with GeneralIndex 9, BaseIndex 9 and SubIndex 0 to 2; the
    // next folder has GeneralIndex 10 and BaseIndex 12.
    int Group = List.Count();
    for (const comms::cStr &F : Folders) {
        comms::cList<comms::cStr> Subs;
        comms::cIO::SearchFolders(F.ToCharPtr(), &Subs);
        const std::string Name = Last(F);
        const int Start = List.Count();
        // A folder without subfolders counts as one item: its own Surface.obj is used and the item
        // name stays empty.
        const int n = Subs.Count() != 0 ? Subs.Count() : 1;
        for (int k = 0; k < n; k++) {
            const comms::cStr &Dir = Subs.Count() != 0 ? Subs[k] : F;
            const std::string Item = Subs.Count() != 0 ? Last(Dir) : std::string();
            const std::string Mesh = std::string(Dir.ToCharPtr()) + "/Surface.obj";
            BasePrim *p = cVoxPrim_Kinds::MakeFreeForm(Name.c_str(), Item.c_str(), Mesh.c_str(), IsSurface(Dir),
                                                         Subs.Count() != 0 ? k : 0);
            if (p == nullptr) {
                continue;
            }
            const int i = List.Add(p);
            if (i < 0) {
                delete p;
                continue;
            }
            p->BaseIndex = Subs.Count() != 0 ? Start : i;
            p->SubIndex = Subs.Count() != 0 ? k : 0;
            p->GeneralIndex = Group;
            p->CurIndex = i;
        }
        Group++;
    }
}

// Undoes the exchange made when a primitive became active. The edited object goes back into the
// list slot held by its copy, and the copy is deleted. If no entry matches by Eq2, the active
// object itself is deleted.
void PrimSettings::ReturnActivePrim() {
    BasePrim *A = PrimParam.Pointee;
    if (A == nullptr) {
        return;
    }
    for (int i = 0; i < PrimList.Count(); i++) {
        BasePrim *E = PrimList[i];
        if (E != nullptr && E->Eq2(A)) {
            PrimList[i] = A;
            A->SetParent(&PrimList);
            // The copy moves into PrimParam so that the delete after the loop frees it and not the
            // object just returned to the list.
            PrimParam.Pointee = E;
            E->SetParent(&PrimParam);
            break;
        }
    }
    delete PrimParam.Pointee;
    PrimParam.Pointee = nullptr;
}

static void ClampPrimIndex() {
    // A shorter list must not leave the selection past its end.
    const int n = PrimSettings::PrimList.Count();
    PrimSettings::PrimIndex = n == 0 ? 0 : std::clamp(PrimSettings::PrimIndex, 0, n - 1);
}

// Builds the list anew from the installed kinds and the folders on disk. The active primitive is
// dropped without going back to the list, so its edits are lost.
void PrimSettings::PRefresh() {
    PrimList.DeleteAll();
    // The dropped primitive is reachable from nowhere else.
    delete PrimParam.Pointee;
    PrimParam.Pointee = nullptr;
    CreatePrimList(PrimList);
    ClampPrimIndex();
    cVoxel_Services::RequestInterfaceRebuild();
}

// Keeps the active primitive in step with PrimIndex, then draws it and runs its widgets. On a
// change the list's own object becomes active and a fresh copy fills its slot, so the list stays
// complete. Outside the primitive mode the active object goes back to the list.
void PrimSettings::ProcessPrimitivesCreation() {
    if (CurrentMode != PrimMode) {
        ReturnActivePrim();
        return;
    }
    ClampPrimIndex();
    if (PrimIndex >= PrimList.Count() || PrimList[PrimIndex] == nullptr) {
        return;
    }
    BasePrim *T = PrimList[PrimIndex];
    if (PrimParam.Pointee == nullptr || !PrimParam.Pointee->Eq2(T)) {
        ReturnActivePrim();
        // Read again, since ReturnActivePrim exchanges and deletes objects of the list.
        T = PrimList[PrimIndex];
        BasePrim *C = dynamic_cast<BasePrim *>(T->new_element());
        // The previous primitive has already gone back by now, so after this failure none is
        // active.
        if (C == nullptr) {
            comms::CoreError("Primitive \"%s\" cannot be copied; not made active", T->GetClassName());
            return;
        }
        // The copy is filled before the original leaves the list and can be edited, so it holds
        // the state from before this activation.
        T->CopyInfoTo(C);
        // Completes the copy as a loaded primitive would be (a free-form entry loads its folder).
        C->AfterLoad();
        PrimParam.Pointee = T;
        T->SetParent(&PrimParam);
        T->InitEnum();
        PrimList[PrimIndex] = C;
        C->SetParent(&PrimList);
    }
    BasePrim *A = PrimParam.Pointee;
    A->Render();
    if (WidgetsScheme *s = A->GetScheme()) {
        s->Render();
        s->Process();
    }
}

// The first character of Id is skipped and the rest compared with GetName, so "_prm_Box" selects
// the class named Box. Ids of five characters or fewer have nothing after "_prm_". This sets the
// index; the exchange itself happens in ProcessPrimitivesCreation.
void PrimSettings::ActivatePrim(const char *Id) {
    if (Id == nullptr || std::strlen(Id) <= 5) {
        return;
    }
    const char *Name = Id + 1;
    for (int i = 0; i < PrimList.Count(); i++) {
        if (PrimList[i] == nullptr) {
            continue;
        }
        comms::cStr n;
        PrimList[i]->GetName(n);
        if (std::strcmp(n.ToCharPtr(), Name) == 0) {
            PrimIndex = i;
            return;
        }
    }
}

// ---- undo

unsigned int VoxPrimUndo::GetMagic() { return TagVPRM; }

// Saves the active primitive as XML text, the form that Undo loads again.
void VoxPrimUndo::Write(BinStream &Out) {
    xmlQuote q;
    PrimSettings::PrimParam.Save(q, &PrimSettings::PrimParam);
    DString Text;
    q.GetXMLSource(&Text, 0);
    WriteRecord(Out, PrimSettings::PrimIndex, Text.cpchar());
}

// Layout: tag, index, text length and text, with the closing zero counted in the length. "abc" is
// stored with length 4, 16 bytes in total; a null text is stored as an empty one with length 1.
void VoxPrimUndo::WriteRecord(BinStream &Out, int Index, const char *Text) {
    const char *t = Text != nullptr ? Text : "";
    const unsigned int n = unsigned(std::strlen(t)) + 1;
    Out.WriteDWORD(TagVPRM);
    Out.WriteDWORD(unsigned(Index));
    Out.WriteDWORD(n);
    Out.Write(t, n);
}

// With no active primitive there is no state to keep, so no record is made.
void VoxPrimUndo::Drop() {
    if (PrimSettings::PrimParam.Pointee == nullptr) {
        return;
    }
    MemoryBinStream Out;
    Write(Out);
    UndoMaster::SaveUndoInfo(Out);
}

// Reading starts at the index, so the tag must already have been taken from the stream. The record
// is checked and loaded in full before the active primitive is replaced; a failure on the way
// leaves that one in place.
void VoxPrimUndo::Undo(BinStream &In) {
    const int64_t Left = In.BytesLeft();
    // Index and length take 8 bytes. A negative count from BytesLeft skips this test, and the
    // length is then held by the fixed limit and the read below.
    if (Left >= 0 && Left < 8) {
        comms::CoreWarning("Primitive undo: a record of %lld bytes; nothing restored", (long long)Left);
        return;
    }
    In.ReadDWORD(); // the index at the time of recording
    const uint32_t n = In.ReadDWORD();
    // The length is checked before memory is reserved for it: with 20 bytes left, at most 12 can
    // be text.
    if (n == 0 || (Left >= 0 && int64_t(n) > Left - 8) || n > (1u << 30)) {
        comms::CoreWarning("Primitive undo: a text of %u bytes does not fit the record; nothing restored", n);
        return;
    }
    // The extra zero ends the text even if the record's own closing zero is absent.
    std::vector<char> Text(size_t(n) + 1, 0);
    if (In.Read(Text.data(), n) != n) {
        comms::CoreWarning("Primitive undo: the record ends inside its text; nothing restored");
        return;
    }
    xmlQuote q;
    if (q.Load(Text.data()) <= 0) {
        comms::CoreWarning("Primitive undo: the record's text does not parse; nothing restored");
        return;
    }
    // A copy of the document goes to tet.xml; the load below works from q, not from that file.
    q.WriteToFile(comms::cIO::ResolveWritePath("tet.xml", true).ToCharPtr());
    // Loaded into a holder of its own first, so that a text naming no known primitive leaves
    // the active one as it was.
    ClassPtr<BasePrim> Loaded;
    ErrorPager Errors;
    Loaded.Load(q, &Loaded, &Errors);
    if (Loaded.Pointee == nullptr) {
        comms::CoreWarning("Primitive undo: the record holds no primitive that can be made; nothing restored");
        return;
    }
    // The old primitive is deleted only now that its successor exists.
    delete PrimSettings::PrimParam.Pointee;
    PrimSettings::PrimParam.Pointee = Loaded.Pointee;
    // The object has passed to PrimParam, so the local holder must let go of it before it goes out
    // of scope.
    Loaded.Pointee = nullptr;
    BasePrim *p = PrimSettings::PrimParam.Pointee;
    // The parent is set before AfterLoad and SetParams run on the restored object.
    p->SetParent(&PrimSettings::PrimParam);
    p->AfterLoad();
    p->SetParams();
}

// The panel's "PRefresh"; other commands go on to the one installed before.
static void (*OtherToolCommand)(const char *) = nullptr;
// Handles the one command it knows and passes the others on, so several handlers can share the
// single ToolCommand slot.
static void PrimToolCommand(const char *Name) {
    if (Name != nullptr && std::strcmp(Name, "PRefresh") == 0) {
        PrimSettings::PRefresh();
    } else if (OtherToolCommand != nullptr) {
        OtherToolCommand(Name);
    }
}

// Connects the primitives to the undo system, the widgets and the voxel panel.
void VoxPrim_InstallHooks() {
    UndoMaster::InstallKind(16, []() -> BasicUndoMaker * { return new VoxPrimUndo; });
    WidgetsScheme_Services::DropPrimUndo = VoxPrimUndo::Drop;
    WidgetsScheme_Services::ActivePrimScheme = []() -> WidgetsScheme * {
        BasePrim *p = PrimSettings::PrimParam.Pointee;
        return p != nullptr ? p->GetScheme() : nullptr;
    };
    cVoxel_Services::ListPrimitives = [](DynArray<VoxPrimEntry> &Out) {
        // The list is built at the first request if nothing has filled it yet.
        if (PrimSettings::PrimList.Count() == 0) {
            CreatePrimList(PrimSettings::PrimList);
        }
        // The names live as long as the list; the panel copies them when it registers.
        static std::vector<std::string> Names;
        Names.clear();
        Names.reserve(size_t(PrimSettings::PrimList.Count()));
        for (int i = 0; i < PrimSettings::PrimList.Count(); i++) {
            BasePrim *p = PrimSettings::PrimList[i];
            comms::cStr n;
            p->GetName(n);
            Names.emplace_back(n.ToCharPtr());
        }
        // A second loop, because the pointers may be taken only once Names is complete: short
        // texts can live inside the string objects, which move when the vector grows. The next
        // request clears Names and ends the life of these pointers.
        for (int i = 0; i < PrimSettings::PrimList.Count(); i++) {
            BasePrim *p = PrimSettings::PrimList[i];
            VoxPrimEntry e;
            e.Name = Names[size_t(i)].c_str();
            e.Category = p->GetCategory();
            e.SubIndex = p->GetSubIndex();
            Out.Add(e);
        }
    };
    // Without this test a second installation would store the handler as its own successor, and an
    // unknown command would then call itself without end.
    if (cVoxel_Services::ToolCommand != PrimToolCommand) {
        OtherToolCommand = cVoxel_Services::ToolCommand;
        cVoxel_Services::ToolCommand = PrimToolCommand;
    }
    cVoxel_Services::ActivatePrim = [](const char *Name) {
        // ActivatePrim skips one leading character, so one is put in front. A null name leaves
        // just "_", which is too short and is ignored there.
        std::string Id = "_";
        Id += Name != nullptr ? Name : "";
        PrimSettings::ActivatePrim(Id.c_str());
    };
}

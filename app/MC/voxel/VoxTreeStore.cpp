// The tree stream: the layer tree as reflection text behind a DWORD length, and the binding of
// restored layers to the objects of CurVTree.
#include "app/MC/voxel/LayerCacheChunk.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/core/BinStream.h"
#include "app/core/bitset.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/ui/ButtonManager.h"
#include "app/reflection/xmlQuote.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"
#include "comms/platform/cTimer.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

bool SwizzleVobID = false;
UnlimitedBitset PostSwizzle;

namespace {

// Sets StoreMode for a scope, so that every member takes part whatever the open state.
struct StoreModeScope {
    StoreModeScope() { VoxTreeBranch::StoreMode = true; }
    ~StoreModeScope() { VoxTreeBranch::StoreMode = false; }
};

int IndexInList(VolumeObject *o) {
    for (int i = 0; i < CurVTree->Count(); i++) {
        if ((*CurVTree)[i] == o) {
            return i;
        }
    }
    return -1;
}

// The object's cache state from the layer. A name whose file was restored from the loaded file
// takes the restored path; a name outside the cache folder clears the flag, since a save would
// otherwise copy whatever file it names into the scene.
// Only a layer just read (FromFile) takes a restored name: the scene's own layers keep their files.
void CacheStateFromBranch(VoxTreeBranch *b, VolumeObject *o, bool FromFile) {
    const char *Restored = FromFile ? RestoredCacheName(b->CacheName.cpchar()) : nullptr;
    if (Restored != nullptr) {
        b->CacheName.Assign(Restored);
    }
    if (b->InCache && !AcceptableCacheName(b->CacheName.cpchar())) {
        comms::CoreWarning("Voxel layers: layer \"%s\" names a cache file outside the cache folder; not cached",
                           b->Name.cpchar());
        b->InCache = false;
        b->CacheName.Assign("");
    }
    o->IsCached = b->InCache;
    o->CacheFileName.Assign(b->InCache ? b->CacheName.cpchar() : "");
}

void Bind(VoxTreeBranch *b, VolumeObject *o) {
    const bool HadObject = b->Vob != nullptr;
    b->Vob = o;
    CacheStateFromBranch(b, o, !HadObject);
    o->ObjectId = uint32_t(b->VobID);
    b->DestroyState = false;
    if (SwizzleVobID && !HadObject) {
        const int k = IndexInList(o);
        if (k >= 0) {
            PostSwizzle.set(k, true);
        }
    }
}

} // namespace

void StoreVOTree(VoxTreeBranch *b, BinStream &s) {
    SetupVOMat(b);
    DString Text;
    {
        StoreModeScope Scope;
        xmlQuote Q(b->GetClassName());
        b->Save(Q, b, nullptr);
        Q.GetXMLSource(&Text, 0);
    }
    s.WriteDWORD(unsigned(Text.Length()));
    s.Write(Text.cpchar(), unsigned(Text.Length()));
}

bool RestoreVOTree(VoxTreeBranch *b, BinStream &s, bool Reset) {
    const int64_t Left = s.BytesLeft();
    if (Left >= 0 && Left < 4) {
        comms::CoreWarning("Voxel layers: the tree stream is cut short");
        return false;
    }
    const uint32_t n = s.ReadDWORD();
    if (Left >= 0 && int64_t(n) > Left - 4) {
        comms::CoreWarning("Voxel layers: tree text of %u bytes passes the %lld bytes left", n,
                           static_cast<long long>(Left - 4));
        return false;
    }
    std::string Text;
    try {
        Text.resize(n);
    } catch (const std::bad_alloc &) {
        comms::CoreWarning("Voxel layers: no memory for a tree text of %u bytes", n);
        return false;
    }
    if (n > 0 && s.Read(Text.data(), n) != n) {
        comms::CoreWarning("Voxel layers: the tree text is cut short");
        return false;
    }
    return RestoreVOTreeText(b, Text.data(), n, Reset);
}

bool RestoreVOTreeText(VoxTreeBranch *b, const char *Text, unsigned Length, bool Reset) {
    if (b == nullptr) {
        return false;
    }
    // Parsed before anything is touched: a bad text leaves the tree as it was.
    const std::string Source(Text != nullptr ? Text : "", Text != nullptr ? Length : 0);
    xmlQuote Q;
    if (Source.find('\0') != std::string::npos || Q.Load(Source.c_str()) <= 0 ||
        std::string(Q.GetQuoteName()) != b->GetClassName()) {
        comms::CoreWarning("Voxel layers: the tree text does not parse; the layers are left as they were");
        return false;
    }
    // The stored children are made by class name, so the class must be known to the registry.
    static bool Registered = false;
    if (!Registered) {
        reg_class(static_cast<VoxTreeBranch *>(&RootVTree), nullptr);
        Registered = true;
    }
    if (Reset) {
        b->reset_class(b);
    }
    {
        StoreModeScope Scope;
        ErrorPager Errors;
        b->Load(Q, b, &Errors, nullptr);
    }
    // The root shows no object, whatever the text says.
    if (b == &RootVTree) {
        b->VobID = 0;
    }
    SetDestroyState(b);
    PostSwizzle.clear();
    FindVOBS(b);
    if (SwizzleVobID) {
        const uint32_t Now = uint32_t(comms::cTimer::GetTimeMs());
        for (int k = 0; k < CurVTree->Count(); k++) {
            VolumeObject *o = (*CurVTree)[k];
            if (o != nullptr && PostSwizzle.get(k)) {
                o->ObjectId += uint32_t(comms::cMath::Rand(0, 32768)) + Now;
                RaiseObjectIdCounter(o->ObjectId);
            }
        }
        if (b->Vob != nullptr) {
            b->VobID = int(b->Vob->ObjectId);
        }
        for (int i = 0; i < b->ChildObjects.Count(); i++) {
            SetVIDS(b->ChildObjects[i]);
        }
    }
    SetInvM(&RootVTree);
    return true;
}

void FindVOBS(VoxTreeBranch *b) {
    if (b->Vob != nullptr) {
        CacheStateFromBranch(b, b->Vob, false);
    }
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        VoxTreeBranch *c = b->ChildObjects[i];
        c->ParentBranch = b;
        FindVOBS(c);
    }
    bool Found = false;
    for (int i = 0; i < CurVTree->Count(); i++) {
        VolumeObject *o = (*CurVTree)[i];
        if (o != nullptr && o->ObjectId == uint32_t(b->VobID)) {
            Bind(b, o);
            Found = true;
        }
    }
    if (b->VobID == 0 || Found) {
        return;
    }
    for (int i = 0; i < CurVTree->Count(); i++) {
        VolumeObject *o = (*CurVTree)[i];
        if (o != nullptr && o->LayerName == b->Name.cpchar()) {
            Bind(b, o);
            Found = true;
        }
    }
    if (Found) {
        return;
    }
    VolumeObject *o = cVoxelStore_Services::AddSpace(b->Tr, b->Name.cpchar());
    if (o == nullptr) {
        comms::CoreWarning("Voxel layers: no memory for the object of layer \"%s\"", b->Name.cpchar());
        return;
    }
    b->Vob = o;
    o->ObjectId = uint32_t(b->VobID);
    b->DestroyState = false;
}

void VoxTreeStore_InstallHooks() {
    cVoxelStore_Services::StoreVOTree = [](DString &Text) {
        MemoryBinStream s;
        StoreVOTree(&RootVTree, s);
        const std::string Body(s.Size() > 4 ? reinterpret_cast<const char *>(s.GetData()) + 4 : "",
                               s.Size() > 4 ? s.Size() - 4 : 0);
        Text.Assign(Body.c_str());
    };
    cVoxelStore_Services::RestoreVOTree = [](const char *Text, unsigned int Length, bool Reset) {
        RestoreVOTreeText(&RootVTree, Text, Length, Reset);
    };
}

// ---- the native voxel file

namespace {

// A chunk of a larger stream: reads stop at the chunk's end, and BytesLeft answers what is left
// of the chunk.
class ChunkStream : public BinStream {
public:
    ChunkStream(BinStream &In, uint32_t Length) : m_In(In), m_Left(Length) {}
    unsigned int Write(const void *, unsigned int) override { return 0; }
    unsigned int Read(void *Data, unsigned int n) override {
        const unsigned int Want = n < m_Left ? n : unsigned(m_Left);
        const unsigned int Got = m_In.Read(Data, Want);
        m_Left -= Got;
        if (Got < n) {
            std::memset(static_cast<char *>(Data) + Got, 0, n - Got);
        }
        return Got;
    }
    uint64_t ReadIntoFile(int File, uint64_t n) override {
        const uint64_t Got = m_In.ReadIntoFile(File, n < m_Left ? n : m_Left);
        m_Left -= uint32_t(Got);
        return Got;
    }
    bool WriteToFile(const char *) override { return false; }
    bool ReadFromFile(const char *) override { return false; }
    unsigned int Size() override { return 0; }
    void SetReadPos(unsigned int) override {}
    void SetWritePos(unsigned int) override {}
    unsigned int GetReadPos() override { return 0; }
    unsigned int GetWritePos() override { return 0; }
    unsigned char *GetData() override { return nullptr; }
    void Clear() override {}
    int64_t BytesLeft() override { return int64_t(m_Left); }
    // Reads and drops what is left of the chunk.
    void Drain() {
        char Buf[65536];
        while (m_Left > 0 && Read(Buf, sizeof Buf) > 0) {
        }
    }

private:
    BinStream &m_In;
    uint32_t m_Left;
};

bool Holds(const DynArray<VolumeObject *, 15> &L, VolumeObject *o) {
    for (int i = 0; i < L.Count(); i++) {
        if (L[i] == o) {
            return true;
        }
    }
    return false;
}

// Lowers (or with a negative Delta raises) the Level of b and, with Subtree, of its descendants.
void ShiftLevels(VoxTreeBranch *b, bool Subtree, int Delta) {
    b->Level -= Delta;
    for (int i = 0; Subtree && i < b->ChildObjects.Count(); i++) {
        ShiftLevels(b->ChildObjects[i], true, Delta);
    }
}

// Asks for a native voxel file; the folder is remembered under "SAVEMESH". False when cancelled.
bool AskPMBPath(bool Save, std::string &Path) {
    SaveFileDialog Saving;
    OpenFileDialog Opening;
    BasicFileDialog &D = Save ? static_cast<BasicFileDialog &>(Saving) : Opening;
    D.AddFilter("Tessamo files", "*.pmb");
    D.SetDefaultExtension("pmb");
    DString Folder;
    Folder.Assign("UserData\\");
    ButtonManagerHooks::RememFolderState("SAVEMESH", Folder);
    if (!ButtonManagerHooks::ShowFileDialog(D, Folder)) {
        return false;
    }
    ButtonManagerHooks::MemFolderState("SAVEMESH", Folder);
    Path = D.GetFilePath();
    return !Path.empty();
}

} // namespace

int VoxTreeBranch::SavePMB(int WithSubtree) {
    std::string Path;
    if (AskPMBPath(true, Path)) {
        SavePMB(WithSubtree != 0, Path.c_str());
    }
    return 0;
}

int VoxTreeBranch::MergePMB() {
    std::string Path;
    if (AskPMBPath(false, Path)) {
        MergePMB(Path.c_str());
    }
    return 0;
}

bool VoxTreeBranch::SavePMB(bool WithSubtree, const char *Path) {
    if (Vob == nullptr || Path == nullptr || Path[0] == 0) {
        comms::CoreWarning("Voxel layers: \"%s\" has no object to save", Name.cpchar());
        return false;
    }
    FILE_WriteBinStream s(Path, false);
    if (!s.Valid()) {
        comms::CoreWarning("Voxel layers: %s cannot be created", Path);
        return false;
    }
    s.WriteDWORD(BinTag("MESH"));
    s.WriteDWORD(1);
    s.WriteDWORD(BinTag("MSSK"));
    s.WriteDWORD(20);
    s.Write(&PMS.ModelScale, 4);
    s.Write(&PMS.ExportOffset, 12);
    s.Write(&PMS.CellSize, 4);

    DynArray<VolumeObject *, 15> L;
    L.Add(Vob);
    if (Vob->SurfaceChangesPending && !Vob->SurfaceMode) {
        cVoxel_Services::ApplyMeshChange(Vob, false);
    }
    if (WithSubtree) {
        // Breadth first over the layers, not the objects' owners: an owner may stand outside
        // the subtree or below one of its own instances.
        std::vector<VoxTreeBranch *> Queue{this};
        for (size_t q = 0; q < Queue.size(); q++) {
            VoxTreeBranch *b = Queue[q];
            if (b->Vob != nullptr && !Holds(L, b->Vob)) {
                L.Add(b->Vob);
            }
            for (int c = 0; c < b->ChildObjects.Count(); c++) {
                Queue.push_back(b->ChildObjects[c]);
            }
        }
    }

    const CacheSnapshot Snap = TakeCacheSnapshot(L);
    s.WriteDWORD(BinTag("VCSH"));
    const uint64_t CacheBytes = Snap.PayloadSize();
    if (CacheBytes > 0xFFFFFFFFull) {
        comms::CoreWarning("Voxel layers: the cache files of \"%s\" pass 4 GiB; the file is not written", Name.cpchar());
        s.Abandon();
        return false;
    }
    s.WriteDWORD(unsigned(CacheBytes));
    WriteCacheSnapshot(s, Snap);

    // The tree is arranged so that this layer is the root's only child, at level 1.
    std::vector<VoxTreeBranch *> RootChildren(RootVTree.ChildObjects.ToPtr(),
                                              RootVTree.ChildObjects.ToPtr() + RootVTree.ChildObjects.Count());
    std::vector<VoxTreeBranch *> OwnChildren;
    if (!WithSubtree) {
        OwnChildren.assign(ChildObjects.ToPtr(), ChildObjects.ToPtr() + ChildObjects.Count());
        ChildObjects.Clear();
    }
    VoxTreeBranch *OldParent = ParentBranch;
    RootVTree.ChildObjects.Clear();
    RootVTree.ChildObjects.Add(this);
    const int Delta = Level - 1;
    ShiftLevels(this, WithSubtree, Delta);

    BinStreamCounter Count;
    Vob->Store(Count, &L, false);
    s.WriteDWORD(BinTag("VOL3"));
    s.WriteDWORD(Count.Size());
    Vob->Store(s, &L, false);

    ShiftLevels(this, WithSubtree, -Delta);
    // The counts were taken before, so putting the layers back needs no memory.
    for (VoxTreeBranch *c : OwnChildren) {
        ChildObjects.Add(c);
    }
    RootVTree.ChildObjects.Clear();
    for (VoxTreeBranch *c : RootChildren) {
        RootVTree.ChildObjects.Add(c);
    }
    if (OldParent != nullptr) {
        SetParent(&OldParent->ChildObjects);
    }
    s.Clear();
    if (!s.Committed()) {
        comms::CoreWarning("Voxel layers: %s could not be written", Path);
        return false;
    }
    return true;
}

bool VoxTreeBranch::MergePMB(const char *Path) {
    FILE_ReadBinStream In(Path != nullptr ? Path : "");
    if (!In.Valid()) {
        comms::CoreWarning("Voxel layers: %s cannot be opened", Path != nullptr ? Path : "(none)");
        return false;
    }
    if (In.BytesLeft() < 8 || In.ReadDWORD() != BinTag("MESH") || In.ReadDWORD() != 1) {
        comms::CoreWarning("Voxel layers: %s is not a native voxel file", Path);
        return false;
    }
    // The scene's identifiers move away from those stored in the file, once per object, so that
    // the file's layers bind only to the file's objects. Identifiers are handed out in sequence:
    // the step is never 0 and jumps far past a neighbouring run.
    const uint32_t t = uint32_t(comms::cTimer::GetTimeMs()) + uint32_t(comms::cMath::Rand(1, 32768)) * 65536u;
    for (int i = 0; i < CurVTree->Count(); i++) {
        if (VolumeObject *o = (*CurVTree)[i]) {
            o->ObjectId += t;
            RaiseObjectIdCounter(o->ObjectId);
        }
    }
    for (int i = 0; i < RootVTree.ChildObjects.Count(); i++) {
        SetVIDS(RootVTree.ChildObjects[i]);
    }
    BeginCacheRestore(false);
    bool Ok = true;
    SwizzleVobID = true;
    while (Ok && In.BytesLeft() >= 8) {
        const uint32_t Tag = In.ReadDWORD();
        const uint32_t Length = In.ReadDWORD();
        if (int64_t(Length) > In.BytesLeft()) {
            comms::CoreWarning("Voxel layers: a chunk of %s passes the end of the file", Path);
            Ok = false;
            break;
        }
        ChunkStream c(In, Length);
        if (Tag == BinTag("VCSH")) {
            Ok = LoadCachePayload(c, false);
        } else if (Tag == BinTag("VOL3")) {
            if (CurVObj != nullptr) {
                CurVObj->Restore(c, false, nullptr);
            } else {
                VolumeObject Reader;
                Reader.Restore(c, false, nullptr);
            }
        }
        c.Drain();
    }
    SwizzleVobID = false;
    // Cache names that the file did not restore are judged now.
    EndCacheRestore();
    return Ok;
}

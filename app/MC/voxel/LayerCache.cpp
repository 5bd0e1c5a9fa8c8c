/*
 * Moves a voxel layer into a file and back, leaving a reduced proxy or an emptied layer in memory
 * meanwhile. ToCache writes the file before it shrinks anything; FromCache checks the file before
 * it drops the proxy. FromCacheEx wraps FromCache and carries surface edits made on the proxy over
 * to the restored cells. It gathers them in VolProc's static data before the restore, lets
 * parallel workers read them afterwards and clears them at the end, so only one transfer can run
 * at a time. The commands and icon updates at the end work on these calls.
 */
#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/VoxToolSettings.h"

#include "app/MC/voxel/CellPickPool.h"

#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/SurfaceFoldBack.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/BinStream.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cTimer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using comms::cMat4;
using comms::cStr;
using comms::cVec3;

namespace {

// ToCache turns method 2 into a proxy at 0.99 / 4 = 0.2475 of the size.
int DefaultMethod() { return 2; }
int DefaultProcessors() { return cVoxel_Services::NumProcessors(); }

const char *DefaultFolder() {
    // Static so that the returned pointer outlives the call; the next call rewrites it. Trailing
    // separators go because the users of the folder append their own, and a lone "/" is kept.
    static cStr Folder;
    Folder = comms::cIO::EnsureAbsolutePath(GetSafeFolder("Cache"));
    while (Folder.Length() > 1 && (Folder.EndsWith("/") || Folder.EndsWith("\\"))) {
        Folder.SetLength(Folder.Length() - 1, ' ');
    }
    return Folder.ToCharPtr();
}

// The scaling acts in the layer's own space, before its transform. A proxy shrunk by s and then
// scaled by 1 / s here keeps its place and size in the scene.
void OwnTransform(VolumeObject *Obj, float s) { Obj->SetTransform(cMat4::Scaling(s) * Obj->Transform); }
void NoProxyScale(VolumeObject *, float) {}
// Zero stands for "not recorded" and makes FromCache work out the factor from the transforms.
float ProxyScaleUnset(VolumeObject *) { return 0; }
void NoMode(int) {}
int FirstMode() { return 0; }
void UpdateMeshOf(VolumeObject *Obj) { Obj->UpdateMesh(false); }

bool AskClearAll() {
    return ShowModalMessageBox(TextManager::GetText("SURE_CLEAR_CACHE"), " ", StdButtons::YesNo(), 0, nullptr, nullptr,
                               nullptr, 0) == 1;
}

void TellUser(const char *Text) {
    ShowModalMessageBox(Text, " ", StdButtons::Ok(), 1, nullptr, nullptr, nullptr, 0);
}

// The folder without trailing separator, created; false when it cannot be had.
bool Folder(cStr &Out) {
    const char *f = cVoxelCache_Services::CacheFolder();
    if (f == nullptr || f[0] == 0) {
        return false;
    }
    Out = f;
    cStr WithSlash = Out;
    WithSlash.Append("/");
    comms::cIO::CreatePath(WithSlash.ToCharPtr());
    // CreatePath's outcome is judged by looking at the disk: the path must exist and be a
    // directory.
    struct stat st;
    return stat(Out.ToCharPtr(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The layer name kept to letters, digits, '-' and '_', at most 64 of them.
cStr SafeStem(const char *Name) {
    // Dots and separators are dropped, so a layer name cannot lead out of the folder: "../my
    // layer" becomes "mylayer". An empty stem is fine, since the file name also gets a number.
    cStr Stem;
    for (const char *p = Name != nullptr ? Name : ""; *p != 0 && Stem.Length() < 64; p++) {
        const char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            Stem.Append(c);
        }
    }
    return Stem;
}

// The scaling of M's y axis: the length of (0, 1, 0) through the 3 x 3 block.
float YScale(const cMat4 &M) { return cVec3::TransformNormal(cVec3(0, 1, 0), M).Length(); }

} // namespace

// Each row names a service and the function that serves as its default; the code below reaches
// them through cVoxelCache_Services.
#define PELM_VOXELCACHE_ENTRIES(X, T)                                                                \
    X(T, CachingMethod, DefaultMethod, Hook)                                                         \
    X(T, NumProcessors, DefaultProcessors, Seam)                                                     \
    X(T, CacheFolder, DefaultFolder, Seam)                                                           \
    X(T, MergeToThisVO, ResampleScaled, Seam)                                                        \
    X(T, ScaleInstances, OwnTransform, Seam)                                                         \
    X(T, SetProxyScale, NoProxyScale, Hook)                                                          \
    X(T, GetProxyScale, ProxyScaleUnset, Hook)                                                       \
    X(T, SetToolMode, NoMode, Hook)                                                                  \
    X(T, SurfPrevTool, FirstMode, Hook)                                                              \
    X(T, SetVoxPrevTool, NoMode, Hook)                                                               \
    X(T, RecalcSurfNormals, RecalcSurfNormalsOf, Seam)                                               \
    X(T, Remesh, UpdateMeshOf, Seam)                                                                 \
    X(T, ConfirmClearAll, AskClearAll, Seam)                                                         \
    X(T, ShowMessage, TellUser, Seam)
PELM_HOOK_TABLE(cVoxelCache_Services, PELM_VOXELCACHE_ENTRIES)

// ---- file names

bool CreateCacheFile(const char *LayerName, cStr &Path) {
    cStr Dir;
    if (!Folder(Dir)) {
        comms::cLog::Warning("Layer cache: the cache folder cannot be made");
        return false;
    }
    const cStr Stem = SafeStem(LayerName);
    // Raises the number by a different amount on each try, also for calls that fall into the same
    // millisecond or run on several threads.
    static std::atomic<unsigned> Serial{0};
    for (int Try = 0; Try < 100; Try++) {
        const unsigned Number =
            unsigned(rand()) + unsigned(comms::cTimer::GetTimeMs()) + Serial.fetch_add(1) * 7919u;
        cStr Name = Dir;
        Name.Append("/");
        Name.Append(Stem.ToCharPtr());
        Name.Append("_");
        // The mask clears the top bit, so the number does not turn negative in the name.
        Name.Append(int(Number & 0x7FFFFFFF));
        Name.Append(".volume");
        // O_EXCL makes creating and testing one step: the name is reserved by an empty file, and
        // no existing file is opened. Whoever asked for the path must fill or remove that file, as
        // ToCache does.
        const int Fd = open(Name.ToCharPtr(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (Fd >= 0) {
            close(Fd);
            Path = Name;
            return true;
        }
        // Only a name already in use is worth another number; other errors, such as missing
        // rights, would come back.
        if (errno != EEXIST) {
            break;
        }
    }
    comms::cLog::Warning("Layer cache: no cache file can be created in %s", Dir.ToCharPtr());
    return false;
}

// Keeps what follows the last slash or backslash and looks for it in the present cache folder:
// "old/place/a_1.volume" leads to a_1.volume there. True does not mean that the file exists; that
// shows when it is read.
bool CacheFilePath(const char *StoredName, cStr &Path) {
    const char *Name = StoredName != nullptr ? StoredName : "";
    for (const char *p = Name; *p != 0; p++) {
        if (*p == '/' || *p == '\\') {
            Name = p + 1;
        }
    }
    if (Name[0] == 0 || std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0) {
        return false;
    }
    cStr Dir;
    if (!Folder(Dir)) {
        return false;
    }
    Path = Dir;
    Path.Append("/");
    Path.Append(Name);
    struct stat st;
    // A link planted in the folder could point anywhere.
    return !(lstat(Path.ToCharPtr(), &st) == 0 && S_ISLNK(st.st_mode));
}

// ---- the proxy

void ResampleScaled(VolumeObject *Obj, float s, bool Backup) {
    if (Obj == nullptr) {
        return;
    }
    // The keys are gathered first because the loop below can add to or replace cells, which would
    // disturb a running scan of the table.
    VoxCellList List;
    hash_context c;
    while (auto *r = Obj->Cells.next_key(c)) {
        List.Add(r->key);
    }
    bool Any = false;
    for (int i = 0; i < List.Count(); i++) {
        const int x = int32_t(List[i].V1), y = int32_t(List[i].V2), z = int32_t(List[i].V3);
        VolumeCell *Cell = Obj->GetCell(x, y, z, false, false, false);
        if (Cell == nullptr) {
            continue;
        }
        // A uniform cell has no crossing, so no surface to mesh.
        if ((Cell->Attrib == nullptr || Cell->Attrib->Verts.Count() == 0) && Cell->Vox != nullptr) {
            Cell->Compact(false, false);
            Cell = Obj->AddIndexedCellTriangulation(x, y, z);
        }
        const VolumeCellAttrib *a = Cell != nullptr ? Cell->Attrib : nullptr;
        if (a == nullptr) {
            continue;
        }
        const int nv = a->Verts.Count();
        // One triangle whose three indices lie inside the vertex list is enough to count as a
        // surface. Without any, the function returns and leaves the layer unscaled.
        for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
            const int i0 = a->Faces[f], i1 = a->Faces[f + 1], i2 = a->Faces[f + 2];
            if (i0 < nv && i1 < nv && i2 < nv) {
                Any = true;
            }
        }
    }
    if (!Any) {
        return;
    }
    Obj->MergeToThisVO(cMat4::Scaling(s), true, !Backup);
}

// ---- caching

bool VolumeObject::ToCache() {
    // 1.
    if (IsCached) {
        return true;
    }
    // Remembered because the calls below may switch the current layer; it is put back once they
    // are done.
    VolumeObject *Cur = CurVObj;
    // 2. and 3. The file is stored and closed before anything of the layer is released.
    cStr Path;
    if (!CreateCacheFile(LayerName.cpchar(), Path)) {
        cVoxelCache_Services::ShowMessage("The layer could not be cached: no cache file can be created.");
        return false;
    }
    bool Stored;
    {
        // The hidden companion goes into the same file. The comparison with this keeps a layer
        // that is its own companion from being stored twice.
        DynArray<VolumeObject *, 15> List;
        List.Add(this);
        if (HiddenObject != nullptr && HiddenObject != this) {
            List.Add(HiddenObject);
        }
        FILE_WriteBinStream Out(Path.ToCharPtr(), false);
        Stored = Out.Valid();
        if (Stored) {
            Store(Out, &List, true);
            Out.Clear();
            // Asked after Clear, so that it covers the last data written. The block then ends the
            // writer's life before a failed file is removed.
            Stored = Out.Committed();
        } else {
            Out.Abandon();
        }
    }
    if (!Stored) {
        // Nothing of the layer has changed up to here, so removing the file undoes the attempt
        // completely.
        comms::cIO::RemoveFile(Path.ToCharPtr());
        comms::cLog::Warning("Layer cache: %s could not be written; the layer stays in memory", Path.ToCharPtr());
        cVoxelCache_Services::ShowMessage("The layer could not be cached: its cache file could not be written.");
        return false;
    }
    // Only the file name is kept; CacheFilePath adds the folder again on the way back, so the
    // folder may have moved in between.
    CacheFileName.Assign(Path.GetFileName().ToCharPtr());
    IsCached = true;

    const int Method = cVoxelCache_Services::CachingMethod();
    if (Method <= 0) {
        // 4.
        Clear();
        if (HiddenObject != nullptr && HiddenObject != this) {
            HiddenObject->Clear();
        }
        RenderStamp++;
        // A negative value records that there is no scaled proxy; FromCache then uses a factor of
        // 1.
        cVoxelCache_Services::SetProxyScale(this, -1);
    } else {
        // 5.
        const float s = 0.99f / float(1 << std::min(Method, 3));
        cVoxelCache_Services::MergeToThisVO(this, s, false);
        if (HiddenObject == this) {
            HiddenObject = nullptr;
        } else if (HiddenObject != nullptr) {
            // No undo copies: caching is no edit, and nothing would drop them.
            cVoxelCache_Services::MergeToThisVO(HiddenObject, s, false);
        }
        // Makes up for the smaller cells: with s = 0.2475 the transform grows by about 4.04.
        // FromCache multiplies by s again.
        cVoxelCache_Services::ScaleInstances(this, 1.0f / s);
        cVoxelCache_Services::SetProxyScale(this, s);
    }
    // 6.
    UndoMaster::RemoveAllFromDisk();
    CurVObj = Cur;
    // 7.
    cVoxelCache_Services::Remesh(this);
    // 8. A cached layer is always edited as a surface.
    if (!SurfaceMode) {
        // The current tool must be noted before SetToolMode replaces it.
        cVoxelCache_Services::SetVoxPrevTool(VoxToolSettings::CurrentMode);
        SurfaceMode = true;
        cVoxelCache_Services::SetToolMode(cVoxelCache_Services::SurfPrevTool());
    }
    // 9.
    DelUnused();
    return true;
}

// Replaces the proxy by the stored layer but keeps the identity and placement the layer has now,
// including moves made while it was cached. A layer that is not cached counts as success. On
// failure the layer stays cached and its file stays in place, so the call can be repeated.
bool VolumeObject::FromCache() {
    // 1.
    if (!IsCached) {
        return true;
    }
    cStr Path;
    MemoryBinStream Data;
    // The file is read and checked whole before the proxy goes.
    if (!CacheFilePath(CacheFileName.cpchar(), Path) || !Data.ReadFromFile(Path.ToCharPtr()) ||
        !CheckVoxelStore(Data.GetData(), Data.Size())) {
        comms::cLog::Warning("Layer cache: %s is missing or unreadable; the layer keeps its proxy",
                             Path.IsEmpty() ? CacheFileName.cpchar() : Path.ToCharPtr());
        cVoxelCache_Services::ShowMessage("The layer could not be restored: its cache file is missing or damaged.");
        return false;
    }
    // Clear and Restore can overwrite these members, so they are copied first and put back further
    // down.
    const uint32_t Id = ObjectId;
    VolumeObject *Hidden = HiddenObject;
    const uint32_t HiddenId = Hidden != nullptr ? Hidden->ObjectId : 0;
    const int Mode = VoxToolSettings::CurrentMode;
    const cMat4 T = Transform, Inv = InvTransform;
    const float S = Scale;
    // 2. The companion holds the proxy-sized copy; the file restores only its stored cells.
    Clear();
    if (Hidden != nullptr && Hidden != this) {
        Hidden->Clear();
    }
    const bool WasSurface = SurfaceMode;
    cVoxelCache_Services::SetToolMode(40);
    // A copy, because Restore could rewrite CacheFileName while it still reads the name passed in.
    const cStr StoredName(CacheFileName.cpchar());
    Data.SetReadPos(0);
    Restore(Data, true, StoredName.ToCharPtr());
    // 3.
    const float a = YScale(Transform), b = YScale(T);
    // 4.
    Scale = S;
    Transform = T;
    InvTransform = Inv;
    IsCached = false;
    comms::cIO::RemoveFile(Path.ToCharPtr());
    UndoMaster::RemoveAllFromDisk();
    CurVObj = this;
    // 5.
    if (SurfaceMode == WasSurface) {
        cVoxelCache_Services::SetToolMode(Mode);
    }
    // 6.
    ObjectId = Id;
    if (Hidden != nullptr && HiddenObject != nullptr) {
        HiddenObject->ObjectId = HiddenId;
    }
    // 7.
    float r = b != 0 ? a / b : 1.0f;
    // The recorded factor wins over the one worked out: positive is used as it is, negative means
    // no scaling took place, and 0 leaves a / b in force.
    const float Proxy = cVoxelCache_Services::GetProxyScale(this);
    if (Proxy != 0) {
        r = Proxy >= 0 ? Proxy : 1.0f;
    }
    cVoxelCache_Services::ScaleInstances(this, r);
    return true;
}

// Restores a layer and repeats on it the surface edits made on its proxy. The order matters: edits
// and transform are read while the proxy exists, FromCache then replaces the cells, and only after
// that can the workers move their vertices. A layer in voxel mode, or one without edits, goes
// straight through FromCache.
bool VolumeObject::FromCacheEx() {
    // 1.
    if (!SurfaceMode) {
        return FromCache();
    }
    if (!IsCached) {
        return true;
    }
    // 2.
    VolProc::Clear();
    VolProc::Obj = this;
    // 3.
    bool Pending = false;
    {
        hash_context c;
        while (VolumeCell **p = Cells.next(c)) {
            const VolumeCellAttrib *a = (*p)->Attrib;
            // RefVerts holds a cell's vertices as they were before an edit, so a cell that has
            // them may have been changed.
            Pending = Pending || (a != nullptr && a->Verts.Count() > 0 && a->RefVerts.Count() > 0);
        }
    }
    if (!Pending) {
        VolProc::Clear();
        return FromCache();
    }
    // 4. Vertices out of the proxy's range come from a damaged file and are left out.
    {
        const VertexBounds Bounds(*this);
        int Skipped = 0;
        hash_context c;
        while (auto *r = Cells.next_key(c)) {
            const VolumeCellAttrib *a = r->value->Attrib;
            if (a == nullptr || a->RefVerts.Count() == 0 || a->RefVerts.Count() != a->Verts.Count()) {
                continue;
            }
            for (int i = 0; i < a->Verts.Count(); i++) {
                // The limit is on the squared distance, so a vertex must have moved by more than
                // about 0.03. One such vertex marks the whole cell as moved, hence the break.
                if (Bounds.Has(a->RefVerts[i].Pos) && Bounds.Has(a->Verts[i].Pos) &&
                    (a->RefVerts[i].Pos - a->Verts[i].Pos).LengthSq() > 0.001f) {
                    VolProc::presence2.set({int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3)}, true);
                    break;
                }
            }
            for (int i = 0; i < a->Verts.Count(); i++) {
                const MCVertex &R = a->RefVerts[i], &V = a->Verts[i];
                if (!Bounds.Has(R.Pos) || !Bounds.Has(V.Pos)) {
                    Skipped++;
                    continue;
                }
                // n is the vertex's place in all five arrays and the value stored in the hash, so
                // the pushes must stay together.
                const int n = int(VolProc::pts0.size());
                VolProc::pts0.push_back(R.Pos);
                VolProc::ns0.push_back(R.Normal);
                VolProc::pts1.push_back(V.Pos);
                VolProc::ns1.push_back(V.Normal);
                VolProc::eps.push_back(V.EdgeCode != 0xFFFF ? 1 : 0);
                // Buckets are 3 units wide and use the position before the edit. The cast cuts
                // towards zero, so 7.5 falls into 2 and -2 into 0; Correct must form its keys the
                // same way.
                VolProc::hash.add({uint32_t(int32_t(R.Pos.x / 3.0f)), uint32_t(int32_t(R.Pos.y / 3.0f)),
                                   uint32_t(int32_t(R.Pos.z / 3.0f))},
                                  n);
            }
        }
        if (Skipped > 0) {
            comms::cLog::Warning("Layer cache: %d proxy vertices out of range were left out", Skipped);
        }
    }
    // 5.
    VolProc::presence2.expand(VolProc::presence);
    // 6.
    const cMat4 Proxy = Transform;
    if (!FromCache()) {
        VolProc::Clear();
        return false;
    }
    if (!SurfaceMode) {
        cVoxelCache_Services::SetVoxPrevTool(VoxToolSettings::CurrentMode);
        SurfaceMode = true;
        cVoxelCache_Services::SetToolMode(cVoxelCache_Services::SurfPrevTool());
    }
    // 7.
    cMat4 InvProxy = cMat4::Identity;
    cMat4::Invert(Proxy, &InvProxy);
    // Leads from the restored layer's space through the scene into the proxy's space, where the
    // gathered points lie; M1 leads back.
    VolProc::T0 = Transform * InvProxy;
    VolProc::M1 = cMat4::Identity;
    cMat4::Invert(VolProc::T0, &VolProc::M1);
    // 8. With no moved proxy cell no restored cell can qualify; the sets stay unread.
    const int N = std::max(1, cVoxelCache_Services::NumProcessors());
    VolProc::NumProc = N;
    // Each worker has its own list and its own count, so adding to them needs no lock.
    VolProc::Used.assign(size_t(N), {});
    VolProc::Verts.assign(size_t(N), 0);
    if (VolProc::presence2.count() > 0) {
        // The range runs over worker numbers, not cells. The result does not depend on how many
        // threads serve them, since the share of w is fixed by N.
        tbb::parallel_for(tbb::blocked_range<int>(0, N, 1), [](const tbb::blocked_range<int> &r) {
            for (int w = r.begin(); w != r.end(); w++) {
                VolProc::ProcessVolumeCorrection(w);
            }
        });
    }
    // 9.
    std::vector<CellRef> Changed;
    int Total = 0;
    for (int w = 0; w < N; w++) {
        Changed.insert(Changed.end(), VolProc::Used[size_t(w)].begin(), VolProc::Used[size_t(w)].end());
        Total += VolProc::Verts[size_t(w)];
    }
    // The workers move positions only, so the normals of the changed cells are computed anew once
    // all workers have finished.
    cVoxelCache_Services::RecalcSurfNormals(this, Changed, Total);
    for (const CellRef &r : Changed) {
        MarkDirtyCell(r.x, r.y, r.z, true);
    }
    VolProc::Clear();
    return true;
}

// ---- the deformation transfer

VolumeObject *VolProc::Obj = nullptr;
// Entry n of each array belongs to the same proxy vertex: position and normal before the edit,
// then position and normal after it.
std::vector<cVec3> VolProc::pts0, VolProc::ns0, VolProc::pts1, VolProc::ns1;
std::vector<uint8_t> VolProc::eps;
uni_hash<int, tri_DWORD, 1234579, 1024> VolProc::hash;
VolumeBitSet VolProc::presence2, VolProc::presence;
cMat4 VolProc::T0 = cMat4::Identity, VolProc::M1 = cMat4::Identity;
std::vector<std::vector<CellRef>> VolProc::Used;
std::vector<int> VolProc::Verts;
int VolProc::NumProc = 1;

// Called before a transfer and on each way out of one, so no pointer to a layer and no old points
// are carried into the next.
void VolProc::Clear() {
    Obj = nullptr;
    pts0.clear();
    ns0.clear();
    pts1.clear();
    ns1.clear();
    eps.clear();
    hash.reset();
    presence2.clear();
    presence.clear();
    T0 = M1 = cMat4::Identity;
    Used.clear();
    Verts.clear();
}

namespace {

// Restored positions may be damaged; an int cast of a huge or NaN value is undefined.
bool IntSafe(const cVec3 &p) {
    // Comparisons with NaN are false, so NaN is refused too; 1e9 stays below the largest int,
    // about 2.147e9.
    const float L = 1.0e9f;
    return std::fabs(p.x) < L && std::fabs(p.y) < L && std::fabs(p.z) < L;
}

tri_int ProxyCell(const cVec3 &p) {
    if (!IntSafe(p)) {
        return {INT32_MIN, INT32_MIN, INT32_MIN};
    }
    // Cells are 8 units wide. floor keeps negative positions apart from positive ones: 17 falls
    // into cell 2 and -1 into cell -1, where a plain cast would give 0.
    return {int32_t(std::floor(0.125f * p.x)), int32_t(std::floor(0.125f * p.y)), int32_t(std::floor(0.125f * p.z))};
}

// A reference point in reach, by its index in VolProc's arrays, and its weight.
struct Taken {
    int n;
    float W;
};

// The corrected proxy-space position of q; false when no reference point moves it.
bool Correct(const cVec3 &q, cVec3 &Out, std::vector<Taken> &T) {
    // Collects the proxy points near q with weights that fall with distance, then tilts the
    // weights so that they lean towards q within the surface. Their weighted means before and
    // after the edit carry q along, while its height above the surface is turned from the old
    // normal to the new. T is the caller's scratch list, and a false return leaves the vertex
    // where it is.
    const float R2 = VolProc::r0 * VolProc::r0;
    T.clear();
    if (!IntSafe(q)) {
        return false;
    }
    // The 27 buckets around q hold everything within r0 as long as r0 is no larger than the bucket
    // width of 3.
    const int kx = int32_t(q.x / 3.0f), ky = int32_t(q.y / 3.0f), kz = int32_t(q.z / 3.0f);
    for (int dz = -1; dz <= 1; dz++) {
        for (int dy = -1; dy <= 1; dy++) {
            for (int dx = -1; dx <= 1; dx++) {
                hash_context c;
                VolProc::hash.start_scan({uint32_t(kx + dx), uint32_t(ky + dy), uint32_t(kz + dz)}, c);
                while (const int *p = VolProc::hash.next(c)) {
                    const int n = *p;
                    const cVec3 &P = VolProc::pts0[size_t(n)];
                    const float d = (P - q).LengthSq();
                    if (d >= R2) {
                        continue;
                    }
                    if (VolProc::eps[size_t(n)] != 0) {
                        // The same edge vertex appears once in every cell sharing the edge.
                        bool Dup = false;
                        for (const Taken &t : T) {
                            // Edge vertices whose squared distance is below 0.1, about 0.32 apart,
                            // count as one; otherwise a shared vertex would weigh once for each
                            // cell.
                            Dup = Dup || (VolProc::eps[size_t(t.n)] != 0 &&
                                          (VolProc::pts0[size_t(t.n)] - P).LengthSq() < 0.1f);
                        }
                        if (Dup) {
                            continue;
                        }
                    }
                    // The weight is 1 at q itself and falls to 0 at distance r0; at half of r0 it
                    // is 0.75.
                    T.push_back({n, (R2 - d) / R2});
                }
            }
        }
    }
    if (T.empty()) {
        return false;
    }
    float S = 0;
    for (const Taken &t : T) {
        S += t.W * t.W;
    }
    if (!(S > 0)) {
        return false;
    }
    bool Moved = false;
    for (Taken &t : T) {
        t.W /= S;
        Moved = Moved || (VolProc::pts1[size_t(t.n)] - VolProc::pts0[size_t(t.n)]).LengthSq() > 0.001f;
    }
    // Where no point in reach has moved, the vertex keeps its exact position instead of taking on
    // rounding errors.
    if (!Moved) {
        return false;
    }
    cVec3 c0(0, 0, 0), N0(0, 0, 0), N1(0, 0, 0);
    for (const Taken &t : T) {
        c0 += VolProc::pts0[size_t(t.n)] * t.W;
        N0 += VolProc::ns0[size_t(t.n)] * t.W;
        N1 += VolProc::ns1[size_t(t.n)] * t.W;
    }
    N0.Normalize();
    N1.Normalize();
    cVec3 t1 = cVec3::Cross(N0, cVec3(1, 0, 0));
    // Near the x axis the cross product becomes too short to give a direction. For N0 = (1, 0, 0)
    // it is zero, and the y axis gives (0, 0, 1) instead.
    if (t1.Length() < 0.1f) {
        t1 = cVec3::Cross(N0, cVec3(0, 1, 0));
    }
    t1.Normalize();
    cVec3 t2 = cVec3::Cross(N0, t1);
    t2.Normalize();
    float uu = 0, uv = 0, vv = 0;
    for (const Taken &t : T) {
        const cVec3 D = VolProc::pts0[size_t(t.n)] - c0;
        const float u = cVec3::Dot(D, t1), v = cVec3::Dot(D, t2);
        uu += t.W * u * u;
        uv += t.W * u * v;
        vv += t.W * v * v;
    }
    float A = 0, B = 0;
    const float det = uu * vv - uv * uv;
    // Without spread in two directions the system has no single solution; A and B then stay 0 and
    // the weights are used untilted.
    if (det != 0 && std::isfinite(det)) {
        const float qu = cVec3::Dot(q - c0, t1), qv = cVec3::Dot(q - c0, t2);
        A = (vv * qu - uv * qv) / det;
        B = (-uv * qu + uu * qv) / det;
    }
    float SW = 0;
    cVec3 SD(0, 0, 0), SP(0, 0, 0);
    for (const Taken &t : T) {
        const cVec3 D = VolProc::pts0[size_t(t.n)] - c0;
        const float W = t.W * (1 + A * cVec3::Dot(D, t1) + B * cVec3::Dot(D, t2));
        SW += W;
        SD += D * W;
        SP += VolProc::pts1[size_t(t.n)] * W;
    }
    // Tilted weights can be negative, so their sum may vanish although every weight was positive
    // before.
    if (SW == 0 || !std::isfinite(SW)) {
        return false;
    }
    // Dividing by SW turns the weights into shares: c1 is the mean of the points before the edit
    // and SP / SW their mean after it.
    const cVec3 c1 = c0 + SD / SW;
    const float h = cVec3::Dot(q - c1, N0);
    // The part of q - c1 along N0 is removed and put back along N1. If all points rose by (0, 0,
    // 1) with equal normals, SP / SW is c1 + (0, 0, 1) and the result is q + (0, 0, 1).
    Out = (q - c1) - N0 * h + SP / SW + N1 * h;
    return std::isfinite(Out.x) && std::isfinite(Out.y) && std::isfinite(Out.z);
}

} // namespace

// Handles the share of worker w. Every worker scans the whole table and takes each NumProc-th
// cell, with NumProc = 4 and w = 1 the cells 1, 5, 9 and so on, so no cell has two workers. The
// table must not change while they run, or the counts would no longer agree.
void VolProc::ProcessVolumeCorrection(int w) {
    VolumeObject *o = Obj;
    if (o == nullptr || w < 0 || w >= NumProc || size_t(w) >= Used.size()) {
        return;
    }
    std::vector<Taken> T;
    int Index = 0;
    hash_context c;
    while (auto *r = o->Cells.next_key(c)) {
        if (Index++ % NumProc != w) {
            continue;
        }
        VolumeCell *Cell = r->value;
        VolumeCellAttrib *a = Cell->Attrib;
        if (a == nullptr || a->Verts.Count() == 0) {
            continue;
        }
        // 1.
        const cVec3 Centre = cVec3::TransformCoordinate((a->Box.Min + a->Box.Max) * 0.5f, T0);
        // A single lookup for the cell's centre sorts out most distant cells before the eight
        // corners are tried.
        if (!presence.get(ProxyCell(Centre))) {
            continue;
        }
        // 2.
        a->Box.Min -= cVec3(4, 4, 4);
        a->Box.Max += cVec3(4, 4, 4);
        bool Reaches = false;
        for (int k = 0; k < 8 && !Reaches; k++) {
            const cVec3 Corner((k & 1) ? a->Box.Max.x : a->Box.Min.x, (k & 2) ? a->Box.Max.y : a->Box.Min.y,
                               (k & 4) ? a->Box.Max.z : a->Box.Min.z);
            Reaches = presence2.get(ProxyCell(cVec3::TransformCoordinate(Corner, T0)));
        }
        if (!Reaches) {
            continue;
        }
        // 3.
        o->MeshStamp++;
        // The unmoved vertices are saved before the first change, and an existing reference copy
        // is kept rather than replaced.
        if (a->RefVerts.Count() == 0) {
            a->RefVerts.AddValues(a->Verts.ToPtr(), a->Verts.Count());
        }
        Used[size_t(w)].push_back({Cell, int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3)});
        Verts[size_t(w)] += a->Verts.Count();
        // 4.
        for (int i = 0; i < a->Verts.Count(); i++) {
            const cVec3 q = cVec3::TransformCoordinate(a->Verts[i].Pos, T0);
            cVec3 Moved;
            if (Correct(q, Moved, T)) {
                // The correction is found in proxy space, so M1 brings the point back into the
                // layer's own space.
                a->Verts[i].Pos = cVec3::TransformCoordinate(Moved, M1);
            }
        }
    }
}

// ---- commands

void CacheClick(VolumeObject *Obj) {
    if (Obj == nullptr) {
        return;
    }
    if (Obj->IsCached) {
        Obj->FromCacheEx();
    } else {
        Obj->ToCache();
    }
}

void CacheLayer() { CacheClick(CurVObj); }

namespace {
// A layer can stand in the list more than once; Seen makes sure that f runs once for each, in list
// order.
template <class F> void ForEachVisibleOnce(F &&f) {
    std::vector<VolumeObject *> Seen;
    for (int i = 0; i < VORenderQueue::LastVisTree.Count(); i++) {
        VolumeObject *o = VORenderQueue::LastVisTree[i].VObj;
        if (o == nullptr || std::find(Seen.begin(), Seen.end(), o) != Seen.end()) {
            continue;
        }
        Seen.push_back(o);
        f(o);
    }
}
} // namespace

void CacheVis() {
    ForEachVisibleOnce([](VolumeObject *o) {
        if (!o->IsCached) {
            o->ToCache();
        }
    });
}

void UnCacheVis() {
    ForEachVisibleOnce([](VolumeObject *o) {
        if (o->IsCached) {
            o->FromCacheEx();
        }
    });
}

// Removes the files without touching the layers. A layer still cached keeps its proxy, and
// FromCache reports its file as missing when it is to be restored.
void ClearAllCache() {
    if (!cVoxelCache_Services::ConfirmClearAll()) {
        return;
    }
    // By its absolute path: the working folder may be the user's home.
    cStr Dir;
    if (Folder(Dir)) {
        comms::cIO::RemoveFolder(Dir.ToCharPtr(), true);
    }
}

namespace {
// Shows cell 15 (cached) or 14 and changes the hint with the cell.
void SetCacheIcon(DrawTexRect *Icon, bool Cached, int Columns, int Rows, bool Strip) {
    const int Cell = Cached ? 15 : 14;
    const Rct Old = Icon->UV;
    // In a strip of 20 cells, cell 15 starts at 0.75 and is 0.05 wide; in the 16 x 16 grid, cell
    // 14 starts at 0.875 in the top row.
    if (Strip) {
        Icon->UV = {float(Cell) / float(Columns), 0.0f, 1.0f / float(Columns), 1.0f};
    } else {
        Icon->UV = {float(Cell % Columns) / float(Columns), float(Cell / Columns) / float(Rows), 1.0f / float(Columns),
                    1.0f / float(Rows)};
    }
    if (Old.x != Icon->UV.x || Old.y != Icon->UV.y || Old.w != Icon->UV.w || Old.h != Icon->UV.h) {
        Icon->SetHint(Cached ? "UnCache_HINT" : "Cache_HINT");
    }
}
} // namespace

void ControlCacheLayer() {
    auto *Icon = dynamic_cast<DrawTexRect *>(BaseWidget::CurrentWidget);
    if (Icon == nullptr || Icon->Textures[0] < 0) {
        return;
    }
    const int Columns = IRS->GetTextureWidth(Icon->Textures[0]) / 16;
    // Cells are 16 pixels wide and both 14 and 15 are needed, so a strip under 256 pixels is left
    // as it is.
    if (Columns <= 15) {
        return;
    }
    SetCacheIcon(Icon, CurVObj != nullptr && CurVObj->IsCached, Columns, 1, true);
}

void ControlCaching(BaseWidget *Widget, VolumeObject *Obj) {
    auto *Icon = dynamic_cast<DrawTexRect *>(Widget);
    if (Icon == nullptr || Obj == nullptr) {
        return;
    }
    // Half transparent until the mouse is over the icon.
    const uint32_t Tint = (Icon->Flags & WidgetMouseOver) != 0 ? 0xFFFFFFFFu : 0x80FFFFFFu;
    for (uint32_t &Corner : Icon->CornerColors) {
        Corner = Tint;
    }
    SetCacheIcon(Icon, Obj->IsCached, 16, 16, false);
}

// Caching voxel layers: the file, the proxy and the node adjustments, the exact round trip, the
// transfer of proxy edits to the restored surface, and the failures that must keep the layer.
#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "tests/app/MC/SurfaceEditScene.h"

#include <csignal>
#include <filesystem>
#include <map>
#include <sys/resource.h>

using comms::cMat4;
using comms::cVec3;
namespace fs = std::filesystem;

namespace {

// A layer tree of nodes that show objects, each with its transform and "ProxyScale".
struct FakeNode {
    VolumeObject *Obj;
    cMat4 T;
    // Stays 0 until SetProxyScale reaches the node, so 0 after caching means the node was not
    // touched. The tests expect -1 with caching method 0 and 0.495 with method 1.
    float ProxyScale = 0;
};
std::vector<FakeNode> Nodes;
// SurfPrev is the tool mode the fake service hands out. VoxPrev records what the cache code saves,
// with -1 meaning nothing was saved yet.
int SurfPrev = 7, VoxPrev = -1;

// Resets the shared state and points the services at Nodes. Tests that build a new scene per row
// call it again, as Nodes holds raw pointers to the previous row's objects.
void InstallTree() {
    Nodes.clear();
    VoxToolSettings::CurrentMode = 0;
    VoxPrev = -1;
    cVoxelCache_Services::ScaleInstances = [](VolumeObject *o, float s) {
        for (FakeNode &n : Nodes) {
            if (n.Obj == o) {
                // Each node showing the object is scaled, so its instances stay in step. The scale
                // stands left of T, and the instance test builds its expected matrices in the same
                // order.
                n.T = cMat4::Scaling(s) * n.T;
            }
        }
        // The object follows its own (first) node, as the layer tree's transforms do.
        for (FakeNode &n : Nodes) {
            if (n.Obj == o) {
                o->SetTransform(n.T);
                // Stops at the first match: with several nodes the object must not end up with the
                // last instance's transform.
                break;
            }
        }
    };
    cVoxelCache_Services::SetProxyScale = [](VolumeObject *o, float s) {
        for (FakeNode &n : Nodes) {
            if (n.Obj == o) {
                n.ProxyScale = s;
            }
        }
    };
    cVoxelCache_Services::GetProxyScale = [](VolumeObject *o) {
        for (FakeNode &n : Nodes) {
            if (n.Obj == o) {
                return n.ProxyScale;
            }
        }
        // An object that no node shows reads the same as a node whose scale was never set.
        return 0.0f;
    };
    cVoxelCache_Services::SetToolMode = [](int m) { VoxToolSettings::CurrentMode = m; };
    cVoxelCache_Services::SurfPrevTool = [] { return SurfPrev; };
    cVoxelCache_Services::SetVoxPrevTool = [](int m) { VoxPrev = m; };
}

float MaxDiff(const cMat4 &a, const cMat4 &b) {
    float d = 0;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            d = std::max(d, std::fabs(a.m[i][j] - b.m[i][j]));
        }
    }
    return d;
}

// Lists regular files at any depth. A missing folder sets ec and gives an empty list instead of
// throwing, so "empty" covers both a deleted folder and one without files. The order is
// unspecified, which is why callers check for one file before using the first.
std::vector<std::string> FilesUnder(const std::string &Dir) {
    std::vector<std::string> Out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(Dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file()) {
            Out.push_back(it->path().string());
        }
    }
    return Out;
}

class LayerCache : public SurfaceEditScene {
protected:
    void SetUp() override {
        SurfaceEditScene::SetUp();
        InstallTree();
    }
    VolumeObject *Ball(const char *Name, float R = 12.0f) {
        VolumeObject *o = AddVolume(Name);
        // The field reaches four voxels past the radius so that the surface closes inside it: R =
        // 12 fills from -16 to 16.
        const int E = int(R) + 4;
        FillField(*o, -E, E, [R](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, R); });
        MeshAll(*o);
        return o;
    }
};

} // namespace

// With method 0 no proxy stays behind: caching empties the cells, and uncaching must bring back
// the same samples and transform from the file.
TEST_F(LayerCache, MethodZeroAndExactUncache) {
    cVoxelCache_Services::CachingMethod = [] { return 0; };
    VolumeObject &o = *Ball("Rock");
    const cMat4 T = cMat4::Translation(cVec3(5, 6, 7));
    o.SetTransform(T);
    Nodes.push_back({&o, T});
    // Taken before ToCache, which leaves no cells to sample.
    const auto Before = Samples(o);
    ASSERT_TRUE(o.ToCache());
    EXPECT_TRUE(o.IsCached);
    EXPECT_EQ(o.Cells.elem_count(), 0) << "nothing kept in memory";
    EXPECT_EQ(Nodes[0].ProxyScale, -1.0f);
    EXPECT_TRUE(o.SurfaceMode) << "a cached layer is edited as a surface";
    // InstallTree set the current mode to 0 and VoxPrev to -1, so 0 here proves that the mode
    // being left was saved before SurfPrev replaced it.
    EXPECT_EQ(VoxPrev, 0);
    EXPECT_EQ(VoxToolSettings::CurrentMode, SurfPrev);
    const auto Files = FilesUnder(s_CacheDir());
    ASSERT_EQ(Files.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(fs::path(Files[0]).filename().string().rfind("Rock_", 0), 0u);
    EXPECT_EQ(fs::path(Files[0]).extension(), ".volume");

    ASSERT_TRUE(o.FromCacheEx());
    EXPECT_FALSE(o.IsCached);
    EXPECT_EQ(Samples(o), Before);
    EXPECT_LT(MaxDiff(o.Transform, T), 1e-6f) << "the transform as it was before uncaching";
    EXPECT_LT(MaxDiff(Nodes[0].T, T), 1e-6f);
    EXPECT_TRUE(FilesUnder(s_CacheDir()).empty()) << "the cache file is deleted";
}

TEST_F(LayerCache, Reduce2XProxyAndInstances) {
    cVoxelCache_Services::CachingMethod = [] { return 1; };
    VolumeObject &o = *Ball("Rock");
    VolumeObject &Other = *Ball("Other", 5);
    const cMat4 T0 = cMat4::Translation(cVec3(1, 2, 3)), T1 = cMat4::Translation(cVec3(40, 0, 0)),
                T2 = cMat4::Scaling(2.0f) * cMat4::Translation(cVec3(0, 50, 0));
    o.SetTransform(T0);
    // Three nodes show the same object, one of them with its own scale, and a node of another
    // object sits between them to catch scaling by position instead of by object.
    Nodes = {{&o, T0}, {&Other, T0}, {&o, T1}, {&o, T2}};
    const auto Before = Samples(o);
    ASSERT_TRUE(o.ToCache());
    for (int i : {0, 2, 3}) {
        EXPECT_FLOAT_EQ(Nodes[size_t(i)].ProxyScale, 0.495f) << "node " << i;
    }
    EXPECT_EQ(Nodes[1].ProxyScale, 0.0f) << "another object's node is left alone";
    // The proxy has fewer voxels, so each instance grows by 1 / 0.495, about 2.02, to keep its
    // size on screen.
    EXPECT_LT(MaxDiff(Nodes[2].T, cMat4::Scaling(1 / 0.495f) * T1), 1e-4f);
    EXPECT_LT(MaxDiff(Nodes[3].T, cMat4::Scaling(1 / 0.495f) * T2), 1e-4f);
    // The proxy at half the resolution is drawn at the full size: the ball's world extent holds.
    o.CalcCellsAABB();
    AABoundBox Proxy = o.CalcCellsAABBTransformed();
    // Taking off T0's x offset of 1 leaves the radius. The tolerance is four proxy voxels in world
    // units, 4 / 0.495 or about 8.1, so roughly 3.9 to 20.1 passes.
    EXPECT_NEAR(Proxy.Max.x - T0.m[3][0], 12.0f, 4.0f / 0.495f);
    // Halving three axes leaves 1/8 of the voxels; the limit of 1/4 gives room for the proxy's
    // margins.
    EXPECT_LT(Samples(o).size(), Before.size() / 4) << "about an eighth of the voxels";

    ASSERT_TRUE(o.FromCacheEx());
    EXPECT_EQ(Samples(o), Before);
    EXPECT_LT(MaxDiff(Nodes[0].T, T0), 1e-5f);
    EXPECT_LT(MaxDiff(Nodes[2].T, T1), 1e-4f);
    EXPECT_LT(MaxDiff(Nodes[3].T, T2), 1e-4f);
    EXPECT_LT(MaxDiff(o.Transform, T0), 1e-5f);
}

// Caches and restores without an edit in between. The restored cells must carry no reference
// vertices, and their stored vertices must equal a fresh triangulation of the samples.
TEST_F(LayerCache, UneditedProxyRestoresTheMesh) {
    cVoxelCache_Services::CachingMethod = [] { return 1; };
    VolumeObject &o = *Ball("Rock");
    Nodes.push_back({&o, cMat4::Identity});
    std::vector<std::vector<MCVertex>> Meshes;
    ASSERT_TRUE(o.ToCache());
    ASSERT_TRUE(o.SurfaceMode);
    ASSERT_TRUE(o.FromCacheEx());
    hash_context c;
    int WithVerts = 0;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a != nullptr) {
            EXPECT_EQ(a->RefVerts.Count(), 0) << "no edit to carry over";
            WithVerts += a->Verts.Count() > 0;
        }
    }
    // Guards against a pass in which no cell had a mesh to look at.
    EXPECT_GT(WithVerts, 0);
    // Verts are the restored mesh: remeshing the restored samples gives the same vertices.
    c = hash_context();
    while (auto *r = o.Cells.next_key(c)) {
        if (r->value->Attrib == nullptr) {
            continue;
        }
        // A copy is needed because the triangulation below writes the cell's Verts anew.
        std::vector<MCVertex> Stored(r->value->Attrib->Verts.ToPtr(),
                                     r->value->Attrib->Verts.ToPtr() + r->value->Attrib->Verts.Count());
        o.AddIndexedCellTriangulation(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3));
        ASSERT_EQ(size_t(r->value->Attrib->Verts.Count()), Stored.size());
        for (size_t i = 0; i < Stored.size(); i++) {
            // Compared with exact zero: the same samples must give the same vertices in the same
            // order, not merely close ones.
            EXPECT_EQ((Stored[i].Pos - r->value->Attrib->Verts[int(i)].Pos).LengthSq(), 0.0f);
        }
    }
}

// Moves part of the proxy's surface, uncaches, and compares each restored vertex with its
// reference position. The second row repeats this with many workers and must give identical
// results.
TEST_F(LayerCache, ProxyEditMovesTheRestoredSurface) {
    struct Row {
        const char *Why;
        int Workers;
    };
    const Row Rows[] = {{"one worker", 1}, {"64 workers, more than the old 32 slots", 64}};
    std::vector<cVec3> First;
    for (const Row &r : Rows) {
        ClearScene();
        InstallTree();
        cVoxelCache_Services::CachingMethod = [] { return 1; };
        const int n = r.Workers;
        // Static because the lambda below captures nothing. It is assigned separately, since a
        // static initializer would run for the first row only.
        static int Workers;
        Workers = n;
        cVoxelCache_Services::NumProcessors = [] { return Workers; };
        VolumeObject &o = *Ball("Rock", 20);
        Nodes.push_back({&o, cMat4::Identity});
        std::vector<std::pair<cVec3, cVec3>> Full; // restored vertices before: position, normal
        ASSERT_TRUE(o.ToCache());
        BeginSurfaceEdit(o);
        // The proxy's cap above x = 7 proxy voxels moves outward by one proxy voxel.
        const float s = 0.495f;
        // Returns the offset for a vertex: a unit vector away from the origin where p.x is above
        // 3, otherwise none. The Len test avoids dividing by zero.
        MoveVertices(o, [](const cVec3 &p) {
            const float Len = p.Length();
            return p.x > 3 && Len > 0 ? p / Len : cVec3(0, 0, 0);
        });
        ASSERT_TRUE(o.FromCacheEx()) << r.Why;
        EXPECT_EQ(VolProc::Used.size(), 0u) << "state cleared";
        int Inside = 0, Outside = 0;
        std::vector<cVec3> Now;
        hash_context c;
        while (VolumeCell **p = o.Cells.next(c)) {
            const VolumeCellAttrib *a = (*p)->Attrib;
            // Cells without reference vertices received no transferred edit, so there is nothing
            // to compare.
            if (a == nullptr || a->RefVerts.Count() == 0) {
                continue;
            }
            ASSERT_EQ(a->RefVerts.Count(), a->Verts.Count());
            for (int i = 0; i < a->Verts.Count(); i++) {
                // The two arrays run in parallel: RefVerts has the position before the transfer
                // and Verts the one after it.
                const cVec3 Ref = a->RefVerts[i].Pos, Cur = a->Verts[i].Pos;
                Now.push_back(Cur);
                // Brings the full-size position into proxy voxels, the units in which the edit
                // chose its vertices.
                const float xProxy = Ref.x * s;
                const cVec3 Dir = Ref / Ref.Length();
                // The limit is 6.5 proxy voxels, or x above about 13.1 at full size, well past the
                // cut at 3. There the shift must be 1 / 0.495, about 2.02, within 0.25. Vertices
                // between 0 and 6.5 are not judged.
                if (xProxy > 3 + 2.5f + 1.0f) {
                    // Well inside the moved cap: out by one proxy voxel in world units.
                    EXPECT_NEAR(cVec3::Dot(Cur - Ref, Dir), 1 / s, 0.25f) << r.Why;
                    Inside++;
                } else if (xProxy < 0) {
                    EXPECT_EQ((Cur - Ref).LengthSq(), 0.0f) << r.Why << ": beyond the radius";
                    Outside++;
                }
            }
        }
        // Without these counts the loop could pass having compared no vertex.
        EXPECT_GT(Inside, 20) << r.Why;
        EXPECT_GT(Outside, 0) << r.Why;
        if (First.empty()) {
            First = Now;
        } else {
            // The comparison goes by index, so the number and order of vertices must also be
            // independent of the worker count.
            ASSERT_EQ(First.size(), Now.size());
            for (size_t i = 0; i < Now.size(); i++) {
                EXPECT_EQ((First[i] - Now[i]).LengthSq(), 0.0f) << r.Why << ": the same as one worker";
            }
        }
    }
}

TEST_F(LayerCache, ClearAllCacheAsksFirst) {
    cVoxelCache_Services::CachingMethod = [] { return 0; };
    VolumeObject &o = *Ball("Rock");
    ASSERT_TRUE(o.ToCache());
    static int Asked;
    // The counter is static so that the captureless lambda can reach it, and is reset here in case
    // the test runs again in the same process.
    Asked = 0;
    cVoxelCache_Services::ConfirmClearAll = [] {
        Asked++;
        return false;
    };
    ClearAllCache();
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(FilesUnder(s_CacheDir()).size(), 1u) << "No changes nothing";
    cVoxelCache_Services::ConfirmClearAll = [] { return true; };
    ClearAllCache();
    EXPECT_FALSE(fs::exists(s_CacheDir()));
    EXPECT_TRUE(fs::exists(fs::path(s_CacheDir()).parent_path())) << "only the cache folder goes";
}

// CacheLayer works on CurVObj and CacheClick on its argument, and both flip the cached state.
// CacheVis and UnCacheVis work on the objects in LastVisTree, so a, which is not listed, stays as
// it was.
TEST_F(LayerCache, TogglesAndVisibleLayers) {
    cVoxelCache_Services::CachingMethod = [] { return 0; };
    VolumeObject &a = *Ball("A", 5), &b = *Ball("B", 5);
    CurVObj = &a;
    CacheLayer();
    EXPECT_TRUE(a.IsCached);
    CacheLayer();
    EXPECT_FALSE(a.IsCached);
    CacheClick(&b);
    EXPECT_TRUE(b.IsCached);
    CacheClick(&b);
    EXPECT_FALSE(b.IsCached);
    // b is shown twice and handled once.
    VORenderQueue::LastVisTree.Free();
    VORenderQueue::LastVisTree.Add({nullptr, &b, cMat4::Identity, cMat4::Identity});
    VORenderQueue::LastVisTree.Add({nullptr, &b, cMat4::Identity, cMat4::Identity});
    CacheVis();
    EXPECT_TRUE(b.IsCached);
    EXPECT_FALSE(a.IsCached);
    EXPECT_EQ(FilesUnder(s_CacheDir()).size(), 1u);
    UnCacheVis();
    EXPECT_FALSE(b.IsCached);
    EXPECT_TRUE(FilesUnder(s_CacheDir()).empty());
    // The list is static and outlives the test, so it must not keep pointers to this scene's
    // objects.
    VORenderQueue::LastVisTree.Free();
}

TEST_F(LayerCache, LayerNamesKeepFilesInsideTheCacheFolder) {
    cVoxelCache_Services::CachingMethod = [] { return 0; };
    const char *Names[] = {"../x", "/x", "a/b", "", "..", "\\..\\y", "ünïcode name!"};
    // A name such as "../x" joined to the folder unchecked would land here, so the parent is
    // searched as well as the folder.
    const fs::path Parent = fs::path(s_CacheDir()).parent_path();
    for (const char *Name : Names) {
        VolumeObject &o = *Ball(Name, 4);
        ASSERT_TRUE(o.ToCache()) << Name;
        for (const auto &e : fs::directory_iterator(Parent)) {
            EXPECT_EQ(e.path().filename().string(), "Cache") << Name << ": nothing beside the cache folder";
        }
        const auto Files = FilesUnder(s_CacheDir());
        ASSERT_EQ(Files.size(), 1u) << Name;
        EXPECT_EQ(fs::path(Files[0]).parent_path().string(), s_CacheDir()) << Name;
        EXPECT_EQ(std::string(o.CacheFileName.cpchar()).find('/'), std::string::npos);
        // Uncaching removes the file, so the next name starts with an empty folder and the count
        // of one holds.
        ASSERT_TRUE(o.FromCache()) << Name;
        EXPECT_TRUE(FilesUnder(s_CacheDir()).empty()) << Name;
    }
    // Stored names from scene files resolve inside the folder, their file-name part only.
    struct Row {
        const char *Stored;
        bool Ok;
        const char *File;
    };
    // Both slash kinds separate parts and the last part is used. Names whose last part is empty or
    // ".." are refused.
    const Row Rows[] = {{"../../etc/passwd", true, "passwd"}, {"/tmp/x.volume", true, "x.volume"},
                        {"Cache\\a_1.volume", true, "a_1.volume"}, {"..", false, ""}, {"", false, ""},
                        {"dir/", false, ""}};
    for (const Row &r : Rows) {
        comms::cStr Path;
        EXPECT_EQ(CacheFilePath(r.Stored, Path), r.Ok) << r.Stored;
        if (r.Ok) {
            EXPECT_EQ(std::string(Path.ToCharPtr()), s_CacheDir() + "/" + r.File) << r.Stored;
        }
    }
    // A link planted in the folder is not followed.
    fs::create_directories(s_CacheDir());
    fs::create_symlink("/etc/hostname", s_CacheDir() + "/link.volume");
    comms::cStr Path;
    EXPECT_FALSE(CacheFilePath("link.volume", Path));
}

TEST_F(LayerCache, WriteStoppedByFileSizeLimitKeepsTheLayer) {
    cVoxelCache_Services::CachingMethod = [] { return 0; };
    VolumeObject &o = *Ball("Rock");
    const auto Before = Samples(o);
    struct rlimit Old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Old), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, the write
    // fails with an error instead, and that is the path under test.
    void (*OldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit Small = Old;
    // Only the soft limit drops, to 1024 bytes, so the process may raise it again afterwards.
    Small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
    // The result is kept and checked later: a failed ASSERT here would leave the test with the
    // limit still in force, and the test's own output could hit it.
    const bool Cached = o.ToCache();
    setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, OldHandler);
    EXPECT_FALSE(Cached);
    EXPECT_FALSE(o.IsCached);
    EXPECT_EQ(Samples(o), Before) << "the layer stays";
    EXPECT_TRUE(FilesUnder(s_CacheDir()).empty()) << "the partial file goes";
    EXPECT_EQ(s_Messages().size(), 1u);
}

TEST_F(LayerCache, CompanionAndSharedFileNameRestoreTheirOwnLayer) {
    cVoxelCache_Services::CachingMethod = [] { return 1; };
    // Other comes first in the tree and claims the same file, as a damaged scene may.
    VolumeObject &Other = *Ball("Other", 5);
    VolumeObject &o = *Ball("Rock");
    VolumeObject &Hidden = *Ball("Companion", 7);
    o.HiddenObject = &Hidden;
    Nodes.push_back({&o, cMat4::Identity});
    // All three are sampled before caching, so data restored into the wrong object shows up as a
    // difference.
    const auto Before = Samples(o), OtherBefore = Samples(Other), HiddenBefore = Samples(Hidden);
    ASSERT_TRUE(o.ToCache());
    // Other itself is not cached, so the file name alone must not decide which object receives the
    // data.
    Other.CacheFileName.Assign(o.CacheFileName.cpchar());
    ASSERT_TRUE(o.FromCacheEx());
    EXPECT_EQ(Samples(o), Before);
    EXPECT_EQ(Samples(Hidden), HiddenBefore) << "no proxy-sized copy left in the companion";
    EXPECT_EQ(Samples(Other), OtherBefore);
}

TEST_F(LayerCache, MissingOrDamagedCacheFileKeepsTheProxy) {
    struct Row {
        const char *Why;
        int Damage; // 0 delete, 1 truncate, 2 garbage
    };
    const Row Rows[] = {{"deleted", 0}, {"truncated", 1}, {"overwritten", 2}};
    for (const Row &r : Rows) {
        ClearScene();
        InstallTree();
        // A failed restore leaves the layer cached, so a file from the previous row could still be
        // there and upset the count of one.
        fs::remove_all(s_CacheDir());
        cVoxelCache_Services::CachingMethod = [] { return 1; };
        VolumeObject &o = *Ball("Rock");
        Nodes.push_back({&o, cMat4::Identity});
        ASSERT_TRUE(o.ToCache());
        const auto Proxy = Samples(o);
        // Taken after ToCache, so it already includes the proxy's enlargement; a failed restore
        // must not undo that.
        const cMat4 T = o.Transform;
        const auto Files = FilesUnder(s_CacheDir());
        ASSERT_EQ(Files.size(), 1u);
        if (r.Damage == 0) {
            fs::remove(Files[0]);
        } else if (r.Damage == 1) {
            fs::resize_file(Files[0], fs::file_size(Files[0]) / 2);
        } else {
            // Opens without truncating: only the first 16 bytes change and the file keeps its
            // length, unlike the truncated row.
            FILE *f = fopen(Files[0].c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            const uint32_t Junk[4] = {77, 1, 2, 3};
            fwrite(Junk, sizeof(Junk), 1, f);
            fclose(f);
        }
        // Leaves only messages from the failed restore to be counted.
        s_Messages().clear();
        EXPECT_FALSE(o.FromCacheEx()) << r.Why;
        EXPECT_EQ(s_Messages().size(), 1u) << r.Why;
        EXPECT_TRUE(o.IsCached) << r.Why;
        EXPECT_EQ(Samples(o), Proxy) << r.Why;
        EXPECT_LT(MaxDiff(o.Transform, T), 1e-6f) << r.Why;
        EXPECT_LT(MaxDiff(Nodes[0].T, T), 1e-6f) << r.Why;
    }
}

TEST_F(LayerCache, LayerTreeRowButton) {
    cVoxelCache_Services::CachingMethod = [] { return 0; };
    VolumeObject &o = *Ball("Rock", 4);
    DrawTexRect Icon;
    Icon.Textures[0] = 3;
    struct Row {
        const char *Why;
        bool Cached;
        bool Hovered;
        float u;
        uint32_t Tint;
    };
    // The icon cells are 1/16 wide, so cell 14 starts at u = 0.875 and cell 15 at 0.9375. The top
    // byte of the tint is the opacity. The row order matters, as each row starts from the previous
    // icon state.
    const Row Rows[] = {{"in memory: cell 14, half-transparent", false, false, 14.0f / 16, 0x80FFFFFFu},
                        {"cached: cell 15", true, false, 15.0f / 16, 0x80FFFFFFu},
                        {"under the pointer: opaque", true, true, 15.0f / 16, 0xFFFFFFFFu}};
    for (const Row &r : Rows) {
        // CacheClick toggles, so it is called only when the row needs the other state.
        if (r.Cached != o.IsCached) {
            CacheClick(&o);
        }
        Icon.Flags = r.Hovered ? WidgetMouseOver : 0;
        // Emptied so that a hint found afterwards must come from this call.
        Icon.Hint.Assign("");
        ControlCaching(&Icon, &o);
        EXPECT_FLOAT_EQ(Icon.UV.x, r.u) << r.Why;
        EXPECT_FLOAT_EQ(Icon.UV.w, 1.0f / 16) << r.Why;
        EXPECT_FLOAT_EQ(Icon.UV.h, 1.0f / 16) << r.Why;
        EXPECT_EQ(Icon.CornerColors[0], r.Tint) << r.Why;
        // The hint is set only when the cell changes: the last row keeps cell 15.
        EXPECT_EQ(std::string(Icon.Hint.cpchar()).empty(), r.Hovered) << r.Why;
    }
    // Either argument may be null; the check is that both calls return without crashing.
    ControlCaching(nullptr, &o);
    ControlCaching(&Icon, nullptr);
}

// The tree stream, the binding of restored layers to objects, the tool's chunk tags and the
// native voxel file with its merge.
#include "tests/app/MC/VoxTreeScene.h"

#include "app/MC/voxel/LayerCacheChunk.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/paintmesh/PolyMesh.h"

#include <cstring>
#include <string>
#include <vector>

using comms::cMat4;

namespace {

// The subtree as text: name, level, instance flag, cache state and whether the layer's VobID is
// its object's identifier.
std::string Digest(const VoxTreeBranch *b) {
    // Recursive and deterministic, so two trees can be compared as strings. A cached layer without
    // children reads "C L1 cached obj 'C' {}"; the root, which has no object, gets no obj part.
    std::string t = std::string(b->Name.cpchar()) + " L" + std::to_string(b->Level) + (b->Instance ? " inst" : "") +
                    (b->InCache ? " cached" : "");
    if (b->Vob != nullptr) {
        t += std::string(" obj '") + b->Vob->LayerName.cpchar() + "'" +
             (uint32_t(b->VobID) == b->Vob->ObjectId ? "" : " id-mismatch");
    }
    t += " {";
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        t += Digest(b->ChildObjects[i]) + ";";
    }
    return t + "}";
}

// Copies by explicit size, because the streams contain zero bytes that would end a C string early.
std::string Bytes(MemoryBinStream &s) { return std::string(reinterpret_cast<const char *>(s.GetData()), s.Size()); }

// Gives an object one set cell, so that it is not stored as an empty volume.
void FillCell(VolumeObject *o) {
    VOCellCash Cache;
    o->SetPreciseValue(3, 3, 3, 40000, Cache);
}

// Points the cache folder at a temporary directory and resets the global restore state, so that a
// test does not inherit an unfinished cache restore or identifier swizzling from an earlier one.
class VoxTreeStore : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        cVoxelCache_Services::CacheFolder = [] { return CacheDir().Path().c_str(); };
        EndCacheRestore();
        SwizzleVobID = false;
    }
    // A function-local static, made on first use and shared by all tests of the process. The
    // captureless folder hook can reach it, and the path it hands out as a raw pointer stays valid
    // between calls.
    static pelmtest::TempDir &CacheDir() {
        static pelmtest::TempDir Dir;
        return Dir;
    }
    // The scene gone, the tree's hooks back.
    static void Empty() {
        ClearTree();
        ClearScene();
        VoxTree_InstallHooks();
    }
};

TEST_F(VoxTreeStore, ThreeLayersWithAnInstanceAndACachedLayerComeBackFromTheStore) {
    VoxTreeBranch *a = RootVTree.Add("A", false, &cMat4::Identity);
    VoxTreeBranch *b = a->Add("B", false, nullptr);
    // The clone becomes the root's second child and shares A's object, so C, added afterwards, is
    // the third.
    ASSERT_NE(a->Clone(false, nullptr, true, false, cMat4::Translation(5, 0, 0), false), nullptr);
    const cMat4 m = cMat4::Translation(0, 2, 0);
    VoxTreeBranch *c = RootVTree.Add("C", false, &m);
    ASSERT_TRUE(b != nullptr && c != nullptr);
    FillCell(a->Vob);
    // The cache file must really exist inside the cache folder, since a restored layer keeps its
    // cached state only for a name that passes that check.
    const std::string CacheFile = CacheDir().File("c_1.volume");
    ASSERT_TRUE(pelmtest::WriteFile(CacheFile, "cells"));
    c->Vob->IsCached = true;
    c->Vob->CacheFileName.Assign(CacheFile.c_str());
    CurVObj = a->Vob;
    SetupVOMat(&RootVTree);
    const std::string Before = Digest(&RootVTree);
    ASSERT_NE(Before.find("A_inst"), std::string::npos) << Before;
    ASSERT_NE(Before.find("C L1 cached"), std::string::npos) << Before;

    MemoryBinStream s;
    CurVObj->Store(s, nullptr, false);
    Empty();
    // Restore is a member function, and the scene's own objects are gone by now, so a separate
    // object serves as the entry point. It does not show up in the count of three below.
    VolumeObject Reader;
    Reader.Restore(s, false, nullptr);
    EXPECT_EQ(Digest(&RootVTree), Before);
    // Four layers but three objects, because the instance adds a layer without adding an object.
    EXPECT_EQ(VTree.Count(), 3);
    ASSERT_EQ(RootVTree.ChildObjects.Count(), 3);
    EXPECT_EQ(RootVTree.ChildObjects[0]->Vob, RootVTree.ChildObjects[1]->Vob) << "the instance shares A's object";
    VolumeObject *C = RootVTree.ChildObjects[2]->Vob;
    EXPECT_TRUE(C->IsCached);
    EXPECT_STREQ(C->CacheFileName.cpchar(), CacheFile.c_str());
}

TEST_F(VoxTreeStore, LayersBindByIdentifierThenByNameThenToNewEmptyObjects) {
    VoxTreeBranch *a = RootVTree.Add("A", false, &cMat4::Identity);
    VolumeObject *A = a->Vob;
    MemoryBinStream s;
    StoreVOTree(&RootVTree, s);
    const std::string Stream = Bytes(s);
    // Clears only the layers: the objects stay in VTree, and they are what the restored layers can
    // bind to. Every call reads from a new stream, as reading moves the position.
    auto Restore = [&] {
        ClearTree();
        MemoryBinStream In;
        In.Write(Stream.data(), unsigned(Stream.size()));
        return RestoreVOTree(&RootVTree, In, false);
    };

    ASSERT_TRUE(Restore());
    EXPECT_EQ(RootVTree.ChildObjects[0]->Vob, A) << "by identifier";

    // Moving the identifier makes the first lookup fail while the name still matches. After the
    // binding, object and layer must agree on one identifier again, which the check on VobID
    // covers.
    A->ObjectId += 1000;
    ASSERT_TRUE(Restore());
    EXPECT_EQ(RootVTree.ChildObjects[0]->Vob, A) << "by name";
    EXPECT_EQ(A->ObjectId, uint32_t(RootVTree.ChildObjects[0]->VobID));

    A->ObjectId += 1000;
    // With both the identifier and the name changed, nothing matches the stored layer. The old
    // object is not reused or deleted, so the new one makes two.
    A->LayerName.Assign("Other");
    ASSERT_TRUE(Restore());
    VolumeObject *New = RootVTree.ChildObjects[0]->Vob;
    ASSERT_NE(New, nullptr);
    EXPECT_NE(New, A) << "neither matches: a new empty object";
    EXPECT_STREQ(New->LayerName.cpchar(), "A");
    EXPECT_EQ(VTree.Count(), 2);
}

TEST_F(VoxTreeStore, ASwizzledRestoreGivesNewIdentifiersThatEveryLayerCarries) {
    VoxTreeBranch *a = RootVTree.Add("A", false, &cMat4::Identity);
    ASSERT_NE(a->Add("B", false, nullptr), nullptr);
    ASSERT_NE(a->Clone(false, nullptr, true, false, cMat4::Translation(5, 0, 0), false), nullptr);
    // The identifiers are noted before the restore. The objects outlive ClearTree and keep their
    // places in VTree, so they can be compared index by index afterwards.
    std::vector<uint32_t> Old;
    for (int i = 0; i < VTree.Count(); i++) {
        Old.push_back(VTree[i]->ObjectId);
    }
    MemoryBinStream s;
    StoreVOTree(&RootVTree, s);
    ClearTree();
    // A global switch, held on only around the one restore so that it cannot affect other
    // restores.
    SwizzleVobID = true;
    ASSERT_TRUE(RestoreVOTree(&RootVTree, s, false));
    SwizzleVobID = false;
    for (int i = 0; i < VTree.Count(); i++) {
        EXPECT_NE(VTree[i]->ObjectId, Old[size_t(i)]) << i;
    }
    const std::string After = Digest(&RootVTree);
    // The instance is the interesting case: it shares A's object, so its VobID has to follow the
    // same new identifier as A's own layer.
    EXPECT_EQ(After.find("id-mismatch"), std::string::npos) << After;
}

TEST_F(VoxTreeStore, HostileTreeStreamsAreRefusedWithTheTreeUnchanged) {
    VoxTreeBranch *a = RootVTree.Add("A", false, &cMat4::Identity);
    ASSERT_NE(a->Add("B", false, nullptr), nullptr);
    MemoryBinStream Good;
    StoreVOTree(&RootVTree, Good);
    const std::string G = Bytes(Good);
    // A tree stream is a 4-byte length followed by that much text. The length is passed in
    // separately from the text, so it can be made to lie.
    auto WithLength = [](const std::string &Text, uint32_t n) {
        return std::string(reinterpret_cast<const char *>(&n), 4) + Text;
    };
    // Apart from the first row, the lengths given here fit their texts: "<VoxTreeBranch><Name>x"
    // has 22 characters and "<Foo></Foo>" has 11. Those rows therefore get past the length check
    // and fail on content.
    const struct {
        const char *What;
        std::string Bytes;
    } Rows[] = {
        {"length past the data", WithLength("<VoxTreeBranch></VoxTreeBranch>", 1000)},
        {"truncated length", std::string("\x10\0", 2)},
        {"truncated text", G.substr(0, G.size() / 2)},
        {"text that does not parse", WithLength("<VoxTreeBranch><Name>x", 22)},
        {"another class", WithLength("<Foo></Foo>", 11)},
        {"no text", WithLength("", 0)},
        {"a zero inside the text", WithLength(std::string("<VoxTreeBranch>\0</VoxTreeBranch>", 32), 32)},
    };
    const std::string Before = Digest(&RootVTree);
    for (const auto &r : Rows) {
        // Reset is tried as well because it replaces the existing tree: the new text must be
        // accepted before the old layers are dropped, or a bad stream would leave nothing.
        for (bool Reset : {false, true}) {
            SCOPED_TRACE(std::string(r.What) + (Reset ? " with reset" : ""));
            LogLines Log;
            MemoryBinStream In;
            In.Write(r.Bytes.data(), unsigned(r.Bytes.size()));
            EXPECT_FALSE(RestoreVOTree(&RootVTree, In, Reset));
            EXPECT_EQ(Digest(&RootVTree), Before);
            EXPECT_EQ(VTree.Count(), 2);
            EXPECT_GE(Log.Lines.size(), 1u);
        }
    }
}

TEST_F(VoxTreeStore, OnlyCacheNamesInsideTheCacheFolderKeepALayerCached) {
    VoxTreeBranch *a = RootVTree.Add("A", false, &cMat4::Identity);
    const std::string Inside = CacheDir().File("a_1.volume");
    ASSERT_TRUE(pelmtest::WriteFile(Inside, "x"));
    // Absolute, parent-relative and nested names lose the cached state even where a file of that
    // name may exist. Only a name that resolves directly inside the cache folder keeps it.
    const struct {
        std::string Name;
        bool Kept;
    } Rows[] = {{"/etc/passwd", false}, {CacheDir().File("../a_1.volume"), false}, {"sub/a_1.volume", false},
                {"..", false}, {"", false}, {Inside, true},
                // The bare file name that caching a layer records resolves inside the folder.
                {"a_1.volume", true}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Name);
        // Fetched again in every round, because the previous round's ClearTree and restore
        // replaced the branch the pointer referred to.
        a = RootVTree.ChildObjects[0];
        a->Vob->IsCached = true;
        a->Vob->CacheFileName.Assign(r.Name.c_str());
        MemoryBinStream s;
        StoreVOTree(&RootVTree, s);
        ClearTree();
        LogLines Log;
        // A refused cache name does not fail the restore: the layer still comes back, only
        // uncached, with exactly one log line to tell of it.
        ASSERT_TRUE(RestoreVOTree(&RootVTree, s, false));
        VolumeObject *o = RootVTree.ChildObjects[0]->Vob;
        EXPECT_EQ(o->IsCached, r.Kept);
        EXPECT_EQ(Log.Lines.size(), r.Kept ? 0u : 1u);
        if (r.Kept) {
            EXPECT_EQ(std::string(o->CacheFileName.cpchar()), r.Name);
        }
    }
}

// Caching a layer records its file's bare name; the undo step that restores the tree (with reset)
// keeps the layer cached under it, after a scene was read as much as before.
TEST_F(VoxTreeStore, AnUndoRestoreKeepsALayerCachedUnderTheNameCachingGaveIt) {
    VoxTreeBranch *a = RootVTree.Add("A", false, &cMat4::Identity);
    ASSERT_TRUE(pelmtest::WriteFile(CacheDir().File("a_2.volume"), "x"));
    for (bool AfterScene : {false, true}) {
        SCOPED_TRACE(AfterScene ? "after a scene's cache chunk was read" : "in a fresh session");
        // An empty cache payload, just a zero count, brings the restore state to where reading a
        // scene leaves it. The second round then checks that an undo does not look the name up
        // among that scene's restored files.
        if (AfterScene) {
            MemoryBinStream Empty;
            Empty.WriteDWORD(0);
            ASSERT_TRUE(LoadCachePayload(Empty, true));
        }
        a = RootVTree.ChildObjects[0];
        a->Vob->IsCached = true;
        a->Vob->CacheFileName.Assign("a_2.volume");
        DString Text;
        // The same services an undo step uses, which pass the tree as text and not as a binary
        // stream. The final argument asks for a reset, so the layers are replaced and the count
        // stays at one.
        cVoxelStore_Services::StoreVOTree(Text);
        LogLines Log;
        cVoxelStore_Services::RestoreVOTree(Text.cpchar(), unsigned(Text.Length()), true);
        ASSERT_EQ(RootVTree.ChildObjects.Count(), 1);
        VolumeObject *o = RootVTree.ChildObjects[0]->Vob;
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(o->IsCached);
        EXPECT_STREQ(o->CacheFileName.cpchar(), "a_2.volume");
        EXPECT_TRUE(Log.Lines.empty());
    }
}

TEST_F(VoxTreeStore, ASceneWithoutVoxelsWritesTheEmptyMarkAndAnEmptyCacheList) {
    VoxelSculptTool &T = m_VoxelSculptTool;
    // The tool writes more than one chunk, and SaveChunk selects which one GetSaveMagic and
    // SaveData refer to. It must be set before either is called.
    auto Chunk = [&](int k) {
        T.SaveChunk = k;
        MemoryBinStream s;
        s.WriteDWORD(unsigned(T.GetSaveMagic()));
        T.SaveData(s);
        return Bytes(s);
    };
    // The tag is a 32-bit value stored low byte first, so VOL3 appears as 3LOV. Four 0xFF bytes
    // mark a scene without voxels, whereas the cache chunk holds a plain count of zero. The
    // explicit length of 8 keeps the zero bytes in the expected string.
    EXPECT_EQ(Chunk(0), std::string("3LOV\xFF\xFF\xFF\xFF", 8));
    EXPECT_EQ(Chunk(1), std::string("HSCV\0\0\0\0", 8));
    MemoryBinStream s;
    s.WriteDWORD(unsigned(m_CurvesSaver.GetSaveMagic()));
    EXPECT_EQ(Bytes(s), "RUCV");
    EXPECT_TRUE(T.HasBigSaveDataSize());
    EXPECT_FALSE(m_CurvesSaver.HasBigSaveDataSize());
    EXPECT_FALSE(m_CurvesSaver.CheckIfInToolPanel());
}

// Starts with four layers and four objects, the base for the object counts in the tests below. B
// has both a parent and a child, so saving it alone has to leave out both.
class NativeFile : public VoxTreeStore {
protected:
    // Root - A - B - C, with D beside A.
    void SetUp() override {
        VoxTreeStore::SetUp();
        A = RootVTree.Add("A", false, &cMat4::Identity);
        B = A->Add("B", false, nullptr);
        C = B->Add("C", false, nullptr);
        D = RootVTree.Add("D", false, &cMat4::Identity);
        FillCell(B->Vob);
        CurVObj = B->Vob;
    }
    VoxTreeBranch *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr;
    pelmtest::TempDir Dir;
};

TEST_F(NativeFile, OneLayerIsWrittenAloneAtLevelOneAndTheSceneStaysAsItWas) {
    // A scale other than 1 makes sure the header carries the current setting and not a default.
    PMS.ModelScale = 2.0f;
    const std::string Before = Digest(&RootVTree);
    const std::string Path = Dir.File("b.pmb");
    ASSERT_TRUE(B->SavePMB(false, Path.c_str()));
    // B is written as level 1 although it sits at level 2 in the scene. The digest includes levels
    // and children, so a change made for saving and not undone would show here.
    EXPECT_EQ(Digest(&RootVTree), Before);
    EXPECT_EQ(B->ParentBranch, A);
    EXPECT_EQ(A->ChildObjects[0], B);

    const std::string File = pelmtest::ReadFile(Path);
    ASSERT_GE(File.size(), 36u);
    // The expected start of the file: a tag with the value 1, then the settings chunk, whose
    // length 0x14 is 20 bytes: 4 for the scale, 12 for the offset and 4 for the cell size. An
    // empty cache chunk follows, with length 4 and a zero count, and then the volume tag.
    std::string Head("HSEM\1\0\0\0KSSM\x14\0\0\0", 16);
    Head.append(reinterpret_cast<const char *>(&PMS.ModelScale), 4);
    Head.append(reinterpret_cast<const char *>(&PMS.ExportOffset), 12);
    Head.append(reinterpret_cast<const char *>(&PMS.CellSize), 4);
    Head.append("HSCV\4\0\0\0\0\0\0\0", 12);
    Head.append("3LOV", 4);
    EXPECT_EQ(File.substr(0, Head.size()), Head);
    PMS.ModelScale = 1.0f;

    // Merged back: one new layer at level 1, without children, bound to a new object although
    // its stored identifier is B's.
    VolumeObject *Bv = B->Vob;
    ASSERT_TRUE(VoxTreeBranch::MergePMB(Path.c_str()));
    ASSERT_EQ(RootVTree.ChildObjects.Count(), 3);
    VoxTreeBranch *m = RootVTree.ChildObjects[2];
    EXPECT_EQ(Digest(m), "B L1 obj 'B' {}");
    EXPECT_NE(m->Vob, Bv);
    EXPECT_EQ(B->Vob, Bv);
    // Four objects from the fixture and one for the merged layer. Binding to B by the stored
    // identifier would have left four.
    EXPECT_EQ(VTree.Count(), 5);
    const std::string After = Digest(&RootVTree);
    EXPECT_EQ(After.find("id-mismatch"), std::string::npos) << After;
}

TEST_F(NativeFile, ASubtreeWithAnInstanceOfItsOwnObjectStoresThatObjectOnce) {
    // The instance is placed under B itself, so the saved subtree refers to B's object twice.
    ASSERT_NE(B->Clone(false, nullptr, true, true, cMat4::Translation(3, 0, 0), false), nullptr);
    ASSERT_EQ(B->ChildObjects.Count(), 2);
    const std::string Before = Digest(&RootVTree);
    const std::string Path = Dir.File("sub.pmb");
    ASSERT_TRUE(B->SavePMB(true, Path.c_str()));
    EXPECT_EQ(Digest(&RootVTree), Before);
    const std::string File = pelmtest::ReadFile(Path);
    const size_t Vol = File.find("3LOV");
    ASSERT_NE(Vol, std::string::npos);
    uint32_t Version = 0, Count = 0;
    // The tag and the chunk length take 8 bytes, so the version is at offset 8 and the object
    // count at 12. They are copied out with memcpy because the tag may sit at an unaligned
    // position.
    std::memcpy(&Version, File.data() + Vol + 8, 4);
    std::memcpy(&Count, File.data() + Vol + 12, 4);
    EXPECT_EQ(Version, 5u);
    EXPECT_EQ(Count, 2u) << "B and C; the instance shares B's object";

    ASSERT_TRUE(VoxTreeBranch::MergePMB(Path.c_str()));
    ASSERT_EQ(RootVTree.ChildObjects.Count(), 3);
    const std::string Merged = Digest(RootVTree.ChildObjects[2]);
    EXPECT_EQ(Merged, "B L1 inst obj 'B' {C L2 obj 'C' {};B_inst000 L2 obj 'B' {};}");
    EXPECT_EQ(RootVTree.ChildObjects[2]->ChildObjects[1]->Vob, RootVTree.ChildObjects[2]->Vob);
    // The merge adds two objects, not three, to the fixture's four: the merged instance shares the
    // merged B's object, just as in the source.
    EXPECT_EQ(VTree.Count(), 6);
}

// The native file holds "VCSH" before "VOL3": the cache file is restored first, under a new
// name, and the merged layer is bound to that name. A cache file past the file stream's first
// fill goes file to file through the chunk.
TEST_F(NativeFile, ACachedLayerMergesWithItsCacheFileRestoredUnderANewName) {
    std::string Large(200000, 0);
    for (size_t k = 0; k < Large.size(); k++) {
        // k * 11 alone repeats every 256 bytes, so a block shifted by 256 would go unnoticed.
        // Adding k / 257 breaks that period.
        Large[k] = char(k * 11 + k / 257);
    }
    const std::string Stored = CacheDir().File("d_3.volume");
    D->Vob->IsCached = true;
    D->Vob->CacheFileName.Assign(Stored.c_str());
    for (const std::string &Content : {std::string("cached d"), Large}) {
        SCOPED_TRACE(Content.size());
        ASSERT_TRUE(pelmtest::WriteFile(Stored, Content));
        const std::string Path = Dir.File("cached.pmb");
        ASSERT_TRUE(D->SavePMB(false, Path.c_str()));
        ASSERT_LT(pelmtest::ReadFile(Path).find("HSCV"), pelmtest::ReadFile(Path).find("3LOV"));
        ASSERT_TRUE(VoxTreeBranch::MergePMB(Path.c_str()));
        // A merge appends its layer at the end. In the second round the first round's merged layer
        // is still there, so the index is taken from the current count.
        VoxTreeBranch *m = RootVTree.ChildObjects[RootVTree.ChildObjects.Count() - 1];
        ASSERT_NE(m->Vob, nullptr);
        ASSERT_NE(m->Vob, D->Vob);
        EXPECT_TRUE(m->Vob->IsCached);
        const std::string Restored = m->Vob->CacheFileName.cpchar();
        EXPECT_NE(Restored, Stored);
        // Finding the folder at position 0 is a prefix test: the restored file has to lie inside
        // the cache folder, under a name other than the stored one.
        EXPECT_EQ(Restored.rfind(CacheDir().Path() + "/", 0), 0u) << Restored;
        // Compared with == inside EXPECT_TRUE so that a failure does not print 200000 bytes.
        EXPECT_TRUE(pelmtest::ReadFile(Restored) == Content);
        EXPECT_STREQ(D->Vob->CacheFileName.cpchar(), Stored.c_str()) << "the scene's own layer keeps its file";
    }
}

TEST_F(NativeFile, MergingMovesEachSceneObjectOnceSoInstancesStayBound) {
    // The clone stands beside A and shares its object, which makes two scene layers that depend on
    // one identifier.
    ASSERT_NE(A->Clone(false, nullptr, true, false, cMat4::Translation(5, 0, 0), false), nullptr);
    const std::string Path = Dir.File("d.pmb");
    ASSERT_TRUE(D->SavePMB(false, Path.c_str()));
    ASSERT_TRUE(VoxTreeBranch::MergePMB(Path.c_str()));
    const std::string After = Digest(&RootVTree);
    // Merging gives scene objects new identifiers. Doing that once per layer would move A's object
    // twice, and the layer handled first would keep an outdated VobID, which the digest reports as
    // id-mismatch.
    EXPECT_EQ(After.find("id-mismatch"), std::string::npos) << After;
    EXPECT_EQ(RootVTree.ChildObjects[0]->Vob, RootVTree.ChildObjects[1]->Vob);
}

TEST_F(NativeFile, BadFilesAreRefusedWithTheSceneUnchanged) {
    const std::string Good = Dir.File("good.pmb");
    ASSERT_TRUE(D->SavePMB(false, Good.c_str()));
    const std::string File = pelmtest::ReadFile(Good);
    const struct {
        const char *What;
        std::string Bytes;
    } Rows[] = {
        {"not a native file", "hello world"},
        {"a chunk past the end", File.substr(0, File.size() - 10)},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.What);
        const std::string Path = Dir.File("bad.pmb");
        ASSERT_TRUE(pelmtest::WriteFile(Path, r.Bytes));
        const std::string Before = Digest(&RootVTree);
        LogLines Log;
        EXPECT_FALSE(VoxTreeBranch::MergePMB(Path.c_str()));
        EXPECT_EQ(Digest(&RootVTree), Before);
        // The object count is checked apart from the digest, since an object created before the
        // refusal would not appear in the tree's text.
        EXPECT_EQ(VTree.Count(), 4);
        EXPECT_GE(Log.Lines.size(), 1u);
    }
    LogLines Log;
    // A file that cannot be opened is reported through the return value, just like a damaged one.
    EXPECT_FALSE(VoxTreeBranch::MergePMB(Dir.File("missing.pmb").c_str()));
    // A folder that cannot exist: its parent is a file.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("plain"), "x"));
    EXPECT_FALSE(D->SavePMB(false, Dir.File("plain/x.pmb").c_str()));
}

} // namespace

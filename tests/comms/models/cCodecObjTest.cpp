/*
 * Checks the OBJ codec from its smallest piece upwards: corner tokens, then the raw mesh built
 * from text, then whole models decoded, encoded and read back. Short OBJ texts are put into a
 * cFile in memory and handed to cCodecObj_Decode, which fills a cRawMesh, or to the codec's
 * Decode, which fills a cModel. The last test goes through files on disk and an outside converter,
 * and is skipped when that tool gives no usable answer.
 */
#include "comms/models/cCodecObj.h"

#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/models/cEngineCodecs.h"
#include "comms/models/cModel.h"
#include "comms/models/cRawMesh.h"
#include "comms/platform/cLog.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

using comms::cCodecObj;
using comms::cFile;
using comms::cModel;
using comms::cRawMesh;
using comms::cVec3;

namespace {

void Text(const std::string &s, cFile *f) { f->Copy(s.data(), int(s.size()), "t.obj"); }

bool DecodeText(const std::string &s, cModel *m) {
    cFile f;
    f.Copy(s.data(), int(s.size()), "t.obj");
    cCodecObj Codec;
    return Codec.Decode(f, m);
}

const char *Triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

} // namespace

// Numbers come back as written: still counted from 1, still signed, with 0 for a part that is
// absent or no number, so "7//3" gives 7, 0 and 3. Turning them into list indices is left to the
// decode that RawMeshCases checks.
TEST(cCodecObj, CornerNumbers) {
    const struct {
        const char *Token;
        int p, t, n;
    } Rows[] = {{"7", 7, 0, 0}, {"7//3", 7, 0, 3}, {"7/5", 7, 5, 0}, {"7/5/3", 7, 5, 3}, {"-1/-2/-3", -1, -2, -3},
                {"x/y/z", 0, 0, 0}};
    for (const auto &r : Rows) {
        // Left uninitialised, so the function has to write all three, even for a token such as "7"
        // that names only one.
        int p, t, n;
        comms::cCodecObj_GetIndices(comms::cStr(r.Token), &p, &t, &n);
        EXPECT_EQ(p, r.p) << r.Token;
        EXPECT_EQ(t, r.t) << r.Token;
        EXPECT_EQ(n, r.n) << r.Token;
    }
}

// What the raw mesh receives, and which lines fail with which warning.
TEST(cCodecObj, RawMeshCases) {
    // With three positions read, -3 means 3 - 3 = index 0, while -4 would give -1 and is refused.
    // Texture and normal numbers are held to the lists of their own kind: with one vt line, 1/2
    // fails although position 2 exists.
    const struct {
        std::string File;
        bool Ok;
        const char *Warning; // logged with the line quoted, when failing
        std::vector<int> Corners; // position indices of the first polygon, when it succeeds
        const char *Why;
    } Rows[] = {
        {std::string(Triangle) + "f 1 2\n", false, "cCodecObj: Too few face indices: \"f 1 2\".", {},
         "two corners are no face"},
        {std::string(Triangle) + "f -3 -2 -1\n", true, nullptr, {0, 1, 2}, "relative corners count back"},
        {std::string(Triangle) + "f 0 1 2\n", false, "cCodecObj: Zero indices not allowed: \"f 0 1 2\".", {},
         "corner 0"},
        {"v 1 2\n", false, "cCodecObj: Too few position coordinates: \"v 1 2\".", {}, "two-number position"},
        {"v 1 2 3 4\nv 0 0 0\nv 1 1 1\nf 1 2 3\n", true, nullptr, {0, 1, 2}, "a fourth number is ignored"},
        {"vt 0.5\n", false, "cCodecObj: Too few texture coordinates: \"vt 0.5\".", {}, "one-number texture"},
        {"vn 0 1\n", false, "cCodecObj: Too few normal coordinates: \"vn 0 1\".", {}, "two-number normal"},
        {std::string(Triangle) + "f 1 2 4\n", false, "cCodecObj: Index out of range: \"f 1 2 4\".", {},
         "a position not read (yet)"},
        {std::string(Triangle) + "f -4 -2 -1\n", false, "cCodecObj: Index out of range: \"f -4 -2 -1\".", {},
         "counting back past the first position"},
        {std::string(Triangle) + "vt 0 0\nf 1/2 2/1 3/1\n", false, "cCodecObj: Index out of range: \"f 1/2 2/1 3/1\".",
         {}, "a texture coordinate not read"},
        {std::string(Triangle) + "vn 0 0 1\nf 1//1 2//-2 3//1\n", false,
         "cCodecObj: Index out of range: \"f 1//1 2//-2 3//1\".", {}, "a relative normal before the first"},
        {std::string(Triangle) + "f 1 2 3 # a comment\n\r\n\n", true, nullptr, {0, 1, 2}, "comments and blank lines"},
        {std::string(Triangle) + "F 1 2 3\nf 3 2 1\n", true, nullptr, {2, 1, 0}, "keywords are case-sensitive"},
    };
    for (const auto &r : Rows) {
        cFile f;
        Text(r.File, &f);
        cRawMesh Raw;
        // The log keeps the warnings of earlier rows and tests. Searching from its length before
        // the decode lets only this row's own warning match.
        const size_t LogStart = comms::cLog::GetLog().size();
        EXPECT_EQ(comms::cCodecObj_Decode(f, &Raw), r.Ok) << r.Why;
        if (r.Warning != nullptr) {
            EXPECT_NE(comms::cLog::GetLog().find(r.Warning, LogStart), std::string::npos) << r.Why;
        }
        if (r.Ok && !r.Corners.empty()) {
            // Polys is a flat list in which a polygon takes one header entry and then one entry
            // for each corner, so a triangle needs four. The header's first number is the corner
            // count, a corner's first number its position index. The assertion stops the test
            // before a shorter list is read past its end.
            ASSERT_GE(Raw.Polys.Count(), 4) << r.Why;
            EXPECT_EQ(Raw.Polys[0][0], 3) << r.Why;
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(Raw.Polys[1 + k][0], r.Corners[size_t(k)]) << r.Why;
            }
        }
    }
}

// "default" is added unasked only if a face comes before any named usemtl, so the first row ends
// with "red" alone. The text up to the colon in "lib:red" is dropped, and a name seen before gets
// its old index back.
TEST(cCodecObj, Materials) {
    const struct {
        std::string File;
        std::vector<std::string> Materials;
        std::vector<int> PolyMaterials;
        const char *Why;
    } Rows[] = {
        {std::string(Triangle) + "usemtl lib:red\nf 1 2 3\n", {"red"}, {0}, "before any face: the only entry"},
        {std::string(Triangle) + "f 1 2 3\n", {"default"}, {0}, "no usemtl"},
        {std::string(Triangle) + "f 1 2 3\nusemtl a\nf 1 2 3\nusemtl default\nf 1 2 3\nusemtl a\nf 3 2 1\n",
         {"default", "a"}, {0, 1, 0, 1}, "switches look names up"},
        {std::string(Triangle) + "usemtl\nf 1 2 3\n", {"default"}, {0}, "usemtl without a name is ignored"},
    };
    for (const auto &r : Rows) {
        cFile f;
        Text(r.File, &f);
        cRawMesh Raw;
        ASSERT_TRUE(comms::cCodecObj_Decode(f, &Raw)) << r.Why;
        ASSERT_EQ(Raw.Materials.Count(), int(r.Materials.size())) << r.Why;
        for (size_t i = 0; i < r.Materials.size(); i++) {
            EXPECT_STREQ(Raw.Materials[int(i)].ToCharPtr(), r.Materials[i].c_str()) << r.Why;
        }
        ASSERT_EQ(Raw.GetPolyCount(), int(r.PolyMaterials.size())) << r.Why;
        for (size_t i = 0; i < r.PolyMaterials.size(); i++) {
            // Every face here is a triangle, so headers lie four entries apart, the third face's
            // at 8. A header's second number is the index into Materials.
            EXPECT_EQ(Raw.Polys[int(i) * 4][1], r.PolyMaterials[i]) << r.Why;
        }
    }
}

TEST(cCodecObj, ModelMeshesAndNormals) {
    cModel m;
    // Both triangles wind the same way, giving normals along +z. Without vn lines the normals are
    // computed from the faces, and opposite windings would cancel out at the shared corners 2 and
    // 3.
    ASSERT_TRUE(DecodeText("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n", &m));
    ASSERT_EQ(m.Meshes.Count(), 1);
    EXPECT_STREQ(m.Meshes[0].MaterialName.ToCharPtr(), "default");
    EXPECT_TRUE(m.Meshes[0].Name.IsEmpty());
    EXPECT_TRUE(m.IsStatic);
    EXPECT_EQ(m.GetTriangleCount(), 2);
    for (const auto &v : m.Meshes[0].StaticVertices) {
        EXPECT_NEAR(v.Normal.z, 1.0f, 1e-5f) << "smooth normals of a flat square";
    }
    EXPECT_EQ(m.Bounds.Max, cVec3(1, 1, 0));

    // Only corner 2 names a normal, number 2, which is (1, 0, 0). Corners 1 and 3 fall back to the
    // first, (0, 1, 0), hence two matches among three vertices.
    ASSERT_TRUE(DecodeText("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 1 0\nvn 1 0 0\nf 1 2//2 3\n", &m));
    ASSERT_EQ(m.GetVertexCount(), 3);
    int WithNormal0 = 0;
    for (const auto &v : m.Meshes[0].StaticVertices) {
        WithNormal0 += v.Normal == cVec3(0, 1, 0) ? 1 : 0;
    }
    EXPECT_EQ(WithNormal0, 2) << "corners without a normal number use normal 0";

    // The model still holds the triangle of the decode before, so a count of 0 also shows that
    // decoding replaces old content.
    ASSERT_TRUE(DecodeText("# nothing\n", &m)) << "a file without faces decodes";
    EXPECT_EQ(m.GetTriangleCount(), 0);
    ASSERT_FALSE(DecodeText("v 0 0 0\nf 1 1 1 9\n", &m));
    EXPECT_TRUE(m.Meshes.IsEmpty()) << "a failed decode leaves the model freed";
}

TEST(cCodecObj, EncodeAndReadBack) {
    cModel m;
    m.GenSphere(cVec3(1, 2, 3), 2, 8, 6);
    ASSERT_GE(m.Meshes.Count(), 1);
    // Both the slash and the space have to turn into underscores in the group line looked for
    // below.
    m.Meshes[0].MaterialName = "wood/dark oak";
    cFile f;
    cCodecObj Codec;
    ASSERT_TRUE(Codec.Encode(m, &f));
    const std::string Out(reinterpret_cast<const char *>(f.GetBytes()), size_t(f.GetSize()));
    EXPECT_EQ(Out.rfind("# Wavefront Obj file\r\n", 0), 0u);
    EXPECT_NE(Out.find("\r\ng wood_dark_oak\r\n"), std::string::npos);
    EXPECT_NE(Out.find("# " + std::to_string(m.GetTriangleCount()) + " tris\r\n"), std::string::npos);
    EXPECT_NE(Out.find("f 1/1/1 "), std::string::npos);

    f.SetPosition(0);
    cModel Back;
    ASSERT_TRUE(Codec.Decode(f, &Back));
    ASSERT_EQ(Back.Meshes.Count(), 1);
    EXPECT_STREQ(Back.Meshes[0].MaterialName.ToCharPtr(), "default") << "no materials are written";
    EXPECT_EQ(Back.GetTriangleCount(), m.GetTriangleCount());
    for (int a = 0; a < 3; a++) {
        EXPECT_NEAR(Back.Bounds.Min[a], m.Bounds.Min[a], 1e-6f);
        EXPECT_NEAR(Back.Bounds.Max[a], m.Bounds.Max[a], 1e-6f);
    }
}

namespace {

// "assimp info" of a file: faces and the box; false when the tool is missing or fails.
bool AssimpInfo(const std::string &Path, int *Faces, cVec3 *Min, cVec3 *Max) {
    bool Ok = false;
    const std::string Text = "\n" + pelmtest::CommandOutput("assimp info '" + Path + "'", &Ok);
    // Gives a pointer just behind the key at the start of a line, or null. It points into Text, so
    // it may be used only while Text lives.
    const auto Find = [&Text](const char *Key) {
        const size_t At = Text.find(std::string("\n") + Key);
        return At == std::string::npos ? nullptr : Text.c_str() + At + 1 + std::strlen(Key);
    };
    const char *f = Find("Faces:"), *lo = Find("Minimum point"), *hi = Find("Maximum point");
    // Evaluated left to right, so no sscanf gets a null pointer. A failure part way can leave some
    // outputs written, so they count only after true.
    return Ok && f && lo && hi && std::sscanf(f, " %d", Faces) == 1 &&
           std::sscanf(lo, " (%f %f %f)", &Min->x, &Min->y, &Min->z) == 3 &&
           std::sscanf(hi, " (%f %f %f)", &Max->x, &Max->y, &Max->z) == 3;
}

} // namespace

// Another reader agrees on what we write, and we read what another writer makes of it.
TEST(cCodecObj, AnotherProgramAgrees) {
    pelmtest::TempDir Dir;
    cModel m;
    m.GenSphere(cVec3(0.5f, -1, 2), 1.5f, 10, 7);
    // The cIO calls below name only a path and no codec, so registration comes before the first of
    // them.
    comms::RegisterEngineCodecs();
    const std::string Ours = Dir.File("ball.obj");
    ASSERT_TRUE(comms::cIO::SaveModel(Ours.c_str(), m));
    int Faces = 0;
    cVec3 Min, Max;
    if (!AssimpInfo(Ours, &Faces, &Min, &Max)) {
        GTEST_SKIP() << "assimp is not available";
    }
    EXPECT_EQ(Faces, m.GetTriangleCount());
    for (int a = 0; a < 3; a++) {
        EXPECT_NEAR(Min[a], m.Bounds.Min[a], 1e-5f) << "printed with six decimals";
        EXPECT_NEAR(Max[a], m.Bounds.Max[a], 1e-5f);
    }
    const std::string Theirs = Dir.File("theirs.obj");
    bool Ok = false;
    pelmtest::CommandOutput("assimp export '" + Ours + "' '" + Theirs + "'", &Ok);
    ASSERT_TRUE(Ok);
    cModel Back;
    ASSERT_TRUE(comms::cIO::LoadModel(Theirs.c_str(), &Back));
    EXPECT_EQ(Back.GetTriangleCount(), m.GetTriangleCount());
    for (int a = 0; a < 3; a++) {
        EXPECT_NEAR(Back.Bounds.Min[a], m.Bounds.Min[a], 1e-5f);
        EXPECT_NEAR(Back.Bounds.Max[a], m.Bounds.Max[a], 1e-5f);
    }
}

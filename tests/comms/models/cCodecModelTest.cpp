/*
 * Checks the binary model codec by encoding models to bytes, reading or spoiling those bytes, and
 * decoding them again. Most tests start from Skinned, a small model whose file layout is known
 * byte by byte, and the offset constants are tied to its names and counts, so a change to Skinned
 * moves them. The cases cover round trips, the rounding of stored values, damaged or cut files,
 * models the encoder must refuse, and use at a position inside a larger file. The last test goes
 * through cIO and a file on disk.
 */
#include "comms/models/cCodecModel.h"

#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/models/cEngineCodecs.h"
#include "comms/models/cModel.h"
#include "comms/platform/cLog.h"
#include "tests/support/TestUtil.h"
#include "tests/comms/models/CodecBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using comms::cBounds;
using comms::cCodecModel;
using comms::cFile;
using comms::cModel;
using comms::cQuat;
using comms::cVec2;
using comms::cVec3;
using comms::cVec4;
using comms::cVertex;

namespace {

using codec_test::Bytes;
using codec_test::Get16;
using codec_test::Put16;
using codec_test::Put32;

// Ok is optional, for tests that check the bytes and not the encoder's result.
Bytes Encode(const cModel &Object, bool *Ok = nullptr) { return codec_test::EncodeBytes<cCodecModel>(Object, Ok); }
bool Decode(const Bytes &b, cModel *Object) { return codec_test::DecodeBytes<cCodecModel>(b, Object); }

// A skinned model of two joints and one mesh of three vertices and one triangle, with
// names "j0", "j1", "m", "mat".
void Skinned(cModel &m) {
    m.IsStatic = false;
    m.Joints.SetCount(2, cModel::Joint());
    m.Joints[0].Name = "j0";
    m.Joints[0].Pos = cVec3(1, 2, 3);
    m.Joints[0].Orient = cQuat::Normalize(cQuat(0.1f, 0.2f, 0.3f, 0.9f));
    m.Joints[1].Name = "j1";
    m.Joints[1].Parent = 0;
    // The negative w is deliberate in its effect: the file keeps no w, so this joint comes back
    // with all four parts negated.
    m.Joints[1].Orient = cQuat::Normalize(cQuat(-0.5f, 0.1f, 0.7f, -0.4f));
    m.Meshes.SetCount(1, cModel::Mesh());
    cModel::Mesh &s = m.Meshes[0];
    s.Name = "m";
    s.MaterialName = "mat";
    for (int i = 0; i < 3; i++) {
        // Makes the three vertices differ in position, directions and texture coordinates, so that
        // a swapped vertex or field shows. The weights sum to 1, and joint indices stay at 0 and
        // 1, the two joints there are.
        const float f = float(i);
        s.AnimVertices.Add(cVertex::Anim{cVec3(f, -f, 0.5f), cVec3::Normalize(cVec3(1, f, 2)), cVec2(0.5f * f, 1 - f),
                                         cVec3::Normalize(cVec3(f, 1, -1)), cVec3::Normalize(cVec3(-f, 3, 1)),
                                         cVec4(0, 1, f > 1 ? 1.0f : 0.0f, 0), cVec4(0.5f, 0.25f, 0.125f, 0.125f)});
        // Indices run 2, 1, 0, so that a reader which numbered the corners itself would be
        // noticed.
        s.Indices.Add(2 - i);
    }
    // Has to follow the vertices, since the bounds are written to the file and compared after
    // reading.
    m.UpdateBounds();
}

// Offsets in the file of Skinned(): joints from 5 (name "j0" takes 4 bytes, then parent,
// position, orientation: 24 bytes a joint), the mesh count at 53.
constexpr size_t JointParent1 = 5 + 24 + 4, MeshCount = 53, StaticByte = 55, IndexCountAt = 56 + 3 + 5,
                 FirstIndex = IndexCountAt + 4, VertexCountAt = FirstIndex + 6, FirstVertex = VertexCountAt + 4;

// Unit vectors are stored as 16-bit steps of 1 / 32767 and truncated, so a part may be off by
// almost one step.
void ExpectUnit(const cVec3 &a, const cVec3 &b, const char *What) {
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(a[k], b[k], 1.0f / 32767.0f) << What << " " << k;
    }
}

} // namespace

// The bytes are the tag and version (3), joint count (2), mesh count (2), static byte (1) and
// bounds (24), 32 in total.
TEST(cCodecModel, EmptyModelIsThirtyTwoBytes) {
    cModel m;
    // A box that no geometry supports: had the reader worked out the bounds again, it could not
    // return this one.
    m.Bounds = cBounds(cVec3(-1, -2, -3), cVec3(4, 5, 6));
    const Bytes b = Encode(m);
    ASSERT_EQ(b.size(), 32u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{'c', 'm', 0, 0, 0, 0, 0, 1}));
    cModel Back;
    ASSERT_TRUE(Decode(b, &Back));
    EXPECT_TRUE(Back.IsStatic);
    EXPECT_EQ(Back.Joints.Count() + Back.Meshes.Count(), 0);
    EXPECT_EQ(Back.Bounds, m.Bounds) << "bounds as stored";
}

TEST(cCodecModel, StaticAndSkinnedRoundTrips) {
    for (const bool Static : {true, false}) {
        cModel m;
        Skinned(m);
        if (Static) {
            // Fills StaticVertices from the skinned ones, so it must come before AnimVertices is
            // freed.
            m.GoToBindPose();
            m.Meshes[0].AnimVertices.Free();
            m.IsStatic = true;
        }
        m.Meshes[0].MaterialID = 7;
        bool Ok = false;
        const Bytes b = Encode(m, &Ok);
        ASSERT_TRUE(Ok);
        // A static vertex takes 12 bytes of position, 8 of texture coordinates and 18 for three
        // directions: 38. A skinned one adds 4 joint index bytes and 8 bytes of weights: 50. With
        // 78 bytes before the vertices and 24 of bounds, the files have 216 and 252 bytes.
        EXPECT_EQ(b.size(), size_t(FirstVertex + 3 * (Static ? 38 : 50) + 24));
        cModel Back;
        Back.GenSphere(cVec3::Zero, 1, 3, 3); // replaced, not added to
        ASSERT_TRUE(Decode(b, &Back)) << Static;
        EXPECT_EQ(Back.IsStatic, Static);
        ASSERT_EQ(Back.Joints.Count(), 2);
        for (int j = 0; j < 2; j++) {
            EXPECT_STREQ(Back.Joints[j].Name.ToCharPtr(), m.Joints[j].Name.ToCharPtr());
            EXPECT_EQ(Back.Joints[j].Parent, m.Joints[j].Parent);
            EXPECT_EQ(Back.Joints[j].Pos, m.Joints[j].Pos);
            // Stored with w >= 0: the same rotation.
            const cQuat &q = m.Joints[j].Orient, &r = Back.Joints[j].Orient;
            // Negating all four parts of a quaternion gives the same rotation, so a joint with
            // negative w is compared with its negated form. The tolerance is wider than one step
            // because w is worked out from three truncated parts.
            const float s = q.w < 0 ? -1.0f : 1.0f;
            for (int k = 0; k < 4; k++) {
                EXPECT_NEAR((&r.x)[k], (&q.x)[k] * s, 2e-4f) << j << " " << k;
            }
        }
        ASSERT_EQ(Back.Meshes.Count(), 1);
        const cModel::Mesh &a = m.Meshes[0], &c = Back.Meshes[0];
        EXPECT_STREQ(c.Name.ToCharPtr(), "m");
        EXPECT_STREQ(c.MaterialName.ToCharPtr(), "mat");
        EXPECT_EQ(c.MaterialID, -1) << "handles are not stored";
        EXPECT_EQ(std::vector<int>(c.Indices.begin(), c.Indices.end()), (std::vector<int>{2, 1, 0}));
        EXPECT_EQ(c.StaticVertices.Count(), Static ? 3 : 0);
        EXPECT_EQ(c.AnimVertices.Count(), Static ? 0 : 3);
        for (int i = 0; i < 3; i++) {
            // Each pass has one kind of vertex. The other name is bound to an empty vertex, which
            // the const reference keeps alive, so that a freed or empty array is not indexed.
            const cVertex::Anim &v = a.AnimVertices.Count() > 0 ? a.AnimVertices[i] : cVertex::Anim{};
            const cVertex::Bump &sv = Static ? a.StaticVertices[i] : cVertex::Bump{};
            if (Static) {
                const cVertex::Bump &w = c.StaticVertices[i];
                EXPECT_EQ(w.Pos, sv.Pos);
                EXPECT_EQ(w.TexCoord.x, sv.TexCoord.x);
                EXPECT_EQ(w.TexCoord.y, sv.TexCoord.y);
                ExpectUnit(w.Normal, sv.Normal, "normal");
                ExpectUnit(w.Tangent, sv.Tangent, "tangent");
                ExpectUnit(w.BiTangent, sv.BiTangent, "bitangent");
            } else {
                const cVertex::Anim &w = c.AnimVertices[i];
                EXPECT_EQ(w.Pos, v.Pos);
                ExpectUnit(w.Normal, v.Normal, "normal");
                ExpectUnit(w.BiTangent, v.BiTangent, "bitangent");
                for (int k = 0; k < 4; k++) {
                    // Joint indices are whole bytes in the file and come back exactly, unlike the
                    // weights.
                    EXPECT_EQ(w.Indices[k], v.Indices[k]);
                    EXPECT_NEAR(w.Weights[k], v.Weights[k], 1.0f / 32767.0f);
                }
            }
        }
        EXPECT_EQ(Back.Bounds, m.Bounds);
        EXPECT_EQ(Back.Meshes[0].VertexBufferID, -1);
    }
}

// Reads the 16-bit values straight from the bytes, to pin the rule: clamp to -1..1, multiply by
// 32767, drop the fraction. So 0.5 gives 16383.5 and is stored as 16383, and 0.99999 gives about
// 32766.67 and is stored as 32766.
TEST(cCodecModel, StoredValuesTable) {
    cModel m;
    Skinned(m);
    m.Joints[0].Orient = cQuat(0, 0, 0, -1);
    m.Meshes[0].AnimVertices[0].Normal = cVec3(1.0f, -1.0f, 0.5f);
    m.Meshes[0].AnimVertices[0].Weights = cVec4(1.5f, -7.0f, NAN, 0.99999f);
    const Bytes b = Encode(m);
    // Orient0 skips the first joint's name (4 bytes), parent (2) and position (12). In a vertex
    // the normal follows 20 bytes of position and texture coordinates, and the weights follow at
    // 42, after the joint indices at 38.
    const size_t Orient0 = 5 + 4 + 2 + 12, Normal0 = FirstVertex + 20, Weights0 = FirstVertex + 42;
    struct Row {
        size_t At;
        int Stored;
        const char *Why;
    } Rows[] = {
        {Orient0, 0, "(0, 0, 0, -1) is stored as (0, 0, 0)"},
        {Normal0, 32767, "1.0"},
        {Normal0 + 2, -32767, "-1.0"},
        {Normal0 + 4, 16383, "0.5 truncated"},
        {Weights0, 32767, "above 1 clamped"},
        {Weights0 + 2, -32767, "below -1 clamped"},
        {Weights0 + 4, 0, "NaN as 0"},
        {Weights0 + 6, 32766, "truncated toward zero"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(Get16(b, r.At), r.Stored) << r.Why;
    }
    cModel Back;
    ASSERT_TRUE(Decode(b, &Back));
    // With x, y and z stored as 0, w is rebuilt as the positive root, 1.
    EXPECT_EQ(Back.Joints[0].Orient, cQuat(0, 0, 0, 1));
    EXPECT_EQ(Back.Meshes[0].AnimVertices[0].Normal.x, 1.0f) << "exactly";
    EXPECT_EQ(Back.Meshes[0].AnimVertices[0].Normal.y, -1.0f) << "exactly";
}

TEST(cCodecModel, BadFilesFail) {
    cModel Good;
    Skinned(Good);
    const Bytes Base = Encode(Good);
    // Each row changes as little as it can in a good file. Counts are tried both negative and far
    // too large: 0x7FFFFFFF indices of two bytes, or 1 << 28 vertices of 50, make a size that does
    // not fit 32 bits, so the check against the remaining bytes has to allow for that.
    struct Row {
        void (*Spoil)(Bytes &b);
        const char *Why;
    } Rows[] = {
        {[](Bytes &b) { b.resize(3); }, "'c', 'm', 0: the joint count is missing"},
        {[](Bytes &b) { b[0] = 'C'; }, "wrong tag"},
        {[](Bytes &b) { b[2] = 1; }, "wrong version"},
        {[](Bytes &b) { Put16(b, 3, -1); }, "negative joint count"},
        {[](Bytes &b) { Put16(b, 3, 30000); }, "joint count beyond the bytes"},
        {[](Bytes &b) { Put16(b, 5, -2); }, "negative name length"},
        {[](Bytes &b) { b[8] = 0; }, "a zero byte in a name"},
        {[](Bytes &b) { Put16(b, JointParent1, 2); }, "a parent equal to the joint count"},
        {[](Bytes &b) { Put16(b, JointParent1, -2); }, "a parent below -1"},
        {[](Bytes &b) { Put16(b, MeshCount, -1); }, "negative mesh count"},
        {[](Bytes &b) { b[StaticByte] = 2; }, "a static byte 2"},
        {[](Bytes &b) { Put32(b, IndexCountAt, -3); }, "negative index count"},
        {[](Bytes &b) { Put32(b, IndexCountAt, 0x7FFFFFFF); }, "an index count beyond the bytes"},
        {[](Bytes &b) { Put16(b, FirstIndex + 2, 3); }, "an index past the vertices"},
        {[](Bytes &b) { Put32(b, VertexCountAt, -1); }, "negative vertex count"},
        {[](Bytes &b) { Put32(b, VertexCountAt, 2); }, "fewer vertices than the indices name"},
        {[](Bytes &b) { Put32(b, VertexCountAt, 1 << 28); }, "a vertex count beyond the bytes"},
        {[](Bytes &b) { b[FirstVertex + 39] = 2; }, "a joint index past the joints"},
    };
    for (const Row &r : Rows) {
        Bytes b = Base;
        r.Spoil(b);
        cModel m;
        // The target starts out filled, so the checks below show that a failed decode clears it
        // and does not just leave it alone.
        Skinned(m);
        EXPECT_FALSE(Decode(b, &m)) << r.Why;
        EXPECT_TRUE(m.IsStatic && m.Joints.IsEmpty() && m.Meshes.IsEmpty()) << r.Why << ": the model is freed";
        EXPECT_EQ(m.Bounds, cBounds::Empty) << r.Why;
    }
    // Proves that the base file is good, so the failures above come from the spoilt bytes.
    cModel m;
    ASSERT_TRUE(Decode(Base, &m)) << "the unspoilt file reads";
}

// The format has no optional tail: the bounds are its last 24 bytes, so even a file short by one
// byte must fail.
TEST(cCodecModel, EveryTruncationFails) {
    cModel Good;
    Skinned(Good);
    const Bytes Base = Encode(Good);
    for (size_t n = 0; n < Base.size(); n++) {
        cModel m;
        Skinned(m);
        EXPECT_FALSE(Decode(Bytes(Base.begin(), Base.begin() + long(n)), &m)) << n;
        EXPECT_TRUE(m.Joints.IsEmpty() && m.Meshes.IsEmpty() && m.IsStatic) << n;
    }
}

// The limits come from the field sizes: 16-bit signed counts and name lengths (at most 32767),
// 16-bit indices (at most 65536 vertices) and joint indices of one byte. The encoder must find a
// breach before it writes, or the file would be left with half a model.
TEST(cCodecModel, ModelsTheFileCannotHoldAreRefused) {
    struct Row {
        void (*Spoil)(cModel &m);
        const char *Why;
    } Rows[] = {
        {[](cModel &m) {
             // The added vertices copy a valid one, so the count is what gets the model refused.
             m.Meshes[0].AnimVertices.SetCount(70000, m.Meshes[0].AnimVertices[0]);
         },
         "a mesh of 70000 vertices"},
        {[](cModel &m) { m.Meshes[0].Indices[1] = 3; }, "an index past the vertices"},
        {[](cModel &m) { m.Meshes[0].Indices[1] = -1; }, "a negative index"},
        {[](cModel &m) { m.Meshes[0].AnimVertices[1].Indices.z = 2; }, "a joint index equal to the joint count"},
        {[](cModel &m) {
             // With 300 joints, index 256 names an existing joint, which leaves the one-byte limit
             // as the reason to refuse.
             m.Joints.SetCount(300, cModel::Joint());
             m.Meshes[0].AnimVertices[1].Indices.z = 256;
         },
         "a joint index above 255"},
        {[](cModel &m) { m.Meshes[0].AnimVertices[1].Indices.w = NAN; }, "a NaN joint index"},
        {[](cModel &m) { m.Joints.SetCount(32768, cModel::Joint()); }, "32768 joints"},
        {[](cModel &m) { m.Meshes.SetCount(32768, cModel::Mesh()); }, "32768 meshes"},
        {[](cModel &m) { m.Joints[1].Name = std::string(32768, 'n').c_str(); }, "a name of 32768 bytes"},
        {[](cModel &m) { m.Meshes[0].MaterialName = std::string(40000, 'n').c_str(); }, "a long material name"},
        {[](cModel &m) { m.Joints[1].Parent = 2; }, "a parent past the joints"},
    };
    for (const Row &r : Rows) {
        cModel m;
        Skinned(m);
        r.Spoil(m);
        cFile f;
        // Gives the file four bytes of its own, so that even a partial write would show in its
        // size.
        f.WriteString("keep");
        const std::string Before = comms::cLog::GetLog();
        cCodecModel Codec;
        EXPECT_FALSE(Codec.Encode(m, &f)) << r.Why;
        EXPECT_EQ(f.GetSize(), 4) << r.Why << ": nothing written";
        // Looks only at what was logged since Before was taken, as earlier rows leave the same
        // message in the log.
        EXPECT_NE(comms::cLog::GetLog().substr(Before.size()).find("A model file cannot hold this model"),
                  std::string::npos)
            << r.Why;
    }
    cModel Edge;
    Skinned(Edge);
    Edge.Meshes[0].AnimVertices.SetCount(65536, Edge.Meshes[0].AnimVertices[0]);
    // 65535 is the highest index 16 bits can hold. It must be read back as unsigned; a signed read
    // would make it -1.
    Edge.Meshes[0].Indices[0] = 65535;
    bool Ok = false;
    const Bytes b = Encode(Edge, &Ok);
    EXPECT_TRUE(Ok) << "65536 vertices fit";
    cModel Back;
    ASSERT_TRUE(Decode(b, &Back));
    EXPECT_EQ(Back.Meshes[0].Indices[0], 65535);
}

TEST(cCodecModel, ReadsFromAndWritesAtThePosition) {
    cModel m;
    Skinned(m);
    cFile f;
    f.WriteString("head");
    f.WriteString("tail");
    // Places the position between "head" and "tail". Encode has to insert there, not overwrite, so
    // the file becomes "head", the model, "tail".
    f.SetPosition(4);
    cCodecModel Codec;
    ASSERT_TRUE(Codec.Encode(m, &f));
    const int End = f.GetPosition();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(f.GetBytes()), 4), "head");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(f.GetBytes()) + End, 4), "tail");
    f.SetPosition(4);
    cModel Back;
    ASSERT_TRUE(Codec.Decode(f, &Back));
    // Decode must stop where Encode stopped and leave "tail" unread, so a model can sit among
    // other data in one file.
    EXPECT_EQ(f.GetPosition(), End) << "the position moves past the model";
    EXPECT_EQ(Back.Joints.Count(), 2);
}

TEST(cCodecModel, ThroughTheFileHub) {
    comms::RegisterEngineCodecs();
    // The second call is the point of the check: registering again must not add the codec twice.
    comms::RegisterEngineCodecs();
    int Registered = 0;
    for (const auto &c : comms::cIO::GetModelCodecs()) {
        Registered += c.Name == "cModel" ? 1 : 0;
    }
    EXPECT_EQ(Registered, 1) << "registered once";
    pelmtest::TempDir Dir;
    cModel m;
    m.GenSphere(cVec3(1, 1, 1), 2, 6, 4);
    // The capital letters check that the codec is found by extension whatever its case, for saving
    // and loading alike.
    const std::string Path = Dir.File("ball.CMODEL");
    ASSERT_TRUE(comms::cIO::SaveModel(Path.c_str(), m));
    cModel Back;
    ASSERT_TRUE(comms::cIO::LoadModel(Path.c_str(), &Back));
    EXPECT_EQ(Back.GetVertexCount(), m.GetVertexCount());
    EXPECT_EQ(Back.GetTriangleCount(), m.GetTriangleCount());
    EXPECT_EQ(Back.Bounds, m.Bounds);
}

/*
 * Checks the MD5 mesh and animation decoders against small texts held in memory, then against a
 * rig on disk. Two well-formed fixtures, Mesh and Anim, are the base: a failing case is mostly one
 * of them with a single edit, so the row's rule is what it breaks. Text goes through Load into a
 * cFile and from there straight to a codec, while the last tests go through cIO, which needs
 * RegisterEngineCodecs first. Expected positions are in engine coordinates, where a file's (x, y,
 * z) becomes (x / 2, z / 2, -y / 2).
 */
#include "comms/models/cCodecMd5.h"

#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/models/cAnim.h"
#include "comms/models/cEngineCodecs.h"
#include "comms/models/cModel.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using comms::cAnim;
using comms::cCodecMd5Anim;
using comms::cCodecMd5Model;
using comms::cFile;
using comms::cModel;
using comms::cQuat;
using comms::cVec3;

namespace {

// Puts the text into the file object in memory, so a case needs nothing on disk and the codec is
// called without cIO choosing it.
void Load(const std::string &Text, cFile *f) { f->Copy(Text.data(), int(Text.size()), "t.md5"); }

// The codec is made anew for each call, so nothing a case leaves in it can reach the next one. The
// model belongs to the caller and may still hold an earlier result.
bool DecodeModel(const std::string &Text, cModel *m) {
    cFile f;
    Load(Text, &f);
    cCodecMd5Model Codec;
    return Codec.Decode(f, m);
}

bool DecodeAnim(const std::string &Text, cAnim *a) {
    cFile f;
    Load(Text, &f);
    cCodecMd5Anim Codec;
    return Codec.Decode(f, a);
}

// Text with every occurrence of From replaced by To (From must occur).
std::string Edit(std::string Text, const std::string &From, const std::string &To) {
    // find gives the first match and that one is replaced, so From has to be long enough to pick
    // out the right line. A missing From fails the test but returns the text unchanged, because a
    // fixture that has drifted would otherwise turn a failing case into a plain good file.
    const size_t At = Text.find(From);
    EXPECT_NE(At, std::string::npos) << "fixture edit: " << From;
    if (At != std::string::npos) Text.replace(At, From.size(), To);
    return Text;
}

// Compares by component with an absolute tolerance, since the axis change and the joint rotations
// leave rounding errors.
void ExpectNear(const cVec3 &a, const cVec3 &b, float Tol, const char *Why) {
    EXPECT_NEAR(a.x, b.x, Tol) << Why;
    EXPECT_NEAR(a.y, b.y, Tol) << Why;
    EXPECT_NEAR(a.z, b.z, Tol) << Why;
}

// No version line: one identity joint at the origin, one triangle.
const std::string Mesh = "numJoints 1\n"
                         "numMeshes 1\n"
                         "joints {\n"
                         "\t\"origin\"\t-1 ( 0 0 0 ) ( 0 0 0 )\n"
                         "}\n"
                         "mesh {\n"
                         "\tshader \"mat\"\n"
                         "\tnumverts 3\n"
                         "\tvert 0 ( 0.25 0.75 ) 0 1\n"
                         "\tvert 1 ( 0 0 ) 1 1\n"
                         "\tvert 2 ( 1 0 ) 2 1\n"
                         "\tnumtris 1\n"
                         "\ttri 0 0 1 2\n"
                         "\tnumweights 3\n"
                         "\tweight 0 0 1 ( 1 2 3 )\n"
                         "\tweight 1 0 1 ( 0 0 1 )\n"
                         "\tweight 2 0 1 ( 0 1 0 )\n"
                         "}\n";

// Joint a (flags 5: position x and z), b (flags 56: the orientation) and c (flags 0).
const std::string Anim = "numFrames 2\n"
                         "numJoints 3\n"
                         "frameRate 24.0\n"
                         "numAnimatedComponents 5\n"
                         "hierarchy {\n"
                         "\t\"a\"\t-1 5 0\n"
                         "\t\"b\"\t0 56 2\n"
                         "\t\"c\"\t-1 0 0\n"
                         "}\n"
                         "bounds {\n"
                         "\t( 0 0 0 ) ( 1 1 1 )\n"
                         "}\n"
                         "baseframe {\n"
                         "\t( 1 2 3 ) ( 0 0 0 )\n"
                         "\t( 0 0 1 ) ( 0 0 0 )\n"
                         "\t( 4 4 4 ) ( 0.6 0 0 )\n"
                         "}\n"
                         "frame 0 {\n"
                         "\t7 8 0.1\n"
                         "\t0.2 0.3\n"
                         "}\n"
                         "frame 1 {\n"
                         "\t9 10 0 0 0\n"
                         "}\n";

} // namespace

// Loads into cCodecMd5_Model, the parsed form, so the quaternions are checked as read, before
// DecodeModel's change to engine coordinates.
TEST(cCodecMd5, JointsAndQuaternions) {
    // The file gives x, y and z only, and w follows from t = 1 - x*x - y*y - z*z. Three times -0.5
    // gives t = 0.25 and w = -0.5. For (0.6, 0.6, 0.529) t is about 0.00016, below the 0.001
    // limit, so w is 0. For (0, 0, 0) t is 1 and w is -1, which is the same rotation as the usual
    // identity.
    const struct {
        const char *Line;
        cQuat Orient;
        const char *Why;
    } Rows[] = {
        {"\"origin\"\t-1 ( 0 0 0 ) ( -0.5 -0.5 -0.5 )", cQuat(-0.5f, -0.5f, -0.5f, -0.5f), "w = -sqrt(t)"},
        {"\"origin\"\t-1 ( 0 0 0 ) ( 0.6 0.6 0.529 )", cQuat(0.6f, 0.6f, 0.529f, 0.0f), "t below 0.001: w = 0"},
        {"\"origin\"\t-1 ( 0 0 0 ) ( 0 0 0 )", cQuat(0, 0, 0, -1), "identity with w below 0"},
    };
    for (const auto &r : Rows) {
        // No mesh count is announced here, so a text with joints alone is complete for Load.
        const std::string Text = std::string("numJoints 1\njoints {\n") + r.Line + "\n}\n";
        cFile f;
        Load(Text, &f);
        comms::cCodecMd5_Model m;
        ASSERT_TRUE(m.Load(f)) << r.Why;
        ASSERT_EQ(m.Joints.Count(), 1);
        EXPECT_STREQ(m.Joints[0].Name.ToCharPtr(), "origin") << "quotes vanish";
        EXPECT_EQ(m.Joints[0].Parent, -1);
        // Parent -1 marks a root, which therefore has no joint to point to.
        EXPECT_EQ(m.Joints[0].ParentJoint, nullptr);
        EXPECT_NEAR(m.Joints[0].Orient.x, r.Orient.x, 1e-6f) << r.Why;
        EXPECT_NEAR(m.Joints[0].Orient.w, r.Orient.w, 1e-6f) << r.Why;
    }
}

// Covers a good file twice: first the plain fixture, for winding, texture and axis changes, then
// one whose first vertex has five weights, more than a vertex can keep.
TEST(cCodecMd5, MeshCases) {
    cModel m;
    ASSERT_TRUE(DecodeModel(Mesh, &m)) << "no version line is needed";
    EXPECT_FALSE(m.IsStatic);
    ASSERT_EQ(m.Joints.Count(), 1);
    ASSERT_EQ(m.Meshes.Count(), 1);
    const cModel::Mesh &Mesh0 = m.Meshes[0];
    EXPECT_STREQ(Mesh0.MaterialName.ToCharPtr(), "mat");
    EXPECT_TRUE(Mesh0.Name.IsEmpty());
    ASSERT_EQ(Mesh0.Indices.Count(), 3);
    EXPECT_EQ(Mesh0.Indices[0], 0);
    // The file's triangle (0, 1, 2) is stored as (0, 2, 1), which reverses its winding.
    EXPECT_EQ(Mesh0.Indices[1], 2) << "second and third corners change places";
    EXPECT_EQ(Mesh0.Indices[2], 1);
    ASSERT_EQ(Mesh0.AnimVertices.Count(), 3);
    EXPECT_EQ(Mesh0.AnimVertices[0].TexCoord, comms::cVec2(0.25f, 0.25f)) << "v becomes 1 - v";
    // Vertex 0 has one weight with bias 1 on an identity joint at the origin, so its position is
    // the weight's own (1, 2, 3), turned and halved to (0.5, 1.5, -1).
    ExpectNear(Mesh0.AnimVertices[0].Pos, cVec3(0.5f, 1.5f, -1), 1e-6f, "(1, 2, 3) in engine coordinates");
    EXPECT_EQ(m.Bounds, m.CalcBounds());
    // A vertex with fewer than four weights leaves the remaining slots at 0.
    EXPECT_EQ(Mesh0.AnimVertices[0].Weights, comms::cVec4(1, 0, 0, 0));

    // Grows the skeleton to five root joints so that five weights can each name another joint. The
    // last two numbers of a vert line are its first weight and its weight count, so "3 5" makes
    // vertex 0 use weights 3 to 7.
    const std::string Five = Edit(Edit(Edit(Mesh, "numJoints 1", "numJoints 5"),
                                       "\t\"origin\"\t-1 ( 0 0 0 ) ( 0 0 0 )\n",
                                       "\t\"j0\" -1 ( 0 0 0 ) ( 0 0 0 )\n\t\"j1\" -1 ( 0 0 0 ) ( 0 0 0 )\n"
                                       "\t\"j2\" -1 ( 0 0 0 ) ( 0 0 0 )\n\t\"j3\" -1 ( 0 0 0 ) ( 0 0 0 )\n"
                                       "\t\"j4\" -1 ( 0 0 0 ) ( 0 0 0 )\n"),
                                  "\tvert 0 ( 0.25 0.75 ) 0 1\n", "\tvert 0 ( 0.25 0.75 ) 3 5\n");
    // Adds weights 3 to 7 in unsorted order, with biases 0.05, 0.15, 0.4, 0.3 and 0.1 on joints 4,
    // 2, 0, 1 and 3. They sum to 1 before the smallest is cut.
    const std::string Weights = Edit(Edit(Five, "numweights 3", "numweights 8"), "\tweight 2 0 1 ( 0 1 0 )\n",
                                     "\tweight 2 0 1 ( 0 1 0 )\n\tweight 3 4 0.05 ( 0 0 0 )\n"
                                     "\tweight 4 2 0.15 ( 0 0 0 )\n\tweight 5 0 0.4 ( 0 0 0 )\n"
                                     "\tweight 6 1 0.3 ( 0 0 0 )\n\tweight 7 3 0.1 ( 0 0 0 )\n");
    // Decodes into the model that already holds the first result, so the new contents have to
    // replace the old.
    ASSERT_TRUE(DecodeModel(Weights, &m));
    const comms::cVertex::Anim &v = m.Meshes[0].AnimVertices[0];
    EXPECT_EQ(v.Indices, comms::cVec4(0, 1, 2, 3)) << "sorted by decreasing bias, cut to four";
    // The 0.05 lost with joint 4 goes to the largest weight: 0.4 + 0.05 = 0.45. Scaling the four
    // by 1 / 0.95 would give about 0.421 here and would change the others too.
    EXPECT_NEAR(v.Weights[0], 0.45f, 1e-6f) << "the four sum to 1";
    EXPECT_NEAR(v.Weights[1], 0.3f, 1e-6f);
    EXPECT_NEAR(v.Weights[2], 0.15f, 1e-6f);
    EXPECT_NEAR(v.Weights[3], 0.1f, 1e-6f);
}

// Each file breaks one rule and must fail, leaving the model empty.
TEST(cCodecMd5, MeshFilesThatFail) {
    // Limits are tried at the first bad value where that is possible: with three vertices and
    // three weights, corner 3 is out, and "2 2" asks for weights 2 and 3. The huge counts have to
    // be refused by comparing them with the file's size, before memory is set aside for them.
    const struct {
        std::string Text;
        const char *Why;
    } Rows[] = {
        {Edit(Mesh, "\ttri 0 0 1 2\n", "\ttri 0 0 1\n"), "a four-token tri"},
        {Edit(Mesh, "numJoints 1", "numJoints 2"), "a short joints block"},
        {Edit(Mesh, "}\nmesh", "\t\"extra\" 0 ( 0 0 0 ) ( 0 0 0 )\n}\nmesh"), "a joint past the announced ones"},
        {Edit(Mesh, "\tweight 1 0 1", "\tweight 1 1 1"), "a weight's joint outside the joints"},
        {Edit(Mesh, "\tvert 2 ( 1 0 ) 2 1", "\tvert 2 ( 1 0 ) 2 2"), "a weight range past the weights"},
        {Edit(Mesh, "\tvert 2 ( 1 0 ) 2 1", "\tvert 2 ( 1 0 ) -1 1"), "a negative first weight"},
        {Edit(Mesh, "\ttri 0 0 1 2", "\ttri 0 0 1 3"), "a corner beyond the vertices"},
        {Edit(Mesh, "-1 ( 0 0 0 )", "1 ( 0 0 0 )"), "a parent outside the joints"},
        {Edit(Mesh, "\tvert 2 ( 1 0 ) 2 1\n", ""), "an announced vertex never given"},
        {Edit(Mesh, "numtris 1", "numtris 2"), "an announced triangle never given"},
        {Edit(Mesh, "numweights 3", "numweights 4"), "an announced weight never given"},
        {Edit(Mesh, "joints {\n\t\"origin\"\t-1 ( 0 0 0 ) ( 0 0 0 )\n}\n", ""), "announced joints never given"},
        {Edit(Mesh, "numverts 3", "numverts 1000000000"), "more vertices than the file could hold"},
        {Edit(Mesh, "numJoints 1", "numJoints 2000000000"), "more joints than the file could hold"},
        {Edit(Mesh, "numMeshes 1\n", "numMeshes 1\nnumJoints 1\n"), "a second joint count"},
        {Edit(Mesh, "numMeshes 1\n", "numMeshes 1\nnumMeshes 1\n"), "a second mesh count"},
        {Edit(Mesh, "numverts 3\n", "numverts 3\nnumverts 3\n"), "a second vertex count"},
        {Edit(Mesh, "numMeshes 1", "numMeshes 0"), "a mesh past the announced ones"},
        {Mesh.substr(0, Mesh.size() - 2), "the data ends inside a block"},
        {Edit(Mesh, "\tweight 0 0 1 ( 1 2 3 )", "\tweight 0 0 x ( 1 2 3 )"), "a number that does not parse"},
        {Edit(Mesh, "\tvert 0 ( 0.25 0.75 ) 0 1", "\tvert 3 ( 0.25 0.75 ) 0 1"), "a vertex index past numverts"},
    };
    for (const auto &r : Rows) {
        cModel m;
        EXPECT_FALSE(DecodeModel(r.Text, &m)) << r.Why;
        // A failure late in the file, after joints were read, must still leave no half-filled
        // model behind.
        EXPECT_TRUE(m.Joints.IsEmpty() && m.Meshes.IsEmpty()) << r.Why;
    }
}

// A file cut anywhere (before its last line end) fails: inside a block, before the meshes it
// announced, or before any joint; the file hub reports it in one line.
using Md5CutFiles = pelmtest::LogCaptureTest;
TEST_F(Md5CutFiles, FailWithOneLine) {
    // The longest cut tried drops the closing brace and its line end. Losing the line end alone is
    // left out, since the last block is then still closed.
    for (size_t n = 0; n + 1 < Mesh.size(); n++) {
        cModel m;
        EXPECT_FALSE(DecodeModel(Mesh.substr(0, n), &m)) << Mesh.substr(0, n);
        EXPECT_TRUE(m.Joints.IsEmpty() && m.Meshes.IsEmpty()) << n;
    }
    // Announces two meshes while the text holds one. The next check appends a second copy of the
    // mesh block, which makes the file whole again.
    const std::string Two = Edit(Mesh, "numMeshes 1", "numMeshes 2");
    cModel m;
    EXPECT_TRUE(DecodeModel(Two + Mesh.substr(Mesh.find("mesh {")), &m)) << "both meshes given";
    EXPECT_FALSE(DecodeModel(Two, &m)) << "the second mesh cut off";
    // Neither text breaks a block, so it is the lack of joints that makes them fail.
    for (const std::string &Text : {std::string(), std::string("numFrames 2\nframeRate 24\n")}) {
        cAnim a;
        EXPECT_FALSE(DecodeAnim(Text, &a)) << "an animation without joints: " << Text;
    }

    // Here the cut falls between two blocks, after complete joints, so the missing mesh shows only
    // when the announced count is compared at the end.
    comms::RegisterEngineCodecs();
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("cut.md5mesh");
    ASSERT_TRUE(pelmtest::WriteFile(Path, Mesh.substr(0, Mesh.find("mesh {"))));
    // Drops what the decodes above may have logged, so the count below covers this LoadModel call
    // alone.
    Lines.clear();
    EXPECT_FALSE(comms::cIO::LoadModel(Path.c_str(), &m));
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_NE(Lines[0].find("cut.md5mesh"), std::string::npos) << Lines[0];
}

// Follows each joint from its flags to its final pose. A set flag bit takes the next value of the
// frame, beginning at the joint's start index, and a clear bit keeps the base frame's value.
TEST(cCodecMd5, AnimationCases) {
    cAnim a;
    ASSERT_TRUE(DecodeAnim(Anim, &a));
    EXPECT_EQ(a.Fps, 24) << "24.0 keeps its integer part";
    ASSERT_EQ(a.Hierarchies.Count(), 3);
    EXPECT_STREQ(a.Hierarchies[1].Name.ToCharPtr(), "b");
    EXPECT_EQ(a.Hierarchies[1].Parent, 0);
    ASSERT_EQ(a.Frames.Count(), 2);
    ASSERT_EQ(a.FrameBounds.Count(), 2);
    const cAnim::FrameJoint &A0 = a.Frames[0][0], &B0 = a.Frames[0][1], &C0 = a.Frames[0][2];
    // Flags 5 are bits 1 and 4, for x and z. Joint a starts at value 0, so x = 7 and z = 8, while
    // y stays at the base 2. The engine form of (7, 2, 8) is (3.5, 4, -1).
    ExpectNear(A0.Pos, cVec3(3.5f, 4, -1), 1e-6f, "flags 5: x and z from the frame, (7, 2, 8)");
    // Joint b's base position (0, 0, 1) is relative to its parent a, which has no turn: (7, 2, 8)
    // + (0, 0, 1) = (7, 2, 9).
    ExpectNear(B0.Pos, cVec3(3.5f, 4.5f, -1), 1e-6f, "flags 56 keep the base position: (7, 2, 9)");
    // The axis change as a rotation, -90 degrees about x, which takes the file's z to the engine's
    // y.
    const cQuat Turn = comms::cMat4::RotationX(-90).ToQuat();
    // Flags 56 are 8 + 16 + 32, the three orientation parts, read from start index 2 as 0.1, 0.2
    // and 0.3. That gives t = 0.86 and w of about -0.927, negative as in the mesh file.
    const float t = 1 - 0.01f - 0.04f - 0.09f;
    // b's own turn, then its parent's (the identity written with w = -1), then the conversion.
    const cQuat Expected = cQuat::Mul(cQuat::Mul(cQuat(0.1f, 0.2f, 0.3f, -std::sqrt(t)), cQuat(0, 0, 0, -1)), Turn);
    EXPECT_NEAR(B0.Orient.x, Expected.x, 1e-6f) << "flags 56: the orientation from the frame";
    EXPECT_NEAR(B0.Orient.w, Expected.w, 1e-6f);
    EXPECT_EQ(B0.Scale, cVec3(1, 1, 1));
    // Joint c takes no value from a frame, so both frames must give the same pose from its base
    // (4, 4, 4).
    for (int K = 0; K < 2; K++) {
        ExpectNear(a.Frames[K][2].Pos, cVec3(2, 2, -2), 1e-6f, "flags 0 keep the base pose");
        EXPECT_EQ(a.Frames[K][2].Orient, C0.Orient);
    }
    ExpectNear(a.Frames[1][0].Pos, cVec3(4.5f, 5, -1), 1e-6f, "frame 1: (9, 2, 10)");

    // Three frames announced, frame 1 without a block: the base pose.
    ASSERT_TRUE(DecodeAnim(Edit(Edit(Anim, "numFrames 2", "numFrames 3"), "frame 1 {", "frame 2 {"), &a));
    ASSERT_EQ(a.Frames.Count(), 3);
    // A frame without a block still has to be filled in, or its joints would be left without a
    // usable pose.
    ExpectNear(a.Frames[1][0].Pos, cVec3(0.5f, 1.5f, -1), 1e-6f, "root base (1, 2, 3) in engine coordinates");
    EXPECT_EQ(a.Frames[1][0].Scale, cVec3(1, 1, 1));
    ExpectNear(a.Frames[2][0].Pos, cVec3(4.5f, 5, -1), 1e-6f, "frame 2 as given");
}

TEST(cCodecMd5, AnimationFilesThatFail) {
    // Frames must carry exactly five values, and a joint's start index plus its number of set
    // flags may not pass five: flags 56 from index 3 would read values 3, 4 and 5. Parents may
    // come later in the list, so a bad parent or a loop has to be found before poses are built up
    // along the chain.
    const struct {
        std::string Text;
        const char *Why;
    } Rows[] = {
        {Edit(Anim, "\t9 10 0 0 0\n", "\t9 10 0 0 0 0\n"), "a frame with one value too many"},
        {Edit(Anim, "\t9 10 0 0 0\n", "\t9 10 0 0\n"), "a frame with one value too few"},
        {Edit(Anim, "\t\"c\"\t-1 0 0\n", ""), "a short hierarchy block"},
        {Edit(Anim, "\t( 4 4 4 ) ( 0.6 0 0 )\n", ""), "a short base-frame block"},
        {Edit(Anim, "\t\"b\"\t0 56 2", "\t\"b\"\t3 56 2"), "a parent outside the joints"},
        {Edit(Edit(Anim, "\t\"a\"\t-1 5 0", "\t\"a\"\t2 5 0"), "\t\"c\"\t-1 0 0", "\t\"c\"\t99999 0 0"),
         "an earlier joint's parent whose own parent lies outside"},
        {Edit(Edit(Anim, "\t\"a\"\t-1 5 0", "\t\"a\"\t1 5 0"), "\t\"b\"\t0 56 2", "\t\"b\"\t0 56 2"),
         "a parent loop"},
        {Edit(Anim, "\t\"b\"\t0 56 2", "\t\"b\"\t0 56 3"), "start index and flags past the components"},
        {Edit(Anim, "\t\"a\"\t-1 5 0", "\t\"a\"\t-1 5 -1"), "a negative start index"},
        {Edit(Anim, "frame 1 {", "frame 2 {"), "a frame outside the announced ones"},
        {Edit(Anim, "hierarchy {\n\t\"a\"\t-1 5 0\n\t\"b\"\t0 56 2\n\t\"c\"\t-1 0 0\n}\n", ""),
         "a missing hierarchy block"},
        {Edit(Anim, "baseframe {\n\t( 1 2 3 ) ( 0 0 0 )\n\t( 0 0 1 ) ( 0 0 0 )\n\t( 4 4 4 ) ( 0.6 0 0 )\n}\n", ""),
         "a missing base-frame block"},
        {Edit(Anim, "numJoints 3\n", "numJoints 3\nnumJoints 3\n"), "a second joint count"},
        {Edit(Anim, "numJoints 3\n", "numJoints 3\nnumFrames 2\n"), "a second frame count"},
        {Edit(Anim, "numFrames 2", "numFrames 2000000000"), "more frames than the file could hold"},
        {Edit(Anim, "numAnimatedComponents 5", "numAnimatedComponents 500000000"),
         "more values than the file could hold"},
        {Edit(Anim, "frameRate 24.0", "frameRate fast"), "a frame rate that does not parse"},
        {Anim.substr(0, Anim.size() - 2), "the data ends inside a block"},
    };
    for (const auto &r : Rows) {
        cAnim a;
        EXPECT_FALSE(DecodeAnim(r.Text, &a)) << r.Why;
        // Some rows fail in the last frame, when the hierarchy has long been read, and that must
        // be gone as well.
        EXPECT_TRUE(a.Frames.IsEmpty() && a.Hierarchies.IsEmpty()) << r.Why;
    }
}

namespace {

// "assimp info" of a file: meshes and faces; false when the tool is missing or fails.
bool AssimpCounts(const std::string &Path, int *Meshes, int *Faces) {
    bool Ok = false;
    // The line end put in front lets a key on the very first line be found the same way as on
    // later lines.
    const std::string Text = "\n" + pelmtest::CommandOutput("assimp info '" + Path + "'", &Ok);
    // Finds a key only at the start of a line, so the same word inside another line is not taken.
    // The offset skips the line end and the key, and the blank in the format skips the padding
    // before the number.
    const auto Field = [&Text](const char *Key, int *Value) {
        const size_t At = Text.find(std::string("\n") + Key);
        return At != std::string::npos && std::sscanf(Text.c_str() + At + 1 + std::strlen(Key), " %d", Value) == 1;
    };
    return Ok && Field("Meshes:", Meshes) && Field("Faces:", Faces);
}

} // namespace

// The hand-written rig: three joints (a child listed before its parent in the animation),
// two meshes, ten frames whose first is the bind pose.
TEST(cCodecMd5, RigThroughTheFileHub) {
    comms::RegisterEngineCodecs();
    const std::string Dir = pelmtest::SourceDir() + "/tests/data/md5/";
    cModel m;
    ASSERT_TRUE(comms::cIO::LoadModel((Dir + "rig.md5mesh").c_str(), &m));
    cAnim a;
    ASSERT_TRUE(comms::cIO::LoadAnim((Dir + "rig.md5anim").c_str(), &a));
    ASSERT_EQ(m.Meshes.Count(), 2);
    EXPECT_EQ(m.GetTriangleCount(), 3);
    EXPECT_EQ(m.Bounds, m.CalcBounds());
    ASSERT_EQ(a.Frames.Count(), 10);
    // The animation is applied to the model joint by joint, so both need the same number of
    // joints.
    ASSERT_EQ(a.Hierarchies.Count(), m.Joints.Count());

    // The tip's model-space pose needs its parent's first, whatever the file order.
    ExpectNear(a.Frames[0][1].Pos, m.Joints[1].Pos, 1e-5f, "the child listed first");
    ExpectNear(m.Joints[1].Pos, cVec3(0.5f, 2, -1), 1e-6f, "(1, 2, 4) in engine coordinates");

    // SetFrame works out the joints of the frame for this model and leaves them in CurJoints;
    // SetAnim then skins AnimVertices with them into StaticVertices. The order matters, as SetAnim
    // uses what SetFrame left.
    a.SetFrame(0, m);
    m.SetAnim(a.CurJoints);
    // The loop variable hides the fixture text of the same name.
    for (const cModel::Mesh &Mesh : m.Meshes) {
        ASSERT_EQ(Mesh.StaticVertices.Count(), Mesh.AnimVertices.Count());
        for (int v = 0; v < Mesh.AnimVertices.Count(); v++) {
            ExpectNear(Mesh.StaticVertices[v].Pos, Mesh.AnimVertices[v].Pos, 1e-4f, "frame 0 is the bind pose");
        }
    }
    // Frame 9 is the last of the ten. Without this check, a SetAnim that merely copied the bind
    // pose would pass the loop above.
    a.SetFrame(9, m);
    m.SetAnim(a.CurJoints);
    EXPECT_GT((m.Meshes[0].StaticVertices[0].Pos - m.Meshes[0].AnimVertices[0].Pos).Length(), 0.1f)
        << "later frames move the skin";

    // Another reader sees the same meshes and triangles (alone, without the animation that
    // it would pick up by name).
    pelmtest::TempDir Tmp;
    const std::string Solo = Tmp.File("solo.md5mesh");
    ASSERT_TRUE(pelmtest::WriteFile(Solo, pelmtest::ReadFile(Dir + "rig.md5mesh")));
    int Meshes = 0, Faces = 0;
    // Comes last because the skip ends the test: the checks above have run by then, whether the
    // tool is there or not.
    if (!AssimpCounts(Solo, &Meshes, &Faces)) {
        GTEST_SKIP() << "assimp is not available";
    }
    EXPECT_EQ(Meshes, 2);
    EXPECT_EQ(Faces, 3);
}

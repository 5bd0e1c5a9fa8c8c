#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "comms/core/cFile.h"
#include "comms/models/cAnim.h"
#include "comms/models/cCamera.h"
#include "comms/models/cCodecFbx.h"
#include "comms/models/cModel.h"
#include "comms/platform/cLog.h"
#include "tests/support/FbxBuilder.h"
#include "tests/support/TestUtil.h"

using namespace comms;
using namespace pelmtest::fbx;

namespace {

void Load(const std::string &Bytes, const char *Name, cFile *File) { File->Copy(Bytes.data(), int(Bytes.size()), Name); }

// What make_blender_rig.py wrote beside the file.
struct RigExpected {
    int Fps = 0;
    std::vector<std::pair<std::string, std::string>> Bones; // name, parent ("-" for none)
    std::vector<cVec3> Vertices;
    std::map<int, std::map<std::string, cVec3>> Heads; // frame, bone
};

RigExpected ReadExpected(const std::string &Path) {
    RigExpected e;
    std::ifstream In(Path);
    std::string Line;
    while (std::getline(In, Line)) {
        std::istringstream s(Line);
        std::string Kind;
        s >> Kind;
        if (Kind == "fps") {
            s >> e.Fps;
        } else if (Kind == "bone") {
            std::string a, b;
            s >> a >> b;
            e.Bones.push_back({a, b});
        } else if (Kind == "vertex") {
            cVec3 v;
            s >> v.x >> v.y >> v.z;
            e.Vertices.push_back(v);
        } else if (Kind == "head") {
            int f;
            std::string b;
            cVec3 v;
            s >> f >> b >> v.x >> v.y >> v.z;
            e.Heads[f][b] = v;
        }
    }
    return e;
}

bool Near(const cVec3 &a, const cVec3 &b, float Tolerance) {
    return std::fabs(a.x - b.x) <= Tolerance && std::fabs(a.y - b.y) <= Tolerance && std::fabs(a.z - b.z) <= Tolerance;
}

class FbxRigTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string Folder = pelmtest::SourceDir() + "/tests/data/fbx/";
        Bytes = pelmtest::ReadFile(Folder + "blender34_rig.fbx");
        Expected = ReadExpected(Folder + "blender34_rig.expected");
        ASSERT_FALSE(Bytes.empty());
        ASSERT_EQ(Expected.Bones.size(), 4u);
        Load(Bytes, "rig.fbx", &File);
    }
    std::string Bytes;
    RigExpected Expected;
    cFile File;
};

TEST_F(FbxRigTest, ModelHasEveryBoneAsJointAndTheMeshInBindPose) {
    cModel Model;
    cCodecFbxModel Codec;
    ASSERT_TRUE(Codec.Decode(File, &Model));
    EXPECT_FALSE(Model.IsStatic);
    ASSERT_EQ(Model.Joints.Count(), int(Expected.Bones.size()));
    for (int j = 0; j < Model.Joints.Count(); j++) {
        EXPECT_STREQ(Model.Joints[j].Name.ToCharPtr(), Expected.Bones[size_t(j)].first.c_str());
        const int p = Model.Joints[j].Parent;
        EXPECT_EQ(p < 0 ? std::string("-") : std::string(Model.Joints[p].Name.ToCharPtr()), Expected.Bones[size_t(j)].second);
    }
    // Every expected vertex is a model vertex and the other way round.
    int Vertices = 0;
    for (int m = 0; m < Model.Meshes.Count(); m++) {
        for (int k = 0; k < Model.Meshes[m].AnimVertices.Count(); k++) {
            const cVertex::Anim &v = Model.Meshes[m].AnimVertices[k];
            Vertices++;
            bool Found = false;
            for (const cVec3 &e : Expected.Vertices) Found = Found || Near(v.Pos, e, 1e-4f);
            EXPECT_TRUE(Found) << v.Pos.x << " " << v.Pos.y << " " << v.Pos.z;
            EXPECT_NEAR(v.Weights.x + v.Weights.y + v.Weights.z + v.Weights.w, 1.0f, 1e-5f);
        }
    }
    EXPECT_GE(Vertices, int(Expected.Vertices.size()));
    for (const cVec3 &e : Expected.Vertices) {
        bool Found = false;
        for (int m = 0; m < Model.Meshes.Count(); m++) {
            for (int k = 0; k < Model.Meshes[m].AnimVertices.Count(); k++) Found = Found || Near(Model.Meshes[m].AnimVertices[k].Pos, e, 1e-4f);
        }
        EXPECT_TRUE(Found);
    }
}

TEST_F(FbxRigTest, AnimationFollowsTheBonesOfTheModel) {
    cModel Model;
    cAnim Anim;
    ASSERT_TRUE(cCodecFbxModel().Decode(File, &Model));
    ASSERT_TRUE(cCodecFbxAnim().Decode(File, &Anim));
    EXPECT_EQ(Anim.Fps, Expected.Fps);
    ASSERT_EQ(Anim.Frames.Count(), 24);
    ASSERT_EQ(Anim.Hierarchies.Count(), Model.Joints.Count());
    for (int j = 0; j < Model.Joints.Count(); j++) {
        EXPECT_STREQ(Anim.Hierarchies[j].Name.ToCharPtr(), Model.Joints[j].Name.ToCharPtr());
        EXPECT_EQ(Anim.Hierarchies[j].Parent, Model.Joints[j].Parent);
    }
    for (const auto &Frame : Expected.Heads) {
        const cList<cAnim::FrameJoint> &Joints = Anim.Frames[Frame.first - 1];
        ASSERT_EQ(Joints.Count(), Anim.Hierarchies.Count());
        for (int j = 0; j < Joints.Count(); j++) {
            const cVec3 &Want = Frame.second.at(Anim.Hierarchies[j].Name.ToCharPtr());
            EXPECT_TRUE(Near(Joints[j].Pos, Want, 1e-4f))
                << "frame " << Frame.first << " joint " << j << ": " << Joints[j].Pos.x << " " << Joints[j].Pos.y << " " << Joints[j].Pos.z;
        }
    }
}

TEST_F(FbxRigTest, CamerasNamedWithFramesBecomeShots) {
    cCamera Track;
    ASSERT_TRUE(cCodecFbxCamera().Decode(File, &Track));
    EXPECT_EQ(Track.Fps, 24);
    ASSERT_EQ(Track.Cameras.Count(), 2);
    EXPECT_STREQ(Track.Cameras[0].Name.ToCharPtr(), "Cam_1_10");
    EXPECT_EQ(Track.Cameras[0].StartFrame, 1);
    EXPECT_EQ(Track.Cameras[0].Frames.Count(), 10);
    EXPECT_STREQ(Track.Cameras[1].Name.ToCharPtr(), "Main_5_5");
    EXPECT_EQ(Track.Cameras[1].StartFrame, 5);
    EXPECT_EQ(Track.Cameras[1].Frames.Count(), 1);
    EXPECT_GT(Track.Cameras[0].Frames[0].Fov, 0.0f);
}

} // namespace

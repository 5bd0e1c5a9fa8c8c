// Small animations and skinned models shared by the animation tests.
#pragma once

#include "comms/models/cAnim.h"
#include "comms/models/cModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace anim_test {

using comms::cAnim;
using comms::cBounds;
using comms::cMat4;
using comms::cModel;
using comms::cQuat;
using comms::cVec3;

// Joint j of frame k at (k, j, 0), turned k x 10 degrees about Z, scale (1, 1, 1); joint j
// is the child of joint j - 1; boxes from joint positions.
inline void Chain(cAnim &a, int Frames, int Joints, int Fps) {
    a.Free();
    a.Fps = Fps;
    for (int j = 0; j < Joints; j++) {
        cAnim::Hierarchy h;
        h.Name = ("j" + std::to_string(j)).c_str();
        h.Parent = j - 1;
        a.Hierarchies.Add(h);
    }
    for (int k = 0; k < Frames; k++) {
        comms::cList<cAnim::FrameJoint> f;
        for (int j = 0; j < Joints; j++) {
            cAnim::FrameJoint fj;
            fj.Pos = cVec3(float(k), float(j), 0.0f);
            fj.Orient = cMat4::RotationZ(float(k) * 10.0f).ToQuat();
            f.Add(fj);
        }
        a.Frames.Add(f);
    }
    a.UpdateBounds();
}

// A skinned model with one joint per entry (joint j at (0, j, 0)) and one triangle whose
// vertex v follows joint v % Joints alone.
inline void SkinnedModel(cModel &m, int Joints) {
    m.Free();
    m.IsStatic = false;
    for (int j = 0; j < Joints; j++) {
        cModel::Joint mj;
        mj.Parent = j - 1;
        mj.Pos = cVec3(0.0f, float(j), 0.0f);
        m.Joints.Add(mj);
    }
    cModel::Mesh Mesh;
    for (int v = 0; v < 3; v++) {
        comms::cVertex::Anim av{};
        av.Pos = cVec3(float(v), float(v % Joints), 0.0f);
        av.Indices = comms::cVec4(float(v % Joints), 0, 0, 0);
        av.Weights = comms::cVec4(1, 0, 0, 0);
        Mesh.AnimVertices.Add(av);
        Mesh.Indices.Add(v);
    }
    m.Meshes.Add(Mesh);
}

inline void ExpectMat(const cMat4 &Got, const cMat4 &Want, float Tol = 1e-4f) {
    EXPECT_TRUE(cMat4::Equals(Got, Want, Tol)) << "matrices differ";
}

// The same rotation: q and -q are equal rotations.
inline void ExpectSameRotation(const cQuat &a, const cQuat &b, float Tol = 1e-4f) {
    EXPECT_NEAR(std::fabs(cQuat::Dot(a, b)), 1.0f, Tol);
}

inline void ExpectBox(const cBounds &Got, const cBounds &Want, float Tol = 1e-4f) {
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR((&Got.Min.x)[c], (&Want.Min.x)[c], Tol) << "min " << c;
        EXPECT_NEAR((&Got.Max.x)[c], (&Want.Max.x)[c], Tol) << "max " << c;
    }
}

} // namespace anim_test

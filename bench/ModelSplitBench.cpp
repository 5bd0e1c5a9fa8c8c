// Welding the corners of a two-million-triangle raw mesh with texture seams into vertex
// and index lists: cRawMesh::Split<Bump> against assimp's JoinIdenticalVertices step on an
// imported copy of the same triangles (one vertex per corner). Only the welding is timed.
#include <benchmark/benchmark.h>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <memory>

#include "comms/models/cRawMesh.h"
#include "comms/render/cVertex.h"

namespace {

using comms::cVec2;
using comms::cVec3;
using Triple = comms::cVec<int, 3>;

// A wavy grid of Side x Side quads, two triangles each; every Tile columns the texture
// coordinates jump (u runs 0 to 1 per tile), so the positions on a seam carry two.
constexpr int Side = 1000, Tile = 100, Seams = Side / Tile - 1;
constexpr int Welded = (Side + 1) * (Side + 1) + (Side + 1) * Seams;

struct Grid {
    comms::cRawMesh Raw;
    // Per position: the texture index of the tile to its left (the only one off the seams).
    std::unique_ptr<int[]> LeftTex, RightTex;

    Grid() : LeftTex(new int[(Side + 1) * (Side + 1)]), RightTex(new int[(Side + 1) * (Side + 1)]) {
        for (int y = 0; y <= Side; y++) {
            for (int x = 0; x <= Side; x++) {
                const int p = y * (Side + 1) + x;
                const float h = 0.2f * std::sin(0.05f * float(x)) * std::cos(0.03f * float(y));
                Raw.Positions.Add(cVec3(float(x), float(y), h));
                cVec3 n(-0.01f * std::cos(0.05f * float(x)), 0.006f * std::sin(0.03f * float(y)), 1.0f);
                n.Normalize();
                Raw.Normals.Add(n);
                const float v = float(y) / float(Side);
                const bool Seam = x % Tile == 0 && x > 0 && x < Side;
                LeftTex[p] = Raw.TexCoords.Add(cVec2(x % Tile == 0 && x > 0 ? 1.0f : float(x % Tile) / Tile, v));
                RightTex[p] = Seam ? Raw.TexCoords.Add(cVec2(0.0f, v)) : LeftTex[p];
            }
        }
        Raw.Polys.EnsureCapacity(Side * Side * 8);
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) {
                const int a = y * (Side + 1) + x, b = a + 1, c = a + Side + 1, d = c + 1;
                // A quad takes the right-hand coordinates of its left corners.
                const auto Corner = [&](int p, bool Left) { return Triple{p, Left ? RightTex[p] : LeftTex[p], p}; };
                for (const Triple t : {Triple{3, 0, 0}, Corner(a, true), Corner(b, false), Corner(d, false),
                                       Triple{3, 0, 0}, Corner(a, true), Corner(d, false), Corner(c, true)}) {
                    Raw.Polys.Add(t);
                }
            }
        }
    }
};

const Grid &TheGrid() {
    static const Grid g;
    return g;
}

// The same triangles as an assimp scene with one vertex per corner, stored in assimp's
// binary format so that each run imports a fresh copy quickly.
const aiExportDataBlob *AssimpCopy() {
    static const aiExportDataBlob *Blob = [] {
        const comms::cRawMesh &Raw = TheGrid().Raw;
        const unsigned Corners = unsigned(Raw.Polys.Count() / 4 * 3);
        aiScene Scene;
        Scene.mRootNode = new aiNode();
        Scene.mRootNode->mNumMeshes = 1;
        Scene.mRootNode->mMeshes = new unsigned[1]{0};
        Scene.mNumMaterials = 1;
        Scene.mMaterials = new aiMaterial *[1]{new aiMaterial()};
        aiMesh *Mesh = new aiMesh();
        Scene.mNumMeshes = 1;
        Scene.mMeshes = new aiMesh *[1]{Mesh};
        Mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        Mesh->mNumVertices = Corners;
        Mesh->mVertices = new aiVector3D[Corners];
        Mesh->mNormals = new aiVector3D[Corners];
        Mesh->mTextureCoords[0] = new aiVector3D[Corners];
        Mesh->mNumUVComponents[0] = 2;
        Mesh->mNumFaces = Corners / 3;
        Mesh->mFaces = new aiFace[Mesh->mNumFaces];
        unsigned k = 0;
        for (int i = 0; i < Raw.Polys.Count(); i += 4) {
            aiFace &f = Mesh->mFaces[i / 4];
            f.mNumIndices = 3;
            f.mIndices = new unsigned[3];
            for (int j = 1; j <= 3; j++, k++) {
                const Triple &c = Raw.Polys[i + j];
                const cVec3 &p = Raw.Positions[c[0]], &n = Raw.Normals[c[2]];
                const cVec2 &t = Raw.TexCoords[c[1]];
                Mesh->mVertices[k] = aiVector3D(p.x, p.y, p.z);
                Mesh->mNormals[k] = aiVector3D(n.x, n.y, n.z);
                Mesh->mTextureCoords[0][k] = aiVector3D(t.x, t.y, 0.0f);
                f.mIndices[j - 1] = k;
            }
        }
        static Assimp::Exporter Exporter;
        const aiExportDataBlob *b = Exporter.ExportToBlob(&Scene, "assbin");
        return b;
    }();
    return Blob;
}

void SplitBump(benchmark::State &State) {
    const comms::cRawMesh &Raw = TheGrid().Raw;
    for (auto _ : State) {
        comms::cList<comms::cRawSplit<comms::cVertex::Bump>> Out;
        Raw.Split(&Out);
        benchmark::DoNotOptimize(Out.ToPtr());
        if (Out.Count() != 1 || Out[0].Vertices.Count() != Welded || Out[0].Indices.Count() != 6 * Side * Side) {
            State.SkipWithError("unexpected split");
        }
        State.PauseTiming();
        Out.Free();
        State.ResumeTiming();
    }
}

void AssimpJoinIdenticalVertices(benchmark::State &State) {
    const aiExportDataBlob *Blob = AssimpCopy();
    if (Blob == nullptr) {
        State.SkipWithError("assimp cannot write its binary format");
        return;
    }
    for (auto _ : State) {
        State.PauseTiming();
        Assimp::Importer Importer;
        const aiScene *Copy = Importer.ReadFileFromMemory(Blob->data, Blob->size, 0, "assbin");
        State.ResumeTiming();
        const aiScene *Scene = Copy != nullptr ? Importer.ApplyPostProcessing(aiProcess_JoinIdenticalVertices) : nullptr;
        if (Scene == nullptr || Scene->mMeshes[0]->mNumVertices != unsigned(Welded)) {
            State.SkipWithError("unexpected join");
        }
        State.PauseTiming();
        Importer.FreeScene();
        State.ResumeTiming();
    }
}

} // namespace

BENCHMARK(SplitBump)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(AssimpJoinIdenticalVertices)->Unit(benchmark::kMillisecond)->MinTime(2.0);

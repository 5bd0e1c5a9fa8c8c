// Writing a 2-million-triangle mesh with UVs and normals as a binary FBX file: our mesh codec
// (SaveMesh) against assimp's FBX exporter given the same mesh, in one run.
#include <benchmark/benchmark.h>

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>

#include <memory>
#include <string>

#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

namespace {

// Times two FBX writers on one grid held in memory. Container builds our mesh once, and
// AssimpScene converts that same mesh into assimp's structures, so both writers get equal
// positions, UVs, normals and triangles. The two benchmarks fetch their input before the timed
// loop, which leaves only the export inside it. Both inputs are function-local statics that stay
// alive until the program ends, and each pass writes to the same path again.
void Quiet(comms::cLogLevel, const char *) {}

constexpr int Cells = 1000; // 1000 x 1000 quads as 2,000,000 triangles
constexpr int Side = Cells + 1;

// The grid: shared positions, UVs and normals, one surface, one object.
const comms::cMeshConatainer &Container() {
    static const std::unique_ptr<comms::cMeshConatainer> Mesh = [] {
        comms::cCoreHooks::LogLine = Quiet;
        auto m = std::make_unique<comms::cMeshConatainer>();
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) {
                // Positions, UVs and normals are added together, row by row, so point (x, y) has
                // index y * Side + x in all three arrays.
                m->Positions.Add(comms::cVec3(x * 0.01f, y * 0.01f, 0.0f));
                m->TexCoords.Add(comms::cVec2(x / float(Cells), y / float(Cells)));
                m->Normals.Add(comms::cVec3(0.0f, 0.0f, 1.0f));
            }
        }
        comms::cSurface s;
        s.Name = "Surface";
        s.Maps[0].FileName = "colour.png";
        m->Surfaces.Add(s);
        m->UVSets.Add(comms::cUVSet{"UVs"});
        m->Objects.Add(comms::cObject{"Grid"});
        for (int y = 0; y < Cells; y++) {
            for (int x = 0; x < Cells; x++) {
                const int a = y * Side + x, b = a + 1, c = a + Side + 1, d = a + Side;
                const int Tris[2][3] = {{a, b, c}, {a, c, d}};
                for (const auto &t : Tris) {
                    // A polygon is a header entry with its corner count, followed by one entry per
                    // corner, so a triangle takes four entries. AssimpScene relies on this fixed
                    // step of four.
                    m->Polys.Add(comms::cVec<int, 3>{3, 0, 0});
                    // One index serves position, UV and normal because the arrays run in parallel.
                    // The first cell's triangles use corners 0, 1, 1002 and 0, 1002, 1001.
                    for (int k : t) m->Polys.Add(comms::cVec<int, 3>{k, k, k});
                }
            }
        }
        return m;
    }();
    return *Mesh;
}

// The same grid as an assimp scene.
const aiScene &AssimpScene() {
    static const std::unique_ptr<aiScene> Scene = [] {
        const comms::cMeshConatainer &c = Container();
        auto s = std::make_unique<aiScene>();
        // The scene's destructor deletes the nodes, materials, meshes and their arrays, so each
        // must come from new or new[] and must not be freed here.
        s->mRootNode = new aiNode("Root");
        aiNode *Node = new aiNode("Grid");
        Node->mParent = s->mRootNode;
        Node->mNumMeshes = 1;
        Node->mMeshes = new unsigned int[1]{0};
        s->mRootNode->mNumChildren = 1;
        s->mRootNode->mChildren = new aiNode *[1]{Node};
        s->mNumMaterials = 1;
        s->mMaterials = new aiMaterial *[1]{new aiMaterial()};
        const aiString Name("Surface"), File("colour.png");
        // AddProperty copies the value into the material, so the strings may be locals.
        s->mMaterials[0]->AddProperty(&Name, AI_MATKEY_NAME);
        s->mMaterials[0]->AddProperty(&File, AI_MATKEY_TEXTURE_DIFFUSE(0));
        aiMesh *Mesh = new aiMesh();
        Mesh->mName = "Grid";
        Mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        Mesh->mNumVertices = unsigned(c.Positions.Count());
        Mesh->mVertices = new aiVector3D[Mesh->mNumVertices];
        Mesh->mNormals = new aiVector3D[Mesh->mNumVertices];
        Mesh->mTextureCoords[0] = new aiVector3D[Mesh->mNumVertices];
        // assimp stores texture coordinates as 3D vectors; this count says that only the first two
        // components are used.
        Mesh->mNumUVComponents[0] = 2;
        for (unsigned i = 0; i < Mesh->mNumVertices; i++) {
            Mesh->mVertices[i] = aiVector3D(c.Positions[int(i)].x, c.Positions[int(i)].y, c.Positions[int(i)].z);
            Mesh->mNormals[i] = aiVector3D(0.0f, 0.0f, 1.0f);
            Mesh->mTextureCoords[0][i] = aiVector3D(c.TexCoords[int(i)].x, c.TexCoords[int(i)].y, 0.0f);
        }
        // Four entries per triangle: 8,000,000 entries give 2,000,000 faces.
        Mesh->mNumFaces = unsigned(c.Polys.Count() / 4);
        Mesh->mFaces = new aiFace[Mesh->mNumFaces];
        for (unsigned f = 0; f < Mesh->mNumFaces; f++) {
            aiFace &Face = Mesh->mFaces[f];
            Face.mNumIndices = 3;
            Face.mIndices = new unsigned int[3];
            // Face f has its header at 4 * f and its corners in the next three entries; component
            // 0 is the position index. Face 1 reads entries 5, 6 and 7, which hold 0, 1002 and
            // 1001.
            for (int k = 0; k < 3; k++) Face.mIndices[k] = unsigned(c.Polys[int(f) * 4 + 1 + k][0]);
        }
        s->mNumMeshes = 1;
        s->mMeshes = new aiMesh *[1]{Mesh};
        return s;
    }();
    return *Scene;
}

void OurWriter(benchmark::State &State) {
    // The shared mesh is handed out as const, and the cast lets SaveMesh take it without a copy of
    // the whole grid.
    comms::cMeshConatainer &m = const_cast<comms::cMeshConatainer &>(Container());
    for (auto _ : State) {
        if (!comms::cMeshIO::SaveMesh(m, "/tmp/pelm-bench-write-ours.fbx")) State.SkipWithError("not written");
    }
}

void AssimpWriter(benchmark::State &State) {
    const aiScene &Scene = AssimpScene();
    for (auto _ : State) {
        Assimp::Exporter Exporter;
        // "fbx" is assimp's identifier for the binary form; the text form has one of its own,
        // "fbxa".
        if (Exporter.Export(&Scene, "fbx", "/tmp/pelm-bench-write-assimp.fbx") != AI_SUCCESS) State.SkipWithError("not written");
    }
}

} // namespace

BENCHMARK(OurWriter)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(AssimpWriter)->Unit(benchmark::kMillisecond)->MinTime(3.0);

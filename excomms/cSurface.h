// comms::cSurface: the material of the interchange mesh (cMeshConatainer::Surfaces).
//
// A surface holds colours and scalar parameters, raw chunks kept from the source file for
// re-export, and eight texture-map records. Mesh readers create one per material, writers turn
// them back into their format's materials, and the scene file embeds the stored form of
// Store/ReStore. A surface owns its chunks and strings; copying copies them whole. Not locked:
// one thread at a time.
#pragma once

#include "comms/core/cColor.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec2.h"

namespace comms {

class cFile;

// A raw chunk of the source file: a 4-character tag (first character in the high byte) and
// its bytes, owned.
struct cMtlDataChunk {
    unsigned int Tag = 0;
    cList<char> Bytes;
};

class cSurface {
public:
    // A texture slot. Slots used by the codecs: 0 colour, 1 specular, 2 bump or displacement,
    // 3 normal map.
    struct Map {
        cStr FileName; // empty: no texture
        int Slot = 0;
        bool Enabled = true;
        int Mode = 0;
        cVec2 Offset{0.0f, 0.0f};
        cVec2 Scale{1.0f, 1.0f};

        // True when there is no texture to load; loads nothing.
        bool Load() const { return FileName.IsEmpty(); }
    };
    static constexpr int MapCount = 8;

    cSurface();
    // A named material; a null name gives an empty name. Map k gets slot k.
    cSurface(const char *Name, const cColor &Ambient, const cColor &Diffuse, const cColor &Specular, float Shininess);
    // Copies are whole: name, colours, parameters, exactly the source's chunks and all maps.
    cSurface(const cSurface &) = default;
    cSurface &operator=(const cSurface &) = default;
    ~cSurface() = default;

    // Copies name, colours, the scalar parameters and the smoothing, and appends copies of
    // this surface's chunks to the target's; the target keeps its own chunks and maps.
    void CopyTo(cSurface &Target) const;

    // Inserts the stored form at the file's position (the following bytes move back).
    void Store(cFile &File) const;
    // Reads the stored form from the file's position: the chunks are appended, the values of
    // a version other than 1 are skipped, values past the end read as 0. False (error logged,
    // reading stopped, nothing read or written outside the file and the chunk) when a chunk
    // count or chunk size does not fit in the bytes left.
    bool ReStore(const cFile &File);

private:
    bool ReStoreUnguarded(const cFile &File);

public:
    void Load() {}

    cStr Name;
    cColor Color;
    cColor Ambient;
    cColor Diffuse;
    cColor Specular;
    cColor Gloss;
    float Luminosity = 0.0f;
    float Reflection = 0.0f;
    float Reserved = 0.0f;
    float Transparency = 0.0f;
    float Translucency = 0.0f;
    float Shininess = 0.0f;
    float Bump = 1.0f;
    bool Smoothing = false;
    float SmoothAngle; // radians
    cList<cMtlDataChunk> DataChunks;
    Map Maps[MapCount];

    // Named preset materials.
    static const cSurface Brass, Bronze, PolishedBronze, Chrome, Copper, PolishedCopper, Gold, PolishedGold, Pewter,
        Silver, PolishedSilver, Emerald, Jade, Obsidian, Pearl, Ruby, Turquoise, BlackPlastic, BlackRubber;
};

// r, g, b, a as four little-endian 32-bit floats inserted at the file's position.
void WriteColor(const cColor &c, cFile &File);
// Reads the four floats written by WriteColor; a float past the end reads 0.
void ReadColor(cColor &c, const cFile &File);

} // namespace comms

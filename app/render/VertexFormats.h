// The application's vertex structures that meshes below the shell fill: texture-space points of
// the paint textures' update, vertices with a packed tangent frame, and the clustered mesh's
// face and wire vertices. Their FormatID is the render facade's id, set when the start-up
// registers them (-1 until then).
#pragma once

#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

#include <cstdint>

namespace comms {

// Vertices placed by their texture coordinates alone.
struct VertexUVTS {
    cVec2 TexCoord;
    uint32_t Color;
    uint32_t Specular;
    static int FormatID;
};
// Normal, tangent and bitangent packed as four bytes each.
struct VertexTBN {
    cVec3 Pos;
    cVec2 TexCoord;
    uint32_t N, T, B;
    static int FormatID;
};
// Position, texture coordinates, colour and a packed normal (the clustered mesh's faces).
struct VertexTS {
    cVec3 Pos;
    cVec2 TexCoord;
    uint32_t Color;
    uint32_t Specular;
    static int FormatID;
};
// Position and colour (the clustered mesh's wire).
struct VertexPC {
    cVec3 Pos;
    uint32_t Color;
    static int FormatID;
};
static_assert(sizeof(VertexUVTS) == 16);
static_assert(sizeof(VertexTS) == 28);
static_assert(sizeof(VertexPC) == 16);
static_assert(sizeof(VertexTBN) == 32);

} // namespace comms

// comms::cVertex: the engine's fixed vertex structures and the formats that describe them
// to the render backend.
//
// A format is an ordered list of attributes (name, usage, component type, count) in memory
// order, packed without gaps: an attribute's offset is the sum of the sizes before it, the
// stride the sum of all. Each vertex structure mirrors its format field by field and keeps
// the backend's id of its format in FormatID (-1 until Register has run, or when the
// backend refused the format). Colours are four bytes in memory order R, G, B, A.
//
// Main thread only (Register talks to the render backend).
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

#include <cstdint>
#include <string>

namespace comms {

struct cVertexType {
    enum Enum : int { Float = 0, UByte = 1 };
    // Bytes per component: 4, 1, and 0 for any other value.
    static int SizeOf(int Type);
};

struct cVertexUsage {
    enum Enum : int { Generic = 0, Position, Normal, TexCoord, Tangent, BiTangent, Indices, Weights };
};

class cVertex {
public:
    cVertex() = delete;

    struct Attrib {
        std::string Name; // shader input that receives it; empty: not bound by name
        cVertexUsage::Enum Usage = cVertexUsage::Generic;
        cVertexType::Enum Type = cVertexType::Float;
        int Count = 0;

        // True only for the (usage, type, count) combinations the backend can feed.
        bool IsValid() const;
    };

    class Format : public cList<Attrib> {
    public:
        using cList<Attrib>::Add;
        // Appends an attribute (null name: empty) and answers its index. Not checked here;
        // the backend judges validity when the format is registered.
        int Add(const char *Name, cVertexUsage::Enum Usage, cVertexType::Enum Type, int Count);
        // Byte offset and component count of the first attribute of Usage; either out
        // pointer may be null. False when no attribute has the usage.
        bool HasUsage(cVertexUsage::Enum Usage, int *Offset, int *Count) const;
    };

    struct PositionColored {
        cVec3 Pos;
        uint32_t Color;
        static Format GetFormat();
        static int FormatID;
    };
    struct PositionColoredTextured {
        cVec3 Pos;
        uint32_t Color;
        cVec2 TexCoord;
        static Format GetFormat();
        static int FormatID;
    };
    struct PositionColoredTextured2 {
        cVec3 Pos;
        uint32_t Color;
        cVec2 TexCoord0, TexCoord1;
        static Format GetFormat();
        static int FormatID;
    };
    struct PositionNormal {
        cVec3 Pos, Normal;
        static Format GetFormat();
        static int FormatID;
    };
    struct PositionNormalColored {
        cVec3 Pos, Normal;
        uint32_t Color;
        static Format GetFormat();
        static int FormatID;
    };
    struct PositionNormalTextured {
        cVec3 Pos, Normal;
        cVec2 TexCoord;
        static Format GetFormat();
        static int FormatID;
    };
    struct PositionOnly {
        cVec3 Pos;
        static Format GetFormat();
        static int FormatID;
    };
    // Pre-transformed: screen x, y, depth and reciprocal w.
    struct PositionRhw {
        cVec4 Pos;
        static Format GetFormat();
        static int FormatID;
    };
    struct PositionTextured {
        cVec3 Pos;
        cVec2 TexCoord;
        static Format GetFormat();
        static int FormatID;
    };
    struct Bump {
        cVec3 Pos, Normal;
        cVec2 TexCoord;
        cVec3 Tangent, BiTangent;
        static Format GetFormat();
        static int FormatID;
    };
    struct Anim {
        cVec3 Pos, Normal;
        cVec2 TexCoord;
        cVec3 Tangent, BiTangent;
        cVec4 Indices, Weights; // joint indices stored as floats
        static Format GetFormat();
        static int FormatID;
    };
    // The three corners of a triangle with each corner's joint indices and weights.
    struct ShadowVolume {
        cVec3 Pos0, Pos1, Pos2;
        cVec4 Indices0, Weights0, Indices1, Weights1, Indices2, Weights2;
        static Format GetFormat();
        static int FormatID;
    };

    // Registers the twelve formats above with the render facade, in declaration order, and
    // stores each returned id in FormatID. Once, after the backend is up.
    static void Register();
};

static_assert(sizeof(cVertex::PositionColored) == 16);
static_assert(sizeof(cVertex::PositionColoredTextured) == 24);
static_assert(sizeof(cVertex::PositionColoredTextured2) == 32);
static_assert(sizeof(cVertex::PositionNormal) == 24);
static_assert(sizeof(cVertex::PositionNormalColored) == 28);
static_assert(sizeof(cVertex::PositionNormalTextured) == 32);
static_assert(sizeof(cVertex::PositionOnly) == 12);
static_assert(sizeof(cVertex::PositionRhw) == 16);
static_assert(sizeof(cVertex::PositionTextured) == 20);
static_assert(sizeof(cVertex::Bump) == 56);
static_assert(sizeof(cVertex::Anim) == 88);
static_assert(sizeof(cVertex::ShadowVolume) == 132);

} // namespace comms

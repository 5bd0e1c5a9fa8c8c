/*
 * Describes the memory layout of each vertex type as an ordered list of attributes and registers
 * those layouts with the renderer. Each GetFormat builds its list by successive Add calls, and
 * their order fixes the byte offsets, since HasUsage finds an offset by summing the sizes of the
 * attributes before it. Register passes every format to cRender and keeps the returned number in
 * the type's FormatID, so it has to run before those IDs are used.
 */
#include "comms/render/cVertex.h"

#include "comms/render/cRender.h"

namespace comms {

// Bytes of one component, not of a whole attribute. An unknown type gives 0 and so adds nothing to
// an offset.
int cVertexType::SizeOf(int Type) {
    switch (Type) {
    case Float: return 4;
    case UByte: return 1;
    default: return 0;
    }
}

// Accepts just the listed combinations of usage, type and count; an unknown usage is refused.
bool cVertex::Attrib::IsValid() const {
    const bool IsFloat = Type == cVertexType::Float;
    switch (Usage) {
    case cVertexUsage::Generic:
        // Generic is the one usage that admits bytes, and then exactly four of them, which keeps
        // the following attribute on a 4-byte boundary.
        return (IsFloat && Count >= 1 && Count <= 4) || (Type == cVertexType::UByte && Count == 4);
    case cVertexUsage::Position: return IsFloat && (Count == 3 || Count == 4);
    case cVertexUsage::Normal:
    case cVertexUsage::Tangent:
    case cVertexUsage::BiTangent: return IsFloat && Count == 3;
    case cVertexUsage::TexCoord: return IsFloat && Count >= 2 && Count <= 4;
    // Bone indices are floats here like the weights, and both need all four components.
    case cVertexUsage::Indices:
    case cVertexUsage::Weights: return IsFloat && Count == 4;
    default: return false;
    }
}

// Appends without calling IsValid and returns the new attribute's position, 0 for the first. A
// null name is stored as an empty one.
int cVertex::Format::Add(const char *Name, cVertexUsage::Enum Usage, cVertexType::Enum Type, int Count) {
    Attrib a;
    a.Name = Name != nullptr ? Name : "";
    a.Usage = Usage;
    a.Type = Type;
    a.Count = Count;
    Add(a);
    // The parameter Count hides the method of that name, hence this->.
    return this->Count() - 1;
}

// Reports the first attribute with this usage, its offset in bytes. Either pointer may be null,
// and when nothing matches both outputs keep their values.
bool cVertex::Format::HasUsage(cVertexUsage::Enum Usage, int *Offset, int *Count) const {
    int At = 0;
    for (const Attrib &a : *this) {
        if (a.Usage == Usage) {
            if (Offset != nullptr) {
                *Offset = At;
            }
            if (Count != nullptr) {
                *Count = a.Count;
            }
            return true;
        }
        // Attributes are packed without padding. In PositionColoredTextured, TexCoord follows 3
        // floats and 4 bytes, so its offset is 3 * 4 + 4 * 1 = 16.
        At += a.Count * cVertexType::SizeOf(a.Type);
    }
    return false;
}

// -1 marks a format that has not been registered yet.
int cVertex::PositionColored::FormatID = -1;
int cVertex::PositionColoredTextured::FormatID = -1;
int cVertex::PositionColoredTextured2::FormatID = -1;
int cVertex::PositionNormal::FormatID = -1;
int cVertex::PositionNormalColored::FormatID = -1;
int cVertex::PositionNormalTextured::FormatID = -1;
int cVertex::PositionOnly::FormatID = -1;
int cVertex::PositionRhw::FormatID = -1;
int cVertex::PositionTextured::FormatID = -1;
int cVertex::Bump::FormatID = -1;
int cVertex::Anim::FormatID = -1;
int cVertex::ShadowVolume::FormatID = -1;

namespace {

using U = cVertexUsage;
using T = cVertexType;

void AddPos(cVertex::Format &f) { f.Add("Pos", U::Position, T::Float, 3); }
// Four bytes pass IsValid under Generic alone, so a colour cannot be found by a usage of its own.
void AddColor(cVertex::Format &f) { f.Add("Color", U::Generic, T::UByte, 4); }
void AddNormal(cVertex::Format &f) { f.Add("Normal", U::Normal, T::Float, 3); }
// Shared by Bump and Anim so that their first 56 bytes match: position at 0, normal at 12, texture
// coordinates at 24, tangent at 32, bitangent at 44.
void AddBump(cVertex::Format &f) {
    AddPos(f);
    AddNormal(f);
    f.Add("TexCoord", U::TexCoord, T::Float, 2);
    f.Add("Tangent", U::Tangent, T::Float, 3);
    f.Add("BiTangent", U::BiTangent, T::Float, 3);
}

} // namespace

cVertex::Format cVertex::PositionColored::GetFormat() {
    Format f;
    AddPos(f);
    AddColor(f);
    return f;
}

cVertex::Format cVertex::PositionColoredTextured::GetFormat() {
    Format f;
    AddPos(f);
    AddColor(f);
    f.Add("TexCoord", U::TexCoord, T::Float, 2);
    return f;
}

cVertex::Format cVertex::PositionColoredTextured2::GetFormat() {
    Format f;
    AddPos(f);
    AddColor(f);
    f.Add("TexCoord0", U::TexCoord, T::Float, 2);
    // The second set is Generic, which leaves one TexCoord attribute in the format. The sets lie
    // at 16 and 24, and the vertex takes 32 bytes.
    f.Add("TexCoord1", U::Generic, T::Float, 2);
    return f;
}

cVertex::Format cVertex::PositionNormal::GetFormat() {
    Format f;
    AddPos(f);
    AddNormal(f);
    return f;
}

// The colour comes after the normal, at offset 24 and not at 12 as in PositionColored.
cVertex::Format cVertex::PositionNormalColored::GetFormat() {
    Format f;
    AddPos(f);
    AddNormal(f);
    AddColor(f);
    return f;
}

cVertex::Format cVertex::PositionNormalTextured::GetFormat() {
    Format f;
    AddPos(f);
    AddNormal(f);
    f.Add("TexCoord", U::TexCoord, T::Float, 2);
    return f;
}

cVertex::Format cVertex::PositionOnly::GetFormat() {
    Format f;
    AddPos(f);
    return f;
}

cVertex::Format cVertex::PositionRhw::GetFormat() {
    Format f;
    // Four floats instead of the three that AddPos gives, so the vertex takes 16 bytes.
    f.Add("Pos", U::Position, T::Float, 4);
    return f;
}

cVertex::Format cVertex::PositionTextured::GetFormat() {
    Format f;
    AddPos(f);
    f.Add("TexCoord", U::TexCoord, T::Float, 2);
    return f;
}

cVertex::Format cVertex::Bump::GetFormat() {
    Format f;
    AddBump(f);
    return f;
}

// Extends the Bump layout at its end: indices at 56, weights at 72, 88 bytes in all.
cVertex::Format cVertex::Anim::GetFormat() {
    Format f;
    AddBump(f);
    f.Add("Indices", U::Indices, T::Float, 4);
    f.Add("Weights", U::Weights, T::Float, 4);
    return f;
}

// Holds three positions, each with its own indices and weights. Pos0 alone has a specific usage;
// the rest are Generic, so HasUsage finds neither Indices nor Weights here. The positions take 36
// bytes and the six groups of four floats 96, which makes 132.
cVertex::Format cVertex::ShadowVolume::GetFormat() {
    Format f;
    f.Add("Pos0", U::Position, T::Float, 3);
    f.Add("Pos1", U::Generic, T::Float, 3);
    f.Add("Pos2", U::Generic, T::Float, 3);
    f.Add("Indices0", U::Generic, T::Float, 4);
    f.Add("Weights0", U::Generic, T::Float, 4);
    f.Add("Indices1", U::Generic, T::Float, 4);
    f.Add("Weights1", U::Generic, T::Float, 4);
    f.Add("Indices2", U::Generic, T::Float, 4);
    f.Add("Weights2", U::Generic, T::Float, 4);
    return f;
}

// A new vertex type needs a line here as well as its GetFormat, or its FormatID stays at -1. A
// second call replaces the IDs with whatever cRender returns then.
void cVertex::Register() {
    PositionColored::FormatID = cRender::AddVertexFormat(PositionColored::GetFormat());
    PositionColoredTextured::FormatID = cRender::AddVertexFormat(PositionColoredTextured::GetFormat());
    PositionColoredTextured2::FormatID = cRender::AddVertexFormat(PositionColoredTextured2::GetFormat());
    PositionNormal::FormatID = cRender::AddVertexFormat(PositionNormal::GetFormat());
    PositionNormalColored::FormatID = cRender::AddVertexFormat(PositionNormalColored::GetFormat());
    PositionNormalTextured::FormatID = cRender::AddVertexFormat(PositionNormalTextured::GetFormat());
    PositionOnly::FormatID = cRender::AddVertexFormat(PositionOnly::GetFormat());
    PositionRhw::FormatID = cRender::AddVertexFormat(PositionRhw::GetFormat());
    PositionTextured::FormatID = cRender::AddVertexFormat(PositionTextured::GetFormat());
    Bump::FormatID = cRender::AddVertexFormat(Bump::GetFormat());
    Anim::FormatID = cRender::AddVertexFormat(Anim::GetFormat());
    ShadowVolume::FormatID = cRender::AddVertexFormat(ShadowVolume::GetFormat());
}

} // namespace comms

/*
 * Checks the vertex structures against the formats they describe themselves with, and the
 * backend's store that turns a format into an id and a vertex size. One table holds the expected
 * attributes and sizes; its row order is also the order in which the ids are expected, so two
 * tests depend on it. The rest tries the limits: which attributes are valid, which formats the
 * store refuses and how offsets are added up. The tests that use the store go through a fixture
 * with a backend of its own, and the others work on plain values.
 */
#include "comms/render/cRenderGL.h"
#include "comms/render/cVertex.h"

#include <gtest/gtest.h>

#include <vector>

using namespace comms;

namespace {

using U = cVertexUsage;
using T = cVertexType;

struct ExpectedAttrib {
    const char *Name;
    U::Enum Usage;
    T::Enum Type;
    int Count;
};

// SizeOf is what the compiler makes of the structure and Stride a number written by hand, so a
// padding byte or a changed field shows up as a difference between the two.
struct FormatRow {
    const char *Structure;
    // A pointer to the structure's own function, called when the row is tested.
    cVertex::Format (*GetFormat)();
    size_t SizeOf;
    // Sum of the attribute sizes in bytes. Bump: 12 + 12 + 8 + 12 + 12 = 56. Anim adds two times
    // 16 and has 88. ShadowVolume: three positions of 12 and six vectors of 16 make 132.
    int Stride;
    std::vector<ExpectedAttrib> Attribs;
};

// Attributes shared by several rows. Names are compared as well, so a row whose attribute is
// called otherwise, such as "TexCoord0", spells it out.
const ExpectedAttrib Pos{"Pos", U::Position, T::Float, 3};
// Four single bytes, so a colour adds 4 to the stride and not 16.
const ExpectedAttrib Color{"Color", U::Generic, T::UByte, 4};
const ExpectedAttrib Normal{"Normal", U::Normal, T::Float, 3};
const ExpectedAttrib Tex{"TexCoord", U::TexCoord, T::Float, 2};
const ExpectedAttrib Tangent{"Tangent", U::Tangent, T::Float, 3};
const ExpectedAttrib BiTangent{"BiTangent", U::BiTangent, T::Float, 3};

// Built on the first call and kept, so the returned reference stays valid. A row's index is the id
// that Register is expected to give the structure; a new row has to go where its registration
// comes.
const std::vector<FormatRow> &Table() {
    static const std::vector<FormatRow> Rows = {
        {"PositionColored", cVertex::PositionColored::GetFormat, sizeof(cVertex::PositionColored), 16, {Pos, Color}},
        {"PositionColoredTextured", cVertex::PositionColoredTextured::GetFormat,
         sizeof(cVertex::PositionColoredTextured), 24, {Pos, Color, Tex}},
        {"PositionColoredTextured2", cVertex::PositionColoredTextured2::GetFormat,
         sizeof(cVertex::PositionColoredTextured2), 32,
         {Pos, Color, {"TexCoord0", U::TexCoord, T::Float, 2}, {"TexCoord1", U::Generic, T::Float, 2}}},
        {"PositionNormal", cVertex::PositionNormal::GetFormat, sizeof(cVertex::PositionNormal), 24, {Pos, Normal}},
        {"PositionNormalColored", cVertex::PositionNormalColored::GetFormat, sizeof(cVertex::PositionNormalColored),
         28, {Pos, Normal, Color}},
        {"PositionNormalTextured", cVertex::PositionNormalTextured::GetFormat,
         sizeof(cVertex::PositionNormalTextured), 32, {Pos, Normal, Tex}},
        {"PositionOnly", cVertex::PositionOnly::GetFormat, sizeof(cVertex::PositionOnly), 12, {Pos}},
        {"PositionRhw", cVertex::PositionRhw::GetFormat, sizeof(cVertex::PositionRhw), 16,
         {{"Pos", U::Position, T::Float, 4}}},
        {"PositionTextured", cVertex::PositionTextured::GetFormat, sizeof(cVertex::PositionTextured), 20, {Pos, Tex}},
        {"Bump", cVertex::Bump::GetFormat, sizeof(cVertex::Bump), 56, {Pos, Normal, Tex, Tangent, BiTangent}},
        {"Anim", cVertex::Anim::GetFormat, sizeof(cVertex::Anim), 88,
         {Pos, Normal, Tex, Tangent, BiTangent, {"Indices", U::Indices, T::Float, 4},
          {"Weights", U::Weights, T::Float, 4}}},
        {"ShadowVolume", cVertex::ShadowVolume::GetFormat, sizeof(cVertex::ShadowVolume), 132,
         {{"Pos0", U::Position, T::Float, 3},
          {"Pos1", U::Generic, T::Float, 3},
          {"Pos2", U::Generic, T::Float, 3},
          {"Indices0", U::Generic, T::Float, 4},
          {"Weights0", U::Generic, T::Float, 4},
          {"Indices1", U::Generic, T::Float, 4},
          {"Weights1", U::Generic, T::Float, 4},
          {"Indices2", U::Generic, T::Float, 4},
          {"Weights2", U::Generic, T::Float, 4}}},
    };
    return Rows;
}

// The backend's format store needs no context; freed again after each test.
class VertexFormats : public ::testing::Test {
protected:
    void TearDown() override { m_GL.Free(); }
    // gtest makes a new fixture object for each test, so ids start again and do not depend on
    // which tests ran before.
    cRenderGL m_GL;
};

} // namespace

// Compares a structure in three steps: its attributes with the row, its size in memory with the
// stride, and the stride with what the backend works out after registration.
TEST_F(VertexFormats, EngineStructuresMatchTheirFormats) {
    for (const FormatRow &r : Table()) {
        // The checks are the same lines for all rows, so a failure needs the structure's name to
        // be told apart.
        SCOPED_TRACE(r.Structure);
        const cVertex::Format f = r.GetFormat();
        // Stops the test on a mismatch, because the loop below indexes r.Attribs up to f.Count().
        ASSERT_EQ(f.Count(), (int)r.Attribs.size());
        for (int i = 0; i < f.Count(); i++) {
            EXPECT_EQ(f[i].Name, r.Attribs[i].Name);
            EXPECT_EQ(f[i].Usage, r.Attribs[i].Usage);
            EXPECT_EQ(f[i].Type, r.Attribs[i].Type);
            EXPECT_EQ(f[i].Count, r.Attribs[i].Count);
            EXPECT_TRUE(f[i].IsValid());
        }
        // The record in memory must be exactly the layout the backend computes.
        EXPECT_EQ(r.SizeOf, (size_t)r.Stride);
        const int id = m_GL.AddVertexFormat(f);
        ASSERT_GE(id, 0);
        EXPECT_EQ(m_GL.GetVertexSize(id), r.Stride);
    }
    // Ids outside the store, below it and beyond its twelve formats, give size 0.
    EXPECT_EQ(m_GL.GetVertexSize(-1), 0);
    EXPECT_EQ(m_GL.GetVertexSize(99), 0);
}

TEST_F(VertexFormats, RegisterStoresIdsInOrder) {
    // Register takes no backend, so it has to be made the current one first. It is taken out again
    // straight after, since m_GL goes away with the fixture and the pointer would be left
    // dangling.
    cRender::SetInstance(&m_GL);
    cVertex::Register();
    cRender::SetInstance(nullptr);
    // Listed in the order of the rows of Table(), as the loop uses one index for both. A structure
    // added to one needs adding to the other, and to the loop's 12.
    const int Ids[] = {cVertex::PositionColored::FormatID,   cVertex::PositionColoredTextured::FormatID,
                       cVertex::PositionColoredTextured2::FormatID, cVertex::PositionNormal::FormatID,
                       cVertex::PositionNormalColored::FormatID, cVertex::PositionNormalTextured::FormatID,
                       cVertex::PositionOnly::FormatID,      cVertex::PositionRhw::FormatID,
                       cVertex::PositionTextured::FormatID,  cVertex::Bump::FormatID,
                       cVertex::Anim::FormatID,              cVertex::ShadowVolume::FormatID};
    // The size check shows that the id belongs to the right structure and not merely that the
    // numbers run from 0 to 11.
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(Ids[i], i);
        EXPECT_EQ(m_GL.GetVertexSize(Ids[i]), Table()[i].Stride);
    }
}

TEST(VertexAttrib, ValidCombinations) {
    struct Row {
        // Plain int, so that rows can hold values outside the enums, such as usage 8 or -1 and
        // type 2; the casts below bring them into the attribute.
        int Usage, Type, Count;
        bool Valid;
    } Rows[] = {
        {U::Generic, T::Float, 1, true},    {U::Generic, T::Float, 4, true},   {U::Generic, T::Float, 5, false},
        {U::Generic, T::Float, 0, false},   {U::Generic, T::UByte, 4, true},   {U::Generic, T::UByte, 3, false},
        {U::Position, T::Float, 3, true},   {U::Position, T::Float, 4, true},  {U::Position, T::Float, 2, false},
        {U::Position, T::UByte, 4, false},  {U::Normal, T::Float, 3, true},    {U::Normal, T::Float, 4, false},
        {U::TexCoord, T::Float, 2, true},   {U::TexCoord, T::Float, 4, true},  {U::TexCoord, T::Float, 1, false},
        {U::TexCoord, T::UByte, 4, false},  {U::Tangent, T::Float, 3, true},   {U::BiTangent, T::Float, 2, false},
        {U::Indices, T::Float, 4, true},    {U::Indices, T::UByte, 4, false},  {U::Weights, T::Float, 4, true},
        {U::Weights, T::Float, 3, false},   {8, T::Float, 3, false},           {-1, T::Float, 3, false},
        {U::Generic, 2, 4, false},
    };
    for (const Row &r : Rows) {
        cVertex::Attrib a;
        a.Usage = (U::Enum)r.Usage;
        a.Type = (T::Enum)r.Type;
        a.Count = r.Count;
        EXPECT_EQ(a.IsValid(), r.Valid) << "usage " << r.Usage << " type " << r.Type << " count " << r.Count;
    }
    EXPECT_EQ(T::SizeOf(T::Float), 4);
    EXPECT_EQ(T::SizeOf(T::UByte), 1);
    // A type outside the enum has size 0, on either side of the range.
    EXPECT_EQ(T::SizeOf(2), 0);
    EXPECT_EQ(T::SizeOf(-1), 0);
}

TEST_F(VertexFormats, RejectedFormats) {
    // The largest count accepted: sixteen attributes of one float make 16 * 4 = 64 bytes.
    cVertex::Format Sixteen;
    for (int i = 0; i < 16; i++) {
        Sixteen.Add("A", U::Generic, T::Float, 1);
    }
    const int id = m_GL.AddVertexFormat(Sixteen);
    EXPECT_GE(id, 0);
    EXPECT_EQ(m_GL.GetVertexSize(id), 64);

    // A copy with one attribute more, itself valid, so the count alone is the reason for the
    // refusal.
    cVertex::Format Seventeen = Sixteen;
    Seventeen.Add("B", U::Generic, T::Float, 1);
    EXPECT_EQ(m_GL.AddVertexFormat(Seventeen), -1);

    // The first two attributes are good and the last is a normal of four floats where three are
    // required: one bad attribute refuses the whole format, wherever it stands.
    cVertex::Format BadLast = cVertex::PositionColored::GetFormat();
    BadLast.Add("Normal", U::Normal, T::Float, 4);
    EXPECT_EQ(m_GL.AddVertexFormat(BadLast), -1);

    // Bytes are accepted in fours only, so a colour without alpha is refused.
    cVertex::Format RgbBytes;
    RgbBytes.Add("Color", U::Generic, T::UByte, 3);
    EXPECT_EQ(m_GL.AddVertexFormat(RgbBytes), -1);

    // Refused formats take no id: the next good one follows the first.
    EXPECT_EQ(m_GL.AddVertexFormat(cVertex::PositionOnly::GetFormat()), id + 1);
}

TEST(VertexFormat, AddAndHasUsage) {
    cVertex::Format f;
    // Add returns the index of the new attribute, and a null name is stored as an empty one.
    EXPECT_EQ(f.Add(nullptr, U::Generic, T::Float, 2), 0);
    EXPECT_EQ(f[0].Name, "");
    EXPECT_EQ(f.Add("X", U::Normal, T::Float, 3), 1);

    // Offset is the sum of the sizes before the attribute: 12 + 4 = 16 for the texture coordinate
    // after position and colour, 56 + 16 = 72 for the weights of Anim. Count is in components, not
    // bytes.
    struct Row {
        cVertex::Format Format;
        U::Enum Usage;
        bool Found;
        int Offset, Count;
    } Rows[] = {
        {cVertex::PositionColoredTextured2::GetFormat(), U::TexCoord, true, 16, 2},
        {cVertex::ShadowVolume::GetFormat(), U::Position, true, 0, 3},
        {cVertex::Anim::GetFormat(), U::Weights, true, 72, 4},
        {cVertex::PositionNormalColored::GetFormat(), U::Normal, true, 12, 3},
        {cVertex::PositionColored::GetFormat(), U::Normal, false, -7, -7},
    };
    for (const Row &r : Rows) {
        // -7 is no possible result. The last row expects it back, which shows that a usage not
        // found leaves both out arguments untouched.
        int Offset = -7, Count = -7;
        EXPECT_EQ(r.Format.HasUsage(r.Usage, &Offset, &Count), r.Found);
        EXPECT_EQ(Offset, r.Offset);
        EXPECT_EQ(Count, r.Count);
    }
    // Either out argument may be absent.
    int Offset = 0;
    EXPECT_TRUE(cVertex::Bump::GetFormat().HasUsage(U::BiTangent, &Offset, nullptr));
    // Position, normal, texture coordinate and tangent come first: 12 + 12 + 8 + 12 = 44.
    EXPECT_EQ(Offset, 44);
    EXPECT_TRUE(cVertex::Bump::GetFormat().HasUsage(U::Position, nullptr, nullptr));

    // An attribute of unknown type adds nothing to later offsets.
    cVertex::Format Odd;
    // Add takes the attribute without judging it. Its four components count as 0 bytes each, so
    // the normal after it still starts at 0.
    Odd.Add("Odd", U::Generic, (T::Enum)5, 4);
    Odd.Add("N", U::Normal, T::Float, 3);
    EXPECT_TRUE(Odd.HasUsage(U::Normal, &Offset, nullptr));
    EXPECT_EQ(Offset, 0);
}

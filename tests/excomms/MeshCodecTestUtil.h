// Helpers shared by the tests of the STL and PLY codecs and the cloud readers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "comms/core/cCoreHooks.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/support/TestUtil.h"

namespace meshtest {

using comms::cMeshConatainer;
using Triple = comms::cVec<int, 3>;

inline std::vector<std::string> &Warnings() {
    static std::vector<std::string> Lines;
    return Lines;
}

// Catches warnings, keeps the axes of the files and gives each test a folder.
class CodecTest : public testing::Test {
protected:
    void SetUp() override {
        m_Saved = comms::cCoreHooks::LogLine;
        comms::cCoreHooks::LogLine = [](comms::cLogLevel Level, const char *Text) {
            if (Level == comms::cLogLevel::Warning) Warnings().push_back(Text);
        };
        Warnings().clear();
        comms::cMeshIO::m_SwapYZ = false;
    }
    void TearDown() override { comms::cCoreHooks::LogLine = m_Saved; }

    // Decodes Bytes written as the file Name; null when decoding fails.
    cMeshConatainer *Decode(comms::cMeshCodec &Codec, const std::string &Bytes, const std::string &Name) {
        const std::string Path = Dir.File(Name);
        EXPECT_TRUE(pelmtest::WriteFile(Path, Bytes));
        comms::cData Data;
        Data.SetFilePn(Path.c_str(), false);
        return Codec.Decode(Data);
    }
    // Encodes through a file stream; the bytes written, or "!" when encoding failed.
    std::string Encode(comms::cMeshCodec &Codec, cMeshConatainer &m, const std::string &Name) {
        const std::string Path = Dir.File(Name);
        comms::cData Data;
        Data.SetFilePn(Path.c_str(), true);
        if (!Codec.Encode(m, &Data)) {
            Data.Abandon();
            return "!";
        }
        Data.Clear();
        return pelmtest::ReadFile(Path);
    }
    bool Warned(const char *Part) const {
        for (const std::string &w : Warnings()) {
            if (w.find(Part) != std::string::npos) return true;
        }
        return false;
    }

    pelmtest::TempDir Dir;

private:
    void (*m_Saved)(comms::cLogLevel, const char *) = nullptr;
};

// Little-endian bytes of values.
template <class T> void Put(std::string &To, T Value) {
    char b[sizeof(T)];
    std::memcpy(b, &Value, sizeof(T));
    To.append(b, sizeof(T));
}

// The polygon stream flattened.
inline std::vector<int> Flat(const cMeshConatainer &m) {
    std::vector<int> s;
    for (const Triple &t : m.Polys) s.insert(s.end(), {t[0], t[1], t[2]});
    return s;
}

// Appends a polygon {corners, surface 0, object 0} with corners {p, -1, -1}.
inline void AddPoly(cMeshConatainer &m, std::initializer_list<int> Corners) {
    m.Polys.Add(Triple{int(Corners.size()), 0, 0});
    for (int p : Corners) m.Polys.Add(Triple{p, -1, -1});
}

// A closed unit box of quads with shared positions: nx x ny quads on the sides facing z, and
// so on (2 (nx ny + ny nz + nz nx) quads); one object, the surface "default".
cMeshConatainer *MakeBox(int nx, int ny, int nz);
inline cMeshConatainer *MakeBox(int n) { return MakeBox(n, n, n); }

// The positions each polygon corner refers to, in order: equal for two meshes that hold the
// same polygons whatever their position order.
std::vector<comms::cVec3> CornerPoints(const cMeshConatainer &m);

// Every polygon has at least 3 corners and each corner refers to an existing position.
bool CornersValid(const cMeshConatainer &m);

} // namespace meshtest

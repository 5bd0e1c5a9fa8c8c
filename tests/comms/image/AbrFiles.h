// Brush files of versions 1, 2 and 6 built byte by byte for the tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace abrtest {

inline void U8(std::string &s, int v) { s += static_cast<char>(v); }
inline void U16(std::string &s, int v) {
    U8(s, v >> 8);
    U8(s, v);
}
inline void U32(std::string &s, int64_t v) {
    U16(s, int(v >> 16));
    U16(s, int(v));
}

// One sample: bounds, and either raw bytes (w * h) or coded rows.
struct Sample {
    int Top, Left, Bottom, Right;
    std::string Raw;
    std::vector<std::string> CodedRows;
};

// A w x h sample of the given bytes, uncompressed.
inline Sample RawSample(int w, int h, const std::string &Bytes) { return {0, 0, h, w, Bytes, {}}; }

// Bounds, depth, compression and the data of a sample.
inline std::string SampleBody(const Sample &s) {
    std::string b;
    U32(b, s.Top);
    U32(b, s.Left);
    U32(b, s.Bottom);
    U32(b, s.Right);
    U16(b, 8);
    U8(b, s.CodedRows.empty() ? 0 : 1);
    if (s.CodedRows.empty()) {
        return b + s.Raw;
    }
    for (const std::string &Row : s.CodedRows) {
        U16(b, int(Row.size()));
    }
    for (const std::string &Row : s.CodedRows) {
        b += Row;
    }
    return b;
}

// A brush of a version 1 or 2 file: computed (no sample) or sampled.
struct Brush {
    bool Computed;
    Sample Data;
    std::string Name;
};

inline std::string Abr12(int Version, const std::vector<Brush> &Brushes) {
    std::string f;
    U16(f, Version);
    U16(f, int(Brushes.size()));
    for (const Brush &b : Brushes) {
        std::string Body;
        if (b.Computed) {
            // Miscellaneous, spacing, diameter, roundness, angle, hardness.
            Body.assign(14, '\0');
            U16(f, 1);
        } else {
            U32(Body, 0);
            U16(Body, 25);
            if (Version == 2) {
                U32(Body, int(b.Name.size()) + 1);
                for (char c : b.Name) {
                    U16(Body, static_cast<unsigned char>(c));
                }
                U16(Body, 0);
            }
            U8(Body, 1);
            const Sample &s = b.Data;
            U16(Body, s.Top);
            U16(Body, s.Left);
            U16(Body, s.Bottom);
            U16(Body, s.Right);
            Body += SampleBody(s);
            U16(f, 2);
        }
        U32(f, int(Body.size()));
        f += Body;
    }
    return f;
}

inline std::string Abr6(int SubVersion, const std::vector<Sample> &Samples) {
    std::string Section;
    for (const Sample &s : Samples) {
        std::string b;
        const std::string Id = "5a2f4c17-8e31-4b3a-9d2e-6f1c0b7a9e43";
        U8(b, int(Id.size()));
        b += Id;
        b.append(SubVersion == 2 ? 264 : 10, '\0');
        b += SampleBody(s);
        U32(Section, int(b.size()));
        Section += b;
        Section.append((4 - b.size() % 4) % 4, '\0');
        if (SubVersion == 2) {
            Section.append(8, '\0');
        }
    }
    std::string f;
    U16(f, 6);
    U16(f, SubVersion);
    f += "8BIMsamp";
    U32(f, int(Section.size()));
    return f + Section;
}

} // namespace abrtest

/*
 * Answers name, size and channel queries from one table indexed by the enum value, and maps names
 * back to values by searching that table in order. The range check before each lookup turns a
 * stray value into null or 0.
 */
#include "comms/image/cFormat.h"

#include "comms/core/cStr.h"

namespace comms {

namespace {

struct FormatInfo {
    const char *Name;
    int Bytes;
    int Channels;
};

// Row order must match cFormat::Enum, because the value is the index. If a row were missing, the
// last Name would be null and ToFormat would pass it to CompareNoCase.
const FormatInfo Formats[cFormat::Count] = {
    {"None", 0, 0},
    {"R8", 1, 1},       {"Rg8", 2, 2},      {"Rgb8", 3, 3},      {"Rgba8", 4, 4},
    {"R16", 2, 1},      {"Rg16", 4, 2},     {"Rgb16", 6, 3},     {"Rgba16", 8, 4},
    {"R16f", 2, 1},     {"Rg16f", 4, 2},    {"Rgb16f", 6, 3},    {"Rgba16f", 8, 4},
    {"R32f", 4, 1},     {"Rg32f", 8, 2},    {"Rgb32f", 12, 3},   {"Rgba32f", 16, 4},
    {"Rgbe8", 4, 3},    {"Rgb565", 2, 3},   {"Rgba4", 2, 4},     {"Rgb10a2", 4, 4},
    {"Depth16", 0, 1},  {"Depth24", 0, 1},  {"Depth24Stencil8", 0, 1},
    {"Dxt1", 0, 3},     {"Dxt3", 0, 4},     {"Dxt5", 0, 4},
};

} // namespace

const char *cFormat::ToString(Enum Format) {
    return Format >= None && Format < Count ? Formats[Format].Name : nullptr;
}

cFormat::Enum cFormat::ToFormat(const char *Name) {
    if (Name == nullptr) {
        return None;
    }
    for (int i = 0; i < Count; i++) {
        if (cStr::CompareNoCase(Name, Formats[i].Name) == 0) {
            return static_cast<Enum>(i);
        }
    }
    return None;
}

int cFormat::BytesPerPixel(Enum Format) {
    return Format >= None && Format < Count ? Formats[Format].Bytes : 0;
}

int cFormat::ChannelCount(Enum Format) {
    return Format >= None && Format < Count ? Formats[Format].Channels : 0;
}

const char *cDimension::ToString(Enum Dimension) {
    static const char *const Names[] = {"None", "1D", "2D", "3D", "Cube"};
    return Dimension >= None && Dimension <= Cube ? Names[Dimension] : nullptr;
}

} // namespace comms

/*
 * Builds materials, copies them, and turns them into and out of a byte form that sits inside a
 * larger file. Store writes the chunk count, the chunks, a version and then the fixed values;
 * ReStore reads them back in the same order through ReStoreUnguarded, so the two must change
 * together. The name and the texture maps are not part of that form. Reads of single values check
 * the bytes left and give 0 when short, while a chunk count or size that does not fit stops the
 * reading with an error.
 */
#include "excomms/cSurface.h"

#include <cstdint>
#include <cstring>

#include "comms/core/cBadAlloc.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"

namespace comms {

// A host with the other byte order would need swaps in the read and write helpers below, which
// copy numbers straight from and to memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stored forms are written as the host's bytes");
static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4, "stored fields are 32 bits wide");

namespace {

// ReStore takes the fixed values only under this number, so a change to their layout needs a new
// number and a reader for the old one.
constexpr int32_t StoredVersion = 1;
// Chunk count and version around the version-1 values: five colours, seven floats, the
// smoothing byte and the smoothing angle.
constexpr int StoredValuesSize = 5 * 16 + 7 * 4 + 1 + 4;
// 4 bytes of chunk count, 4 of version and 113 of values (80 + 28 + 1 + 4) make 121.
constexpr int StoredEmptySize = 4 + 4 + StoredValuesSize;
static_assert(StoredEmptySize == 121, "a surface without chunks is stored in 121 bytes");
// Tag and byte count, 4 bytes each; ReStore uses it to bound the chunk count.
constexpr int StoredChunkHeaderSize = 8;

// 30 degrees with pi taken as 3.1415, the value files have always carried.
constexpr float DefaultSmoothAngle = 30.0f * 3.1415f / 180.0f;

void WriteInt32(cFile &File, int32_t Value) { File.WriteBytes(&Value, 4); }
void WriteFloat32(cFile &File, float Value) { File.WriteBytes(&Value, 4); }

// A value read past the end gives 0 and leaves the position.
int32_t ReadInt32(const cFile &File) {
    if (File.GetSize() - File.GetPosition() < 4) {
        return 0;
    }
    int32_t Value = 0;
    File.ReadBytes(&Value, 4);
    return Value;
}

float ReadFloat32(const cFile &File) {
    if (File.GetSize() - File.GetPosition() < 4) {
        return 0.0f;
    }
    float Value = 0.0f;
    File.ReadBytes(&Value, 4);
    return Value;
}

// Clamped at 0 so that a position beyond the end cannot give a negative limit to the size checks.
int BytesLeft(const cFile &File) {
    const int n = File.GetSize() - File.GetPosition();
    return n > 0 ? n : 0;
}

} // namespace

cSurface::cSurface()
    : Color(1.0f, 1.0f, 1.0f, 1.0f), Ambient(0.0f, 0.0f, 0.0f, 0.0f), Diffuse(1.0f, 1.0f, 1.0f, 1.0f),
      Specular(0.0f, 0.0f, 0.0f, 0.0f), Gloss(1.0f, 1.0f, 1.0f, 1.0f), SmoothAngle(DefaultSmoothAngle) {}

// The parameters hide the members of the same name: in Name(Name ...) the outer one is the member
// and the inner one the parameter. The scalars not listed keep their defaults from the class.
cSurface::cSurface(const char *Name, const cColor &Ambient, const cColor &Diffuse, const cColor &Specular,
                   float Shininess)
    : Name(Name != nullptr ? Name : ""), Color(1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f, 1.0f), Ambient(Ambient),
      Diffuse(Diffuse), Specular(Specular), Gloss(0.0f, 0.0f, 0.0f, 1.0f), Shininess(Shininess),
      SmoothAngle(DefaultSmoothAngle) {
    for (int k = 0; k < MapCount; k++) {
        Maps[k].Slot = k;
    }
}

void cSurface::CopyTo(cSurface &Target) const {
    if (&Target == this) {
        // Appending our own chunks to ourselves would double them; the values are already ours.
        return;
    }
    Target.Name = Name;
    Target.Color = Color;
    Target.Ambient = Ambient;
    Target.Diffuse = Diffuse;
    Target.Specular = Specular;
    Target.Gloss = Gloss;
    Target.Luminosity = Luminosity;
    Target.Reflection = Reflection;
    Target.Reserved = Reserved;
    Target.Transparency = Transparency;
    Target.Translucency = Translucency;
    Target.Shininess = Shininess;
    Target.Bump = Bump;
    Target.Smoothing = Smoothing;
    Target.SmoothAngle = SmoothAngle;
    // A second CopyTo to the same target leaves two sets of chunks there, whereas plain assignment
    // replaces them.
    Target.DataChunks.AddRange(DataChunks);
}

// Channel order and width are part of the stored form: 16 bytes per colour, read back by ReadColor
// in the same order.
void WriteColor(const cColor &c, cFile &File) {
    WriteFloat32(File, c.r);
    WriteFloat32(File, c.g);
    WriteFloat32(File, c.b);
    WriteFloat32(File, c.a);
}

void ReadColor(cColor &c, const cFile &File) {
    c.r = ReadFloat32(File);
    c.g = ReadFloat32(File);
    c.b = ReadFloat32(File);
    c.a = ReadFloat32(File);
}

// The size is 121 bytes plus 8 and the data length for each chunk, so one chunk of 10 bytes gives
// 139. A field added or moved here must be matched in ReStoreUnguarded.
void cSurface::Store(cFile &File) const {
    WriteInt32(File, DataChunks.Count());
    for (const cMtlDataChunk &Chunk : DataChunks) {
        WriteInt32(File, int32_t(Chunk.Tag));
        WriteInt32(File, Chunk.Bytes.Count());
        File.WriteBytes(Chunk.Bytes.ToPtr(), Chunk.Bytes.Count());
    }
    // The version comes after the chunks, so a reader that does not know it has already recovered
    // them.
    WriteInt32(File, StoredVersion);
    WriteColor(Color, File);
    WriteColor(Ambient, File);
    WriteColor(Diffuse, File);
    WriteColor(Specular, File);
    WriteColor(Gloss, File);
    WriteFloat32(File, Luminosity);
    WriteFloat32(File, Reflection);
    WriteFloat32(File, Reserved);
    WriteFloat32(File, Transparency);
    WriteFloat32(File, Translucency);
    WriteFloat32(File, Shininess);
    WriteFloat32(File, Bump);
    // Written as a byte of 0 or 1 because the size of a bool is left to the platform.
    const unsigned char Smooth = Smoothing ? 1 : 0;
    File.WriteBytes(&Smooth, 1);
    WriteFloat32(File, SmoothAngle);
}

// Works directly on this surface and undoes nothing: after a failure the chunks appended so far
// remain. Running out of memory is turned into false by ReStore, so call that instead.
bool cSurface::ReStoreUnguarded(const cFile &File) {
    const int32_t Count = ReadInt32(File);
    // Every chunk takes at least its header, so a larger count cannot be genuine.
    if (Count < 0 || Count > BytesLeft(File) / StoredChunkHeaderSize) {
        CoreError("cSurface::ReStore(): Damaged surface data (%d chunks in %d bytes).", int(Count), BytesLeft(File));
        return false;
    }
    for (int i = 0; i < Count; i++) {
        // The reference is good for this round only, since the next Add may move the list's
        // storage.
        cMtlDataChunk &Chunk = DataChunks[DataChunks.Add(cMtlDataChunk())];
        Chunk.Tag = uint32_t(ReadInt32(File));
        const int32_t Size = ReadInt32(File);
        if (Size < 0 || Size > BytesLeft(File)) {
            // The chunk keeps what the file still holds; nothing after it can be trusted.
            CoreError("cSurface::ReStore(): Damaged surface chunk (%d bytes of %d left).", int(Size), BytesLeft(File));
            const int Left = BytesLeft(File);
            Chunk.Bytes.SetCount(Left, 0);
            File.ReadBytes(Chunk.Bytes.ToPtr(), Left);
            return false;
        }
        Chunk.Bytes.SetCount(Size, 0);
        // A chunk of length 0 is kept with its tag and no bytes.
        if (Size > 0) {
            File.ReadBytes(Chunk.Bytes.ToPtr(), Size);
        }
    }
    // Data that ends right after the chunks is accepted, and the colours and parameters keep the
    // values they had.
    if (BytesLeft(File) < 4) {
        return true;
    }
    // Another version also counts as success and leaves the values as they were, with the chunks
    // already appended.
    if (ReadInt32(File) != StoredVersion) {
        return true;
    }
    ReadColor(Color, File);
    ReadColor(Ambient, File);
    ReadColor(Diffuse, File);
    ReadColor(Specular, File);
    ReadColor(Gloss, File);
    Luminosity = ReadFloat32(File);
    Reflection = ReadFloat32(File);
    Reserved = ReadFloat32(File);
    Transparency = ReadFloat32(File);
    Translucency = ReadFloat32(File);
    Shininess = ReadFloat32(File);
    Bump = ReadFloat32(File);
    // Starts at 0 so that a missing byte reads as smoothing off; any value other than 0 reads as
    // on.
    unsigned char Smooth = 0;
    if (BytesLeft(File) >= 1) {
        File.ReadBytes(&Smooth, 1);
    }
    Smoothing = Smooth != 0;
    SmoothAngle = ReadFloat32(File);
    return true;
}

namespace {
// One Alpha serves the ambient, diffuse and specular colours, so Emerald has 0.55 in all three
// while its Transparency stays 0. The presets are built during static initialisation, so a static
// object in another source file must not count on them being ready.
cSurface Preset(const char *Name, float ar, float ag, float ab, float dr, float dg, float db, float sr, float sg,
                float sb, float Shininess, float Alpha) {
    return cSurface(Name, cColor(ar, ag, ab, Alpha), cColor(dr, dg, db, Alpha), cColor(sr, sg, sb, Alpha), Shininess);
}
} // namespace

// clang-format off
const cSurface cSurface::Brass = Preset("Brass", 0.329412f, 0.223529f, 0.027451f, 0.780392f, 0.568627f, 0.113725f, 0.992157f, 0.941176f, 0.807843f, 27.8974f, 1.0f);
const cSurface cSurface::Bronze = Preset("Bronze", 0.2125f, 0.1275f, 0.054f, 0.714f, 0.4284f, 0.18144f, 0.393548f, 0.271906f, 0.166721f, 25.6f, 1.0f);
const cSurface cSurface::PolishedBronze = Preset("Polished Bronze", 0.25f, 0.148f, 0.06475f, 0.4f, 0.2368f, 0.1036f, 0.774597f, 0.458561f, 0.200621f, 76.8f, 1.0f);
const cSurface cSurface::Chrome = Preset("Chrome", 0.25f, 0.25f, 0.25f, 0.4f, 0.4f, 0.4f, 0.774597f, 0.774597f, 0.774597f, 76.8f, 1.0f);
const cSurface cSurface::Copper = Preset("Copper", 0.19125f, 0.0735f, 0.0225f, 0.7038f, 0.27048f, 0.0828f, 0.256777f, 0.137622f, 0.086014f, 12.8f, 1.0f);
const cSurface cSurface::PolishedCopper = Preset("Polished Copper", 0.2295f, 0.08825f, 0.0275f, 0.5508f, 0.2118f, 0.066f, 0.580594f, 0.223257f, 0.0695701f, 51.2f, 1.0f);
const cSurface cSurface::Gold = Preset("Gold", 0.24725f, 0.1995f, 0.0745f, 0.75164f, 0.60648f, 0.22648f, 0.628281f, 0.555802f, 0.366065f, 51.2f, 1.0f);
const cSurface cSurface::PolishedGold = Preset("Polished Gold", 0.24725f, 0.2245f, 0.0645f, 0.34615f, 0.3143f, 0.0903f, 0.797357f, 0.723991f, 0.208006f, 83.2f, 1.0f);
const cSurface cSurface::Pewter = Preset("Pewter", 0.105882f, 0.058824f, 0.113725f, 0.427451f, 0.470588f, 0.541176f, 0.333333f, 0.333333f, 0.521569f, 9.84615f, 1.0f);
const cSurface cSurface::Silver = Preset("Silver", 0.19225f, 0.19225f, 0.19225f, 0.50754f, 0.50754f, 0.50754f, 0.508273f, 0.508273f, 0.508273f, 51.2f, 1.0f);
const cSurface cSurface::PolishedSilver = Preset("Polished Silver", 0.23125f, 0.23125f, 0.23125f, 0.2775f, 0.2775f, 0.2775f, 0.773911f, 0.773911f, 0.773911f, 89.6f, 1.0f);
const cSurface cSurface::Emerald = Preset("Emerald", 0.0215f, 0.1745f, 0.0215f, 0.07568f, 0.61424f, 0.07568f, 0.633f, 0.727811f, 0.633f, 76.8f, 0.55f);
const cSurface cSurface::Jade = Preset("Jade", 0.135f, 0.2225f, 0.1575f, 0.54f, 0.89f, 0.63f, 0.316228f, 0.316228f, 0.316228f, 12.8f, 0.95f);
const cSurface cSurface::Obsidian = Preset("Obsidian", 0.05375f, 0.05f, 0.06625f, 0.18275f, 0.17f, 0.22525f, 0.332741f, 0.328634f, 0.346435f, 38.4f, 0.82f);
const cSurface cSurface::Pearl = Preset("Pearl", 0.25f, 0.20725f, 0.20725f, 1.0f, 0.829f, 0.829f, 0.296648f, 0.296648f, 0.296648f, 11.264f, 0.922f);
const cSurface cSurface::Ruby = Preset("Ruby", 0.1745f, 0.01175f, 0.01175f, 0.61424f, 0.04136f, 0.04136f, 0.727811f, 0.626959f, 0.626959f, 76.8f, 0.55f);
const cSurface cSurface::Turquoise = Preset("Turquoise", 0.1f, 0.18725f, 0.1745f, 0.396f, 0.74151f, 0.69102f, 0.297254f, 0.30829f, 0.306678f, 12.8f, 0.8f);
const cSurface cSurface::BlackPlastic = Preset("Black Plastic", 0.0f, 0.0f, 0.0f, 0.01f, 0.01f, 0.01f, 0.5f, 0.5f, 0.5f, 32.0f, 1.0f);
const cSurface cSurface::BlackRubber = Preset("Black Rubber", 0.02f, 0.02f, 0.02f, 0.01f, 0.01f, 0.01f, 0.4f, 0.4f, 0.4f, 10.0f, 1.0f);
// clang-format on

// Damaged data that asks for more memory than there is fails like any other damage.
bool cSurface::ReStore(const cFile &File) {
    // The lambda works on this object, so chunks read before memory ran out stay in the list.
    return FalseOnBadAlloc("cSurface::ReStore(): Can't read surface data", [&] { return ReStoreUnguarded(File); });
}

} // namespace comms

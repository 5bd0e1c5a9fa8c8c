// The writing side of the "Obj" codec and the number formatters of text mesh files.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>
#include <unistd.h>

#include "app/core/BinStream.h"
#include "app/utils/MT_ChunksWriter.h"
#include "comms/core/cBadAlloc.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/core/cMath.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshObj.h"

namespace comms {

namespace {

// Room for four values of the largest float magnitude written with "%f".
thread_local char tempchar[256];

// The values as "%f" writes them in the "C" locale (six decimals, correctly rounded), joined by
// blanks, into tempchar. A locale switch and a format parse per value made up most of a large
// file's writing time.
const char *FixedFloats(std::initializer_list<float> Values) {
    char *p = tempchar, *const End = tempchar + sizeof(tempchar) - 1;
    for (float v : Values) {
        if (p != tempchar) {
            *p++ = ' ';
        }
        p = std::to_chars(p, End, double(v), std::chars_format::fixed, 6).ptr;
    }
    *p = 0;
    return tempchar;
}

constexpr int NoOwner = 10000000;

// Names go into lines of their own; a line break inside one would start a new line.
cStr LineSafe(const cStr &Name) {
    cStr s(Name);
    for (int i = 0; i < s.Length(); i++) {
        if (static_cast<unsigned char>(s[i]) < 0x20) {
            s[i] = '_';
        }
    }
    return s;
}

// A name as the last word of an OBJ line. A line that ends in a backslash goes on with the
// next one, here and in other readers, so such a name gets a blank after it: the line no
// longer ends in the backslash, and readers drop the blank between words.
cStr LastWord(const cStr &Name) {
    cStr s = LineSafe(Name);
    if (!s.IsEmpty() && s[s.Length() - 1] == '\\') {
        s.Append(' ');
    }
    return s;
}

// One file-name component made of a morph name: no folder separators, no control characters,
// so the morph file stays in the folder of the mesh file.
cStr FileNameSafe(const cStr &Name) {
    cStr s(Name);
    for (int i = 0; i < s.Length(); i++) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == '/' || c == '\\' || c == ':') {
            s[i] = '_';
        }
    }
    if (s.IsEmpty()) {
        s = "morph";
    }
    return s;
}

// Collects the text and hands it to the data stream in large pieces.
class TextOut {
public:
    explicit TextOut(cData &Data) : m_Data(Data) { m_Text.reserve(1 << 16); }
    ~TextOut() { Flush(); }
    void Put(const char *s) {
        m_Text.append(s);
        if (m_Text.size() >= (1u << 20)) {
            Flush();
        }
    }
    __attribute__((format(printf, 2, 3))) void Printf(const char *Fmt, ...) {
        char Line[512];
        va_list Args;
        va_start(Args, Fmt);
        const int n = std::vsnprintf(Line, sizeof(Line), Fmt, Args);
        va_end(Args);
        if (n >= int(sizeof(Line))) {
            // Long names: format again into a buffer that fits.
            std::vector<char> Big(size_t(n) + 1);
            va_start(Args, Fmt);
            std::vsnprintf(Big.data(), Big.size(), Fmt, Args);
            va_end(Args);
            Put(Big.data());
        } else if (n > 0) {
            Put(Line);
        }
    }
    // The number in decimal, after Lead (a separator) when given.
    void PutInt(char Lead, int v) {
        char b[16];
        char *p = b;
        if (Lead != 0) {
            *p++ = Lead;
        }
        p = std::to_chars(p, b + sizeof b, v).ptr;
        m_Text.append(b, size_t(p - b));
    }
    void Flush() {
        m_Data.Write(m_Text.data(), int(m_Text.size()));
        m_Text.clear();
    }

private:
    cData &m_Data;
    std::string m_Text;
};

// Writes the MTL file, one block per surface with its texture lines, to a temporary file
// beside Path and ties it to Data: it replaces Path only when the OBJ itself is stored, so a
// failed save keeps the old OBJ and MTL together.
bool WriteMtl(const cMeshConatainer &Mesh, const cStr &Path, cData *Data) {
    static const char *const Keys[4] = {"map_Kd ", "map_Ks ", "bump ", "map_bump "};
    std::string Text;
    for (const cSurface &Surface : Mesh.Surfaces) {
        Text += "newmtl ";
        Text += LastWord(Surface.Name).ToCharPtr();
        Text += "\nNs 100.000\nd 1.00000\nillum 2\nKd 1.00000 1.00000 1.00000\nKa 0.00000 0.00000 "
                "0.00000\nKs 1.00000 1.00000 1.00000\nKe 0.00000e+0 0.00000e+0 0.00000e+0\n";
        for (int k = 0; k < 4; k++) {
            if (!Surface.Maps[k].FileName.IsEmpty()) {
                Text += Keys[k];
                Text += LineSafe(Surface.Maps[k].FileName).ToCharPtr();
                Text += "\n";
            }
        }
    }
    cStr Temp;
    const int Fd = cIO::OpenTempFile(Path.ToCharPtr(), &Temp);
    if (Fd < 0) {
        return false;
    }
    cIO::SetReplacementMode(Fd, Path.ToCharPtr());
    // Scratch files need not outlive a crash: the OBJ's own stream skips the flush there too.
    bool Ok = cIO::WriteAll(Fd, Text.data(), Text.size()) && (ScratchFileScope::Active() || fdatasync(Fd) == 0);
    Ok = close(Fd) == 0 && Ok;
    if (!Ok) {
        unlink(Temp.ToCharPtr());
        return false;
    }
    Data->CommitWith(Temp.ToCharPtr(), Path.ToCharPtr());
    return true;
}

} // namespace

float sfloat(float f) { return f >= -cMath::FloatMaxValue && f <= cMath::FloatMaxValue ? f : 0.0f; }

void DoCommas() {
    for (char *p = tempchar; *p != 0; p++) {
        if (*p == ',') {
            *p = '.';
        }
    }
}

const char *WriteFloat(float a) { return FixedFloats({a}); }
const char *Write2Floats(float a, float b) { return FixedFloats({a, b}); }
const char *Write3Floats(float a, float b, float c) { return FixedFloats({a, b, c}); }
const char *Write4Floats(float a, float b, float c, float d) { return FixedFloats({a, b, c, d}); }

bool cMeshObj::Encode(cMeshConatainer &Mesh, cData *Data) {
    return FalseOnBadAlloc("cMeshObj::Encode(): Can't write the file", [&] { return EncodeObj(Mesh, Data); });
}

bool cMeshObj::EncodeObj(cMeshConatainer &Mesh, cData *Data) {
    if (Data == nullptr || Data->WriteStream == nullptr) {
        CoreWarning("cMeshObj::Encode(): No file to write to.");
        return false;
    }
    bool Ok = true;
    const int nPos = Mesh.Positions.Count();
    const int nTex = Mesh.TexCoords.Count();
    const int nNorm = Mesh.Normals.Count();
    const int nObj = Mesh.Objects.Count();
    {
        TextOut Out(*Data);

        // Polygons that refer to missing data cannot be written; the rest can.
        std::vector<int> Headers;
        int Skipped = 0;
        const cList<cVec<int, 3>> &Polys = Mesh.Polys;
        for (int H = 0; H < Polys.Count();) {
            const int n = Polys[H][0];
            if (n < 0 || n >= Polys.Count() - H) {
                Skipped++;
                break;
            }
            bool Good = n > 0 && Polys[H][2] >= 0 && Polys[H][2] < nObj;
            for (int k = H + 1; Good && k <= H + n; k++) {
                const cVec<int, 3> &c = Polys[k];
                Good = c[0] >= 0 && c[0] < nPos && (nTex == 0 || (c[1] >= -1 && c[1] < nTex)) &&
                       (nNorm == 0 || c[2] < nNorm);
            }
            if (Good) {
                Headers.push_back(H);
            } else {
                Skipped++;
            }
            H += n + 1;
        }
        if (Skipped > 0) {
            CoreWarning("cMeshObj::Encode(): %d polygons refer to missing data and were not written.", Skipped);
        }

        // Each position, texture coordinate and normal is written with the lowest object that
        // uses it, so a face never refers to a number not yet written.
        std::vector<int> PosOwner(size_t(nPos), NoOwner), TexOwner(size_t(nTex), NoOwner),
            NormOwner(size_t(nNorm), NoOwner);
        const bool TexRefs = nTex > 0;
        bool NormRefs = nNorm > 0;
        for (int H : Headers) {
            const int o = Polys[H][2];
            for (int k = H + 1; k <= H + Polys[H][0]; k++) {
                const cVec<int, 3> &c = Polys[k];
                PosOwner[size_t(c[0])] = std::min(PosOwner[size_t(c[0])], o);
                if (TexRefs && c[1] >= 0) {
                    TexOwner[size_t(c[1])] = std::min(TexOwner[size_t(c[1])], o);
                }
                if (NormRefs) {
                    if (c[2] < 0) {
                        NormRefs = false;
                    } else {
                        NormOwner[size_t(c[2])] = std::min(NormOwner[size_t(c[2])], o);
                    }
                }
            }
        }
        // Lists of indices per object, in index order (counting sort).
        auto ByOwner = [nObj](const std::vector<int> &Owner, std::vector<int> &Start, std::vector<int> &Items) {
            Start.assign(size_t(nObj) + 1, 0);
            for (int o : Owner) {
                if (o < nObj) {
                    Start[size_t(o) + 1]++;
                }
            }
            for (int j = 0; j < nObj; j++) {
                Start[size_t(j) + 1] += Start[size_t(j)];
            }
            Items.resize(size_t(Start[size_t(nObj)]));
            std::vector<int> Next(Start.begin(), Start.end() - 1);
            for (int i = 0; i < int(Owner.size()); i++) {
                if (Owner[size_t(i)] < nObj) {
                    Items[size_t(Next[size_t(Owner[size_t(i)])]++)] = i;
                }
            }
        };
        std::vector<int> PosStart, PosItems, TexStart, TexItems, NormStart, NormItems, FaceStart(size_t(nObj) + 1, 0),
            FaceItems(Headers.size());
        ByOwner(PosOwner, PosStart, PosItems);
        ByOwner(TexOwner, TexStart, TexItems);
        ByOwner(NormOwner, NormStart, NormItems);
        Out.Put("# Wavefront Obj file\r\n");
        Out.Printf("# %s\r\n", LastWord(Mesh.Name).ToCharPtr());
        // The header counts what the file holds: unused positions are not written.
        Out.Printf("# verts: %d uv-s: %d\r\n", int(PosItems.size()), int(TexItems.size()));

        cStr MtlPath = Data->FilePn;
        MtlPath.RemoveFileExtension();
        MtlPath.Append(".mtl");
        if (!WriteMtl(Mesh, MtlPath, Data)) {
            CoreWarning("cMeshObj::Encode(): Can't write material file \"%s\".", MtlPath.ToCharPtr());
            Ok = false;
        }
        Out.Printf("mtllib %s\r\n", MtlPath.GetFileName().ToCharPtr());
        for (int H : Headers) {
            FaceStart[size_t(Polys[H][2]) + 1]++;
        }
        for (int j = 0; j < nObj; j++) {
            FaceStart[size_t(j) + 1] += FaceStart[size_t(j)];
        }
        {
            std::vector<int> Next(FaceStart.begin(), FaceStart.end() - 1);
            for (int H : Headers) {
                FaceItems[size_t(Next[size_t(Polys[H][2])]++)] = H;
            }
        }

        // Output numbers, 1-based, running on across objects.
        std::vector<int> PosNum(size_t(nPos), 0), TexNum(size_t(nTex), 0), NormNum(size_t(nNorm), 0);
        int NextPos = 1, NextTex = 1, NextNorm = 1, Faces = 0;
        for (int j = 0; j < nObj; j++) {
            Out.Printf("\r\ng %s\r\n", LastWord(Mesh.Objects[j].Name).ToCharPtr());
            int Written = 0;
            for (int s = PosStart[size_t(j)]; s < PosStart[size_t(j) + 1]; s++, Written++) {
                const int i = PosItems[size_t(s)];
                const cVec3 &p = Mesh.Positions[i];
                Out.Put("\r\nv ");
                Out.Put(Write3Floats(sfloat(p.x), sfloat(p.y), sfloat(p.z)));
                PosNum[size_t(i)] = NextPos++;
            }
            Out.Printf("\r\n# %d positions\r\n", Written);
            Written = 0;
            for (int s = TexStart[size_t(j)]; s < TexStart[size_t(j) + 1]; s++, Written++) {
                const int i = TexItems[size_t(s)];
                const cVec2 &t = Mesh.TexCoords[i];
                Out.Put("\r\nvt ");
                Out.Put(Write2Floats(sfloat(t.x), sfloat(t.y)));
                TexNum[size_t(i)] = NextTex++;
            }
            Out.Printf("\r\n# %d texture coordinates\r\n", Written);
            Written = 0;
            for (int s = NormStart[size_t(j)]; s < NormStart[size_t(j) + 1]; s++, Written++) {
                const int i = NormItems[size_t(s)];
                cVec3 nv = Mesh.Normals[i];
                if (nv.x == 0.0f && nv.y == 0.0f && nv.z == 0.0f) {
                    nv = cVec3(0.0f, 1.0f, 0.0f);
                }
                Out.Put("\r\nvn ");
                Out.Put(Write3Floats(sfloat(nv.x), sfloat(nv.y), sfloat(nv.z)));
                NormNum[size_t(i)] = NextNorm++;
            }
            Out.Printf("\r\n# %d normals\r\n", Written);

            int LastSurface = -1;
            for (int s = FaceStart[size_t(j)]; s < FaceStart[size_t(j) + 1]; s++) {
                const int H = FaceItems[size_t(s)];
                const int Surface = Polys[H][1] & 0xFFFF;
                // A mesh without materials (a generated one) gets no usemtl lines.
                if (Surface != LastSurface && Surface < Mesh.Surfaces.Count()) {
                    Out.Printf("\r\nusemtl %s\r\n", LastWord(Mesh.Surfaces[Surface].Name).ToCharPtr());
                    LastSurface = Surface;
                }
                Out.Put("f");
                for (int k = H + 1; k <= H + Polys[H][0]; k++) {
                    const cVec<int, 3> &c = Polys[k];
                    const int p = PosNum[size_t(c[0])];
                    const bool T = TexRefs && c[1] >= 0;
                    Out.PutInt(' ', p);
                    if (T) {
                        Out.PutInt('/', TexNum[size_t(c[1])]);
                    }
                    if (NormRefs) {
                        if (!T) {
                            Out.Put("/");
                        }
                        Out.PutInt('/', NormNum[size_t(c[2])]);
                    }
                }
                Out.Put("\r\n");
                Faces++;
            }
        }
        Out.Printf("\r\n# %d faces\r\n", Faces);
    }

    // Morph targets: each is written as the whole mesh moved by its offsets.
    cList<OneMorph *> Morphs(Mesh.Morphs);
    Mesh.Morphs.Clear();
    if (!Morphs.IsEmpty()) {
        const cList<cVec3> Original(Mesh.Positions);
        cStr Base = Data->FilePn;
        Base.RemoveFileExtension();
        for (OneMorph *Morph : Morphs) {
            const int n = std::min(Morph->Offsets.Count(), Mesh.Positions.Count());
            for (int i = 0; i < n; i++) {
                Mesh.Positions[i] += Morph->Offsets[i];
            }
            cStr Path = Base;
            Path.Append("_");
            Path.Append(FileNameSafe(Morph->Name));
            Path.Append(".obj");
            cData MorphData;
            MorphData.SetFilePn(Path.ToCharPtr(), true);
            bool Stored = false;
            if (EncodeObj(Mesh, &MorphData)) {
                Stored = MorphData.Clear();
            } else {
                MorphData.Abandon();
            }
            if (!Stored) {
                CoreWarning("cMeshObj::Encode(): Can't write morph file \"%s\".", Path.ToCharPtr());
                Ok = false;
            }
            // Restored from the copy: adding and subtracting an offset need not give the same float.
            Mesh.Positions.Copy(Original);
            delete Morph;
        }
    }
    // Files queued to the background writer are complete before the export counts as done.
    if (MT_ChunksWriter::EndAll() != 0) {
        CoreWarning("cMeshObj::Encode(): Background file writes failed.");
        Ok = false;
    }
    return Ok;
}

} // namespace comms

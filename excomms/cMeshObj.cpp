// The reading side of the "Obj" codec and the MTL texture lookup.
#include "excomms/cMeshObj.h"

#include <emmintrin.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/ToFloat.h"
#include "comms/core/cBadAlloc.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"

namespace comms {

namespace {

using Triple = cVec<int, 3>;

// Refused faces are each logged up to this many; the rest only in the closing count.
// A surface's UV set may get the surface's index, and UV set indices are signed 16 bits.
constexpr int MaxSurfaces = 32767;

bool FileExists(const char *Path) {
    struct stat St;
    return Path != nullptr && *Path != 0 && stat(Path, &St) == 0 && S_ISREG(St.st_mode);
}

// The largest material library read; a name in an OBJ file may point anywhere.
constexpr uint64_t MaxMtlBytes = uint64_t(64) << 20;

// Appends the whole material library to Out; false when it is not a regular file that can
// be opened, or is larger than MaxMtlBytes.
bool ReadWholeFile(const char *Path, std::string &Out) {
    uint64_t Size = 0;
    const int Fd = cIO::OpenRegularFile(Path, &Size);
    if (Fd < 0) {
        return false;
    }
    if (Size > MaxMtlBytes) {
        CoreWarning("Material library \"%s\" is %llu bytes, more than the %llu a library may hold; not read", Path,
                    static_cast<unsigned long long>(Size), static_cast<unsigned long long>(MaxMtlBytes));
        close(Fd);
        return false;
    }
    char Buffer[65536];
    uint64_t Left = MaxMtlBytes;
    ssize_t Got;
    while (Left > 0 && ((Got = read(Fd, Buffer, sizeof(Buffer))) > 0 || (Got < 0 && errno == EINTR))) {
        if (Got > 0) {
            const size_t Kept = uint64_t(Got) < Left ? size_t(Got) : size_t(Left);
            Out.append(Buffer, Kept);
            Left -= Kept;
        }
    }
    close(Fd);
    return true;
}

cStr Joined(const cStr &a, const cStr &b) {
    cStr s(a);
    s.Append(b);
    return s;
}

// atoi without its overflow: optional sign and digits, saturating; no digits read as 0.
// *End is left just past what was read.
inline int ParseIndex(const char *s, const char **End) {
    bool Negative = false;
    if (*s == '-' || *s == '+') {
        Negative = *s == '-';
        s++;
    }
    long long v = 0;
    while (unsigned(*s - '0') < 10u) {
        if (v < INT_MAX) {
            v = v * 10 + (*s - '0');
        }
        s++;
    }
    if (v > INT_MAX) {
        v = INT_MAX;
    }
    *End = s;
    return Negative ? -int(v) : int(v);
}

int ParseIndex(const char *s) {
    const char *End;
    return ParseIndex(s, &End);
}

// List::Add for the reader's hot loops: while the list has room (the same test Add grows on,
// so the capacities come out the same) the element is stored in place.
template <class T> inline void Append(cList<T> &List, const T &Value) {
    const int n = List.Count();
    if (n + 1 < List.Capacity()) {
        List.SetCountUnfilled(n + 1);
        List[n] = Value;
    } else {
        List.Add(Value);
    }
}

// Blank and tab separate the words of a line; its zero terminator ends the last.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool EndsWord(char c) { return c == ' ' || c == '\t' || c == 0; }

// Turns a 1-based or negative (relative) file index into a list index; Count is how many
// entries were read so far. Out-of-range results are caught when the file is complete.
inline int ResolveIndex(int i, int Count) {
    if (i > 0) {
        return i - 1;
    }
    if (i < 0) {
        return i + Count;
    }
    return 0;
}

// How many words (runs of bytes other than blank, tab and CR) start in [p, End); *Blank says
// whether the byte before p was one of those and is left saying it of End's last byte.
// Sixteen bytes a step: a word starts where a non-blank byte follows a blank one.
long long CountWordStarts(const char *p, const char *End, bool *Blank) {
    long long Words = 0;
    unsigned Before = *Blank ? 1u : 0u;
    const __m128i Space = _mm_set1_epi8(' '), Tab = _mm_set1_epi8('\t'), Cr = _mm_set1_epi8('\r');
    for (; End - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const unsigned Blanks = unsigned(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, Space), _mm_cmpeq_epi8(v, Tab)), _mm_cmpeq_epi8(v, Cr))));
        Words += __builtin_popcount(~Blanks & (Blanks << 1 | Before) & 0xFFFFu);
        Before = Blanks >> 15;
    }
    for (; p < End; p++) {
        const unsigned IsBlank = *p == ' ' || *p == '\t' || *p == '\r';
        Words += Before & (IsBlank ^ 1u);
        Before = IsBlank;
    }
    *Blank = Before != 0;
    return Words;
}

// Sizes the container's lists for the file before it is parsed, from a quick count of its
// lines, so that large files are stored without growing and copying the lists. The counts are
// only a hint: the parse still grows a list that turns out too small. A face is counted only
// with at least three corners (words after "f"), so lines that hold no face reserve nothing,
// and the reservations are quiet: a hint that does not fit memory is simply dropped.
void Presize(const cStr &Path, cMeshConatainer &Mesh) {
    cData Data;
    Data.SetFilePn(Path.ToCharPtr(), false);
    std::vector<char> Block(1 << 16);
    long long v = 0, vt = 0, vn = 0, f = 0, Corners = 0;
    // The first bytes of the current line (up to two) and whether it is a face line; for a
    // face line, its words so far and whether the last byte was a blank.
    char First[2] = {0, 0};
    int Column = 0;
    bool Face = false, Blank = true;
    long long Words = 0;
    auto EndLine = [&] {
        if (Face && Words >= 3) {
            f++;
            Corners += Words;
        }
        Column = 0;
        Face = false;
    };
    for (;;) {
        const int n = Data.Read(Block.data(), int(Block.size()));
        if (n <= 0) {
            break;
        }
        const char *p = Block.data();
        const char *End = p + n;
        while (p < End) {
            const char c = *p;
            if (c == '\n' || c == '\r') {
                EndLine();
                p++;
                continue;
            }
            if (Column < 2) {
                First[Column] = c;
                if (Column == 1) {
                    if (First[0] == 'v') {
                        v += c == ' ' || c == '\t';
                        vt += c == 't';
                        vn += c == 'n';
                    } else if (First[0] == 'f' && (c == ' ' || c == '\t')) {
                        Face = true;
                        Blank = true;
                        Words = 0;
                    }
                }
                Column++;
                p++;
                continue;
            }
            // The rest of the line in one step; a CR alone does not end it here, which only
            // makes the hint less exact for such files.
            const char *Eol = static_cast<const char *>(std::memchr(p, '\n', size_t(End - p)));
            if (Eol == nullptr) {
                Eol = End;
            }
            if (Face) {
                Words += CountWordStarts(p, Eol, &Blank);
            }
            p = Eol;
        }
    }
    EndLine();
    auto Size = [](long long Count) { return Count > INT_MAX / 2 ? 0 : int(Count); };
    comms::cQuietAllocation Quiet;
    if (Size(v) > 0) {
        Mesh.Positions.Resize(Size(v));
    }
    if (Size(vt) > 0) {
        Mesh.TexCoords.Resize(Size(vt));
    }
    if (Size(vn) > 0) {
        Mesh.Normals.Resize(Size(vn));
    }
    if (Size(f + Corners) > 0) {
        Mesh.Polys.Resize(Size(f + Corners + 1));
    }
}

// The first CR, LF or NUL in [p, End), or End.
inline char *FindLineEnd(char *p, const char *End) {
    // Eight bytes at a time until a word holds a byte below 14 (a line end, or a tab to look past).
    constexpr uint64_t Ones = 0x0101010101010101ull;
    constexpr uint64_t Highs = 0x8080808080808080ull;
    while (End - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (((w - Ones * 14) & ~w & Highs) != 0) {
            break;
        }
        p += 8;
    }
    for (; p < End; p++) {
        // One compare passes nearly every byte of text; only control characters are looked at.
        if (static_cast<unsigned char>(*p) <= '\r' && (*p == '\n' || *p == '\r' || *p == 0)) {
            break;
        }
    }
    return p;
}

class ObjReader {
public:
    ObjReader(cData &Data, cMeshConatainer &Mesh) : m_Data(Data), m_Mesh(Mesh) {}
    // Reads Length bytes of OBJ text from memory instead, with the text of its material
    // library (null: none).
    void UseMemory(const char *Text, size_t Length, const char *Mtl, size_t MtlLength) {
        m_Memory = Text;
        m_MemoryLeft = Length;
        m_MemoryMtl.assign(Mtl != nullptr ? Mtl : "", Mtl != nullptr ? MtlLength : 0);
    }

    bool Run();

private:
    static constexpr int BlockSize = 65536;

    bool ReadLine();
    // Reads the current line in place when it is a plain "v", "vt", "vn" or "f" line (every
    // number where Tokenise and ToFloat would find it, no '#'); false, nothing changed, for
    // any other line, which then goes through Tokenise.
    bool ReadPlainLine();
    // The first Count numbers after the key at s into Out; false when a word is missing or
    // does not start like a number, or a '#' is met.
    static bool ReadFloats(const char *s, int Count, float *Out);
    bool ReadPlainFace(const char *s);
    // Splits m_Text into m_Tokens; false when the line has none.
    bool Tokenise();
    // The current line as read, comment cut, for messages.
    std::string LineText() const;
    bool AddFace();
    void UseMaterial(const char *Name);
    void SelectObject(const char *Name);
    void AddInstance();
    // False, with one line, when a face refers to a position, texture coordinate or normal the
    // file does not have: a file that says so is damaged, and half its mesh is no import.
    bool CheckFaces();
    // Whether the last line, ended by the file rather than a line end, stops inside a face.
    bool CutInsideAFace() const;
    void AssignUVSets();

    // The next block of the file (or of the text in memory); its length, 0 at the end.
    int ReadBlock() {
        if (m_Block == nullptr) {
            // Sized to the input up to BlockSize and left unfilled: a short text does not pay
            // for clearing a block it never uses.
            // A file size that does not fit an int (past 2 GiB) reads as 0 or less: whole blocks.
            const int FileSize = m_Data.Size();
            const size_t Left = m_Memory != nullptr ? m_MemoryLeft : FileSize > 0 ? size_t(FileSize) : size_t(BlockSize);
            m_BlockSize = int(std::clamp(Left, size_t(1), size_t(BlockSize)));
            m_Block.reset(new char[size_t(m_BlockSize)]);
        }
        if (m_Memory == nullptr) {
            return m_Data.Read(m_Block.get(), m_BlockSize);
        }
        const size_t n = std::min(m_MemoryLeft, size_t(m_BlockSize));
        std::memcpy(m_Block.get(), m_Memory, n);
        m_Memory += n;
        m_MemoryLeft -= n;
        return int(n);
    }

    cData &m_Data;
    const char *m_Memory = nullptr;
    size_t m_MemoryLeft = 0;
    std::string m_MemoryMtl;
    cMeshConatainer &m_Mesh;
    std::unique_ptr<char[]> m_Block;
    int m_BlockSize = 0;
    int m_BlockIndex = 0;
    int m_BlockCount = 0;
    bool m_SkipLF = false;
    // The line just read ended with the file, not with a line end.
    bool m_Unterminated = false;
    // The current line, zero-terminated: in place in m_Block, or gathered in m_Line when it
    // crosses the block's end or goes on with the next line.
    char *m_Text = nullptr;
    size_t m_TextLength = 0;
    std::string m_Line;
    size_t m_LineLength = 0;
    std::vector<char *> m_Tokens;

    int m_Surface = 0;
    int m_Object = -1;
    cStr m_MtlLib;
    bool m_MtlLoaded = false;
    std::string m_MtlText;
};

// The next line into m_Text: CR, LF and NUL end it, empty lines are skipped, and a line whose
// last character is a backslash goes on with the next line (the backslash becomes a blank).
bool ObjReader::ReadLine() {
    m_Line.clear();
    for (;;) {
        if (m_BlockIndex >= m_BlockCount) {
            m_BlockCount = ReadBlock();
            m_BlockIndex = 0;
            if (m_BlockCount <= 0) {
                m_BlockCount = 0;
                m_Text = m_Line.data();
                m_TextLength = m_Line.size();
                m_Unterminated = !m_Line.empty();
                return !m_Line.empty();
            }
        }
        char *Start = m_Block.get() + m_BlockIndex;
        const char *End = m_Block.get() + m_BlockCount;
        if (m_SkipLF) {
            m_SkipLF = false;
            if (*Start == '\n') {
                m_BlockIndex++;
                continue;
            }
        }
        char *p = FindLineEnd(Start, End);
        m_BlockIndex = int(p - m_Block.get());
        if (p == End) {
            m_Line.append(Start, size_t(p - Start));
            continue;
        }
        m_BlockIndex++;
        m_SkipLF = *p == '\r';
        // A whole line inside the block is used where it lies.
        if (m_Line.empty() && p > Start && p[-1] != '\\') {
            *p = 0;
            m_Text = Start;
            m_TextLength = size_t(p - Start);
            return true;
        }
        m_Line.append(Start, size_t(p - Start));
        if (m_Line.empty()) {
            continue;
        }
        if (m_Line.back() == '\\') {
            m_Line.back() = ' ';
            continue;
        }
        m_Text = m_Line.data();
        m_TextLength = m_Line.size();
        return true;
    }
}

bool ObjReader::ReadFloats(const char *s, int Count, float *Out) {
    for (int k = 0; k < Count; k++) {
        while (IsBlank(*s)) {
            s++;
        }
        // Only a word that starts with a sign, digit or separator is read here: ToFloat would
        // skip other white space, which inside a line may reach past the word's end.
        const char c = *s;
        if (!(unsigned(c - '0') < 10u || c == '-' || c == '+' || c == '.' || c == ',')) {
            return false;
        }
        Out[k] = ToFloat(s, &s);
        while (!EndsWord(*s)) {
            if (*s == '#') {
                return false;
            }
            s++;
        }
    }
    return true;
}

bool ObjReader::ReadPlainFace(const char *s) {
    cList<Triple> &Polys = m_Mesh.Polys;
    const int Before = Polys.Count();
    const int nPos = m_Mesh.Positions.Count();
    const int nTex = m_Mesh.TexCoords.Count();
    const int nNorm = m_Mesh.Normals.Count();
    // The header is filled in once the corners are counted.
    Append(Polys, Triple{0, 0, 0});
    int n = 0;
    bool Plain = Polys.Count() == Before + 1;
    for (;;) {
        while (IsBlank(*s)) {
            s++;
        }
        if (*s == 0) {
            break;
        }
        const int p = ParseIndex(s, &s);
        if (p == 0) {
            Plain = false; // the zero index is reported by the general path
            break;
        }
        // The texture coordinate follows the first slash, the normal the last of two or more.
        const char *Slash = nullptr;
        const char *Last = nullptr;
        for (; !EndsWord(*s); s++) {
            if (*s == '/') {
                (Slash == nullptr ? Slash : Last) = s;
            } else if (*s == '#') {
                Plain = false;
                break;
            }
        }
        if (!Plain) {
            break;
        }
        int t = -1;
        int nn = -1;
        if (Slash != nullptr && !EndsWord(Slash[1]) && Slash[1] != '/') {
            t = ResolveIndex(ParseIndex(Slash + 1), nTex);
        }
        if (Last != nullptr && !EndsWord(Last[1])) {
            nn = ResolveIndex(ParseIndex(Last + 1), nNorm);
        }
        Append(Polys, Triple{ResolveIndex(p, nPos), t, nn});
        n++;
    }
    if (!Plain || n < 3) {
        // A line of fewer than three corners is skipped, as the general path does.
        Polys.RemoveAt(Before, Polys.Count() - Before);
        return Plain;
    }
    if (m_Object < 0) {
        cObject Object;
        Object.Name = "default";
        m_Mesh.Objects.Add(Object);
        m_Object = 0;
    }
    Polys[Before] = Triple{n, m_Surface, m_Object};
    return true;
}

bool ObjReader::ReadPlainLine() {
    const char *s = m_Text;
    while (IsBlank(*s)) {
        s++;
    }
    float v[3];
    if (s[0] == 'v' && IsBlank(s[1])) {
        if (!ReadFloats(s + 1, 3, v)) {
            return false;
        }
        Append(m_Mesh.Positions, cVec3(v[0], v[1], v[2]));
        return true;
    }
    if (s[0] == 'v' && (s[1] == 't' || s[1] == 'n') && IsBlank(s[2])) {
        const bool Normal = s[1] == 'n';
        if (!ReadFloats(s + 2, Normal ? 3 : 2, v)) {
            return false;
        }
        if (Normal) {
            Append(m_Mesh.Normals, cVec3(v[0], v[1], v[2]));
        } else {
            Append(m_Mesh.TexCoords, cVec2(v[0], v[1]));
        }
        return true;
    }
    if (s[0] == 'f' && IsBlank(s[1])) {
        return ReadPlainFace(s + 1);
    }
    return false;
}

std::string ObjReader::LineText() const {
    std::string s(m_Text, m_LineLength);
    for (char &c : s) {
        if (c == 0) {
            c = ' ';
        }
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.pop_back();
    }
    return s;
}

bool ObjReader::Tokenise() {
    m_Tokens.clear();
    char *s = m_Text;
    char *Hash = static_cast<char *>(std::memchr(s, '#', m_TextLength));
    if (Hash != nullptr && std::strstr(Hash, "# matrix4x4") == nullptr) {
        *Hash = 0;
        m_LineLength = size_t(Hash - s);
    } else {
        m_LineLength = m_TextLength;
    }
    for (;;) {
        while (*s == ' ' || *s == '\t') {
            s++;
        }
        if (*s == 0) {
            break;
        }
        m_Tokens.push_back(s);
        while (*s != 0 && *s != ' ' && *s != '\t') {
            s++;
        }
        if (*s == 0) {
            break;
        }
        *s++ = 0;
    }
    return !m_Tokens.empty();
}

bool ObjReader::AddFace() {
    const int n = int(m_Tokens.size()) - 1;
    const int nPos = m_Mesh.Positions.Count();
    const int nTex = m_Mesh.TexCoords.Count();
    const int nNorm = m_Mesh.Normals.Count();
    m_Mesh.Polys.Add(Triple{n, m_Surface, m_Object});
    for (int k = 1; k <= n; k++) {
        const char *Token = m_Tokens[size_t(k)];
        const int p = ParseIndex(Token);
        if (p == 0) {
            CoreWarning("cMeshObj: Zero indices not allowed: \"%s\".", LineText().c_str());
            return false;
        }
        // The texture coordinate follows the first slash, the normal the last of two or more.
        const char *Slash = nullptr;
        const char *Last = nullptr;
        for (const char *c = Token; *c != 0; c++) {
            if (*c == '/') {
                (Slash == nullptr ? Slash : Last) = c;
            }
        }
        int t = -1;
        int nn = -1;
        if (Slash != nullptr && Slash[1] != 0 && Slash[1] != '/') {
            t = ResolveIndex(ParseIndex(Slash + 1), nTex);
        }
        if (Last != nullptr && Last[1] != 0) {
            nn = ResolveIndex(ParseIndex(Last + 1), nNorm);
        }
        m_Mesh.Polys.Add(Triple{ResolveIndex(p, nPos), t, nn});
    }
    return true;
}

void ObjReader::UseMaterial(const char *Name) {
    if (m_Surface < m_Mesh.Surfaces.Count() && m_Mesh.Surfaces[m_Surface].Name == Name) {
        return;
    }
    for (int i = 0; i < m_Mesh.Surfaces.Count(); i++) {
        if (m_Mesh.Surfaces[i].Name == Name) {
            m_Surface = i;
            return;
        }
    }
    if (m_Mesh.Surfaces.Count() >= MaxSurfaces) {
        CoreWarning("cMeshObj::DecodeObj(): More than %d materials; \"%s\" keeps the previous one.", MaxSurfaces,
                    Name);
        return;
    }
    if (!m_MtlLoaded) {
        // The library is read once per file, however many materials it serves.
        m_MtlLoaded = true;
        if (!m_MtlLib.IsEmpty() && m_Memory != nullptr) {
            m_MtlText = m_MemoryMtl;
        } else if (!m_MtlLib.IsEmpty()) {
            ReadWholeFile(Joined(m_Mesh.Name.GetFilePath(), m_MtlLib).ToCharPtr(), m_MtlText);
        }
    }
    cStr Slots[4];
    GetTextureFromMtlText(m_Mesh.Name.ToCharPtr(), m_MtlText.data(), int(m_MtlText.size()), Name, Slots);
    cSurface Surface;
    Surface.Name = Name;
    for (int k = 0; k < 4; k++) {
        Surface.Maps[k].FileName = Slots[k];
    }
    m_Surface = m_Mesh.Surfaces.Add(Surface);
}

void ObjReader::SelectObject(const char *Name) {
    if (m_Object >= 0 && m_Object < m_Mesh.Objects.Count() && m_Mesh.Objects[m_Object].Name == Name) {
        return;
    }
    for (int i = 0; i < m_Mesh.Objects.Count(); i++) {
        if (m_Mesh.Objects[i].Name == Name) {
            m_Object = i;
            return;
        }
    }
    cObject Object;
    Object.Name = Name;
    m_Object = m_Mesh.Objects.Add(Object);
}

void ObjReader::AddInstance() {
    cStr A(m_Tokens[2]);
    cStr B(m_Tokens[4]);
    A.Trim("\"");
    B.Trim("\"");
    cObject Object;
    Object.Name = "NewInstance|";
    Object.Name.Append(B);
    Object.Name.Append("|");
    Object.Name.Append(A);
    float *m = &Object.Transform.m[0][0];
    for (int i = 0; i < 16; i++) {
        m[i] = ToFloat(m_Tokens[size_t(5 + i)]);
    }
    m_Object = m_Mesh.Objects.Add(Object);
}

// Faces are checked once the whole file is known (a face may use data given after it).
bool ObjReader::CheckFaces() {
    const cList<Triple> &Polys = m_Mesh.Polys;
    const int nPos = m_Mesh.Positions.Count();
    const int nTex = m_Mesh.TexCoords.Count();
    const int nNorm = m_Mesh.Normals.Count();
    int Face = 0;
    for (int H = 0; H < Polys.Count(); Face++) {
        const int n = Polys[H][0];
        for (int k = H + 1; k <= H + n; k++) {
            const Triple &c = Polys[k];
            if (c[0] < 0 || c[0] >= nPos || c[1] < -1 || c[1] >= nTex || c[2] < -1 || c[2] >= nNorm) {
                CoreWarning("cMeshObj::DecodeObj(): Face %d refers to a position, texture coordinate or normal "
                            "that the file does not have.",
                            Face + 1);
                return false;
            }
        }
        H += n + 1;
    }
    return true;
}

bool ObjReader::CutInsideAFace() const {
    if (!m_Unterminated) {
        return false;
    }
    const char *p = m_Text;
    while (IsBlank(*p)) {
        p++;
    }
    if (p[0] != 'f' || !IsBlank(p[1])) {
        return false;
    }
    // Fewer than three corners, or a corner that stops at its slash.
    int Corners = 0;
    char Last = 0;
    for (const char *c = p + 1; *c != 0 && *c != '#'; c++) {
        if (!IsBlank(*c) && (IsBlank(c[-1]))) {
            Corners++;
        }
        if (!IsBlank(*c)) {
            Last = *c;
        }
    }
    return Corners < 3 || Last == '/';
}

void ObjReader::AssignUVSets() {
    cList<int> SetOf;
    bool Shared = false;
    for (const cSurface &Surface : m_Mesh.Surfaces) {
        cStr Key = Surface.Maps[0].FileName.GetFileName();
        Key.RemoveFileExtension();
        int Set = -1;
        if (!Key.IsEmpty()) {
            for (int u = 0; u < m_Mesh.UVSets.Count(); u++) {
                if (m_Mesh.UVSets[u].Name == Key) {
                    Set = u;
                    Shared = true;
                    break;
                }
            }
        }
        if (Set < 0) {
            cUVSet UV;
            UV.Name = Key.IsEmpty() ? Surface.Name : Key;
            Set = m_Mesh.UVSets.Add(UV);
        }
        SetOf.Add(Set);
    }
    if (!Shared) {
        m_Mesh.UVSets.Clear();
        return;
    }
    cList<Triple> &Polys = m_Mesh.Polys;
    for (int H = 0; H < Polys.Count(); H += Polys[H][0] + 1) {
        const int Surface = Polys[H][1] & 0xFFFF;
        Polys[H][1] = Surface + SetOf[Surface] * 65536;
    }
}

bool ObjReader::Run() {
    while (ReadLine()) {
        if (CutInsideAFace()) {
            CoreWarning("cMeshObj::DecodeObj(): The file ends inside the face \"%s\": it was cut short.",
                        std::string(m_Text, m_TextLength).c_str());
            return false;
        }
        if (ReadPlainLine() || !Tokenise()) {
            continue;
        }
        const char *Key = m_Tokens[0];
        const size_t Count = m_Tokens.size();
        if (Key[0] == 'v' && Key[1] == 0) {
            if (Count < 4) {
                CoreWarning("cMeshObj::DecodeObj(): Too few position coordinates: \"%s\".", LineText().c_str());
                return false;
            }
            m_Mesh.Positions.Add(cVec3(ToFloat(m_Tokens[1]), ToFloat(m_Tokens[2]), ToFloat(m_Tokens[3])));
        } else if (Key[0] == 'f' && Key[1] == 0) {
            if (Count < 4) {
                continue;
            }
            if (m_Object < 0) {
                cObject Object;
                Object.Name = "default";
                m_Mesh.Objects.Add(Object);
                m_Object = 0;
            }
            if (!AddFace()) {
                return false;
            }
        } else if (std::strcmp(Key, "vt") == 0) {
            if (Count < 3) {
                CoreWarning("cMeshObj::DecodeObj(): Too few texture coordinates: \"%s\".", LineText().c_str());
                return false;
            }
            m_Mesh.TexCoords.Add(cVec2(ToFloat(m_Tokens[1]), ToFloat(m_Tokens[2])));
        } else if (std::strcmp(Key, "vn") == 0) {
            if (Count < 4) {
                CoreWarning("cMeshObj::DecodeObj(): Too few normal coordinates: \"%s\".", LineText().c_str());
                return false;
            }
            m_Mesh.Normals.Add(cVec3(ToFloat(m_Tokens[1]), ToFloat(m_Tokens[2]), ToFloat(m_Tokens[3])));
        } else if (Count >= 21 && std::strcmp(Key, "#") == 0 && std::strcmp(m_Tokens[1], "matrix4x4") == 0) {
            AddInstance();
        } else if ((std::strcmp(Key, "g") == 0 || std::strcmp(Key, "o") == 0) && Count >= 2) {
            SelectObject(m_Tokens[1]);
        } else if (std::strcmp(Key, "mtllib") == 0 && Count >= 2) {
            m_MtlLib = m_Tokens[1];
        } else if (std::strcmp(Key, "usemtl") == 0 && Count >= 2) {
            UseMaterial(m_Tokens[1]);
        }
    }
    if (!CheckFaces()) {
        return false;
    }
    if (m_Mesh.Surfaces.IsEmpty()) {
        cSurface Surface;
        Surface.Name = "default";
        m_Mesh.Surfaces.Add(Surface);
    }
    AssignUVSets();
    return true;
}

// The first occurrence of Key in [From, End) that is not preceded by '_', or null.
const char *FindKeyword(const char *From, const char *End, const char *BlockStart, const char *Key) {
    const size_t KeyLen = std::strlen(Key);
    for (const char *p = From; p + KeyLen <= End; p++) {
        p = static_cast<const char *>(std::memchr(p, Key[0], size_t(End - p)));
        if (p == nullptr || p + KeyLen > End) {
            return nullptr;
        }
        if (std::memcmp(p, Key, KeyLen) == 0 && (p == BlockStart || p[-1] != '_')) {
            return p;
        }
    }
    return nullptr;
}

struct MtlTag {
    const char *Key;
    int Slot;
};
const MtlTag mtl_tags[] = {{"map_Kd ", 0}, {"map_Ks ", 1}, {"bump ", 2}, {"map_bump ", 3}, {"disp ", 2}};

} // namespace

cMeshConatainer *cMeshObj::Decode(cData &Data) {
    if (Data.IsEof()) {
        return nullptr;
    }
    // A file that needs more memory than there is fails like a damaged one.
    std::unique_ptr<cMeshConatainer> Mesh;
    const bool Read = FalseOnBadAlloc("cMeshObj::DecodeObj(): Can't read the file", [&] {
        Mesh.reset(new cMeshConatainer());
        Mesh->Name = Data.FilePn;
        if (Data.Size() > (1 << 20)) {
            Presize(Data.FilePn, *Mesh);
        }
        ObjReader Reader(Data, *Mesh);
        return Reader.Run();
    });
    return Read ? Mesh.release() : nullptr;
}

cMeshConatainer *cMeshObj::DecodeText(const char *Name, const char *Text, size_t Length, const char *Mtl,
                                      size_t MtlLength) {
    if (Text == nullptr || Length == 0) {
        return nullptr;
    }
    std::unique_ptr<cMeshConatainer> Mesh;
    const bool Read = FalseOnBadAlloc("cMeshObj::DecodeObj(): Can't read the text", [&] {
        Mesh.reset(new cMeshConatainer());
        Mesh->Name = Name != nullptr ? Name : "";
        cData None;
        ObjReader Reader(None, *Mesh);
        Reader.UseMemory(Text, Length, Mtl, MtlLength);
        return Reader.Run();
    });
    return Read ? Mesh.release() : nullptr;
}

void GetTextureFromMtlText(const char *ObjPath, const char *Text, int Length, const char *Material,
                           cStr (&Slots)[4]) {
    if (Text == nullptr || Length <= 0 || Material == nullptr) {
        return;
    }
    const char *End = Text + Length;
    const std::string Header = std::string("newmtl ") + Material;
    // The name must end where the line's name ends, so "red" does not pick "newmtl redder".
    const char *Block = nullptr;
    for (const char *p = Text; p + Header.size() <= End; p++) {
        p = static_cast<const char *>(std::memchr(p, 'n', size_t(End - p)));
        if (p == nullptr || p + Header.size() > End) {
            break;
        }
        if (std::memcmp(p, Header.data(), Header.size()) == 0) {
            const char *After = p + Header.size();
            if (After == End || *After == '\r' || *After == '\n' || *After == ' ' || *After == '\t') {
                Block = After;
                break;
            }
        }
    }
    if (Block == nullptr) {
        return;
    }
    const char *BlockEnd = FindKeyword(Block, End, Block, "newmtl");
    if (BlockEnd == nullptr) {
        BlockEnd = End;
    }
    const cStr Folder = cStr(ObjPath != nullptr ? ObjPath : "").GetFilePath();
    for (const MtlTag &Tag : mtl_tags) {
        const char *At = FindKeyword(Block, BlockEnd, Block, Tag.Key);
        if (At == nullptr) {
            continue;
        }
        const char *v = At + std::strlen(Tag.Key);
        const char *e = v;
        while (e < End && *e != '\r' && *e != '\n') {
            e++;
        }
        cStr Value;
        Value.Copy(v, 0, int(e - v));
        Value.Trim(" \t");
        const cStr Name = Value.GetFileName();
        const bool HasFolder = !(Name == Value);
        if (HasFolder && FileExists(Value.ToCharPtr())) {
            Slots[Tag.Slot] = Value;
        } else if (Value.IndexOf("-bm ") < 0) {
            Slots[Tag.Slot] = Joined(Folder, Name);
        } else {
            Slots[Tag.Slot] = Value;
        }
    }
}

void GetTextureFromMtl(const char *ObjPath, const char *MtlName, const char *Material, cStr (&Slots)[4]) {
    if (ObjPath == nullptr || MtlName == nullptr) {
        return;
    }
    std::string Text;
    if (!ReadWholeFile(Joined(cStr(ObjPath).GetFilePath(), MtlName).ToCharPtr(), Text)) {
        return;
    }
    GetTextureFromMtlText(ObjPath, Text.data(), int(Text.size()), Material, Slots);
}

} // namespace comms

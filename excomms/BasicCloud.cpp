/*
 * Finds a point reader by file extension and pulls positions out of it one at a time. Lookups fill
 * a shared registry on demand, then match the extension and open the path on the reader found. Two
 * ways of reading sit behind the same calls: a text reader that parses lines straight from the
 * open stream, and a mesh reader that loads everything in Open and then steps an index through the
 * positions. Since readers are shared, opening one drops whatever it was reading before.
 */
#include "excomms/BasicCloud.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "app/core/BinStream.h"
#include "comms/core/cHookRegistry.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

namespace {

// Null means cancelled, so GetReaderFromDialog answers null until another hook is installed.
const char *NoDialog(const char *, const char *, comms::cStr &) { return nullptr; }

// Appends Text while the whole stays within Max characters.
void AppendLimited(comms::cStr &To, const char *Text, int Max) {
    // Text that doesn't fit is cut, not refused: with Max 511 and 509 characters present, "stl"
    // adds only "st".
    const int Room = Max - To.Length();
    if (Room > 0) {
        To.Append(Text, 0, std::min(Room, int(std::strlen(Text))));
    }
}

// Up to three numbers from Text on, separated by white space; whether all three were read.
bool ThreeNumbers(const char *Text, const char *End, float Out[3]) {
    for (int i = 0; i < 3; i++) {
        while (Text < End && (*Text == ' ' || *Text == '\t')) {
            Text++;
        }
        // from_chars rejects a leading plus sign, so "+1.5" has to lose it first.
        if (Text < End && *Text == '+') {
            Text++;
        }
        const std::from_chars_result r = std::from_chars(Text, End, Out[i]);
        if (r.ec != std::errc()) {
            return false;
        }
        Text = r.ptr;
    }
    return true;
}

} // namespace

DynArray<BasicCloud *, 15> &BasicCloud::Codecs = *new DynArray<BasicCloud *, 15>();
comms::cStr BasicCloud::CloudDir;
#define PELM_BASIC_CLOUD_ENTRIES(X, T) \
    X(T, ShowFileDialog, NoDialog, Hook)
PELM_HOOK_TABLE(BasicCloud, PELM_BASIC_CLOUD_ENTRIES)

BasicCloud::~BasicCloud() { delete File; }

bool BasicCloud::Open(const char *Path) {
    // The old stream goes first because a reader is reused across files. File stays set even when
    // opening fails, so a null test on it doesn't tell success.
    delete File;
    File = new FILE_ReadBinStream(Path);
    return File->Valid();
}

bool BasicCloud::ReadPoint(comms::cVec3 &) { return false; }

void BasicCloud::Close() {
    delete File;
    File = nullptr;
}

int BasicCloud::GetProgress() {
    const float Size = File != nullptr ? float(File->Size()) : 0.0f;
    if (Size <= 0.0f) {
        return 100;
    }
    // Position 50 of 200 bytes gives 5001 / 200 = 25.005, shown as 25.
    return int(std::trunc((float(File->GetReadPos()) * 100.0f + 1.0f) / Size));
}

const char *BasicCloud::GetExt() { return ""; }

void BasicCloud::InitCloudCodecs() {
    // A non-empty registry counts as filled: a reader added by RegCloudReader before the first
    // call here keeps the mesh readers from being added.
    if (Codecs.Count() > 0) {
        return;
    }
    comms::cMeshIO::Init();
    for (const comms::cMeshIO::MeshCodecInfo &Info : comms::cMeshIO::m_MeshCodecs) {
        Codecs.Add(new MeshBasedCloud(Info.Name.ToCharPtr()));
    }
}

int BasicCloud::GetNumCodecs() {
    InitCloudCodecs();
    return Codecs.Count();
}

const char *BasicCloud::GetCodecExt(int Index) {
    // Does not fill the registry itself; call GetNumCodecs first, or every index answers "".
    return Index >= 0 && Index < Codecs.Count() ? Codecs[Index]->GetExt() : "";
}

void BasicCloud::RegCloudReader(BasicCloud *Reader) {
    if (Reader != nullptr) {
        Codecs.Add(Reader);
    }
}

BasicCloud *BasicCloud::GetCloudReader(const char *Ext) {
    if (Ext == nullptr) {
        return nullptr;
    }
    InitCloudCodecs();
    // Registration order decides: a later reader with the same extension is never reached.
    for (int i = 0; i < Codecs.Count(); i++) {
        if (comms::cStr::CompareNoCase(Codecs[i]->GetExt(), Ext) == 0) {
            return Codecs[i];
        }
    }
    return nullptr;
}

BasicCloud *BasicCloud::GetReader(const char *Path) {
    if (Path == nullptr) {
        return nullptr;
    }
    const comms::cStr Ext = comms::cStr(Path).GetFileExtension();
    BasicCloud *Reader = GetCloudReader(Ext.ToCharPtr());
    if (Reader != nullptr) {
        Reader->Open(Path);
    }
    return Reader;
}

BasicCloud *BasicCloud::GetReaderFromDialog() {
    InitCloudCodecs();
    constexpr int MaxText = 511;
    comms::cStr Name, Pattern;
    for (int i = 0; i < Codecs.Count(); i++) {
        if (i > 0) {
            AppendLimited(Name, ",", MaxText);
            AppendLimited(Pattern, ";", MaxText);
        }
        AppendLimited(Name, Codecs[i]->GetExt(), MaxText);
        AppendLimited(Pattern, "*.", MaxText);
        AppendLimited(Pattern, Codecs[i]->GetExt(), MaxText);
    }
    const char *Chosen = ShowFileDialog(Name.ToCharPtr(), Pattern.ToCharPtr(), CloudDir);
    return Chosen != nullptr ? GetReader(Chosen) : nullptr;
}

bool ObjCloud::ReadPoint(comms::cVec3 &Point) {
    if (File == nullptr) {
        return false;
    }
    constexpr int MaxLine = 512;
    char Line[MaxLine];
    for (;;) {
        // One line; longer lines keep their first MaxLine characters.
        int n = 0;
        unsigned char c = 0;
        bool Ended = false;
        // Characters past the buffer are still consumed, so the next pass starts on a fresh line.
        // With "\r\n" the first character ends the line and the second is skipped as an empty
        // line.
        while (File->Read(&c, 1) == 1) {
            // A zero byte ends the reading, and a line begun before it is dropped.
            if (c == 0) {
                return false;
            }
            if (c == '\r' || c == '\n') {
                if (n == 0) {
                    continue; // empty line
                }
                Ended = true;
                break;
            }
            if (n < MaxLine) {
                Line[n++] = char(c);
            }
        }
        if (n == 0) {
            return false; // the end of the file
        }
        float v[3];
        // Numbers are parsed from the third character, past "v " or "vn"; n > 2 keeps that start
        // inside the line. A line with fewer than three numbers is passed over.
        if (Line[0] == 'v' && n > 2 && ThreeNumbers(Line + 2, Line + n, v)) {
            Point = comms::cVec3(v[0], v[1], v[2]);
            return true;
        }
        // The last line had no line break and held no point, so nothing is left to read.
        if (!Ended) {
            return false;
        }
    }
}

MeshBasedCloud::MeshBasedCloud(const char *Ext) {
    if (Ext != nullptr) {
        // Copies at most 7 characters; the zero-filled array supplies the terminator.
        std::strncpy(this->Ext, Ext, sizeof(this->Ext) - 1);
    }
}

MeshBasedCloud::~MeshBasedCloud() { delete Mesh; }

bool MeshBasedCloud::Open(const char *Path) {
    Close();
    // Close leaves the index alone, so it is rewound here for the new mesh.
    NextPoint = 0;
    Mesh = comms::cMeshIO::LoadMesh(Path);
    return Mesh != nullptr;
}

bool MeshBasedCloud::ReadPoint(comms::cVec3 &Point) {
    if (Mesh == nullptr || NextPoint < 0 || NextPoint >= Mesh->Positions.Count()) {
        return false;
    }
    Point = Mesh->Positions[NextPoint++];
    return true;
}

void MeshBasedCloud::Close() {
    delete Mesh;
    Mesh = nullptr;
}

int MeshBasedCloud::GetProgress() {
    if (Mesh == nullptr) {
        return 0;
    }
    // With 4 positions the result is 25 before the first read and 100 after the third. The product
    // is taken in 64 bits, as an int would overflow beyond about 21 million points.
    const int Count = Mesh->Positions.Count();
    if (Count <= 0) {
        return 100;
    }
    // Past the last point the share would pass 100.
    return int(std::min((long long)(NextPoint + 1) * 100 / Count, 100LL));
}

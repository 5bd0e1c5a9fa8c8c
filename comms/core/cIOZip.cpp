// The file hub's archive operations: archive sources, packing a folder, unpacking.
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/core/cZip.h"

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace comms {

namespace {

// Packs folders into zip archives, unpacks them, and registers archives as sources. CreateZip
// writes each file's local header and data to a temporary file while collecting the central
// directory in memory, then appends that directory and the end record and commits the result over
// the target. ExtractZip works in two rounds: names and total size are checked for the whole
// archive before anything is written, then entries go through CreateEntryFolders and ExtractOver.
// Written archives stay within the classic format, so counts must fit 16 bits and sizes and
// offsets 32 bits.
constexpr int MaxEntries = 65535;
// Far below 65535, so a name length fits the 16-bit field of both headers.
constexpr int MaxNameLength = 1023;
// The most one unpacking may write: packages and pen sets are far smaller, and the sizes an
// archive records are only claims until its entries are inflated.
constexpr uint64_t MaxExtractBytes = uint64_t(4) << 30;

// Low byte first, as the zip format stores numbers: 0x1234 is written as 34 12. Bits above the
// lowest 16 are lost.
void Put16(cList<unsigned char> *Out, unsigned Value) {
    const unsigned char b[2] = {static_cast<unsigned char>(Value), static_cast<unsigned char>(Value >> 8)};
    Out->AddRange(b, 2);
}
void Put32(cList<unsigned char> *Out, uint32_t Value) {
    Put16(Out, Value & 0xFFFF);
    Put16(Out, Value >> 16);
}

// A name that stays below the folder it is unpacked into: relative, no ".." component, no
// control bytes.
bool IsSafeEntryName(const cStr &Name) {
    if (Name.IsEmpty() || Name[0] == '/' || Name[0] == '\\') {
        return false;
    }
    for (int i = 0; i < Name.Length(); i++) {
        // Unsigned, or UTF-8 bytes from 0x80 up could turn negative and be taken for control
        // bytes.
        const unsigned char c = static_cast<unsigned char>(Name[i]);
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    cList<cStr> Parts;
    // Backslashes split too, because ExtractZip later turns them into slashes. Only a whole ".."
    // component is refused; "a..b" passes.
    cStr::Split(Name.ToCharPtr(), &Parts, "/\\");
    for (const cStr &Part : Parts) {
        if (Part == "..") {
            return false;
        }
    }
    return true;
}

// Creates the folders of Name (all but its last component) below Root, never through a
// symbolic link; false when a component is a link or not a folder, or mkdir fails.
bool CreateEntryFolders(const cStr &Root, const cStr &Name) {
    cList<cStr> Parts;
    cStr::Split(Name.ToCharPtr(), &Parts, "/\\");
    cStr Current(Root);
    for (int i = 0; i < Parts.Count(); i++) {
        if (Parts[i] == ".") {
            continue;
        }
        Current.Append('/');
        Current.Append(Parts[i]);
        struct stat Info;
        const bool Last = i == Parts.Count() - 1;
        // lstat shows a link as a link. For "a/b.txt", "a" must be a real folder or is created,
        // while "b.txt" is only checked: it may be missing or an existing file, which ExtractOver
        // replaces.
        if (lstat(Current.ToCharPtr(), &Info) == 0) {
            if (S_ISLNK(Info.st_mode) || (!Last && !S_ISDIR(Info.st_mode)) || (Last && S_ISDIR(Info.st_mode))) {
                return false;
            }
        } else if (errno != ENOENT || (!Last && mkdir(Current.ToCharPtr(), 0777) != 0)) {
            return false;
        }
    }
    return true;
}

// mkdir -p for the target folder itself, which may be reached through links of the user's.
bool CreateRoot(const cStr &Root) {
    cList<cStr> Parts;
    cStr::Split(Root.ToCharPtr(), &Parts, "/\\");
    // Begins empty and adds "/" before each part, giving "/a", then "/a/b"; Root therefore has to
    // be absolute.
    cStr Current;
    for (const cStr &Part : Parts) {
        Current.Append('/');
        Current.Append(Part);
        struct stat Info;
        if (stat(Current.ToCharPtr(), &Info) == 0) {
            if (!S_ISDIR(Info.st_mode)) {
                return false;
            }
        } else if (mkdir(Current.ToCharPtr(), 0777) != 0) {
            return false;
        }
    }
    return true;
}

// Unpacks entry Index of Zip over Target through a temporary file beside it, so a failed
// entry leaves the old file as it was.
bool ExtractOver(const SourceZip &Zip, int Index, const char *Target) {
    cStr Temp;
    const int Fd = cIO::OpenTempFile(Target, &Temp);
    if (Fd < 0) {
        return false;
    }
    const bool Ok = Zip.ExtractEntry(Index, Fd);
    // Committing comes first in the expression, so the temporary file is handed back on failure
    // too, with Ok passing on the outcome.
    return cIO::CommitTempFile(Fd, Temp.ToCharPtr(), Target, Ok) && Ok;
}

} // namespace

void cIO::AddSourceZip(const char *Path) {
    Init();
    if (Path == nullptr || *Path == 0) {
        return;
    }
    const cStr Abs = EnsureAbsolutePath(Path);
    for (const Source *Each : s_Sources) {
        if (cStr::ComparePath(Each->GetPath().ToCharPtr(), Abs.ToCharPtr()) == 0) {
            return;
        }
    }
    SourceZip *Zip = new SourceZip(Abs.ToCharPtr());
    if (Zip->IsValid()) {
        // Sources live until the program ends; this list is never destroyed, so they stay
        // reachable after the source list itself is gone at exit.
        static cList<Source *> *s_Archives = new cList<Source *>;
        s_Archives->Add(Zip);
        s_Sources.Add(Zip);
        CoreLog("Added source ZIP \"%s\"", Abs.ToCharPtr());
    } else {
        CoreWarning("Can't add source ZIP \"%s\"", Path);
        delete Zip;
    }
}

void cIO::AddSourceZips(const char *Folder) {
    cList<cStr> Files;
    // Looks at the folder itself only, not below it, but includes its write-folder copy.
    SearchFiles(Folder, &Files);
    for (const cStr &File : Files) {
        if (cStr::CompareNoCase(File.GetFileExtension().ToCharPtr(), "cZip") == 0) {
            AddSourceZip(File.ToCharPtr());
        }
    }
}

bool cIO::CreateZip(const char *Folder, const char *ZipPath, bool KeepFolderName, void (*Progress)(float)) {
    Init();
    const cStr Abs = EnsureAbsolutePath(Folder);
    cList<cStr> Files;
    SearchFilesRecursive(Abs.ToCharPtr(), &Files);
    if (Files.IsEmpty()) {
        return false;
    }
    // Listed paths begin with the folder as passed; names are what follows the base.
    int BaseLength = Abs.Length();
    // For folder "/a/pack" and file "/a/pack/x/y.txt" the base is 7 characters, which leaves
    // "x/y.txt" after trimming. Keeping the folder name moves the base to just behind the last
    // slash, 2 + 1 = 3, and gives "pack/x/y.txt".
    if (KeepFolderName) {
        cStr Trimmed(Abs);
        Trimmed.TrimEnd("/\\");
        BaseLength = Trimmed.LastIndexOfAny("/\\") + 1;
    }
    double Total = 0;
    for (const cStr &File : Files) {
        cStr Plain(File);
        Plain.BackSlashesToSlashes();
        struct stat Info;
        if (stat(Plain.ToCharPtr(), &Info) == 0) {
            Total += static_cast<double>(Info.st_size);
        }
    }
    // With nothing but empty files, 1 keeps the progress division defined.
    if (Total <= 0) {
        Total = 1;
    }

    const cStr Target = EnsureAbsolutePath(ZipPath);
    SetFilePermissions(Target.ToCharPtr());
    cStr Temp;
    // Opened after the listing, so the temporary file cannot end up in its own archive.
    const int Fd = OpenTempFile(Target.ToCharPtr(), &Temp);
    if (Fd < 0) {
        CoreWarning("Can't create zip archive \"%s\"", Target.ToCharPtr());
        return false;
    }
    cList<unsigned char> Directory, Record;
    cFile Input, Packed;
    // Offset is where the next local header will start; Directory grows by one record per packed
    // file and is written last.
    uint64_t Offset = 0;
    int Count = 0;
    double Done = 0;
    bool Ok = true;
    for (const cStr &File : Files) {
        if (!LoadFile(File.ToCharPtr(), &Input, false)) {
            continue;
        }
        cStr Name;
        Name.Copy(File.ToCharPtr(), BaseLength, File.Length() - BaseLength);
        Name.TrimStart("/\\");
        Name.BackSlashesToSlashes();
        if (Name.IsEmpty() || Name.Length() > MaxNameLength) {
            CoreWarning("Can't pack \"%s\": its name is too long", File.ToCharPtr());
            continue;
        }
        // The end record holds the count in 16 bits, so one more entry could not be expressed.
        if (Count == MaxEntries) {
            CoreError("Can't create zip archive \"%s\": more than %d files", Target.ToCharPtr(), MaxEntries);
            Ok = false;
            break;
        }
        // An empty file is stored: an empty deflate stream is not one that every reader takes.
        const bool Stored = Input.GetSize() == 0;
        if (!Stored && !CreateZip_Deflate(&Input, &Packed)) {
            continue;
        }
        // The checksum covers the unpacked bytes, as the format requires; the inner call yields
        // zlib's start value.
        const uint32_t Crc = static_cast<uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), Input.GetBytes(), static_cast<uInt>(Input.GetSize())));
        const uint32_t PackedSize = Stored ? 0 : static_cast<uint32_t>(Packed.GetSize());
        const uint32_t Size = static_cast<uint32_t>(Input.GetSize());
        const unsigned Method = Stored ? 0 : 8;
        // 30 is the fixed part of a local header. Checking before the write keeps Offset and
        // PackedSize within their 32-bit fields; a name of 7 and 100 packed bytes advance Offset
        // by 137.
        if (Offset + 30 + Name.Length() + PackedSize > 0xFFFFFFFFull) {
            CoreError("Can't create zip archive \"%s\": larger than 4 GB", Target.ToCharPtr());
            Ok = false;
            break;
        }
        Record.Clear();
        // Local header: signature, needed version, flags, method, time, date, checksum, both
        // sizes, name and extra lengths. The field order is fixed by the format. Time and date
        // stay zero, so modification times are not kept.
        Put32(&Record, 0x04034B50);
        Put16(&Record, 20);
        Put16(&Record, 0);
        Put16(&Record, Method);
        Put16(&Record, 0);
        Put16(&Record, 0);
        Put32(&Record, Crc);
        Put32(&Record, PackedSize);
        Put32(&Record, Size);
        Put16(&Record, static_cast<unsigned>(Name.Length()));
        Put16(&Record, 0);
        Record.AddRange(reinterpret_cast<const unsigned char *>(Name.ToCharPtr()), Name.Length());
        // PackedSize is 0 for a stored file, which also keeps out the data Packed may still hold
        // from the previous one.
        if (!cIO::WriteAll(Fd, Record.ToPtr(), static_cast<size_t>(Record.Count())) ||
            (PackedSize > 0 && !cIO::WriteAll(Fd, Packed.GetBytes(), PackedSize))) {
            Ok = false;
            break;
        }
        // Repeats the header's values for the central directory and ends with Offset, which must
        // still point at this entry's local header; it is advanced only afterwards.
        Put32(&Directory, 0x02014B50);
        Put16(&Directory, 2836);
        Put16(&Directory, 20);
        Put16(&Directory, 0);
        Put16(&Directory, Method);
        Put16(&Directory, 0);
        Put16(&Directory, 0);
        Put32(&Directory, Crc);
        Put32(&Directory, PackedSize);
        Put32(&Directory, Size);
        Put16(&Directory, static_cast<unsigned>(Name.Length()));
        Put16(&Directory, 0);
        Put16(&Directory, 0);
        Put16(&Directory, 0);
        Put16(&Directory, 0);
        Put32(&Directory, 0);
        Put32(&Directory, static_cast<uint32_t>(Offset));
        Directory.AddRange(reinterpret_cast<const unsigned char *>(Name.ToCharPtr()), Name.Length());
        Offset += static_cast<uint64_t>(Record.Count()) + PackedSize;
        Count++;
        Done += Size;
        if (Progress != nullptr) {
            Progress(static_cast<float>(Done / Total));
        }
    }
    if (Ok && Offset + static_cast<uint64_t>(Directory.Count()) > 0xFFFFFFFFull) {
        CoreError("Can't create zip archive \"%s\": larger than 4 GB", Target.ToCharPtr());
        Ok = false;
    }
    if (Ok) {
        Record.Clear();
        // The end record: the count appears twice, for this disk and for the whole archive,
        // followed by the directory's size and its start, which is Offset after the last entry.
        Put32(&Record, 0x06054B50);
        Put16(&Record, 0);
        Put16(&Record, 0);
        Put16(&Record, static_cast<unsigned>(Count));
        Put16(&Record, static_cast<unsigned>(Count));
        Put32(&Record, static_cast<uint32_t>(Directory.Count()));
        Put32(&Record, static_cast<uint32_t>(Offset));
        Put16(&Record, 0);
        Ok = (Directory.IsEmpty() || cIO::WriteAll(Fd, Directory.ToPtr(), static_cast<size_t>(Directory.Count()))) &&
             cIO::WriteAll(Fd, Record.ToPtr(), static_cast<size_t>(Record.Count()));
    }
    if (!CommitTempFile(Fd, Temp.ToCharPtr(), Target.ToCharPtr(), Ok) || !Ok) {
        CoreWarning("Can't create zip archive \"%s\"", Target.ToCharPtr());
        return false;
    }
    SetFilePermissions(Target.ToCharPtr());
    return true;
}

bool cIO::ExtractZip(const char *ZipPath, const char *Folder, void (*Progress)(float)) {
    Init();
    const SourceZip Zip(EnsureAbsolutePath(ZipPath).ToCharPtr());
    if (!Zip.IsValid()) {
        CoreWarning("Can't open zip archive \"%s\"", ZipPath != nullptr ? ZipPath : "");
        return false;
    }
    double Total = 0;
    uint64_t Claimed = 0;
    // All names are checked before the first write, so one refused name leaves the disk untouched.
    for (int i = 0; i < Zip.GetEntryCount(); i++) {
        if (!IsSafeEntryName(Zip.GetEntryName(i))) {
            CoreWarning("Zip archive \"%s\" holds the unsafe name \"%s\"", Zip.GetPath().ToCharPtr(),
                        Zip.GetEntryName(i).ToCharPtr());
            return false;
        }
        Total += Zip.GetEntryHeader(i).UncompressedSize;
        Claimed += Zip.GetEntryHeader(i).UncompressedSize;
    }
    // Each entry is written only up to its recorded size, so the sum bounds what lands on disk.
    if (Claimed > MaxExtractBytes) {
        CoreWarning("Zip archive \"%s\" would unpack to %llu bytes, more than %llu", Zip.GetPath().ToCharPtr(),
                    static_cast<unsigned long long>(Claimed), static_cast<unsigned long long>(MaxExtractBytes));
        return false;
    }
    if (Total <= 0) {
        Total = 1;
    }
    // The target under the default folder lands in the write folder, as every save does.
    cStr Root = EnsureAbsolutePath(Folder);
    ReplaceReadPath(&Root);
    Root.BackSlashesToSlashes();
    // No trailing slash, since targets are formed as Root, "/" and Name.
    Root.TrimEnd("/");
    if (!CreateRoot(Root)) {
        CoreWarning("Can't create folder \"%s\"", Root.ToCharPtr());
        return false;
    }
    // Asked only after CreateRoot, because the query needs an existing folder.
    if (Claimed > cIO::GetFolderFreeBytes(Root.ToCharPtr())) {
        CoreWarning("Zip archive \"%s\" needs %llu bytes, more than \"%s\" has free", Zip.GetPath().ToCharPtr(),
                    static_cast<unsigned long long>(Claimed), Root.ToCharPtr());
        return false;
    }
    double Done = 0;
    for (int i = 0; i < Zip.GetEntryCount(); i++) {
        const cStr &Name = Zip.GetEntryName(i);
        // A link is skipped but still counted in Done, so the progress adds up at the end.
        if (Zip.IsLink(i)) {
            CoreWarning("Skipped the link \"%s\" of zip archive \"%s\"", Name.ToCharPtr(), Zip.GetPath().ToCharPtr());
        } else {
            cStr Target(Root);
            Target.Append('/');
            Target.Append(Name);
            Target.BackSlashesToSlashes();
            // Folders first: the temporary file is made beside the target and needs its folder.
            // The first failure stops the unpacking, and entries already written remain.
            if (!CreateEntryFolders(Root, Name) || !ExtractOver(Zip, i, Target.ToCharPtr())) {
                CoreWarning("Can't save file \"%s\"", Target.ToCharPtr());
                return false;
            }
        }
        Done += Zip.GetEntryHeader(i).UncompressedSize;
        if (Progress != nullptr) {
            Progress(static_cast<float>(Done / Total));
        }
    }
    return true;
}

} // namespace comms

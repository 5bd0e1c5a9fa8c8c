/*
 * Hands out numeric handles for buffered binary files and keeps the open-file records behind them
 * in one process-wide table. RReset, RRewrite and RAppend all go through Open, which picks the
 * path, opens the stream and registers the record; the read, write, seek and size calls look the
 * record up again through Find. RClose takes the record out of the table before it closes the
 * stream, and for a rewritten file it also commits the temporary copy. One mutex guards the table,
 * but records are used outside it, so calls on one handle must not overlap.
 */
#include "ClassEngine/Resfile.h"

#include "comms/core/cIO.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"

#include <climits>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned int InvalidHandle = 0xFFFFFFFFu;
constexpr unsigned int SlotBits = 16;
constexpr unsigned int SlotMask = (1u << SlotBits) - 1;
constexpr unsigned int GenerationMask = 0x7FFFu; // keeps handles clear of -1

struct OpenFile {
    FILE *Stream = nullptr;
    comms::cStr Target; // the file the caller named, after redirection
    comms::cStr Temp;   // RRewrite only: where the bytes go until RClose
    // Set by a short write and never cleared, so a later good write cannot hide the loss from
    // RClose.
    bool Failed = false;
};

// One record per slot, allocated once, so pointers to records stay valid while the table
// grows. A generation per slot keeps a stale handle from reaching a later file.
struct Slot {
    OpenFile *File = nullptr;
    unsigned int Generation = 0;
};

std::mutex &TableLock() {
    static std::mutex Lock;
    return Lock;
}

// Built on first use, so a file can be opened while other static objects are still being
// constructed. Callers hold TableLock while they touch the list.
comms::cList<Slot> &Table() {
    static comms::cList<Slot> Slots;
    return Slots;
}

// Takes the lowest free slot, or adds one when none is free. When it answers InvalidHandle the
// caller still owns File.
unsigned int Register(OpenFile *File) {
    std::lock_guard<std::mutex> Guard(TableLock());
    comms::cList<Slot> &Slots = Table();
    int Index = 0;
    while (Index < Slots.Count() && Slots[Index].File != nullptr) {
        Index++;
    }
    if (Index == Slots.Count()) {
        // The slot number has to fit in the low 16 bits, so the table stops at 65536 slots.
        if (Index > static_cast<int>(SlotMask)) {
            return InvalidHandle;
        }
        Slots.Add(Slot());
        if (Slots.Count() <= Index) {
            return InvalidHandle;
        }
    }
    Slots[Index].File = File;
    // Slot 2 at generation 3 gives 0x00030002; Find splits it the same way.
    return (Slots[Index].Generation << SlotBits) | static_cast<unsigned int>(Index);
}

OpenFile *Find(unsigned int Handle) {
    if (Handle == InvalidHandle) {
        return nullptr;
    }
    std::lock_guard<std::mutex> Guard(TableLock());
    comms::cList<Slot> &Slots = Table();
    const int Index = static_cast<int>(Handle & SlotMask);
    // After a close the slot's generation has moved on, so the old handle fails here even when the
    // slot holds a new file.
    if (Index >= Slots.Count() || Slots[Index].Generation != (Handle >> SlotBits)) {
        return nullptr;
    }
    return Slots[Index].File;
}

OpenFile *Unregister(unsigned int Handle) {
    // Find takes the lock itself and std::mutex is not recursive, so this call has to come before
    // the guard below.
    OpenFile *File = Find(Handle);
    if (File == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> Guard(TableLock());
    Slot &Entry = Table()[static_cast<int>(Handle & SlotMask)];
    Entry.File = nullptr;
    Entry.Generation = (Entry.Generation + 1) & GenerationMask;
    return File;
}

// A stream on a regular file only: folders, FIFOs and devices are refused.
FILE *OpenForReading(const comms::cStr &Path) {
    const int Fd = comms::cIO::OpenRegularFile(comms::cIO::MatchPathCase(Path.ToCharPtr()).ToCharPtr(), nullptr);
    // Once fdopen succeeds the stream owns the descriptor and fclose releases it; when it fails
    // the descriptor must be closed by hand.
    FILE *Stream = Fd >= 0 ? fdopen(Fd, "rb") : nullptr;
    if (Fd >= 0 && Stream == nullptr) {
        close(Fd);
    }
    return Stream;
}

unsigned int Open(const char *Path, char Mode) {
    if (Path == nullptr) {
        return InvalidHandle;
    }
    comms::cIO::Init();
    const comms::cStr Abs = comms::cIO::EnsureAbsolutePath(Path);
    comms::cStr Redirected(Abs);
    const bool Moved = comms::cIO::ReplaceReadPath(&Redirected);
    OpenFile *File = new OpenFile;
    if (File == nullptr) {
        return InvalidHandle;
    }
    if (Mode == 'r') {
        // The redirected copy wins; the path as given is tried when there was no redirection or
        // that copy cannot be opened.
        File->Stream = Moved ? OpenForReading(Redirected) : nullptr;
        if (File->Stream == nullptr) {
            File->Stream = OpenForReading(Abs);
        }
    } else {
        File->Target = comms::cIO::ResolveWritePath(Redirected.ToCharPtr(), true);
        // Appending works on the target itself and leaves Temp empty, which is how RClose knows
        // there is nothing to commit.
        if (Mode == 'a') {
            File->Stream = std::fopen(File->Target.ToCharPtr(), "ab");
        } else {
            const int Fd = comms::cIO::OpenTempFile(File->Target.ToCharPtr(), &File->Temp);
            File->Stream = Fd >= 0 ? fdopen(Fd, "wb") : nullptr;
            if (Fd >= 0 && File->Stream == nullptr) {
                close(Fd);
                unlink(File->Temp.ToCharPtr());
            }
        }
    }
    const unsigned int Handle = File->Stream != nullptr ? Register(File) : InvalidHandle;
    // Reached with no stream or with a full table. Only the second case still has a stream to
    // close and perhaps a temporary file to remove.
    if (Handle == InvalidHandle) {
        if (File->Stream != nullptr) {
            std::fclose(File->Stream);
            if (!File->Temp.IsEmpty()) {
                unlink(File->Temp.ToCharPtr());
            }
        }
        delete File;
    }
    return Handle;
}

} // namespace

unsigned int RReset(const char *Path) { return Open(Path, 'r'); }

unsigned int RRewrite(const char *Path) { return Open(Path, 'w'); }

unsigned int RAppend(const char *Path) { return Open(Path, 'a'); }

unsigned int RBlockRead(unsigned int Handle, void *Buffer, unsigned int Count) {
    OpenFile *File = Find(Handle);
    if (File == nullptr || Buffer == nullptr) {
        return 0;
    }
    return static_cast<unsigned int>(std::fread(Buffer, 1, Count, File->Stream));
}

unsigned int RBlockWrite(unsigned int Handle, void *Buffer, unsigned int Count) {
    OpenFile *File = Find(Handle);
    if (File == nullptr || Buffer == nullptr) {
        return 0;
    }
    const size_t n = std::fwrite(Buffer, 1, Count, File->Stream);
    if (n < Count) {
        File->Failed = true;
    }
    return static_cast<unsigned int>(n);
}

int RSeek(unsigned int Handle, int Offset) {
    OpenFile *File = Find(Handle);
    return File != nullptr ? std::fseek(File->Stream, Offset, SEEK_SET) : 0;
}

int RSeekFromCurrent(unsigned int Handle, int Offset) {
    OpenFile *File = Find(Handle);
    return File != nullptr ? std::fseek(File->Stream, Offset, SEEK_CUR) : 0;
}

int RFileSize(unsigned int Handle) {
    OpenFile *File = Find(Handle);
    if (File == nullptr) {
        return 0;
    }
    const off_t Here = ftello(File->Stream);
    // Seeking to the end also writes out buffered bytes, so data written through this handle but
    // not yet flushed is counted.
    if (Here < 0 || fseeko(File->Stream, 0, SEEK_END) != 0) {
        return 0;
    }
    const off_t End = ftello(File->Stream);
    fseeko(File->Stream, Here, SEEK_SET);
    // The result is an int, so a file of 3 GiB reports 2147483647.
    return End < 0 ? 0 : (End > INT_MAX ? INT_MAX : static_cast<int>(End));
}

int RClose(unsigned int Handle) {
    OpenFile *File = Unregister(Handle);
    if (File == nullptr) {
        return 0;
    }
    int Result = 0;
    if (File->Temp.IsEmpty()) {
        Result = std::fclose(File->Stream);
    } else {
        // Flush the stream's buffer first: a write that fails only now still counts.
        const bool Flushed = std::fflush(File->Stream) == 0 && !File->Failed;
        // The duplicate descriptor outlives fclose, so the commit can still reach the written file
        // after the stream is gone.
        const int Fd = dup(fileno(File->Stream));
        std::fclose(File->Stream);
        const bool Kept = Fd >= 0 && comms::cIO::CommitTempFile(Fd, File->Temp.ToCharPtr(), File->Target.ToCharPtr(), Flushed);
        if (Fd < 0) {
            unlink(File->Temp.ToCharPtr());
        }
        Result = Kept ? 0 : EOF;
    }
    // Target is filled only for rewriting and appending, so closing a file opened for reading
    // leaves its permissions alone.
    if (!File->Target.IsEmpty()) {
        comms::cIO::SetFilePermissions(File->Target.ToCharPtr());
    }
    delete File;
    return Result;
}

int IOresult() { return 0; }

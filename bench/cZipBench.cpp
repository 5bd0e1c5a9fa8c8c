// Reading every entry of an archive through the file hub, against libzip reading the same
// entries by name into a buffer of their size, at about 10 MB, 100 MB and 1 GB of entries
// (100 KB each). The archives are written at start in a temp folder; a size whose archive
// does not fit on the disk is skipped. Unzip to /dev/null is kept as a second reference.
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"

#include <benchmark/benchmark.h>
#include <sys/statvfs.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bytes of one entry before packing, 102400. Ten entries make 1,024,000 bytes, which is what one
// "megabyte" means in the sizes here.
constexpr int EntrySize = 100 * 1024;

// Appends the low Bytes bytes of Value, lowest first, as the zip format stores its numbers: Le(&s,
// 258, 2) appends 2 and then 1. Bytes may be at most 8, since a shift by 64 or more is undefined.
void Le(std::string *Out, uint64_t Value, int Bytes) {
    for (int i = 0; i < Bytes; i++) {
        Out->push_back(static_cast<char>(Value >> (8 * i)));
    }
}

// EntryName(10, 257) is "s10/2/257.txt", with a hundred entries to a folder. The size at the front
// keeps the names of different archives apart, which matters because all of them are added to the
// same file hub. Writer and readers must both take their names from here.
std::string EntryName(int Megabytes, int f) {
    return "s" + std::to_string(Megabytes) + "/" + std::to_string(f / 100) + "/" + std::to_string(f) + ".txt";
}

// An archive of Megabytes * 10 text-like entries, deflated at level 6 (the file hub's own
// packer uses level 9, which only makes the archive slower to build here).
struct Archive {
    std::string Path;
    int Count = 0;
    // Set only once the archive has been written and closed. It stays false when there is no room
    // or the file can't be opened, and the benchmarks then skip that size.
    bool Made = false;

    explicit Archive(const fs::path &Folder, int Megabytes) {
        Count = Megabytes * 10;
        Path = (Folder / ("bench" + std::to_string(Megabytes) + ".zip")).string();
        struct statvfs Info;
        // Space open to ordinary users, in bytes. A failed query counts as 0, which leads to the
        // skip below.
        const uint64_t Free = statvfs(Folder.c_str(), &Info) == 0 ? uint64_t(Info.f_bavail) * Info.f_frsize : 0;
        // Reckons with the unpacked size, more than the packed text needs. For 1000 the demand is
        // 1,048,576,000 + 1,073,741,824 bytes, a little under 2 GiB.
        if (Free < uint64_t(Megabytes) * 1024 * 1024 + (1u << 30)) {
            return; // leave a gigabyte to the others on the disk
        }
        FILE *Out = std::fopen(Path.c_str(), "wb");
        if (Out == nullptr) {
            return;
        }
        std::string Dir, Data, Packed, Local;
        uint64_t Offset = 0;
        // A fixed start makes the content the same on every run; x carries on from entry to entry,
        // so the entries differ from each other.
        uint32_t x = 1;
        for (int f = 0; f < Count; f++) {
            Data.clear();
            while (static_cast<int>(Data.size()) < EntrySize) {
                x = x * 1664525u + 1013904223u;
                // Words run from "word0" to "word4095". The low three bits of x go through all
                // eight values in turn, so every eighth word ends a line.
                Data += "word" + std::to_string(x >> 20) + ((x & 7) == 0 ? "\n" : " ");
            }
            // The last word usually runs over the limit; cutting it gives each entry exactly the
            // size that the headers and the byte rates assume.
            Data.resize(EntrySize);
            z_stream s{};
            // Negative window bits ask zlib for a raw deflate stream. A zip entry holds just that,
            // without the zlib header and checksum.
            deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            // With room for the worst case, the single Z_FINISH call below can complete the
            // stream; total_out then gives the real length to trim to.
            Packed.resize(deflateBound(&s, Data.size()));
            s.next_in = reinterpret_cast<Bytef *>(Data.data());
            s.avail_in = static_cast<uInt>(Data.size());
            s.next_out = reinterpret_cast<Bytef *>(Packed.data());
            s.avail_out = static_cast<uInt>(Packed.size());
            deflate(&s, Z_FINISH);
            Packed.resize(s.total_out);
            deflateEnd(&s);
            // Taken over the unpacked data, as the zip format asks, so that a reader can check
            // what it has unpacked.
            const uint32_t Crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(Data.data()), EntrySize));
            const std::string Name = EntryName(Megabytes, f);
            // Both headers: version, no flags, deflated, no time, the CRC and both sizes.
            auto Common = [&](std::string *To) {
                Le(To, 20, 2);
                // Eight bytes at once: 0 0 for the flags, 8 0 for the method, then four zeros for
                // time and date.
                Le(To, 8 << 16, 8);
                Le(To, Crc, 4);
                Le(To, Packed.size(), 4);
                Le(To, EntrySize, 4);
                Le(To, Name.size(), 2);
            };
            Local.clear();
            Le(&Local, 0x04034B50, 4);
            Common(&Local);
            // Length of the extra field, which ends the 30 fixed bytes of the local header; the
            // name and the packed data follow directly.
            Le(&Local, 0, 2);
            Local += Name;
            std::fwrite(Local.data(), 1, Local.size(), Out);
            std::fwrite(Packed.data(), 1, Packed.size(), Out);
            Le(&Dir, 0x02014B50, 4);
            Le(&Dir, 20, 2);
            Common(&Dir);
            Dir.append(12, '\0'); // extra, comment, disk, attributes
            // Where this entry's local header starts, so Offset may only advance after this line.
            // The first entry has 0; the second has 30 bytes plus the first name plus the first
            // packed size.
            Le(&Dir, Offset, 4);
            Dir += Name;
            Offset += Local.size() + Packed.size();
        }
        std::string End;
        Le(&End, 0x06054B50, 4);
        Le(&End, 0, 4);
        Le(&End, static_cast<uint64_t>(Count), 2);
        Le(&End, static_cast<uint64_t>(Count), 2);
        Le(&End, Dir.size(), 4);
        // After the loop Offset is the sum of all entries, which is where the directory begins.
        // The largest archive has 10000 entries and about 1 GB, so the 16-bit counts and 32-bit
        // offsets are wide enough.
        Le(&End, Offset, 4);
        Le(&End, 0, 2);
        std::fwrite(Dir.data(), 1, Dir.size(), Out);
        std::fwrite(End.data(), 1, End.size(), Out);
        Made = std::fclose(Out) == 0;
        if (Made) {
            // The hub finds entries by name alone, so the archive has to be added before
            // BM_HubReadsEveryEntry asks for one.
            comms::cIO::AddSourceZip(Path.c_str());
        }
    }
};

struct Archives {
    fs::path Folder;
    std::map<int, std::unique_ptr<Archive>> BySize;
    Archives() {
        const char *Base = std::getenv("PELM_BENCH_DIR");
        // mkdtemp replaces the six X in place, so it needs a writable buffer of its own.
        // PELM_BENCH_DIR can point to a disk with more room.
        std::string Template = std::string(Base != nullptr ? Base : "/tmp") + "/pelm_zipbench_XXXXXX";
        Folder = mkdtemp(Template.data());
    }
    ~Archives() { fs::remove_all(Folder); }
    const Archive &Get(int Megabytes) {
        // Each size is built on its first request and kept, also when it could not be made, so a
        // failed size is not tried again. The benchmark library may call a function several times
        // to settle on a number of rounds, and this keeps the building out of the repeats.
        std::unique_ptr<Archive> &a = BySize[Megabytes];
        if (a == nullptr) {
            a = std::make_unique<Archive>(Folder, Megabytes);
        }
        return *a;
    }
};

Archives &Shared() {
    // Made at the first use and destroyed at normal program exit, which removes the folder with
    // all archives.
    static Archives a;
    return a;
}

void BM_HubReadsEveryEntry(benchmark::State &State) {
    const int Megabytes = static_cast<int>(State.range(0));
    const Archive &a = Shared().Get(Megabytes);
    if (!a.Made) {
        State.SkipWithError("no room on the disk for the archive");
        return;
    }
    std::vector<std::string> Names;
    for (int f = 0; f < a.Count; f++) {
        Names.push_back(EntryName(Megabytes, f));
    }
    comms::cFile File;
    for (auto _ : State) {
        int64_t Bytes = 0;
        for (const std::string &Name : Names) {
            if (!comms::cIO::LoadFile(Name.c_str(), &File, true)) {
                State.SkipWithError("entry missing");
                // After SkipWithError the loop must be left at once, hence the return.
                return;
            }
            Bytes += File.GetSize();
        }
        benchmark::DoNotOptimize(Bytes);
    }
    // Counts unpacked bytes, as the other two readers do: 100 * 102400 for each round at size 10.
    State.SetBytesProcessed(State.iterations() * int64_t(a.Count) * EntrySize);
}

void BM_LibzipReadsEveryEntry(benchmark::State &State) {
    const int Megabytes = static_cast<int>(State.range(0));
    const Archive &a = Shared().Get(Megabytes);
    if (!a.Made) {
        State.SkipWithError("no room on the disk for the archive");
        return;
    }
    std::vector<std::string> Names;
    for (int f = 0; f < a.Count; f++) {
        Names.push_back(EntryName(Megabytes, f));
    }
    std::vector<unsigned char> Buffer;
    for (auto _ : State) {
        // Opened once per round, as the hub reads its directory once.
        int Error = 0;
        zip_t *Zip = zip_open(a.Path.c_str(), ZIP_RDONLY, &Error);
        if (Zip == nullptr) {
            State.SkipWithError("libzip can't open the archive");
            return;
        }
        int64_t Bytes = 0;
        for (const std::string &Name : Names) {
            zip_stat_t Info;
            zip_file_t *Entry = nullptr;
            if (zip_stat(Zip, Name.c_str(), 0, &Info) == 0) {
                Buffer.resize(Info.size);
                Entry = zip_fopen(Zip, Name.c_str(), 0);
            }
            // Entry is tested first: it is null if the lookup failed, and Info then holds nothing
            // usable. A short read counts as a failure too.
            if (Entry == nullptr || zip_fread(Entry, Buffer.data(), Info.size) != static_cast<zip_int64_t>(Info.size)) {
                State.SkipWithError("libzip can't read an entry");
                zip_close(Zip);
                return;
            }
            zip_fclose(Entry);
            Bytes += static_cast<int64_t>(Info.size);
        }
        // Frees the archive without trying to write anything back; it was only read.
        zip_discard(Zip);
        benchmark::DoNotOptimize(Bytes);
    }
    State.SetBytesProcessed(State.iterations() * int64_t(a.Count) * EntrySize);
}

void BM_UnzipToNull(benchmark::State &State) {
    const Archive &a = Shared().Get(static_cast<int>(State.range(0)));
    if (!a.Made) {
        State.SkipWithError("no room on the disk for the archive");
        return;
    }
    // With -p the entries go to standard output, so no files are written. The time includes
    // starting the shell and unzip.
    const std::string Command = "unzip -p '" + a.Path + "' > /dev/null";
    for (auto _ : State) {
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError("unzip failed or missing");
            return;
        }
    }
    State.SetBytesProcessed(State.iterations() * int64_t(a.Count) * EntrySize);
}

// Sizes in megabytes; the same archive serves all three readers.
void Sizes(benchmark::internal::Benchmark *b) { b->Arg(10)->Arg(100)->Arg(1000); }

BENCHMARK(BM_HubReadsEveryEntry)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibzipReadsEveryEntry)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time is needed here because the work happens in a child process, which the CPU time of this
// one doesn't show.
BENCHMARK(BM_UnzipToNull)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

#include "app/core/LeakRegistry.h"

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"

#include <execinfo.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <new>

void (*LeakWalkProbe)(int) = nullptr;

namespace {

constexpr int RecordsPerBlock = 2048;
using Registry = uni_hash<MemStack, LeakAddress, 237983, RecordsPerBlock>;
using SeekHash = uni_hash<LeakSeek, unsigned int, 100000, 4096>;

// Return addresses kept per call stack for its description.
constexpr int StackDepth = 16;
struct StackFrames {
    int Count;
    void *Frames[StackDepth];
};
using StackTable = uni_hash<StackFrames, unsigned int, 4093, 64>;

// The registry: made by the first AddPtr and kept for the run; changed only under apmtx.
Registry *CallStack = nullptr;
// The frames of every call stack seen, for the report's descriptions; under apmtx too.
StackTable *Stacks = nullptr;
// Set while PrintLeaks holds the registry: calls that start meanwhile return without effect.
std::atomic<bool> DisableAdd{false};
// The spin lock over the registry: 0 free, 1 held.
volatile unsigned char apmtx = 0;
// Set while this thread is inside the registry, so that allocations made there (tracked by a
// caller's allocator) do not come back in.
thread_local bool t_Inside = false;

// The highest size class: 4^15 = 1,073,741,824 names the last report file.
constexpr int ClassCount = 16;
constexpr int MaxGroups = 1000000;

// Takes the lock; false (not taken) as soon as PrintLeaks holds the registry, so that no call
// waits for a report to end.
bool LockUnlessDisabled() {
    int Pauses = 1;
    for (;;) {
        if (DisableAdd.load(std::memory_order_acquire)) {
            return false;
        }
        unsigned char Expected = 0;
        if (__atomic_compare_exchange_n(&apmtx, &Expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
            if (!DisableAdd.load(std::memory_order_acquire)) {
                return true;
            }
            __atomic_store_n(&apmtx, 0, __ATOMIC_RELEASE);
            return false;
        }
        if (Pauses <= 16) {
            for (int i = 0; i < Pauses; i++) {
                __builtin_ia32_pause();
            }
            Pauses *= 2;
        } else {
            sched_yield();
        }
    }
}

void LockAlways() {
    unsigned char Expected = 0;
    while (!__atomic_compare_exchange_n(&apmtx, &Expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        Expected = 0;
        sched_yield();
    }
}

void Unlock() { __atomic_store_n(&apmtx, 0, __ATOMIC_RELEASE); }

// The return addresses from AddPtr's caller outward. Not inlined, so that the frames to skip
// (this function and AddPtr) are always two.
__attribute__((noinline)) StackFrames CaptureStack() {
    void *All[StackDepth + 2];
    const int n = backtrace(All, StackDepth + 2);
    StackFrames s{};
    for (int i = 2; i < n; i++) {
        s.Frames[s.Count++] = All[i];
    }
    return s;
}

// FNV-1a over the addresses; 0 for an empty stack.
unsigned int StackID(const StackFrames &s) {
    if (s.Count == 0) {
        return 0;
    }
    uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < s.Count; i++) {
        const uint64_t a = uint64_t(reinterpret_cast<uintptr_t>(s.Frames[i]));
        for (int b = 0; b < 8; b++) {
            h = (h ^ ((a >> (8 * b)) & 0xFF)) * 1099511628211ull;
        }
    }
    return unsigned(h ^ (h >> 32));
}

// One line per frame, as the C library names them; empty for an unknown identifier.
comms::cStr StackText(unsigned int ID) {
    comms::cStr Text;
    const StackFrames *s = Stacks != nullptr ? Stacks->get(ID) : nullptr;
    if (s == nullptr || s->Count == 0) {
        return Text;
    }
    char **Names = backtrace_symbols(const_cast<void *const *>(s->Frames), s->Count);
    for (int i = 0; i < s->Count; i++) {
        if (Names != nullptr) {
            Text.Append(Names[i]);
        } else {
            Text.AppendFormat("%p", s->Frames[i]);
        }
        if (i + 1 < s->Count) {
            Text.Append("\n");
        }
    }
    std::free(Names);
    return Text;
}

comms::cStr ReportName(int Class) { return comms::cStr::Format("leaks_%07d.txt", 1 << (2 * Class)); }

// The number of times total / 1024 divides by 4 before it reaches 0, kept within the files.
int SizeClass(int64_t Total) {
    int k = 0;
    for (int64_t q = Total / 1024; q > 0 && k < ClassCount - 1; q /= 4) {
        k++;
    }
    return k;
}

bool Append(const char *Name, const comms::cStr &Text) {
    return comms::cIO::SaveFile(Name, Text.ToCharPtr(), static_cast<unsigned long>(Text.Length()), true, false);
}

} // namespace

void AddPtr(unsigned char *Block, int Size) {
    if (t_Inside || DisableAdd.load(std::memory_order_acquire)) {
        return;
    }
    t_Inside = true;
    const StackFrames Frames = CaptureStack();
    const unsigned int ID = StackID(Frames);
    if (LockUnlessDisabled()) {
        if (CallStack == nullptr) {
            CallStack = new (std::nothrow) Registry;
        }
        if (Stacks == nullptr) {
            Stacks = new (std::nothrow) StackTable;
        }
        if (CallStack != nullptr) {
            CallStack->add_quick(LeakAddress{reinterpret_cast<uintptr_t>(Block)}, MemStack{Size, int(ID)});
        }
        if (Stacks != nullptr && Stacks->get(ID) == nullptr) {
            Stacks->add(ID, Frames);
        }
        Unlock();
    }
    t_Inside = false;
}

void RemPtr(unsigned char *Block) {
    if (t_Inside || DisableAdd.load(std::memory_order_acquire)) {
        return;
    }
    t_Inside = true;
    if (LockUnlessDisabled()) {
        if (CallStack != nullptr) {
            CallStack->del(LeakAddress{reinterpret_cast<uintptr_t>(Block)}, -1);
        }
        Unlock();
    }
    t_Inside = false;
}

void PrintLeaks() {
    if (t_Inside) {
        return;
    }
    t_Inside = true;
    DisableAdd.store(true, std::memory_order_release);
    LockAlways();

    for (int k = 0; k < ClassCount; k++) {
        comms::cIO::RemoveFile(ReportName(k).ToCharPtr());
    }
    comms::cIO::RemoveFile("leaks.txt");

    int Blocks[ClassCount] = {};
    int Groups[ClassCount] = {};
    int64_t Bytes[ClassCount] = {};
    int64_t TotalBlocks = 0, TotalBytes = 0;
    int Highest = 0, Written = 0;

    if (CallStack != nullptr) {
        using Rec = Registry::temp_s;
        // Entered from the highest index down, so that each call stack's chain lists its blocks
        // in index order: first registered first, where no block removed before took its record.
        SeekHash Seek;
        const int Slots = CallStack->blocks.Count() * RecordsPerBlock;
        for (int i = Slots - 1; i >= 0; i--) {
            Rec *r = CallStack->elem_rec(i);
            if (r != nullptr) {
                Seek.add_quick(unsigned(r->value.StackID), LeakSeek{r, r->key.Address});
            }
        }
        if (LeakWalkProbe != nullptr) {
            LeakWalkProbe(CallStack->elem_count());
        }
        hash_context Next;
        DynArray<Rec *, 15> Group;
        for (int g = 0; g < MaxGroups; g++) {
            Rec *First = CallStack->next_key(Next);
            if (First == nullptr) {
                break;
            }
            const unsigned int ID = unsigned(First->value.StackID);
            Group.Clear();
            Group.Add(First);
            hash_context c;
            Seek.start_scan(ID, c);
            while (LeakSeek *s = Seek.next(c)) {
                if (s->Record != First) {
                    Group.Add(static_cast<Rec *>(s->Record));
                }
            }
            int64_t Total = 0;
            for (int i = 0; i < Group.Count(); i++) {
                Total += Group[i]->value.Size;
            }
            const int k = SizeClass(Total);
            comms::cStr Text = comms::cStr::Format("##%04d-----------\n%d leaks, %lld bytes, consists of:", Written + 1,
                                                   Group.Count(), (long long)Total);
            for (int i = 0; i < Group.Count(); i++) {
                Text.AppendFormat("%d ", Group[i]->value.Size);
            }
            Text.Append("\n");
            Text.Append(StackText(ID));
            Text.Append("\n");
            if (Append(ReportName(k).ToCharPtr(), Text)) {
                Written++;
                Bytes[k] += Total;
                Blocks[k] += Group.Count();
                Groups[k]++;
                Highest = k > Highest ? k : Highest;
            }
            TotalBlocks += Group.Count();
            TotalBytes += Total;
            for (int i = 0; i < Group.Count(); i++) {
                const LeakAddress Key = Group[i]->key;
                const MemStack Value = Group[i]->value;
                CallStack->del_elm(Key, Value);
            }
        }
        // A registry the report emptied starts again from its first record, so that blocks
        // removed before do not decide the order of the next report's groups.
        if (CallStack->elem_count() == 0) {
            CallStack->reset();
        }
    }

    DisableAdd.store(false, std::memory_order_release);
    Unlock();

    comms::cStr Summary =
        comms::cStr::Format("\nLeaks: %lld, %lld k\n", (long long)TotalBlocks, (long long)(TotalBytes / 1000));
    for (int k = 0; k <= Highest; k++) {
        Summary.AppendFormat("%s : pointers: %d, subsets: %d, size: %lld\n", ReportName(k).ToCharPtr(), Blocks[k],
                             Groups[k], (long long)Bytes[k]);
    }
    Append("leaks.txt", Summary);
    t_Inside = false;
}

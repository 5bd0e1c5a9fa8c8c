/*
 * Compresses a block of bytes of known size into one zlib stream, following zlib's lazy matching
 * at level 6 while spreading the costly match searches over threads. The caller feeds bytes with
 * Put; searcher threads parse 256 KB segments ahead and record the searches they make. One replay
 * then walks the data in order, takes its matches from those records or searches itself, and codes
 * the blocks. One mutex and one condition variable tie the three sides together through the count
 * of bytes put, the next segment to take and the segments released. Finish needs exactly the
 * announced number of bytes and hands over the stream.
 */
#include "comms/image/cLazyDeflate.h"

#include "comms/core/cThreadStart.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include <zlib.h>

namespace comms {

namespace {

// zlib's constants for a 32 KB window, memLevel 8 and level 6.
const int WSize = 32768;
// The window size is a power of two, so masking a position with this gives its slot in the Prev
// ring.
const int WMask = WSize - 1;
const int WindowSize = 2 * WSize;
const int MinMatch = 3;
const int MaxMatch = 258;
// This is 262 bytes: a longest match plus the three bytes to hash at the position after it.
// MaxDist is therefore 32506, not the full 32768.
const int MinLookahead = MaxMatch + MinMatch + 1;
const int MaxDist = WSize - MinLookahead;
const int HashMask = (1 << 15) - 1;
const int GoodLength = 8;
const int MaxLazy = 16;
const int NiceLength = 128;
const int MaxChain = 128;
const int TooFar = 4096;
// A block closes when its symbol list reaches this count of 16383, whatever number of bytes those
// symbols cover.
const size_t BlockSymbols = (size_t(1) << 14) - 1;

const int Literals = 256;
const int LengthCodes = 29;
const int LCodes = Literals + 1 + LengthCodes;
const int DCodes = 30;
const int BlCodes = 19;
// Room for the leaves and inner nodes of the largest tree: 286 leaves need 285 inner nodes, and
// slot 0 of the heap stays unused.
const int HeapSize = 2 * LCodes + 1;
const int MaxBits = 15;
const int MaxBlBits = 7;
const int EndBlock = 256;
const int Rep3To6 = 16;
const int RepZero3To10 = 17;
const int RepZero11To138 = 18;

const int ExtraLBits[LengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int ExtraDBits[DCodes] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const int ExtraBlBits[BlCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
// The order in which the lengths of the bit-length codes are sent. Lengths rarely in use stand
// last, so BuildBlTree can cut off a tail of zeros.
const int BlOrder[BlCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
const int LengthBase[LengthCodes] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int DistBase[DCodes] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                              193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};

// Huffman codes go out with their highest bit first, while SendBits fills from the lowest, so
// codes are kept mirrored: 110 of length 3 becomes 011.
unsigned Reverse(unsigned Code, int Len) {
    unsigned r = 0;
    for (int i = 0; i < Len; i++, Code >>= 1) {
        r = (r << 1) | (Code & 1);
    }
    return r;
}

// Lookup tables from lengths and distances to their codes, together with the fixed Huffman codes
// of deflate. They depend on constants alone and are not changed after construction.
struct CodeTables {
    uint8_t LengthCode[256];  // match length - 3 -> length code
    uint8_t DistCode[WSize];  // distance - 1 -> distance code
    uint16_t StaticLCode[288];
    uint8_t StaticLLen[288];
    uint8_t StaticDLen[DCodes];
    uint16_t StaticDCode[DCodes];

    CodeTables() {
        for (int c = 0; c < LengthCodes; c++) {
            // The ascending order matters. Code 27 starts at 227 and its five extra bits fill the
            // entries 224 to 255; code 28 then takes entry 255 back, so length 258 gets its own
            // code without extra bits.
            for (int n = 0; n < (1 << ExtraLBits[c]) && LengthBase[c] - MinMatch + n < 256; n++) {
                LengthCode[LengthBase[c] - MinMatch + n] = static_cast<uint8_t>(c);
            }
        }
        for (int c = 0; c < DCodes; c++) {
            // The ranges join without gaps: code 4 covers the distances 5 and 6, and the last code
            // ends at 24577 + 8191 = 32768, the final entry.
            for (int n = 0; n < (1 << ExtraDBits[c]); n++) {
                DistCode[DistBase[c] - 1 + n] = static_cast<uint8_t>(c);
            }
        }
        int Count[MaxBits + 1] = {};
        for (int n = 0; n < 288; n++) {
            StaticLLen[n] = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
            Count[StaticLLen[n]]++;
        }
        unsigned Next[MaxBits + 1] = {};
        unsigned Code = 0;
        // Gives the first code of each length. With 24 codes of 7 bits, 152 of 8 and 112 of 9, the
        // starts are 0 for 7 bits, 48 for 8 and 400 for 9.
        for (int Bits = 1; Bits <= MaxBits; Bits++) {
            Code = (Code + unsigned(Count[Bits - 1])) << 1;
            Next[Bits] = Code;
        }
        for (int n = 0; n < 288; n++) {
            StaticLCode[n] = static_cast<uint16_t>(Reverse(Next[StaticLLen[n]]++, StaticLLen[n]));
        }
        for (int n = 0; n < DCodes; n++) {
            StaticDLen[n] = 5;
            StaticDCode[n] = static_cast<uint16_t>(Reverse(unsigned(n), 5));
        }
    }
};

// Built on the first call. The language makes the initialisation of a local static safe when
// several threads arrive together.
const CodeTables &Codes() {
    static const CodeTables Tables;
    return Tables;
}

// Reads three bytes, so callers must have that many left. Different triples can share a value, but
// with the first two bytes equal an equal hash means an equal third byte; TailLongest relies on
// this.
inline unsigned Hash3(const unsigned char *p) { return ((unsigned(p[0]) << 10) ^ (unsigned(p[1]) << 5) ^ p[2]) & HashMask; }

// Copying with memcpy allows a load from an unaligned address.
inline uint64_t Load64(const unsigned char *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint16_t Load16(const unsigned char *p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bytes a and b have in common, at most Max; both may be read up to 7 bytes past Max.
inline int Common(const unsigned char *a, const unsigned char *b, int Max) {
    // The lowest set bit of the XOR lies in the first differing byte on a little-endian machine:
    // bit 26 means three equal bytes. The cap matters because the difference may lie beyond Max.
    for (int i = 0; i < Max; i += 8) {
        const uint64_t x = Load64(a + i) ^ Load64(b + i);
        if (x != 0) {
            return std::min(Max, i + __builtin_ctzll(x) / 8);
        }
    }
    return Max;
}

// A search result: length (0 for none reaching 3) in 9 bits, distance above it.
const uint32_t LengthMask = 511;
// Distances up to 32506 take 15 bits, so they fill bits 9 to 23 and leave bit 24 to HeadAtEdge.
const int DistShift = 9;
// Set when the hash head lies exactly MaxDist back on a multiple of 32 KB: zlib sees no head
// there when its window slid at that very position.
const uint32_t HeadAtEdge = 1u << 24;
// A recorded search: the length it had to beat, no head in reach (good for either chain
// length), or one walked with the short chain. The position within its segment sits in the
// high word.
const int BeatShift = 25;
// Beat is at most 15 when a search is made, so it fits in bits 25 to 28, clear of these two flags.
const uint64_t NoHead = 1u << 30;
const uint64_t ShortChain = 1u << 31;

// Length 9 at distance 100 packs to 100 * 512 + 9 = 51209.
inline uint32_t Pack(int Len, size_t Dist) {
    return Len >= MinMatch ? uint32_t(Len) | uint32_t(Dist) << DistShift : 0;
}

// Position 0 is refused along with -1, because zlib uses 0 as its mark for an empty chain.
inline bool HeadUsable(size_t P, int32_t Head) { return Head > 0 && P - size_t(Head) <= size_t(MaxDist); }

// An example is P = 65274 with Head = 32768. If the window slid at P, that head sits at offset 0,
// which zlib reads as none, and Slow must then ignore the result.
inline uint32_t Edge(size_t P, int32_t Head) {
    return size_t(Head) == P - MaxDist && (Head & WMask) == 0 ? HeadAtEdge : 0;
}

// What zlib's longest_match finds at P walking Chain candidates from Cur for a match longer
// than Beat: the first candidate of greatest length, the walk ending at the first one
// reaching NiceLength; 0 when none is longer than Beat. A found match is the answer for any
// smaller Beat too, and "none" for any greater one. All of P's 258 bytes are data.
uint32_t Walk(const unsigned char *Data, size_t Total, size_t P, int32_t Cur, const uint16_t *Prev, int Chain, int Beat) {
    // Near the end of the data the longest possible match shrinks to the bytes left.
    const unsigned char *Scan = Data + P;
    const int Max = int(std::min<size_t>(MaxMatch, Total - P));
    // A chain link must lie strictly above this limit, while the first candidate may lie exactly
    // on it, since HeadUsable allows a distance equal to MaxDist.
    const int64_t Limit = P > size_t(MaxDist) ? int64_t(P) - MaxDist : 0;
    const uint16_t Start2 = Load16(Scan);
    int Best = Beat;
    size_t BestDist = 0;
    for (int n = 1;; n++) {
        const unsigned char *Match = Data + Cur;
        // A cheap test before the full comparison: a match longer than Best must agree at offsets
        // Best - 1 and Best as well as in its first two bytes. Beat is at least 2, so no load
        // starts before the match.
        if (Best < Max && Load16(Match + Best - 1) == Load16(Scan + Best - 1) && Load16(Match) == Start2) {
            const int Len = Common(Scan, Match, Max);
            // The strict comparison keeps the nearest of several equally long matches, because the
            // chain runs from near to far.
            if (Len > Best) {
                Best = Len;
                BestDist = P - size_t(Cur);
                if (Len >= NiceLength) {
                    break;
                }
            }
        }
        // A NoLink value subtracts 65535, which lands below Limit and ends the walk without a test
        // of its own.
        Cur -= Prev[Cur & WMask];
        if (Cur <= Limit || n == Chain) {
            break;
        }
    }
    return BestDist != 0 ? Pack(Best, BestDist) : 0;
}

// zlib's hash chains over a run of positions: every position is inserted, in order.
struct Chains {
    // The latest position inserted for each hash, or -1 when there is none.
    std::vector<int32_t> Head = std::vector<int32_t>(HashMask + 1, -1);
    // Each position's distance back to the one before it on its chain; NoLink when none is
    // within 64 KB (the walks stop 32 KB back), so the array stays as small as zlib's.
    std::vector<uint16_t> Prev = std::vector<uint16_t>(WSize, NoLink);
    static constexpr uint16_t NoLink = 0xffff;
    size_t Next = 0; // the next position to insert

    // Puts Next beyond every real position, so the following HeadAt clears the heads and starts
    // afresh. The arrays can thus serve another segment without a new allocation.
    void Forget() { Next = SIZE_MAX; }

    // Inserts every position up to P (restarting 32 KB back after a longer gap) and answers
    // P's hash head, -1 for none.
    int32_t HeadAt(const unsigned char *Data, size_t Total, size_t P) {
        // Positions should be asked for in rising order. Going back, or asking twice for the same
        // one, also restarts the chains. Going 32 KB back is enough because no match reaches
        // further than MaxDist.
        if (P - Next > size_t(WSize) || Next > P) {
            std::fill(Head.begin(), Head.end(), -1);
            Next = P > size_t(WSize) ? P - WSize : 0;
        }
        // Catches up on positions that a match or an answered search skipped, stopping where fewer
        // than three bytes remain to hash.
        for (; Next < P && Next + 2 < Total; Next++) {
            Insert(Data, Next);
        }
        // P is inserted last and the head from before it is returned, so a position is never
        // offered as its own match. P itself needs three bytes of data.
        Next = P + 1;
        return Insert(Data, P);
    }

    int32_t Insert(const unsigned char *Data, size_t q) {
        const unsigned h = Hash3(Data + q);
        const int32_t Before = Head[h];
        // The link is stored as a distance, so it fits 16 bits however far into the data q lies.
        // Slots are reused after 32 KB, which is beyond the reach of a walk.
        Prev[q & WMask] = Before >= 0 && q - size_t(Before) < NoLink ? uint16_t(q - size_t(Before)) : NoLink;
        Head[h] = int32_t(q);
        return Before;
    }
};

// Runs zlib's lazy matcher over [Start, End) as if the stream began a little before Start,
// and records every search it makes (position, chain length, result) or every position it
// finds no head in reach. The replay's own parse meets this one within a few matches, so it
// finds nearly all its searches here; a record is right for any parse that searches there
// with that chain length.
size_t ParseSegment(const unsigned char *Data, size_t Total, bool Filtered, size_t Start, size_t End,
                    uint64_t *Out, Chains *c) {
    // The parse starts 2 KB early so that it has time to fall into step with the replay before
    // Start. Searches made in this stretch are not recorded.
    const size_t LeadIn = 2048;
    size_t P = Start > LeadIn ? Start - LeadIn : 0;
    c->Forget();
    int MatchLength = MinMatch - 1;
    size_t MatchStart = 0;
    size_t Count = 0;
    // Positions with fewer than 262 bytes after them are left out, because the replay searches
    // those in its own window.
    while (P < End && P + MinLookahead <= Total) {
        const int PrevLength = MatchLength;
        MatchLength = MinMatch - 1;
        const int32_t Head = c->HeadAt(Data, Total, P);
        // A previous match of 16 or more is taken without looking for a better one, so there is no
        // search to record.
        if (PrevLength < MaxLazy) {
            uint64_t Record = NoHead;
            if (HeadUsable(P, Head)) {
                const bool Short = PrevLength >= GoodLength;
                const int Beat = std::max(PrevLength, MinMatch - 1);
                const uint32_t R = Walk(Data, Total, P, Head, c->Prev.data(), Short ? MaxChain / 4 : MaxChain, Beat);
                Record = R | Edge(P, Head) | uint64_t(Beat) << BeatShift | (Short ? ShortChain : 0);
                const int Len = int(R & LengthMask);
                if (Len > PrevLength) {
                    MatchLength = Len;
                    MatchStart = P - ((R >> DistShift) & 0x7fff);
                } else {
                    // A search that finds nothing longer reports the previous length, as zlib's
                    // does. The test further down then settles on the previous match.
                    MatchLength = PrevLength;
                }
                // Drops a match not worth its distance code: of length 5 or less when Filtered,
                // otherwise of length 3 and more than 4096 back. DropShort applies the same rule;
                // if the two differed, the parses would drift apart and more searches would be
                // repeated.
                if (MatchLength <= 5 && (Filtered || (MatchLength == MinMatch && P - MatchStart > size_t(TooFar)))) {
                    MatchLength = MinMatch - 1;
                }
            }
            if (P >= Start) {
                Out[Count++] = Record | uint64_t(P - Start) << 32;
            }
        }
        // A literal or a deferred choice both move one byte on.
        if (PrevLength >= MinMatch && MatchLength <= PrevLength) {
            P += size_t(PrevLength) - 1;
            MatchLength = MinMatch - 1;
        } else {
            P++;
        }
    }
    return Count;
}

// One Huffman tree. The arrays have room for inner nodes, numbered after the symbols, and Dad
// links a node to its parent. MaxCode is the highest symbol in use and bounds what is sent.
struct Tree {
    unsigned Freq[HeapSize];
    unsigned Code[HeapSize];
    unsigned Dad[HeapSize];
    unsigned Len[HeapSize];
    int MaxCode = 0;
};

// What sets the three alphabets apart for BuildTree. Symbols from ExtraBase on carry the extra
// bits listed in Extra.
struct TreeShape {
    const uint8_t *StaticLen; // null for the bit-length tree
    const int *Extra;
    int ExtraBase;
    int Elems;
    int MaxLength;
};

} // namespace

// Everything the caller, the searchers and the replay share. Mutex guards Avail, NextSegment,
// Released, SlotSegment and Stop. Data below Avail no longer changes, so it is read without the
// lock. A slot's records may be read once SlotSegment names their segment.
struct cLazyDeflate::State {
    size_t Total = 0;
    // The amount of input one deflate call is taken to hold. It decides where the replay's window
    // fills stop.
    size_t Step = 0;
    bool Filtered = true;
    std::unique_ptr<unsigned char[]> Data;
    size_t Segments = 0;
    size_t Slots = 1;
    std::unique_ptr<uint64_t[]> Found;  // each slot's records
    std::vector<size_t> FoundCount;      // records in each slot
    std::vector<int64_t> SlotSegment;    // the segment each slot holds parsed, -1 for none

    std::mutex Mutex;
    std::condition_variable Changed;
    size_t Avail = 0;       // bytes put so far
    size_t NextSegment = 0; // the next segment a searcher takes
    size_t Released = 0;    // segments the replay no longer needs
    bool Stop = false;
    bool Replayed = false;
    bool Ok = false;
    std::vector<unsigned char> Out;

    std::vector<std::thread> Searchers;
    std::thread Replayer;

    // Bytes a parse of segment s reads (its matches and 8-byte loads past them).
    size_t Needed(size_t s) const { return std::min(Total, (s + 1) * SegmentBytes() + MaxMatch + 8); }
    // This is 262144 bytes. A slot has one entry per byte, and a parse makes at most one record
    // per position, so a slot cannot overflow.
    static size_t SegmentBytes() { return size_t(1) << 18; }
    uint64_t *SlotOf(size_t s) const { return Found.get() + (s % Slots) * SegmentBytes(); }

    // Runs without the lock. The caller must have claimed s by moving NextSegment past it, which
    // leaves this thread the sole writer of the slot.
    void Search(size_t s, Chains *c) {
        const size_t Start = s * SegmentBytes();
        FoundCount[s % Slots] =
            ParseSegment(Data.get(), Total, Filtered, Start, std::min(Total, Start + SegmentBytes()), SlotOf(s), c);
    }

    void SearchLoop() {
        std::unique_ptr<Chains> c;
        try {
            c.reset(new Chains);
        } catch (const std::bad_alloc &) {
            return; // the replay parses what no searcher takes
        }
        for (;;) {
            size_t s;
            {
                std::unique_lock<std::mutex> Lock(Mutex);
                // A segment is taken once its bytes have arrived and its slot is free. With 6
                // slots and Released at 3, segments up to 8 may start: segment 8 reuses slot 2,
                // whose segment 2 is finished with.
                Changed.wait(Lock, [&] {
                    return Stop || NextSegment >= Segments ||
                           (NextSegment < Released + Slots && Avail >= Needed(NextSegment));
                });
                if (Stop || NextSegment >= Segments) {
                    return;
                }
                s = NextSegment++;
            }
            Search(s, c.get());
            {
                // Marking the slot under the lock after the parse publishes both the records and
                // their count to the replay.
                std::lock_guard<std::mutex> Lock(Mutex);
                SlotSegment[s % Slots] = int64_t(s);
            }
            Changed.notify_all();
        }
    }

    // Stop does not matter when the bytes are already there; false means that the wait was ended
    // before they came.
    bool WaitData(size_t Count) {
        std::unique_lock<std::mutex> Lock(Mutex);
        Changed.wait(Lock, [&] { return Stop || Avail >= Count; });
        return Avail >= Count;
    }

    bool Replay();
};

namespace {

// zlib's deflate_slow and trees.c, position for position, with the window kept as zlib keeps
// it (slides, fills, zeroed high water) so that the last bytes' searches, which may read past
// the data, see what zlib's do.
class LazyReplay {
public:
    // The extra 16 bytes are cleared too, since the 8-byte loads in TailLongest may run past the
    // window's end.
    explicit LazyReplay(cLazyDeflate::State *s) : S(*s), T(Codes()), Data(s->Data.get()) {
        std::memset(Win.get(), 0, WindowSize + 16);
        InitBlock();
    }

    // Builds the stream in order: two header bytes, the blocks, then the checksum of the plain
    // data. The header read as one number, 30876, is a multiple of 31, as the zlib format demands.
    bool Run() {
        Out.reserve(S.Total / 2 + 64);
        Out.push_back(0x78);
        Out.push_back(0x9c);
        // Each round stands for one deflate call without a flush and ends when fewer than 262
        // bytes remain ahead. The position and any pending match carry over in the members.
        for (size_t Start = 0; Start < S.Total; Start += S.Step) {
            CallEnd = std::min(S.Total, Start + S.Step);
            if (!Slow(false)) {
                return false;
            }
        }
        {
            // The remaining positions are searched without records, so all slots are given up and
            // waiting searchers can go on to their end.
            std::lock_guard<std::mutex> Lock(S.Mutex);
            S.Released = S.Segments;
        }
        S.Changed.notify_all();
        CallEnd = S.Total;
        if (!Slow(true)) {
            return false;
        }
        uLong Adler = adler32(0L, Z_NULL, 0);
        for (size_t Done = 0; Done < S.Total;) {
            // The checksum function takes a 32-bit count, so large data goes through in pieces of
            // at most 1 GB.
            const uInt n = uInt(std::min<size_t>(S.Total - Done, 1u << 30));
            Adler = adler32(Adler, Data + Done, n);
            Done += n;
        }
        // The checksum is stored with its highest byte first, unlike the bit stream before it.
        for (int Shift = 24; Shift >= 0; Shift -= 8) {
            Out.push_back(static_cast<unsigned char>(Adler >> Shift));
        }
        S.Out.swap(Out);
        return true;
    }

private:
    // The lazy matching loop: a match found at P is held back until P + 1 has been searched, and
    // is coded if nothing longer turns up there. While Finishing is false it uses the searchers'
    // records; the final call works through the short tail in the window.
    bool Slow(bool Finishing) {
        for (;;) {
            if (Lookahead < MinLookahead) {
                if (!Fill()) {
                    return false;
                }
                if (Lookahead < MinLookahead && !Finishing) {
                    return true;
                }
                if (Lookahead == 0) {
                    break;
                }
            }
            PrevLength = MatchLength;
            PrevMatch = MatchStart;
            MatchLength = MinMatch - 1;
            if (Finishing) {
                const int32_t Head = Lookahead >= MinMatch ? Own.HeadAt(Data, S.Total, size_t(P)) : -1;
                // Turns the head into a window offset. Positions that have slid out become 0,
                // which counts as no head, as does offset 0 itself.
                const int64_t HeadRel = Head >= 0 ? std::max<int64_t>(0, Head - Base) : 0;
                if (HeadRel != 0 && PrevLength < MaxLazy && (P - Base) - HeadRel <= MaxDist) {
                    MatchLength = TailLongest(HeadRel);
                    DropShort();
                }
            } else if (PrevLength < MaxLazy) {
                uint32_t R;
                if (!Search(&R)) {
                    return false;
                }
                // With the head at offset 0 of the window, zlib sees an empty chain, so the
                // recorded match has to be ignored.
                const bool HeadSlidAway = (R & HeadAtEdge) != 0 && Base == P - MaxDist;
                if ((R & LengthMask) != 0 && !HeadSlidAway) {
                    const int Len = int(R & LengthMask);
                    if (Len > PrevLength) {
                        MatchLength = Len;
                        MatchStart = P - int64_t((R >> DistShift) & 0x7fff);
                    } else {
                        MatchLength = PrevLength;
                    }
                    DropShort();
                }
            }
            // Codes the match that began at P - 1. P moves past it before the flush, because
            // FlushBlock takes P as the end of the block.
            if (PrevLength >= MinMatch && MatchLength <= PrevLength) {
                const bool Full = Tally(unsigned(P - 1 - PrevMatch), unsigned(PrevLength - MinMatch));
                Lookahead -= PrevLength - 1;
                P += PrevLength - 1;
                MatchAvailable = false;
                MatchLength = MinMatch - 1;
                if (Full) {
                    FlushBlock(false);
                }
            } else if (MatchAvailable) {
                // The byte at P - 1 becomes a literal, as a longer match or none was found at P.
                // The flush comes before P advances, since P itself is not coded yet.
                if (Tally(0, Data[P - 1])) {
                    FlushBlock(false);
                }
                P++;
                Lookahead--;
            } else {
                // Nothing is pending yet, so this position waits for the search at the next one.
                MatchAvailable = true;
                P++;
                Lookahead--;
            }
        }
        // The last byte may still be pending when the data runs out, and must be coded before the
        // closing block.
        if (MatchAvailable) {
            Tally(0, Data[P - 1]);
            MatchAvailable = false;
        }
        FlushBlock(true);
        return true;
    }

    void DropShort() {
        if (MatchLength <= 5 && (S.Filtered || (MatchLength == MinMatch && P - MatchStart > TooFar))) {
            MatchLength = MinMatch - 1;
        }
    }

    // fill_window: slide when the position nears the window's end, read what the current
    // call still holds, zero the bytes past the data once.
    bool Fill() {
        do {
            // Free room behind the data in the window. At offset 65274 with 100 bytes ahead it is
            // 162, so the slide copies 32606 bytes down and the room grows to 32930.
            int64_t More = WindowSize - Lookahead - (P - Base);
            if (P - Base >= WSize + MaxDist) {
                std::memcpy(Win.get(), Win.get() + WSize, size_t(WSize - More));
                Base += WSize;
                More += WSize;
            }
            if (InEnd == CallEnd) {
                break;
            }
            // Input is cut at the end of the current call even if more has been put, so the window
            // fills do not depend on how fast the data arrives.
            const size_t n = std::min<size_t>(CallEnd - InEnd, size_t(More));
            if (!S.WaitData(InEnd + n)) {
                return false;
            }
            std::memcpy(Win.get() + (P - Base) + Lookahead, Data + InEnd, n);
            InEnd += n;
            Lookahead += int64_t(n);
        } while (Lookahead < MinLookahead && InEnd < CallEnd);
        if (HighWater < WindowSize) {
            // Bytes behind the data are cleared up to 258 ahead, so a comparison that runs past
            // the data meets fixed values. HighWater remembers how far this has been done.
            const int64_t Curr = (P - Base) + Lookahead;
            if (HighWater < Curr) {
                const int64_t Init = std::min<int64_t>(WindowSize - Curr, MaxMatch);
                std::memset(Win.get() + Curr, 0, size_t(Init));
                HighWater = Curr + Init;
            } else if (HighWater < Curr + MaxMatch) {
                const int64_t Init = std::min<int64_t>(Curr + MaxMatch - HighWater, WindowSize - HighWater);
                std::memset(Win.get() + HighWater, 0, size_t(Init));
                HighWater += Init;
            }
        }
        return true;
    }

    // The search at P for the chain length PrevLength asks: a searcher's record, else one
    // made here on the replay's own chains.
    bool Search(uint32_t *R) {
        const bool Short = PrevLength >= GoodLength;
        if (!SegmentFor(size_t(P))) {
            return false;
        }
        // Records lie in rising order and P does not go back, so the cursor moves forward through
        // a segment once.
        const uint64_t At = uint64_t(P) - SegmentStart;
        while (Cursor < RecordCount && (Records[Cursor] >> 32) < At) {
            Cursor++;
        }
        if (Cursor < RecordCount && (Records[Cursor] >> 32) == At) {
            const uint64_t Record = Records[Cursor];
            if ((Record & NoHead) != 0) {
                *R = 0;
                return true;
            }
            // Keeps the low 25 bits: length, distance and the edge flag.
            const uint32_t Found = uint32_t(Record) & (HeadAtEdge | (HeadAtEdge - 1));
            const int Beat = int(Record >> BeatShift) & 15;
            // A found match serves for any PrevLength, but "none" holds only from the recorded
            // Beat up. If nothing beat 5, nothing beats 6 either, while a previous length of 3
            // could still lose to a match of 4, so that case is searched again.
            if (((Record & ShortChain) != 0) == Short && ((Found & LengthMask) != 0 || PrevLength >= Beat)) {
                *R = Found;
                return true;
            }
        }
        // The replay's own chains catch up on the skipped positions, so this search sees the same
        // candidates a searcher would.
        const int32_t Head = Own.HeadAt(Data, S.Total, size_t(P));
        *R = HeadUsable(size_t(P), Head) ? Walk(Data, S.Total, size_t(P), Head, Own.Prev.data(),
                                                Short ? MaxChain / 4 : MaxChain, std::max(PrevLength, MinMatch - 1)) |
                                               Edge(size_t(P), Head)
                                         : 0;
        return true;
    }

    // Makes the records of the segment holding Pos current; waits for them, or parses the
    // segment here when no searcher has taken it.
    bool SegmentFor(size_t Pos) {
        const size_t s = Pos / cLazyDeflate::State::SegmentBytes();
        if (Records != nullptr && s == CurrentSegment) {
            return true;
        }
        std::unique_lock<std::mutex> Lock(S.Mutex);
        // Reaching segment s means the earlier ones are done with, which frees their slots for the
        // searchers.
        S.Released = s;
        S.Changed.notify_all();
        while (S.SlotSegment[s % S.Slots] != int64_t(s)) {
            if (S.Stop) {
                return false;
            }
            // Claims the segment before unlocking so that no searcher takes it too. The lock is
            // dropped during the parse to let Put and the searchers go on.
            if (S.NextSegment <= s && S.Avail >= S.Needed(s)) {
                S.NextSegment = s + 1;
                Lock.unlock();
                S.Search(s, &Spare);
                Lock.lock();
                S.SlotSegment[s % S.Slots] = int64_t(s);
                break;
            }
            S.Changed.wait(Lock);
        }
        CurrentSegment = s;
        SegmentStart = s * cLazyDeflate::State::SegmentBytes();
        // The pointer stays good while Released is s, because the slot is not handed out again
        // before that moves on.
        Records = S.SlotOf(s);
        RecordCount = S.FoundCount[s % S.Slots];
        Cursor = 0;
        return true;
    }

    // zlib's view of a chain link: window-relative, and none (0) once slid away.
    int64_t TailPrevRel(int64_t Rel) const {
        // Links are stored as distances and need no correction when the window slides; only the
        // result is compared with the window's start.
        const uint16_t Back = Own.Prev[size_t((Rel + Base) & WMask)];
        return Back != Chains::NoLink ? std::max<int64_t>(0, Rel - Back) : 0;
    }

    // The last positions (less than MinLookahead left) are searched as zlib searches them,
    // in the window as zlib keeps it.
    int TailLongest(int64_t Cur) {
        // All offsets here count from the window's start. Best begins at PrevLength, so a result
        // no greater than that means nothing better was found.
        const unsigned char *W = Win.get();
        unsigned Chain = MaxChain;
        int Best = PrevLength;
        int Nice = NiceLength;
        const int64_t Scan = P - Base;
        const int64_t Limit = Scan > MaxDist ? Scan - MaxDist : 0;
        if (PrevLength >= GoodLength) {
            Chain >>= 2;
        }
        // A match cannot be of use beyond the data: with 5 bytes left, a match of 5 already ends
        // the walk.
        if (Nice > Lookahead) {
            Nice = int(Lookahead);
        }
        unsigned char End1 = W[Scan + Best - 1];
        unsigned char End = W[Scan + Best];
        do {
            const unsigned char *Match = W + Cur;
            // The third byte needs no test, since equal hashes and two equal bytes settle it. The
            // continue still runs the loop condition, which moves to the next candidate.
            if (Match[Best] != End || Match[Best - 1] != End1 || Match[0] != W[Scan] || Match[1] != W[Scan + 1]) {
                continue;
            }
            const int Len = MinMatch + Common(W + Scan + MinMatch, Match + MinMatch, MaxMatch - MinMatch);
            if (Len > Best) {
                MatchStart = Cur + Base;
                Best = Len;
                if (Len >= Nice) {
                    break;
                }
                End1 = W[Scan + Best - 1];
                End = W[Scan + Best];
            }
        } while ((Cur = TailPrevRel(Cur)) > Limit && --Chain != 0);
        // The comparison may have run into the bytes behind the data, so the length is cut to what
        // is left.
        return Best <= Lookahead ? Best : int(Lookahead);
    }

    // _tr_tally: true when the block's symbol buffer is full.
    bool Tally(unsigned Dist, unsigned Lc) {
        // A symbol is a distance in the low 16 bits, with a literal or a length less 3 above it.
        // Distance 0 marks a literal, as real distances start at 1.
        Syms.push_back(Dist | Lc << 16);
        if (Dist == 0) {
            L.Freq[Lc]++;
        } else {
            L.Freq[T.LengthCode[Lc] + Literals + 1]++;
            D.Freq[T.DistCode[Dist - 1]]++;
        }
        return Syms.size() == BlockSymbols;
    }

    void InitBlock() {
        for (int n = 0; n < LCodes; n++) {
            L.Freq[n] = 0;
        }
        for (int n = 0; n < DCodes; n++) {
            D.Freq[n] = 0;
        }
        for (int n = 0; n < BlCodes; n++) {
            Bl.Freq[n] = 0;
        }
        // The end mark is sent once per block. Counting it here makes sure it gets a code.
        L.Freq[EndBlock] = 1;
        OptLen = StaticLen = 0;
        Syms.clear();
    }

    bool Smaller(const Tree &t, int n, int m) const {
        // Equal frequencies are decided by depth, preferring the shallower tree. Changing the tie
        // rule would change the code lengths.
        return t.Freq[n] < t.Freq[m] || (t.Freq[n] == t.Freq[m] && Depth[n] <= Depth[m]);
    }

    void DownHeap(const Tree &t, int k) {
        // The heap starts at index 1, so the children of k are 2k and 2k + 1.
        const int v = Heap[k];
        int j = k << 1;
        while (j <= HeapLen) {
            if (j < HeapLen && Smaller(t, Heap[j + 1], Heap[j])) {
                j++;
            }
            if (Smaller(t, v, Heap[j])) {
                break;
            }
            Heap[k] = Heap[j];
            k = j;
            j <<= 1;
        }
        Heap[k] = v;
    }

    // Builds one tree from its frequencies, adds its cost to OptLen and StaticLen, and assigns the
    // codes. DownHeap supplies the two rarest nodes for each join.
    void BuildTree(Tree &t, const TreeShape &Shape) {
        int MaxCode = -1;
        HeapLen = 0;
        HeapMax = HeapSize;
        for (int n = 0; n < Shape.Elems; n++) {
            if (t.Freq[n] != 0) {
                Heap[++HeapLen] = MaxCode = n;
                Depth[n] = 0;
            } else {
                t.Len[n] = 0;
            }
        }
        // A tree needs two codes: zlib forces one or two with frequency 1.
        while (HeapLen < 2) {
            // Without distances, symbols 0 and 1 are forced; with just symbol 5, symbol 0 is
            // added. The bits GenBitLen will count for a forced symbol are taken off beforehand,
            // because it is not sent.
            const int Node = Heap[++HeapLen] = MaxCode < 2 ? ++MaxCode : 0;
            t.Freq[Node] = 1;
            Depth[Node] = 0;
            OptLen--;
            if (Shape.StaticLen != nullptr) {
                StaticLen -= Shape.StaticLen[Node];
            }
        }
        t.MaxCode = MaxCode;
        for (int n = HeapLen / 2; n >= 1; n--) {
            DownHeap(t, n);
        }
        int Node = Shape.Elems;
        // Joins the two rarest nodes until one is left. They are also stacked down from the top of
        // Heap, so reading upward from HeapMax later meets a parent before its children.
        do {
            const int n = Heap[1];
            Heap[1] = Heap[HeapLen--];
            DownHeap(t, 1);
            const int m = Heap[1];
            Heap[--HeapMax] = n;
            Heap[--HeapMax] = m;
            t.Freq[Node] = t.Freq[n] + t.Freq[m];
            Depth[Node] = static_cast<uint8_t>(std::max(Depth[n], Depth[m]) + 1);
            t.Dad[n] = t.Dad[m] = unsigned(Node);
            Heap[1] = Node++;
            DownHeap(t, 1);
        } while (HeapLen >= 2);
        Heap[--HeapMax] = Heap[1];
        GenBitLen(t, Shape);
        GenCodes(t);
    }

    // Code lengths from the tree, cut to the largest allowed as zlib cuts them.
    void GenBitLen(Tree &t, const TreeShape &Shape) {
        for (int Bits = 0; Bits <= MaxBits; Bits++) {
            BlCount[Bits] = 0;
        }
        // The root has length 0, and the loop below gives each node its parent's length plus one.
        t.Len[Heap[HeapMax]] = 0;
        int Overflow = 0;
        int h;
        for (h = HeapMax + 1; h < HeapSize; h++) {
            const int n = Heap[h];
            int Bits = int(t.Len[t.Dad[n]]) + 1;
            if (Bits > Shape.MaxLength) {
                Bits = Shape.MaxLength;
                Overflow++;
            }
            t.Len[n] = unsigned(Bits);
            // Numbers above MaxCode belong to inner nodes, which carry a length for their children
            // but no code or cost.
            if (n > t.MaxCode) {
                continue;
            }
            BlCount[Bits]++;
            const int XBits = n >= Shape.ExtraBase ? Shape.Extra[n - Shape.ExtraBase] : 0;
            const uint64_t f = t.Freq[n];
            OptLen += f * unsigned(Bits + XBits);
            if (Shape.StaticLen != nullptr) {
                StaticLen += f * unsigned(Shape.StaticLen[n] + XBits);
            }
        }
        if (Overflow == 0) {
            return;
        }
        // Makes room for codes cut to the limit. With limit 7 and the nearest shorter leaf at 5,
        // that leaf moves to 6 and gets a cut one as its sibling: one fewer at 5, two more at 6,
        // one fewer at 7.
        do {
            int Bits = Shape.MaxLength - 1;
            while (BlCount[Bits] == 0) {
                Bits--;
            }
            BlCount[Bits]--;
            BlCount[Bits + 1] += 2;
            BlCount[Shape.MaxLength]--;
            Overflow -= 2;
        } while (Overflow > 0);
        // Hands the corrected lengths out again from the rarest symbol on, so the longest codes go
        // to the rarest symbols.
        for (int Bits = Shape.MaxLength; Bits != 0; Bits--) {
            int n = BlCount[Bits];
            while (n != 0) {
                const int m = Heap[--h];
                if (m > t.MaxCode) {
                    continue;
                }
                if (t.Len[m] != unsigned(Bits)) {
                    // The difference may be negative. It wraps in 64 bits, and the sum still comes
                    // out right.
                    OptLen += (uint64_t(Bits) - t.Len[m]) * t.Freq[m];
                    t.Len[m] = unsigned(Bits);
                }
                n--;
            }
        }
    }

    // Codes of one length are consecutive in symbol order, so a decoder can rebuild them from the
    // lengths alone. BlCount must still be that of this tree.
    void GenCodes(Tree &t) {
        unsigned Next[MaxBits + 1];
        unsigned Code = 0;
        for (int Bits = 1; Bits <= MaxBits; Bits++) {
            Code = (Code + unsigned(BlCount[Bits - 1])) << 1;
            Next[Bits] = Code & 0xffff;
        }
        for (int n = 0; n <= t.MaxCode; n++) {
            const int Len = int(t.Len[n]);
            if (Len != 0) {
                t.Code[n] = Reverse(Next[Len]++, Len);
            }
        }
    }

    // Counts (ScanTree) or sends (SendTree) a tree's lengths in the run-length code.
    template <typename Emit> void WalkLengths(Tree &t, int MaxCode, Emit &&Run) {
        // Nine lengths of 5 give a run of 7, sent as one 5 and a repeat of 6, and then a run of 2.
        // After a run that continues, the limit drops to 6 because the value itself need not be
        // sent again.
        int PrevLen = -1;
        int NextLen = int(t.Len[0]);
        int Count = 0;
        int MaxCount = 7;
        int MinCount = 4;
        if (NextLen == 0) {
            MaxCount = 138;
            MinCount = 3;
        }
        for (int n = 0; n <= MaxCode; n++) {
            const int CurLen = NextLen;
            NextLen = int(t.Len[n + 1]);
            if (++Count < MaxCount && CurLen == NextLen) {
                continue;
            }
            Run(CurLen, PrevLen, Count, MinCount);
            Count = 0;
            PrevLen = CurLen;
            if (NextLen == 0) {
                MaxCount = 138;
                MinCount = 3;
            } else if (CurLen == NextLen) {
                MaxCount = 6;
                MinCount = 3;
            } else {
                MaxCount = 7;
                MinCount = 4;
            }
        }
    }

    void ScanTree(Tree &t, int MaxCode) {
        // No real length equals this value, so the last run ends at MaxCode. The guard stays in
        // place for SendTree.
        t.Len[MaxCode + 1] = 0xffff; // guard
        WalkLengths(t, MaxCode, [&](int CurLen, int PrevLen, int Count, int MinCount) {
            if (Count < MinCount) {
                Bl.Freq[CurLen] += unsigned(Count);
            } else if (CurLen != 0) {
                if (CurLen != PrevLen) {
                    Bl.Freq[CurLen]++;
                }
                Bl.Freq[Rep3To6]++;
            } else if (Count <= 10) {
                Bl.Freq[RepZero3To10]++;
            } else {
                Bl.Freq[RepZero11To138]++;
            }
        });
    }

    // Must split the runs exactly as ScanTree counted them, since the codes used here were built
    // from those counts.
    void SendTree(Tree &t, int MaxCode) {
        WalkLengths(t, MaxCode, [&](int CurLen, int PrevLen, int Count, int MinCount) {
            if (Count < MinCount) {
                do {
                    SendCode(CurLen, Bl);
                } while (--Count != 0);
            } else if (CurLen != 0) {
                // The first length of a new run is sent plainly and the rest as repeats: a run of
                // 7 leaves 6, sent as 3 in two bits.
                if (CurLen != PrevLen) {
                    SendCode(CurLen, Bl);
                    Count--;
                }
                SendCode(Rep3To6, Bl);
                SendBits(unsigned(Count - 3), 2);
            } else if (Count <= 10) {
                SendCode(RepZero3To10, Bl);
                SendBits(unsigned(Count - 3), 3);
            } else {
                SendCode(RepZero11To138, Bl);
                SendBits(unsigned(Count - 11), 7);
            }
        });
    }

    // Needs the finished literal and distance trees, because it counts their lengths as symbols.
    int BuildBlTree() {
        ScanTree(L, L.MaxCode);
        ScanTree(D, D.MaxCode);
        static const TreeShape BlShape = {nullptr, ExtraBlBits, 0, BlCodes, MaxBlBits};
        BuildTree(Bl, BlShape);
        int MaxBlIndex;
        // Drops unused lengths at the end of BlOrder but keeps at least four, the fewest the
        // format can announce.
        for (MaxBlIndex = BlCodes - 1; MaxBlIndex >= 3; MaxBlIndex--) {
            if (Bl.Len[BlOrder[MaxBlIndex]] != 0) {
                break;
            }
        }
        // Adds the cost of the tree header: for index 15 this is 3 * 16 + 14 = 62 bits.
        OptLen += 3 * (uint64_t(MaxBlIndex) + 1) + 5 + 5 + 4;
        return MaxBlIndex;
    }

    // Ends the block at P and writes it in the cheapest of three forms: stored, with the fixed
    // codes, or with its own trees. The trees are built first because their costs decide the form.
    void FlushBlock(bool Last) {
        const uint64_t StoredLen = uint64_t(P - BlockStart);
        const TreeShape LShape = {T.StaticLLen, ExtraLBits, Literals + 1, LCodes, MaxBits};
        const TreeShape DShape = {T.StaticDLen, ExtraDBits, 0, DCodes, MaxBits};
        BuildTree(L, LShape);
        BuildTree(D, DShape);
        const int MaxBlIndex = BuildBlTree();
        // Adds the 3 header bits and rounds up to bytes: 100 bits of content make 13 bytes.
        uint64_t OptBytes = (OptLen + 3 + 7) >> 3;
        const uint64_t StaticBytes = (StaticLen + 3 + 7) >> 3;
        if (StaticBytes <= OptBytes) {
            OptBytes = StaticBytes;
        }
        // zlib stores a block only while its bytes are still in the window.
        if (StoredLen + 4 <= OptBytes && BlockStart >= Base) {
            // A stored block has type 0. Its length and the inverted length follow on a byte
            // boundary, hence the alignment in between.
            SendBits(Last ? 1 : 0, 3);
            AlignBits();
            const unsigned Len = unsigned(StoredLen) & 0xffff;
            const unsigned Inverse = ~unsigned(StoredLen) & 0xffff;
            Out.push_back(static_cast<unsigned char>(Len));
            Out.push_back(static_cast<unsigned char>(Len >> 8));
            Out.push_back(static_cast<unsigned char>(Inverse));
            Out.push_back(static_cast<unsigned char>(Inverse >> 8));
            Out.insert(Out.end(), Data + BlockStart, Data + BlockStart + StoredLen);
        } else if (StaticBytes == OptBytes) {
            SendBits((1 << 1) + (Last ? 1 : 0), 3);
            CompressBlock(T.StaticLCode, T.StaticLLen, T.StaticDCode, T.StaticDLen);
        } else {
            SendBits((2 << 1) + (Last ? 1 : 0), 3);
            SendAllTrees(L.MaxCode + 1, D.MaxCode + 1, MaxBlIndex + 1);
            CompressBlock(L.Code, L.Len, D.Code, D.Len);
        }
        // Frequencies, symbols and costs start from zero for the next block, while BitBuf carries
        // over because blocks are not aligned to bytes.
        InitBlock();
        if (Last) {
            AlignBits();
        }
        BlockStart = P;
    }

    void SendAllTrees(int LCount, int DCount, int BlCount) {
        // The counts are sent less their minimum. The end mark is in use in each block, so LCount
        // is at least 257.
        SendBits(unsigned(LCount - 257), 5);
        SendBits(unsigned(DCount - 1), 5);
        SendBits(unsigned(BlCount - 4), 4);
        for (int Rank = 0; Rank < BlCount; Rank++) {
            SendBits(Bl.Len[BlOrder[Rank]], 3);
        }
        SendTree(L, LCount - 1);
        SendTree(D, DCount - 1);
    }

    // A template because the fixed tables hold small integer types and the built trees hold
    // unsigned. Both must cover the symbols in Syms.
    template <typename C, typename N> void CompressBlock(const C *LCode, const N *LLen, const C *DCode, const N *DLen) {
        for (const uint32_t Sym : Syms) {
            unsigned Dist = Sym & 0xffff;
            unsigned Lc = Sym >> 16;
            if (Dist == 0) {
                SendBits(LCode[Lc], int(LLen[Lc]));
                continue;
            }
            unsigned Code = T.LengthCode[Lc];
            SendBits(LCode[Code + Literals + 1], int(LLen[Code + Literals + 1]));
            if (ExtraLBits[Code] != 0) {
                // Length 20 arrives as 17 and has code 12, whose base is 19, so the extra value is
                // 17 - 16 = 1.
                SendBits(Lc - unsigned(LengthBase[Code] - MinMatch), ExtraLBits[Code]);
            }
            Dist--;
            Code = T.DistCode[Dist];
            SendBits(DCode[Code], int(DLen[Code]));
            if (ExtraDBits[Code] != 0) {
                // Distance 100 is 99 here; its code 13 starts at 97, so the extra value is 99 - 96
                // = 3, sent in 5 bits.
                SendBits(Dist - unsigned(DistBase[Code] - 1), ExtraDBits[Code]);
            }
        }
        SendBits(LCode[EndBlock], int(LLen[EndBlock]));
    }

    void SendCode(int c, const Tree &t) { SendBits(t.Code[c], int(t.Len[c])); }

    // Value must have no bits above Len. Fewer than 32 bits are pending on entry, so the 64-bit
    // buffer has room for the short codes added here.
    void SendBits(unsigned Value, int Len) {
        BitBuf |= uint64_t(Value) << BitCount;
        BitCount += Len;
        if (BitCount >= 32) {
            for (int i = 0; i < 4; i++) {
                Out.push_back(static_cast<unsigned char>(BitBuf >> (8 * i)));
            }
            BitBuf >>= 32;
            BitCount -= 32;
        }
    }

    // Writes out the pending bits, with zeros filling the last byte.
    void AlignBits() {
        for (; BitCount > 0; BitCount -= 8) {
            Out.push_back(static_cast<unsigned char>(BitBuf));
            BitBuf >>= 8;
        }
        BitBuf = 0;
        BitCount = 0;
    }

    cLazyDeflate::State &S;
    const CodeTables &T;
    const unsigned char *Data;
    std::unique_ptr<unsigned char[]> Win{new unsigned char[WindowSize + 16]};
    std::vector<unsigned char> Out;

    // deflate_state's positions, absolute here; Base is the data position of window[0].
    int64_t P = 0;
    int64_t Lookahead = 0;
    // Grows by 32 KB with each slide. P, BlockStart and MatchStart count from the start of the
    // data and stay as they are, while HighWater is an offset in the window.
    int64_t Base = 0;
    int64_t BlockStart = 0;
    int64_t HighWater = 0;
    size_t InEnd = 0;
    size_t CallEnd = 0;
    int MatchLength = MinMatch - 1;
    int PrevLength = MinMatch - 1;
    int64_t MatchStart = 0;
    int64_t PrevMatch = 0;
    bool MatchAvailable = false;

    size_t CurrentSegment = 0;
    size_t SegmentStart = 0;
    const uint64_t *Records = nullptr;
    size_t RecordCount = 0;
    size_t Cursor = 0;
    Chains Own;   // for the searches no record answers, and the last positions'
    Chains Spare; // for parsing a segment no searcher took

    std::vector<uint32_t> Syms;
    Tree L, D, Bl;
    // Shared by two uses during BuildTree: the heap shrinks at the bottom while the ordered nodes
    // grow down from the top.
    int Heap[HeapSize];
    int HeapLen = 0;
    int HeapMax = 0;
    uint8_t Depth[HeapSize];
    int BlCount[MaxBits + 1];
    uint64_t OptLen = 0;
    uint64_t StaticLen = 0;
    uint64_t BitBuf = 0;
    int BitCount = 0;
};

} // namespace

bool cLazyDeflate::State::Replay() {
    bool Done = false;
    try {
        // Created inside the try, so a failed allocation here or during the run becomes a false
        // answer rather than an exception leaving the thread.
        std::unique_ptr<LazyReplay> r(new LazyReplay(this));
        Done = r->Run();
    } catch (const std::bad_alloc &) {
    }
    if (!Done) {
        // Searchers waiting for a slot the replay would have freed stop too.
        std::lock_guard<std::mutex> Lock(Mutex);
        Stop = true;
    }
    Changed.notify_all();
    return Done;
}

cLazyDeflate::cLazyDeflate(size_t Total, size_t Step, bool Filtered, int Workers) : m_State(new State) {
    State &s = *m_State;
    s.Total = Total;
    // A step of 0 treats the data as one call. At least 1 is used, so the loop in Run always
    // advances.
    s.Step = Step > 0 ? Step : std::max<size_t>(Total, 1);
    s.Filtered = Filtered;
    s.Data.reset(new unsigned char[Total + MaxMatch + 16]);
    std::memset(s.Data.get() + Total, 0, MaxMatch + 16); // read past the data, never used
    // Rounds up: 600000 bytes make 3 segments.
    s.Segments = (Total + State::SegmentBytes() - 1) / State::SegmentBytes();
    // There is no use in more searchers than segments. With 0 the replay does all the parsing
    // itself.
    Workers = std::max(0, std::min<int>(Workers, int(std::min<size_t>(s.Segments, 64))));
    // Gives finished segments somewhere to wait while others are parsed. A slot takes 2 MB, so 4
    // workers with 10 slots use 20 MB.
    s.Slots = size_t(2 * Workers + 2);
    s.Found.reset(new uint64_t[s.Slots * State::SegmentBytes()]);
    s.SlotSegment.assign(s.Slots, -1);
    s.FoundCount.assign(s.Slots, 0);
    s.Searchers.reserve(size_t(Workers)); // no allocation can fail once threads run
    for (int i = 0; i < Workers; i++) {
        // The thread keeps a reference to the state, which stays alive because the destructor
        // joins before freeing it.
        std::thread Searcher = comms::StartThread([&s] { s.SearchLoop(); });
        if (!Searcher.joinable()) {
            break; // fewer searchers; the replay searches what none takes
        }
        s.Searchers.push_back(std::move(Searcher));
    }
    // Without a thread Finish replays on the calling thread.
    s.Replayer = comms::StartThread([&s] {
        // Written without the lock: Finish reads these after joining the thread, which orders the
        // accesses.
        s.Ok = s.Replay();
        s.Replayed = true;
    });
}

// May run before all data was put. Stop wakes threads waiting for bytes or slots, and joining them
// must come before the state is freed.
cLazyDeflate::~cLazyDeflate() {
    {
        std::lock_guard<std::mutex> Lock(m_State->Mutex);
        m_State->Stop = true;
    }
    m_State->Changed.notify_all();
    if (m_State->Replayer.joinable()) {
        m_State->Replayer.join();
    }
    for (std::thread &t : m_State->Searchers) {
        t.join();
    }
}

// Meant for a single calling thread. Bytes beyond the announced total are refused as a whole, with
// nothing copied.
bool cLazyDeflate::Put(const unsigned char *Data, size_t Count) {
    State &s = *m_State;
    if (Count > s.Total - s.Avail) {
        return false;
    }
    // Only this thread writes past Avail; searchers read below it.
    std::memcpy(s.Data.get() + s.Avail, Data, Count);
    {
        // Avail is raised after the copy, so a thread that sees the new count also sees the bytes.
        std::lock_guard<std::mutex> Lock(s.Mutex);
        s.Avail += Count;
    }
    s.Changed.notify_all();
    return true;
}

// Waits for the replay, or runs it here if no thread could be started. Answers false when bytes
// are still missing or the replay failed.
bool cLazyDeflate::Finish(std::vector<unsigned char> *Out) {
    State &s = *m_State;
    if (s.Avail != s.Total) {
        return false;
    }
    if (s.Replayer.joinable()) {
        s.Replayer.join();
    } else if (!s.Replayed) {
        s.Ok = s.Replay();
        s.Replayed = true;
    }
    if (!s.Ok) {
        return false;
    }
    // The stream is moved out rather than copied, so the first successful call is the one that
    // delivers it. The caller's former contents are dropped.
    Out->swap(s.Out);
    s.Out.clear();
    return true;
}

} // namespace comms

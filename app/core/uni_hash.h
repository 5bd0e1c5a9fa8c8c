// uni_hash<V, K, N, B>: the application's chained hash table from keys K to values V; repeated
// keys are kept (a multimap).
//
// - N buckets, resized only by rehash: the bucket is the key's hash modulo hash_size (N unless a
//   user changed hash_size while no bucket table exists, or rehash). The bucket table is made at
//   the first operation that needs a bucket.
// - Element records come in blocks of B and never move, so value pointers stay valid until
//   their element is deleted or the table emptied. A table past 2 MB of records cuts its further
//   blocks from large chunks mapped with huge pages, and a bucket table of 2 MB or more is such a
//   mapping too: a table of millions of elements otherwise spends much of its time in page
//   faults and TLB misses. The chunks of an emptied table are kept for the next large table
//   (ExKeepLarge). Which memory a block lies in changes nothing else. Every record has a fixed
//   index (block * B + slot); freed records go on a stack and the one freed last is reused
//   first, so deleting an element and inserting another gives the new one the freed index.
// - Chains keep insertion order (add_quick puts its record at the head).
// - Scans: a fresh hash_context walks all elements in index order; start_scan walks one key.
//   The element just returned may be deleted during either scan.
// - When memory runs out, insertions answer null (or -1) and change nothing.
// Not synchronised: one thread at a time.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/LargeBlocks.h"
#include "app/core/uni_hash_keys.h"
#include "comms/core/cCoreHooks.h"

#include <cstdint>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

struct hash_context {
    void *cur = nullptr;   // key scan: the record to return next; null when over
    bool scan_all = true;  // true: walk all records by index; false: one key's chain
    int next_idx = 0;      // scan of all records: the index to examine next
};

template <class V, class K, int N, int B> class uni_hash {
    static_assert(N > 0 && B > 0);

public:
    struct temp_s {
        K key;
        V value;
        temp_s *link; // next record of the same bucket; null at the end
        int idx;      // the index while in use; its complement while free
    };

    uni_hash() { reset(); }
    ~uni_hash() { reset(); }
    uni_hash(const uni_hash &) = delete;
    uni_hash &operator=(const uni_hash &) = delete;

    // ---- insertion: a pointer to the stored value (or its index), null / -1 when memory ran out

    // Appends at the end of the key's chain, also when the key is present.
    V *add(const K &key, const V &value) {
        temp_s *r = append(key, value);
        return r != nullptr ? &r->value : nullptr;
    }
    // Puts the element at the head of its chain without walking it.
    V *add_quick(const K &key, const V &value) {
        temp_s *r = _get_temp_s();
        if (r == nullptr) {
            return nullptr;
        }
        if (!_check_table()) {
            release(r);
            return nullptr;
        }
        temp_s *&Head = table[bucket(key)];
        r->key = key;
        r->value = value;
        r->link = Head;
        Head = r;
        return &r->value;
    }
    int add_i(const K &key, const V &value) {
        temp_s *r = append(key, value);
        return r != nullptr ? r->idx : -1;
    }
    // Room for Records more records (past the free ones) in one chunk mapped now, when the
    // table's blocks come from chunks and the current one is short of them (what is left of it
    // stays unused); Populate (when not null) takes its pages ahead, e.g. on several threads.
    // For a caller about to add many elements; changes nothing else, and does nothing when
    // memory runs out (the blocks then come one chunk at a time, as without it).
    void reserve(int Records, void (*Populate)(void *, std::size_t)) {
        Records -= free_recs.Count();
        if (Records <= 0) {
            return;
        }
        const int First = blocks.Count() > HeapBlocks ? blocks.Count() : HeapBlocks;
        const int64_t Last = int64_t(blocks.Count()) + (int64_t(Records) + B - 1) / B;
        if (Last - First <= spare_blocks || !chunks.Check(chunks.Count() + 1)) {
            return;
        }
        const std::size_t Bytes = (std::size_t(Last - First) * BlockBytes + ExHugePage - 1) / ExHugePage * ExHugePage;
        void *Base = ExTakeLarge(Bytes);
        if (Base == nullptr) {
            return;
        }
        if (Populate != nullptr) {
            Populate(Base, Bytes);
        }
        chunks.Add(Chunk{Base, Bytes});
        spare = static_cast<temp_s *>(Base);
        spare_blocks = int(Bytes / BlockBytes);
    }
    // Appends n elements, Key(i) with Value(i) for i = 0 .. n - 1, as n calls of add in that
    // order would: the same indices, values and chains. Its records are reserved first (with
    // Populate). False when memory ran out; the run may then be cut short.
    template <class KeyOf, class ValueOf>
    bool add_run(int n, const KeyOf &Key, const ValueOf &Value, void (*Populate)(void *, std::size_t)) {
        if (n <= 0) {
            return true;
        }
        if (!_check_table()) {
            return false;
        }
        reserve(n, Populate);
        // The record appended last ends its chain: the next one of that bucket links there.
        temp_s **Tail = nullptr;
        uint32_t TailBucket = 0;
        for (int i = 0; i < n; i++) {
            temp_s *r = _get_temp_s();
            if (r == nullptr) {
                return false;
            }
            r->key = Key(i);
            r->value = Value(i);
            r->link = nullptr;
            const uint32_t b = bucket(r->key);
            temp_s **Link = Tail != nullptr && b == TailBucket ? Tail : &table[b];
            while (*Link != nullptr) {
                Link = &(*Link)->link;
            }
            *Link = r;
            Tail = &r->link;
            TailBucket = b;
        }
        return true;
    }
    // Appends n elements of one key, Value(i) for i = 0 .. n - 1, as n calls of add in that
    // order would, walking the key's chain once. False when memory ran out; the elements
    // appended until then stay.
    template <class ValueOf> bool add_many(const K &key, int n, const ValueOf &Value) {
        if (n <= 0) {
            return true;
        }
        if (!_check_table()) {
            return false;
        }
        temp_s **Link = &table[bucket(key)];
        while (*Link != nullptr) {
            Link = &(*Link)->link;
        }
        for (int i = 0; i < n; i++) {
            temp_s *r = _get_temp_s();
            if (r == nullptr) {
                return false;
            }
            r->key = key;
            r->value = Value(i);
            r->link = nullptr;
            *Link = r;
            Link = &r->link;
        }
        return true;
    }
    // Overwrites the first element with an equal key and value (by V's ==), else appends.
    V *add_uniq(const K &key, const V &value) {
        if (!_check_table()) {
            return add(key, value);
        }
        // One walk: a miss appends at the link where the search ended.
        temp_s **Link = &table[bucket(key)];
        for (; *Link != nullptr; Link = &(*Link)->link) {
            temp_s *r = *Link;
            if (r->key == key && r->value == value) {
                r->key = key;
                r->value = value;
                return &r->value;
            }
        }
        temp_s *r = _get_temp_s();
        if (r == nullptr) {
            return nullptr;
        }
        r->key = key;
        r->value = value;
        r->link = nullptr;
        *Link = r;
        return &r->value;
    }
    // Overwrites the value of the key's first element, else appends.
    V *add_once(const K &key, const V &value) {
        temp_s *r = find(key, 0);
        if (r != nullptr) {
            r->value = value;
            return &r->value;
        }
        return add(key, value);
    }
    int add_once_i(const K &key, const V &value) {
        temp_s *r = find(key, 0);
        if (r != nullptr) {
            r->value = value;
            return r->idx;
        }
        return add_i(key, value);
    }

    // ---- lookup

    // The value of the n-th element (from 0, chain order; n < 0 counts as 0) with the key. When
    // there are fewer, null, or with create an element of the key and def_value appended.
    V *get(const K &key, int n = 0, bool create = false) {
        temp_s *r = find(key, n);
        if (r == nullptr && create) {
            r = append(key, def_value);
        }
        return r != nullptr ? &r->value : nullptr;
    }
    int get_i(const K &key, int n = 0, bool create = false) {
        temp_s *r = find(key, n);
        if (r == nullptr && create) {
            r = append(key, def_value);
        }
        return r != nullptr ? r->idx : -1;
    }
    // Starts loading the key's bucket head for a lookup soon after: a caller with several keys
    // to look up lets their cache misses overlap. With Record the head is read (best after an
    // earlier prefetch of the key) and the first record of the chain is fetched too. Changes
    // nothing.
    void prefetch(const K &key, bool Record = false) const {
        if (table == nullptr) {
            return;
        }
        temp_s *const *Head = &table[bucket(key)];
        if (!Record) {
            __builtin_prefetch(Head);
        } else if (*Head != nullptr) {
            __builtin_prefetch(*Head);
        }
    }
    int size(const K &key) {
        int n = 0;
        if (_check_table()) {
            for (temp_s *r = table[bucket(key)]; r != nullptr; r = r->link) {
                n += r->key == key;
            }
        }
        return n;
    }
    // The value / record of element i, null when record i is free. i must lie below the
    // number of blocks times B.
    V *elem(int i) {
        temp_s *r = elem_rec(i);
        return r != nullptr ? &r->value : nullptr;
    }
    temp_s *elem_rec(int i) {
        temp_s *r = &blocks[i / B][i % B];
        return r->idx >= 0 ? r : nullptr;
    }
    int elem_count() const { return blocks.Count() * B - free_recs.Count(); }
    // The index the next new element will receive (-1 when memory ran out).
    int get_free_idx() {
        temp_s *r = _get_temp_s();
        if (r == nullptr) {
            return -1;
        }
        const int i = r->idx;
        release(r);
        return i;
    }

    // ---- deletion

    // n >= 0: removes the n-th element of the key; n < 0: every element of the key. True when
    // anything was removed.
    bool del(const K &key, int n) {
        if (!_check_table()) {
            return false;
        }
        temp_s **Link = &table[bucket(key)];
        bool Removed = false;
        while (*Link != nullptr) {
            temp_s *r = *Link;
            if (r->key == key) {
                if (n > 0) {
                    n--;
                } else {
                    *Link = r->link;
                    release(r);
                    if (n == 0) {
                        return true;
                    }
                    Removed = true;
                    continue;
                }
            }
            Link = &r->link;
        }
        return Removed;
    }
    // Removes the first element whose key and value (by V's ==) both match.
    bool del_elm(const K &key, const V &value) {
        if (!_check_table()) {
            return false;
        }
        for (temp_s **Link = &table[bucket(key)]; *Link != nullptr; Link = &(*Link)->link) {
            temp_s *r = *Link;
            if (r->key == key && r->value == value) {
                *Link = r->link;
                release(r);
                return true;
            }
        }
        return false;
    }

    // ---- scans

    void start_scan(const K &key, hash_context &c) {
        c.scan_all = false;
        c.cur = _check_table() ? first_from(table[bucket(key)], key) : nullptr;
    }
    V *next(hash_context &c) {
        temp_s *r = next_key(c);
        return r != nullptr ? &r->value : nullptr;
    }
    int next_i(hash_context &c) {
        temp_s *r = next_key(c);
        return r != nullptr ? r->idx : -1;
    }
    temp_s *next_key(hash_context &c) {
        if (c.scan_all) {
            for (int i = c.next_idx < 0 ? 0 : c.next_idx;; i++) {
                c.next_idx = i + 1;
                if (i / B >= blocks.Count()) {
                    return nullptr;
                }
                temp_s *r = &blocks[i / B][i % B];
                if (r->idx >= 0) {
                    return r;
                }
            }
        }
        temp_s *r = static_cast<temp_s *>(c.cur);
        if (r != nullptr) {
            c.cur = first_from(r->link, r->key);
        }
        return r;
    }

    // ---- emptying

    // Releases everything; the next elements receive indices from 0.
    void reset() {
        for (int b = 0; b < blocks.Count() && b < HeapBlocks; b++) {
            delete[] blocks[b];
        }
        // The next large table (another mesh's, often the same size) takes them up again.
        for (int c = 0; c < chunks.Count(); c++) {
            ExKeepLarge(chunks[c].Base, chunks[c].Bytes);
        }
        chunks.Free();
        spare = nullptr;
        spare_blocks = 0;
        blocks.Free();
        free_recs.Free();
        free_buckets();
    }
    // Frees every record and clears every bucket head; blocks and bucket table are kept.
    void fast_reset() {
        // Only stored elements' buckets have heads: when they are few against the buckets,
        // clearing those touches far less memory than clearing the whole table.
        const bool Sparse = int64_t(elem_count()) * 32 < int64_t(hash_size);
        refill_free(Sparse);
        if (table != nullptr && !Sparse) {
            for (int i = 0; i < hash_size; i++) {
                table[i] = nullptr;
            }
        }
    }
    // Empties the table the cheapest way for its size: releases everything when it has more
    // than 5000 / B blocks, clears the whole bucket table when it holds more than N / 2
    // elements, else clears only the heads of the stored elements' buckets.
    void optimal_reset() {
        if (blocks.Count() > 5000 / B) {
            reset();
        } else if (elem_count() > N / 2) {
            fast_reset();
        } else {
            refill_free(true);
        }
    }

    // ---- serialised form: element count (signed 32-bit), then for every element its key and
    // value bytes as they lie in memory, bucket by bucket and each chain from its head.

    // Writes all elements into a new array (caller releases it with delete[], or as Alloc's
    // blocks when Alloc made it) and answers its length; 0 and *out null when memory ran out.
    int simple_serialize(unsigned char **out, unsigned char *(*Alloc)(std::size_t) = nullptr) {
        static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>);
        *out = nullptr;
        if (!_check_table()) {
            return 0;
        }
        int Count = 0;
        for (int b = 0; b < hash_size; b++) {
            for (temp_s *r = table[b]; r != nullptr; r = r->link) {
                Count++;
            }
        }
        const int64_t Length = 4 + int64_t(Count) * int64_t(sizeof(K) + sizeof(V));
        if (Length > INT32_MAX) {
            comms::CoreError("Hash table of %d elements is too large to store", Count);
            return 0;
        }
        unsigned char *Data = Alloc != nullptr ? Alloc(size_t(Length)) : new unsigned char[size_t(Length)];
        if (Data == nullptr) {
            return 0;
        }
        const uint32_t c = uint32_t(Count);
        const unsigned char Head[4] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
        std::memcpy(Data, Head, 4);
        unsigned char *p = Data + 4;
        for (int b = 0; b < hash_size; b++) {
            for (temp_s *r = table[b]; r != nullptr; r = r->link) {
                std::memcpy(p, &r->key, sizeof(K));
                std::memcpy(p + sizeof(K), &r->value, sizeof(V));
                p += sizeof(K) + sizeof(V);
            }
        }
        *out = Data;
        return int(Length);
    }
    // Replaces the content with the elements of data (Size bytes); a value width of 0 stands
    // for the size of V, a smaller width fills the start of each value and leaves the rest as
    // def_value. Answers the bytes consumed. Safe on untrusted data: the count and width are
    // checked against Size before anything changes (simple_form_fits); on a bad form the table
    // is left as it was, one CoreError line is logged and the answer is -1. When memory runs out
    // while filling, the table is left empty and the answer is -1. The records are reserved
    // first, their pages taken by Populate when given (as add_run).
    int simple_unserialize(const unsigned char *data, int Size, int ValueWidth = 0,
                           void (*Populate)(void *, std::size_t) = nullptr) {
        static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>);
        if (ValueWidth == 0) {
            ValueWidth = int(sizeof(V));
        }
        if (data == nullptr || Size < 4 || ValueWidth < 0 || ValueWidth > int(sizeof(V))) {
            comms::CoreError("Bad stored hash table (%d bytes, value width %d)", Size, ValueWidth);
            return -1;
        }
        const int32_t Count = stored_count(data);
        if (!simple_form_fits(data, Size, ValueWidth)) {
            comms::CoreError("Stored hash table of %d elements does not fit its %d bytes", Count, Size);
            return -1;
        }
        reset();
        const unsigned char *Elements = data + 4;
        const std::size_t Stride = sizeof(K) + std::size_t(ValueWidth);
        const auto Key = [&](int k) {
            K Out;
            std::memcpy(static_cast<void *>(&Out), Elements + std::size_t(k) * Stride, sizeof(K));
            return Out;
        };
        const auto Value = [&](int k) {
            V Out = def_value;
            std::memcpy(static_cast<void *>(&Out), Elements + std::size_t(k) * Stride + sizeof(K), size_t(ValueWidth));
            return Out;
        };
        if (!add_run(Count, Key, Value, Populate)) {
            reset();
            return -1;
        }
        return int(4 + int64_t(Count) * int64_t(Stride));
    }
    // Whether simple_unserialize takes data as a stored table (it may still run out of memory);
    // logs nothing.
    static bool simple_form_fits(const unsigned char *data, int Size, int ValueWidth = 0) {
        if (ValueWidth == 0) {
            ValueWidth = int(sizeof(V));
        }
        if (data == nullptr || Size < 4 || ValueWidth < 0 || ValueWidth > int(sizeof(V))) {
            return false;
        }
        const int32_t Count = stored_count(data);
        return Count >= 0 && 4 + int64_t(Count) * (int64_t(sizeof(K)) + ValueWidth) <= Size;
    }

    // ---- internal steps, also used by callers

    // Makes the bucket table (hash_size null heads) when it does not exist. False when memory
    // ran out or hash_size is not positive.
    bool _check_table() {
        if (table != nullptr) {
            return true;
        }
        if (hash_size <= 0) {
            comms::CoreError("Hash table with %d buckets", hash_size);
            return false;
        }
        table = new_buckets(hash_size, table_mapped);
        return table != nullptr;
    }
    // _check_table for a caller about to set most of the heads: a large table takes a mapping an
    // earlier one kept, its heads nulled by Clear (on several threads, say), rather than fresh
    // pages that each fault and are cleared by the kernel; with none kept, a fresh mapping whose
    // pages Populate takes ahead. Such a table is kept again when it goes.
    bool _check_dense_table(void (*Clear)(void *, std::size_t), void (*Populate)(void *, std::size_t)) {
        const std::size_t Bytes = sizeof(temp_s *) * std::size_t(hash_size > 0 ? hash_size : 0);
        if (table != nullptr || Bytes < ExHugePage) {
            return _check_table();
        }
        if (void *Kept = ExTakeKept(Bytes)) {
            Clear(Kept, Bytes);
            table = static_cast<temp_s **>(Kept);
        } else if ((table = static_cast<temp_s **>(ExMapLarge(Bytes))) != nullptr) {
            Populate(table, Bytes);
        } else {
            return false;
        }
        table_mapped = Bytes;
        table_kept = true;
        return true;
    }
    // Spreads the elements over Buckets buckets: every key keeps its elements in chain order,
    // and indices and free records stay as they are; only the order of different keys sharing a
    // bucket (which simple_serialize shows) changes. False (nothing changed) when memory ran out
    // or Buckets is not positive. Populate (when not null) takes the pages of a mapped bucket
    // table before the walk, which would fault them in one by one.
    bool rehash(int Buckets, void (*Populate)(void *, std::size_t) = nullptr) {
        return rehash(Buckets, Populate, [](int n, auto Body) { Body(0, n); });
    }
    // rehash with the old buckets' walk handed to Spread(n, Body), which calls Body(From, To)
    // for ranges covering 0 .. n - 1, on several threads if it likes; it does so only when
    // Buckets is a multiple of the old count: then an old bucket's records go to new buckets
    // that no other old bucket's reach, each in its chain's order, as one walk leaves them.
    template <class Spread>
    bool rehash(int Buckets, void (*Populate)(void *, std::size_t), const Spread &Spreader) {
        if (Buckets <= 0) {
            return false;
        }
        if (table == nullptr) {
            hash_size = Buckets;
            return true;
        }
        std::size_t Mapped = 0;
        temp_s **Fresh = new_buckets(Buckets, Mapped);
        if (Fresh == nullptr) {
            return false;
        }
        if (Populate != nullptr && Mapped != 0) {
            Populate(Fresh, Mapped);
        }
        // The old chains lie all over the records: their heads are fetched some buckets ahead,
        // and the new bucket of each a little later, once the head is in.
        auto Walk = [this, Fresh, Buckets](int From, int To) {
            constexpr int Ahead = 16;
            for (int b = From; b < To; b++) {
                if (b + 2 * Ahead < To && table[b + 2 * Ahead] != nullptr) {
                    __builtin_prefetch(table[b + 2 * Ahead]);
                }
                if (b + Ahead < To && table[b + Ahead] != nullptr) {
                    __builtin_prefetch(&Fresh[uni_hash_of(table[b + Ahead]->key) % uint32_t(Buckets)]);
                }
                for (temp_s *r = table[b]; r != nullptr;) {
                    temp_s *Next = r->link;
                    temp_s **Link = &Fresh[uni_hash_of(r->key) % uint32_t(Buckets)];
                    while (*Link != nullptr) {
                        Link = &(*Link)->link;
                    }
                    r->link = nullptr;
                    *Link = r;
                    r = Next;
                }
            }
        };
        if (Buckets % hash_size == 0) {
            Spreader(hash_size, Walk);
        } else {
            Walk(0, hash_size);
        }
        free_buckets();
        table = Fresh;
        table_mapped = Mapped;
        table_kept = false;
        hash_size = Buckets;
        return true;
    }
    // Takes a free record (making a block when none is free); null when memory ran out.
    temp_s *_get_temp_s() {
        if (free_recs.Count() == 0 && !_add_block()) {
            return nullptr;
        }
        temp_s *r = free_recs.pop_back();
        r->idx = ~r->idx;
        return r;
    }
    // For an empty table without blocks, filled by a caller (on several threads): takes the n
    // records that n _get_temp_s calls would, indices 0 .. n - 1, in blocks appended now. The
    // caller sets every one's key, value and link, and its idx to its index (_record(i) finds
    // it), before the table is used again; the rest of the last block is left free as one by
    // one. False when the table is not such a table, or memory ran out (then it is left empty).
    bool _take_fresh(int n) {
        if (n <= 0 || blocks.Count() != 0 || free_recs.Count() != 0) {
            return false;
        }
        const int Need = int((int64_t(n) + B - 1) / B);
        if (!blocks.Check(Need) || !free_recs.CheckExact(B)) {
            return false;
        }
        for (int b = 0; b < Need; b++) {
            temp_s *Block = b < HeapBlocks ? new temp_s[B] : chunk_block();
            if (Block == nullptr) {
                reset();
                return false;
            }
            blocks.Add(Block);
        }
        temp_s *Last = blocks[Need - 1];
        for (int s = B - 1; s >= n - (Need - 1) * B; s--) {
            Last[s].idx = ~((Need - 1) * B + s);
            free_recs.Add(&Last[s]);
        }
        return true;
    }
    temp_s *_record(int i) { return &blocks[i / B][i % B]; }
    // Appends one block of B records and stacks them free, its first record on top (what
    // _get_temp_s does when none is free). False when memory ran out (nothing changed).
    bool _add_block() {
        if (!free_recs.CheckExact(free_recs.Count() + B)) {
            return false;
        }
        const int b = blocks.Count();
        if (!blocks.Check(b + 1)) {
            return false;
        }
        temp_s *Block = b < HeapBlocks ? new temp_s[B] : chunk_block();
        if (Block == nullptr) {
            return false;
        }
        blocks.Add(Block);
        for (int s = B - 1; s >= 0; s--) {
            Block[s].idx = ~(b * B + s);
            free_recs.Add(&Block[s]);
        }
        return true;
    }

    int hash_size = N;
    temp_s **table = nullptr;
    DynArray<temp_s *, 15> blocks;
    DynArray<temp_s *, 15> free_recs;
    V def_value{};

private:
    static constexpr std::size_t BlockBytes = sizeof(temp_s) * std::size_t(B);
    // Blocks below this index come from new[]; the rest from chunks. Records needing a
    // destructor always come from new[], which runs it.
    static constexpr int HeapBlocks =
        !std::is_trivially_destructible_v<temp_s> ? INT_MAX
        : BlockBytes >= ExHugePage                 ? 1
                                                   : int(ExHugePage / BlockBytes);
    static constexpr std::size_t MaxChunkBytes = std::size_t(64) << 20;

    struct Chunk {
        void *Base;
        std::size_t Bytes;
    };

    // The next block of the current chunk, mapping a new chunk (as large as the blocks so far,
    // in whole huge pages, at most 64 MB unless one block is larger) when it is used up.
    temp_s *chunk_block() {
        if (spare_blocks == 0) {
            const std::size_t SoFar = std::size_t(blocks.Count()) * BlockBytes;
            std::size_t Bytes = SoFar < MaxChunkBytes ? SoFar : MaxChunkBytes;
            Bytes = Bytes < BlockBytes ? BlockBytes : Bytes;
            Bytes = (Bytes + ExHugePage - 1) / ExHugePage * ExHugePage;
            if (!chunks.Check(chunks.Count() + 1)) {
                return nullptr;
            }
            void *Base = ExTakeLarge(Bytes);
            if (Base == nullptr) {
                return nullptr;
            }
            chunks.Add(Chunk{Base, Bytes});
            spare = static_cast<temp_s *>(Base);
            spare_blocks = int(Bytes / BlockBytes);
        }
        temp_s *Block = spare;
        for (int s = 0; s < B; s++) {
            ::new (static_cast<void *>(Block + s)) temp_s; // as new[] would: default-initialised
        }
        spare += B;
        spare_blocks--;
        return Block;
    }

    std::size_t table_mapped = 0; // bytes of a mapped bucket table; 0 when it came from new[]
    bool table_kept = false;      // the mapped table goes back to the kept mappings
    DynArray<Chunk, 15> chunks;
    temp_s *spare = nullptr; // the current chunk's next unused block
    int spare_blocks = 0;

    uint32_t bucket(const K &key) const { return uni_hash_of(key) % uint32_t(hash_size); }

    // The element count at the start of a stored table.
    static int32_t stored_count(const unsigned char *data) {
        return int32_t(uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) |
                       (uint32_t(data[3]) << 24));
    }

    // n null bucket heads; Mapped receives the bytes of a mapping, 0 for new[]. Null when memory
    // ran out.
    static temp_s **new_buckets(int n, std::size_t &Mapped) {
        const std::size_t Bytes = sizeof(temp_s *) * std::size_t(n);
        if (Bytes >= ExHugePage) {
            // The mapping comes zeroed, which is every head null: no fill, and its pages are
            // only touched where buckets are used.
            temp_s **t = static_cast<temp_s **>(ExMapLarge(Bytes));
            Mapped = t != nullptr ? Bytes : 0;
            return t;
        }
        Mapped = 0;
        // calloc: a large block comes as fresh zeroed pages, touched only where buckets are
        // used, and a table made for every edit does not pay for clearing all its heads.
        temp_s **t = static_cast<temp_s **>(std::calloc(size_t(n), sizeof(temp_s *)));
        if (t == nullptr) {
            ExAllocationFailed(Bytes);
        }
        return t;
    }
    void free_buckets() {
        if (table_mapped != 0 && table_kept) {
            ExKeepLarge(table, table_mapped);
        } else if (table_mapped != 0) {
            ExUnmapLarge(table, table_mapped);
        } else {
            std::free(table);
        }
        table = nullptr;
        table_mapped = 0;
        table_kept = false;
    }

    // Gives a record back: it is reused by the next insertion.
    void release(temp_s *r) {
        r->idx = ~r->idx;
        free_recs.Add(r);
    }

    temp_s *append(const K &key, const V &value) {
        temp_s *r = _get_temp_s();
        if (r == nullptr) {
            return nullptr;
        }
        if (!_check_table()) {
            release(r);
            return nullptr;
        }
        r->key = key;
        r->value = value;
        r->link = nullptr;
        temp_s **Link = &table[bucket(key)];
        while (*Link != nullptr) {
            Link = &(*Link)->link;
        }
        *Link = r;
        return r;
    }

    temp_s *find(const K &key, int n) {
        if (!_check_table()) {
            return nullptr;
        }
        for (temp_s *r = table[bucket(key)]; r != nullptr; r = r->link) {
            if (r->key == key) {
                if (n <= 0) {
                    return r;
                }
                n--;
            }
        }
        return nullptr;
    }

    static temp_s *first_from(temp_s *r, const K &key) {
        while (r != nullptr && !(r->key == key)) {
            r = r->link;
        }
        return r;
    }

    // Marks every record free and stacks them so that index 0 is taken first; with
    // ClearHeads, the bucket head of every stored element is cleared on the way.
    void refill_free(bool ClearHeads) {
        free_recs.Clear();
        for (int b = blocks.Count() - 1; b >= 0; b--) {
            for (int s = B - 1; s >= 0; s--) {
                temp_s *r = &blocks[b][s];
                if (r->idx >= 0) {
                    if (ClearHeads && table != nullptr) {
                        table[bucket(r->key)] = nullptr;
                    }
                    r->idx = ~r->idx;
                }
                free_recs.Add(&r[0]);
            }
        }
    }
};

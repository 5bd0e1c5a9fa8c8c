/*
 * Writes the surface links of voxel cells into a chunk and reads them back. Saving goes through
 * the objects of VTree in order and, for each, stores the cells that have links, keyed by cell
 * coordinates, as count-prefixed arrays. Loading runs ReadLinks twice over the same bytes, first
 * to check and then to apply, so a truncated chunk changes nothing. Objects are matched by index
 * alone, so VTree must already hold them in the saved order.
 */
#include "app/MC/tools/MeshInVCellSaver.h"

#include "app/MC/voxel/StoreCursor.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/core/BinStream.h"
#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <cstring>
#include <new>

static_assert(sizeof(NearFaceRef) == 4, "stored in the chunk");

unsigned int MeshInVCellSaver::GetSaveMagic(int) { return BinTag("MVSV"); }

void MeshInVCellSaver::SaveData(int, BinStream &Out) {
    Out.WriteDWORD(unsigned(VTree.Count()));
    for (int i = 0; i < VTree.Count(); i++) {
        VolumeObject *v = VTree[i];
        // The count goes before the entries, so the cells are walked twice; both walks must use
        // the same condition or the reader loses its place.
        uint32_t m = 0;
        hash_context c;
        while (VolumeCell **p = v->Cells.next(c)) {
            m += *p != nullptr && (*p)->Attrib != nullptr && (*p)->Attrib->Links != nullptr ? 1 : 0;
        }
        Out.WriteDWORD(m);
        hash_context c2;
        while (auto *r = v->Cells.next_key(c2)) {
            const VolumeCell *Cell = r->value;
            if (Cell == nullptr || Cell->Attrib == nullptr || Cell->Attrib->Links == nullptr) {
                continue;
            }
            const MeshInVCell &L = *Cell->Attrib->Links;
            Out.WriteDWORD(r->key.V1);
            Out.WriteDWORD(r->key.V2);
            Out.WriteDWORD(r->key.V3);
            Out.WriteDWORD(unsigned(L.GlobalIds.Count()));
            Out.Write(L.GlobalIds.ToPtr(), 4u * unsigned(L.GlobalIds.Count()));
            Out.WriteDWORD(unsigned(L.Adj.Count()));
            Out.Write(L.Adj.ToPtr(), 4u * unsigned(L.Adj.Count()));
            Out.WriteDWORD(unsigned(L.CellLinks.Count()));
            // Only coordinates are written, since a cell pointer means nothing in a file;
            // ReadLinks looks each cell up again from them.
            for (int k = 0; k < L.CellLinks.Count(); k++) {
                Out.WriteDWORD(uint32_t(L.CellLinks[k].x));
                Out.WriteDWORD(uint32_t(L.CellLinks[k].y));
                Out.WriteDWORD(uint32_t(L.CellLinks[k].z));
            }
        }
    }
}

namespace {

// One pass over the chunk: checking only, or loading (both read alike).
bool ReadLinks(StoreCursor &c, bool Apply) {
    const uint32_t V = c.DW();
    for (uint32_t i = 0; i < V && int(i) < VTree.Count() && c.ok; i++) {
        VolumeObject *v = VTree[int(i)];
        const uint32_t m = c.DW();
        // The smallest cell entry is six words, three coordinates and three zero counts, so 24
        // bytes; two cells need at least 48.
        if (!c.Fits(m, 24)) {
            return false;
        }
        uint32_t MaxId = 0;
        for (uint32_t k = 0; k < m; k++) {
            const int x = int32_t(c.DW()), y = int32_t(c.DW()), z = int32_t(c.DW());
            const uint32_t g = c.DW();
            const uint8_t *Ids = c.Fits(g, 4) ? c.Span(size_t(g) * 4) : nullptr;
            const uint32_t a = c.DW();
            const uint8_t *Adj = c.Fits(a, 4) ? c.Span(size_t(a) * 4) : nullptr;
            const uint32_t n = c.DW();
            const uint8_t *Links = c.Fits(n, 12) ? c.Span(size_t(n) * 12) : nullptr;
            if (!c.ok) {
                return false;
            }
            for (uint32_t j = 0; j < g; j++) {
                const uint32_t Id = LeDWord(Ids + 4 * j);
                if ((Id & 0x80000000u) == 0 && Id > MaxId) {
                    MaxId = Id;
                }
            }
            // The cell's whole entry is already consumed here, so both passes move the cursor
            // alike and a cell skipped for lack of memory does not shift the next.
            if (!Apply) {
                continue;
            }
            VolumeCell *Cell = v->GetCell(x, y, z, true, false, false);
            if (Cell == nullptr || (Cell->Attrib == nullptr && !Cell->AllocAttributes())) {
                comms::CoreWarning("Surface links: no memory for cell %d %d %d", x, y, z);
                continue;
            }
            // Links the cell already had are replaced, and the pointer is overwritten even when
            // the allocation fails, so it never dangles.
            delete Cell->Attrib->Links;
            MeshInVCell *L = new (std::nothrow) MeshInVCell;
            Cell->Attrib->Links = L;
            if (L == nullptr || !CopyRecords(L->GlobalIds, Ids, g) || !CopyRecords(L->Adj, Adj, a)) {
                comms::CoreWarning("Surface links: no memory for cell %d %d %d", x, y, z);
                continue;
            }
            for (uint32_t j = 0; j < n; j++) {
                const uint8_t *q = Links + 12 * j;
                const int lx = int32_t(LeDWord(q)), ly = int32_t(LeDWord(q + 4)), lz = int32_t(LeDWord(q + 8));
                L->CellLinks.Add(CellRef{v->GetCell(lx, ly, lz, true, false, false), lx, ly, lz});
            }
        }
        // The count ends one above the highest id without the top bit: ids 0, 5 and 0x80000003
        // give 6. The cap keeps the sum within int32_t.
        if (Apply && MaxId > 0) {
            v->VertexIdCount = int32_t(std::min<uint32_t>(MaxId, 0x7FFFFFFEu) + 1);
        }
    }
    return c.ok;
}

} // namespace

void MeshInVCellSaver::LoadData(int, BinStream &In) {
    MemoryBinStream Copy;
    size_t Size = 0;
    const uint8_t *Data = StoreCursor::RestOfStream(In, Copy, Size);
    if (Data == nullptr) {
        comms::CoreWarning("Surface links: no memory to read the chunk");
        return;
    }
    StoreCursor Check{Data, Size};
    if (!ReadLinks(Check, false)) {
        comms::CoreWarning("Surface links: the chunk ends inside its entries at byte %zu; nothing loaded",
                           size_t(Check.p - Data));
        return;
    }
    StoreCursor Load{Data, Size};
    ReadLinks(Load, true);
    // A stream that exposes its data is moved past just the bytes the load pass consumed.
    if (In.GetData() != nullptr) {
        In.SetReadPos(In.GetReadPos() + unsigned(Load.p - Data));
    }
}

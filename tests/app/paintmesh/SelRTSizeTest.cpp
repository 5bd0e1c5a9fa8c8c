// The current texture size follows the current target: its own size when it paints per
// pixel, else its UV set's.
#include "app/paintmesh/SelRTSize.h"

#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"

#include <gtest/gtest.h>

namespace selrtsizetest {

// Sets up one target and one UV set per row, calls SelRTSize, and checks which size ends up in the
// mesh's export fields. A target with a paint store wins over the UV set, and an index without a
// match changes nothing.
TEST(SelRTSize, TheSizeComesFromTheCurrentTarget) {
    const struct {
        int Current;
        bool Store;
        int Width, Height;
        const char *Why;
    } Rows[] = {
        {0, true, 300, 200, "a per-pixel target's own size"},
        {0, false, 1024, 512, "the UV set's size"},
        {1, false, 77, 66, "no UV set 1: kept"},
        {-2, true, 77, 66, "every UV set: kept"},
    };
    for (const auto &r : Rows) {
        PolyMesh m;
        MRenderTarget *t = new MRenderTarget;
        t->rtSizeX = 300;
        t->rtSizeY = 200;
        if (r.Store) {
            t->PaintStore = new ModelPointsScope;
            t->PaintStore->Mesh = &m;
        }
        m.RenderTargets.Add(t);
        RTUVSet *s = new RTUVSet;
        s->uvTexSizeX = 1024;
        s->uvTexSizeY = 512;
        m.UVSets.Add(s);
        m.ExportUVSet = r.Current;
        // No target or UV set here measures 77 x 66, so finding these values afterwards means the
        // size was left alone.
        m.ExportSizeX = 77;
        m.ExportSizeY = 66;
        SelRTSize(m);
        EXPECT_EQ(m.ExportSizeX, r.Width) << r.Why;
        EXPECT_EQ(m.ExportSizeY, r.Height) << r.Why;
    }
}

} // namespace selrtsizetest

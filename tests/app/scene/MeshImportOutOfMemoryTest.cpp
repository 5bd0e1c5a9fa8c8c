// A mesh file imported for painting while memory runs out part way: in a child process the
// heap gives out a share of what the import needs, from none to all of it, and then refuses
// for good or for one request only (memory comes back for the steps after). The import either
// ends as an unlimited one does, or answers false with the mesh empty (as every failed import
// leaves it) and the out-of-memory box shown once; it never crashes or goes on past the step
// that could not finish.
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/MeshImport.h"
#include "app/scene/SceneFile.h"
#include "comms/core/cCoreHooks.h"
#include "tests/support/CappedHeap.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#if __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#endif
#include <exception>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

// A wavy grid of 96 x 96 quads with texture coordinates: enough faces for the import's
// parallel passes.
std::string GridObj(const std::string &Path) {
    constexpr int N = 96;
    std::ofstream f(Path);
    for (int j = 0; j <= N; j++) {
        for (int i = 0; i <= N; i++) {
            f << "v " << i << ' ' << ((i * 7 + j * 3) % 5) * 0.1 << ' ' << j << '\n';
            f << "vt " << double(i) / N << ' ' << double(j) / N << '\n';
        }
    }
    for (int j = 0; j < N; j++) {
        for (int i = 0; i < N; i++) {
            const int a = j * (N + 1) + i + 1, b = a + 1, c = a + N + 2, d = a + N + 1;
            f << "f " << a << '/' << a << ' ' << b << '/' << b << ' ' << c << '/' << c << ' ' << d << '/' << d
              << '\n';
        }
    }
    return Path;
}

// The import's dialog answered: keep the UVs, no smoothing, few points.
int Small(ImportOptions &o, PolyMesh *) {
    o.Resolution = 0.001f;
    o.Preserve = false;
    return 1;
}

struct Outcome {
    bool Ok;
    int Faces, Positions;
};

// The import of Path into a fresh mesh under a heap that gives Cap bytes, then refuses Refused.
Outcome CappedImport(const std::string &Path, size_t Cap, size_t Refused = SIZE_MAX) {
#if __has_include(<sanitizer/common_interface_defs.h>)
    // An allocation failure that escapes ends here with the stack of its throw, which the
    // child's message then shows.
    std::set_terminate([] {
        __sanitizer_print_stack_trace();
        std::abort();
    });
#endif
    PolyMesh m;
    pelmtest::CappedHeap::Install(Cap, Refused);
    const bool Ok = m.ReadObj(Path.c_str(), true, nullptr, false);
    pelmtest::CappedHeap::Remove();
    return {Ok, m.Faces.Count(), m.Positions.Count()};
}

// The unlimited import's result and the bytes it asked for, as "faces positions bytes", handed
// to the death-test children: each child runs the test from its start, and would otherwise
// import once more, unlimited, before its one capped import.
constexpr const char *FullImportVar = "PELM_TEST_FULL_IMPORT";

// Takes the variable out again when the parent leaves the test, by any way out.
struct FullImportShared {
    FullImportShared(const Outcome &Full, size_t Needs) {
        const std::string v =
            std::to_string(Full.Faces) + ' ' + std::to_string(Full.Positions) + ' ' + std::to_string(Needs);
        setenv(FullImportVar, v.c_str(), 1);
    }
    ~FullImportShared() { unsetenv(FullImportVar); }
    FullImportShared(const FullImportShared &) = delete;
    FullImportShared &operator=(const FullImportShared &) = delete;
};

class MeshImportOutOfMemory : public testing::Test {
protected:
    void SetUp() override {
        MeshImport_Services::ResetAll();
        SceneFile_Services::ResetAll();
        MeshImport_Services::GetTextureID = [](const char *) { return -1; };
        MeshImport_Services::LoadPatternTexture = [](const char *) {};
        MeshImport_Services::AskAboutUV = Small;
        WasLog = comms::cCoreHooks::LogLine;
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    }
    void TearDown() override {
        comms::cCoreHooks::LogLine = WasLog;
        MeshImport_Services::ResetAll();
        SceneFile_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
    }
    pelmtest::TempDir Dir;

private:
    void (*WasLog)(comms::cLogLevel, const char *) = nullptr;
};

} // namespace

TEST_F(MeshImportOutOfMemory, ImportsWholeOrStopsWithTheMeshEmpty) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string Path = GridObj(Dir.File("grid.obj"));
    Outcome Full{false, 0, 0};
    size_t Needs = 0;
    std::optional<FullImportShared> Shared;
    const char *Parent = std::getenv(FullImportVar);
    if (Parent != nullptr && std::sscanf(Parent, "%d %d %zu", &Full.Faces, &Full.Positions, &Needs) == 3) {
        Full.Ok = true;
    } else {
        Full = CappedImport(Path, SIZE_MAX);
        Needs = pelmtest::CappedHeap::Given();
        Shared.emplace(Full, Needs);
    }
    ASSERT_TRUE(Full.Ok);
    ASSERT_EQ(Full.Faces, 96 * 96);
    const struct {
        double Share;     // of the bytes the import asks for
        size_t Refused;   // bytes refused after it
        const char *Ends; // "imported", "refused" or either
    } Rows[] = {
        {0.0, SIZE_MAX, "refused"},           {0.05, SIZE_MAX, "refused|imported"},
        {0.2, SIZE_MAX, "refused|imported"},  {0.4, SIZE_MAX, "refused|imported"},
        {0.6, SIZE_MAX, "refused|imported"},  {0.8, SIZE_MAX, "refused|imported"},
        {0.95, SIZE_MAX, "refused|imported"}, {2.0, SIZE_MAX, "imported"},
        {0.2, 1, "refused|imported"},         {0.4, 1, "refused|imported"},
        {0.6, 1, "refused|imported"},         {0.8, 1, "refused|imported"},
        {0.9, 1, "refused|imported"},         {0.95, 1, "refused|imported"},
    };
    for (const auto &r : Rows) {
        const size_t Cap = size_t(double(Needs) * r.Share);
        EXPECT_EXIT(
            {
                const Outcome o = CappedImport(Path, Cap, r.Refused);
                const int Boxes = pelmtest::CappedHeap::Boxes();
                if (o.Ok && o.Faces == Full.Faces && o.Positions == Full.Positions && Boxes == 0) {
                    std::fputs("imported\n", stderr);
                    std::exit(0);
                }
                if (!o.Ok && o.Faces == 0 && o.Positions == 0 && Boxes == 1) {
                    std::fputs("refused\n", stderr);
                    std::exit(0);
                }
                std::fprintf(stderr, "result %d, %d faces, %d positions, %d boxes\n", int(o.Ok), o.Faces,
                             o.Positions, Boxes);
                std::exit(1);
            },
            testing::ExitedWithCode(0), r.Ends)
            << r.Share << " of " << Needs << " bytes, then " << r.Refused << " refused";
    }
}

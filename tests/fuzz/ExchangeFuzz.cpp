// Arbitrary bytes as the exchange folder's inbound file and as an application link's files, in
// a temporary home, with every import, save and export recorded instead of run. The input is
// split at the first zero byte: before it "import.txt", after it the link's "run.txt",
// "params.txt", "process.txt" and "extension.txt" at further zero bytes. After the links are
// listed, the inbound step has run and the work was brought back, every path handed to a save
// or export is absolute with no ".." component or control character (a scene save also ending
// in ".pmb"), and nothing was written outside the home.
#include "app/files/AppExchange.h"
#include "app/files/FileCommands.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "comms/core/cCoreHooks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Home;

void Check(const char *Path, const char *Extension) {
    if (Path == nullptr || !ExchangePathIsSafe(Path, Extension)) {
        std::fprintf(stderr, "an unsafe path reached a writer: %s\n", Path != nullptr ? Path : "(null)");
        std::abort();
    }
}

bool Save(PolyMesh &, const char *p) {
    Check(p, ".pmb");
    return true;
}
bool Export(PolyMesh &, const char *p, int) {
    Check(p, nullptr);
    AddUsedTexture(p);
    return true;
}
bool Write(const char *p) {
    Check(p, nullptr);
    return true;
}
bool Read(PolyMesh &, const char *, PolyMesh *, bool) { return true; }
bool Frame(PolyMesh &, PolyMesh *, const char *) { return true; }
bool Load(PolyMesh &, const char *) { return true; }
int Answer(const char *, const char *, ClassArray<_str> &, unsigned, BaseClass *) { return 3; }
void Path(const char *) {}

void Setup() {
    char Template[] = "/tmp/pelm_fuzz_exchange_XXXXXX";
    if (mkdtemp(Template) == nullptr) {
        std::abort();
    }
    Home = Template;
    setenv("HOME", Home.c_str(), 1);
    ForgetSafeUserFolders();
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    std::atexit([] { std::system(("rm -rf '" + Home + "'").c_str()); });
    FileCommands_Services::SaveMesh = Save;
    FileCommands_Services::LoadMesh = Load;
    FileCommands_Services::ReadObj = Read;
    FileCommands_Services::ImportDPMesh = Frame;
    FileCommands_Services::ImportRefMesh = Frame;
    FileCommands_Services::Ask = Answer;
    AppExchange_Services::PerformUnifiedExport = Export;
    AppExchange_Services::ExportVoxMesh = Write;
    AppExchange_Services::SaveRetopoMesh = Write;
    AppExchange_Services::SaveCurrentVoxelLayer = Write;
    AppExchange_Services::MergeVoxelScene = [] { return false; };
    for (void (**Hook)(const char *) :
         {&AppExchange_Services::ImportRetopo, &AppExchange_Services::ImportVoxels, &AppExchange_Services::AddPenShape,
          &AppExchange_Services::ImportMergeProfile, &AppExchange_Services::ImportCurveProfile,
          &AppExchange_Services::Autoretopo}) {
        *Hook = Path;
    }
    AppExchange_Services::RestartUVTool = [] {};
}

void Put(const std::string &File, const uint8_t *Data, size_t Size) {
    if (FILE *f = std::fopen(File.c_str(), "wb")) {
        std::fwrite(Data, 1, Size, f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static const bool Ready = (Setup(), true);
    (void)Ready;
    const std::string Folder = ExchangeFile("");
    const std::string Link = Folder + "Linked";
    mkdir(Link.c_str(), 0755);
    std::vector<std::pair<size_t, size_t>> Parts;
    size_t Start = 0;
    for (size_t i = 0; i <= Size; i++) {
        if (i == Size || Data[i] == 0) {
            Parts.push_back({Start, i - Start});
            Start = i + 1;
        }
    }
    Put(Folder + "import.txt", Data + Parts[0].first, Parts[0].second);
    static const char *const LinkFiles[] = {"run.txt", "params.txt", "process.txt", "extension.txt"};
    for (size_t k = 0; k < 4; k++) {
        const std::string f = Link + "/" + LinkFiles[k];
        if (k + 1 < Parts.size()) {
            Put(f, Data + Parts[k + 1].first, Parts[k + 1].second);
        } else {
            unlink(f.c_str());
        }
    }
    ListAppLinks();
    // The folder is a link exactly when it holds a "run.txt".
    const int Links = Parts.size() > 1 ? 1 : 0;
    if (AppLinks.Count() != Links || (Links == 1 && AppLinks[0].Extension.Length() > 9)) {
        std::abort();
    }
    PMS.StoredPath = "";
    RunInboundStep();
    SaveChangedFiles();
    SaveChangedVoxelFiles();
    SaveRetopoFiles();
    unlink((Folder + "import.txt").c_str());
    unlink((Folder + "import.rejected.txt").c_str());
    return 0;
}

// The main of a fuzz target where the fuzzing engine is not built (g++): runs the entry point
// once on each file named on the command line. Options ("-name=value") are the engine's and
// are skipped, so the same ctest command line serves both builds.
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size);

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] == '-') {
            continue;
        }
        FILE *f = std::fopen(argv[i], "rb");
        if (f == nullptr) {
            std::fprintf(stderr, "cannot open %s\n", argv[i]);
            return 1;
        }
        std::vector<uint8_t> Bytes;
        uint8_t Block[65536];
        size_t n;
        while ((n = std::fread(Block, 1, sizeof Block, f)) > 0) {
            Bytes.insert(Bytes.end(), Block, Block + n);
        }
        std::fclose(f);
        std::fprintf(stderr, "Running: %s\n", argv[i]);
        // The fuzzing engine passes a valid pointer even for an empty input.
        static const uint8_t None = 0;
        LLVMFuzzerTestOneInput(Bytes.empty() ? &None : Bytes.data(), Bytes.size());
    }
    return 0;
}

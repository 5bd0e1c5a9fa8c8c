// Parses arbitrary text as an engine XML tree and loads it into an object with every member
// type, a composite member and an object list; then writes both again. Nothing may crash,
// hang or over-read.
#include "comms/class/cClass.h"
#include "comms/core/cCoreHooks.h"
#include "tests/comms/class/XmlSamples.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
void Quiet(comms::cLogLevel, const char *) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    xmlsamples::RegisterItems();
    const std::string Text(reinterpret_cast<const char *>(Data), Size);
    comms::cXml Tree;
    if (Tree.Load(Text.c_str()) <= 0) {
        return 0;
    }
    xmlsamples::Settings s;
    comms::cErrorPager Pager(false);
    s.Load(Tree, &s, &Pager);
    comms::cStr Out;
    s.WriteToString(&Out);
    Tree.GetXMLSource(&Out, 0);
    return 0;
}

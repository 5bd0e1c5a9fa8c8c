// Parses arbitrary text as a reflection text file and loads it into an object with every kind
// of member; then saves the object and the tree again. Nothing may crash, hang or over-read.
#include "app/reflection/xmlQuote.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/reflection/ReflectionSamples.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
void Quiet(comms::cLogLevel, const char *) {}
int QuietBox(const char *, const char *, int) { return 1; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    comms::cCoreHooks::ShowMessageBox = QuietBox;
    const std::string Text(reinterpret_cast<const char *>(Data), Size);
    xmlQuote Root;
    if (Root.Load(Text.c_str()) <= 0) {
        return 0;
    }
    SampleAll o;
    ErrorPager Errors;
    o.Load(Root, &o, &Errors);
    xmlQuote Again;
    o.Save(Again, &o);
    DString Out;
    Again.GetXMLSource(&Out, 0);
    Root.GetXMLSource(&Out, 0);
    return 0;
}

// Helpers shared by the image tests.
#pragma once

#include "comms/core/cCoreHooks.h"
#include "comms/image/cImage.h"

#include <string>
#include <vector>

namespace imagetest {

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        Lines().clear();
        m_Old = comms::cCoreHooks::LogLine;
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *Text) { Lines().push_back(Text); };
    }
    ~LogCapture() { comms::cCoreHooks::LogLine = m_Old; }
    static std::vector<std::string> &Lines() {
        static std::vector<std::string> l;
        return l;
    }

private:
    void (*m_Old)(comms::cLogLevel, const char *);
};

// An 8-bit image of the given format and size filled from Bytes, repeated as needed.
inline comms::cImage Make(comms::cFormat::Enum Format, int Width, int Height, std::vector<unsigned char> Bytes) {
    comms::cImage Image(Format, Width, Height, 1, 1);
    const int64_t Size = Image.GetMipMappedSize(0, 1);
    for (int64_t i = 0; i < Size; i++) {
        Image.Pixels[i] = Bytes[static_cast<size_t>(i) % Bytes.size()];
    }
    return Image;
}

} // namespace imagetest

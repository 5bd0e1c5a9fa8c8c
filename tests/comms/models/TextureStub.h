// A recording render backend for the material tests: distinct texture ids from 20 on, and
// sampler states numbered filter * 10 + address mode. The materials keep their sampler states
// for the whole process, so every material test uses this numbering.
#pragma once

#include "tests/comms/render/RecordingStub.h"

#include <string>

class TextureStub : public RecordingStub {
public:
    int AddTexture(const comms::cImage &Image, int Sampler) override {
        Log("AddTexture " + std::to_string(Image.Width) + "x" + std::to_string(Image.Height) + " " +
            std::to_string(Sampler));
        return NextID++;
    }
    int GetSamplerStateID(comms::cFilter::Enum Filter, comms::cAddressMode::Enum U, comms::cAddressMode::Enum,
                          comms::cAddressMode::Enum) override {
        return int(Filter) * 10 + int(U);
    }
    int NextID = 20;
};

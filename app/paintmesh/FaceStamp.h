// The face stamp (FaceInfo::ProjScalar): raised by the stroke engine whenever it changes a face,
// read by the map rasterisers as the face's priority where UV islands overlap.
#pragma once

// Clamps v in place to 0 .. 1e30: values not above 0 (NaN included) become 0. Answers the value.
inline float ChkStamp(float &v) {
    if (!(v > 0.0f)) {
        v = 0.0f;
    } else if (double(v) > 1e30) {
        v = 1e30f;
    }
    return v;
}

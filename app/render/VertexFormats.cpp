#include "app/render/VertexFormats.h"

namespace comms {

int VertexUVTS::FormatID = -1;
int VertexTBN::FormatID = -1;

} // namespace comms

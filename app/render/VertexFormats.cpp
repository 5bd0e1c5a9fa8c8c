/*
 * Gives the vertex structures' format ids their storage and unregistered value, -1.
 */
#include "app/render/VertexFormats.h"

namespace comms {

int VertexUVTS::FormatID = -1;
int VertexTBN::FormatID = -1;
int VertexTS::FormatID = -1;
int VertexPC::FormatID = -1;

} // namespace comms

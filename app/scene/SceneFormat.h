// What the scene file's writer and reader share: the tags, the record sizes and the text form
// of the mesh's reflected lists. Internal to app/scene.
#pragma once

#include "app/core/BinStream.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/DString.h"

#include <cstdint>

namespace scenefile {

constexpr unsigned int TagMESH = BinTag("MESH");
constexpr unsigned int TagRNDR = BinTag("RNDR");
constexpr unsigned int TagNSYZ = BinTag("NSYZ");
constexpr unsigned int TagNBLN = BinTag("NBLN");
constexpr unsigned int TagMSSK = BinTag("MSSK");
constexpr unsigned int TagEPTH = BinTag("EPTH");
constexpr unsigned int TagSYPL = BinTag("SYPL");
constexpr unsigned int TagSSPC = BinTag("SSPC");
constexpr unsigned int TagLR01 = BinTag("LR01");
constexpr unsigned int TagMTLS = BinTag("MTLS");
constexpr unsigned int TagMTEX = BinTag("MTEX");
constexpr unsigned int TagOBJS = BinTag("OBJS");
constexpr unsigned int TagRNTS = BinTag("RNTS");
constexpr unsigned int TagUVST = BinTag("UVST");
constexpr unsigned int TagSUBD = BinTag("SUBD");
constexpr unsigned int TagVMAP = BinTag("VMAP");
constexpr unsigned int TagVMTP = BinTag("VMTP");
constexpr unsigned int TagPOS0 = BinTag("POS0");
constexpr unsigned int TagUVS0 = BinTag("UVS0");
constexpr unsigned int TagSAR7 = BinTag("SAR7");
constexpr unsigned int TagMAQ2 = BinTag("MAQ2");
constexpr unsigned int TagMAQ1 = BinTag("MAQ1");
constexpr unsigned int TagPBF1 = BinTag("PBF1");
constexpr unsigned int TagSURF = BinTag("SURF");
constexpr unsigned int TagSUR1 = BinTag("SUR1");

// Stored bytes of the records kept as they lie in memory.
constexpr unsigned int StoredCornerBytes = 48; // the leading part of VertexUV
constexpr unsigned int OldCornerBytes = 40;    // the same before the surface version 4
constexpr unsigned int StoredPositionBytes = 20;
constexpr unsigned int FaceHeadBytes = 37; // a face record without a point grid
constexpr unsigned int GridPointBytes = 16; // freeze value and base normal
constexpr unsigned int LayerPointBytes = 20; // colour, displacement, opacity

// Reflection text of a list, with the zero byte that the file keeps after it.
void ListText(BaseClass &List, DString &Out);

} // namespace scenefile

// The primitive batcher: 2D and 3D lines and triangles are appended to four batches and drawn
// together by rsFlush, one draw per batch straight from memory. 2D positions are application
// screen points (y upward from the viewer's bottom), stored as viewer pixels with y downward;
// colours are 0xAARRGGBB words, stored as the bytes red, green, blue, alpha.
//
// The comms functions are the engine side; the global functions of the same names are the
// application's, taking Rct rectangles and storing 1 - v for their texture coordinates.
// Main thread only: the batches are unguarded.
#pragma once

#include "app/render/Rct.h"
#include "comms/core/cList.h"
#include "comms/core/cRect.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"
#include "comms/render/cVertex.h"

#include <cstdint>

namespace comms {

extern cList<cVertex::PositionColored> s_RsLines2D;
extern cList<cVertex::PositionColored> s_RsLines3D;
extern cList<cVertex::PositionColoredTextured2> s_RsPoly2D;
extern cList<cVertex::PositionColoredTextured2> s_RsPoly3D;
// Set while a caller's shader replaces the batcher's shaders.
extern bool s_RsCustomShader;

// 2D lines.
void rsLine(float x0, float y0, float x1, float y1, float z, uint32_t Color0, uint32_t Color1);
void rsLine(float x0, float y0, float x1, float y1, float z, uint32_t Color);
// 3D lines; the batch is flushed alone past 20,000 vertices.
void rsLine(const cVec3 &p0, const cVec3 &p1, uint32_t Color0, uint32_t Color1);
void rsLine(const cVec3 &p0, const cVec3 &p1, uint32_t Color);

// 3D triangles. The twelve floats: u, v of the first set for p0, p1, p2, then of the second.
void rsPoly(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const float *uv12, uint32_t c0, uint32_t c1,
            uint32_t c2);
void rsPoly(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, float u0, float v0, float u1, float v1, float u2,
            float v2, uint32_t c0, uint32_t c1, uint32_t c2);
void rsPoly(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, uint32_t c0, uint32_t c1, uint32_t c2);
void rsPoly(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, uint32_t Color);

// 2D triangles; the batch is flushed alone past 300 vertices.
void rsPoly2D(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, uint32_t c0, uint32_t c1, uint32_t c2);
void rsPoly2DUV(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, uint32_t c0, uint32_t c1, uint32_t c2, float u0,
                float v0, float u1, float v1, float u2, float v2);
void rsPoly2DUV2(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, uint32_t c0, uint32_t c1, uint32_t c2,
                 const float *uv12);

// 3D quads as the triangles (p0, p2, p3) and (p0, p3, p1); texture rectangles are (left, top,
// right, bottom), p0 taking (left, bottom).
void rsQuad(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, const cRect &uv, const cRect &uv2,
            uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
void rsQuad(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, uint32_t c0, uint32_t c1, uint32_t c2,
            uint32_t c3);
void rsQuad(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, uint32_t Color);
void rsQuad(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, const cRect &uv, uint32_t Color);
void rsQuad(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, const cRect &uv, uint32_t c0,
            uint32_t c1, uint32_t c2, uint32_t c3);
void rsQuad(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, const cRect &uv, const cRect &uv2,
            uint32_t Color);

// 2D quads; p0 takes (left, top) of the texture rectangles.
void rsQuad2D(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, uint32_t c0, uint32_t c1,
              uint32_t c2, uint32_t c3, const cRect &uv, const cRect &uv2);
void rsQuad2D(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, uint32_t c0, uint32_t c1,
              uint32_t c2, uint32_t c3, const cRect &uv);

// 2D rectangles (left, top, right, bottom in application screen points).
void rsRect(const cRect &r, float z, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
void rsRect(const cRect &r, float z, uint32_t Color);
void rsRect(const cRect &r, const cRect &uv, float z, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
void rsRect(const cRect &r, const cRect &uv, float z, uint32_t Color);
// A square of side Size around (x, y), its corner rounded up.
void rsRect(float x, float y, float Size, uint32_t Color);
// A one-pixel outline as four 2D lines.
void rsFrame(const cRect &r, float z, uint32_t Color);

// Binds a caller's shader for the following flushes; -1 does nothing.
void rsSetShader(int ShaderID);
void rsRestoreShader();
void rsSetTexture(int TextureID, int SamplerID);
void rsEnableZ(bool Enable);
// Draws and empties the named batches.
void rsFlush(bool Poly2D = true, bool Poly3D = true, bool Lines2D = true, bool Lines3D = true);

} // namespace comms

// The application's functions.
void rsLine(float x0, float y0, float x1, float y1, float z, uint32_t Color0, uint32_t Color1);
void rsLine(float x0, float y0, float x1, float y1, float z, uint32_t Color);
void rsLine(const comms::cVec3 &p0, const comms::cVec3 &p1, uint32_t Color0, uint32_t Color1);
void rsLine(const comms::cVec3 &p0, const comms::cVec3 &p1, uint32_t Color);
void rsPoly(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, uint32_t Color);
void rsPoly(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, uint32_t c0, uint32_t c1,
            uint32_t c2);
// Texture coordinates with v upward: stored as 1 - v.
void rsPoly(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, float u0, float v0, float u1,
            float v1, float u2, float v2, uint32_t c0, uint32_t c1, uint32_t c2);
void rsPoly(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const float *uv12, uint32_t c0,
            uint32_t c1, uint32_t c2);
void rsPoly2D(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, uint32_t c0, uint32_t c1,
              uint32_t c2);
void rsPoly2DUV(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, uint32_t c0, uint32_t c1,
                uint32_t c2, float u0, float v0, float u1, float v1, float u2, float v2);
void rsQuad(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const comms::cVec3 &p3,
            uint32_t Color);
void rsQuad(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const comms::cVec3 &p3,
            uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
void rsQuad(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const comms::cVec3 &p3,
            const Rct &uv, uint32_t Color);
void rsQuad(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const comms::cVec3 &p3,
            const Rct &uv, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
void rsQuad(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const comms::cVec3 &p3,
            const Rct &uv, const Rct &uv2, uint32_t Color);
void rsQuad2D(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const comms::cVec3 &p3,
              uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3, const Rct &uv);
void rsQuad2D(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const comms::cVec3 &p3,
              uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3, const Rct &uv, const Rct &uv2);
void rsRect(const Rct &r, float z, uint32_t Color);
void rsRect(const Rct &r, float z, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
void rsRect(const Rct &r, const Rct &uv, float z, uint32_t Color);
void rsRect(const Rct &r, const Rct &uv, float z, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
void rsRect(float x, float y, float Size, uint32_t Color);
// The outline of r through pixel centres, at depth 0 (z is not used).
void rsFrame(const Rct &r, float z, uint32_t Color);
void rsSetShader(int ShaderID);
void rsRestoreShader();
void rsSetTexture(int TextureID, int SamplerID);
void rsEnableZ(bool Enable);
void rsFlush(bool Poly2D = true, bool Poly3D = true, bool Lines2D = true, bool Lines3D = true);
// Draws every batch (text is drawn at once; the batches go first).
void FlushText();

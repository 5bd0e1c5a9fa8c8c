// Soft shapes of the 2D interface (viewport pixels, y down) coloured by the distance d of a
// pixel to the segment c_SegFrom..c_SegTo: c_CenterColor at the segment, blending to
// c_BoundColor at c_GradRadius as (d / c_GradRadius) ^ c_Power; the shape ends, with a
// one-pixel soft edge, at c_SegRadius. Ends are round unless
//   c_FlatFrom / c_FlatTo: cut square at the end point;
//   c_CaveFrom / c_CaveTo: the band runs on straight past the end (so that two pieces meeting
//   there join without a seam), hollowed by a circle of radius c_SegRadius whose rim
//   touches the end point from outside.
// A half shape (drawn on one side of the segment only) with c_HalfFlat set measures its
// distance across the band alone, so its ends are square too. HORIZONTAL marks a segment
// along +x, measured without the projection.

// Vertex shader
attribute vec3 Pos;
uniform mat4 g_WorldMatrix;
uniform float g_ViewportInvWidth;
uniform float g_ViewportInvHeight;
varying vec2 vPos;

void main() {
    vec4 p = g_WorldMatrix * vec4(Pos, 1.0);
    vec2 Pixel = p.xy / p.w;
    gl_Position = vec4(Pixel.x * 2.0 * g_ViewportInvWidth - 1.0, 1.0 - Pixel.y * 2.0 * g_ViewportInvHeight, 0.0, 1.0);
    vPos = Pos.xy;
}

// Fragment shader
uniform vec2 c_SegFrom;
uniform vec2 c_SegTo;
uniform vec4 c_CenterColor;
uniform vec4 c_BoundColor;
uniform float c_SegRadius;
uniform float c_GradRadius;
uniform float c_Power;
uniform float c_CaveFrom;
uniform float c_CaveTo;
uniform float c_FlatFrom;
uniform float c_FlatTo;
uniform vec2 c_HalfFrom;
uniform vec2 c_HalfTo;
uniform float c_HalfFlat;
varying vec2 vPos;

void main() {
    vec2 Seg = c_SegTo - c_SegFrom;
    float Length = length(Seg);
#if defined(HORIZONTAL)
    vec2 Dir = vec2(1.0, 0.0);
    float Along = vPos.x - c_SegFrom.x;
    float Across = abs(vPos.y - c_SegFrom.y);
#else
    vec2 Dir = Seg / max(Length, 0.000001);
    float Along = dot(vPos - c_SegFrom, Dir);
    float Across = abs(dot(vPos - c_SegFrom, vec2(-Dir.y, Dir.x)));
#endif
    // Distance past each end (positive outside the segment's span).
    float PastFrom = -Along;
    float PastTo = Along - Length;
    float d = Across;
    float Visible = 1.0;
    bool HalfFlat = c_HalfFlat > 0.5 && distance(c_HalfFrom, c_HalfTo) > 0.0;
    if (PastFrom > 0.0) {
        if (c_FlatFrom > 0.5) {
            Visible = 0.0;
        } else if (c_CaveFrom > 0.5) {
            Visible = clamp(distance(vPos, c_SegFrom - Dir * c_SegRadius) - c_SegRadius + 0.5, 0.0, 1.0);
        } else if (!HalfFlat) {
            d = length(vec2(PastFrom, Across));
        }
    } else if (PastTo > 0.0) {
        if (c_FlatTo > 0.5) {
            Visible = 0.0;
        } else if (c_CaveTo > 0.5) {
            Visible = clamp(distance(vPos, c_SegTo + Dir * c_SegRadius) - c_SegRadius + 0.5, 0.0, 1.0);
        } else if (!HalfFlat) {
            d = length(vec2(PastTo, Across));
        }
    }
    float t = clamp(d / max(c_GradRadius, 0.000001), 0.0, 1.0);
    t = pow(t, max(c_Power, 0.001));
    vec4 c = mix(c_CenterColor, c_BoundColor, t);
    c.a *= Visible * clamp(c_SegRadius - d + 0.5, 0.0, 1.0);
    gl_FragColor = c;
}

// The default voxel surface: position and normal in object space, lit by the main light (LDir)
// and a softer second light (LDirA) in the light colour, with a specular term toward the
// viewer (g_LocalViewPos, object space), grey detail from CustomSampler1 mapped along the three
// axes, and an ambient colour from CustomSampler5 by the normal's height.
// SHADOWS darkens what the shadow map (ShadowSampler through ShadowTM) hides, down to
// ShadowMin; AOPASS (with SHADOWS) writes the shadow term alone for the occlusion pass.
// No DepthSampler: at its own pixel the pre-pass depth differs from the fragment's only by its
// 8-bit rounding, so a crease term read from it drew depth bands and cost the frame a depth pass.
// A surface drawn without a light direction (display meshes before the renderer sets its
// uniforms) is grey under a head light along the view axis.
// User parameters ("Variables.xml"): SurfaceTint, Gloss, DetailScale, DetailAmount, UseDetail.

// Vertex shader
attribute vec3 Pos;
attribute vec3 Normal;
uniform mat4 g_WorldViewProjectionMatrix;
uniform mat4 ShadowTM;
varying vec3 vPos;
varying vec3 vNormal;
varying vec4 vShadow;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    vPos = Pos;
    vNormal = Normal;
#ifdef SHADOWS
    vShadow = ShadowTM * vec4(Pos, 1.0);
#else
    vShadow = vec4(0.0);
#endif
}

// Fragment shader
uniform sampler2D ShadowSampler;
uniform sampler2D CustomSampler1;
uniform sampler2D CustomSampler2;
uniform sampler2D CustomSampler3;
uniform sampler2D CustomSampler4;
uniform sampler2D CustomSampler5;
uniform sampler2D CustomSampler6;
uniform sampler2D CustomSampler7;
uniform sampler2D CustomSampler8;
uniform vec4 LightColor;
uniform vec4 CurrColor;
uniform vec4 BackColor;
uniform vec3 LDir;
uniform vec3 LDirA;
uniform vec3 g_LocalViewPos;
uniform float LDiffuse;
uniform float LAmbient;
uniform float ShadowMin;
uniform vec4 SurfaceTint;
uniform float Gloss;
uniform float DetailScale;
uniform float DetailAmount;
uniform float UseDetail;
varying vec3 vPos;
uniform mat4 g_WorldViewProjectionMatrix;
varying vec3 vNormal;
varying vec4 vShadow;

float ShadowTerm() {
#ifdef SHADOWS
    // ShadowTM gives map coordinates with v counted from the map's top row, and the light's
    // depth; "shadowcast" stores that depth packed in four bytes.
    vec3 s = vShadow.xyz / max(vShadow.w, 0.0001);
    vec4 Packed = texture2D(ShadowSampler, vec2(s.x, 1.0 - s.y));
    float Stored = dot(Packed, vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    float Lit = Stored + 0.002 < s.z ? 0.0 : 1.0;
    return mix(clamp(ShadowMin, 0.0, 1.0), 1.0, Lit);
#else
    return 1.0;
#endif
}

// Grey detail blended from the three axis projections by the normal.
float Detail(vec3 N) {
    vec3 w = abs(N);
    w /= max(w.x + w.y + w.z, 0.0001);
    vec3 p = vPos * (0.02 * max(DetailScale, 0.0));
    float d = texture2D(CustomSampler1, p.yz).x * w.x + texture2D(CustomSampler1, p.xz).x * w.y +
              texture2D(CustomSampler1, p.xy).x * w.z;
    return mix(1.0, d * 1.5, clamp(DetailAmount, 0.0, 1.0) * UseDetail);
}

void main() {
    // The display meshes carry the density gradient, which points into the object.
    vec3 N = length(vNormal) > 0.0 ? -normalize(vNormal) : vec3(0.0, 0.0, 1.0);
    float Shade = ShadowTerm();
#ifdef AOPASS
    gl_FragColor = vec4(vec3(Shade), 1.0);
#else
    if (length(LDir) == 0.0) {
        // No light set: a grey head light along the view axis. The clip-space normal is taken
        // here, where only this branch pays for it, not interpolated for every fragment.
        vec3 ClipNormal = (g_WorldViewProjectionMatrix * vec4(vNormal, 0.0)).xyz;
        float Head = length(ClipNormal) > 0.0 ? abs(normalize(ClipNormal).z) : 0.0;
        gl_FragColor = vec4(vec3(0.2 + 0.7 * Head), 1.0);
        return;
    }
    vec3 ToEye = g_LocalViewPos - vPos;
    vec3 V = length(ToEye) > 0.0 ? normalize(ToEye) : N;
    vec3 L = LDir; // toward the light
    vec3 Light = dot(LightColor.xyz, vec3(1.0)) > 0.0 ? LightColor.xyz : vec3(1.0);
    float Diffuse = max(dot(N, normalize(L)), 0.0) * max(length(L), 0.0001) * 0.6;
    float Fill = length(LDirA) > 0.0 ? max(dot(N, normalize(LDirA)), 0.0) * 0.25 : 0.0;
    vec3 H = normalize(normalize(L) + V);
    float Highlight = pow(max(dot(N, H), 0.0), 8.0 + 120.0 * clamp(Gloss, 0.0, 1.0)) * Gloss;
    // A floor of 0.2 keeps the side away from every light readable.
    vec3 Ambient = vec3(0.2) + texture2D(CustomSampler5, vec2(0.5, 0.5 - 0.5 * N.y)).xyz * (0.15 + LAmbient * 0.5);
    vec3 Tint = dot(SurfaceTint.xyz, vec3(1.0)) > 0.0 ? SurfaceTint.xyz : vec3(0.75);
    vec3 Base = Tint * Detail(N);
    vec3 Lit = Base * (Ambient + (Diffuse * Shade + Fill) * Light) + Light * Highlight * Shade;
    gl_FragColor = vec4(Lit, 1.0);
#endif
}

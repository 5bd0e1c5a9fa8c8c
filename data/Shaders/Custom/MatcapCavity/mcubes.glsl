// Voxel library shader "MatcapCavity": a lit-sphere picture with a cavity colour at grazing angles
// The method parameter "PicMatCavity" in "Variables.xml" tells the baking which processor-side
// shading imitates it; the textures are this folder's CustomSampler%d.dds.
#define MATCAP_CAVITY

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
uniform sampler2D CustomSampler4;
uniform vec4 LightColor;
uniform vec3 LDir;
uniform vec3 g_LocalViewPos;
uniform float ShadowMin;
uniform vec4 ColorModulation;
uniform vec4 CavityColor;
uniform float OverallScale;
uniform float SpecularPower;
uniform float BumpCoefficient;
uniform float CavityIntensity;
uniform mat4 g_WorldViewProjectionMatrix;
varying vec3 vPos;
varying vec3 vNormal;
varying vec4 vShadow;

float ShadowTerm() {
#ifdef SHADOWS
    vec3 s = vShadow.xyz / max(vShadow.w, 0.0001);
    vec4 Packed = texture2D(ShadowSampler, vec2(s.x, 1.0 - s.y));
    float Stored = dot(Packed, vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return mix(clamp(ShadowMin, 0.0, 1.0), 1.0, Stored + 0.002 < s.z ? 0.0 : 1.0);
#else
    return 1.0;
#endif
}

// One repeat spans 200 x OverallScale units, blended over the three axis planes.
vec4 Planar(sampler2D S, vec3 N) {
    vec3 w = abs(N);
    w /= max(w.x + w.y + w.z, 0.0001);
    vec3 p = vPos / (200.0 * max(OverallScale, 0.01));
    return texture2D(S, p.yz) * w.x + texture2D(S, p.xz) * w.y + texture2D(S, p.xy) * w.z;
}

void main() {
    // The display meshes carry the density gradient, which points into the object.
    vec3 N = length(vNormal) > 0.0 ? -normalize(vNormal) : vec3(0.0, 0.0, 1.0);
    float Shade = ShadowTerm();
#ifdef AOPASS
    gl_FragColor = vec4(vec3(Shade), 1.0);
#else
    vec3 L = length(LDir) > 0.0 ? normalize(LDir) : vec3(0.0, 0.0, 1.0);
    vec3 ToEye = g_LocalViewPos - vPos;
    vec3 V = length(ToEye) > 0.0 ? normalize(ToEye) : N;
    vec3 Light = dot(LightColor.xyz, vec3(1.0)) > 0.0 ? LightColor.xyz : vec3(1.0);
    vec3 Tint = dot(ColorModulation.xyz, vec3(1.0)) > 0.0 ? ColorModulation.xyz : vec3(1.0);
#if defined(NORMALMAP) || defined(NORMALMAP_BD)
    vec3 Bump = Planar(CustomSampler2, N).xyz * 2.0 - 1.0;
    N = normalize(N + (Bump - vec3(0.0, 0.0, 1.0)) * BumpCoefficient * 0.5);
#endif
#if defined(MATCAP) || defined(MATCAP_RANDOM) || defined(MATCAP_CAVITY) || defined(BRONZE)
    vec3 ClipNormal = (g_WorldViewProjectionMatrix * vec4(N, 0.0)).xyz;
    vec2 uv = length(ClipNormal) > 0.0 ? normalize(ClipNormal).xy * 0.5 + 0.5 : vec2(0.5);
    vec3 Base = texture2D(CustomSampler1, uv).xyz * Tint;
#ifdef MATCAP_RANDOM
    Base *= 0.85 + 0.3 * fract(sin(dot(floor(vPos / 16.0), vec3(12.9898, 78.233, 37.719))) * 43758.5453);
#endif
#ifdef MATCAP_CAVITY
    float Cavity = clamp(1.0 - dot(N, V), 0.0, 1.0) * clamp(CavityIntensity / 100.0, 0.0, 1.0);
    Base = mix(Base, CavityColor.xyz, Cavity);
#endif
#ifdef BRONZE
    vec3 R = reflect(-V, N);
    Base += Tint * pow(max(dot(R, L), 0.0), 16.0) * 0.6;
#endif
    gl_FragColor = vec4(Base * mix(0.6, 1.0, Shade) * Light, 1.0);
#else
#ifdef TOPSIDE
    vec4 Top = Planar(CustomSampler1, N), Side = Planar(CustomSampler2, N);
    vec3 Base = mix(Side.xyz, Top.xyz, smoothstep(0.4, 0.8, N.y)) * Tint;
#else
    vec3 Base = Planar(CustomSampler1, N).xyz * Tint;
#endif
    float Diffuse = max(dot(N, L), 0.0);
    vec3 H = normalize(L + V);
    float Spec = pow(max(dot(N, H), 0.0), 8.0 + SpecularPower) * clamp(SpecularPower / 100.0, 0.0, 1.0);
#ifdef NORMALMAP_BD
    Spec *= dot(texture2D(CustomSampler4, vec2(0.5)).xyz, vec3(0.333));
#endif
    gl_FragColor = vec4(Base * (0.25 + 0.75 * Diffuse * Shade) * Light + Light * Spec * Shade, 1.0);
#endif
#endif
}

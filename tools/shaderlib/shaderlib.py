#!/usr/bin/env python3
"""Writes the starter voxel shader library into data/Shaders/Custom and the shader preview
object into data/ToolsPresets/PreviewObject.obj.

Besides "Default" (kept as it is), the library gets one shader per processor-side shading
method of the colour estimation, each with "mcubes.glsl", a placeholder "mcubes.hlsl",
"Variables.xml" naming its method parameter, and its custom textures "CustomSampler%d.dds"
(64 x 64, uncompressed 32-bit). The output is the same on every run; run it again after a
change and commit the files. The previews ("mcubes_64.tga", "mcubes_256.tga") are rendered by
the program itself on first use.

Usage: tools/shaderlib/shaderlib.py [data folder]   (default: data)
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "patterngen"))
from patterngen import dds  # noqa: E402

SIZE = 64


def grid(f):
    return [[f(x, y) for x in range(SIZE)] for y in range(SIZE)]


def clamp8(v):
    return max(0, min(255, int(round(v))))


def value_noise(seed, cells=8):
    state = [seed]

    def rnd():
        state[0] = (state[0] * 1103515245 + 12345) & 0x7FFFFFFF
        return state[0] / 0x7FFFFFFF

    table = [[rnd() for _ in range(cells)] for _ in range(cells)]

    def at(x, y):
        u, v = x * cells / SIZE, y * cells / SIZE
        i, j = int(u), int(v)
        fu, fv = u - i, v - j
        fu, fv = fu * fu * (3 - 2 * fu), fv * fv * (3 - 2 * fv)
        a = table[j % cells][i % cells] * (1 - fu) + table[j % cells][(i + 1) % cells] * fu
        b = table[(j + 1) % cells][i % cells] * (1 - fu) + table[(j + 1) % cells][(i + 1) % cells] * fu
        return a * (1 - fv) + b * fv

    return at


def matcap(base, rim, shine):
    """A lit sphere seen from the front: base colour, darker rim, white-ish highlight."""

    def at(x, y):
        nx, ny = (x + 0.5) / SIZE * 2 - 1, 1 - (y + 0.5) / SIZE * 2
        d = nx * nx + ny * ny
        if d >= 1:
            return tuple(clamp8(c) for c in rim) + (255,)
        nz = math.sqrt(1 - d)
        light = max(0.0, nx * -0.45 + ny * 0.55 + nz * 0.7)
        h = max(0.0, nx * -0.3 + ny * 0.4 + nz * 0.87) ** 24
        c = [rim[k] + (base[k] - rim[k]) * light + shine * 255 * h for k in range(3)]
        return tuple(clamp8(v) for v in c) + (255,)

    return grid(at)


def coloured_noise(seed, low, high):
    n = value_noise(seed)
    return grid(lambda x, y: tuple(clamp8(low[k] + (high[k] - low[k]) * n(x, y)) for k in range(3)) + (255,))


def normal_map(seed):
    n = value_noise(seed)

    def at(x, y):
        dx = n((x + 1) % SIZE, y) - n((x - 1) % SIZE, y)
        dy = n(x, (y + 1) % SIZE) - n(x, (y - 1) % SIZE)
        v = (-dx * 4, -dy * 4, 1.0)
        ln = math.sqrt(sum(c * c for c in v))
        return tuple(clamp8((c / ln * 0.5 + 0.5) * 255) for c in v) + (255,)

    return grid(at)


def ramp(low, high):
    return grid(lambda x, y: tuple(clamp8(low[k] + (high[k] - low[k]) * x / (SIZE - 1)) for k in range(3)) + (255,))


GLSL = r"""// Voxel library shader "{name}": {summary}
// The method parameter "{method}" in "Variables.xml" tells the baking which processor-side
// shading imitates it; the textures are this folder's CustomSampler%d.dds.
#define {define}

// Vertex shader
attribute vec3 Pos;
attribute vec3 Normal;
uniform mat4 g_WorldViewProjectionMatrix;
uniform mat4 ShadowTM;
varying vec3 vPos;
varying vec3 vNormal;
varying vec4 vShadow;

void main() {{
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    vPos = Pos;
    vNormal = Normal;
#ifdef SHADOWS
    vShadow = ShadowTM * vec4(Pos, 1.0);
#else
    vShadow = vec4(0.0);
#endif
}}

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

float ShadowTerm() {{
#ifdef SHADOWS
    vec3 s = vShadow.xyz / max(vShadow.w, 0.0001);
    vec4 Packed = texture2D(ShadowSampler, vec2(s.x, 1.0 - s.y));
    float Stored = dot(Packed, vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
    return mix(clamp(ShadowMin, 0.0, 1.0), 1.0, Stored + 0.002 < s.z ? 0.0 : 1.0);
#else
    return 1.0;
#endif
}}

// One repeat spans 200 x OverallScale units, blended over the three axis planes.
vec4 Planar(sampler2D S, vec3 N) {{
    vec3 w = abs(N);
    w /= max(w.x + w.y + w.z, 0.0001);
    vec3 p = vPos / (200.0 * max(OverallScale, 0.01));
    return texture2D(S, p.yz) * w.x + texture2D(S, p.xz) * w.y + texture2D(S, p.xy) * w.z;
}}

void main() {{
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
}}
"""

HLSL = "// Placeholder of the other shading language; this program draws with mcubes.glsl.\n"


def param(pid, kind, short=None, default=None):
    lines = [" <ExShaderParam>", "  <ID>%s</ID>" % pid, "  <Type>%s</Type>" % kind]
    if short is not None:
        lines.append("  <!ShortName>%s</!ShortName>" % short)
    if default is not None:
        lines.append("  <$Default>%s</$Default>" % default)
    lines.append(" </ExShaderParam>")
    return "\n".join(lines)


def variables(params):
    return "<ClassArray.ExShaderParam>\n" + "\n".join(params) + "\n</ClassArray.ExShaderParam>\n"


TINT = param("ColorModulation", "float4", "Color_modulator", "FFFFFFFF")
SCALE = param("OverallScale", "slider010", "Overall_scale", "1.000000")
SPEC = param("SpecularPower", "slider0100", "Specularity", "30.000000")
BUMP = param("BumpCoefficient", "slider010", "Bump_coefficient", "1.000000")

# folder, method ID, define, summary, parameters after the method one, textures by slot
SHADERS = [
    ("NormalMap", "CubicNormalmap", "NORMALMAP", "a planar colour texture with a planar normal map",
     [param("CustomSampler1", "texture", "Color&specular_texture"), param("CustomSampler2", "texture", "Tangent_normalmap"),
      TINT, SCALE, SPEC, BUMP],
     {1: coloured_noise(7, (150, 120, 95), (205, 180, 150)), 2: normal_map(11)}),
    ("Matcap", "PicMat", "MATCAP", "a picture of a lit sphere looked up by the normal (clay)",
     [param("CustomSampler1", "texture", "Texture"), TINT],
     {1: matcap((215, 190, 165), (70, 55, 45), 0.25)}),
    ("MatcapRandom", "PicMatRandom", "MATCAP_RANDOM", "a lit-sphere picture with a random brightness per patch",
     [param("CustomSampler1", "texture", "Texture"), TINT],
     {1: matcap((190, 200, 215), (40, 45, 60), 0.35)}),
    ("MatcapCavity", "PicMatCavity", "MATCAP_CAVITY", "a lit-sphere picture with a cavity colour at grazing angles",
     [param("CustomSampler1", "texture", "Texture"), TINT, param("CavityColor", "float4", "Cavity_Color", "FF21271D"),
      param("CavityIntensity", "slider0100", "Cavity_Intensity", "25.000000")],
     {1: matcap((225, 205, 185), (80, 65, 55), 0.2)}),
    ("Bronze", "Bronze", "BRONZE", "a metal lit-sphere picture with a reflected highlight",
     [param("CustomSampler1", "texture", "Texture"), param("ColorModulation", "float4", "Color_modulator", "FFD9A066")],
     {1: matcap((200, 140, 70), (45, 25, 10), 0.6)}),
    ("TopSide", "CubicTopSide", "TOPSIDE", "one planar texture on upward faces and another on the sides",
     [param("CustomSampler1", "texture", "TopTexture"), param("CustomSampler2", "texture", "SideTexture"), TINT, SCALE],
     {1: coloured_noise(3, (70, 110, 45), (120, 165, 80)), 2: coloured_noise(5, (105, 95, 85), (160, 150, 140))}),
    ("Textured", "CubicTexture", "TEXTURED", "one planar colour texture",
     [param("CustomSampler1", "texture", "Color&specular_texture"), TINT, SCALE, SPEC],
     {1: coloured_noise(13, (120, 80, 60), (190, 140, 105))}),
    ("NormalMapBD", "CubicNormalmapBD", "NORMALMAP_BD", "a planar colour texture, normal map and specular colour",
     [param("CustomSampler1", "texture", "Color&specular_texture"), param("CustomSampler2", "texture", "Tangent_normalmap"),
      param("CustomSampler4", "texture", "Specular_color"), TINT, SCALE, SPEC, BUMP],
     {1: coloured_noise(17, (90, 100, 120), (150, 165, 185)), 2: normal_map(19), 4: ramp((120, 120, 130), (230, 230, 240))}),
]


def sphere_obj(radius=40.0, rings=24, segments=48):
    lines = ["# The shader preview object: a sphere of radius %g around the origin." % radius]
    lines.append("v 0 %g 0" % radius)
    for i in range(1, rings):
        t = math.pi * i / rings
        for j in range(segments):
            p = 2 * math.pi * j / segments
            lines.append("v %.5f %.5f %.5f" % (radius * math.sin(t) * math.cos(p), radius * math.cos(t),
                                               radius * math.sin(t) * math.sin(p)))
    lines.append("v 0 %g 0" % -radius)
    last = 2 + (rings - 1) * segments

    def ring(i, j):
        return 2 + (i - 1) * segments + j % segments

    for j in range(segments):
        lines.append("f 1 %d %d" % (ring(1, j + 1), ring(1, j)))
    for i in range(1, rings - 1):
        for j in range(segments):
            lines.append("f %d %d %d %d" % (ring(i, j), ring(i, j + 1), ring(i + 1, j + 1), ring(i + 1, j)))
    for j in range(segments):
        lines.append("f %d %d %d" % (ring(rings - 1, j), ring(rings - 1, j + 1), last))
    return "\n".join(lines) + "\n"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as f:
        f.write(data)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data")
    for folder, method, define, summary, params, textures in SHADERS:
        base = os.path.join(root, "Shaders", "Custom", folder)
        write(os.path.join(base, "mcubes.glsl"), GLSL.format(name=folder, summary=summary, method=method, define=define))
        write(os.path.join(base, "mcubes.hlsl"), HLSL)
        write(os.path.join(base, "Variables.xml"), variables([param(method, "method")] + params))
        for slot, pixels in textures.items():
            write(os.path.join(base, "CustomSampler%d.dds" % slot), dds(SIZE, SIZE, pixels))
    default = os.path.join(root, "Shaders", "Custom", "Default", "mcubes.hlsl")
    if not os.path.exists(default):
        write(default, HLSL)
    write(os.path.join(root, "ToolsPresets", "PreviewObject.obj"), sphere_obj())


if __name__ == "__main__":
    main()

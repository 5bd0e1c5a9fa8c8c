// The paint mesh's view shader over vertices with a packed tangent frame (render targets
// with a per-texel store). Stages, views and defines as in obj_sel, except stage 1: the
// store's normal target holds tangent offsets (red x, green y as 128 + 127 * offset, the
// freeze amount in blue, specular in alpha), so the normal is rebuilt from the frame here.
// The first tangent is negated as the store's own world normals do, so that a painted
// depth slopes the same way in the view as in baking and export.

// Vertex shader
attribute vec3 Pos;
attribute vec2 TexCoord;
attribute vec4 N;
attribute vec4 T;
attribute vec4 B;
uniform mat4 g_WorldViewProjectionMatrix;
uniform mat4 ShadowTM;
uniform float depK1;
uniform float depK2;
varying vec3 vNormal;
varying vec3 vTangent;
varying vec3 vBitangent;
varying vec2 vTexCoord;
varying vec4 vScreen;
varying vec4 vShadow;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    // Bytes hold 127 * n + 128.
    vNormal = (N.xyz * 255.0 - 128.0) / 127.0;
    vTangent = (T.xyz * 255.0 - 128.0) / 127.0;
    vBitangent = (B.xyz * 255.0 - 128.0) / 127.0;
    vTexCoord = TexCoord;
    vScreen = vec4(gl_Position.xy, gl_Position.w * depK2 + depK1, 1.0);
#ifdef SHADOW
    vShadow = ShadowTM * vec4(Pos, 1.0);
#else
    vShadow = vec4(0.0);
#endif
}

// Fragment shader
uniform sampler2D s_Sampler0;
uniform sampler2D s_Sampler1;
uniform sampler2D s_Sampler2;
uniform sampler2D s_Sampler3;
uniform sampler2D s_ShadowSampler;
uniform vec4 LightColor;
uniform vec3 LDir;
uniform vec3 LDir2;
uniform vec3 VDir;
uniform float LDiffuse;
uniform float LAmbient;
uniform float FreezeMod;
uniform float FreezeInv;
uniform float ScaleX;
uniform float ScaleY;
uniform float ShiftT;
varying vec3 vNormal;
varying vec3 vTangent;
varying vec3 vBitangent;
varying vec2 vTexCoord;
varying vec4 vScreen;
varying vec4 vShadow;

void main() {
    vec4 Color = texture2D(s_Sampler0, vTexCoord);
    vec4 Packed = texture2D(s_Sampler1, vTexCoord);
    float Frozen = Packed.z;
    vec3 Nv = normalize(vNormal);
#ifdef VERT_NORMAL
    vec3 N = Nv;
#else
    // A texel the store never wrote (cleared to zero) has no offsets.
    vec2 Offset = Packed.x + Packed.y > 0.5 / 255.0 ? (Packed.xy * 255.0 - 128.0) / 127.0 : vec2(0.0);
    // Keep the offsets inside the unit disc, as the store limits them.
    float Reach = length(Offset);
    Offset *= Reach > 126.0 / 127.0 ? (126.0 / 127.0) / Reach : 1.0;
    float Up = sqrt(max(0.0, 1.0 - dot(Offset, Offset)));
    vec3 N = normalize(-Offset.x * vTangent + Offset.y * vBitangent + Up * Nv);
#endif
    float Specular = Packed.w;
    // LDir and LDir2 point toward the lights.
    float Diffuse = max(dot(N, normalize(LDir)), 0.0) * LDiffuse + max(dot(N, LDir2), 0.0) * 0.25;
    vec3 H = normalize(normalize(LDir) - VDir);
    float Highlight = pow(max(dot(N, H), 0.0), 32.0) * Specular;
    float Shade = 1.0;
#ifdef SHADOW
    vec3 s = vShadow.xyz / max(vShadow.w, 0.0001) * 0.5 + 0.5;
    Shade = texture2D(s_ShadowSampler, s.xy).x + 0.002 < s.z ? 0.5 : 1.0;
#endif
    vec3 Base = mix(vec3(0.5), Color.xyz, Color.w);
    vec3 Lit;
#if defined(VIEW_COLOR)
    Lit = Base;
#elif defined(VIEW_SPECULAR)
    Lit = vec3(Specular) * (LAmbient + Diffuse);
#elif defined(VIEW_RELIEF)
    Lit = vec3(0.7) * (LAmbient + Diffuse * Shade) + vec3(Highlight);
#elif defined(VIEW_ENV)
    vec3 R = reflect(VDir, N);
    vec2 EnvUV = vec2(atan(R.x, R.z) / 6.2831853 + 0.5, R.y * 0.5 + 0.5);
    Lit = Base * (LAmbient + Diffuse * Shade) + texture2D(s_Sampler3, EnvUV).xyz * Specular;
#else
    Lit = Base * (LAmbient + Diffuse * Shade) * LightColor.xyz + vec3(Highlight * Shade);
#endif
    vec2 Screen = vScreen.xy / max(vScreen.z, 0.0001);
    float Pattern = texture2D(s_Sampler2, Screen * vec2(ScaleX, ScaleY) + vec2(ShiftT, 0.0)).x;
    Lit = mix(Lit, Lit * Pattern, FreezeMod * saturate(Frozen * FreezeInv));
    gl_FragColor = vec4(Lit, 1.0);
}

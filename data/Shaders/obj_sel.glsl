// The paint mesh's view shader over position, normal and texture coordinates. Stage 0 is the
// colour texture (red, green, blue, opacity), stage 1 the normal texture (0.5 + 0.5 * normal,
// shorter where frozen, specular in alpha), stage 2 the freeze pattern, stage 3 the
// environment map. One of VIEW_ALL, VIEW_ENV, VIEW_COLOR, VIEW_SPECULAR, VIEW_RELIEF picks the
// view; VERT_NORMAL shades with the vertex normal instead of the normal texture; SHADOW
// darkens what the shadow map hides.

// Vertex shader
attribute vec3 Pos;
attribute vec3 Normal;
attribute vec2 TexCoord;
uniform mat4 g_WorldViewProjectionMatrix;
uniform mat4 ShadowTM;
uniform float depK1;
uniform float depK2;
varying vec3 vNormal;
varying vec2 vTexCoord;
varying vec4 vScreen;
varying vec4 vShadow;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    vNormal = Normal;
    vTexCoord = TexCoord;
    // The pattern's screen place; depK1 and depK2 keep it still in an orthographic view.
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
varying vec2 vTexCoord;
varying vec4 vScreen;
varying vec4 vShadow;

void main() {
    vec4 Color = texture2D(s_Sampler0, vTexCoord);
    vec4 Packed = texture2D(s_Sampler1, vTexCoord);
    vec3 Stored = Packed.xyz * 2.0 - 1.0;
    // A frozen point's normal is shorter: 1 - 0.7 * freeze.
    float Frozen = saturate((1.0 - length(Stored)) / 0.7);
#ifdef VERT_NORMAL
    vec3 N = normalize(vNormal);
#else
    // A stored normal is at most unit long; longer is no normal at all (the cleared target's
    // black, the white stand-in of meshes without a target).
    float Stretch = length(Stored);
    vec3 N = Stretch > 0.01 && Stretch < 1.05 ? Stored / Stretch : normalize(vNormal);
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

// The brush cursor's alpha fan: the material texture (s_Sampler0, first coordinates) shown
// through the pen shape's flat preview (s_Sampler1) and the pen's falloff. The vertex colour
// carries the shape-space position, cos in blue and sin in green as 0.5 + 0.5 x, and half
// alpha; the fan's centre is (0.5, 0.5). Gamma is 1 + focal shift, Falloff the falloff
// squared, as the drawing kernels weigh (1 - r^2)^(16 Falloff). With SCREEN_SPACE the
// positions are viewport pixels (x right, y down) through the world matrix; with WORLD_SPACE
// world points.

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
attribute vec2 TexCoord0;
#ifdef WORLD_SPACE
uniform mat4 g_WorldViewProjectionMatrix;
#else
uniform mat4 g_WorldMatrix;
uniform float g_ViewportInvWidth;
uniform float g_ViewportInvHeight;
#endif
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
#ifdef WORLD_SPACE
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
#else
    vec4 p = g_WorldMatrix * vec4(Pos, 1.0);
    vec2 Pixel = p.xy / p.w;
    gl_Position = vec4(Pixel.x * 2.0 * g_ViewportInvWidth - 1.0, 1.0 - Pixel.y * 2.0 * g_ViewportInvHeight, 0.0, 1.0);
#endif
    vColor = Color;
    vTexCoord = TexCoord0;
}

// Fragment shader
uniform sampler2D s_Sampler0;
uniform sampler2D s_Sampler1;
uniform float Gamma;
uniform float Falloff;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    vec2 Shape = vColor.bg;
    float r = min(length(Shape * 2.0 - 1.0), 1.0);
    float rg = pow(r, max(Gamma, 0.01));
    float Weight = pow(max(1.0 - rg * rg, 0.0), 16.0 * Falloff) * texture2D(s_Sampler1, Shape).r;
    vec4 Material = texture2D(s_Sampler0, vTexCoord);
    gl_FragColor = vec4(Material.rgb, Material.a * vColor.a * Weight);
}

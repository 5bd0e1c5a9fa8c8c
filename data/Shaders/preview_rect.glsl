// A picture laid on the surface as a lit preview: stage 0 holds its colour (specular in
// alpha), stage 1 its normal packed as 127 * n + 128 with the preview's opacity in alpha.
// The lights come in the picture's own axes. Positions are viewport pixels (x right, y down)
// through the world matrix.

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
attribute vec2 TexCoord0;
uniform mat4 g_WorldMatrix;
uniform float g_ViewportInvWidth;
uniform float g_ViewportInvHeight;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    vec4 p = g_WorldMatrix * vec4(Pos, 1.0);
    vec2 Pixel = p.xy / p.w;
    gl_Position = vec4(Pixel.x * 2.0 * g_ViewportInvWidth - 1.0, 1.0 - Pixel.y * 2.0 * g_ViewportInvHeight, 0.0, 1.0);
    vColor = Color;
    vTexCoord = TexCoord0;
}

// Fragment shader
uniform sampler2D s_Sampler0;
uniform sampler2D s_Sampler1;
uniform vec3 LDir;
uniform vec3 LDir2;
uniform vec3 VDir;
uniform float LDiffuse;
uniform float LAmbient;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    vec4 Color = texture2D(s_Sampler0, vTexCoord);
    vec4 Packed = texture2D(s_Sampler1, vTexCoord);
    vec3 N = (Packed.xyz * 255.0 - 128.0) / 127.0;
    N = length(N) > 0.01 ? normalize(N) : vec3(0.0, 0.0, 1.0);
    vec3 L = length(LDir) > 0.0 ? normalize(LDir) : vec3(0.0, 0.0, 1.0);
    float Diffuse = max(dot(N, L), 0.0) * LDiffuse + max(dot(N, LDir2), 0.0) * 0.25;
    float Highlight = pow(max(dot(N, normalize(L + VDir)), 0.0), 32.0) * Color.w;
    vec3 Lit = Color.xyz * (LAmbient + Diffuse) + vec3(Highlight);
    gl_FragColor = vec4(Lit, Packed.w) * vColor;
}

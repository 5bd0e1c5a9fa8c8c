// Skinned interface frames in viewport pixels (x right, y down) through the world matrix:
// the frame texture (s_Sampler0, first coordinates) times the fill texture (s_Sampler1,
// second coordinates) times the vertex colour.

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
attribute vec2 TexCoord0;
attribute vec2 TexCoord1;
uniform mat4 g_WorldMatrix;
uniform float g_ViewportInvWidth;
uniform float g_ViewportInvHeight;
varying vec4 vColor;
varying vec2 vFrame;
varying vec2 vFill;

void main() {
    vec4 p = g_WorldMatrix * vec4(Pos, 1.0);
    vec2 Pixel = p.xy / p.w;
    gl_Position = vec4(Pixel.x * 2.0 * g_ViewportInvWidth - 1.0, 1.0 - Pixel.y * 2.0 * g_ViewportInvHeight, 0.0, 1.0);
    vColor = Color;
    vFrame = TexCoord0;
    vFill = TexCoord1;
}

// Fragment shader
uniform sampler2D s_Sampler0;
uniform sampler2D s_Sampler1;
varying vec4 vColor;
varying vec2 vFrame;
varying vec2 vFill;

void main() {
    vec4 Frame = texture2D(s_Sampler0, vFrame);
    vec4 Fill = texture2D(s_Sampler1, vFill);
    gl_FragColor = vec4(vColor.rgb * Frame.rgb * Fill.rgb, vColor.a * Frame.a);
}

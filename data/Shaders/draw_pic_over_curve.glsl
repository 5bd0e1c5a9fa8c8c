// A picture laid along a curve as a ribbon: the picture (stage 0) times the vertex tint, u
// along the curve (repeating), v across it. Towards the ribbon's edges the picture fades as
// the picture tool's apply weighs it: clamp(1 - 4 y^2, 0, 1) to the power Falloff, y the
// place across from -0.5 to 0.5. WORLD_SPACE: positions are world points; SCREEN_SPACE:
// viewport pixels (x right, y down) through the world matrix.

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
uniform float Falloff;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    vec4 Picture = texture2D(s_Sampler0, vTexCoord);
    float y = clamp(vTexCoord.y, 0.0, 1.0) - 0.5;
    float Weight = Falloff > 0.0 ? pow(clamp(1.0 - 4.0 * y * y, 0.0, 1.0), Falloff) : 1.0;
    gl_FragColor = vec4(Picture.xyz * vColor.xyz, Picture.w * vColor.w * Weight);
}

// The texture preview's picture: the colour lit by the normal map from the viewer, its specular added. Positions are viewport pixels (x right, y
// down) through the world matrix; the vertex colour is not used.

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
uniform sampler2D s_Sampler2;
varying vec4 vColor;
varying vec2 vTexCoord;

// The chequer pattern (third texture) under what the texture leaves uncovered.
vec4 OverPattern(vec4 c) {
    vec3 Back = texture2D(s_Sampler2, vTexCoord * 8.0).rgb;
    return vec4(mix(Back, c.rgb, c.a), 1.0);
}

void main() {
    vec4 c = OverPattern(texture2D(s_Sampler0, vTexCoord));
    vec4 n = texture2D(s_Sampler1, vTexCoord);
    vec3 N = normalize(n.rgb * 2.0 - 1.0 + vec3(0.0, 0.0, 0.001));
    float Light = clamp(N.z, 0.0, 1.0);
    gl_FragColor = vec4(c.rgb * Light + vec3(n.a * pow(Light, 16.0)), 1.0);
}

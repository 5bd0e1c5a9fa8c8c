// World-space textured quads with a colour per vertex: the texture times the vertex colour.

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
attribute vec2 TexCoord;
uniform mat4 g_WorldViewProjectionMatrix;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    vColor = Color;
    vTexCoord = TexCoord;
}

// Fragment shader
uniform sampler2D s_Sampler;
varying vec4 vColor;
varying vec2 vTexCoord;

void main() {
    gl_FragColor = texture2D(s_Sampler, vTexCoord) * vColor;
}

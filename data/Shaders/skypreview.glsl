// The sky preview: a mesh whose vertices are its texture coordinates, drawn with the sky image
// s_Sampler0.

// Vertex shader
attribute vec3 Pos;
attribute vec3 Normal;
attribute vec2 TexCoord;
uniform mat4 g_WorldViewProjectionMatrix;
varying vec2 vTexCoord;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    vTexCoord = TexCoord;
}

// Fragment shader
uniform sampler2D s_Sampler0;
varying vec2 vTexCoord;

void main() {
    gl_FragColor = vec4(texture2D(s_Sampler0, vTexCoord).rgb, 1.0);
}

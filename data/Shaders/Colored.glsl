// World-space lines and triangles coloured by their vertices.

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
uniform mat4 g_WorldViewProjectionMatrix;
varying vec4 vColor;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    vColor = Color;
}

// Fragment shader
varying vec4 vColor;

void main() {
    gl_FragColor = vColor;
}

// The paint textures' update, colour target: every point of a face's grid is placed by its
// texture position (x, y in 0..1, v running down the target) and writes its colour word
// (red, green, blue, opacity) unchanged.

// Vertex shader
attribute vec2 TexCoord;
attribute vec4 Color;
varying vec4 vColor;

void main() {
    gl_Position = vec4(TexCoord.x * 2.0 - 1.0, 1.0 - TexCoord.y * 2.0, 0.0, 1.0);
    gl_PointSize = 1.0;
    vColor = Color;
}

// Fragment shader
varying vec4 vColor;

void main() {
    gl_FragColor = vColor;
}

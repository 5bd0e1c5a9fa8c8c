// The paint textures' update, normal target: the packed normal word of every grid point
// (0.5 + 0.5 * normal, shortened where frozen) with its specular in alpha, placed like the
// colour target's points.

// Vertex shader
attribute vec2 TexCoord;
attribute vec4 Specular;
varying vec4 vNormal;

void main() {
    gl_Position = vec4(TexCoord.x * 2.0 - 1.0, 1.0 - TexCoord.y * 2.0, 0.0, 1.0);
    gl_PointSize = 1.0;
    vNormal = Specular;
}

// Fragment shader
varying vec4 vNormal;

void main() {
    gl_FragColor = vNormal;
}

// The paint textures' update into both targets at once: every grid point writes its colour
// word to the first target and its packed normal word (specular in alpha) to the second,
// placed as obj_render_color and obj_render_normals place them.

// Vertex shader
attribute vec2 TexCoord;
attribute vec4 Color;
attribute vec4 Specular;
varying vec4 vColor;
varying vec4 vNormal;

void main() {
    gl_Position = vec4(TexCoord.x * 2.0 - 1.0, 1.0 - TexCoord.y * 2.0, 0.0, 1.0);
    gl_PointSize = 1.0;
    vColor = Color;
    vNormal = Specular;
}

// Fragment shader
varying vec4 vColor;
varying vec4 vNormal;

void main() {
    gl_FragData[0] = vColor;
    gl_FragData[1] = vNormal;
}

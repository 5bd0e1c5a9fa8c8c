// The UV view's cached meshes: positions are UV coordinates, placed on screen through the
// unit square's corner RectLT and size RectRB in projection space; the vertex colour (red in
// the lowest byte) scaled in alpha by Opacity.

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
uniform vec3 RectLT;
uniform vec3 RectRB;
varying vec4 vColor;

void main() {
    gl_Position = vec4(RectLT.xy + Pos.xy * RectRB.xy, 0.0, 1.0);
    vColor = Color;
}

// Fragment shader
uniform float Opacity;
varying vec4 vColor;

void main() {
    gl_FragColor = vec4(vColor.rgb, vColor.a * Opacity);
}

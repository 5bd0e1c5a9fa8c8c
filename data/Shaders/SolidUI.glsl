// Filled shapes of the 2D interface: positions in viewport pixels (x right, y down) through
// the world matrix, coloured by the vertex colour. A whole coordinate names a pixel's
// top-left corner, so a rectangle (l, t, r, b) covers exactly the pixels l..r-1, t..b-1.

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
uniform mat4 g_WorldMatrix;
uniform float g_ViewportInvWidth;
uniform float g_ViewportInvHeight;
varying vec4 vColor;

void main() {
    vec4 p = g_WorldMatrix * vec4(Pos, 1.0);
    vec2 Pixel = p.xy / p.w;
    gl_Position = vec4(Pixel.x * 2.0 * g_ViewportInvWidth - 1.0, 1.0 - Pixel.y * 2.0 * g_ViewportInvHeight, 0.0, 1.0);
    vColor = Color;
}

// Fragment shader
varying vec4 vColor;

void main() {
    gl_FragColor = vColor;
}

// Dithered fill of the 2D interface: a checkerboard of c_Color0 and c_Color1 anchored at
// c_Orig (viewport pixels, y down). The pixel at c_Orig and every pixel an even number of
// steps away from it take c_Color0; the others take c_Color1.

// Vertex shader
attribute vec3 Pos;
uniform mat4 g_WorldMatrix;
uniform float g_ViewportInvWidth;
uniform float g_ViewportInvHeight;
varying vec2 vPixel;

void main() {
    vec4 p = g_WorldMatrix * vec4(Pos, 1.0);
    vec2 Pixel = p.xy / p.w;
    vPixel = Pixel;
    gl_Position = vec4(Pixel.x * 2.0 * g_ViewportInvWidth - 1.0, 1.0 - Pixel.y * 2.0 * g_ViewportInvHeight, 0.0, 1.0);
}

// Fragment shader
uniform vec2 c_Orig;
uniform vec4 c_Color0;
uniform vec4 c_Color1;
varying vec2 vPixel;

void main() {
    vec2 Cell = floor(vPixel - c_Orig);
    float Odd = mod(Cell.x + Cell.y, 2.0);
    gl_FragColor = Odd < 0.5 ? c_Color0 : c_Color1;
}

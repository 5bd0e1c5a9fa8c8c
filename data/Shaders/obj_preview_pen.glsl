// The material preview over the viewport: the material texture (s_Sampler0, first
// coordinates) weighed by the stencil (s_Sampler1, second coordinates; its complement with
// InvMask 1) and by the preview opacity TFactor. Positions are viewport pixels (x right, y
// down) through the world matrix. The coordinates are pattern coordinates, whose v runs down
// the picture; a texture holds the picture's bottom row first, so v is turned over.

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
attribute vec2 TexCoord0;
attribute vec2 TexCoord1;
uniform mat4 g_WorldMatrix;
uniform float g_ViewportInvWidth;
uniform float g_ViewportInvHeight;
varying vec4 vColor;
varying vec2 vMaterial;
varying vec2 vStencil;

void main() {
    vec4 p = g_WorldMatrix * vec4(Pos, 1.0);
    vec2 Pixel = p.xy / p.w;
    gl_Position = vec4(Pixel.x * 2.0 * g_ViewportInvWidth - 1.0, 1.0 - Pixel.y * 2.0 * g_ViewportInvHeight, 0.0, 1.0);
    vColor = Color;
    vMaterial = TexCoord0;
    vStencil = TexCoord1;
}

// Fragment shader
uniform sampler2D s_Sampler0;
uniform sampler2D s_Sampler1;
uniform vec4 TFactor;
uniform float InvMask;
varying vec4 vColor;
varying vec2 vMaterial;
varying vec2 vStencil;

void main() {
    vec4 Material = texture2D(s_Sampler0, vec2(vMaterial.x, -vMaterial.y));
    float Stencil = texture2D(s_Sampler1, vec2(vStencil.x, -vStencil.y)).r;
    float Mask = mix(Stencil, 1.0 - Stencil, step(0.5, InvMask));
    gl_FragColor = vec4(Material.rgb * vColor.rgb, Material.a * vColor.a * Mask * TFactor.a);
}

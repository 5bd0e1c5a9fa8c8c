// The clustered mesh's wire and overlay lines in the viewport, coloured by the vertex colour.
// Transform places the mirror copy (row vectors); Opc scales its opacity, where 0 (never set,
// as for the overlay lines) counts as opaque. ViewBias pulls the lines toward the eye, so the
// edges stay over the faces they border. Requested with WORLD_SPACE: positions are world points.

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
uniform mat4 g_WorldViewProjectionMatrix;
uniform mat4 Transform;
uniform float ViewBias;
varying vec4 vColor;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * (Transform * vec4(Pos, 1.0));
    gl_Position.z -= ViewBias * 0.0002 * gl_Position.w;
    vColor = Color;
}

// Fragment shader
uniform float Opc;
varying vec4 vColor;

void main() {
    gl_FragColor = vec4(vColor.rgb, vColor.a * (Opc > 0.0 ? Opc : 1.0));
}

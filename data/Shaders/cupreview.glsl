// The cube-mapped material on the paint mesh while its projection is steered: each fragment
// takes the material (s_Sampler0) at its position projected along the axis nearest to its
// normal, through ScrToUV, lit from the viewer and tinted by LightColor (twice the pen colour).
// The vertex colour carries the normal as 0.5 + 0.5 n.

// Vertex shader
attribute vec3 Pos;
attribute vec4 Color;
uniform mat4 g_WorldViewProjectionMatrix;
varying vec3 vPos;
varying vec3 vNormal;

void main() {
    gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0);
    vPos = Pos;
    vNormal = Color.xyz * 2.0 - 1.0;
}

// Fragment shader
uniform sampler2D s_Sampler0;
uniform mat4 ScrToUV;
uniform vec4 LightColor;
uniform vec3 g_ViewerPos;
varying vec3 vPos;
varying vec3 vNormal;

void main() {
    vec3 n = normalize(vNormal);
    vec3 a = abs(n);
    vec2 st;
    if (a.x > a.y && a.x > a.z) {
        st = vec2(vPos.z, -vPos.y);
    } else if (a.y > a.z) {
        st = vec2(-vPos.x, vPos.z);
    } else {
        st = vec2(-vPos.x, -vPos.y);
    }
    vec2 uv = (ScrToUV * vec4(st, 0.0, 1.0)).xy;
    vec4 Material = texture2D(s_Sampler0, uv);
    float Diffuse = abs(dot(n, normalize(g_ViewerPos - vPos)));
    gl_FragColor = vec4(Material.rgb * LightColor.rgb * (0.25 + 0.25 * Diffuse), 1.0);
}

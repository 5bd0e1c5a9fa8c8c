// A texture of any kind shown on a 2D interface rectangle (viewport pixels, y down). One of
// SRC_1D, SRC_2D, SRC_3D or SRC_CUBE names the texture kind:
//   1D:   u runs along the texture;
//   3D:   the middle slice of the volume;
//   cube: the whole sphere of directions unrolled, u the longitude and v the latitude.
// OVERRIDE_ALPHA replaces the texture's alpha by c_Alpha; ALPHA_CHANNEL_AS_COLOR shows the
// texture's alpha channel as grey (opaque unless the alpha is overridden).

// Vertex shader
attribute vec3 Pos;
attribute vec2 TexCoord;
uniform mat4 g_WorldMatrix;
uniform float g_ViewportInvWidth;
uniform float g_ViewportInvHeight;
varying vec2 vTexCoord;

void main() {
    vec4 p = g_WorldMatrix * vec4(Pos, 1.0);
    vec2 Pixel = p.xy / p.w;
    gl_Position = vec4(Pixel.x * 2.0 * g_ViewportInvWidth - 1.0, 1.0 - Pixel.y * 2.0 * g_ViewportInvHeight, 0.0, 1.0);
    vTexCoord = TexCoord;
}

// Fragment shader
#if defined(SRC_1D)
uniform sampler1D s_Src;
#elif defined(SRC_3D)
uniform sampler3D s_Src;
#elif defined(SRC_CUBE)
uniform samplerCube s_Src;
#else
uniform sampler2D s_Src;
#endif
#if defined(OVERRIDE_ALPHA)
uniform float c_Alpha;
#endif
varying vec2 vTexCoord;

void main() {
#if defined(SRC_1D)
    vec4 c = texture1D(s_Src, vTexCoord.x);
#elif defined(SRC_3D)
    vec4 c = texture3D(s_Src, vec3(vTexCoord, 0.5));
#elif defined(SRC_CUBE)
    float Longitude = vTexCoord.x * 6.2831853;
    float Latitude = (0.5 - vTexCoord.y) * 3.1415927;
    vec3 Dir = vec3(cos(Latitude) * sin(Longitude), sin(Latitude), -cos(Latitude) * cos(Longitude));
    vec4 c = textureCube(s_Src, Dir);
#else
    vec4 c = texture2D(s_Src, vTexCoord);
#endif
#if defined(ALPHA_CHANNEL_AS_COLOR)
    c = vec4(c.a, c.a, c.a, 1.0);
#endif
#if defined(OVERRIDE_ALPHA)
    c.a = c_Alpha;
#endif
    gl_FragColor = c;
}

#version 440
// The inner edge of a rounded rectangle, `edgeWidth` wide, shaded from `edgeTop` to
// `edgeBottom`; anti-aliased on both sides.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
  mat4 qt_Matrix;
  float qt_Opacity;
  float width;
  float height;
  float corner;
  float edgeWidth;
  vec4 edgeTop;
  vec4 edgeBottom;
};

float roundedBoxDistance(vec2 p, vec2 halfSize, float radius) {
  vec2 q = abs(p) - halfSize + radius;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

void main() {
  vec2 size = vec2(width, height);
  float d = roundedBoxDistance((qt_TexCoord0 - 0.5) * size, size * 0.5, corner);
  float cover = clamp(0.5 - d, 0.0, 1.0) * clamp(d + edgeWidth + 0.5, 0.0, 1.0);
  vec4 c = mix(edgeTop, edgeBottom, qt_TexCoord0.y);
  fragColor = c * (cover * qt_Opacity);
}

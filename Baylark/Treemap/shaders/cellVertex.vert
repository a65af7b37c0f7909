#version 440
// One corner of a cell's quad: the position is already in map points, the rest is the cell's
// record, the same on its four corners.
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 rect;
layout(location = 2) in vec4 color;
layout(location = 3) in vec4 style;

layout(location = 0) out vec2 local;
layout(location = 1) out vec2 mapPoint;
layout(location = 2) flat out vec4 vColor;
layout(location = 3) flat out vec4 vStyle;
layout(location = 4) flat out vec2 halfSize;

layout(std140, binding = 0) uniform buf {
  mat4 qt_Matrix;
  float qt_Opacity;
  vec4 frame; // view width, height (points), pixels per point, 1
};

out gl_PerVertex { vec4 gl_Position; };

void main() {
  halfSize = rect.zw * 0.5;
  local = position - (rect.xy + halfSize);
  mapPoint = position;
  vColor = color;
  vStyle = style;
  gl_Position = qt_Matrix * vec4(position, 0.0, 1.0);
}

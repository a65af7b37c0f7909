#version 440
// A ring's track with an arc over it that grows clockwise from twelve o'clock: four colours
// along the first `span` of the turn, round ends, and a soft glow under the arc. Drawn per
// pixel, so a growing arc only changes `progress` and nothing is painted again on the CPU.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
  mat4 qt_Matrix;
  float qt_Opacity;
  float width;
  float height;
  float radius;
  float lineWidth;
  float progress;
  float span;
  float glowBlur;
  vec4 track;
  vec4 color0;
  vec4 color1;
  vec4 color2;
  vec4 color3;
  vec4 glow;
};

const float turn = 6.28318530718;

// The colour a share of the turn has: the four stops spread over `span`, then back to the first
// by the end of the turn.
vec4 colourAt(float share) {
  if (share >= span)
    return mix(color3, color0, (share - span) / max(1.0 - span, 1e-4));
  float step = span / 3.0;
  float at = share / step;
  if (at < 1.0)
    return mix(color0, color1, at);
  if (at < 2.0)
    return mix(color1, color2, at - 1.0);
  return mix(color2, color3, at - 2.0);
}

vec4 over(vec4 top, vec4 below) { return top + below * (1.0 - top.a); }

void main() {
  vec2 p = (qt_TexCoord0 - 0.5) * vec2(width, height);
  float half_ = lineWidth * 0.5;
  float ringDistance = abs(length(p) - radius) - half_;
  vec4 colour = track * clamp(0.5 - ringDistance, 0.0, 1.0);

  if (progress > 0.0) {
    // The share of the turn clockwise from the top (y grows downwards).
    float angle = atan(p.x, -p.y);
    float share = (angle < 0.0 ? angle + turn : angle) / turn;
    float sweep = min(progress, 1.0);
    float end = sweep * turn;
    vec2 startCap = vec2(0.0, -radius);
    vec2 endCap = vec2(sin(end), -cos(end)) * radius;
    float toStart = length(p - startCap) - half_;
    float toEnd = length(p - endCap) - half_;
    float arcDistance;
    vec4 arcColour;
    if (share <= sweep) {
      arcDistance = ringDistance;
      arcColour = colourAt(share);
    } else if (toStart < toEnd) {
      // The start's round end reaches back across the seam: it keeps the start's colour.
      arcDistance = toStart;
      arcColour = color0;
    } else {
      arcDistance = toEnd;
      arcColour = colourAt(sweep);
    }
    if (glowBlur > 0.0) {
      float sigma = glowBlur * 0.5;
      colour = over(glow * (1.0 - smoothstep(-2.0 * sigma, 2.0 * sigma, arcDistance)), colour);
    }
    colour = over(arcColour * clamp(0.5 - arcDistance, 0.0, 1.0), colour);
  }
  fragColor = colour * qt_Opacity;
}

// Spot-light pass pixel program: Blinn-Phong light of one spot light, full
// inside the cutoff cone, fading smoothly to nothing at the outer cutoff
// (both in degrees), weakened with distance. Alpha 0: the additive pass adds
// light, never coverage.
#include "phong_common.hlsli"

cbuffer SpotLight : register(b0) {
  float4 light_position;
  float4 light_direction;
  float4 light_colour;
  float light_intensity;
  float light_cutoff;
  float light_outer_cutoff;
  float light_linear;
  float light_constant;
  float light_quadratic;
};

cbuffer View : register(b2) {
  float4 view_position;
};

float4 main(PixelIn input) : SV_Target0 {
  const float3 offset = light_position.xyz - input.world_position;
  const float distance = length(offset);
  const float3 to_light = distance > 0.0 ? offset / distance : float3(0.0, 0.0, 0.0);
  const float3 axis = length(light_direction.xyz) > 0.0 ? normalize(light_direction.xyz) : float3(0.0, 0.0, 1.0);
  const float cos_angle = dot(-to_light, axis);
  const float cos_inner = cos(radians(light_cutoff));
  const float cos_outer = cos(radians(max(light_outer_cutoff, light_cutoff)));
  float cone;
  if (cos_inner - cos_outer > 1e-6) {
    cone = smoothstep(cos_outer, cos_inner, cos_angle);
  } else {
    cone = cos_angle >= cos_inner ? 1.0 : 0.0;
  }
  const float weakening = attenuation(light_constant, light_linear, light_quadratic, distance);
  const float3 lit = blinn_phong(input, to_light, eye_direction(input, view_position.xyz));
  return float4(light_colour.rgb * light_intensity * cone * weakening * lit, 0.0);
}

// What the light pixel programs share: the material and its textures, and
// the Blinn-Phong diffuse and specular terms of one light direction.
cbuffer Material : register(b1) {
  float4 material_ambient;
  float4 material_diffuse;
  float4 material_specular;
  float material_shininess;
};

cbuffer TextureFlags : register(b5) {
  int diffuse_bound;
  int always_one;
  int extra_bound;
  int unused_flag;
};

// Where a material has no texture, the binder binds an opaque white one.
Texture2D diffuse_texture : register(t2);
SamplerState diffuse_sampler : register(s2);
Texture2D specular_texture : register(t3);
SamplerState specular_sampler : register(s3);
Texture2D extra_texture : register(t4);
SamplerState extra_sampler : register(s4);

struct PixelIn {
  float4 position : SV_Position;
  float3 world_position : TEXCOORD0;
  float3 world_normal : TEXCOORD1;
  float2 texcoord : TEXCOORD2;
  float4 light_position : TEXCOORD3;
};

// Diffuse plus specular light reaching the eye along `to_eye` from a light
// along `to_light` (both unit vectors), before the light's colour.
float3 blinn_phong(PixelIn input, float3 to_light, float3 to_eye) {
  const float3 normal = normalize(input.world_normal);
  float3 diffuse_colour = material_diffuse.rgb;
  if (diffuse_bound != 0) {
    diffuse_colour *= diffuse_texture.Sample(diffuse_sampler, input.texcoord).rgb;
  }
  if (extra_bound != 0) {
    diffuse_colour *= extra_texture.Sample(extra_sampler, input.texcoord).rgb;
  }
  const float lambert = max(dot(normal, to_light), 0.0);
  const float3 halfway = normalize(to_light + to_eye);
  const float shininess = max(material_shininess, 0.001);
  const float highlight = lambert > 0.0 ? pow(max(dot(normal, halfway), 0.0), shininess) : 0.0;
  const float3 specular_colour =
      material_specular.rgb * specular_texture.Sample(specular_sampler, input.texcoord).rgb;
  return diffuse_colour * lambert + specular_colour * highlight;
}

// 1 / (constant + linear d + quadratic d^2); a light with all three zero is not weakened.
float attenuation(float constant_factor, float linear_factor, float quadratic_factor, float distance) {
  const float divisor = constant_factor + linear_factor * distance + quadratic_factor * distance * distance;
  return divisor > 0.0 ? 1.0 / divisor : 1.0;
}

// Unit vector from the pixel to the eye, or along the normal where the two coincide.
float3 eye_direction(PixelIn input, float3 eye) {
  const float3 offset = eye - input.world_position;
  return dot(offset, offset) > 0.0 ? normalize(offset) : normalize(input.world_normal);
}

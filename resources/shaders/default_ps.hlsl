// Pixel program of the "default" material shader: the material colour (pixel
// b0), times the diffuse texture (t2, s2) when flag 0 of b5 says one is bound.
cbuffer MaterialColour : register(b0) {
  float4 material_colour;
};

cbuffer TextureFlags : register(b5) {
  int diffuse_bound;
  int always_one;
  int extra_bound;
};

Texture2D diffuse_texture : register(t2);
SamplerState diffuse_sampler : register(s2);

float4 main(float4 position : SV_Position, float2 texcoord : TEXCOORD0) : SV_Target0 {
  float4 colour = material_colour;
  if (diffuse_bound != 0) {
    colour *= diffuse_texture.Sample(diffuse_sampler, texcoord);
  }
  return colour;
}

// Ambient pass pixel program: the material's ambient colour, times its
// diffuse texture (t2) and fourth texture (t3) where the flags say they are
// bound. Alpha is the coverage of the pixel: 1, or the diffuse texture's alpha.
cbuffer AmbientColour : register(b0) {
  float4 ambient_colour;
};

cbuffer TextureFlags : register(b5) {
  int diffuse_bound;
  int always_one;
  int extra_bound;
};

Texture2D diffuse_texture : register(t2);
SamplerState diffuse_sampler : register(s2);
Texture2D extra_texture : register(t3);
SamplerState extra_sampler : register(s3);

float4 main(float4 position : SV_Position, float2 texcoord : TEXCOORD0) : SV_Target0 {
  float4 colour = float4(ambient_colour.rgb, 1.0);
  if (diffuse_bound != 0) {
    colour *= diffuse_texture.Sample(diffuse_sampler, texcoord);
  }
  if (extra_bound != 0) {
    colour.rgb *= extra_texture.Sample(extra_sampler, texcoord).rgb;
  }
  return colour;
}

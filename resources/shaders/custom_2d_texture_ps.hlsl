// The vertex colour times the texel: what Dear ImGui's draw data expects.
Texture2D ui_texture : register(t0);
SamplerState ui_sampler : register(s1);

struct PSInput {
  float4 position : SV_POSITION;
  float4 colour : COLOR0;
  float2 uv : TEXCOORD0;
};

float4 main(PSInput input) : SV_Target0 {
  return input.colour * ui_texture.Sample(ui_sampler, input.uv);
}

// Textured quad; the texture at t0 is sampled with the sampler at s1.
// The pixel shader reads its inputs in another order than the vertex shader writes them.
cbuffer Lod : register(b0) { float4 lod; };
Texture2D tex : register(t0);
SamplerState samp : register(s1);
struct VSIn {
  float2 pos : POSITION;
  float2 uv : TEXCOORD0;
};
struct VSOut {
  float4 pos : SV_Position;
  float2 uv : TEXCOORD0;
  float4 tint : COLOR1;
};
VSOut vs_main(VSIn i) {
  VSOut o;
  o.pos = float4(i.pos, 0.0, 1.0);
  o.uv = i.uv;
  o.tint = float4(1.0, 1.0, 1.0, 1.0);
  return o;
}
struct PSIn {
  float4 pos : SV_Position;
  float4 tint : COLOR1;
  float2 uv : TEXCOORD0;
};
float4 ps_main(PSIn i) : SV_Target { return tex.SampleLevel(samp, i.uv, lod.x) * i.tint; }
float4 ps_bias(PSIn i) : SV_Target { return tex.Sample(samp, i.uv) * i.tint; }

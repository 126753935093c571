// Small textured quads: position and colour per draw from the constants.
cbuffer Draw : register(b0) {
  float4 offset_scale;
  float4 color;
};
Texture2D tex : register(t0);
SamplerState samp : register(s0);
struct VSIn {
  float2 pos : POSITION;
};
struct VSOut {
  float4 pos : SV_Position;
  float2 uv : TEXCOORD0;
};
VSOut vs_main(VSIn i) {
  VSOut o;
  o.pos = float4(i.pos * offset_scale.zw + offset_scale.xy, 0.5, 1.0);
  o.uv = i.pos;
  return o;
}
float4 ps_textured(VSOut i) : SV_Target { return tex.Sample(samp, i.uv) * color; }
float4 ps_tinted(VSOut i) : SV_Target { return color + tex.Sample(samp, i.uv) * 0.5; }

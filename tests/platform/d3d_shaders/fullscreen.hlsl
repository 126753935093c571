// A screen-covering triangle at a depth from the constants, and pixel shaders over it.
cbuffer Params : register(b0) {
  float4 depth_color;  // x: depth of the triangle
  float4 color;
  float4 direction;
};
TextureCube cube : register(t0);
SamplerState samp : register(s0);
struct VSOut {
  float4 pos : SV_Position;
  float2 uv : TEXCOORD0;
};
VSOut vs_main(uint id : SV_VertexID) {
  float2 uv = float2((id << 1) & 2, id & 2);
  VSOut o;
  o.pos = float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), depth_color.x, 1.0);
  o.uv = uv;
  return o;
}
float4 ps_color(VSOut i) : SV_Target { return color; }
// Row and column of the pixel, to check that row 0 is the top.
float4 ps_position(VSOut i) : SV_Target { return float4(i.pos.x / 255.0, i.pos.y / 255.0, i.uv.y, 1.0); }
struct DepthOut {
  float4 color : SV_Target0;
  float depth : SV_Depth;
};
DepthOut ps_depth(VSOut i) {
  DepthOut o;
  o.color = color;
  o.depth = depth_color.y;
  return o;
}
float4 ps_cube(VSOut i) : SV_Target { return cube.SampleLevel(samp, direction.xyz, 0); }

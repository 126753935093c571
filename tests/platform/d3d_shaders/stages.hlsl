// Register b0 of the vertex stage and b0 of the pixel stage are different buffers.
cbuffer VertexConstants : register(b0) { float4 offset; };
cbuffer PixelConstants : register(b0) { float4 color; };
struct VSOut {
  float4 pos : SV_Position;
};
VSOut vs_main(uint id : SV_VertexID) {
  // A triangle covering the whole target, moved by the vertex stage's constants.
  float2 p = float2((id == 1) ? 3.0 : -1.0, (id == 2) ? -3.0 : 1.0);
  VSOut o;
  o.pos = float4(p + offset.xy, offset.z, 1.0);
  return o;
}
float4 ps_main(VSOut i) : SV_Target { return color; }

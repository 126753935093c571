// Position and colour straight through.
struct VSIn {
  float3 pos : POSITION;
  float4 color : COLOR0;
};
struct VSOut {
  float4 pos : SV_Position;
  float4 color : COLOR0;
};
VSOut vs_main(VSIn i) {
  VSOut o;
  o.pos = float4(i.pos, 1.0);
  o.color = i.color;
  return o;
}
float4 ps_main(VSOut i) : SV_Target { return i.color; }
// Passes triangles on with the colour inverted.
[maxvertexcount(3)]
void gs_main(triangle VSOut input[3], inout TriangleStream<VSOut> stream) {
  for (int i = 0; i < 3; ++i) {
    VSOut o = input[i];
    o.color = float4(1.0 - o.color.rgb, 1.0);
    stream.Append(o);
  }
}

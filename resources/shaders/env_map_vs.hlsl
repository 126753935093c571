// Environment pass vertex program: the box's corners through projection x
// view, pushed onto the far plane (depth 1) so the box only fills what nothing
// else covered. The world position is the direction the cube map is read in.
cbuffer EnvTransform : register(b0) {
  row_major float4x4 view_projection;
};

struct VertexIn {
  float3 position : POSITION;
};

struct VertexOut {
  float4 position : SV_Position;
  float3 direction : TEXCOORD0;
};

VertexOut main(VertexIn input) {
  VertexOut output;
  const float4 clip = mul(float4(input.position, 1.0), view_projection);
  output.position = clip.xyww;
  output.direction = input.position;
  return output;
}

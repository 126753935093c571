// Environment pass vertex program. The box's corners are taken as directions
// (w = 0), so projection x view turns them with the camera but does not move
// them with it: the box surrounds the camera wherever it stands. Pushed onto
// the far plane (depth 1), it only fills what nothing else covered. The
// corner is also the direction the cube map is read in.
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
  const float4 clip = mul(float4(input.position, 0.0), view_projection);
  output.position = clip.xyww;
  output.direction = input.position;
  return output;
}

// Light pass vertex program of the spot, directional and point shaders:
// clip position, world position and world normal of every vertex. Matrices
// are stored column by column and read as rows, so each product is M x v.
cbuffer Transforms : register(b0) {
  row_major float4x4 clip_matrix;
  row_major float4x4 model_view_matrix;
  row_major float4x4 model_matrix;
  row_major float4x4 normal_matrix;
};

cbuffer LightSpace : register(b1) {
  row_major float4x4 light_space_matrix;
};

struct VertexIn {
  float3 position : POSITION;
  float3 normal : NORMAL;
  float2 texcoord : TEXCOORD0;
};

struct VertexOut {
  float4 position : SV_Position;
  float3 world_position : TEXCOORD0;
  float3 world_normal : TEXCOORD1;
  float2 texcoord : TEXCOORD2;
  float4 light_position : TEXCOORD3;
};

VertexOut main(VertexIn input) {
  VertexOut output;
  const float4 world = mul(float4(input.position, 1.0), model_matrix);
  output.position = mul(float4(input.position, 1.0), clip_matrix);
  output.world_position = world.xyz;
  output.world_normal = mul(float4(input.normal, 0.0), normal_matrix).xyz;
  output.texcoord = input.texcoord;
  output.light_position = mul(world, light_space_matrix);
  return output;
}

/*
 * Declares the Direct3D 11 types and calls the renderer uses: enumerations, descriptor structures,
 * and an interface tree whose parent_interface typedefs let ComObject's QueryInterface answer
 * every base of an object. D3D11CreateDevice yields a device and its immediate context; the device
 * builds resources, views, state objects and shaders from descriptors, and a context binds them
 * per stage and draws. The CPU reads a texture by copying it into a STAGING one with CopyResource
 * and then calling Map and Unmap. A fence from CreateFence, raised by the immediate context's
 * Signal, lets a caller wait until queued work has run.
 */
#pragma once
// The Direct3D 11 subset the system renders with, implemented on OpenGL 4.5.
// Enumerations carry Direct3D's own numeric values.

#include <cfloat>

#include "platform/com.hpp"
#include "platform/dxgi.hpp"

// Passed unchanged as D3D11CreateDevice's sdk_version.
#define D3D11_SDK_VERSION 7u
// Slots per stage for constant buffers; start and count of the *SetConstantBuffers calls index
// into this range, so start 12 with count 3 would run past its 14 slots.
#define D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT 14u
// The same bound for the *SetShaderResources calls.
#define D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT 128u
// The same bound for the *SetSamplers calls.
#define D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT 16u
// Equals the length of D3D11_BLEND_DESC::RenderTarget and caps OMSetRenderTargets' count.
#define D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT 8u
#define D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT 32u
#define D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE 16u
// Passed as OMSetBlendState's sample_mask to leave every sample enabled.
#define D3D11_DEFAULT_SAMPLE_MASK 0xffffffffu
// Goes in D3D11_INPUT_ELEMENT_DESC::AlignedByteOffset to place an element right after the previous
// one in its slot; it shares its value with the sample mask and the standard pattern, so only the
// field it is written to tells them apart.
#define D3D11_APPEND_ALIGNED_ELEMENT 0xffffffffu
#define D3D11_STANDARD_MULTISAMPLE_PATTERN 0xffffffffu
#define D3D11_CENTER_MULTISAMPLE_PATTERN 0xfffffffeu
// The same value as FLT_MAX; as a sampler's MaxLOD it leaves the mip range unclamped.
#define D3D11_FLOAT32_MAX 3.402823466e+38f
// Upper end of D3D11_SAMPLER_DESC::MaxAnisotropy, which is read with the anisotropic filters.
#define D3D11_MAX_MAXANISOTROPY 16u
// Largest Width or Height of a D3D11_TEXTURE2D_DESC; a 20000-pixel-wide texture is out of range.
#define D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION 16384u

#define D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS platform_hr(0x887C0001u)
#define D3D11_ERROR_FILE_NOT_FOUND platform_hr(0x887C0002u)
#define D3D11_ERROR_TOO_MANY_UNIQUE_VIEW_OBJECTS platform_hr(0x887C0003u)
#define D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD platform_hr(0x887C0004u)

// Later levels have larger values, so levels compare with < and >; D3D11CreateDevice takes an
// array of them and reports the one it settled on through feature_level.
enum D3D_FEATURE_LEVEL : UINT {
  D3D_FEATURE_LEVEL_9_1 = 0x9100,
  D3D_FEATURE_LEVEL_9_2 = 0x9200,
  D3D_FEATURE_LEVEL_9_3 = 0x9300,
  D3D_FEATURE_LEVEL_10_0 = 0xa000,
  D3D_FEATURE_LEVEL_10_1 = 0xa100,
  D3D_FEATURE_LEVEL_11_0 = 0xb000,
  D3D_FEATURE_LEVEL_11_1 = 0xb100,
};
// With a non-null adapter D3D11CreateDevice takes D3D_DRIVER_TYPE_UNKNOWN; SOFTWARE is the type
// that reads the `software` module.
enum D3D_DRIVER_TYPE : UINT {
  D3D_DRIVER_TYPE_UNKNOWN = 0,
  D3D_DRIVER_TYPE_HARDWARE = 1,
  D3D_DRIVER_TYPE_REFERENCE = 2,
  D3D_DRIVER_TYPE_NULL = 3,
  D3D_DRIVER_TYPE_SOFTWARE = 4,
  D3D_DRIVER_TYPE_WARP = 5,
};
// Bits ORed into D3D11CreateDevice's flags.
enum D3D11_CREATE_DEVICE_FLAG : UINT {
  D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1,
  D3D11_CREATE_DEVICE_DEBUG = 0x2,
  D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20,
};
// The D3D11_ names repeat the D3D_ values, so either spelling fits IASetPrimitiveTopology; the
// _ADJ kinds carry adjacency for a geometry shader. A list of 12 vertices draws 4 triangles, a
// strip of 12 draws 10.
enum D3D_PRIMITIVE_TOPOLOGY : UINT {
  D3D_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
  D3D_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
  D3D_PRIMITIVE_TOPOLOGY_LINELIST = 2,
  D3D_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
  D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
  D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
  D3D_PRIMITIVE_TOPOLOGY_LINELIST_ADJ = 10,
  D3D_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ = 11,
  D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ = 12,
  D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ = 13,
  D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
  D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
  D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
  D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};
using D3D11_PRIMITIVE_TOPOLOGY = D3D_PRIMITIVE_TOPOLOGY;

// DEFAULT is for GPU use, IMMUTABLE takes its contents only at creation, DYNAMIC is written by the
// CPU through Map, and STAGING is the copy target the CPU maps to read.
enum D3D11_USAGE : UINT {
  D3D11_USAGE_DEFAULT = 0,
  D3D11_USAGE_IMMUTABLE = 1,
  D3D11_USAGE_DYNAMIC = 2,
  D3D11_USAGE_STAGING = 3,
};
// ORed into a descriptor's BindFlags; a view is made only for a role whose bit the resource
// carries, e.g. CreateRenderTargetView needs D3D11_BIND_RENDER_TARGET.
enum D3D11_BIND_FLAG : UINT {
  D3D11_BIND_VERTEX_BUFFER = 0x1,
  D3D11_BIND_INDEX_BUFFER = 0x2,
  D3D11_BIND_CONSTANT_BUFFER = 0x4,
  D3D11_BIND_SHADER_RESOURCE = 0x8,
  D3D11_BIND_STREAM_OUTPUT = 0x10,
  D3D11_BIND_RENDER_TARGET = 0x20,
  D3D11_BIND_DEPTH_STENCIL = 0x40,
  D3D11_BIND_UNORDERED_ACCESS = 0x80,
};
// READ goes with STAGING usage; WRITE with DYNAMIC or STAGING.
enum D3D11_CPU_ACCESS_FLAG : UINT {
  D3D11_CPU_ACCESS_WRITE = 0x10000,
  D3D11_CPU_ACCESS_READ = 0x20000,
};
// GENERATE_MIPS goes with both render-target and shader-resource binding; TEXTURECUBE with an
// ArraySize that is a multiple of 6.
enum D3D11_RESOURCE_MISC_FLAG : UINT {
  D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1,
  D3D11_RESOURCE_MISC_SHARED = 0x2,
  D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4,
};
// What ID3D11Resource::GetType reports; BUFFER and TEXTURE2D are the kinds with an interface
// declared below.
enum D3D11_RESOURCE_DIMENSION : UINT {
  D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
  D3D11_RESOURCE_DIMENSION_BUFFER = 1,
  D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
  D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
  D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};
// READ and READ_WRITE suit STAGING resources; WRITE_DISCARD drops the old contents of a DYNAMIC
// one, and WRITE_NO_OVERWRITE promises not to touch data still in use.
enum D3D11_MAP : UINT {
  D3D11_MAP_READ = 1,
  D3D11_MAP_WRITE = 2,
  D3D11_MAP_READ_WRITE = 3,
  D3D11_MAP_WRITE_DISCARD = 4,
  D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};
// ORed into Map's flags to ask that Map not block while the resource is still in use.
enum D3D11_MAP_FLAG : UINT { D3D11_MAP_FLAG_DO_NOT_WAIT = 0x100000 };
// ORed into ClearDepthStencilView's flags: 1 clears depth, 2 stencil, 3 both.
enum D3D11_CLEAR_FLAG : UINT {
  D3D11_CLEAR_DEPTH = 0x1,
  D3D11_CLEAR_STENCIL = 0x2,
};
// What a context's GetType answers: the one from D3D11CreateDevice or GetImmediateContext is
// IMMEDIATE, one from CreateDeferredContext is DEFERRED.
enum D3D11_DEVICE_CONTEXT_TYPE : UINT {
  D3D11_DEVICE_CONTEXT_IMMEDIATE = 0,
  D3D11_DEVICE_CONTEXT_DEFERRED = 1,
};
// Chooses which member of the view descriptor's union is read, e.g. TEXTURE2D reads Texture2D and
// TEXTURECUBE reads TextureCube.
enum D3D11_SRV_DIMENSION : UINT {
  D3D11_SRV_DIMENSION_UNKNOWN = 0,
  D3D11_SRV_DIMENSION_BUFFER = 1,
  D3D11_SRV_DIMENSION_TEXTURE1D = 2,
  D3D11_SRV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D11_SRV_DIMENSION_TEXTURE2D = 4,
  D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_SRV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY = 7,
  D3D11_SRV_DIMENSION_TEXTURE3D = 8,
  D3D11_SRV_DIMENSION_TEXTURECUBE = 9,
  D3D11_SRV_DIMENSION_TEXTURECUBEARRAY = 10,
};
enum D3D11_RTV_DIMENSION : UINT {
  D3D11_RTV_DIMENSION_UNKNOWN = 0,
  D3D11_RTV_DIMENSION_BUFFER = 1,
  D3D11_RTV_DIMENSION_TEXTURE1D = 2,
  D3D11_RTV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D11_RTV_DIMENSION_TEXTURE2D = 4,
  D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY = 7,
  D3D11_RTV_DIMENSION_TEXTURE3D = 8,
};
// Numbered apart from the other view kinds: TEXTURE2D is 3 here but 4 for shader-resource and
// render-target views, so values must not be carried between these descriptors.
enum D3D11_DSV_DIMENSION : UINT {
  D3D11_DSV_DIMENSION_UNKNOWN = 0,
  D3D11_DSV_DIMENSION_TEXTURE1D = 1,
  D3D11_DSV_DIMENSION_TEXTURE1DARRAY = 2,
  D3D11_DSV_DIMENSION_TEXTURE2D = 3,
  D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4,
  D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
  D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY = 6,
};
enum D3D11_DSV_FLAG : UINT {
  D3D11_DSV_READ_ONLY_DEPTH = 0x1,
  D3D11_DSV_READ_ONLY_STENCIL = 0x2,
};
// The values are bit sets: 0x01 makes the mip filter linear, 0x04 magnification, 0x10
// minification, 0x80 turns on comparison, and 0x55 is anisotropic. So MIN_MAG_LINEAR_MIP_POINT is
// 0x10 | 0x04 = 0x14 and its comparison form is 0x94.
enum D3D11_FILTER : UINT {
  D3D11_FILTER_MIN_MAG_MIP_POINT = 0x00,
  D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x01,
  D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x04,
  D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x05,
  D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
  D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
  D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
  D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
  D3D11_FILTER_ANISOTROPIC = 0x55,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
  D3D11_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR = 0x81,
  D3D11_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x84,
  D3D11_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR = 0x85,
  D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT = 0x90,
  D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x91,
  D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT = 0x94,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
  D3D11_FILTER_COMPARISON_ANISOTROPIC = 0xd5,
};
// Numbered from 1, so a zero-filled sampler descriptor holds no valid address mode; BORDER reads
// D3D11_SAMPLER_DESC::BorderColor.
enum D3D11_TEXTURE_ADDRESS_MODE : UINT {
  D3D11_TEXTURE_ADDRESS_WRAP = 1,
  D3D11_TEXTURE_ADDRESS_MIRROR = 2,
  D3D11_TEXTURE_ADDRESS_CLAMP = 3,
  D3D11_TEXTURE_ADDRESS_BORDER = 4,
  D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};
// Also numbered from 1; read by comparison samplers and by the depth and stencil tests.
enum D3D11_COMPARISON_FUNC : UINT {
  D3D11_COMPARISON_NEVER = 1,
  D3D11_COMPARISON_LESS = 2,
  D3D11_COMPARISON_EQUAL = 3,
  D3D11_COMPARISON_LESS_EQUAL = 4,
  D3D11_COMPARISON_GREATER = 5,
  D3D11_COMPARISON_NOT_EQUAL = 6,
  D3D11_COMPARISON_GREATER_EQUAL = 7,
  D3D11_COMPARISON_ALWAYS = 8,
};
// The values skip 12 and 13; the SRC1 factors take a pixel shader's second output, and the
// BLEND_FACTOR ones take the colour given to OMSetBlendState.
enum D3D11_BLEND : UINT {
  D3D11_BLEND_ZERO = 1,
  D3D11_BLEND_ONE = 2,
  D3D11_BLEND_SRC_COLOR = 3,
  D3D11_BLEND_INV_SRC_COLOR = 4,
  D3D11_BLEND_SRC_ALPHA = 5,
  D3D11_BLEND_INV_SRC_ALPHA = 6,
  D3D11_BLEND_DEST_ALPHA = 7,
  D3D11_BLEND_INV_DEST_ALPHA = 8,
  D3D11_BLEND_DEST_COLOR = 9,
  D3D11_BLEND_INV_DEST_COLOR = 10,
  D3D11_BLEND_SRC_ALPHA_SAT = 11,
  D3D11_BLEND_BLEND_FACTOR = 14,
  D3D11_BLEND_INV_BLEND_FACTOR = 15,
  D3D11_BLEND_SRC1_COLOR = 16,
  D3D11_BLEND_INV_SRC1_COLOR = 17,
  D3D11_BLEND_SRC1_ALPHA = 18,
  D3D11_BLEND_INV_SRC1_ALPHA = 19,
};
// ADD gives src * SrcBlend + dest * DestBlend; REV_SUBTRACT gives the destination term minus the
// source term.
enum D3D11_BLEND_OP : UINT {
  D3D11_BLEND_OP_ADD = 1,
  D3D11_BLEND_OP_SUBTRACT = 2,
  D3D11_BLEND_OP_REV_SUBTRACT = 3,
  D3D11_BLEND_OP_MIN = 4,
  D3D11_BLEND_OP_MAX = 5,
};
// One bit per channel; ALL is 1 | 2 | 4 | 8 = 15, the value for RenderTargetWriteMask that writes
// every channel.
enum D3D11_COLOR_WRITE_ENABLE : UINT {
  D3D11_COLOR_WRITE_ENABLE_RED = 1,
  D3D11_COLOR_WRITE_ENABLE_GREEN = 2,
  D3D11_COLOR_WRITE_ENABLE_BLUE = 4,
  D3D11_COLOR_WRITE_ENABLE_ALPHA = 8,
  D3D11_COLOR_WRITE_ENABLE_ALL = 15,
};
// ZERO keeps the depth test but leaves the depth buffer unwritten.
enum D3D11_DEPTH_WRITE_MASK : UINT {
  D3D11_DEPTH_WRITE_MASK_ZERO = 0,
  D3D11_DEPTH_WRITE_MASK_ALL = 1,
};
// The _SAT forms clamp at 0 and the maximum, while INCR and DECR wrap around.
enum D3D11_STENCIL_OP : UINT {
  D3D11_STENCIL_OP_KEEP = 1,
  D3D11_STENCIL_OP_ZERO = 2,
  D3D11_STENCIL_OP_REPLACE = 3,
  D3D11_STENCIL_OP_INCR_SAT = 4,
  D3D11_STENCIL_OP_DECR_SAT = 5,
  D3D11_STENCIL_OP_INVERT = 6,
  D3D11_STENCIL_OP_INCR = 7,
  D3D11_STENCIL_OP_DECR = 8,
};
// Starts at 2, so a zero-filled rasterizer descriptor has no valid fill mode.
enum D3D11_FILL_MODE : UINT {
  D3D11_FILL_WIREFRAME = 2,
  D3D11_FILL_SOLID = 3,
};
// Which facing is culled depends on D3D11_RASTERIZER_DESC::FrontCounterClockwise.
enum D3D11_CULL_MODE : UINT {
  D3D11_CULL_NONE = 1,
  D3D11_CULL_FRONT = 2,
  D3D11_CULL_BACK = 3,
};
// A PER_INSTANCE_DATA element advances once every InstanceDataStepRate instances; per-vertex
// elements take a step rate of 0.
enum D3D11_INPUT_CLASSIFICATION : UINT {
  D3D11_INPUT_PER_VERTEX_DATA = 0,
  D3D11_INPUT_PER_INSTANCE_DATA = 1,
};

// right, bottom and back are exclusive: {0, 0, 0, 64, 32, 1} covers 64 by 32 texels of one 2D
// slice.
struct D3D11_BOX {
  UINT left, top, front, right, bottom, back;
};
// MinDepth and MaxDepth lie between 0 and 1.
struct D3D11_VIEWPORT {
  FLOAT TopLeftX, TopLeftY, Width, Height, MinDepth, MaxDepth;
};
using D3D11_RECT = RECT;

// SysMemPitch is the byte distance between rows: a 256-wide R8G8B8A8 texture has 256 * 4 = 1024.
// SysMemSlicePitch only matters for 3D textures.
struct D3D11_SUBRESOURCE_DATA {
  const void* pSysMem;
  UINT SysMemPitch;
  UINT SysMemSlicePitch;
};
// RowPitch can exceed width times texel size, so rows are read by stepping pData by RowPitch, not
// by the packed width.
struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  UINT RowPitch;
  UINT DepthPitch;
};
// For a constant buffer ByteWidth is a multiple of 16; StructureByteStride only matters for
// structured buffers.
struct D3D11_BUFFER_DESC {
  UINT ByteWidth;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  UINT StructureByteStride;
};
// MipLevels 0 asks for the full chain, 9 levels for 256 by 256. A subresource index counts mips
// inside each array slice: slice 2, mip 1 of a 9-level texture is 1 + 2 * 9 = 19.
struct D3D11_TEXTURE2D_DESC {
  UINT Width;
  UINT Height;
  UINT MipLevels;
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

// MipLevels of UINT max means every level from MostDetailedMip down.
struct D3D11_TEX2D_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
};
struct D3D11_TEX2D_ARRAY_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
  UINT FirstArraySlice;
  UINT ArraySize;
};
struct D3D11_TEXCUBE_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
};
struct D3D11_TEX2DMS_SRV {
  UINT UnusedField_NothingToDefine;
};
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_SRV_DIMENSION ViewDimension;
  union {
    D3D11_TEX2D_SRV Texture2D;
    D3D11_TEX2D_ARRAY_SRV Texture2DArray;
    D3D11_TEXCUBE_SRV TextureCube;
    D3D11_TEX2DMS_SRV Texture2DMS;
  };
};
struct D3D11_TEX2D_RTV {
  UINT MipSlice;
};
struct D3D11_TEX2D_ARRAY_RTV {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
};
struct D3D11_TEX2DMS_RTV {
  UINT UnusedField_NothingToDefine;
};
struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_RTV_DIMENSION ViewDimension;
  union {
    D3D11_TEX2D_RTV Texture2D;
    D3D11_TEX2D_ARRAY_RTV Texture2DArray;
    D3D11_TEX2DMS_RTV Texture2DMS;
  };
};
struct D3D11_TEX2D_DSV {
  UINT MipSlice;
};
struct D3D11_TEX2D_ARRAY_DSV {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
};
struct D3D11_TEX2DMS_DSV {
  UINT UnusedField_NothingToDefine;
};
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_DSV_DIMENSION ViewDimension;
  UINT Flags;
  union {
    D3D11_TEX2D_DSV Texture2D;
    D3D11_TEX2D_ARRAY_DSV Texture2DArray;
    D3D11_TEX2DMS_DSV Texture2DMS;
  };
};

// ComparisonFunc is read only with the COMPARISON filters and BorderColor only with BORDER
// addressing; MinLOD 0 with MaxLOD D3D11_FLOAT32_MAX leaves every mip usable.
struct D3D11_SAMPLER_DESC {
  D3D11_FILTER Filter;
  D3D11_TEXTURE_ADDRESS_MODE AddressU;
  D3D11_TEXTURE_ADDRESS_MODE AddressV;
  D3D11_TEXTURE_ADDRESS_MODE AddressW;
  FLOAT MipLODBias;
  UINT MaxAnisotropy;
  D3D11_COMPARISON_FUNC ComparisonFunc;
  FLOAT BorderColor[4];
  FLOAT MinLOD;
  FLOAT MaxLOD;
};
// With BlendEnable false the shader's colour is written as is; the Alpha fields blend the alpha
// channel apart from the colour fields.
struct D3D11_RENDER_TARGET_BLEND_DESC {
  BOOL BlendEnable;
  D3D11_BLEND SrcBlend;
  D3D11_BLEND DestBlend;
  D3D11_BLEND_OP BlendOp;
  D3D11_BLEND SrcBlendAlpha;
  D3D11_BLEND DestBlendAlpha;
  D3D11_BLEND_OP BlendOpAlpha;
  UINT8 RenderTargetWriteMask;
};
// With IndependentBlendEnable false only RenderTarget[0] is read and it applies to every bound
// target.
struct D3D11_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  BOOL IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};
struct D3D11_DEPTH_STENCILOP_DESC {
  D3D11_STENCIL_OP StencilFailOp;
  D3D11_STENCIL_OP StencilDepthFailOp;
  D3D11_STENCIL_OP StencilPassOp;
  D3D11_COMPARISON_FUNC StencilFunc;
};
// StencilReadMask is ANDed with both the reference and the stored value before StencilFunc
// compares them; FrontFace or BackFace is chosen by the triangle's facing.
struct D3D11_DEPTH_STENCIL_DESC {
  BOOL DepthEnable;
  D3D11_DEPTH_WRITE_MASK DepthWriteMask;
  D3D11_COMPARISON_FUNC DepthFunc;
  BOOL StencilEnable;
  UINT8 StencilReadMask;
  UINT8 StencilWriteMask;
  D3D11_DEPTH_STENCILOP_DESC FrontFace;
  D3D11_DEPTH_STENCILOP_DESC BackFace;
};
// FrontCounterClockwise false makes clockwise triangles front-facing; ScissorEnable makes the
// rectangles from RSSetScissorRects take effect.
struct D3D11_RASTERIZER_DESC {
  D3D11_FILL_MODE FillMode;
  D3D11_CULL_MODE CullMode;
  BOOL FrontCounterClockwise;
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL ScissorEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
};
// SemanticName and SemanticIndex are matched against the vertex shader's inputs; InputSlot names
// the vertex buffer slot set through IASetVertexBuffers.
struct D3D11_INPUT_ELEMENT_DESC {
  LPCSTR SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  UINT AlignedByteOffset;
  D3D11_INPUT_CLASSIFICATION InputSlotClass;
  UINT InstanceDataStepRate;
};

struct ID3D11Device;
struct ID3D11ClassLinkage;
struct ID3D11ClassInstance;

// Each interface's parent_interface names its base, so ComObject::walk answers QueryInterface for
// an object's own IID and every base up to IUnknown: a texture answers ID3D11Texture2D,
// ID3D11Resource, ID3D11DeviceChild and IUnknown.
struct ID3D11DeviceChild : IUnknown {
  static constexpr GUID interface_id{0x1841e5c8, 0x16b0, 0x489b, {0xbc, 0xc8, 0x44, 0xcf, 0xb0, 0xd5, 0xde, 0xae}};
  using parent_interface = IUnknown;
  virtual void GetDevice(ID3D11Device** device) = 0;
};

struct ID3D11Resource : ID3D11DeviceChild {
  static constexpr GUID interface_id{0xdc8e63f3, 0xd12b, 0x4952, {0xb4, 0x7b, 0x5e, 0x45, 0x02, 0x6a, 0x86, 0x2d}};
  using parent_interface = ID3D11DeviceChild;
  // Tells a holder of ID3D11Resource which interface to query for, e.g. TEXTURE2D before asking
  // for ID3D11Texture2D.
  virtual void GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;
};

struct ID3D11Buffer : ID3D11Resource {
  static constexpr GUID interface_id{0x48570b85, 0xd1ee, 0x4fcd, {0xa2, 0x50, 0xeb, 0x35, 0x07, 0x22, 0xb0, 0x37}};
  using parent_interface = ID3D11Resource;
  virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};

struct ID3D11Texture2D : ID3D11Resource {
  static constexpr GUID interface_id{0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};
  using parent_interface = ID3D11Resource;
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

struct ID3D11View : ID3D11DeviceChild {
  static constexpr GUID interface_id{0x839d1216, 0xbb2e, 0x412b, {0xb7, 0xf4, 0xa9, 0xdb, 0xeb, 0xe0, 0x8e, 0xd1}};
  using parent_interface = ID3D11DeviceChild;
  // The resource the view was made for; one reference is added.
  virtual void GetResource(ID3D11Resource** resource) = 0;
};

struct ID3D11ShaderResourceView : ID3D11View {
  static constexpr GUID interface_id{0xb0e06fe0, 0x8192, 0x4e1a, {0xb1, 0xca, 0x36, 0xd7, 0x41, 0x47, 0x10, 0xb2}};
  using parent_interface = ID3D11View;
  virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};
struct ID3D11RenderTargetView : ID3D11View {
  static constexpr GUID interface_id{0xdfdba067, 0x0b8d, 0x4865, {0x87, 0x5b, 0xd7, 0xb4, 0x51, 0x6c, 0xc1, 0x64}};
  using parent_interface = ID3D11View;
  virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;
};
struct ID3D11DepthStencilView : ID3D11View {
  static constexpr GUID interface_id{0x9fdac92a, 0x1876, 0x48c3, {0xaf, 0xad, 0x25, 0xb9, 0x4f, 0x84, 0xa9, 0xb6}};
  using parent_interface = ID3D11View;
  virtual void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) = 0;
};

// State objects expose only GetDesc, so a change in sampling, blending, depth or rasterizing means
// creating another object from a new descriptor.
struct ID3D11SamplerState : ID3D11DeviceChild {
  static constexpr GUID interface_id{0xda6fea51, 0x564c, 0x4487, {0x98, 0x10, 0xf0, 0xd0, 0xf9, 0xb4, 0xe3, 0xa5}};
  using parent_interface = ID3D11DeviceChild;
  virtual void GetDesc(D3D11_SAMPLER_DESC* desc) = 0;
};
struct ID3D11BlendState : ID3D11DeviceChild {
  static constexpr GUID interface_id{0x75b68faa, 0x347d, 0x4159, {0x8f, 0x45, 0xa0, 0x64, 0x0f, 0x01, 0xcd, 0x9a}};
  using parent_interface = ID3D11DeviceChild;
  virtual void GetDesc(D3D11_BLEND_DESC* desc) = 0;
};
struct ID3D11DepthStencilState : ID3D11DeviceChild {
  static constexpr GUID interface_id{0x03823efb, 0x8d8f, 0x4e1c, {0x9a, 0xa2, 0xf6, 0x4b, 0xb2, 0xcb, 0xfd, 0xf1}};
  using parent_interface = ID3D11DeviceChild;
  virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;
};
struct ID3D11RasterizerState : ID3D11DeviceChild {
  static constexpr GUID interface_id{0x9bb4ab81, 0xab1a, 0x4d8f, {0xb5, 0x06, 0xfc, 0x04, 0x20, 0x0b, 0x6e, 0xe7}};
  using parent_interface = ID3D11DeviceChild;
  virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;
};
// Has no methods of its own; it is made from an element array and the vertex shader's byte code
// and bound with IASetInputLayout.
struct ID3D11InputLayout : ID3D11DeviceChild {
  static constexpr GUID interface_id{0xe4819ddc, 0x4cf0, 0x4025, {0xbd, 0x26, 0x5d, 0xe8, 0x2a, 0x3e, 0x07, 0xb7}};
  using parent_interface = ID3D11DeviceChild;
};
// The shader interfaces add no methods; they come from the device's Create*Shader calls and are
// bound with the matching stage's SetShader call.
struct ID3D11VertexShader : ID3D11DeviceChild {
  static constexpr GUID interface_id{0x3b301d64, 0xd678, 0x4289, {0x88, 0x97, 0x22, 0xf8, 0x92, 0x8b, 0x72, 0xf3}};
  using parent_interface = ID3D11DeviceChild;
};
struct ID3D11PixelShader : ID3D11DeviceChild {
  static constexpr GUID interface_id{0xea82e40d, 0x51dc, 0x4f33, {0x93, 0xd4, 0xdb, 0x7c, 0x91, 0x25, 0xae, 0x8c}};
  using parent_interface = ID3D11DeviceChild;
};
struct ID3D11GeometryShader : ID3D11DeviceChild {
  static constexpr GUID interface_id{0x38325b96, 0xeffb, 0x4022, {0xba, 0x02, 0x2e, 0x79, 0x5b, 0x70, 0x27, 0x5c}};
  using parent_interface = ID3D11DeviceChild;
};
// Recorded by FinishCommandList on a deferred context and replayed by ExecuteCommandList.
struct ID3D11CommandList : ID3D11DeviceChild {
  static constexpr GUID interface_id{0xa24bc4d1, 0x769e, 0x43f7, {0x80, 0x13, 0x98, 0xff, 0x56, 0x6c, 0x18, 0xe2}};
  using parent_interface = ID3D11DeviceChild;
  virtual UINT GetContextFlags() = 0;
};

enum D3D11_FENCE_FLAG : UINT { D3D11_FENCE_FLAG_NONE = 0 };

// Direct3D 11.4's fence: a value that the device raises when the work queued
// before a Signal of the immediate context has run.
struct ID3D11Fence : ID3D11DeviceChild {
  static constexpr GUID interface_id{0xaffde9d1, 0x1df7, 0x4bb7, {0x8a, 0x34, 0x0f, 0x46, 0x25, 0x1d, 0xab, 0x80}};
  using parent_interface = ID3D11DeviceChild;
  // Only a null event is taken (E_INVALIDARG otherwise): the call then blocks
  // until the fence has reached `value`, as Direct3D 12's fences do, and
  // answers S_OK.
  virtual HRESULT SetEventOnCompletion(UINT64 value, HANDLE event) = 0;
  // The highest value the fence has reached; work signalled with value 5 has run once this returns
  // 5 or more.
  virtual UINT64 GetCompletedValue() = 0;
};

// Stage setters take a first slot and a count and read count entries from the array passed.
struct ID3D11DeviceContext : ID3D11DeviceChild {
  static constexpr GUID interface_id{0xc0bfa96c, 0xe089, 0x44fb, {0x8e, 0xaf, 0x26, 0xf8, 0x79, 0x61, 0x90, 0xda}};
  using parent_interface = ID3D11DeviceChild;

  virtual void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void GSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void GSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
  virtual void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;

  virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
  // strides and offsets run parallel to buffers, one entry per slot: vertex i of slot s starts at
  // offsets[s] + i * strides[s] bytes.
  virtual void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                  const UINT* offsets) = 0;
  // offset counts bytes into the buffer; format sets the width of each index.
  virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;

  virtual void RSSetState(ID3D11RasterizerState* state) = 0;
  virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
  virtual void RSSetScissorRects(UINT count, const D3D11_RECT* rects) = 0;

  virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) = 0;
  // blend_factor feeds the BLEND_FACTOR and INV_BLEND_FACTOR weights.
  virtual void OMSetBlendState(ID3D11BlendState* state, const FLOAT blend_factor[4], UINT sample_mask) = 0;
  virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencil_ref) = 0;

  virtual void Draw(UINT vertex_count, UINT start_vertex) = 0;
  // base_vertex is added to each index before the vertex is fetched: index 5 with base_vertex -2
  // reads vertex 3.
  virtual void DrawIndexed(UINT index_count, UINT start_index, INT base_vertex) = 0;
  virtual void DrawInstanced(UINT vertex_count_per_instance, UINT instance_count, UINT start_vertex,
                             UINT start_instance) = 0;
  virtual void DrawIndexedInstanced(UINT index_count_per_instance, UINT instance_count, UINT start_index,
                                    INT base_vertex, UINT start_instance) = 0;

  virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) = 0;
  virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) = 0;

  // A null dst_box writes the whole subresource; row_pitch is the byte distance between rows of
  // `data`, as in D3D11_SUBRESOURCE_DATA.
  virtual void UpdateSubresource(ID3D11Resource* dst, UINT dst_subresource, const D3D11_BOX* dst_box, const void* data,
                                 UINT row_pitch, UINT depth_pitch) = 0;
  // Source and destination need the same type, size and a compatible format; copying into a
  // STAGING texture with CPU read access is what lets Map read the pixels.
  virtual void CopyResource(ID3D11Resource* dst, ID3D11Resource* src) = 0;
  // Copies src_box of the source to (dst_x, dst_y, dst_z): the box {0, 0, 0, 64, 32, 1} sent to
  // (10, 20, 0) fills texels 10 to 73 across and 20 to 51 down; a null box copies the whole
  // subresource.
  virtual void CopySubresourceRegion(ID3D11Resource* dst, UINT dst_subresource, UINT dst_x, UINT dst_y, UINT dst_z,
                                     ID3D11Resource* src, UINT src_subresource, const D3D11_BOX* src_box) = 0;
  virtual void ResolveSubresource(ID3D11Resource* dst, UINT dst_subresource, ID3D11Resource* src, UINT src_subresource,
                                  DXGI_FORMAT format) = 0;
  // Reading needs a STAGING resource with CPU read access; each successful Map is paired with an
  // Unmap of the same subresource.
  virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                      D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;

  // restore_context_state chooses whether the immediate context's bindings are put back after the
  // list runs.
  virtual void ExecuteCommandList(ID3D11CommandList* list, BOOL restore_context_state) = 0;
  // Only on a deferred context; restore_deferred_context_state chooses whether its bindings carry
  // into the next recording.
  virtual HRESULT FinishCommandList(BOOL restore_deferred_context_state, ID3D11CommandList** list) = 0;
  virtual void ClearState() = 0;
  virtual void Flush() = 0;
  virtual D3D11_DEVICE_CONTEXT_TYPE GetType() = 0;
  virtual UINT GetContextFlags() = 0;
  // ID3D11DeviceContext4's: sets `fence` to `value` once everything queued
  // before it has run; the immediate context only (DXGI_ERROR_INVALID_CALL on
  // a deferred one). The work queued so far starts at once.
  virtual HRESULT Signal(ID3D11Fence* fence, UINT64 value) = 0;
};

struct ID3D11Device : IUnknown {
  static constexpr GUID interface_id{0xdb6f6ddb, 0xac77, 0x4e88, {0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40}};
  using parent_interface = IUnknown;

  // initial may be null except for IMMUTABLE usage, whose contents can only come from it.
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                               ID3D11Buffer** buffer) = 0;
  virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                                  ID3D11Texture2D** texture) = 0;
  // A null descriptor asks for a view of the whole resource in its own format.
  virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                           ID3D11ShaderResourceView** view) = 0;
  virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                         ID3D11RenderTargetView** view) = 0;
  virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                         ID3D11DepthStencilView** view) = 0;
  // The vertex shader's byte code tells which inputs the layout must supply.
  virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* byte_code,
                                    SIZE_T byte_code_length, ID3D11InputLayout** layout) = 0;
  // Byte code is SPIR-V of the matching stage, compiled from HLSL.
  virtual HRESULT CreateVertexShader(const void* byte_code, SIZE_T length, ID3D11ClassLinkage* linkage,
                                     ID3D11VertexShader** shader) = 0;
  // Takes SPIR-V byte code of its stage, as the vertex shader does.
  virtual HRESULT CreateGeometryShader(const void* byte_code, SIZE_T length, ID3D11ClassLinkage* linkage,
                                       ID3D11GeometryShader** shader) = 0;
  virtual HRESULT CreatePixelShader(const void* byte_code, SIZE_T length, ID3D11ClassLinkage* linkage,
                                    ID3D11PixelShader** shader) = 0;
  virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
  virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) = 0;
  virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
  virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) = 0;
  // The new context records work for FinishCommandList rather than running it.
  virtual HRESULT CreateDeferredContext(UINT flags, ID3D11DeviceContext** context) = 0;
  // Reports 0 levels when the format cannot be multisampled with sample_count.
  virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sample_count, UINT* quality_levels) = 0;
  virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
  virtual UINT GetCreationFlags() = 0;
  virtual HRESULT GetDeviceRemovedReason() = 0;
  // Hands back the immediate context with a reference the caller releases.
  virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
  // ID3D11Device5's; `riid` names ID3D11Fence or one of its bases.
  virtual HRESULT CreateFence(UINT64 initial_value, D3D11_FENCE_FLAG flags, REFIID riid, void** fence) = 0;
};

// A null adapter picks the default one; device, feature_level and immediate_context are the
// outputs a caller asks for.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driver_type, HMODULE software, UINT flags,
                          const D3D_FEATURE_LEVEL* feature_levels, UINT feature_level_count, UINT sdk_version,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* feature_level,
                          ID3D11DeviceContext** immediate_context);

/*
 * Declares the part of DXGI that the renderer reaches: pixel formats, result codes, usage flags,
 * the descriptions of modes, swap chains and adapters, and the COM interfaces. CreateDXGIFactory
 * hands out a factory. The factory enumerates adapters, which describe themselves through GetDesc,
 * and builds a swap chain from a device and a filled DXGI_SWAP_CHAIN_DESC. Each interface carries
 * its GUID in interface_id and names its base in parent_interface, so IDXGISwapChain sits under
 * IDXGIDeviceSubObject, which sits under IDXGIObject and then IUnknown.
 */
#pragma once
// The DXGI subset the system uses: formats, adapters, the factory and swap chains.
// Values are DXGI's own, so codes and formats read the same in logs and files.

#include "platform/com.hpp"
#include "platform/win32_types.hpp"

// The underlying type is UINT, so a value can sit directly in DXGI_MODE_DESC::Format. The numbers
// 66 to 86 and 89 have no name here, so a format read back as, say, 70 casts to an unnamed
// enumerator.
enum DXGI_FORMAT : UINT {
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_R32G32B32A32_TYPELESS = 1,
  DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
  DXGI_FORMAT_R32G32B32A32_UINT = 3,
  DXGI_FORMAT_R32G32B32A32_SINT = 4,
  DXGI_FORMAT_R32G32B32_TYPELESS = 5,
  DXGI_FORMAT_R32G32B32_FLOAT = 6,
  DXGI_FORMAT_R32G32B32_UINT = 7,
  DXGI_FORMAT_R32G32B32_SINT = 8,
  DXGI_FORMAT_R16G16B16A16_TYPELESS = 9,
  DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
  DXGI_FORMAT_R16G16B16A16_UNORM = 11,
  DXGI_FORMAT_R16G16B16A16_UINT = 12,
  DXGI_FORMAT_R16G16B16A16_SNORM = 13,
  DXGI_FORMAT_R16G16B16A16_SINT = 14,
  DXGI_FORMAT_R32G32_TYPELESS = 15,
  DXGI_FORMAT_R32G32_FLOAT = 16,
  DXGI_FORMAT_R32G32_UINT = 17,
  DXGI_FORMAT_R32G32_SINT = 18,
  DXGI_FORMAT_R32G8X24_TYPELESS = 19,
  DXGI_FORMAT_D32_FLOAT_S8X24_UINT = 20,
  DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS = 21,
  DXGI_FORMAT_X32_TYPELESS_G8X24_UINT = 22,
  DXGI_FORMAT_R10G10B10A2_TYPELESS = 23,
  DXGI_FORMAT_R10G10B10A2_UNORM = 24,
  DXGI_FORMAT_R10G10B10A2_UINT = 25,
  DXGI_FORMAT_R11G11B10_FLOAT = 26,
  DXGI_FORMAT_R8G8B8A8_TYPELESS = 27,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29,
  DXGI_FORMAT_R8G8B8A8_UINT = 30,
  DXGI_FORMAT_R8G8B8A8_SNORM = 31,
  DXGI_FORMAT_R8G8B8A8_SINT = 32,
  DXGI_FORMAT_R16G16_TYPELESS = 33,
  DXGI_FORMAT_R16G16_FLOAT = 34,
  DXGI_FORMAT_R16G16_UNORM = 35,
  DXGI_FORMAT_R16G16_UINT = 36,
  DXGI_FORMAT_R16G16_SNORM = 37,
  DXGI_FORMAT_R16G16_SINT = 38,
  DXGI_FORMAT_R32_TYPELESS = 39,
  DXGI_FORMAT_D32_FLOAT = 40,
  DXGI_FORMAT_R32_FLOAT = 41,
  DXGI_FORMAT_R32_UINT = 42,
  DXGI_FORMAT_R32_SINT = 43,
  DXGI_FORMAT_R24G8_TYPELESS = 44,
  DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
  DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
  DXGI_FORMAT_X24_TYPELESS_G8_UINT = 47,
  DXGI_FORMAT_R8G8_TYPELESS = 48,
  DXGI_FORMAT_R8G8_UNORM = 49,
  DXGI_FORMAT_R8G8_UINT = 50,
  DXGI_FORMAT_R8G8_SNORM = 51,
  DXGI_FORMAT_R8G8_SINT = 52,
  DXGI_FORMAT_R16_TYPELESS = 53,
  DXGI_FORMAT_R16_FLOAT = 54,
  DXGI_FORMAT_D16_UNORM = 55,
  DXGI_FORMAT_R16_UNORM = 56,
  DXGI_FORMAT_R16_UINT = 57,
  DXGI_FORMAT_R16_SNORM = 58,
  DXGI_FORMAT_R16_SINT = 59,
  DXGI_FORMAT_R8_TYPELESS = 60,
  DXGI_FORMAT_R8_UNORM = 61,
  DXGI_FORMAT_R8_UINT = 62,
  DXGI_FORMAT_R8_SNORM = 63,
  DXGI_FORMAT_R8_SINT = 64,
  DXGI_FORMAT_A8_UNORM = 65,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
  DXGI_FORMAT_B8G8R8X8_UNORM = 88,
  DXGI_FORMAT_B8G8R8A8_TYPELESS = 90,
  DXGI_FORMAT_B8G8R8A8_UNORM_SRGB = 91,
};

// Result codes of DXGI.
#define DXGI_STATUS_OCCLUDED platform_hr(0x087A0001u)
#define DXGI_ERROR_INVALID_CALL platform_hr(0x887A0001u)
#define DXGI_ERROR_NOT_FOUND platform_hr(0x887A0002u)
#define DXGI_ERROR_MORE_DATA platform_hr(0x887A0003u)
#define DXGI_ERROR_UNSUPPORTED platform_hr(0x887A0004u)
#define DXGI_ERROR_DEVICE_REMOVED platform_hr(0x887A0005u)
#define DXGI_ERROR_DEVICE_HUNG platform_hr(0x887A0006u)
#define DXGI_ERROR_DEVICE_RESET platform_hr(0x887A0007u)
#define DXGI_ERROR_WAS_STILL_DRAWING platform_hr(0x887A000Au)
#define DXGI_ERROR_DRIVER_INTERNAL_ERROR platform_hr(0x887A0020u)
#define DXGI_ERROR_NOT_CURRENTLY_AVAILABLE platform_hr(0x887A0022u)
#define DXGI_ERROR_SDK_COMPONENT_MISSING platform_hr(0x887A002Du)

using DXGI_USAGE = UINT;
// These are bit flags to be ORed together. For example, SHADER_INPUT | RENDER_TARGET_OUTPUT gives
// 0x30.
#define DXGI_USAGE_SHADER_INPUT 0x00000010u
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020u
#define DXGI_USAGE_BACK_BUFFER 0x00000040u

enum DXGI_MODE_SCANLINE_ORDER : UINT {
  DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
  DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1,
};
enum DXGI_MODE_SCALING : UINT {
  DXGI_MODE_SCALING_UNSPECIFIED = 0,
  DXGI_MODE_SCALING_CENTERED = 1,
  DXGI_MODE_SCALING_STRETCHED = 2,
};
// The number 2 is not named, so the flip models start at 3.
enum DXGI_SWAP_EFFECT : UINT {
  DXGI_SWAP_EFFECT_DISCARD = 0,
  DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
  DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
  DXGI_SWAP_EFFECT_FLIP_DISCARD = 4,
};

// The rate is Numerator / Denominator. For example, 60 and 1 give 60 Hz, and 60000 and 1001 give
// about 59.94 Hz.
struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};
// Count 1 with Quality 0 is a single sample per pixel, that is, no multisampling.
struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
};
struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
};
// The caller fills this and passes it to IDXGIFactory::CreateSwapChain. The same layout is read
// back through IDXGISwapChain::GetDesc.
struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
};
// Holds a 64-bit identifier split into an unsigned low half and a signed high half.
struct LUID {
  DWORD LowPart;
  LONG HighPart;
};
// Description is a fixed array of 128 UTF-16 units. The three memory fields are byte counts of
// SIZE_T width.
struct DXGI_ADAPTER_DESC {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
};

// Each interface's pure virtual methods fill its vtable in declaration order after those of its
// bases, so the order of declarations fixes the slot each call goes through.
struct IDXGIObject : IUnknown {
  static constexpr GUID interface_id{0xaec22fb8, 0x76f3, 0x4639, {0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e}};
  using parent_interface = IUnknown;
  virtual HRESULT GetParent(REFIID riid, void** parent) = 0;
};

struct IDXGIDeviceSubObject : IDXGIObject {
  static constexpr GUID interface_id{0x3d3e0379, 0xf9de, 0x4d58, {0xbb, 0x6c, 0x18, 0xd6, 0x29, 0x92, 0xf1, 0xa6}};
  using parent_interface = IDXGIObject;
  virtual HRESULT GetDevice(REFIID riid, void** device) = 0;
};

// GetDesc writes the whole DXGI_ADAPTER_DESC through the caller's pointer.
struct IDXGIAdapter : IDXGIObject {
  static constexpr GUID interface_id{0x2411e7e1, 0x12ac, 0x4ccf, {0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0}};
  using parent_interface = IDXGIObject;
  virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};

// The DXGI face of a Direct3D 11 device, from the device's QueryInterface.
struct IDXGIDevice : IDXGIObject {
  static constexpr GUID interface_id{0x54ec77fa, 0x1377, 0x44e6, {0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c}};
  using parent_interface = IDXGIObject;
};

struct IDXGISwapChain : IDXGIDeviceSubObject {
  static constexpr GUID interface_id{0x310d36a0, 0xd2e7, 0x4c0a, {0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a}};
  using parent_interface = IDXGIDeviceSubObject;
  // sync_interval and flags pass straight through as UINTs. A result of DXGI_STATUS_OCCLUDED is
  // still a success code.
  virtual HRESULT Present(UINT sync_interval, UINT flags) = 0;
  // Buffer 0 is the current back buffer; it is the same object on every call.
  virtual HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) = 0;
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  virtual HRESULT ResizeBuffers(UINT buffer_count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;
};

struct IDXGIFactory : IDXGIObject {
  static constexpr GUID interface_id{0x7b7166ec, 0x21c7, 0x44ae, {0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69}};
  using parent_interface = IDXGIObject;
  // The adapter comes back through the out pointer as an IDXGIAdapter, whose GetDesc gives its
  // name, ids and LUID.
  virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
  // `device` is the ID3D11Device that renders into the swap chain's buffers.
  virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swap_chain) = 0;
};

// riid chooses the interface handed back through factory. For example, IDXGIFactory::interface_id
// asks for the factory that enumerates adapters and creates swap chains.
HRESULT CreateDXGIFactory(REFIID riid, void** factory);

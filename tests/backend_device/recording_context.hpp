/*
 * Stands in for a D3D11 device context in binding tests: a test makes one with make(), hands the
 * raw pointer to the binding code, then compares the public fields and the calls list with what it
 * expected. Each state setter appends its name to calls and copies its arguments into the matching
 * field, so both the order of binding and the final values can be checked. Most other overrides
 * report a non-fatal gtest failure through unexpected and then return a stub value, so the test
 * keeps running and names every stray call.
 */
#pragma once
// A device context that only remembers what was set on it and in which order,
// so a test can see exactly what code binds. Draws, copies and the rest are
// refused loudly: code under test reaching them is a test failure.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace test_device {

class RecordingContext final : public platform::ComObject<ID3D11DeviceContext> {
 public:
  // attach adopts the raw pointer without calling AddRef, so the reference the new object starts
  // with becomes the com_ptr's own.
  static winrt::com_ptr<RecordingContext> make() {
    winrt::com_ptr<RecordingContext> context;
    context.attach(new RecordingContext);
    return context;
  }

  // Names of the state calls, in call order.
  std::vector<std::string> calls;

  // These initial values mean the field was never set. A test that expects a call sees the field
  // move away from null, zero or UNDEFINED, and the check after a refused bind relies on topology
  // staying UNDEFINED.
  ID3D11InputLayout* input_layout = nullptr;
  std::vector<D3D11_VIEWPORT> viewports;
  std::vector<D3D11_RECT> scissors;
  ID3D11RasterizerState* rasterizer = nullptr;
  ID3D11BlendState* blend = nullptr;
  // Starting at -1 in every channel means an all-zero factor written by binding code differs from
  // the untouched value.
  std::array<FLOAT, 4> blend_factor{-1, -1, -1, -1};
  UINT sample_mask = 0;
  ID3D11DepthStencilState* depth_stencil = nullptr;
  UINT stencil_ref = 0;
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  ID3D11VertexShader* vertex_shader = nullptr;
  ID3D11GeometryShader* geometry_shader = nullptr;
  ID3D11PixelShader* pixel_shader = nullptr;

  // Fails the test, then still writes null so a caller that goes on does not read an uninitialised
  // pointer.
  void GetDevice(ID3D11Device** device) override {
    unexpected("GetDevice");
    *device = nullptr;
  }

  void IASetInputLayout(ID3D11InputLayout* layout) override {
    calls.emplace_back("IASetInputLayout");
    input_layout = layout;
  }
  // assign replaces the previous list with exactly count entries, so the field holds only the last
  // bind, not a history; a count of 0 empties it.
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* set) override {
    calls.emplace_back("RSSetViewports");
    viewports.assign(set, set + count);
  }
  // Same replacement rule as viewports; tests compare these rectangles with the viewports they
  // were derived from.
  void RSSetScissorRects(UINT count, const D3D11_RECT* rects) override {
    calls.emplace_back("RSSetScissorRects");
    scissors.assign(rects, rects + count);
  }
  void RSSetState(ID3D11RasterizerState* state) override {
    calls.emplace_back("RSSetState");
    rasterizer = state;
  }
  // A null factor leaves the previous blend_factor in place, while the state and the mask are
  // always overwritten.
  void OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT mask) override {
    calls.emplace_back("OMSetBlendState");
    blend = state;
    if (factor != nullptr) blend_factor = {factor[0], factor[1], factor[2], factor[3]};
    sample_mask = mask;
  }
  void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT reference) override {
    calls.emplace_back("OMSetDepthStencilState");
    depth_stencil = state;
    stencil_ref = reference;
  }
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY set) override {
    calls.emplace_back("IASetPrimitiveTopology");
    topology = set;
  }
  // The class instances and their count are ignored; only the shader pointer is recorded, as for
  // the geometry and pixel stages.
  void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) override {
    calls.emplace_back("VSSetShader");
    vertex_shader = shader;
  }
  void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT) override {
    calls.emplace_back("GSSetShader");
    geometry_shader = shader;
  }
  void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) override {
    calls.emplace_back("PSSetShader");
    pixel_shader = shader;
  }

  // Buffers, resources, samplers, targets, draws, clears, copies, mapping, command lists and
  // flushing are outside what binding may touch. Each of these reports through unexpected and
  // returns nothing or a failing HRESULT.
  void VSSetConstantBuffers(UINT, UINT, ID3D11Buffer* const*) override { unexpected("VSSetConstantBuffers"); }
  void PSSetConstantBuffers(UINT, UINT, ID3D11Buffer* const*) override { unexpected("PSSetConstantBuffers"); }
  void GSSetConstantBuffers(UINT, UINT, ID3D11Buffer* const*) override { unexpected("GSSetConstantBuffers"); }
  void VSSetShaderResources(UINT, UINT, ID3D11ShaderResourceView* const*) override {
    unexpected("VSSetShaderResources");
  }
  void PSSetShaderResources(UINT, UINT, ID3D11ShaderResourceView* const*) override {
    unexpected("PSSetShaderResources");
  }
  void GSSetShaderResources(UINT, UINT, ID3D11ShaderResourceView* const*) override {
    unexpected("GSSetShaderResources");
  }
  void VSSetSamplers(UINT, UINT, ID3D11SamplerState* const*) override { unexpected("VSSetSamplers"); }
  void PSSetSamplers(UINT, UINT, ID3D11SamplerState* const*) override { unexpected("PSSetSamplers"); }
  void GSSetSamplers(UINT, UINT, ID3D11SamplerState* const*) override { unexpected("GSSetSamplers"); }
  void IASetVertexBuffers(UINT, UINT, ID3D11Buffer* const*, const UINT*, const UINT*) override {
    unexpected("IASetVertexBuffers");
  }
  void IASetIndexBuffer(ID3D11Buffer*, DXGI_FORMAT, UINT) override { unexpected("IASetIndexBuffer"); }
  void OMSetRenderTargets(UINT, ID3D11RenderTargetView* const*, ID3D11DepthStencilView*) override {
    unexpected("OMSetRenderTargets");
  }
  void Draw(UINT, UINT) override { unexpected("Draw"); }
  void DrawIndexed(UINT, UINT, INT) override { unexpected("DrawIndexed"); }
  void DrawInstanced(UINT, UINT, UINT, UINT) override { unexpected("DrawInstanced"); }
  void DrawIndexedInstanced(UINT, UINT, UINT, INT, UINT) override { unexpected("DrawIndexedInstanced"); }
  void ClearRenderTargetView(ID3D11RenderTargetView*, const FLOAT[4]) override { unexpected("ClearRenderTargetView"); }
  void ClearDepthStencilView(ID3D11DepthStencilView*, UINT, FLOAT, UINT8) override {
    unexpected("ClearDepthStencilView");
  }
  void UpdateSubresource(ID3D11Resource*, UINT, const D3D11_BOX*, const void*, UINT, UINT) override {
    unexpected("UpdateSubresource");
  }
  void CopyResource(ID3D11Resource*, ID3D11Resource*) override { unexpected("CopyResource"); }
  void CopySubresourceRegion(ID3D11Resource*, UINT, UINT, UINT, UINT, ID3D11Resource*, UINT,
                             const D3D11_BOX*) override {
    unexpected("CopySubresourceRegion");
  }
  void ResolveSubresource(ID3D11Resource*, UINT, ID3D11Resource*, UINT, DXGI_FORMAT) override {
    unexpected("ResolveSubresource");
  }
  // E_FAIL lets code that checks the result take its failure path after the test has already been
  // marked failed.
  HRESULT Map(ID3D11Resource*, UINT, D3D11_MAP, UINT, D3D11_MAPPED_SUBRESOURCE*) override {
    unexpected("Map");
    return E_FAIL;
  }
  void Unmap(ID3D11Resource*, UINT) override { unexpected("Unmap"); }
  void ExecuteCommandList(ID3D11CommandList*, BOOL) override { unexpected("ExecuteCommandList"); }
  HRESULT FinishCommandList(BOOL, ID3D11CommandList**) override {
    unexpected("FinishCommandList");
    return E_FAIL;
  }
  void ClearState() override { unexpected("ClearState"); }
  void Flush() override { unexpected("Flush"); }
  // GetType and GetContextFlags answer with fixed values without failing the test, so code may
  // query them; the context reports itself as deferred.
  D3D11_DEVICE_CONTEXT_TYPE GetType() override { return D3D11_DEVICE_CONTEXT_DEFERRED; }
  UINT GetContextFlags() override { return 0; }
  HRESULT Signal(ID3D11Fence*, UINT64) override {
    unexpected("Signal");
    return E_NOTIMPL;
  }

 private:
  // ADD_FAILURE is non-fatal: the test is marked failed, but the calling override still returns,
  // so one run shows every unexpected call by name.
  static void unexpected(const char* call) { ADD_FAILURE() << call << " was called on the recording context"; }
};

}  // namespace test_device

// The `null` plug-in: every call succeeds and nothing is drawn, for runs without any GL.
#include "rex/gpu/backend.h"

namespace rex::gpu {
namespace {

class NullTexture : public BackendTexture {};
class NullShader : public BackendShader {};

class NullBackend : public Backend {
 public:
  const char* name() const override { return "null"; }
  bool Initialize(uint32_t width, uint32_t height) override {
    width_ = width;
    height_ = height;
    return true;
  }
  std::unique_ptr<BackendTexture> CreateTexture(uint32_t, uint32_t, uint32_t) override {
    return std::make_unique<NullTexture>();
  }
  void UploadTexture(BackendTexture&, uint32_t, uint32_t, const uint8_t*, uint32_t) override {}
  // Nothing was ever drawn: the texels in guest memory are already current.
  bool DownloadTexture(BackendTexture&, uint8_t*, uint32_t) override { return false; }
  std::unique_ptr<BackendShader> CreateShader(const CompiledShader&) override { return std::make_unique<NullShader>(); }
  void Clear(const std::vector<IntRect>&, uint32_t, uint32_t, float, uint32_t) override {}
  void Draw(const DrawCall&) override {}
  void Resolve(const IntRect&, BackendTexture&, int32_t, int32_t) override {}
  void Present(const FrameStats&) override {}
  void Swap() override {}
  std::vector<uint8_t> ReadBackBuffer() override { return std::vector<uint8_t>(size_t(width_) * height_ * 4, 0); }

 private:
  uint32_t width_ = 0, height_ = 0;
};

}  // namespace

std::unique_ptr<Backend> CreateNullBackend() { return std::make_unique<NullBackend>(); }

}  // namespace rex::gpu

#pragma once
// Puts movie frames on the back buffer through the graphics device, as any other draw of the
// title: the frame goes into a texture of its own and a quad over the rectangle shows it. The
// device's state is put back as it was afterwards. Main thread only, like the device.
#include <cstdint>

#include "rex/video/movie_player.h"

namespace rex::gpu {
class Device;
}

namespace rex::video {

struct Rect;

class BackBufferDrawer {
 public:
  explicit BackBufferDrawer(uint8_t* base) : base_(base) {}
  ~BackBufferDrawer();
  BackBufferDrawer(const BackBufferDrawer&) = delete;
  BackBufferDrawer& operator=(const BackBufferDrawer&) = delete;
  // `serial` changes whenever the frame's pixels do (the texture is uploaded only then).
  void Draw(uint32_t device, const MovieFrame& frame, uint64_t serial, const Rect& rect);

 private:
  bool Prepare(rex::gpu::Device& dev, uint32_t width, uint32_t height);
  void Upload(rex::gpu::Device& dev, const MovieFrame& frame);
  void ReleaseAll();

  uint8_t* base_;
  uint32_t device_ = 0;
  uint32_t texture_ = 0, width_ = 0, height_ = 0;
  uint32_t vertex_shader_ = 0, pixel_shader_ = 0;
  uint32_t vertices_ = 0;
  uint64_t uploaded_ = ~uint64_t(0);
  bool failed_ = false;
};

}  // namespace rex::video

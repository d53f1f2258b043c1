#pragma once
// The runtime object: guest memory, the function table, the heaps, the kernel and the file
// system, each handed to its family as a service; loads the title image and prepares the
// title's main guest thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "rex/app/xex_image.h"
#include "rex/core/function_table.h"
#include "rex/core/memory.h"

namespace rex::kernel {
class GuestThread;
class KernelState;
}  // namespace rex::kernel
namespace rex::xapi {
class FileSystem;
class Heap;
class PhysicalHeap;
}  // namespace rex::xapi
namespace rex::xam {
class XamSystem;
}  // namespace rex::xam

namespace rex {

struct RuntimeConfig {
  std::filesystem::path game_data_root;    // required: holds default.xex and the data files
  std::filesystem::path user_data_root;    // content packages (saves)
  std::filesystem::path update_data_root;  // optional
  std::filesystem::path cache_root;        // optional
  std::filesystem::path metadata_root;     // optional
  uint32_t heap_size_mb = 256;             // the title's default heap
  std::string image_path = "game:\\default.xex";
  // A game file (under game_data_root) whose reads from this byte on fail (--read_error).
  std::filesystem::path failing_file;
  uint64_t failing_from = 0;
};

class Runtime {
 public:
  // The default heap starts at the heap base and must end below the thread stacks.
  static constexpr uint32_t kMaxHeapSizeMb = 768;
  static constexpr uint32_t kMainThreadStackSize = 1024 * 1024;

  Runtime();
  // Stops the guest threads (see Shutdown) and releases everything.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Brings the families up in order and loads the image. False with error() set (naming the
  // path or the value at fault) when the title cannot start.
  bool Setup(const PPCImageInfo& info, const RuntimeConfig& config);
  // Setup in two steps: everything that needs no window (it may run on any thread, beside the
  // window's making), then, on the UI thread, the systems that listen to the UI's events.
  bool SetupBesideUi(const PPCImageInfo& info, const RuntimeConfig& config);
  bool SetupUiSystems();

  // The title's main guest thread, suspended, entering the image's start-up routine; null
  // with error() set when it cannot be made.
  std::shared_ptr<kernel::GuestThread> PrepareModuleLaunch();

  // Asks every guest thread to stop and waits up to `timeout`. False when a thread did not
  // stop: the runtime must then be left alive (the thread still uses guest memory).
  bool Shutdown(std::chrono::milliseconds timeout);

  const std::string& error() const { return error_; }
  Memory& memory() { return *memory_; }
  uint8_t* base() { return memory_->base(); }
  kernel::KernelState& kernel() { return *kernel_; }
  const xex::ImageHeader& image() const { return image_; }
  const RuntimeConfig& config() const { return config_; }

 private:
  bool Fail(std::string message);
  bool SetupMemory(const PPCImageInfo& info);
  bool SetupFunctions(const PPCImageInfo& info);
  bool SetupHeaps();
  bool SetupKernel();
  bool SetupFileSystem();
  bool SetupXam();
  bool LoadImage(const PPCImageInfo& info);

  RuntimeConfig config_;
  std::string error_;
  xex::ImageHeader image_{};
  bool shut_down_ = false;
  // In order of bring-up; released in reverse.
  std::unique_ptr<Memory> memory_;
  std::unique_ptr<FunctionTable> functions_;
  std::unique_ptr<xapi::Heap> heap_;
  std::unique_ptr<xapi::PhysicalHeap> physical_heap_;
  std::unique_ptr<kernel::KernelState> kernel_;
  std::unique_ptr<xapi::FileSystem> file_system_;
  std::unique_ptr<xam::XamSystem> xam_;
};

}  // namespace rex

/*
 * Builds the guest environment one family at a time, memory first and title image last, and
 * publishes the memory, function table, heaps and kernel as services as soon as each exists. The
 * steps report through Fail, which keeps the message for error(), and the first failure ends the
 * chain. Later steps lean on earlier ones: the heaps, the function table and the kernel are built
 * on the guest memory, and the image path is resolved through the file system. PrepareModuleLaunch
 * then makes the main thread from the loaded image's header. Guest threads must have stopped
 * before teardown, which otherwise leaves the objects in place.
 */
#include "rex/app/runtime.h"

#include <fmt/format.h>
#include <fmt/std.h>

#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/kernel/kernel_state.h"
#include "rex/ui/windowed_app_context.h"
#include "rex/xam/xam.h"
#include "rex/xapi/file_system.h"
#include "rex/xapi/heap.h"

// Summed in 64 bits so that the end of the heap cannot wrap past 4 GiB and pass by mistake; 768 MB
// is 0x30000000 bytes.
static_assert((rex::guest_map::kHeapBase + (uint64_t(rex::Runtime::kMaxHeapSizeMb) << 20)) <=
                  rex::kernel::kThreadStackRegionBase,
              "the largest default heap must end below the thread stacks");

namespace rex {
namespace {

// Withdraws a service only while it is still this runtime's own object, so one registered by
// someone else in the meantime stays.
template <typename T>
void ClearService(T* mine) {
  if (GetService<T>() == mine) SetService<T>(nullptr);
}

}  // namespace

Runtime::Runtime() = default;

// Tries to stop the threads only if an earlier Shutdown has not already succeeded. If one still
// runs after five seconds, each pointer is released without deleting its object, because the
// thread may still use any of them.
Runtime::~Runtime() {
  if (!shut_down_ && kernel_ && !Shutdown(std::chrono::seconds(5))) {
    // A guest thread still runs on this memory: leave it all in place for the process's end.
    log::Get("app")->error("guest threads still run; the runtime is left in place");
    (void)memory_.release();
    (void)functions_.release();
    (void)heap_.release();
    (void)physical_heap_.release();
    (void)kernel_.release();
    (void)file_system_.release();
    (void)xam_.release();
    return;
  }
  xam_.reset();          // its packages live in the file system
  file_system_.reset();  // clears its own service
  // Each service is withdrawn before its object is destroyed, so that a lookup cannot return a
  // dangling pointer.
  ClearService(kernel_.get());
  kernel_.reset();
  ClearService(physical_heap_.get());
  ClearService(heap_.get());
  physical_heap_.reset();
  heap_.reset();
  ClearService(functions_.get());
  functions_.reset();
  ClearService(memory_.get());
  memory_.reset();
}

// Returns false so that a failing step can log, record and leave in one statement.
bool Runtime::Fail(std::string message) {
  error_ = std::move(message);
  log::Get("app")->error("{}", error_);
  return false;
}

bool Runtime::Setup(const PPCImageInfo& info, const RuntimeConfig& config) {
  return SetupBesideUi(info, config) && SetupUiSystems();
}

bool Runtime::SetupBesideUi(const PPCImageInfo& info, const RuntimeConfig& config) {
  // Copied first: the steps below read their settings from the member, not from the parameter.
  config_ = config;
  // One place where each family is brought up, in this order.
  return SetupMemory(info) && SetupFunctions(info) && SetupHeaps() && SetupKernel() && SetupFileSystem() &&
         LoadImage(info);
}

bool Runtime::SetupUiSystems() { return SetupXam(); }

bool Runtime::SetupMemory(const PPCImageInfo& info) {
  using namespace guest_map;
  // Guest addresses are compile-time constants of guest_map, so an image description with any
  // other layout cannot be served.
  if (info.code_base != kCodeBase || info.code_size != kCodeSize || info.image_base != kImageBase ||
      info.image_size != kImageSize) {
    return Fail(
        fmt::format("image layout code 0x{:08X}+0x{:X}, image 0x{:08X}+0x{:X} is not the one this "
                    "runtime maps (code 0x{:08X}+0x{:X}, image 0x{:08X}+0x{:X})",
                    info.code_base, info.code_size, info.image_base, info.image_size, kCodeBase, kCodeSize, kImageBase,
                    kImageSize));
  }
  memory_ = std::make_unique<Memory>();
  memory_->CommitStandardRegions();
  SetService<Memory>(memory_.get());
  return true;
}

bool Runtime::SetupFunctions(const PPCImageInfo& info) {
  if (!info.func_mappings) return Fail("the image description has no function table");
  functions_ = std::make_unique<FunctionTable>(*memory_);
  functions_->RegisterAll(info.func_mappings);
  functions_->Seal();
  SetService<FunctionTable>(functions_.get());
  log::Get("app")->info("{} guest functions registered", functions_->size());
  return true;
}

bool Runtime::SetupHeaps() {
  uint32_t mb = config_.heap_size_mb;
  // The upper bound also keeps the shift below within 32 bits: 768 << 20 fits, whereas 4096 << 20
  // would wrap to 0.
  if (mb == 0 || mb > kMaxHeapSizeMb) {
    return Fail(fmt::format("rexcrt_heap_size_mb = {} is outside 1..{}", mb, kMaxHeapSizeMb));
  }
  heap_ = std::make_unique<xapi::Heap>(*memory_, guest_map::kHeapBase, mb << 20);
  physical_heap_ = std::make_unique<xapi::PhysicalHeap>(*memory_, guest_map::kPhysicalBase,
                                                        guest_map::kPhysicalEnd - guest_map::kPhysicalBase);
  SetService<xapi::Heap>(heap_.get());
  SetService<xapi::PhysicalHeap>(physical_heap_.get());
  return true;
}

bool Runtime::SetupKernel() {
  kernel_ = std::make_unique<kernel::KernelState>(*memory_);
  SetService<kernel::KernelState>(kernel_.get());
  return true;
}

bool Runtime::SetupFileSystem() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path& game = config_.game_data_root;
  if (game.empty()) return Fail("no game data root: give --game_data_root");
  if (!fs::exists(game, ec)) return Fail(fmt::format("game data root {} does not exist", game));
  if (!fs::is_directory(game, ec)) return Fail(fmt::format("game data root {} is not a folder", game));
  for (const fs::path* root : {&config_.user_data_root, &config_.cache_root}) {
    // create_directories returns false both on failure and when the folder already exists; only
    // the error code tells the two apart.
    if (!root->empty() && !fs::create_directories(*root, ec) && ec) {
      return Fail(fmt::format("cannot make the folder {}: {}", *root, ec.message()));
    }
  }
  xapi::FileSystemRoots roots;
  // Made absolute so that a later change of working directory does not move the root.
  roots.game_data_root = fs::absolute(game, ec);
  roots.update_data_root = config_.update_data_root;
  roots.cache_root = config_.cache_root;
  roots.user_data_root = config_.user_data_root;
  file_system_ = xapi::InstallFileSystem(roots);
  if (!config_.failing_file.empty()) {
    fs::path host = roots.game_data_root / config_.failing_file;
    if (!fs::is_regular_file(host, ec)) return Fail(fmt::format("--read_error: no game file {}", host));
    file_system_->FailReadsFrom(host, config_.failing_from);
    log::Get("app")->warn("reads of {} from byte {} on fail (--read_error)", host, config_.failing_from);
  }
  return true;
}

bool Runtime::SetupXam() {
  // Controllers, the profile, dialogs and notifications; the packages need the file system.
  xam::XamConfig xam_config;
  xam_config.user_data_root = config_.user_data_root;
  // The UI's hooks are handed over as plain functions, which is why this step belongs on the UI
  // thread, apart from the others.
  xam_config.events = {ui::AddEventHandler, ui::RemoveEventHandler};
  xam_ = xam::Install(xam_config);
  return true;
}

bool Runtime::LoadImage(const PPCImageInfo& info) {
  xapi::ResolvedPath resolved;
  uint32_t err = file_system_->Resolve(config_.image_path, resolved);
  if (err != 0 || !resolved.exists || resolved.is_directory) {
    // The message should name a host path even when resolving gave none, so it falls back to
    // default.xex in the game folder.
    auto host = resolved.host.empty() ? config_.game_data_root / "default.xex" : resolved.host;
    return Fail(fmt::format("title image {} not found: no file {}", config_.image_path, host));
  }
  std::string why;
  auto header = xex::LoadFile(resolved.host, info, TableFingerprint(info.func_mappings), *memory_, &why);
  if (!header) return Fail(fmt::format("title image {} refused: {}", resolved.host, why));
  // Stored only after a successful load, so a zero entry point means that no image is loaded.
  image_ = *header;
  log::Get("app")->info("title image {} loaded: 0x{:08X}+0x{:X}, entry 0x{:08X}", resolved.host, image_.image_base,
                        image_.image_size, image_.entry_point);
  return true;
}

std::shared_ptr<kernel::GuestThread> Runtime::PrepareModuleLaunch() {
  if (!kernel_ || !image_.entry_point) {
    Fail("no title image is loaded");
    return nullptr;
  }
  kernel::GuestThread::Options options;
  options.entry = image_.entry_point;
  // A zero stack size means the image carries no such header; the thread then gets 1 MiB.
  options.stack_size = image_.stack_size ? image_.stack_size : kMainThreadStackSize;
  // Left suspended so that the caller can finish its own preparations before guest code runs.
  options.suspended = true;
  options.name = "main";
  auto thread = kernel_->CreateThread(options);
  if (!thread) Fail("the title's main thread could not be made");
  return thread;
}

bool Runtime::Shutdown(std::chrono::milliseconds timeout) {
  if (!kernel_) return true;
  bool stopped = kernel_->Shutdown(timeout);
  // Remembers success, so the destructor does not stop the threads again; after a failure it makes
  // one more attempt.
  shut_down_ = stopped;
  return stopped;
}

}  // namespace rex

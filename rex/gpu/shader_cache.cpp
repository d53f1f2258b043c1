/*
 * Keeps translated shaders on disk so that a later run can load them in place of translating
 * again. Profile, entry point and source are joined into one key: its hash names the file, and the
 * full key is stored inside to be compared on reading. Encode and Decode mirror each other field
 * by field, with a checksum at the end. SetShaderCacheRoot chooses a folder per build; without
 * one, Find returns null and Store does nothing. The first Store makes the folder, and a file
 * error costs only the cached copy.
 */
#include "rex/gpu/shader_cache.h"

#include <link.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include "rex/core/log.h"

namespace rex::gpu {
namespace {

namespace fs = std::filesystem;

auto Log() { return rex::log::Get("gpu"); }

// Raised whenever the layout of an entry changes.
constexpr uint32_t kFormat = 1;
constexpr char kMagic[4] = {'Q', 'S', 'H', 'C'};
// No translation comes near this; a bigger file is not an entry.
constexpr uint64_t kMaxEntryBytes = 4u << 20;
// Folders of other builds not written to for this long are removed.
constexpr auto kStaleAfter = std::chrono::hours(24 * 7);

// Guards g_folder_made and g_folder_failed as well as the path; the counters below are atomic and
// need no lock.
std::mutex g_mutex;
fs::path g_folder;  // guarded by g_mutex
bool g_folder_made = false;
bool g_folder_failed = false;  // said once; nothing more is stored
std::atomic<uint64_t> g_hits{0}, g_refused{0}, g_stored{0}, g_temp_serial{0};

// Serves both as the file name's hash and as the entry's checksum. Empty input returns the
// starting value unchanged.
uint64_t Fnv1a(const void* data, size_t n, uint64_t h = 0xcbf29ce484222325ull) {
  auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// The GNU build id of the object this code is linked into (the program, or the graphics
// library in a shared build), as hex; empty when it has none.
std::string BuildIdOfThisCode() {
  // The search starts from this function's own address: the object with a loaded segment around it
  // is the one whose notes are read.
  struct Search {
    uintptr_t addr;
    std::string id;
  } search{reinterpret_cast<uintptr_t>(&BuildIdOfThisCode), {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        bool here = false;
        for (int i = 0; i < info->dlpi_phnum && !here; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          here = ph.p_type == PT_LOAD && s->addr >= start && s->addr < start + ph.p_memsz;
        }
        // Returning 0 moves on to the next loaded object; any other value ends the iteration.
        if (!here) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_NOTE) continue;
          auto* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
          size_t off = 0;
          // Names and descriptors are padded to 4 bytes. For a note at 0 with a 4-byte name and a
          // 20-byte id, the 12-byte header puts the name at 12, the id at 16 and the next note at
          // 36.
          auto align4 = [](size_t v) { return (v + 3) & ~size_t(3); };
          while (off + sizeof(ElfW(Nhdr)) <= ph.p_memsz) {
            ElfW(Nhdr) n;
            std::memcpy(&n, p + off, sizeof n);
            size_t name_at = off + sizeof n, desc_at = name_at + align4(n.n_namesz);
            // A note that claims more than the segment holds ends the walk before its bytes are
            // read.
            if (desc_at + n.n_descsz > ph.p_memsz) break;
            // The name length of 4 includes the terminating NUL, and memcmp checks that byte too.
            if (n.n_type == NT_GNU_BUILD_ID && n.n_namesz == 4 && std::memcmp(p + name_at, "GNU", 4) == 0 &&
                n.n_descsz > 0 && n.n_descsz <= 64) {
              static const char* kHex = "0123456789abcdef";
              for (size_t b = 0; b < n.n_descsz; ++b) {
                // High half first, so the byte 0xa7 becomes "a7".
                s->id += kHex[p[desc_at + b] >> 4];
                s->id += kHex[p[desc_at + b] & 15];
              }
              return 1;
            }
            off = desc_at + align4(n.n_descsz);
          }
        }
        // The right object was found but carries no usable id; stopping here leaves the id empty.
        return 1;
      },
      &search);
  return search.id;
}

// The NUL after each of the first two parts keeps their borders apart: "ab" with "c" and "a" with
// "bc" give different keys.
std::string Key(std::string_view profile, std::string_view entry_point, std::string_view source) {
  std::string key;
  key.reserve(profile.size() + entry_point.size() + source.size() + 2);
  key.append(profile).push_back('\0');
  key.append(entry_point).push_back('\0');
  key.append(source);
  return key;
}

// Returns a copy made under the lock, so callers can use the path while SetShaderCacheRoot
// replaces the original.
fs::path Folder() {
  std::lock_guard lock(g_mutex);
  return g_folder;
}

// Builds an entry in memory: integers in the machine's own byte order, text as a 32-bit length and
// then its bytes. Finish sums everything written so far, appends the sum and moves the buffer out,
// so it is called once, last.
class Writer {
 public:
  void U32(uint32_t v) { Bytes(&v, sizeof v); }
  void Text(std::string_view s) {
    U32(uint32_t(s.size()));
    Bytes(s.data(), s.size());
  }
  void Bytes(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); }
  std::string Finish() {
    uint64_t sum = Fnv1a(out_.data(), out_.size());
    Bytes(&sum, sizeof sum);
    return std::move(out_);
  }

 private:
  std::string out_;
};

// Every read is checked against what is left: a short or damaged entry fails, never overreads.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool U32(uint32_t* v) { return Bytes(v, sizeof *v); }
  bool Text(std::string* s) {
    uint32_t n = 0;
    // at_ never passes the end, so the subtraction cannot wrap. With 100 bytes in all and 90 read,
    // a length of 20 fails against the 10 left.
    if (!U32(&n) || n > in_.size() - at_) return false;
    s->assign(in_.data() + at_, n);
    at_ += n;
    return true;
  }
  bool Bytes(void* p, size_t n) {
    if (n > in_.size() - at_) return false;
    std::memcpy(p, in_.data() + at_, n);
    at_ += n;
    return true;
  }
  bool AtEnd() const { return at_ == in_.size(); }

 private:
  std::string_view in_;
  size_t at_ = 0;
};

// The order of fields here must match the reads in Decode exactly, as nothing in the entry labels
// them.
std::string Encode(const std::string& key, const CompiledShader& shader) {
  Writer w;
  w.Bytes(kMagic, sizeof kMagic);
  w.U32(kFormat);
  w.Text(key);
  w.U32(uint32_t(shader.stage));
  w.Text(shader.glsl);
  w.U32(uint32_t(shader.constants.size()));
  for (const auto& c : shader.constants) {
    w.Text(c.name);
    for (uint32_t v : {uint32_t(c.set), c.register_index, c.register_count, c.rows, c.columns, c.elements}) w.U32(v);
    w.Text(c.glsl_name);
  }
  return w.Finish();
}

std::shared_ptr<const CompiledShader> Decode(std::string_view bytes, const std::string& key) {
  uint64_t sum = 0;
  // At least 12 bytes, 4 of magic and 8 of checksum, must be there, or the subtractions below
  // would wrap.
  if (bytes.size() < sizeof kMagic + sizeof sum) return nullptr;
  std::memcpy(&sum, bytes.data() + bytes.size() - sizeof sum, sizeof sum);
  std::string_view body = bytes.substr(0, bytes.size() - sizeof sum);
  if (Fnv1a(body.data(), body.size()) != sum) return nullptr;
  Reader r(body);
  char magic[4];
  uint32_t format = 0, stage = 0, count = 0;
  std::string stored_key;
  if (!r.Bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) return nullptr;
  // Two keys may hash to the same file name. Comparing the whole stored key refuses the other
  // shader's entry where the hash alone would accept it.
  if (!r.U32(&format) || format != kFormat || !r.Text(&stored_key) || stored_key != key) return nullptr;
  auto shader = std::make_shared<CompiledShader>();
  // The range is checked before the cast below, so the enum never holds a value past kPixel.
  if (!r.U32(&stage) || stage > uint32_t(ShaderStage::kPixel) || !r.Text(&shader->glsl) || !r.U32(&count)) {
    return nullptr;
  }
  shader->stage = ShaderStage(stage);
  // Each constant takes more than 32 bytes, so the count is bounded by what is left.
  if (count > body.size() / 32) return nullptr;
  // Two text lengths and six numbers of 4 bytes each make up the 32. A body of 100 bytes can thus
  // ask for at most 3 constants, which keeps a bad count from causing a huge allocation.
  shader->constants.resize(count);
  for (auto& c : shader->constants) {
    uint32_t set = 0;
    if (!r.Text(&c.name) || !r.U32(&set) || set > uint32_t(RegisterSet::kSampler) || !r.U32(&c.register_index) ||
        !r.U32(&c.register_count) || !r.U32(&c.rows) || !r.U32(&c.columns) || !r.U32(&c.elements) ||
        !r.Text(&c.glsl_name)) {
      return nullptr;
    }
    c.set = RegisterSet(set);
  }
  // Bytes left over mean that the fields did not line up with the layout, so the entry is refused.
  if (!r.AtEnd()) return nullptr;
  return shader;
}

bool ReadWhole(const fs::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // tellg gives -1 on failure, so the sign is tested before the conversion to unsigned.
  if (size < 0 || uint64_t(size) > kMaxEntryBytes) return false;
  in.seekg(0);
  out->resize(size_t(size));
  return bool(in.read(out->data(), size));
}

// Other builds' folders that nobody has written to for a week go.
void RemoveStaleFolders(const fs::path& root, const fs::path& keep) {
  std::error_code ec;
  auto now = fs::file_time_type::clock::now();
  // increment sets ec afresh, so an error on one folder does not end the walk over the others.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p == keep || p.filename().string().rfind("v", 0) != 0 || !it->is_directory(ec)) continue;
    auto written = fs::last_write_time(p, ec);
    if (!ec && now - written > kStaleAfter) fs::remove_all(p, ec);
  }
}

}  // namespace

// An empty root or a missing build id leaves the folder empty, which turns the cache off.
// Otherwise a build id of "a7" would give root/v1-a7, so builds with different ids never read each
// other's entries. Clearing both flags lets a new root be tried even after an earlier one failed.
void SetShaderCacheRoot(const fs::path& root) {
  fs::path folder;
  if (!root.empty()) {
    std::string id = BuildIdOfThisCode();
    if (id.empty()) {
      Log()->info("shader cache: this build has no build id; translations are not kept");
    } else {
      std::string name = "v";
      name += std::to_string(kFormat);
      name += '-';
      name += id;
      folder = root / name;
    }
  }
  std::lock_guard lock(g_mutex);
  g_folder = folder;
  g_folder_made = false;
  g_folder_failed = false;
}

fs::path ShaderCacheFolder() { return Folder(); }

ShaderCacheCounts ShaderCacheCountsNow() { return {g_hits.load(), g_refused.load(), g_stored.load()}; }

namespace shader_cache {

// Empty while the cache is off, which Find and Store both test for. The name is 16 hex digits and
// ".shader", 23 characters, so it fits the buffer.
fs::path EntryPath(std::string_view profile, std::string_view entry_point, std::string_view source) {
  fs::path folder = Folder();
  if (folder.empty()) return {};
  std::string key = Key(profile, entry_point, source);
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.shader", static_cast<unsigned long long>(Fnv1a(key.data(), key.size())));
  return folder / name;
}

std::shared_ptr<const CompiledShader> Find(std::string_view profile, std::string_view entry_point,
                                           std::string_view source) {
  fs::path path = EntryPath(profile, entry_point, source);
  std::string bytes;
  // A missing, unreadable or oversized file is a plain miss and is not counted as refused; that
  // count is for files that were read but failed Decode.
  if (path.empty() || !ReadWhole(path, &bytes)) return nullptr;
  auto shader = Decode(bytes, Key(profile, entry_point, source));
  if (!shader) {
    g_refused.fetch_add(1);
    Log()->warn("shader cache: {} does not read back whole; the shader is translated again", path.string());
    return nullptr;
  }
  g_hits.fetch_add(1);
  return shader;
}

void Store(std::string_view profile, std::string_view entry_point, std::string_view source,
           const CompiledShader& shader) {
  fs::path path = EntryPath(profile, entry_point, source);
  if (path.empty()) return;
  std::error_code ec;
  {
    // The lock covers only the one-time folder set-up; encoding and writing below run without it.
    std::lock_guard lock(g_mutex);
    if (g_folder_failed) return;
    if (!g_folder_made) {
      fs::create_directories(path.parent_path(), ec);
      if (ec) {
        g_folder_failed = true;
        Log()->warn("shader cache: cannot make {}: {}; translations are not kept", path.parent_path().string(),
                    ec.message());
        return;
      }
      g_folder_made = true;
      // Runs once after each SetShaderCacheRoot, at the first store that gets its folder. The
      // entry's grandparent is the root, and its own folder is kept.
      RemoveStaleFolders(path.parent_path().parent_path(), path.parent_path());
    }
  }
  std::string bytes = Encode(Key(profile, entry_point, source), shader);
  // Written aside and renamed into place: another run reading the entry sees all of it or none.
  fs::path temp = path;
  // The process id separates runs and the serial separates stores within one run, so no two
  // writers share a temporary file. It sits in the entry's own folder, so the rename stays within
  // one file system.
  temp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(g_temp_serial.fetch_add(1));
  bool written = false;
  if (std::FILE* f = std::fopen(temp.c_str(), "wb")) {
    written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write. It
    // also flushes, so a full disk may show up only here.
    written = std::fclose(f) == 0 && written;
  }
  if (written) fs::rename(temp, path, ec);
  if (!written || ec) {
    fs::remove(temp, ec);
    Log()->debug("shader cache: {} not written", path.string());
    return;
  }
  g_stored.fetch_add(1);
}

bool HasEntries() {
  fs::path folder = Folder();
  if (folder.empty()) return false;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Temporary files end in their serial number, such as ".0", so they do not count as entries.
    if (it->path().extension() == ".shader") return true;
  }
  return false;
}

}  // namespace shader_cache
}  // namespace rex::gpu

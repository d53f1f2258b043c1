// Directory images: the table of contents of a packed archive, read a sector at a time into
// the caller's buffer and registered under an id, then asked where a file of it lies.
#include <algorithm>
#include <string>

#include "rex/core/log.h"
#include "title/pmw/files/stream_internal.h"

namespace quarn::pmw {
namespace {

// The slot at 280 describes the area in front of file 0, and the files' sizes follow it. With
// width 1 a slot is a 32-bit byte count, so file k sits at 284 + 4k; otherwise it is a 16-bit
// sector count, so file k sits at 282 + 2k.
constexpr uint32_t kEntryTable = 280;  // leading area, then one entry per file

// One load record serves all directories, so a second load cannot start while one is running.
PmwDirLoad& Load(uint8_t* base) { return rex::GuestRef<PmwDirLoad>(base, gPmwDirLoad); }

// Does no range check: an id must have passed PmwDirCheckLoadArgs or PmwDirCheck before its slot
// is read or written.
uint32_t DirSlot(int32_t id) { return gPmwDirectories.addr + 4 * uint32_t(id); }

// The packed table is little-endian while the guest's own words are big-endian, so table words are
// put together byte by byte here and not read with GuestRead32.
uint32_t LoadLE32(uint8_t* base, uint32_t addr) {
  const uint8_t* p = rex::GuestHost(base, addr);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Rounds a byte count up to whole sectors: exactly one sector gives 1, one byte more gives 2, and
// 0 gives 0.
int32_t CeilSectors(int64_t bytes) {
  int64_t q = bytes / kSectorBytes;
  return int32_t(bytes % kSectorBytes > 0 ? q + 1 : q);
}

void Trace(PPCContext& ctx, uint8_t* base, PmwFileTraceOp op, uint32_t phase, uint32_t w0, uint32_t w1) {
  rex::Call(ctx, base, PmwFileTrace, uint32_t(op), phase, w0, w1, 0xFFFFFFFFu);
}

// Ends the load with an error; kTextCount stands for "no message". PmwDirLoadFinish leaves the
// state and the id alone, so later queries for the same id still get the error.
int32_t Fail(PPCContext& ctx, uint8_t* base, TextId report) {
  if (report != kTextCount) Report(ctx, base, report);
  Load(base).state = kStreamError;
  rex::Call(ctx, base, PmwDirLoadFinish);
  return kStreamError;
}

// Asks for the next chunk of the table into the work buffer. Gives false when the load failed.
bool RequestChunk(PPCContext& ctx, uint8_t* base) {
  // The chunk overwrites the work buffer from its start, so everything wanted from the previous
  // chunk must have been stored before this is called.
  auto& load = Load(base);
  uint32_t work = load.work;
  if (work % 4 != 0) {
    Report(ctx, base, kTxtDirWorkUnaligned);
    return false;
  }
  return rex::Call(ctx, base, PmwFileReadCore, uint32_t(load.handle), int32_t(load.work_sectors), work).s32() >= 0;
}

// Takes in one chunk that has arrived: the table's head first, then sizes until the count is
// reached. Gives the load state.
int32_t TakeChunk(PPCContext& ctx, uint8_t* base, const PmwFileHandle& h) {
  // The image is looked up through its directory slot, which PmwDirLoadStart filled before the
  // first read was asked for.
  auto& load = Load(base);
  uint32_t image = rex::GuestRead32(base, DirSlot(load.id));
  auto& dir = rex::GuestRef<PmwDirectory>(base, image);
  uint32_t work = load.work;
  // Only the sectors the read delivered hold table data; none means the table file ended
  // before its count was reached.
  int32_t sectors = std::min<int32_t>(h.done_sectors, load.work_sectors);
  if (sectors <= 0) return Fail(ctx, base, kTxtDirTableShort);
  uint32_t words = uint32_t(sectors) * kSectorBytes / 4;
  // Sizes sit in the odd words. A chunk is whole sectors and so an even number of words, which
  // keeps this true across chunks: a later chunk starts at word 1, the first one at word 3, behind
  // the tag, the count and the leading length. With 2048-byte sectors the first sector yields 255
  // sizes and each further one up to 256.
  uint32_t w = 1;
  // A count of 0 marks the first chunk; PmwDirLoadStart sets it, and storing the count below makes
  // later chunks skip the head.
  if (dir.count == 0) {
    const char* tag = Str(base, Text(kTxtDirTableTag));
    if (std::memcmp(rex::GuestHost(base, work), tag, 3) != 0) return Fail(ctx, base, kTxtDirBadTag);
    uint32_t n = LoadLE32(base, work + 4);
    // The comparison is unsigned, so a count with its top bit set is refused too.
    if (n > kDirMaxFiles) return Fail(ctx, base, kTxtDirTooManyFiles);
    uint32_t length = DirImageLength(n, dir.width);
    // The loop that stores the sizes checks no bounds, so the whole image length is compared with
    // the caller's buffer before the first entry is written.
    if (std::max(length, kDirHeadBytes) > load.image_size) return Fail(ctx, base, kTxtDirImageSmall);
    dir.count = n;
    dir.count16 = uint16_t(n);
    dir.image_length = length;
    int32_t lead = int32_t(LoadLE32(base, work + 8));
    if (dir.width == 1) {
      rex::GuestWrite32(base, image + kEntryTable, uint32_t(lead));
    } else {
      // The leading length is cut down to whole sectors, whereas file sizes are rounded up.
      rex::GuestWrite16(base, image + kEntryTable, uint16_t(int16_t(lead / int32_t(kSectorBytes))));
    }
    // An empty table has to end here: the loop compares after storing an entry, so its running
    // number would start at 1 and miss a count of 0.
    if (n == 0) {
      load.state = kStreamFinished;
      rex::Call(ctx, base, PmwDirLoadFinish);
      return kStreamFinished;
    }
    w = 3;
  }
  for (; w < words; w += 2) {
    // The entry number lives in the load record because one table may take several chunks, each
    // handled by a separate query.
    uint32_t k = load.stored;
    int32_t size = int32_t(LoadLE32(base, work + 4 * w));
    if (dir.width == 1) {
      rex::GuestWrite32(base, image + 284 + 4 * k, uint32_t(size));
    } else {
      // The narrow form keeps sectors and loses the exact length. With 2048-byte sectors a file of
      // 4097 bytes is stored as 3 and later reported as 6144 bytes. A count above 65535 does not
      // fit the 16-bit slot.
      int32_t count = size / int32_t(kSectorBytes) + (size % int32_t(kSectorBytes) > 0 ? 1 : 0);
      if (count > 0xFFFF) return Fail(ctx, base, kTxtDirFileTooLarge);
      rex::GuestWrite16(base, image + 282 + 2 * k, uint16_t(count));
    }
    load.stored = k + 1;
    if (load.stored == dir.count) {
      load.state = kStreamFinished;
      rex::Call(ctx, base, PmwDirLoadFinish);
      return kStreamFinished;
    }
  }
  if (!RequestChunk(ctx, base)) return Fail(ctx, base, kTextCount);
  // The load goes on until its count is reached: a chunk that is already there (a read that
  // ended at once) is taken in by the next query, not reported as the end of the load.
  load.state = h.state == kStreamError ? kStreamError : kStreamRunning;
  return load.state;
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

// Loads a named archive from sector 0 with the shared work buffer and narrow entries (width 0).
// The parent pair of zeros is not used as long as a name is given.
PPC_FUNC(PmwMemLoadStart) {
  rex::Args a(ctx, base);
  int32_t id = a.s32(1);
  uint32_t name = a.u32(2), open_word = a.u32(3), image = a.u32(4), image_size = a.u32(5);
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwDirLoadStart, id, 0, 0, name, open_word, 0u, kUnknownSectors, image, gPmwDirWork.addr,
            gPmwDirWork.size, 0, image_size);
}

// Asking for the state is also what moves the load on: each call lets PmwDirLoadStep request or
// take in at most one finished chunk, so a caller has to keep polling.
PPC_FUNC(PmwMemLoadGetState) {
  rex::Args a(ctx, base);
  int32_t id = a.s32(1);
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwDirLoadStep, id);
}

// The frame receives the byte size, which PmwDirGetLocation can give but this call does not pass
// on.
PPC_FUNC(PmwFileGetLocation) {
  rex::Args a(ctx, base);
  int32_t k = a.s32(1), n = a.s32(2);
  uint32_t name_out = a.u32(3), open_out = a.u32(4), start_out = a.u32(5), count_out = a.u32(6);
  rex::GuestStackFrame frame(ctx, 16);
  LockGuard lock(ctx, base);
  rex::Call(ctx, base, PmwDirGetLocation, k, n, name_out, open_out, start_out, count_out, frame.addr());
}

PPC_FUNC(PmwDirCheckLoadArgs) {
  rex::Args a(ctx, base);
  int32_t id = a.s32(1);
  uint32_t image = a.u32(2);
  if (id < 0 || id >= int32_t(kDirectoryCount) || !image) {
    Report(ctx, base, kTxtDirBadLoadArgs);
    rex::ReturnS(ctx, -3);
    return;
  }
  rex::Return(ctx, 0);
}

// Begins a load either from a named file or, when the name is null, from a file inside an already
// registered directory. It opens the table and prepares the image; the first read is requested
// later by PmwDirLoadStep.
PPC_FUNC(PmwDirLoadStart) {
  rex::Args a(ctx, base);
  int32_t id = a.s32(1), parent = a.s32(2), parent_file = a.s32(3);
  uint32_t name = a.u32(4), open_word = a.u32(5), start = a.u32(6);
  int32_t size_sectors = a.s32(7);
  uint32_t image = a.u32(8), work = a.u32(9), work_bytes = a.u32(10), width = a.u32(11), image_size = a.u32(12);
  rex::GuestStackFrame frame(ctx, 16);
  auto& load = Load(base);
  if (load.state == kStreamRunning) {
    Report(ctx, base, kTxtDirLoadRunning);
    rex::ReturnS(ctx, -1);
    return;
  }
  // A load that ended with a stream error still holds its handle, because PmwDirLoadStep leaves it
  // in place; it is given back here.
  if (load.handle) {
    rex::Call(ctx, base, PmwFileHandleRelease, uint32_t(load.handle));
    load.handle = 0;
  }
  load.state = kStreamIdle;
  load.id = -1;
  TextId bad = kTextCount;
  if (!work) {
    bad = kTxtDirNullWork;
  } else if (int32_t(work_bytes) < 1) {
    bad = kTxtDirSmallWork;
  }
  if (bad != kTextCount) Report(ctx, base, bad);
  if (bad != kTextCount || rex::Call(ctx, base, PmwDirCheckLoadArgs, id, image).s32() != 0) {
    load.state = kStreamError;
    rex::ReturnS(ctx, -3);
    return;
  }
  // The head is cleared and the table written into the image: it must hold at least the head.
  if (image_size < kDirHeadBytes) {
    Report(ctx, base, kTxtDirImageSmall);
    load.state = kStreamError;
    rex::ReturnS(ctx, -3);
    return;
  }
  load.id = id;
  load.state = kStreamRunning;
  load.stored = 0;
  load.image_size = image_size;
  std::memset(rex::GuestHost(base, image), 0, kDirHeadBytes);
  rex::GuestWrite32(base, DirSlot(id), image);
  auto& dir = rex::GuestRef<PmwDirectory>(base, image);
  uint32_t dir_name = image + offsetof(PmwDirectory, name);
  uint32_t handle;
  if (name) {
    // The name is kept in the image because PmwFileOpenEntry reopens the archive by it for each
    // file, long after the load.
    rex::Call(ctx, base, PmwStrCopyN, dir_name, kDirNameBytes, name, kDirNameBytes);
    Trace(ctx, base, kTraceOpen, 0, name, open_word);
    handle = rex::Call(ctx, base, PmwFileHandleCreate);
    if (handle) {
      auto& h = HandleAt(base, handle);
      h.base_sector = start;
      h.open_word = open_word;
      h.position = 0;
      h.size = size_sectors;
      // The handle counts its size in sectors but the stream takes bytes, so the product is formed
      // in 64 bits.
      rex::Call(ctx, base, PmwStreamOpen, uint32_t(h.stream), dir_name, open_word, start,
                int64_t(size_sectors) * kSectorBytes);
    }
    Trace(ctx, base, kTraceOpen, 1, name, open_word);
  } else {
    Trace(ctx, base, kTraceOpenEntry, 0, uint32_t(parent), uint32_t(parent_file));
    handle = rex::Call(ctx, base, PmwFileHandleCreate);
    if (handle) rex::Call(ctx, base, PmwFileOpenEntry, handle, parent, parent_file);
    Trace(ctx, base, kTraceOpenEntry, 1, uint32_t(parent), uint32_t(parent_file));
    uint32_t out = frame.addr();
    // The entry is already open; this second lookup copies the parent archive's name into the new
    // image and fetches the open word and start sector that its own files will need.
    int32_t r =
        rex::Call(ctx, base, PmwDirGetLocation, parent, parent_file, dir_name, out, out + 4, out + 8, out + 12).s32();
    if (r < 0) {
      // The handle would otherwise stay taken with nobody to release it.
      if (handle) rex::Call(ctx, base, PmwFileHandleRelease, handle);
      load.state = kStreamError;
      rex::ReturnS(ctx, r);
      return;
    }
    open_word = rex::GuestRead32(base, out);
    start = rex::GuestRead32(base, out + 4);
  }
  load.handle = handle;
  if (!handle) {
    Report(ctx, base, kTxtDirNoHandle);
    load.state = kStreamError;
    rex::ReturnS(ctx, -1);
    return;
  }
  // Later lookups add this sector to a file's place within the archive, which is how files of a
  // nested archive resolve to sectors of the outermost file.
  dir.base_sector = start;
  dir.open_word = open_word;
  dir.reserved14 = 0;
  dir.width = uint8_t(width);
  load.work = work;
  // Rounded down: a part of a sector at the end of the work buffer stays unused.
  load.work_sectors = int32_t(work_bytes / kSectorBytes);
  dir.count = 0;
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwDirLoadStep) {
  rex::Args a(ctx, base);
  int32_t id = a.s32(1);
  auto& load = Load(base);
  if (id != load.id) {
    Report(ctx, base, kTxtDirWrongId);
    rex::ReturnS(ctx, -3);
    return;
  }
  uint32_t handle = load.handle;
  // No handle means the load has ended or did not start, and the stored state is the final answer.
  if (!handle) {
    if (load.id == -1) Report(ctx, base, kTxtDirNoLoad);
    rex::ReturnS(ctx, load.state);
    return;
  }
  auto& h = HandleAt(base, handle);
  if (h.state == kStreamError) {
    load.state = kStreamError;
    rex::ReturnS(ctx, kStreamError);
    return;
  }
  // The open is still under way, so the load keeps reporting its present state.
  if (rex::Call(ctx, base, PmwFileIsOpen, handle).u32() == 0) {
    rex::ReturnS(ctx, load.state);
    return;
  }
  // An open but idle handle has had no read yet, so this requests the first chunk.
  if (h.state == kStreamIdle) {
    if (RequestChunk(ctx, base)) {
      rex::ReturnS(ctx, load.state);
      return;
    }
    rex::Call(ctx, base, PmwFileHandleRelease, handle);
    load.handle = 0;
    load.state = kStreamError;
    rex::ReturnS(ctx, kStreamError);
    return;
  }
  // A finished handle means one chunk has arrived, not the whole table; in that case TakeChunk
  // replaces this state before it is returned.
  load.state = h.state;
  if (h.state != kStreamFinished) {
    rex::ReturnS(ctx, load.state);
    return;
  }
  rex::ReturnS(ctx, TakeChunk(ctx, base, h));
}

// Gives back the handle and clears the progress. It may be called with no handle held.
PPC_FUNC(PmwDirLoadFinish) {
  auto& load = Load(base);
  if (load.handle) rex::Call(ctx, base, PmwFileHandleRelease, uint32_t(load.handle));
  load.handle = 0;
  load.stored = 0;
  load.work_sectors = 0;
}

PPC_FUNC(PmwDirCheck) {
  rex::Args a(ctx, base);
  int32_t k = a.s32(1), n = a.s32(2);
  TextId bad = kTextCount;
  // The range test comes before the slot is read; a bad number and an unregistered slot both end
  // up as image 0.
  uint32_t image = k >= 0 && k < int32_t(kDirectoryCount) ? rex::GuestRead32(base, DirSlot(k)) : 0;
  if (!image) {
    bad = kTxtDirBadId;
  } else if (int32_t(rex::GuestRef<PmwDirectory>(base, image).count) <= 0) {
    bad = kTxtDirEmpty;
  } else if (n < 0 || n >= int32_t(rex::GuestRef<PmwDirectory>(base, image).count)) {
    bad = kTxtDirBadFile;
  }
  if (bad != kTextCount) {
    // Which number and which archive, so that the script or data at fault can be found.
    std::string detail;
    if (bad == kTxtDirBadId) {
      detail = fmt::format(": directory {} (file {})", k, n);
    } else {
      const auto& dir = rex::GuestRef<PmwDirectory>(base, image);
      // The length is bounded in case the name fills its field without a terminator.
      std::string archive(dir.name, strnlen(dir.name, kDirNameBytes));
      detail = fmt::format(": file {} of directory {} ({}), which holds {}", n, k, archive, int32_t(dir.count));
    }
    // Cut so that the text and its terminator fit the frame reserved below.
    detail.resize(std::min<size_t>(detail.size(), gPmwErrorText.size - 1));
    rex::GuestStackFrame frame(ctx, gPmwErrorText.size);
    std::memcpy(rex::GuestHost(base, frame.addr()), detail.c_str(), detail.size() + 1);
    rex::Call(ctx, base, PmwReportError2, Text(bad), frame.addr());
    rex::ReturnS(ctx, -3);
    return;
  }
  rex::Return(ctx, 0);
}

// Finds a file by adding up the sectors of everything in front of it, so the cost grows with n.
// Any output address may be 0. On failure the name is emptied, the open word is 0 and the numbers
// are 0xFFFFFFFF.
PPC_FUNC(PmwDirGetLocation) {
  rex::Args a(ctx, base);
  int32_t k = a.s32(1), n = a.s32(2);
  uint32_t name_out = a.u32(3), open_out = a.u32(4), start_out = a.u32(5), count_out = a.u32(6);
  uint32_t bytes_out = a.u32(7);
  auto put = [&](uint32_t out, uint32_t v) {
    if (out) rex::GuestWrite32(base, out, v);
  };
  if (rex::Call(ctx, base, PmwDirCheck, k, n).s32() != 0) {
    if (name_out) rex::GuestWrite8(base, name_out, 0);
    put(open_out, 0);
    put(start_out, 0xFFFFFFFF);
    put(count_out, 0xFFFFFFFF);
    put(bytes_out, 0xFFFFFFFF);
    rex::ReturnS(ctx, -3);
    return;
  }
  uint32_t image = rex::GuestRead32(base, DirSlot(k));
  auto& dir = rex::GuestRef<PmwDirectory>(base, image);
  int64_t start;
  int32_t count, bytes;
  if (dir.width == 1) {
    auto size = [&](int32_t i) { return int32_t(rex::GuestRead32(base, image + 284 + 4 * uint32_t(i))); };
    // Each file starts on a sector boundary, so sizes are rounded up one by one, not as a sum.
    // With 2048-byte sectors, a lead of 2048 and sizes 3000, 2048 and 5000, file 2 starts at 1 + 2
    // + 1 = 4 and takes 3 sectors, 5000 bytes.
    start = CeilSectors(int32_t(rex::GuestRead32(base, image + kEntryTable)));
    for (int32_t i = 0; i < n; ++i) start += CeilSectors(size(i));
    count = CeilSectors(size(n));
    bytes = size(n);
  } else {
    auto sectors = [&](int32_t i) { return int32_t(rex::GuestRead16(base, image + 282 + 2 * uint32_t(i))); };
    start = rex::GuestRead16(base, image + kEntryTable);
    for (int32_t i = 0; i < n; ++i) start += sectors(i);
    count = sectors(n);
    bytes = count * int32_t(kSectorBytes);
  }
  if (name_out) {
    rex::Call(ctx, base, PmwStrCopyN, name_out, kDirNameBytes, image + uint32_t(offsetof(PmwDirectory, name)),
              kDirNameBytes);
  }
  put(open_out, dir.open_word);
  put(start_out, uint32_t(start) + dir.base_sector);
  put(count_out, uint32_t(count));
  put(bytes_out, uint32_t(bytes));
  rex::Return(ctx, 0);
}

// Points an existing handle at one file of a directory. On a failed lookup the handle is left
// unchanged and still belongs to the caller.
PPC_FUNC(PmwFileOpenEntry) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  int32_t k = a.s32(2), n = a.s32(3);
  rex::GuestStackFrame frame(ctx, 16);
  uint32_t out = frame.addr();
  if (rex::Call(ctx, base, PmwDirGetLocation, k, n, 0u, out, out + 4, out + 8, out + 12).s32() != 0) {
    rex::ReturnS(ctx, -3);
    return;
  }
  uint32_t open_word = rex::GuestRead32(base, out), start = rex::GuestRead32(base, out + 4);
  int32_t count = int32_t(rex::GuestRead32(base, out + 8)), bytes = int32_t(rex::GuestRead32(base, out + 12));
  auto& h = HandleAt(base, handle);
  h.base_sector = start;
  h.open_word = open_word;
  h.position = 0;
  h.size = count;
  // The slot needs no check of its own, since the successful lookup above has shown that k is in
  // range and registered.
  uint32_t image = rex::GuestRead32(base, DirSlot(k));
  rex::Call(ctx, base, PmwStreamOpen, uint32_t(h.stream), image + uint32_t(offsetof(PmwDirectory, name)), open_word,
            start, int64_t(bytes));
  rex::Return(ctx, 0);
}

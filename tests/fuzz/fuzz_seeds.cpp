// Writes the seed corpora of the fuzz targets, each made by the project's own writers:
//   fuzz_seeds DIR   ->  DIR/xex_image, DIR/save_file, DIR/lzx, DIR/config, DIR/directory, DIR/script,
//                        DIR/sound, DIR/bank, DIR/text, DIR/parts, DIR/map
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "generated/default/function_table.h"
#include "rex/app/xex_image.h"
#include "rex/core/guest.h"
#include "rex/core/memory.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/shell/globals.h"
#include "title/shell/image_data.h"
#include "title/shell/save.h"
#include "title/shell/shell.h"
#include "tools/quarn_data/archive.h"
#include "tools/quarn_data/bank.h"
#include "tools/quarn_data/lzx_encoder.h"
#include "tools/quarn_data/part_list.h"
#include "tools/script_asm/script_asm.h"
#include "tools/sound_encoder/sound_encoder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Shared failure flag: it starts true and is only ever cleared, so the remaining seeds are still
// written after one fails, and main turns it into the exit status.
bool ok = true;

// Replaces the file's old content and writes in binary mode, so no byte is translated. The one
// test after the write also catches a failed open, because a stream that did not open stays in its
// failed state.
void Put(const fs::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", file.c_str());
    ok = false;
  }
}
// Lets the TOML literals go through the same writer; the text is copied byte for byte, with no
// terminating zero.
void Put(const fs::path& file, const std::string& text) { Put(file, Bytes(text.begin(), text.end())); }

// Small images of the layout and function table the program loads, and a few the loader
// refuses (the writer's own default.xex is added beside them).
void XexSeeds(const fs::path& dir) {
  using namespace rex::guest_map;
  // A pattern that wraps at 256, so neighbouring bytes differ: byte 36 is 252 and byte 37 is 259 -
  // 256 = 3.
  Bytes basefile(0x200);
  for (size_t i = 0; i < basefile.size(); ++i) basefile[i] = uint8_t(i * 7);
  rex::xex::ImageHeader h;
  h.entry_point = kCodeBase + 0x100;
  h.image_base = kImageBase;
  h.image_size = kImageSize;
  // Taken from the generated table, the same constant fuzz_xex_image passes to the loader, so
  // these seeds get past the fingerprint comparison.
  h.table_fingerprint = kPPCFuncTableFingerprint;
  Put(dir / "small.xex", rex::xex::Write(h, basefile));
  // h is changed in place, so every image from here on, including the copies made below, carries
  // this stack size; only small.xex keeps the header's default.
  h.stack_size = 0x100000;
  Put(dir / "stack_size.xex", rex::xex::Write(h, basefile));
  Put(dir / "no_basefile.xex", rex::xex::Write(h, {}));
  // Two blocks of different length, 4 bytes and 32 bytes, with a gap between their addresses, so
  // the loader has more than one block to place.
  const rex::xex::StaticsData statics[] = {{kStaticsBase + 0x10, {1, 2, 3, 4}},
                                           {kStaticsBase + 0x3000, Bytes(0x20, 9)}};
  Put(dir / "statics.xex", rex::xex::Write(h, basefile, statics));
  // Each of the three variants below is a fresh copy of h with one field changed, so a refusal has
  // a single cause.
  auto compressed = h;
  compressed.compression = 1;
  Put(dir / "compressed.xex", rex::xex::Write(compressed, basefile));
  auto encrypted = h;
  encrypted.encryption = 1;
  Put(dir / "encrypted.xex", rex::xex::Write(encrypted, basefile));
  auto other = h;
  // Flipping the lowest bit guarantees a value unequal to the program's own fingerprint, whatever
  // that is.
  other.table_fingerprint ^= 1;
  Put(dir / "other_table.xex", rex::xex::Write(other, basefile));
}

// A packed save file with a live state in it: the mode byte, then the image up to the end of
// the last slot in use (the rest of a real image is zero).
void SaveSeeds(const fs::path& dir) {
  using namespace quarn::shell;
  quarn::test::GuestEnv env;
  uint8_t* base = env.base();
  quarn::test::LoadBuiltImage(env);
  // The image must be loaded before any guest call, and these two calls come before the addresses
  // of the flags and variables are read from guest memory below.
  env.Call(GameAllocState);
  env.Call(GameSaveInit);
  // Fills n guest bytes with a repeatable pattern, cut to 8 bits. With seed 1 the bytes begin 0,
  // 8, 15: (0 + 1) >> 2, (31 + 1) >> 2, (62 + 1) >> 2.
  auto fill = [&](uint32_t addr, uint32_t n, uint32_t seed) {
    uint8_t* p = rex::GuestHost(base, addr);
    for (uint32_t i = 0; i < n; ++i) p[i] = uint8_t((i * 31 + seed) >> 2);
  };
  // These two globals hold pointers, so the block's address is read first and the offset added to
  // it. gSaveSlots below is itself the start of the records and is not read through.
  fill(env.Read32(gGameFlags.addr) + 100, 50, 1);
  fill(env.Read32(gScriptVars.addr) + 4 * 600, 1600, 2);
  env.Write32(gRollingSlotCount.addr, 2);
  // Each record gets its own fill seed (10, 11, 12), so the three slots differ in content.
  for (uint32_t n = 0; n < 3; ++n) {
    uint32_t rec = gSaveSlots.addr + kSaveSlotBytes * n;
    fill(rec + slot::kFlagsA, 1000, 10 + n);
    // A thread position: slot 1, offset 0x40, one call deep.
    rex::GuestWrite16(base, rec + slot::kThread + 6, 1);
    rex::GuestWrite32(base, rec + slot::kScriptOffset, 0x40);
    rex::GuestWrite32(base, rec + slot::kCallDepth, 1);
    // The first return pair, two words, matching the call depth of 1 set just above.
    rex::GuestWrite32(base, rec + slot::kReturnPairs, 0x10);
    rex::GuestWrite32(base, rec + slot::kReturnPairs + 4, 2);
    // Sealing has to follow the last write to the record; a later write would change content that
    // was already sealed.
    env.Call(GameSlotSeal, n, 1u);
  }
  env.Call(GamePackSystemBlock);
  env.Call(GamePackSaveFile);
  // A failed check marks the run as failed, but the seeds below are still written from the buffer
  // as it stands.
  if (env.Call(GameVerifySaveFile).u32() != 1) {
    std::fprintf(stderr, "fuzz_seeds: the packed save file does not verify\n");
    ok = false;
  }
  // A direct pointer into guest memory, read after packing and valid only while env lives; the
  // lambda below copies from it.
  const uint8_t* img = rex::GuestHost(base, env.Read32(gSaveFileBuffer.addr));
  // Builds one seed: the mode byte, then the first `bytes` bytes of the packed image.
  auto seed = [&](uint8_t mode, uint32_t bytes) {
    Bytes b{mode};
    b.insert(b.end(), img, img + bytes);
    return b;
  };
  Put(dir / "packed.bin", seed(0, savefile::kSlotsOffset + 3 * kSaveSlotBytes));
  Put(dir / "packed_resealed.bin", seed(1, savefile::kSlotsOffset + 3 * kSaveSlotBytes));
  // Cut exactly where the first slot would begin, so the file holds no slot data at all.
  Put(dir / "system_block_only.bin", seed(1, savefile::kSlotsOffset));
}

// Blocks of our encoder with the harness's leading parameter bytes.
void LzxSeeds(const fs::path& dir) {
  // The sizes include a single byte, exactly one 32 KiB LZX frame, one byte more than a frame, and
  // three frames plus 17 bytes. The last case turns compression off.
  struct Case {
    int window_bits;
    // 0 selects the 0x80000 default below, which is also what 32 gives (32 * 0x4000).
    uint8_t partition;  // * 16 KiB
    // Must fit in 24 bits, since the seed stores it in three bytes.
    uint32_t size;
    bool compress;
  } cases[] = {
      {17, 0, 1, true},
      {17, 0, 300, true},
      {15, 2, 0x8000, true},
      {16, 32, 0x8001, true},
      {17, 4, 3 * 0x8000 + 17, true},
      {21, 0, 0x10000, true},
      {17, 0, 0x9000, false},
  };
  static const char* words[] = {"the ", "script ", "waits ", "a ", "frame ", "\n", "menu ", "save "};
  int k = 0;
  for (const auto& c : cases) {
    Bytes data(c.size);
    // Restarted for each case, so all the texts share one beginning. The first step gives
    // 1103527590; shifted right by 16 that is 16838, and 16838 % 8 = 6 picks "menu ".
    uint32_t x = 1;
    for (size_t i = 0; i < data.size();) {
      // Unsigned arithmetic wraps at 32 bits as intended. The word is picked from the upper half
      // because the low bits of such a generator repeat after a short period.
      x = x * 1103515245u + 12345u;
      // The inner test on i cuts the last word short, so the text has exactly the wanted size; the
      // one-byte case is just "m".
      for (const char* w = words[(x >> 16) % 8]; *w && i < data.size(); ++w) data[i++] = uint8_t(*w);
    }
    quarn::lzx::EncodeOptions o;
    o.window_bits = c.window_bits;
    o.partition_size = c.partition ? uint32_t(c.partition) * 0x4000 : 0x80000;
    o.compress = c.compress;
    Bytes block = quarn::lzx::EncodeBlock(data.data(), data.size(), o);
    // Five leading bytes: window bits less 15, partition, then the size with its high byte first.
    // The case {17, 4, 98321} gives 02 04 01 80 11, as 98321 is 0x18011.
    Bytes seed{uint8_t(c.window_bits - 15), c.partition, uint8_t(c.size >> 16), uint8_t(c.size >> 8), uint8_t(c.size)};
    seed.insert(seed.end(), block.begin(), block.end());
    Put(dir / ("block_" + std::to_string(k++) + ".bin"), seed);
  }
}

// One file sets many keys with valid types; the others each bring a feature or an error: comments
// with a literal string and a hexadecimal number, an integer where full.toml has a string, and a
// table header.
void ConfigSeeds(const fs::path& dir) {
  Put(dir / "full.toml",
      "game_data_root = \"/tmp/game\"\nuser_data_root = \"/tmp/user\"\nlog_level = \"debug\"\nlog_verbose = false\n"
      "fullscreen = true\nrexcrt_heap_size_mb = 256\ngpu_plugin = \"null\"\nbind_console = \"Backtick\"\n");
  Put(dir / "comments.toml", "# settings\ngame_data_root = 'game' # literal string\n\nrexcrt_heap_size_mb = 0x40\n");
  Put(dir / "wrong_type.toml", "game_data_root = 5\n");
  Put(dir / "unknown_key.toml", "[window]\nwidth = 1280\n");
}

// Tables of contents as `quarn-data archive pack` writes them, behind the mode byte (0: sector
// counts, 1: byte sizes; the top bits pick the largest image buffer).
void DirectorySeeds(const fs::path& dir) {
  // An empty table, then sizes below, at and just above one 2048-byte sector, then nothing, one
  // byte and 65535 whole sectors, the largest count 16 bits can hold.
  std::vector<std::vector<uint32_t>> tables = {{}, {100, 2048, 2049}, {0, 1, 0xFFFF * 2048}};
  std::vector<uint32_t> many;
  // 300 entries of 0 to 299000 bytes; the first is empty and most do not end on a sector boundary.
  for (uint32_t k = 0; k < 300; ++k) many.push_back(k * 1000);
  tables.push_back(many);
  int k = 0;
  for (const auto& sizes : tables) {
    Bytes table = quarn::data::ArchiveTable(sizes);
    // 0xFE and 0xFF differ only in the lowest bit, so the same table is read both as sector counts
    // and as byte sizes; 0x10 leaves the top bits clear. Four tables in three modes give table_0
    // to table_11.
    for (uint8_t mode : {uint8_t(0xFE), uint8_t(0xFF), uint8_t(0x10)}) {
      Bytes seed{mode};
      seed.insert(seed.end(), table.begin(), table.end());
      Put(dir / ("table_" + std::to_string(k++) + ".bin"), seed);
    }
  }
}

void ScriptSeeds(const fs::path& dir) {
  // Each array element is one whole script; adjacent literals without a comma between them are
  // joined by the compiler, so a lost or added comma changes which scripts exist.
  const char* scripts[] = {
      "L0:\n  = var[1] += 1\n  wait 3\n  goto L0\n",
      "L0:\n  spawn 1, 0, L1\n  free word[7]\n  yield\n  goto L0\nL1:\n  = word[33] = 3\n  = word[0] |= 0x20000000\n"
      "  yield\n  end\n",
      "L0:\n  = var[2] = (var[1] * 3 - 10 - 1 - 2) / (flag[5] + 1) % 7 << 2\n  = flag[9] = var[2] > 4\n  yield\n"
      "  = word[4] += rand(8)\n  goto L0\n",
      "L0:\n  = mem[label(L1), 0] = 0x7F000000\nL1:\n  yield\n  end\n.text 1, 2, 255\n",
      // Flow: calls across slots, loops, indexed and conditional jumps, waits, spawns.
      "L0:\n  spawnx 2, 0, L3\n  call L1\n  gotoif 1, var[1] & 1, L2\n  waitx var[1]\n  loop L0, 3\n"
      "  gototable var[1] % 2, L4\nL1:\n  = var[1] += 1\n  callslot 0, L5\n  return\nL2:\n  suspend\n"
      "L3:\n  self\n  yieldmark\n  labeladdr L2\n  gotoifvalue 0, L0\n  end\nL4:\n  wait 2\n  wait 3\n"
      "L5:\n  loopx L5, var[1]\n  gotoslot 0, L0\n  return\n",
      // Flags and input.
      "L0:\n  setflag 10\n  waitflag 0, 10\n  copyflag 10, 11\n  gotoflag 1, 11, L1\n  clearflagx 10\nL1:\n"
      "  waitinputfor 3, 0x1000, 1\n  gotoinputx 0, held, 0, L0\n  waitinput 0, 5\n  setflagx var[2]\n"
      "  waitflagx 1, 10\n  gotoflagx 0, 3199, L0\n  waitinputforx 2, -1, 3\n  goto L0\n",
      // Thread words, groups and the small commands.
      "L0:\n  setword 0, 0x20000000\n  setwordx 33, 3\n  setword 47, 0x3060A0\n  groupflags 1\n  groupx 1, 3\n"
      "  group 0, 4\n  groupflags 0\n  spawn 1, 0, L1\n  copywords 0, word[7], 0, 2\n  eval2 var[1] = 1, 2\n"
      "  eval3 1, 2, var[3] = 3\n  evalbyte 0, 1\n  evalopt 3, var[4] += 1\n  evalopt 0\n  skipbyte 1\n"
      "  skipbyteb 2\n  nop\n  noeffect\n  vibrate 0, 200, 30\n  vibratex 0, 1, 2\n  waitskippable 2, 0\n"
      "  evalyield 0, var[5] = 1\n  setwordx 8, label(L0)\nL1:\n  group 1, 0\n  yield\n  goto L1\n",
      // Loads: a background load, a chain load and one of a file the data root lacks.
      "L0:\n  loadscript 1, 363\n  callslot 1, 1\n  loadscript 2, 365\n  chainload 364, 1\n  end\n",
      // Scene, screen and game-state commands.
      "L0:\n  scenereset 0\n  effectload 1, 0xFF102030\n  effectfill 2, 5\n  effectswap 1, 2\n  entryswap 4, 8\n"
      "  selector 0, 1, 2, 3\n  effectcopy 1, 2\n  partsmesh 1, 2\n  effectload 1, 3\n  entryload 0, 1, 0\n"
      "  partsload\n  pictureload 0\n  mapload 1, 2, 0\n  mapmasks 1, 2\n  mapblit 1, 0, 1, 0, 0, 0, 64, 64\n"
      "  mapblit 2\n  maprelease\n  queue 1, 3, L0\n  queue 2, 3\n  scrolllayer 0, 1, 1, 2\n  wavelist 1, 1, 2, 3, 4, "
      "5\n"
      "  burst 3\n  entrypair 0, 1, 2\n  mapview 2\n  scenereset 2\n  scenereset 4\n  goto L0\n",
      "L0:\n  options 3\n  soundlist 0\n  thumbs 0, 1\n  collection 4\n  item 2\n  menu\n  resetstate 1\n"
      "  tablevalue 3, 10\n  eval var[11] = 2\n  progress\n  savepoint 0\n  savepoint 1\n  savepoint 2\n  savepoint 3\n"
      "  savepoint 5\n  empty\n  loadslot 0\n  msgmode 4\n  seen 7\n  savepoint 10\n  savepoint 255\n  goto L0\n",
      // The slow shapes: copies of one thread past the 40 threads, and 40 threads that each run
      // close to the turn budget every frame.
      "L0:\n  spawn 0, 0, L0\n  = var[1] += 1\n  yield\n  goto L0\n",
      "L0:\n  spawn 0, 0, L0\nL1:\n  = var[1] += 1\n  loop L1, 49000\n  yield\n  goto L1\n",
  };
  int k = 0;
  for (const char* text : scripts) {
    auto r = quarn::script_asm::Assemble(text);
    // Only the first error is printed and the script is left out. k moves only when a file is
    // written, so the file numbers have no gaps.
    if (!r.errors.empty()) {
      std::fprintf(stderr, "script seed %d: %s\n", k, r.errors[0].c_str());
      ok = false;
      continue;
    }
    Put(dir / ("script_" + std::to_string(k++) + ".qsc"), r.file);
  }
}

// Own-format files of every version and key mode, and small files of the four containers.
// Each seed starts with the fuzz target's chunk size byte.
void SoundSeeds(const fs::path& dir) {
  namespace enc = quarn::tools::sound;
  // fuzz_sound turns the chunk byte b into 36 * (1 + b % 64) input bytes a run: 0 gives 36, 3
  // gives 144 and 5 gives 216.
  auto seed = [&](const std::string& name, uint8_t chunk, const Bytes& file) {
    Bytes b{chunk};
    b.insert(b.end(), file.begin(), file.end());
    Put(dir / name, b);
  };
  std::vector<int16_t> pcm;
  // A sawtooth in steps of 97 from -10000. It falls back after 207 samples: 207 * 97 = 20079
  // becomes 79, hence -9921.
  for (int i = 0; i < 700; ++i) pcm.push_back(int16_t((i * 97) % 20000 - 10000));
  struct Own {
    const char* name;
    int channels, version, key_mode;
    bool loop, info;
  };
  // Together the four rows cover versions 3 to 5, key modes 0, 8 and 16, mono and stereo, and loop
  // and info chunk both on and off.
  for (Own o : {Own{"own_v3_mono", 1, 3, 0, false, false}, Own{"own_v4_stereo_key", 2, 4, 16, true, true},
                Own{"own_v5_fixed_key", 1, 5, 8, true, false}, Own{"own_v4_mono_info", 1, 4, 0, false, true}}) {
    enc::OwnOptions opt;
    opt.channels = o.channels;
    opt.version = o.version;
    opt.key_mode = o.key_mode;
    opt.loop = o.loop;
    // Set even when loop is off. 288 stays below the 350 samples each channel has in the stereo
    // case.
    opt.loop_end = 288;
    opt.info_chunk = o.info;
    // Rounds down to whole frames, so that no channel ends a sample short; 700 divides evenly for
    // the channel counts used here.
    std::vector<int16_t> in(pcm.begin(), pcm.begin() + long(pcm.size() / size_t(o.channels) * size_t(o.channels)));
    seed(std::string(o.name) + ".bin", 3, enc::EncodeOwn(in, opt).bytes);
  }
  auto be32 = [](Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
  };
  Bytes au;
  // Six big-endian words make the 24-byte AU header. The second word is that length, the offset of
  // the data, and the third is the 64 data bytes appended next.
  for (uint32_t w : {0x2E736E64u, 24u, 64u, 1u, 8000u, 1u}) be32(au, w);
  for (int i = 0; i < 64; ++i) au.push_back(uint8_t(i * 4));
  seed("au_mulaw.bin", 0, au);
  // Patches the low bytes of the fourth and sixth words: encoding 3 is 16-bit linear and there are
  // now two channels, so the same 64 bytes hold 16 frames.
  au[15] = 3;
  au[23] = 2;
  seed("au_s16_stereo.bin", 1, au);
  Bytes wav = {'R', 'I', 'F',  'F',  0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0,  0, 1, 0,
               2,   0,   0x44, 0xAC, 0, 0, 0, 0, 0,   0,   4,   0,   16,  0,   'd', 'a', 't', 'a', 64, 0, 0, 0};
  // Adds the 64 bytes that the data chunk's length field, the last four header bytes, announces:
  // 16 stereo frames of 4 bytes.
  wav.resize(wav.size() + 64, 0x11);
  seed("chunked_s16.bin", 2, wav);
  Bytes tagged(48, 0);
  // Copies the four tag characters without the literal's terminating zero.
  std::memcpy(tagged.data(), "QPCM", 4);
  tagged[7] = 3;
  tagged[15] = 64;
  tagged[43] = 0x40;
  tagged.resize(48 + 64, 0x22);
  seed("tagged.bin", 0, tagged);
  // The lengths depend on each other: the FORM length is 5000 - 8 = 4992, and the sound chunk
  // starts at 38 with an 8-byte head, so its length is 5000 - 46 = 4954.
  Bytes aiff;
  for (uint32_t w : {0x464F524Du, 4992u, 0x41494646u, 0x434F4D4Du, 18u, 0x00020000u, 0x04000010u, 0x400EAC44u}) {
    be32(aiff, w);
  }
  // Zeros fill the rest of the 80-bit sample rate; the 18-byte COMM body starts at 20 and so ends
  // at 38.
  aiff.resize(38, 0);
  for (uint32_t w : {0x53534E44u, 4954u, 0u, 0u}) be32(aiff, w);
  aiff.resize(5000, 0x33);
  seed("aiff_stereo.bin", 5, aiff);
}

// Banks as `quarn-data bank build` writes them, tagged and untagged, of compressed and stored
// entries, behind the bank number and the entries to read.
void BankSeeds(const fs::path& dir) {
  // 40000 bytes is more than one 32768-byte LZX frame, and the repeated 11-character phrase
  // compresses well.
  Bytes text(40000);
  for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t("bank entry "[i % 11]);
  Bytes item = quarn::lzx::EncodeItem(text.data(), text.size(), 0x8000);
  Bytes small = quarn::lzx::EncodeItem(text.data(), 100, 0x8000);
  int k = 0;
  for (bool tagged : {true, false}) {
    Bytes bank;
    std::string error;
    // Three items: a long compressed one, 3000 plain bytes and a short compressed one. If building
    // fails, the other tagging is still tried.
    if (!quarn::data::BuildBank({{item}, {Bytes(3000, 7)}, {small}}, tagged, bank, error)) {
      std::fprintf(stderr, "bank seed: %s\n", error.c_str());
      ok = false;
      continue;
    }
    for (uint8_t slot : {uint8_t(0), uint8_t(2)}) {
      // After the slot and the 4 come four byte pairs. Taken low byte first they are 0, 1, 2 and
      // 511, the last far beyond the three items in the bank.
      Bytes seed{slot, 4, 0, 0, 1, 0, 2, 0, 0xFF, 0x01};
      seed.insert(seed.end(), bank.begin(), bank.end());
      Put(dir / ("bank_" + std::to_string(k++) + ".bin"), seed);
    }
  }
}

}  // namespace

// The header fuzz_text reads (mode, flag, box, slot, group, a main-window record, two break
// lists), then a text from the encoder.
void TextSeeds(const fs::path& dir) {
  static const char* texts[] = {
      "{name}Alice{/name}Hello there, {ruby}sky{rt}up{/ruby}!{br}{size 500}small {num 100}{numb 7}{wait}",
      "A very long line of words that has to be broken into several lines at the spaces between them.",
      "Supercalifragilisticexpialidocious{space 40}{down 8}{steps 3}{centre}“quoted”{/centre}{page}",
  };
  int k = 0;
  for (const char* t : texts) {
    auto r = quarn::script_asm::EncodeText(t);
    if (!r.errors.empty()) {
      std::fprintf(stderr, "text seed %d: %s\n", k, r.errors[0].c_str());
      ok = false;
      continue;
    }
    // In fuzz_text mode 0 takes the main-window placement, 2 and 3 take the other one, and 3 also
    // goes into the history as a quoted text.
    for (uint8_t mode : {0, 2, 3}) {
      // The box width is 0x0190 = 400, low byte first.
      Bytes in = {mode, 1, 0x90, 0x01, 0, 0};
      // 22 fields of 2 bytes fill the 44 record bytes the target expects at offsets 6 to 49. The
      // fifth field varies with the text's number.
      const uint16_t record[22] = {0, 0, 100, 500, uint16_t(k % 3), 200, 0, 0xFFD0, 32, 32, 400, 0, 0, 0, 0, 0, 16, 16,
                                   8, 2, 0,   20};
      for (uint16_t f : record) in.insert(in.end(), {uint8_t(f), uint8_t(f >> 8)});
      // Two lists, each behind its length: 4 bytes, then 2 bytes. They take offsets 50 to 57, so
      // the text begins at 58.
      in.insert(in.end(), {4, 0x80, 131, 0x80, 129, 2, 0x80, 139});
      in.insert(in.end(), r.file.begin(), r.file.end());
      Put(dir / ("seed" + std::to_string(k) + "_" + std::to_string(mode)), in);
    }
    // Advances once per text, after its three modes, so files of one text share a number.
    ++k;
  }
}

// Part lists as `quarn-data parts write` writes them: every tag family, empty cells, a part with
// no cells and one of the greatest side.
void PartsSeeds(const fs::path& dir) {
  using quarn::data::PartSpec;
  quarn::data::PartListSpec plan{8, 32, {}};
  // The fourth and fifth values are the sides, and their product must match the number of cells: 2
  // x 1 has two here, and the 0 x 3 part below has none.
  plan.parts.push_back({1, 0, 0, 2, 1, {{0, 0}, {255, 255}}});
  plan.parts.push_back({0x20000001, 1, 0, 1, 1, {{1, 0}}});
  plan.parts.push_back({0x30000101, 0, 1, 1, 1, {{255, 7}}});
  plan.parts.push_back({0x40000101, 0, 1, 1, 1, {{2, 2}}});
  plan.parts.push_back({0x10000003, 2, 2, 0, 3, {}});
  plan.parts.push_back({0x50A00001, 3, 3, 1, 1, {{4, 4}}});
  Put(dir / "families.bin", quarn::data::EncodePartList(plan));
  PartSpec big{1, 0, 0, 64, 64, {}};
  // Cells run row by row, each holding its own column and row: cell 65 is {1, 1} and the last,
  // 4095, is {63, 63}.
  for (uint32_t i = 0; i < 64 * 64; ++i) big.cells.push_back({uint8_t(i % 64), uint8_t(i / 64)});
  Put(dir / "big.bin", quarn::data::EncodePartList({0, 0, {big}}));
  Put(dir / "empty.bin", quarn::data::EncodePartList({}));
}

// Tile maps as quarn-data map write lays them out: a main map, then sub-maps on 4-byte places.
void MapSeeds(const fs::path& dir) {
  struct Sub {
    uint16_t x, y, w, h;
  };
  auto map = [](uint16_t w, uint16_t h, std::initializer_list<Sub> subs) {
    Bytes b;
    // Appends the low 16 bits of v, low byte first; higher bits are dropped.
    auto put = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    put(w), put(h);
    // High byte is the row modulo 4, low byte the cell index modulo 16. In a map 10 wide, cell 27
    // lies in row 2 and becomes 0x020B.
    for (uint32_t i = 0; i < uint32_t(w) * h; ++i) put((i / w % 4) << 8 | (i % 16));
    put(uint32_t(subs.size()));
    // The sub-map positions are not known yet, so zeros are reserved here and overwritten as each
    // sub-map is laid down.
    size_t places = b.size();
    for (size_t i = 0; i < subs.size(); ++i) put(0);
    size_t i = 0;
    for (const Sub& s : subs) {
      while (b.size() % 4) b.push_back(0);
      // A place is the byte offset divided by 4, which is why the padding comes first. In "small"
      // the main map and table end at 110, padded to 112, so the first place is 28.
      b[places + 2 * i] = uint8_t(b.size() / 4), b[places + 2 * i + 1] = uint8_t(b.size() / 4 >> 8);
      put(s.x), put(s.y), put(s.w), put(s.h);
      // Every fifth cell is 0xFFFF; the others use high bytes 64 to 67, apart from the main map's
      // 0 to 3. Cell 6 becomes 0x4206.
      for (uint32_t c = 0; c < uint32_t(s.w) * s.h; ++c) put(c % 5 == 4 ? 0xFFFF : (64 + c % 4) << 8 | c % 16);
      ++i;
    }
    return b;
  };
  // The second sub-map starts at the main map's last column and row and is 4 x 4, so it reaches
  // past both edges.
  Put(dir / "small", map(10, 5, {{2, 1, 3, 2}, {9, 4, 4, 4}}));
  Put(dir / "wide", map(200, 100, {{120, 60, 20, 10}}));
  Put(dir / "plain", map(4, 4, {}));
}

// Returns 2 for wrong usage, 1 if any seed failed and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  fs::path root = argv[1];
  for (const char* d :
       {"xex_image", "save_file", "lzx", "config", "directory", "script", "sound", "bank", "text", "parts", "map"}) {
    // Needed before the writers run, because opening an output stream does not create directories.
    // Existing ones are kept, along with other files in them.
    fs::create_directories(root / d);
  }
  XexSeeds(root / "xex_image");
  SaveSeeds(root / "save_file");
  LzxSeeds(root / "lzx");
  ConfigSeeds(root / "config");
  DirectorySeeds(root / "directory");
  ScriptSeeds(root / "script");
  SoundSeeds(root / "sound");
  BankSeeds(root / "bank");
  TextSeeds(root / "text");
  PartsSeeds(root / "parts");
  MapSeeds(root / "map");
  return ok ? 0 : 1;
}

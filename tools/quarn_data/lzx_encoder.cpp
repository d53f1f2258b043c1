/*
 * Compresses bytes into LZX blocks and wraps them as an item. EncodeItem cuts the input into
 * independent blocks, and EncodeBlock works through each one partition by partition, trying
 * verbatim coding first and storing frames raw where that does not pay. WriteVerbatim gathers
 * literals and matches from the Matcher, builds Huffman codes from their counts and sends
 * everything through a BitWriter. State carries what the decoder remembers from block to block,
 * the repeated offsets and the last tree lengths, so it must change exactly as the written stream
 * does. Trials therefore run on copies, which replace the originals only when their output is
 * kept.
 */
#include "tools/quarn_data/lzx_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <stdexcept>

namespace quarn::lzx {

namespace {

constexpr uint32_t kFrame = 0x8000;
constexpr int kMinMatch = 3;  // LZX allows 2; 3 keeps the matcher simple
// The longest length the format's symbols reach here: 9 plus the last length-tree symbol, 248.
constexpr int kMaxMatch = 257;
constexpr int kNumChars = 256;
constexpr int kSecondaryLengths = 249;
constexpr int kPretreeSymbols = 20;

// Window bits index the table directly, so 15 gives 30 slots and 21 gives 50. Values outside
// 15..21 would read past it; EncodeBlock checks them before its first call.
constexpr int PositionSlots(int window_bits) {
  constexpr int slots[] = {30, 32, 34, 36, 38, 42, 50};
  return slots[window_bits - 15];
}

// Position slots: slot i covers the 2^extra[i] formatted offsets from base[i] up. Extra bits grow
// by one every two slots until they stay at 17, giving bases 0, 1, 2, 3, 4, 6, 8, 12, 16 and so
// on.
struct Tables {
  std::array<uint32_t, 52> base{};
  std::array<uint8_t, 52> extra{};
  Tables() {
    for (int i = 0, j = 0; i < 52; i += 2) {
      extra[i] = extra[i + 1] = uint8_t(j);
      if (i != 0 && j < 17) ++j;
    }
    for (int i = 0, j = 0; i < 52; ++i) {
      base[i] = uint32_t(j);
      j += 1 << extra[i];
    }
  }
};
const Tables kTables;

// 16-bit little-endian words, bits taken from the most significant end.
class BitWriter {
 public:
  // Sends the highest of the `bits` low bits first, so Put(1, 3) writes 0, 0, 1. Bits stay in
  // word_ until sixteen are there; only then do they reach `out`.
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      word_ = uint16_t((word_ << 1) | ((value >> i) & 1));
      if (++count_ == 16) Flush();
    }
  }
  int BitsInWord() const { return count_; }
  // Pads with zero bits up to the next word and does nothing when already at one, so calling it
  // twice is harmless.
  void AlignWord() {
    if (count_) Put(0, 16 - count_);
  }
  void Byte(uint8_t b) { out.push_back(b); }  // only at a word boundary
  std::vector<uint8_t> out;

 private:
  // The low byte goes out first, so the first bit put into a word ends up as the top bit of its
  // second byte.
  void Flush() {
    out.push_back(uint8_t(word_));
    out.push_back(uint8_t(word_ >> 8));
    word_ = 0;
    count_ = 0;
  }
  uint16_t word_ = 0;
  int count_ = 0;
};

// Huffman code lengths of at most `limit` bits; always a complete code when any symbol is used.
std::vector<uint8_t> CodeLengths(std::vector<uint32_t> freq, int limit) {
  size_t n = freq.size();
  std::vector<uint8_t> len(n, 0);
  size_t used = std::count_if(freq.begin(), freq.end(), [](uint32_t f) { return f != 0; });
  // With no symbol in use every length stays 0, which is how a block without long matches
  // describes its length tree.
  if (used == 0) return len;
  if (used == 1) {  // a lone symbol still needs a partner to make the code complete
    for (size_t i = 0; i < n; ++i)
      if (!freq[i]) {
        freq[i] = 1;
        break;
      }
  }
  for (;;) {
    struct Node {
      uint64_t weight;
      int index;
    };
    // The queue pops the lightest node first; ties go to the lower index, which keeps the output
    // the same from run to run.
    auto cmp = [](const Node& a, const Node& b) {
      return a.weight > b.weight || (a.weight == b.weight && a.index > b.index);
    };
    std::priority_queue<Node, std::vector<Node>, decltype(cmp)> q(cmp);
    // Leaves take indices 0 to n-1 and joined nodes those from n up. At most n-1 joins happen, so
    // 2n entries suffice, and the root is the one used node whose parent stays -1.
    std::vector<int> parent(2 * n, -1);
    int next = int(n);
    for (size_t i = 0; i < n; ++i)
      if (freq[i]) q.push({freq[i], int(i)});
    while (q.size() > 1) {
      Node a = q.top();
      q.pop();
      Node b = q.top();
      q.pop();
      parent[a.index] = parent[b.index] = next;
      q.push({a.weight + b.weight, next++});
    }
    int longest = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!freq[i]) continue;
      int d = 0;
      // A leaf's code length is the number of steps from it up to the root.
      for (int p = parent[i]; p != -1; p = parent[p]) ++d;
      len[i] = uint8_t(d);
      longest = std::max(longest, d);
    }
    if (longest <= limit) return len;
    for (auto& f : freq)
      if (f) f = (f + 1) / 2;  // flatten and try again
  }
}

// Canonical codes: shorter ones first, and within a length in symbol order, so the decoder can
// rebuild them from the lengths alone. Lengths 2, 1, 2 give the codes 10, 0, 11. A symbol of
// length 0 keeps code 0 and must not be written.
std::vector<uint16_t> Codes(const std::vector<uint8_t>& len) {
  std::vector<uint16_t> code(len.size(), 0);
  uint32_t c = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    for (size_t s = 0; s < len.size(); ++s)
      if (len[s] == bits) code[s] = uint16_t(c++);
    c <<= 1;
  }
  return code;
}

// What the decoder carries from one block to the next. `r` holds the three latest match offsets,
// newest first, and the vectors hold the lengths that the next block's trees are written against.
// A decoder reset returns the offsets to 1 and the lengths to 0.
struct State {
  uint32_t r[3] = {1, 1, 1};
  std::vector<uint8_t> main_len, length_len;
};

struct Symbol {
  // A byte value for a literal; for a match, 256 + 8 * slot + length header.
  uint16_t main;
  int16_t length;  // length-tree symbol or -1
  uint8_t extra_bits;
  uint32_t extra;
};

// Writes the lengths of one tree, as a difference from the previous block's, through a pretree.
void WriteLengths(BitWriter& w, const std::vector<uint8_t>& prev, const std::vector<uint8_t>& cur, size_t first,
                  size_t last) {
  struct Item {
    uint8_t code;
    uint8_t extra_bits;
    uint32_t extra;
  };
  std::vector<Item> items;
  for (size_t x = first; x < last;) {
    size_t run = 0;
    while (x + run < last && cur[x + run] == 0) ++run;
    // Code 18 covers 20 to 51 zero lengths in 5 extra bits, and code 17 covers 4 to 19 in 4. A
    // longer run is split: 249 unused length symbols become four runs of 51 and one of 45.
    if (run >= 20) {
      size_t n = std::min<size_t>(run, 51);
      items.push_back({18, 5, uint32_t(n - 20)});
      x += n;
    } else if (run >= 4) {
      items.push_back({17, 4, uint32_t(run - 4)});
      x += run;
    } else {
      // The difference is taken modulo 17, as lengths are 0 to 16: from 5 to 7 gives (5 + 17 - 7)
      // % 17 = 15. Runs of fewer than four zeros come through here as well, one at a time.
      items.push_back({uint8_t((prev[x] + 17 - cur[x]) % 17), 0, 0});
      ++x;
    }
  }
  std::vector<uint32_t> freq(kPretreeSymbols, 0);
  for (auto& it : items) ++freq[it.code];
  // The limit is 15 because each pretree length is written in 4 bits.
  auto plen = CodeLengths(freq, 15);
  auto pcode = Codes(plen);
  for (int i = 0; i < kPretreeSymbols; ++i) w.Put(plen[i], 4);
  for (auto& it : items) {
    w.Put(pcode[it.code], plen[it.code]);
    if (it.extra_bits) w.Put(it.extra, it.extra_bits);
  }
}

// Hash chains over three-byte prefixes: head_ has the newest position of each hash and prev_ links
// to the one before. Positions must be inserted once each and in rising order, since Find stops at
// the first candidate that is too old.
class Matcher {
 public:
  Matcher(const uint8_t* data, size_t size, uint32_t max_distance)
      : data_(data), size_(size), max_distance_(max_distance), head_(1 << 15, -1), prev_(size, -1) {}
  // Longest match at pos that ends before `limit` and starts at or after `floor`.
  std::pair<int, uint32_t> Find(size_t pos, size_t limit, size_t floor) {
    int best = 0;
    uint32_t best_off = 0;
    // Besides refusing matches that are too short, this keeps Hash from reading beyond `limit`.
    if (pos + kMinMatch > limit) return {0, 0};
    int max_len = int(std::min<size_t>(kMaxMatch, limit - pos));
    // Bounds the walk on repetitive data, where one chain can hold thousands of positions, at the
    // price of sometimes missing a longer match.
    int tries = 48;
    for (long cand = head_[Hash(pos)]; cand >= 0 && tries-- > 0; cand = prev_[cand]) {
      size_t c = size_t(cand);
      if (c < floor || pos - c > max_distance_) break;
      // Comparing the bytes weeds out hash collisions. The source may run on past pos, so a match
      // can overlap its own output: offset 1 repeats a single byte.
      int l = 0;
      while (l < max_len && data_[c + l] == data_[pos + l]) ++l;
      // Only a strictly longer match wins, so among equals the nearest is kept.
      if (l > best) {
        best = l;
        best_off = uint32_t(pos - c);
        if (l == max_len) break;
      }
    }
    return best >= kMinMatch ? std::pair<int, uint32_t>{best, best_off} : std::pair<int, uint32_t>{0, 0};
  }
  void Insert(size_t pos) {
    if (pos + 3 > size_) return;
    uint32_t h = Hash(pos);
    prev_[pos] = head_[h];
    head_[h] = long(pos);
  }

 private:
  uint32_t Hash(size_t p) const { return ((data_[p] << 10) ^ (data_[p + 1] << 5) ^ data_[p + 2]) & 0x7FFF; }
  const uint8_t* data_;
  size_t size_;
  uint32_t max_distance_;
  std::vector<long> head_, prev_;
};

// `st` is left as it is: the repeated offsets are written out unchanged and the next verbatim
// block still builds on the earlier tree lengths.
void WriteUncompressed(BitWriter& w, State& st, const uint8_t* data, size_t n) {
  w.Put(3, 3);
  w.Put(uint32_t(n), 24);
  // The format wants 1 to 16 padding bits here, so a full word goes in when the header ends on a
  // boundary. EncodeBlock's calls end 12 bits into a word for a partition's first frame and 11 for
  // later ones.
  if (w.BitsInWord() == 0) {
    w.Put(0, 16);
  } else {
    w.AlignWord();
  }
  for (uint32_t r : st.r)
    for (int i = 0; i < 4; ++i) w.Byte(uint8_t(r >> (8 * i)));
  for (size_t i = 0; i < n; ++i) w.Byte(data[i]);
  // An odd byte count is padded to keep what follows on a word boundary.
  if (n & 1) w.Byte(0);
}

// One verbatim block over the frames of data[start, end), with matches into [floor, start) and
// none across a frame's end; the bit stream is aligned to a word at every frame's end, where
// the decoder realigns. `frame_ends` gets each frame's end as a byte count of w.out.
void WriteVerbatim(BitWriter& w, State& st, Matcher& m, const uint8_t* data, size_t start, size_t end, size_t floor,
                   int window_bits, std::vector<size_t>& frame_ends) {
  const int main_symbols = kNumChars + PositionSlots(window_bits) * 8;
  // The trees come before the symbols in the stream, so the first pass only collects symbols and
  // counts, and the second writes.
  std::vector<Symbol> syms;
  std::vector<size_t> frame_syms;  // the symbol count at each frame's end
  for (size_t frame_start = start; frame_start < end; frame_start += kFrame) {
    size_t frame_end = std::min(end, frame_start + kFrame);
    for (size_t pos = frame_start; pos < frame_end;) {
      auto [len, off] = m.Find(pos, frame_end, floor);
      if (!len) {
        syms.push_back({data[pos], -1, 0, 0});
        m.Insert(pos++);
        continue;
      }
      int slot;
      uint32_t extra = 0;
      uint8_t extra_bits = 0;
      // Repeated offsets need no extra bits. Using the second or third swaps it with the first
      // instead of shifting the queue: {10, 20, 30} with offset 30 becomes {30, 20, 10}.
      if (off == st.r[0]) {
        slot = 0;
      } else if (off == st.r[1]) {
        slot = 1;
        std::swap(st.r[0], st.r[1]);
      } else if (off == st.r[2]) {
        slot = 2;
        std::swap(st.r[0], st.r[2]);
      } else {
        // Formatted values 0 to 2 stand for the repeated offsets, so real ones are moved up by 2.
        // Offset 100 becomes 102, which falls in slot 13 (base 96) with 6 in its 5 extra bits.
        uint32_t formatted = off + 2;
        slot = 3;
        while (slot + 1 < PositionSlots(window_bits) && kTables.base[slot + 1] <= formatted) ++slot;
        extra_bits = kTables.extra[slot];
        extra = formatted - kTables.base[slot];
        st.r[2] = st.r[1];
        st.r[1] = st.r[0];
        st.r[0] = off;
      }
      // Lengths up to 8 fit in the header alone. From 9 on the header is 7 and the length tree
      // carries the rest: length 10 gives header 7 and length symbol 1.
      int header = std::min(len - 2, 7);
      syms.push_back({uint16_t(kNumChars + slot * 8 + header), int16_t(header == 7 ? len - 9 : -1), extra_bits, extra});
      // Positions inside the match go in too, so later matches can start there.
      for (int i = 0; i < len; ++i) m.Insert(pos + size_t(i));
      pos += size_t(len);
    }
    frame_syms.push_back(syms.size());
  }
  std::vector<uint32_t> main_freq(size_t(main_symbols), 0), length_freq(kSecondaryLengths, 0);
  for (auto& s : syms) {
    ++main_freq[s.main];
    if (s.length >= 0) ++length_freq[size_t(s.length)];
  }
  auto main_len = CodeLengths(main_freq, 16);
  auto length_len = CodeLengths(length_freq, 16);
  auto main_code = Codes(main_len);
  auto length_code = Codes(length_len);

  w.Put(1, 3);
  w.Put(uint32_t(end - start), 24);
  // Literals and match symbols of the main tree are written as two parts, each with its own
  // pretree.
  WriteLengths(w, st.main_len, main_len, 0, kNumChars);
  WriteLengths(w, st.main_len, main_len, kNumChars, size_t(main_symbols));
  WriteLengths(w, st.length_len, length_len, 0, kSecondaryLengths);
  size_t i = 0;
  for (size_t frame_end : frame_syms) {
    for (; i < frame_end; ++i) {
      const Symbol& s = syms[i];
      w.Put(main_code[s.main], main_len[s.main]);
      if (s.length >= 0) w.Put(length_code[size_t(s.length)], length_len[size_t(s.length)]);
      if (s.extra_bits) w.Put(s.extra, s.extra_bits);
    }
    w.AlignWord();
    frame_ends.push_back(w.out.size());
  }
  // Set only after the lengths are written, since WriteLengths needs the previous block's until
  // then.
  st.main_len = main_len;
  st.length_len = length_len;
}

void PutBe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

std::vector<uint8_t> EncodeBlock(const uint8_t* data, size_t size, const EncodeOptions& opt) {
  if (opt.window_bits < 15 || opt.window_bits > 21) throw std::invalid_argument("LZX window bits must be 15..21");
  const int main_symbols = kNumChars + PositionSlots(opt.window_bits) * 8;
  // Rounded down to whole frames; the default 0x80000 makes 16 frames. A result of 0 means a
  // single partition for the whole input.
  const size_t reset_bytes = size_t(opt.partition_size / kFrame) * kFrame;
  std::vector<uint8_t> out;
  State st;
  // The largest distance, plus the 2 added in formatting, is the last value the window's slots
  // reach: 32765 + 2 = 32767 for 15 bits.
  Matcher matcher(data, size, (1u << opt.window_bits) - 3);
  // A decoder reset at a time: its frames are one verbatim block when that shrinks them and
  // every frame's share fits its 16-bit size (one set of trees for the decoder to build), else
  // a block a frame as they shrink or not.
  for (size_t start = 0; start < size;) {
    size_t end = reset_bytes ? std::min(size, start + reset_bytes) : size;
    size_t frames = (end - start + kFrame - 1) / kFrame;
    st = State{};
    st.main_len.assign(size_t(main_symbols), 0);
    st.length_len.assign(kSecondaryLengths, 0);
    // The matcher keeps positions of earlier partitions, and this floor stops matches from
    // reaching back across the reset.
    const size_t floor = start;
    BitWriter w;
    w.Put(0, 1);  // no x86 call translation
    std::vector<size_t> frame_ends;
    bool done = false;
    if (opt.compress && frames > 1) {
      BitWriter trial = w;
      State trial_state = st;
      // A rejected trial must leave no trace in the matcher, because the frame loop below inserts
      // the same positions again.
      Matcher trial_matcher = matcher;
      std::vector<size_t> trial_ends;
      WriteVerbatim(trial, trial_state, trial_matcher, data, start, end, floor, opt.window_bits, trial_ends);
      // 16 bytes is what an uncompressed frame adds: 4 for the block header with its padding and
      // 12 for the three offsets.
      bool fits = trial.out.size() < (end - start) + 16 * frames;
      for (size_t k = 0, prev = 0; k < trial_ends.size(); prev = trial_ends[k++])
        fits &= trial_ends[k] - prev <= 0xFFFF;
      if (fits) {
        w = std::move(trial);
        st = std::move(trial_state);
        matcher = std::move(trial_matcher);
        frame_ends = std::move(trial_ends);
        done = true;
      }
    }
    for (size_t f = start; !done && f < end; f += kFrame) {
      size_t f_end = std::min(end, f + kFrame);
      bool frame_done = false;
      if (opt.compress) {
        // Verbatim unless the frame does not shrink. The trial inserts every position of the
        // frame into the matcher in order, which is what an uncompressed frame needs as well.
        BitWriter trial = w;
        State trial_state = st;
        std::vector<size_t> trial_ends;
        WriteVerbatim(trial, trial_state, matcher, data, f, f_end, floor, opt.window_bits, trial_ends);
        // Only this frame's bytes count against its size, so the output up to the previous frame's
        // end is subtracted.
        size_t before = frame_ends.empty() ? 0 : frame_ends.back();
        if (trial.out.size() - before < (f_end - f) + 16) {
          w = std::move(trial);
          st = std::move(trial_state);
          frame_done = true;
        }
      } else {
        for (size_t p = f; p < f_end; ++p) matcher.Insert(p);
      }
      if (!frame_done) {
        WriteUncompressed(w, st, data + f, f_end - f);
        w.AlignWord();
      }
      frame_ends.push_back(w.out.size());
    }
    for (size_t k = 0, prev = 0; k < frames; prev = frame_ends[k++]) {
      size_t usize = std::min(end, start + (k + 1) * kFrame) - (start + k * kFrame);
      size_t csize = frame_ends[k] - prev;
      // Partitions are whole frames, so only the last frame of the input can be short. One of 1000
      // bytes packed into 400 starts FF 03 E8 01 90.
      if (usize == kFrame) {
        out.push_back(uint8_t(csize >> 8));
        out.push_back(uint8_t(csize));
      } else {
        out.push_back(0xFF);
        out.push_back(uint8_t(usize >> 8));
        out.push_back(uint8_t(usize));
        out.push_back(uint8_t(csize >> 8));
        out.push_back(uint8_t(csize));
      }
      out.insert(out.end(), w.out.begin() + long(prev), w.out.begin() + long(frame_ends[k]));
    }
    start = end;
  }
  return out;
}

// Every block gets its own EncodeBlock call with a new matcher and state, so each can be decoded
// alone. Empty input gives just the header, with its size fields at 0.
std::vector<uint8_t> EncodeItem(const uint8_t* data, size_t size, uint32_t block_size, const EncodeOptions& opt) {
  if (block_size == 0) throw std::invalid_argument("block size must not be 0");
  std::vector<uint8_t> out(48, 0);
  std::memcpy(out.data(), "QLZX", 4);
  PutBe32(out, 4, 1);  // format version (not read by the title)
  PutBe32(out, 8, 0);  // context flags
  PutBe32(out, 12, 0);
  PutBe32(out, 16, 1u << opt.window_bits);
  PutBe32(out, 20, opt.partition_size);
  PutBe32(out, 24, uint32_t(uint64_t(size) >> 32));
  PutBe32(out, 28, uint32_t(size));
  uint32_t largest = 0;
  for (size_t start = 0; start < size; start += block_size) {
    size_t n = std::min<size_t>(block_size, size - start);
    auto block = EncodeBlock(data + start, n, opt);
    size_t at = out.size();
    // PutBe32 overwrites bytes in place, so the room has to exist first.
    out.resize(at + 4);
    PutBe32(out, at, uint32_t(block.size()));
    out.insert(out.end(), block.begin(), block.end());
    largest = std::max(largest, uint32_t(block.size()));
  }
  // Counts the 4-byte length words along with the blocks, unlike `largest`, which is the biggest
  // block without its word.
  uint64_t compressed = out.size() - 48;
  PutBe32(out, 32, uint32_t(compressed >> 32));
  PutBe32(out, 36, uint32_t(compressed));
  PutBe32(out, 40, block_size);
  PutBe32(out, 44, largest);
  return out;
}

}  // namespace quarn::lzx

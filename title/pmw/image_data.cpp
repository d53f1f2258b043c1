// The middleware's data in the title image.
#include "title/pmw/image_data.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "rex/core/function_table.h"
#include "title/pmw/decode/decoders.h"
#include "title/pmw/files/devices.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/play/output_data.h"
#include "title/pmw/pmw.h"
#include "title/pmw/sound_data.h"

namespace quarn::pmw {
namespace {

// Pairs a position in an operations table with the host function that belongs there, so a table
// can be listed in any order.
struct OpEntry {
  PmwOpIndex index;
  PPCFunc* function;
};

// Writes one class's operations table; positions without an operation stay 0.
void WriteOps(uint8_t* base, rex::GuestGlobal table, std::initializer_list<OpEntry> ops) {
  // The whole table is cleared first, which is what makes an operation left out of the list read
  // as 0.
  std::memset(rex::GuestHost(base, table), 0, table.size);
  for (const OpEntry& op : ops) {
    // Guest code calls through these words, so the function's guest address is stored, not its
    // host pointer. Positions count from 0: position 3 is at byte 12.
    rex::GuestWrite32(base, table.addr + 4 * uint32_t(op.index), rex::GuestAddressOf(base, op.function));
  }
}

// Like OpEntry, but for driver descriptors, whose words are numbered from 1.
struct DriverWord {
  PmwDriverWord word;
  PPCFunc* function;
};

// Writes a driver's descriptor; words without an operation stay 0.
void WriteDescriptor(uint8_t* base, rex::GuestGlobal table, std::initializer_list<DriverWord> words) {
  std::memset(rex::GuestHost(base, table), 0, table.size);
  for (const DriverWord& w : words) {
    // The subtraction turns a word number into an offset: word 1 is at byte 0 and word 13 at byte
    // 48.
    rex::GuestWrite32(base, table.addr + 4 * uint32_t(w.word - 1), rex::GuestAddressOf(base, w.function));
  }
}

// WriteDescriptor clears by the global's size, so a mismatch would leave part of a descriptor
// unset or wipe its neighbour.
static_assert(gPmwMemDevOps.size == sizeof(PmwDriverDescriptor) && gPmwFsDriverOps.size == sizeof(PmwDriverDescriptor));
// Both records are written below by field offset, which is only right if the global is as large as
// the record.
static_assert(gPmwFsDevice.size == sizeof(PmwFsDevice) && gPmwCopyJobs.size == sizeof(PmwCopyJobList));

// The tables are 40 bytes each, so there are ten positions, one more than the nine operations each
// class lists below.
static_assert(gPmwRingOps.size == 4 * kPmwOpCount && gPmwLinearOps.size == 4 * kPmwOpCount &&
              gPmwQueueOps.size == 4 * kPmwOpCount);

// The sound decoders' tables, key material and tags.
void LaySoundData(uint8_t* base) {
  // The key is laid down with no set-up hook installed, so the default values stand until
  // something changes them.
  auto& key = rex::GuestRef<PmwKeyStateGlobal>(base, gPmwKeyState);
  for (int i = 0; i < 3; ++i) key.default_key[i] = sound::kDefaultKey[size_t(i)];
  key.setup_hook = 0;
  auto& k = rex::GuestRef<PmwCoefConstants>(base, gPmwCoefConstants);
  k.k1 = sound::kCoefScale;
  k.k2 = sound::kCoefRadicand;
  k.k3 = sound::kCoefOffset;
  k.k4 = sound::kCoef1Scale;
  k.k5 = sound::kCoef2Scale;
  // These entries are widened to 32-bit words, hence the step of 4; the tables after them hold
  // 16-bit values and step by 2.
  for (size_t i = 0; i < sound::kLowNibble.size(); ++i) {
    rex::GuestWrite32(base, gPmwNibbleTable.addr + 4 * uint32_t(i), uint32_t(sound::kLowNibble[i]));
  }
  // Three seeds fill 6 of the global's 8 bytes; the last 2 are not written.
  for (size_t i = 0; i < 3; ++i) rex::GuestWrite16(base, gPmwKeySeeds.addr + 2 * uint32_t(i), sound::kKeySeeds[i]);
  for (size_t i = 0; i < sound::kKeyTable.size(); ++i) {
    rex::GuestWrite16(base, gPmwKeyTable.addr + 2 * uint32_t(i), sound::kKeyTable[i]);
  }
  // The cast keeps the bit pattern of each value, so a negative one is stored as its 16-bit two's
  // complement: -4 becomes 0xFFFC.
  for (size_t i = 0; i < sound::kMuLaw.size(); ++i) {
    rex::GuestWrite16(base, gPmwMuLawTable.addr + 2 * uint32_t(i), uint16_t(sound::kMuLaw[i]));
  }
  // The order is part of the data: a tag is found by its place, so the third one is at byte 8.
  // Adding or moving one shifts those after it.
  const char* tags[] = {sound::kTagTagged,      sound::kTagChunked,   sound::kTagChunkedForm,
                        sound::kTagChunkFormat, sound::kTagChunkData, sound::kTagAiffForm,
                        sound::kTagAiff,        sound::kTagAu,        sound::kTagAuOld};
  static_assert(std::size(tags) * 4 == gPmwSoundTags.size);
  // Exactly four bytes are copied, with no terminator. Copying bytes, not a word, keeps the
  // characters in reading order on any host.
  for (size_t i = 0; i < std::size(tags); ++i)
    std::memcpy(rex::GuestHost(base, gPmwSoundTags.addr + 4 * uint32_t(i)), tags[i], 4);
}

// One decoder record and one codec state exist for each place in the pool, so both globals must
// follow kPmwDecoderPoolSize.
static_assert(gPmwDecoderInfoPool.size == kPmwDecoderPoolSize * sizeof(PmwDecoderInfo) &&
              gPmwCodecStatePool.size == kPmwDecoderPoolSize * sizeof(PmwCodecState) &&
              gPmwKeyTable.size == 2 * sound::kKeyTableStored);

}  // namespace

// Writes the starting values that the middleware expects to find in guest memory, so it has to run
// before any of its functions. Running it again would put hooks and settings back to these values.
void PmwLayImageData(uint8_t* base) {
  for (uint32_t i = 0; i < kTextCount; ++i) {
    auto id = TextId(i);
    char* dst = reinterpret_cast<char*>(rex::GuestHost(base, TextAddr(id)));
    std::memcpy(dst, kTexts[i].data(), kTexts[i].size());
    // The length copied does not include a terminator, so it is added here; each text's place
    // therefore needs one byte more than its length.
    dst[kTexts[i].size()] = 0;
  }
  rex::GuestWrite32(base, gPmwLogFunction, rex::GuestAddressOf(base, PmwDefaultLog));
  // The second word of the log global is the companion of the function address before it and
  // starts at 0.
  rex::GuestWrite32(base, gPmwLogFunction.addr + 4, 0);
  rex::GuestWrite32(base, gPmwThreadModel, uint32_t(kThreadModelAtLoad));
  rex::GuestWrite32(base, gPmwHeaderReadLength, uint32_t(kHeaderReadSectors));
  // The three classes fill the same nine positions, so a caller that has an object's table can
  // pick an operation by index without knowing the class.
  WriteOps(base, gPmwRingOps,
           {{kPmwOpGetName, PmwRingGetName},
            {kPmwOpSetErrorRoutine, PmwRingSetErrorRoutine},
            {kPmwOpRelease, PmwRingRelease},
            {kPmwOpCanTake, PmwRingCanTake},
            {kPmwOpReset, PmwRingReset},
            {kPmwOpTakeRegion, PmwRingTakeRegion},
            {kPmwOpGiveBackRegion, PmwRingGiveBackRegion},
            {kPmwOpPutRegion, PmwRingPutRegion},
            {kPmwOpAvailable, PmwRingAvailable}});
  WriteOps(base, gPmwLinearOps,
           {{kPmwOpGetName, PmwLinearGetName},
            {kPmwOpSetErrorRoutine, PmwLinearSetErrorRoutine},
            {kPmwOpRelease, PmwLinearRelease},
            {kPmwOpCanTake, PmwLinearCanTake},
            {kPmwOpReset, PmwLinearReset},
            {kPmwOpTakeRegion, PmwLinearTakeRegion},
            {kPmwOpGiveBackRegion, PmwLinearGiveBackRegion},
            {kPmwOpPutRegion, PmwLinearPutRegion},
            {kPmwOpAvailable, PmwLinearAvailable}});
  WriteOps(base, gPmwQueueOps,
           {{kPmwOpGetName, PmwQueueGetName},
            {kPmwOpSetErrorRoutine, PmwQueueSetErrorRoutine},
            {kPmwOpRelease, PmwQueueRelease},
            {kPmwOpCanTake, PmwQueueCanTake},
            {kPmwOpReset, PmwQueueReset},
            {kPmwOpTakeRegion, PmwQueueTakeRegion},
            {kPmwOpGiveBackRegion, PmwQueueGiveBackRegion},
            {kPmwOpPutRegion, PmwQueuePutRegion},
            {kPmwOpAvailable, PmwQueueAvailable}});
  PmwLayOutputData(base);
  // Player streams start at slot 0 and file streams where they end, so the runs cannot overlap.
  // Until the counts are written both runs are empty and PmwStreamPoolTake returns 0.
  rex::GuestWrite32(base, gPmwStreamPoolConfig.addr, 0);
  rex::GuestWrite32(base, gPmwStreamPoolConfig.addr + 4, kPlayerStreamCount);
  rex::GuestWrite32(base, gPmwStreamPoolConfig.addr + 8, kPlayerStreamCount);
  rex::GuestWrite32(base, gPmwStreamPoolConfig.addr + 12, kFileStreamCount);
  // Only this field of the server record is set here; a negative value would mean retrying without
  // limit.
  rex::GuestWrite32(base, gPmwStreamServer.addr + offsetof(PmwStreamServerGlobal, retry_limit),
                    uint32_t(kStreamRetryLimit));
  // The memory device: stop, sector size and transfer count sit in words the registry leaves alone.
  WriteDescriptor(base, gPmwMemDevOps,
                  {{kDrvSetup, PmwMemDevSetup},
                   {kDrvSizeByName, PmwMemDevSizeByName},
                   {kDrvOpen, PmwMemDevOpen},
                   {kDrvClose, PmwMemDevClose},
                   {kDrvSeek, PmwMemDevSeek},
                   {kDrvTell, PmwMemDevTell},
                   {kDrvRead, PmwMemDevRead},
                   {kDrvStatus, PmwMemDevStatus},
                   {PmwDriverWord(13), PmwMemDevStop},
                   {PmwDriverWord(14), PmwMemDevGetSectorSize},
                   {PmwDriverWord(15), PmwMemDevSetSectorSize},
                   {PmwDriverWord(16), PmwMemDevGetTransferred},
                   {kDrvControl, PmwMemDevControl}});
  // The file device has no set-up word; its other entries sit in words the registry leaves alone.
  WriteDescriptor(base, gPmwFsDriverOps,
                  {{kDrvService, PmwFsCollectReads},
                   {kDrvSizeByName, PmwFsPathSize},
                   {PmwDriverWord(4), PmwFsUnsupported},
                   {kDrvOpen, PmwFsOpen},
                   {kDrvClose, PmwFsDevClose},
                   {kDrvSeek, PmwFsDevSeek},
                   {kDrvTell, PmwFsDevTell},
                   {kDrvRead, PmwFsDevRead},
                   {PmwDriverWord(10), PmwFsDevWrite},
                   {PmwDriverWord(11), PmwFsDevReset},
                   {kDrvStatus, PmwFsDevState},
                   {PmwDriverWord(13), PmwFsDevTransferred},
                   {PmwDriverWord(14), PmwFsGetSectorSize},
                   {PmwDriverWord(15), PmwFsIsFile},
                   {kDrvControl, PmwFsControl}});
  rex::GuestWrite32(base, gPmwFsWorkerPriority, 0);
  // Reads are never asked to write through.
  rex::GuestWrite32(base, gPmwFsDevice.addr + offsetof(PmwFsDevice, open_option), 1);
  // No copy jobs are linked in.
  rex::GuestWrite32(base, gPmwCopyJobs.addr + offsetof(PmwCopyJobList, head), 0);
  // No path rules are linked in.
  rex::GuestWrite32(base, gPmwPathRules.addr + offsetof(PmwPathRuleList, head), 0);
  LaySoundData(base);
}

}  // namespace quarn::pmw

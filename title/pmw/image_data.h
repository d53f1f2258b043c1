/*
 * Keeps the middleware's texts in one macro list and expands it twice, into an id enum and a table
 * of strings, so an id is both the text's index in the table and its place in the guest text pool.
 * TextAddr turns an id into a guest address by adding up the padded sizes of the texts before it,
 * and a static_assert holds the total within the pool. PmwLayImageData, run after the function
 * table is registered, writes the texts to guest memory; until then an address from TextAddr has
 * no text behind it. The other constants are counts, limits and positions.
 */
#pragma once
// The middleware's constant data in the title image: its texts (log lines, report messages,
// class and server names, device prefixes, the default root), its operations tables and the
// globals that start with a value other than zero.
#include <cstdint>
#include <string_view>

#include "title/pmw/globals.h"

// name, text. Wording is this library's own.
#define QUARN_PMW_TEXTS(X) \
  X(kTxtFormatString, "%s") \
  X(kTxtNullReport, "pmw: error reported without a message") \
  X(kTxtLockInitFailed, "pmw: the global lock could not be created") \
  X(kTxtLockEnterFailed, "pmw: entering the global lock failed") \
  X(kTxtLockLeaveFailed, "pmw: leaving the global lock failed") \
  X(kTxtHookOwner, "pmw: hook lock left by a caller that does not own it (owner %d)") \
  X(kTxtServerDefaultName, "pmw server") \
  X(kTxtServerPlayersName, "pmw player server") \
  X(kTxtServerStreamsName, "pmw stream server") \
  X(kTxtServerNullName, "pmw idle server") \
  X(kTxtSlotLockCreate, "pmw: a server slot lock could not be created") \
  X(kTxtSlotLockBadSlot, "pmw: server slot lock with a bad slot number") \
  X(kTxtSlotUnlockBadSlot, "pmw: server slot unlock with a bad slot number") \
  X(kTxtSlotEnterFailed, "pmw: entering a server slot lock failed") \
  X(kTxtSlotLeaveFailed, "pmw: leaving a server slot lock failed") \
  X(kTxtServerAddBadSlot, "pmw: server add with a bad slot number") \
  X(kTxtServerAddFull, "pmw: server add to a full slot") \
  X(kTxtServerSetBadEntry, "pmw: server set with a bad entry number") \
  X(kTxtServerSetBadSlot, "pmw: server set with a bad slot number") \
  X(kTxtServerSetOccupied, "pmw: server set replaces an occupied entry") \
  X(kTxtWakeNotTaken, "pmw: the idle server thread did not take its wake") \
  X(kTxtThread2Create, "pmw: the player server thread could not be created") \
  X(kTxtThread4Create, "pmw: the stream server thread could not be created") \
  X(kTxtThread6Create, "pmw: the idle server thread could not be created") \
  X(kTxtThreadPriority, "pmw: a server thread priority could not be set") \
  X(kTxtThreadStop, "pmw: a server thread did not stop in time") \
  X(kTxtCsNullArea, "pmw: critical section with a null area") \
  X(kTxtCsSmallArea, "pmw: critical section area below 32 bytes") \
  X(kTxtCsDeleteNull, "pmw: deleting a null critical section") \
  X(kTxtCsEnterNull, "pmw: entering a null critical section") \
  X(kTxtCsLeaveNull, "pmw: leaving a null critical section") \
  X(kTxtFamilyLockInit, "pmw: the object family lock could not be created") \
  X(kTxtFamilyLockFailed, "pmw: entering the object family lock failed") \
  X(kTxtFamilyUnlockFailed, "pmw: leaving the object family lock failed") \
  X(kTxtFormatErrorSeparator, ", ") \
  X(kTxtCondNull, "object is null") \
  X(kTxtCondNotInUse, "object is not in use") \
  X(kTxtCondSizeZero, "ring size is 0") \
  X(kTxtRingName, "pmw ring buffer") \
  X(kTxtRingRegionError, "pmw: ring buffer region refused") \
  X(kTxtOpRingRelease, "ring release: ") \
  X(kTxtOpRingGetName, "ring name: ") \
  X(kTxtOpRingSetError, "ring error routine: ") \
  X(kTxtOpRingReset, "ring reset: ") \
  X(kTxtOpRingAvailable, "ring available: ") \
  X(kTxtOpRingTake, "ring take region: ") \
  X(kTxtOpRingPut, "ring put region: ") \
  X(kTxtOpRingGiveBack, "ring give back region: ") \
  X(kTxtOpRingCanTake, "ring can take: ") \
  X(kTxtOpRingGetBuffer, "ring buffer: ") \
  X(kTxtOpRingGetSize, "ring size: ") \
  X(kTxtOpRingGetOverhang, "ring overhang: ") \
  X(kTxtLinearName, "pmw linear buffer") \
  X(kTxtOpLinearRelease, "linear release: ") \
  X(kTxtOpLinearGetName, "linear name: ") \
  X(kTxtOpLinearSetError, "linear error routine: ") \
  X(kTxtOpLinearReset, "linear reset: ") \
  X(kTxtOpLinearAvailable, "linear available: ") \
  X(kTxtOpLinearTake, "linear take region: ") \
  X(kTxtOpLinearPut, "linear put region: ") \
  X(kTxtOpLinearGiveBack, "linear give back region: ") \
  X(kTxtOpLinearCanTake, "linear can take: ") \
  X(kTxtQueueName, "pmw region queue") \
  X(kTxtOpQueueRelease, "queue release: ") \
  X(kTxtOpQueueGetName, "queue name: ") \
  X(kTxtOpQueueSetError, "queue error routine: ") \
  X(kTxtOpQueueReset, "queue reset: ") \
  X(kTxtOpQueueAvailable, "queue available: ") \
  X(kTxtOpQueueTake, "queue take region: ") \
  X(kTxtOpQueuePut, "queue put region: ") \
  X(kTxtOpQueueGiveBack, "queue give back region: ") \
  X(kTxtOpQueueCanTake, "queue can take: ") \
  X(kTxtWorkerNull, "pmw: worker is null") \
  X(kTxtWorkerSmall, "pmw: worker area below 88 bytes") \
  X(kTxtWorkerEvent, "pmw: worker event could not be created") \
  X(kTxtWorkerLock, "pmw: worker lock could not be created") \
  X(kTxtWorkerThread, "pmw: worker thread could not be created") \
  X(kTxtWorkerInvalid, "pmw: worker is not set up") \
  X(kTxtWorkerLayerLock, "pmw: the worker layer lock could not be created") \
  X(kTxtRootShort, "pmw: root path is too short") \
  X(kTxtRootNoDevice, "pmw: root path has no device part") \
  X(kTxtRuleLockInit, "pmw: the path rule lock could not be created") \
  X(kTxtRuleLockEnter, "pmw: entering the path rule lock failed") \
  X(kTxtRuleLockLeave, "pmw: leaving the path rule lock failed") \
  X(kTxtRuleMatchNull, "pmw: path rule match with a null argument") \
  X(kTxtRuleTestNull, "pmw: path rule test with a null argument") \
  X(kTxtTitlePrefixShort, "D:") \
  X(kTxtTitlePrefixLong, "GAME:") \
  X(kTxtDefaultRoot, "game:\\") \
  X(kTxtDevAddNullName, "pmw: device add with a null name") \
  X(kTxtDevAddNullGetter, "pmw: device add with a null descriptor getter") \
  X(kTxtDevAddNoDescriptor, "pmw: device add: registry full or no descriptor") \
  X(kTxtDevCurrentNull, "pmw: current device with a null name") \
  X(kTxtDevCurrentUnknown, "pmw: current device: no such device") \
  X(kTxtDevOpenBadPath, "pmw: device open: null path or empty file name") \
  X(kTxtDevOpenNoHandle, "pmw: device open: no free device handle") \
  X(kTxtDevOpenNoDriver, "pmw: device open: no driver for the path") \
  X(kTxtDevOpenNoOp, "pmw: device open: the driver cannot open") \
  X(kTxtDevOpenRefused, "pmw: device open: the driver refused the file") \
  X(kTxtDevSizeBadPath, "pmw: device size: null path or empty file name") \
  X(kTxtDevSizeNoDriver, "pmw: device size: no driver for the path") \
  X(kTxtDevSizeNoOp, "pmw: device size: the driver cannot size by name") \
  X(kTxtDevCloseNull, "pmw: device close of a null handle") \
  X(kTxtDevCloseNoOp, "pmw: device close: the driver cannot close") \
  X(kTxtDevSeekNull, "pmw: device seek of a null handle") \
  X(kTxtDevSeekNoOp, "pmw: device seek: the driver cannot seek") \
  X(kTxtDevTellNull, "pmw: device tell of a null handle") \
  X(kTxtDevTellNoOp, "pmw: device tell: the driver cannot tell") \
  X(kTxtDevReadNull, "pmw: device read of a null handle") \
  X(kTxtDevReadNoOp, "pmw: device read: the driver cannot read") \
  X(kTxtDevStatusNull, "pmw: device status of a null handle") \
  X(kTxtDevStatusNoOp, "pmw: device status: the driver has no status") \
  X(kTxtDevReadyNull, "pmw: device ready query of a null handle") \
  X(kTxtDevRetryNull, "pmw: device retry query of a null handle") \
  X(kTxtDevSizeNull, "pmw: device size of a null handle") \
  X(kTxtDevQualifyFormat, "%s:%s") \
  X(kTxtMemDeviceName, "MEM") \
  X(kTxtFileDeviceName, "FILE") \
  X(kTxtMemOpenNullName, "pmw: memory file open with a null name") \
  X(kTxtMemOpenBadMode, "pmw: memory file open with a mode other than 0") \
  X(kTxtMemOpenNoRecord, "pmw: memory file open: all memory files are open") \
  X(kTxtMemNameTooLong, "pmw: memory file name %s is not shorter than %d characters") \
  X(kTxtMemSeekNull, "pmw: memory file seek of a null record") \
  X(kTxtMemTellNull, "pmw: memory file tell of a null record") \
  X(kTxtMemReadNull, "pmw: memory file read of a null record") \
  X(kTxtMemReadBadCount, "pmw: memory file read of a negative count") \
  X(kTxtMemReadNullBuffer, "pmw: memory file read into a null buffer") \
  X(kTxtMemStatusNull, "pmw: memory file status of a null record") \
  X(kTxtMemStopNull, "pmw: memory file stop of a null record") \
  X(kTxtMemSectorSizeNull, "pmw: memory file sector size of a null record") \
  X(kTxtMemSetSectorSizeNull, "pmw: memory file sector size change of a null record") \
  X(kTxtMemTransferredNull, "pmw: memory file transfer count of a null record") \
  X(kTxtFsLockCreate, "pmw: the file device lock could not be created") \
  X(kTxtFsLockEnter, "pmw: entering the file device lock failed") \
  X(kTxtFsLockLeave, "pmw: leaving the file device lock failed") \
  X(kTxtFsWorker0, "pmw: the title device's file worker could not be created") \
  X(kTxtFsWorker1, "pmw: the file worker could not be created") \
  X(kTxtFsOpenFailed, "pmw: file open failed (error %u): %s") \
  X(kTxtFsOpenWriteFailed, "pmw: file open for writing failed (error %u): %s") \
  X(kTxtFsReadFailed, "pmw: file read failed (error %u): %s") \
  X(kTxtFsWriteFailed, "pmw: file write failed (error %u): %s") \
  X(kTxtFsSetSizeFailed, "pmw: file size change failed (error %u): %s") \
  X(kTxtFsCloseFailed, "pmw: file flush and close failed (error %u): %s") \
  X(kTxtFsDeleteFailed, "pmw: file delete failed (error %u): %s (%s)") \
  X(kTxtFsDiscNoWorker, "pmw: disc error: no worker to show it") \
  X(kTxtFsTableFull, "pmw: file open: all file records are in use") \
  X(kTxtFsEventFailed, "pmw: file open: no event for the file") \
  X(kTxtFsWriteTitle, "pmw: file open for writing refused: the title device is read-only") \
  X(kTxtFsOpenNullPath, "pmw: file open with a null path") \
  X(kTxtFsOpenBadMode, "pmw: file open with a mode other than 0 or 1") \
  X(kTxtFsCloseBad, "pmw: file close of a null or free record") \
  X(kTxtFsReadNull, "pmw: file read with a null record or buffer") \
  X(kTxtFsReadFree, "pmw: file read of a free record") \
  X(kTxtFsReadNegative, "pmw: file read of a negative count") \
  X(kTxtFsReadWriteMode, "pmw: file read of a file opened for writing") \
  X(kTxtFsWriteNull, "pmw: file write with a null record or buffer") \
  X(kTxtFsWriteFree, "pmw: file write of a free record") \
  X(kTxtFsWriteNegative, "pmw: file write of a negative count") \
  X(kTxtFsWriteReadMode, "pmw: file write to a file opened for reading") \
  X(kTxtFsSeekBad, "pmw: file seek of a null or free record") \
  X(kTxtFsSetSizeBad, "pmw: file size change of a null or free record, or to a negative size") \
  X(kTxtFsSetSizeReadMode, "pmw: file size change of a file opened for reading") \
  X(kTxtFsFlushBad, "pmw: file flush and close of a null or free record") \
  X(kTxtFsDeleteNull, "pmw: file delete with a null request") \
  X(kTxtFsResetBad, "pmw: file reset of a null or free record") \
  X(kTxtFsTellBad, "pmw: file tell of a null or free record") \
  X(kTxtFsStateBad, "pmw: file state of a null or free record") \
  X(kTxtFsIsOpenBad, "pmw: file open query of a null or free record") \
  X(kTxtFsSizeLowBad, "pmw: file size of a null or free record") \
  X(kTxtFsTransferredBad, "pmw: file transfer count of a null or free record") \
  X(kTxtFsCtlTransferredHighBad, "pmw: file transfer count (high) of a null or free record") \
  X(kTxtFsCtlTransferredLowBad, "pmw: file transfer count (low) of a null or free record") \
  X(kTxtFsCtlSizeBad, "pmw: file size query of a null or free record") \
  X(kTxtFsCtlSizeHighBad, "pmw: file size query (high) of a null or free record") \
  X(kTxtFsCtlSizeLowBad, "pmw: file size query (low) of a null or free record") \
  X(kTxtFsPathSizeNull, "pmw: file size by name with a null path") \
  X(kTxtFsIsFileNull, "pmw: file test with a null path") \
  X(kTxtFsUnsupported, "pmw: the file device does not support this operation") \
  X(kTxtBridgeLock, "pmw: the copy job lock could not be created") \
  X(kTxtBridgeNullJob, "pmw: copy job list holds a null job") \
  X(kTxtStreamOpenFailed, "pmw: stream open failed: ") \
  X(kTxtStreamDeviceError, "pmw: device error while opening: ") \
  X(kTxtFileModuleIdent, "pmw file module") \
  X(kTxtFileNullHandle, "pmw: file handle is null") \
  X(kTxtFileNoHandle, "pmw: no file handle free") \
  X(kTxtFileNoStream, "pmw: no file stream free") \
  X(kTxtFileOpenNullName, "pmw: file open with a null name") \
  X(kTxtFileReadUnaligned, "pmw: file read into a buffer not aligned to 4 bytes") \
  X(kTxtFileReadNegative, "pmw: file read of a negative sector count") \
  X(kTxtFileReadTooMany, "pmw: file read of too many sectors") \
  X(kTxtFileReadNullBuffer, "pmw: file read into a null buffer") \
  X(kTxtFileRingHeld, "pmw: file read while the previous read still holds its ring") \
  X(kTxtFileNoStreamToStop, "pmw: file stop on a handle without stream") \
  X(kTxtFileSeekOrigin, "pmw: file seek with an unknown origin") \
  X(kTxtDirTableTag, "QAR") \
  X(kTxtDirLoadRunning, "pmw: directory load while another is running") \
  X(kTxtDirNullWork, "pmw: directory load with a null work buffer") \
  X(kTxtDirSmallWork, "pmw: directory load with an empty work buffer") \
  X(kTxtDirBadLoadArgs, "pmw: directory load with a bad id or a null image") \
  X(kTxtDirImageSmall, "pmw: directory image buffer too small for its table") \
  X(kTxtDirNoHandle, "pmw: directory load found no file handle") \
  X(kTxtDirWrongId, "pmw: directory state asked of an id not being loaded") \
  X(kTxtDirNoLoad, "pmw: directory state asked before any load") \
  X(kTxtDirWorkUnaligned, "pmw: directory work buffer not aligned to 4 bytes") \
  X(kTxtDirBadTag, "pmw: directory table has a wrong tag") \
  X(kTxtDirTooManyFiles, "pmw: directory table counts too many files") \
  X(kTxtDirFileTooLarge, "pmw: directory table file too large for a sector count") \
  X(kTxtDirTableShort, "pmw: directory table ends before its count") \
  X(kTxtDirBadId, "pmw: directory lookup with a bad directory id") \
  X(kTxtDirEmpty, "pmw: directory lookup in an empty directory") \
  X(kTxtDirBadFile, "pmw: directory lookup with a bad file number") \
  X(kTxtFsInitRepeated, "pmw: file system initialised again") \
  X(kTxtKeyCountFormat, "%08d") \
  X(kTxtOwnOddHead, "pmw: own-format header") \
  X(kTxtOwnOddHeadWhy, " at an odd address refused") \
  X(kTxtOwnNoPlugin, "pmw: own-format file for the plug-in decoder") \
  X(kTxtOwnNoPluginWhy, " refused: no plug-in decoder") \
  X(kTxtDecoderNull, "pmw: decoder channels asked of a null record") \
  X(kTxtSourceUnknownFormat, "pmw: source: the sound file's format is not known") \
  X(kTxtSourceBadWidth, "pmw: source: PCM samples other than 16-bit are not supported") \
  X(kTxtHeaderRateZero, "pmw: header: a sample rate of 0 cannot be played; the file is refused") \
  X(kTxtSourceInputEnded, "pmw: source: the file ended before its header could be read") \
  X(kTxtSrcStreamNullRing, "pmw: source stream: null ring") \
  X(kTxtSrcStreamPoolFull, "pmw: source stream: no free record") \
  X(kTxtSrcStreamNullRecord, "pmw: source stream: null record") \
  X(kTxtSrcStreamNullName, "pmw: source stream: request without a file name") \
  X(kTxtSrcStreamNoStream, "pmw: source stream: no stream attached") \
  X(kTxtSrcStreamNameChanged, "pmw: source stream: file name changed since it was queued: %s") \
  X(kTxtLibraryIdent, "pmw playback library") \
  X(kTxtThreadsInitRepeated, "pmw: threads initialised again") \
  X(kTxtThreadsBadMode, "pmw: thread initialisation with an unknown mode") \
  X(kTxtThreadsFallback, "pmw: server threads could not start; the caller serves every slot") \
  X(kTxtThreadProcessor, "pmw: a server thread processor could not be set") \
  X(kTxtOutputInitRepeated, "pmw: audio output initialised again") \
  X(kTxtPlayerBadCreate, "pmw: player create with a bad channel count, area or size") \
  X(kTxtPlayerNoneFree, "pmw: player create found no free player") \
  X(kTxtPlayerAreaShort, "pmw: player work area too small for its channel areas") \
  X(kTxtPlayerNull, "pmw: player call with a null player") \
  X(kTxtPlayerNoStream, "pmw: player start without a stream, entry ") \
  X(kTxtPlayerNoBuffer, "pmw: player start refused: the work area holds no stream buffer sector") \
  X(kTxtPlayerBadChannel, "pmw: player pan with a bad channel") \
  X(kTxtPlayerChannelAbove, "pmw: player pan on a channel the player does not have") \
  X(kTxtPlayerLevelNull, "pmw: player output level on a null or free player") \
  X(kTxtPlayerChannels, "pmw: sound has more channels than its player: ") \
  X(kTxtPlayerTimeNull, "pmw: player time with a null player or output") \
  X(kTxtPlayerLoopTail, "pmw: loop end found fewer bytes than the loop tail")

namespace quarn::pmw {

// Ids count up from 0 in list order: kTxtFormatString is 0, kTxtNullReport 1, kTxtLockInitFailed
// 2. A text added in the middle of the list therefore shifts the id and the guest address of each
// text after it, so ids and addresses have to be taken by name and not kept as plain numbers.
// ReportObjectError passes an operation text and a condition text as a pair. Operation texts end
// in a colon and a space for this: kTxtOpRingTake with kTxtCondNotInUse reads "ring take region:
// object is not in use". A new operation text needs the same ending.
enum TextId : uint32_t {
// This expansion takes the name and drops the text; the one for kTexts does the reverse. As both
// run over the same list, ids and strings cannot get out of step, which two lists kept by hand
// could. The helper macro is undefined right after its use because a macro ignores the namespace
// and would otherwise reach each source that includes this header.
#define QUARN_PMW_TEXT_ID(name, text) name,
  // Each entry expands to its name and a comma, the last one too, so kTextCount can follow
  // directly and takes the next value, which is the number of texts. It has to stay last: a name
  // placed after it would be an id with no string in kTexts. kTextCount itself is no text and must
  // not be used as an index into kTexts, but TextAddr accepts it and gives the end of the last
  // text.
  QUARN_PMW_TEXTS(QUARN_PMW_TEXT_ID)
#undef QUARN_PMW_TEXT_ID
      kTextCount
};

// Indexed by TextId. Each view gets its length from the literal at compile time and stops at the
// first zero byte, so a text with a zero byte inside it would be cut there. The length leaves out
// the terminator, which TextAddr adds back. Texts with % conversions are bound to the code that
// formats them: kTxtFsDeleteFailed takes an unsigned number and two strings in that order, and
// kTxtMemNameTooLong a string and then a number. Rewording them is harmless only while the number,
// order and types of the conversions stay as they are.
inline constexpr std::string_view kTexts[] = {
#define QUARN_PMW_TEXT_STR(name, text) text,
    QUARN_PMW_TEXTS(QUARN_PMW_TEXT_STR)
#undef QUARN_PMW_TEXT_STR
};

// Texts are laid one after another in gPmwTextPool, each terminated and padded to 4 bytes.
constexpr uint32_t TextAddr(TextId id) {
  // The first text lies at the very start of the pool. Only multiples of 4 are added from here on,
  // so each text has the same alignment as the pool: with a pool address divisible by 4, each text
  // starts on a word boundary. The static_assert below evaluates this function while compiling, so
  // the pool's address and size must stay constant expressions.
  uint32_t a = gPmwTextPool.addr;
  // Adds the terminator's byte, then rounds up to a multiple of 4 by adding 3 and clearing the two
  // low bits. "%s" has 2 characters: 2 + 1 + 3 = 6 becomes 4, so kTxtNullReport starts at offset
  // 4. That text has 37 characters, 41 becomes 40, and kTxtLockInitFailed starts at offset 44. A
  // length that is itself a multiple of 4 still gets a further word for its terminator: "FILE"
  // takes 8 bytes, while "MEM" takes 4. Whatever writes the texts into the pool must step by this
  // same rule, or the addresses after the first difference point into the wrong text.
  for (uint32_t i = 0; i < id; ++i) a += (uint32_t(kTexts[i].size()) + 1 + 3) & ~3u;
  // For id 0 the loop does not run and the result is the pool's address. For kTextCount it is the
  // first byte after the last text's padding. A larger id would read past the end of kTexts. The
  // sum is built anew from the first text at each call, so a late id costs more steps than an
  // early one when the call is not evaluated at compile time; Text() in internal.h goes through
  // here.
  return a;
}
// Passing kTextCount gives the end of the last text with its terminator and padding, so this one
// comparison covers the whole list. Equality is allowed, since the end address is one past the
// last byte used and a pool filled to its last byte still fits. Adding or lengthening a text can
// make this fail, and then the pool has to grow in its global's definition. Lengthening a text by
// a few characters may change nothing, as long as they fit in its padding: a 5-character text
// takes 8 bytes, and so does one of 7.
static_assert(TextAddr(kTextCount) <= gPmwTextPool.addr + gPmwTextPool.size, "text pool is full");

// Sizes of the library's pools and other numbers that live in its data.
inline constexpr uint32_t kRingCount = 384;
// These counts and the sizes of the pools' globals are separate facts that have to agree. InitPool
// clears a pool by the byte size of its global and does not look at a count, so raising a count
// without enlarging the global would put the added records outside the cleared range and on top of
// whatever follows it.
inline constexpr uint32_t kLinearCount = 48;
inline constexpr uint32_t kQueueCount = 96;
inline constexpr uint32_t kWakeRetryLimit = 3000000;
inline constexpr uint32_t kStopRetryLimit = 30;
// Stream sectors read while a player's header is parsed: the AIFF reader decides on 4,096 bytes.
// A loop starts on a sector boundary after the header, so its end lies in sector 1 or later and
// the stream stands at most at its loop length when the loop is armed.
inline constexpr int32_t kHeaderReadSectors = 2;
// Share of a player's stream buffer below which its stream reads again.
inline constexpr float kPlayerFillFraction = 0.75f;

// Positions of the sound file tags in gPmwSoundTags.
enum PmwSoundTag : uint32_t {
  // The values follow from the order alone, starting at 0: kTagChunkFormat is 3, kTagAiffForm 5
  // and kTagAuOld 8. Since they are positions in guest data, a name inserted or moved here changes
  // the meaning of those behind it, and the data in gPmwSoundTags has to be laid in the same new
  // order.
  kTagTagged,
  kTagChunked,
  kTagChunkedForm,
  kTagChunkFormat,
  kTagChunkData,
  kTagAiffForm,
  kTagAiff,
  kTagAu,
  kTagAuOld,
};
inline constexpr int32_t kStreamRetryLimit = 4;  // failed reads retried per stream
// The stream table's two runs: player streams first, then file streams (one per file handle).
inline constexpr uint32_t kPlayerStreamCount = 64;
// The file run begins where the player run ends, so with 64 player streams it covers entries 64 to
// 79. A change to kPlayerStreamCount moves its start. With one stream to each file handle, this
// count also has to change together with the number of handles.
inline constexpr uint32_t kFileStreamCount = 16;
// The two runs share one limit of 80 entries, and 64 + 16 uses all of it. Neither count can be
// raised by even one unless the other is lowered as much or the limit is raised along with the
// space for the table.
static_assert(kPlayerStreamCount + kFileStreamCount <= 80);

// Writes the middleware's image data into guest memory (texts, operations tables, initial
// values). The function table must be registered first: the tables hold guest addresses.
void PmwLayImageData(uint8_t* base);

}  // namespace quarn::pmw

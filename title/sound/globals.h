#pragma once
// Title globals of the sound manager: guest address and size of each. Those without a given
// address live in the sound manager's shares of the statics (0x83700000-0x837FFFFF): the file
// loader, banks and decompressor from 0x83700000, their names (image data) from 0x83708000,
// start-up, players and the per-frame update from 0x83780000; the players' work areas from
// 0x83900000.
#include <cstdint>

#include "rex/core/guest.h"

inline constexpr uint32_t kSoundStreamAreaBytes = 360932;
inline constexpr uint32_t kSoundStreamAreaStride = 0x58200;  // keeps every area 64-aligned
// A two-channel player's layout (two channel areas, ring margin, name area) and nothing more:
// the effect players never play, so they need no stream buffer.
inline constexpr uint32_t kSoundEffectAreaBytes = 2 * 16576 + 292 + 28;  // 33,472: a multiple of 64

#define QUARN_SOUND_GLOBALS(X) \
  X(gSoundChannels, 0x828066C0, \
    7 * 136)                         /* seven SoundChannel records; record 2 at 0x828067D0, record 4 at 0x828068E0 */ \
  X(gSoundLoad, 0x83700000, 4)       /* the load slot: middleware file handle of the open file, 0 none */ \
  X(gSoundLoadFailed, 0x83700004, 4) /* 1: the slot's load failed before any read ran (open, refused read) */ \
  X(gSoundBankBuffers, 0x83700010, 20)       /* five heap buffers holding the loaded bank heads */ \
  X(gSoundBankSizes, 0x83700030, 20)         /* per bank, the head size in bytes */ \
  X(gSoundBankKinds, 0x83700050, 20)         /* per bank, 4 tagged or 3 untagged */ \
  X(gSoundWorkBuffers, 0x83700070, 12)       /* three heap buffers of the middleware's directory images */ \
  X(gSoundExtraBuffer, 0x8370007C, 4)        /* heap buffer of the extra file loaded at start-up */ \
  X(gSoundBankStates, 0x83700080, 20)        /* per bank, what start-up found of its file (kSoundBank...) */ \
  X(gSoundDecompHeader, 0x83700100, 48)      /* header copy of the item in decompression */ \
  X(gSoundDecompContext, 0x83700130, 4)      /* LZX decompression context handle */ \
  X(gSoundDecompDest, 0x83700134, 4)         /* where the next block's output goes */ \
  X(gSoundDecompRemaining, 0x83700138, 4)    /* uncompressed bytes still to come */ \
  X(gSoundDecompSource, 0x8370013C, 4)       /* the next block's length word */ \
  X(gSoundDecompState, 0x83700140, 4)        /* 0 idle, 1 decompressing, 2 failed */ \
  X(gSoundDecompOutSize, 0x83700144, 4)      /* the output size word the decompressor reads and writes */ \
  X(gSoundBankFileNames, 0x83708000, 20)     /* image: five pointers to the bank file names */ \
  X(gSoundDirFileNames, 0x83708014, 12)      /* image: three pointers to the directory-image file names */ \
  X(gSoundExtraFileName, 0x83708020, 4)      /* image: pointer to the extra file's name */ \
  X(gSoundFileNameText, 0x83708100, 0x200)   /* image: the names' texts */ \
  X(gSoundEngine, 0x83780000, 4)             /* the audio engine */ \
  X(gSoundMasteringVoice, 0x83780004, 4)     /* its mastering voice */ \
  X(gSoundStreamPlayers, 0x83780010, 20)     /* player handles of channels 0-4 */ \
  X(gSoundEffectPlayers, 0x83780030, 40)     /* the ten effect players */ \
  X(gSoundEffectNext, 0x83780058, 4)         /* index 0-9 of the current effect player */ \
  X(gSoundVoiceActive, 0x8378005C, 4)        /* active word of the watched voice channel */ \
  X(gSoundVolumeLaw, 0x83780100, 16)         /* image: base, then exponent scale (doubles) */ \
  X(gSoundVoiceChannelSelect, 0x83780110, 4) /* image: non-zero watches channel 3, else 2 */ \
  X(gSoundMusicDimMode, 0x83780114, 4)       /* image: non-zero dims the music while no voice ducks it */ \
  X(gSoundStreamAreas, 0x83900000, 5 * kSoundStreamAreaStride) /* work areas of the stream players */ \
  X(gSoundEffectAreas, 0x83AC0000, 10 * kSoundEffectAreaBytes) /* work areas of the effect players */

QUARN_SOUND_GLOBALS(QUARN_DECLARE_GLOBAL)

static_assert(gSoundChannels.addr + 4 * 136 == 0x828068E0);  // record 4, where the title reads it
static_assert(kSoundEffectAreaBytes % 64 == 0 && gSoundEffectAreas.addr % 64 == 0);
static_assert(gSoundStreamAreas.addr + 5 * kSoundStreamAreaStride <= gSoundEffectAreas.addr);

inline constexpr uint32_t kSoundBankCount = 5;
inline constexpr uint32_t kSoundDirCount = 3;
inline constexpr uint32_t kSoundSector = 2048;
// Bank kinds, as gSoundBankKinds holds them.
inline constexpr uint32_t kSoundBankTagged = 4;
inline constexpr uint32_t kSoundBankUntagged = 3;
inline constexpr uint32_t kSoundUntaggedHeadBytes = 32768;
// Bank states, as gSoundBankStates holds them: entries of a missing bank fail as an unreadable
// file does; those of a bank whose head was cut short load nothing.
inline constexpr uint32_t kSoundBankUsable = 0;
inline constexpr uint32_t kSoundBankMissing = 1;
inline constexpr uint32_t kSoundBankShortHead = 2;
// Per bank: the sectors of its head read at start-up (the head buffer holds as many).
inline constexpr uint32_t kSoundBankHeadSectors[kSoundBankCount] = {8, 32, 2, 2, 2};
// The directory-image buffers of directories 0, 1 and 2.
inline constexpr uint32_t kSoundDirBufferBytes[kSoundDirCount] = {36284, 1084, 684};
inline constexpr uint32_t kSoundDecompHeaderBytes = 48;
